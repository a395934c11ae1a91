#include "pdf/PdfDecompressor.h"

#include <cryptopp/zlib.h>

#include "core/ByteVectorSink.h"
#include "core/Trace.h"
#include "pdf/PdfError.h"

size_t PdfDecompressor::maxOutput = PdfDecompressor::kDefaultMaxOutput;

bool PdfDecompressor::inflate(ByteVec& bytes) {
  TRACE_SCOPE("Compress::decodeZlib");
  auto* sink = new ByteVectorSink(maxOutput);  // owned by the decompressor
  try {
    CryptoPP::ZlibDecompressor decompressor(sink);
    decompressor.Put(bytes.data(), bytes.size());
    decompressor.MessageEnd();
    sink->swap(bytes);
  } catch (const std::exception& e) {  // corrupt data, the output limit, memory
    TRACE("%s", e.what());
    TRACE_ERROR("Zlib-Decompression failed");
    return false;
  }
  return true;
}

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
    if (list.dim != names.dim) return TRACE_ERROR("Arity mismatch between names(%d) and parms(%d)", names.dim, list.dim), false;
    for (size_t i = 0; i < list.v.size(); ++i) {
      if (list.v[i]->tag != PdfValue::Dictionary) return TRACE_ERROR("dictionary expected"), false;
      filters[i].parameters = list.v[i];
    }
  }
  return true;
}

bool PdfDecompressor::executeFilters(const std::vector<FilterEntry>& filters, const ByteVec& in, ByteVec& out) {
  TRACE_SCOPE("PdfDecompressor::executeFilters");
  ByteVec work = in;
  for (const FilterEntry& entry : filters) {
    if (entry.name != "FlateDecode") return TRACE_ERROR("Filter %s not yet supported", entry.name.c_str()), false;
    if (!uncmpFlateDecode(entry.parameters.get(), work, out)) return false;
    work = out;
  }
  return true;
}

bool PdfDecompressor::uncmpFlateDecode(const PdfValue* parameters, const ByteVec& in, ByteVec& out) {
  TRACE_SCOPE("PdfDecompressor::uncmpFlateDecode");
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
  ByteVec data = in;
  if (!inflate(data)) return false;
  if (predictor == 1) {
    out.swap(data);
    return true;
  }
  if (predictor < 10) {
    PdfUnsupportedError::raise(false, PdfUnsupportedError::UnsupportedPredictor);
    return TRACE_ERROR("Predictor %d not supported", predictor), false;
  }
  return PngPredictor::invertPrediction(data, columns, colors, bitsPerComponent, out);
}

bool PngPredictor::invertPrediction(const ByteVec& data, int32_t columns, int32_t colors, int32_t bitsPerComponent, ByteVec& out) {
  TRACE_SCOPE("PngPredictor::invertPrediction");
  int64_t bits = int64_t{colors} * bitsPerComponent * columns;
  if (colors < 0 || bitsPerComponent < 0 || columns < 0 || bits > (int64_t{1} << 31))
    return TRACE_ERROR("Invalid row of %d columns, %d colors, %d bits", columns, colors, bitsPerComponent), false;
  int64_t rowBytes = (bits + 7) / 8;
  int64_t coded = rowBytes + 1;
  int64_t size = static_cast<int64_t>(data.size());
  if (size % coded != 0)
    return TRACE_ERROR("Data(%d bytes) not properly divided into scanlines of length %d", static_cast<int>(size), static_cast<int>(coded)), false;
  int64_t rows = size / coded;
  out.assign(static_cast<size_t>(rows * rowBytes), 0);
  for (int64_t r = 0; r < rows; ++r) {
    if (rowBytes == 0) continue;
    const uchar* in = data.data() + r * coded;
    uchar tag = in[0];
    if (tag != 2) return TRACE_ERROR("Png-Tag %d not yet supported", tag), false;
    uchar* row = out.data() + r * rowBytes;
    const uchar* above = r > 0 ? row - rowBytes : nullptr;
    for (int64_t j = 0; j < rowBytes; ++j) row[j] = static_cast<uchar>(in[1 + j] + (above != nullptr ? above[j] : 0));
  }
  return true;
}
