/*
 * Reads Windows bitmaps row by row into a target image and encodes an image as one byte buffer
 * that is then written out. Both read entry points meet in decodeSource, which checks headers and
 * sizes before initFunc and hands rows to the image only after it. Run-length data is first
 * unpacked as a whole into an index array, while other formats take one padded row at a time from
 * the source. Both directions share the inherited line buffer of one int per pixel and turn
 * between file order and image order by counting rows from the bottom.
 */
#include "image/ImageBMP.h"

#include <bit>

#include "core/Trace.h"
#include "image/ImageBytes.h"

namespace {
enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// Compressed data can describe a large image in a few bytes; this bounds
// what such a file may make us allocate.
constexpr int64_t kMaxCompressedPixels = int64_t{1} << 26;
// The pixel limit already bounds the width: at 65535 rows a width of 1024 still passes, 1025 does
// not.
constexpr int32_t kMaxCompressedRows = 65535;

struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // A mask of 0x03E0 gives shift 5 and bits 5. Zero returns early because its trailing zero count
  // is 32, and shifting a 32-bit value by that much is undefined.
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::popcount(m >> shift);
  }
  // The channel scaled to 8 bits: short channels are shifted up (5 bits
  // times 8), long ones keep their top 8 bits.
  uint32_t value(uint32_t pixel) const noexcept {
    if (mask == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    // A 5-bit 31 becomes 248, not 255, as the low bits are filled with zeros.
    return bits < 8 ? (v << (8 - bits)) & 0xFF : (v >> (bits - 8)) & 0xFF;
  }
};

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up to 4
// words or 16 bytes.
int64_t rowBytes(int64_t width, uint32_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

// Decodes RLE8 or RLE4 data into one index byte per pixel, rows in file order.
bool decodeRle(ImageBytes& in, bool four, int32_t width, int32_t height, ByteVec& indexes) {
  TRACE_SCOPE("ImageReaderBMP::decodeRle");
  // Pixels that a delta, an early end of line or an early end of bitmap skips keep index 0. The
  // caller limits width and height first, so this allocation is bounded.
  indexes.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  int64_t x = 0;
  int64_t row = 0;
  // Pixels outside the image are dropped, but x still advances, so a run that is too long is
  // clipped at the right edge and does not wrap into the next row.
  auto put = [&](uint32_t value) {
    if (x < width && row < height) indexes[static_cast<size_t>(row * width + x)] = static_cast<uchar>(value);
    ++x;
  };
  // Each turn consumes at least two bytes, so the loop ends on any finite input. Reaching the last
  // row's end is enough; an end of bitmap mark need not follow.
  while (row < height) {
    uint32_t count;
    uint32_t value;
    if (!in.u8(count) || !in.u8(value)) return TRACE_ERROR("RLE data ends in row %lld", static_cast<long long>(row)), false;
    if (count > 0) {
      // RLE4 alternates the two halves of the value byte, high half first: count 5 with value 0x12
      // gives 1, 2, 1, 2, 1.
      for (uint32_t i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++row;
        break;
      case 1:  // end of bitmap
        return true;
      case 2: {  // delta
        uint32_t dx;
        uint32_t dy;
        if (!in.u8(dx) || !in.u8(dy)) return TRACE_ERROR("RLE delta cut off"), false;
        // Both distances are unsigned, so the position only moves right and towards later file
        // rows. A row beyond the height ends the loop.
        x += dx;
        row += dy;
        break;
      }
      default: {  // absolute run of `value` pixels, padded to 16 bits
        // Five RLE4 pixels take 3 bytes and one byte of padding follows, so the next code starts 4
        // bytes on. The length is checked before the pointer is used.
        uint32_t bytes = four ? (value + 1) / 2 : value;
        if (in.remaining() < bytes) return TRACE_ERROR("RLE absolute run of %u pixels cut off", value), false;
        const uchar* p = in.current();
        for (uint32_t i = 0; i < value; ++i) put(four ? ((i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
        in.skip(bytes);
        if (bytes & 1) in.skip(1);
        break;
      }
    }
  }
  return true;
}
}  // namespace

bool ImageReaderBMP::read(const char* path) {
  TRACE_SCOPE("ImageReaderBMP::read");
  ImageByteSource source;
  if (!source.open(path)) {
    TRACE_ERROR("Can't open %s for input", path != nullptr ? path : "");
    return false;
  }
  TRACE_LINE();
  return decodeSource(source);
}

bool ImageReaderBMP::decode(const uchar* data, size_t size) {
  ImageByteSource source(data, size);
  return decodeSource(source);
}

// A failure after initFunc leaves the target set up with only the rows written so far, so callers
// must not use the image when this returns false.
bool ImageReaderBMP::decodeSource(ImageByteSource& source) {
  TRACE_SCOPE("ImageReaderBMP::decode");
  // The headers and the colour table come from the first bytes; the rows of
  // uncompressed files are then read in order, run-length data whole.
  constexpr size_t kHeadBytes = 64 * 1024;
  const uint64_t size = source.size();
  const uchar* data = nullptr;
  size_t headSize = 0;
  if (!source.head(kHeadBytes, data, headSize)) {
    TRACE_ERROR("Can't read the BMP header");
    return false;
  }
  if (headSize < size) {
    // Headers or a table beyond the first bytes: the file is read whole.
    ImageBytes probe(data, headSize);
    uint32_t infoSize = 0;
    probe.seek(14);
    // The sum covers the file header, the information header, three masks and 256 four-byte
    // entries: 14 + 40 + 12 + 1024 = 1090 for the common header. It is done in 64 bits so that a
    // huge infoSize cannot wrap to a small number.
    if (!probe.u32le(infoSize) || uint64_t{infoSize} + 14 + 12 + 256 * 4 > headSize) {
      if (!source.all(data, headSize)) {
        TRACE_ERROR("Can't read the BMP file");
        return false;
      }
    }
  }
  ImageBytes in(data, headSize);
  uint32_t type = 0;
  if (!in.u16le(type) || type != 0x4D42) {
    TRACE_ERROR("wrong header : ");
    return false;
  }
  // fileSize and the reserved fields are read only to move past them; the bounds below use the
  // real size of the source.
  uint32_t fileSize, reserved1, reserved2, offBits, infoSize;
  if (!in.u32le(fileSize) || !in.u16le(reserved1) || !in.u16le(reserved2) || !in.u32le(offBits) || !in.u32le(infoSize)) {
    TRACE_ERROR("BMP header cut off");
    return false;
  }
  int32_t width = 0;
  int32_t rawHeight = 0;
  uint32_t planes = 1, bitCount = 0, compression = kBiRgb, clrUsed = 0;
  uint32_t masks[3] = {0, 0, 0};
  bool haveMasks = false;
  size_t entrySize = 4;
  if (infoSize == 12) {  // OS/2 core header: 16-bit sizes, 3-byte colour entries
    uint32_t w, h;
    if (!in.u16le(w) || !in.u16le(h) || !in.u16le(planes) || !in.u16le(bitCount)) {
      TRACE_ERROR("BMP header cut off");
      return false;
    }
    width = static_cast<int32_t>(w);
    rawHeight = static_cast<int32_t>(h);
    entrySize = 3;
  } else if (infoSize >= 40) {
    uint32_t sizeImage, xppm, yppm, clrImportant;
    if (!in.s32le(width) || !in.s32le(rawHeight) || !in.u16le(planes) || !in.u16le(bitCount) ||
        !in.u32le(compression) || !in.u32le(sizeImage) || !in.u32le(xppm) || !in.u32le(yppm) || !in.u32le(clrUsed) ||
        !in.u32le(clrImportant)) {
      TRACE_ERROR("BMP header cut off");
      return false;
    }
    if (infoSize >= 52) {  // V2 and later headers carry the bit-field masks
      if (!in.u32le(masks[0]) || !in.u32le(masks[1]) || !in.u32le(masks[2])) {
        TRACE_ERROR("BMP header cut off");
        return false;
      }
      haveMasks = true;
    }
  } else {
    TRACE_ERROR("unsupported BMP information header size %u", infoSize);
    return false;
  }
  uint64_t tableStart = 14 + uint64_t{infoSize};
  // Skips header fields that are not interpreted here. After a 12-byte header the position is
  // already right.
  if (infoSize >= 40 && !in.seek(tableStart)) {
    TRACE_ERROR("BMP header cut off");
    return false;
  }
  // With a header too short to hold them, the masks stand between header and colour table, so the
  // table of a 40-byte header moves from 54 to 66.
  if (compression == kBiBitfields && !haveMasks) {
    if (!in.u32le(masks[0]) || !in.u32le(masks[1]) || !in.u32le(masks[2])) {
      TRACE_ERROR("BMP bit-field masks cut off");
      return false;
    }
    tableStart += 12;
  }
  TRACE("%dx%d, bitCount=%d, clrUsed=%d, compression=%d", width, rawHeight, static_cast<int>(bitCount),
        static_cast<int>(clrUsed), static_cast<int>(compression));

  bool topDown = rawHeight < 0;
  // INT32_MIN is refused because its negation below would overflow. A positive width also keeps
  // the stride at 4 or more, so it can be divided by.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) {
    TRACE_ERROR("invalid BMP size %dx%d", width, rawHeight);
    return false;
  }
  int32_t height = topDown ? -rawHeight : rawHeight;
  switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      TRACE_ERROR("BMP bit count %u not supported", bitCount);
      return false;
  }
  bool supported = compression == kBiRgb || (compression == kBiRle8 && bitCount == 8) ||
                   (compression == kBiRle4 && bitCount == 4) ||
                   (compression == kBiBitfields && (bitCount == 16 || bitCount == 32));
  if (!supported) {
    TRACE_ERROR("BMP compression %u not supported with %u bits", compression, bitCount);
    return false;
  }

  uint32_t colours = clrUsed;
  // Zero means a full table, 16 entries for 4 bits. For 16 bits and more the count only moves the
  // end of the table, and the palette stays empty.
  if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
  if (bitCount <= 8 && colours > 256) {
    TRACE_ERROR("BMP colours used %u out of range", colours);
    return false;
  }
  uint64_t tableEnd = tableStart + uint64_t{colours} * entrySize;
  if (tableEnd > headSize) {
    TRACE_ERROR("BMP colour table of %u entries cut off", colours);
    return false;
  }
  Palette palette;
  if (bitCount <= 8) {
    palette.resize(colours);
    for (uint32_t i = 0; i < colours; ++i) {
      const uchar* e = data + tableStart + uint64_t{i} * entrySize;
      // Entries are stored blue, green, red, and the palette keeps red in the low byte: bytes 10
      // 20 30 (hex) become 0x102030. Direct colour pixels below are packed the other way, with
      // blue in the low byte.
      palette[i] = e[2] | (uint32_t{e[1]} << 8) | (uint32_t{e[0]} << 16);
    }
  }
  // Rows start where the header says when that lies past the colour table.
  uint64_t dataStart = (offBits >= tableEnd && offBits <= size) ? offBits : tableEnd;

  ByteVec indexes;
  bool rle = compression == kBiRle8 || compression == kBiRle4;
  int64_t stride = rowBytes(width, bitCount);
  if (rle) {
    if (int64_t{width} * height > kMaxCompressedPixels || height > kMaxCompressedRows) {
      TRACE_ERROR("BMP of %dx%d pixels too large", width, height);
      return false;
    }
  } else if (static_cast<uint64_t>(height) > (size - dataStart) / static_cast<uint64_t>(stride)) {
    // The row count is compared by division, so no product can overflow, and tableEnd is within
    // the file, so the subtraction cannot wrap. Failing here comes before initFunc sets up an
    // image the file cannot fill.
    TRACE_ERROR("BMP pixel data cut off: %llu bytes for %d rows of %lld",
                static_cast<unsigned long long>(size - dataStart), height, static_cast<long long>(stride));
    return false;
  }

  TRACE_LINE();
  if (!initFunc(ImageSize{width, height}, palette)) return false;
  if (rle) {
    if (headSize < size && !source.all(data, headSize)) {
      TRACE_ERROR("Can't read the BMP file");
      return false;
    }
    ImageBytes packed(data, headSize);
    packed.seek(dataStart);
    // All rows are unpacked before the first one is written, so damaged run-length data puts no
    // rows in the image.
    if (!decodeRle(packed, compression == kBiRle4, width, height, indexes)) return false;
  } else if (!source.seek(dataStart)) {
    TRACE_ERROR("Can't read the BMP pixel data");
    return false;
  }

  Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  // Without bit fields the layout is fixed: 5 bits a channel in 16-bit pixels, 8 bits a channel in
  // 32-bit pixels with the top byte ignored. This also replaces masks a longer header may have
  // carried.
  if (compression != kBiBitfields) {
    if (bitCount == 16) red = Channel(0x7C00), green = Channel(0x03E0), blue = Channel(0x001F);
    if (bitCount == 32) red = Channel(0xFF0000), green = Channel(0xFF00), blue = Channel(0xFF);
  }
  // Nothing here sizes line, so it must hold width entries once initFunc has returned.
  int32_t* out = line.data();
  for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
    if (rle) {
      const uchar* p = indexes.data() + static_cast<size_t>(fileRow) * static_cast<size_t>(width);
      for (int32_t x = 0; x < width; ++x) out[x] = p[x];
    } else {
      // The whole stride is consumed, padding included, so the next call starts at the next row.
      // The pointer holds only until that call.
      const uchar* p = source.next(static_cast<size_t>(stride));
      if (p == nullptr) {
        TRACE_ERROR("BMP pixel data cut off in row %d", fileRow);
        return false;
      }
      switch (bitCount) {
        case 1:
          // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
          for (int32_t x = 0; x < width; ++x) out[x] = (p[x >> 3] >> (7 - (x & 7))) & 1;
          break;
        case 4:
          for (int32_t x = 0; x < width; ++x) out[x] = (x & 1) ? p[x >> 1] & 0x0F : p[x >> 1] >> 4;
          break;
        case 8:
          for (int32_t x = 0; x < width; ++x) out[x] = p[x];
          break;
        case 16:
          for (int32_t x = 0; x < width; ++x) {
            uint32_t v = p[2 * x] | (uint32_t{p[2 * x + 1]} << 8);
            // A 5-5-5 pixel of 0x7C00 is pure red and gives 0xF80000.
            out[x] = static_cast<int32_t>(blue.value(v) | (green.value(v) << 8) | (red.value(v) << 16));
          }
          break;
        case 24:
          for (int32_t x = 0; x < width; ++x, p += 3) out[x] = p[0] | (p[1] << 8) | (p[2] << 16);
          break;
        default:
          for (int32_t x = 0; x < width; ++x, p += 4) {
            uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
            out[x] = static_cast<int32_t>(blue.value(v) | (green.value(v) << 8) | (red.value(v) << 16));
          }
          break;
      }
    }
    if (bitCount <= 8) {
      // An index without a colour table entry makes the file invalid.
      for (int32_t x = 0; x < width; ++x) {
        // The table can be shorter than the bit count allows: with 200 colours, index 200 in an
        // 8-bit file is refused. Index 0 passes, as colours is at least 1 here.
        if (static_cast<uint32_t>(out[x]) >= colours) {
          TRACE_ERROR("BMP pixel index %d beyond the %u colours of the table", out[x], colours);
          return false;
        }
      }
    }
    // A positive height in the header means the bottom row comes first, so file row 0 goes to
    // height - 1.
    image->writeLine(0, width, line, topDown ? fileRow : height - 1 - fileRow);
  }
  return true;
}

// ---- writing ------------------------------------------------------------------------------

bool ImageWriterBMP::encode(ByteVec& out) {
  TRACE_SCOPE("ImageWriterBMP::encode");
  uint32_t colours = static_cast<uint32_t>(std::min<size_t>(palette.size(), 256));
  // Three colours already take 8 bits, as 4-bit files are not written.
  uint32_t bitCount = colours == 0 ? 24 : colours <= 2 ? 1 : 8;
  if (width < 0 || height < 0) {
    TRACE_ERROR("invalid image size %dx%d", width, height);
    return false;
  }
  uint64_t stride = static_cast<uint64_t>(rowBytes(width, bitCount));
  uint64_t offset = 54 + 4 * uint64_t{colours};
  uint64_t total = offset + stride * static_cast<uint64_t>(height);
  // The file header stores the total in 32 bits.
  if (total > UINT32_MAX) {
    TRACE_ERROR("image of %dx%d too large for BMP", width, height);
    return false;
  }
  // Header fields not set below, such as compression and resolution, rely on this zero fill.
  out.assign(static_cast<size_t>(offset), 0);
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = static_cast<uchar>(v);
    out[at + 1] = static_cast<uchar>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uchar>(v >> (8 * i));
  };
  put16(0, 0x4D42);
  put32(2, static_cast<uint32_t>(total));
  put32(10, static_cast<uint32_t>(offset));
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, bitCount);
  put32(46, colours);
  put32(50, colours);
  for (uint32_t i = 0; i < colours; ++i) {
    uint32_t e = palette[i];
    size_t at = 54 + 4 * size_t{i};
    out[at] = static_cast<uchar>(e >> 16);
    out[at + 1] = static_cast<uchar>(e >> 8);
    out[at + 2] = static_cast<uchar>(e);
  }
  // The added bytes must be zero: the 1-bit case only sets bits, and row padding is not written at
  // all.
  out.resize(static_cast<size_t>(total), 0);
  line.resize(static_cast<size_t>(width), 0);
  const int32_t* in = line.data();
  // The height was stored as positive, so rows go out from the bottom up.
  for (int32_t y = height - 1, fileRow = 0; y >= 0; --y, ++fileRow) {
    image->readLine(0, width, line, y);
    uchar* p = out.data() + offset + static_cast<uint64_t>(fileRow) * stride;
    switch (bitCount) {
      case 1:
        for (int32_t x = 0; x < width; ++x)
          if (in[x] != 0) p[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
        break;
      case 8:
        for (int32_t x = 0; x < width; ++x) p[x] = static_cast<uchar>(in[x]);
        break;
      default:
        for (int32_t x = 0; x < width; ++x, p += 3) {
          uint32_t v = static_cast<uint32_t>(in[x]);
          p[0] = static_cast<uchar>(v);
          p[1] = static_cast<uchar>(v >> 8);
          p[2] = static_cast<uchar>(v >> 16);
        }
        break;
    }
  }
  return true;
}

// The file is opened only after encoding has succeeded, so a failed encode leaves an existing file
// as it was. An open failure returns false without a trace.
bool ImageWriterBMP::write(const char* path) {
  TRACE_SCOPE("ImageWriterBMP::write");
  ByteVec bytes;
  TRACE_LINE();
  if (!encode(bytes)) return false;
  TRACE_LINE();
  return writeImageFile(path, bytes, false);
}
