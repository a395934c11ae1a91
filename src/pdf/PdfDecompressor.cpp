/*
 * Decodes the streams of PDF objects: it reads the filter chain from the stream's dictionary,
 * inflates the data and undoes the row prediction. PdfObject::uncompressStream is the entry that
 * ties this together, calling getFilters and then executeFilters, which runs uncmpFlateDecode once
 * per filter and feeds each result to the next. The predictor classes work on inflated data and
 * check that it divides into whole rows before touching it. Results are built in separate buffers
 * and swapped in at the end, so a failed decode leaves the object's stream bytes as they were. The
 * output limit is one static value shared by all decodes.
 */
#include "pdf/PdfDecompressor.h"

#include <algorithm>
#include <cryptopp/zlib.h>

#include "core/ByteVectorSink.h"
#include "core/Trace.h"
#include "pdf/PdfError.h"

size_t PdfDecompressor::maxOutput = PdfDecompressor::kDefaultMaxOutput;

// Works in place. The swap is the last step inside the try block, so corrupt data or too much
// output leaves bytes with its compressed input.
bool PdfDecompressor::inflate(ByteVec& bytes) {
  TRACE_SCOPE("Compress::decodeZlib");
  auto* sink = new ByteVectorSink(maxOutput);  // owned by the decompressor
  try {
    CryptoPP::ZlibDecompressor decompressor(sink);
    decompressor.Put(bytes.data(), bytes.size());
    // Ends the input, so that what the decompressor still holds reaches the sink. The swap must
    // follow this call and must come before the decompressor leaves its scope, since that deletes
    // the sink.
    decompressor.MessageEnd();
    sink->swap(bytes);
  } catch (const std::exception& e) {  // corrupt data, the output limit, memory
    TRACE("%s", e.what());
    TRACE_ERROR("Zlib-Decompression failed");
    return false;
  }
  return true;
}

// A stream without /Filter succeeds unchanged. The /Filter entry stays in the dictionary after
// decoding, so call this once per loaded object: a second call would try to inflate bytes that are
// already plain.
bool PdfObject::uncompressStream() {
  TRACE_SCOPE("PdfObject::uncompressStream");
  if (!stream) return TRACE_ERROR("No stream"), false;
  std::vector<FilterEntry> filters;
  if (!PdfDecompressor::getFilters(*this, filters)) return false;
  if (filters.empty()) return true;
  ByteVec out;
  if (!PdfDecompressor::executeFilters(filters, stream->bytes, out)) return false;
  stream->bytes.swap(out);
  return true;
}

// Accepts both forms of /Filter: one name with one parameter dictionary, or an array of names with
// a parallel array of dictionaries. A missing key yields an empty list and success. The list keeps
// the array's order, which is the order of decoding.
bool PdfDecompressor::getFilters(const PdfObject& object, std::vector<FilterEntry>& filters) {
  TRACE_SCOPE("PdfDecompressor::getFilters");
  RefPtr<PdfValue> filter;
  RefPtr<PdfValue> parms;
  if (!object.lookupDictionary("Filter", filter)) return false;
  if (!filter) return true;
  if (!object.lookupDictionary("DecodeParms", parms)) return false;
  if (filter->tag == PdfValue::Literal) {
    FilterEntry entry;
    entry.name = filter->data.literal;
    if (parms) {
      if (parms->tag != PdfValue::Dictionary) return TRACE_ERROR("dictionary expected"), false;
      entry.parameters = parms;
    }
    filters.push_back(entry);
    return true;
  }
  if (filter->tag != PdfValue::Array) return TRACE_ERROR("Bad type(%d) for Filter-key", filter->tag), false;
  const PdfArray& names = *filter->data.ar;
  for (const auto& name : names.v) {
    FilterEntry entry;
    if (!name->getLiteral(entry.name)) return false;
    filters.push_back(entry);
  }
  if (parms) {
    if (parms->tag != PdfValue::Array) return TRACE_ERROR("Array of parameter-dictionaries expected"), false;
    const PdfArray& list = *parms->data.ar;
    // Parameters belong to filters by position, so the arrays must be equally long; this also
    // keeps filters[i] within range below.
    if (list.dim != names.dim) return TRACE_ERROR("Arity mismatch between names(%d) and parms(%d)", names.dim, list.dim), false;
    for (size_t i = 0; i < list.v.size(); ++i) {
      if (list.v[i]->tag != PdfValue::Dictionary) return TRACE_ERROR("dictionary expected"), false;
      filters[i].parameters = list.v[i];
    }
  }
  return true;
}

// Each round decodes the output of the round before. With an empty list out is not written at all,
// which is why uncompressStream returns before calling this.
bool PdfDecompressor::executeFilters(const std::vector<FilterEntry>& filters, const ByteVec& in, ByteVec& out) {
  TRACE_SCOPE("PdfDecompressor::executeFilters");
  ByteVec work = in;
  for (const FilterEntry& entry : filters) {
    // Names are tested as their turn comes, so an unknown second filter fails after the first one
    // has run.
    if (entry.name != "FlateDecode") return TRACE_ERROR("Filter %s not yet supported", entry.name.c_str()), false;
    if (!uncmpFlateDecode(entry.parameters.get(), work, out)) return false;
    work = out;
  }
  return true;
}

bool PdfDecompressor::uncmpFlateDecode(const PdfValue* parameters, const ByteVec& in, ByteVec& out) {
  TRACE_SCOPE("PdfDecompressor::uncmpFlateDecode");
  // These values hold for keys the dictionary leaves out: no prediction, one component of 8 bits,
  // one column.
  int32_t predictor = 1;
  int32_t colors = 1;
  int32_t bitsPerComponent = 8;
  int32_t columns = 1;
  if (parameters != nullptr) {
    if (parameters->tag != PdfValue::Dictionary) return TRACE_ERROR("Dictionary expected"), false;
    struct {
      const char* key;
      int32_t* target;
    } keys[] = {{"Predictor", &predictor}, {"Colors", &colors}, {"BitsPerComponent", &bitsPerComponent}, {"Columns", &columns}};
    for (const auto& k : keys) {
      RefPtr<PdfValue> v = parameters->lookup(k.key);
      if (v && !v->getNumber(*k.target)) return false;
    }
  }
  // The copy is needed because inflate overwrites its argument while in is const.
  ByteVec data = in;
  if (!inflate(data)) return false;
  if (predictor == 1) {
    out.swap(data);
    return true;
  }
  if (predictor == 2) return PngPredictor::invertTiffPrediction(data, columns, colors, bitsPerComponent, out);
  if (predictor < 10) {
    PdfUnsupportedError::raise(false, PdfUnsupportedError::UnsupportedPredictor);
    return TRACE_ERROR("Predictor %d not supported", predictor), false;
  }
  // For 10 and above the exact number makes no difference, since each PNG row carries a tag naming
  // its own method.
  return PngPredictor::invertPrediction(data, columns, colors, bitsPerComponent, out);
}

namespace {

// Bytes of one row; -1 for parameters that make no row.
int64_t rowBytesOf(int32_t columns, int32_t colors, int32_t bitsPerComponent) {
  int64_t bits = int64_t{colors} * bitsPerComponent * columns;
  if (colors < 0 || bitsPerComponent < 0 || columns < 0 || bits > (int64_t{1} << 31)) return -1;
  // Rows end on a byte boundary: 5 columns of 3 colors at 8 bits take 15 bytes, 10 columns of one
  // color at 1 bit take 2.
  return (bits + 7) / 8;
}

// Chooses the neighbour closest to left + up - upLeft, with ties going to left, then up. For 10,
// 30 and 12 the estimate is 28, the distances are 18, 2 and 16, and the result is 30.
uchar paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = p > a ? p - a : a - p;
  int pb = p > b ? p - b : b - p;
  int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return static_cast<uchar>(a);
  return static_cast<uchar>(pb <= pc ? b : c);
}

}  // namespace

bool PngPredictor::invertPrediction(const ByteVec& data, int32_t columns, int32_t colors, int32_t bitsPerComponent, ByteVec& out) {
  TRACE_SCOPE("PngPredictor::invertPrediction");
  int64_t rowBytes = rowBytesOf(columns, colors, bitsPerComponent);
  if (rowBytes < 0)
    return TRACE_ERROR("Invalid row of %d columns, %d colors, %d bits", columns, colors, bitsPerComponent), false;
  // One tag byte precedes each row, so rows of 15 bytes are stored as 16, and 160 bytes of data
  // make 10 rows.
  int64_t coded = rowBytes + 1;
  int64_t size = static_cast<int64_t>(data.size());
  if (size % coded != 0)
    return TRACE_ERROR("Data(%d bytes) not properly divided into scanlines of length %d", static_cast<int>(size), static_cast<int>(coded)), false;
  int64_t rows = size / coded;
  // The left neighbour is the byte of the same component one pixel before
  // (one byte for pixels of less than a byte).
  int64_t bpp = std::max<int64_t>(1, (int64_t{colors} * bitsPerComponent + 7) / 8);
  ByteVec result(static_cast<size_t>(rows * rowBytes), 0);
  for (int64_t r = 0; r < rows; ++r) {
    // Rows without pixels consist of the tag alone, which is not examined.
    if (rowBytes == 0) continue;
    const uchar* in = data.data() + r * coded;
    uchar tag = in[0];
    uchar* row = result.data() + r * rowBytes;
    // Points into result, not into the input: prediction refers to decoded bytes, so rows must be
    // handled from top to bottom and bytes from left to right. The first row has zeros above it.
    const uchar* above = r > 0 ? row - rowBytes : nullptr;
    for (int64_t j = 0; j < rowBytes; ++j) {
      int left = j >= bpp ? row[j - bpp] : 0;
      int up = above != nullptr ? above[j] : 0;
      int upLeft = above != nullptr && j >= bpp ? above[j - bpp] : 0;
      int predicted = 0;
      switch (tag) {
        case 0: predicted = 0; break;                    // None
        case 1: predicted = left; break;                 // Sub
        case 2: predicted = up; break;                   // Up
        case 3: predicted = (left + up) / 2; break;      // Average
        case 4: predicted = paeth(left, up, upLeft); break;  // Paeth
        default: return TRACE_ERROR("Png-Tag %d not supported", tag), false;
      }
      // The sum wraps modulo 256, as the format wants: 250 + 10 gives 4.
      row[j] = static_cast<uchar>(in[1 + j] + predicted);
    }
  }
  out.swap(result);
  return true;
}

bool PngPredictor::invertTiffPrediction(const ByteVec& data, int32_t columns, int32_t colors, int32_t bitsPerComponent,
                                        ByteVec& out) {
  TRACE_SCOPE("PngPredictor::invertTiffPrediction");
  int64_t rowBytes = rowBytesOf(columns, colors, bitsPerComponent);
  if (rowBytes < 0)
    return TRACE_ERROR("Invalid row of %d columns, %d colors, %d bits", columns, colors, bitsPerComponent), false;
  if (bitsPerComponent != 1 && bitsPerComponent != 2 && bitsPerComponent != 4 && bitsPerComponent != 8 &&
      bitsPerComponent != 16)
    return TRACE_ERROR("TIFF predictor with %d bits per component not supported", bitsPerComponent), false;
  int64_t size = static_cast<int64_t>(data.size());
  // The test for zero comes first because the remainder would otherwise divide by it.
  if (rowBytes == 0 || size % rowBytes != 0)
    return TRACE_ERROR("Data(%d bytes) not properly divided into rows of length %d", static_cast<int>(size), static_cast<int>(rowBytes)), false;
  ByteVec result = data;
  const int64_t samples = int64_t{columns} * colors;
  // Keeps a sum within one sample: at 4 bits the mask is 15, so 12 + 7 gives 3.
  const uint32_t mask = bitsPerComponent == 16 ? 0xFFFF : (1u << bitsPerComponent) - 1;
  for (int64_t r = 0; r < size / rowBytes; ++r) {
    uchar* row = result.data() + r * rowBytes;
    // Samples are packed from the high bits down. At 4 bits, sample 1 starts at bit 4 and needs
    // shift 0, the low half of byte 0; 16-bit samples are stored high byte first.
    auto get = [&](int64_t i) -> uint32_t {
      if (bitsPerComponent == 16) return (uint32_t{row[2 * i]} << 8) | row[2 * i + 1];
      int64_t bit = i * bitsPerComponent;
      int shift = 8 - bitsPerComponent - static_cast<int>(bit % 8);
      return (row[bit / 8] >> shift) & mask;
    };
    // Clears just the sample's own bits before setting them, so neighbours in the same byte
    // survive.
    auto put = [&](int64_t i, uint32_t v) {
      if (bitsPerComponent == 16) {
        row[2 * i] = static_cast<uchar>(v >> 8);
        row[2 * i + 1] = static_cast<uchar>(v);
        return;
      }
      int64_t bit = i * bitsPerComponent;
      int shift = 8 - bitsPerComponent - static_cast<int>(bit % 8);
      row[bit / 8] = static_cast<uchar>((row[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
    };
    // Each sample adds the same component of the pixel before it.
    for (int64_t i = colors; i < samples; ++i) put(i, (get(i) + get(i - colors)) & mask);
  }
  out.swap(result);
  return true;
}
