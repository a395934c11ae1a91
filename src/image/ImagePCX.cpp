/*
 * Decodes PCX bytes into pixel rows and encodes rows back into PCX. Reading takes the whole file
 * into memory, checks the 128-byte header, settles one of four pixel kinds with its palette, calls
 * initFunc once and then hands rows to lineFunc from top to bottom. Each row is first expanded
 * from run-length code into its separate planes and then rearranged into pixels. Writing goes the
 * other way and appends to one byte vector: header, coded rows, then a palette if there is one.
 * Reading failures end in exceptions, not in a false result.
 */
#include "image/ImagePCX.h"

#include <cstdio>

#include "core/Trace.h"
#include "image/ImageBytes.h"
#include "image/ImagePalette.h"

namespace {
constexpr size_t kHeaderSize = 128;
// One marker byte and 256 entries of three bytes: 1 + 768.
constexpr size_t kPaletteTrailer = 769;

uint32_t le16(const uchar* p) { return p[0] | (uint32_t{p[1]} << 8); }
void putLe16(uchar* p, uint32_t v) {
  p[0] = static_cast<uchar>(v);
  p[1] = static_cast<uchar>(v >> 8);
}

// A null stderrText reports through the trace only. It must not return: decode relies on that to
// have kind and lineNeeds set after its last else.
[[noreturn]] void fail(const char* stderrText, const char* errorText) {
  TRACE_SCOPE("ImageReaderPCX::fail");
  if (stderrText != nullptr) std::fputs(stderrText, stderr);
  TRACE_ERROR("%s", errorText);
  throw ImageRW::error();
}

// The run-length decoder; a run may go on into the next row.
class PcxRunDecoder {
 public:
  // Keeps a reference, so the byte source must outlive the decoder.
  explicit PcxRunDecoder(ImageBytes& in) : in_(in) {}

  // Writes exactly n bytes or returns false when the input ends first. What is left of a run stays
  // in count_ and byte_, so one decoder has to serve all rows of an image.
  bool fill(uchar* row, size_t n) {
    size_t i = 0;
    while (i < n) {
      while (count_ > 0 && i < n) {
        row[i++] = byte_;
        --count_;
      }
      if (i == n) break;
      uint32_t b;
      if (!in_.u8(b)) return false;
      // Both top bits set mean a count in the low six bits, with the value following: C5 20 gives
      // five bytes of 20. A count of 0 yields nothing and the loop reads on.
      if ((b & 0xC0) == 0xC0) {
        uint32_t data;
        if (!in_.u8(data)) return false;
        count_ = b & 0x3F;
        byte_ = static_cast<uchar>(data);
      } else {
        count_ = 1;
        byte_ = static_cast<uchar>(b);
      }
    }
    return true;
  }

 private:
  ImageBytes& in_;
  uint32_t count_ = 0;
  uchar byte_ = 0;
};
}  // namespace

bool ImageReaderPCX::read(const char* path) {
  TRACE_SCOPE("ImageReaderPCX::read");
  ByteVec bytes;
  if (!readImageFile(path, bytes)) {
    std::fprintf(stderr, "PCXHEAD: Cannot open input file %s\n", path != nullptr ? path : "");
    throw ImageRW::cantOpen();
  }
  TRACE_LINE();
  return decode(bytes.data(), bytes.size());
}

bool ImageReaderPCX::decode(const uchar* data, size_t size) {
  TRACE_SCOPE("ImageReaderPCX::decode");
  if (size < kHeaderSize) fail("PCXHEAD: Error reading header information!\n", "PCX header cut off");
  const uchar* h = data;
  if (h[0] != 10) fail("PCXHEAD: Not a PCX-format file!\n", "Not a PCX-format file");
  const uint32_t version = h[1];
  const uint32_t bits = h[3];
  // The corners are inclusive: 0 and 639 give a width of 640. Signed arithmetic lets swapped
  // corners come out as zero or less, which is refused below.
  const int32_t width = static_cast<int32_t>(le16(h + 8)) - static_cast<int32_t>(le16(h + 4)) + 1;
  const int32_t height = static_cast<int32_t>(le16(h + 10)) - static_cast<int32_t>(le16(h + 6)) + 1;
  const uint32_t planes = h[65];
  const uint32_t bytesPerLine = le16(h + 66);
  TRACE("version=%u, %dx%d, bits=%u, planes=%u, bytesPerLine=%u", version, width, height, bits, planes, bytesPerLine);
  if (width <= 0 || height <= 0) fail(nullptr, "invalid PCX size");

  enum Kind { kRgb, kBilevel, kSixteen, kIndexed } kind;
  Palette palette;
  uint64_t lineNeeds;  // bytes of one plane's line the pixels need
  if (planes == 3 && bits == 8) {
    kind = kRgb;
    lineNeeds = static_cast<uint64_t>(width);
  } else if (bits == 1 && planes == 1) {
    kind = kBilevel;
    palette = standardPalette(3);
    lineNeeds = (static_cast<uint64_t>(width) + 7) / 8;
  } else if (bits == 1 && planes == 4) {
    kind = kSixteen;
    palette.resize(16);
    for (size_t i = 0; i < 16; ++i)
      palette[i] = h[16 + 3 * i] | (uint32_t{h[17 + 3 * i]} << 8) | (uint32_t{h[18 + 3 * i]} << 16);
    lineNeeds = (static_cast<uint64_t>(width) + 7) / 8;
  } else if (bits == 8 && planes == 1) {
    kind = kIndexed;
    palette = standardPalette(3);
    // The palette is looked for from the end of the data, not after the last row. Without the
    // marker 12 the standard palette set above stays in force.
    if (version == 5 && size >= kHeaderSize + kPaletteTrailer && data[size - kPaletteTrailer] == 12) {
      const uchar* p = data + size - kPaletteTrailer + 1;
      for (size_t i = 0; i < 256; ++i, p += 3) palette[i] = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    }
    lineNeeds = static_cast<uint64_t>(width);
  } else {
    fail(nullptr, "PCX with these planes and bits per pixel not supported");
  }
  // Lines may be longer than the pixels need, the excess being skipped. Shorter ones would let the
  // loops below read into the next plane or past the row: 10 one-bit pixels need 2 bytes.
  if (bytesPerLine < lineNeeds) fail(nullptr, "PCX bytes per line too small for the width");
  const uint64_t rowBytes = uint64_t{planes} * bytesPerLine;
  // Every two code bytes give at most 63 bytes of image data.
  if (rowBytes * static_cast<uint64_t>(height) > 32 * static_cast<uint64_t>(size)) fail(nullptr, "PCX image larger than its data");

  TRACE_LINE();
  if (!initFunc(ImageSize{width, height}, palette)) throw ImageRW::error();
  ImageBytes in(data, size);
  in.seek(kHeaderSize);
  PcxRunDecoder decoder(in);
  ByteVec coded(static_cast<size_t>(rowBytes));
  ByteVec row(static_cast<size_t>(width) * (kind == kRgb ? 3 : 1));
  for (int32_t y = 0; y < height; ++y) {
    if (!decoder.fill(coded.data(), coded.size())) fail(nullptr, "PCX image data cut off");
    const uchar* c = coded.data();
    switch (kind) {
      case kRgb:
        for (int32_t x = 0; x < width; ++x) {
          // The planes hold red, green and blue in that order; the row is built as blue, green,
          // red to match kLayoutBgrPixels.
          row[3 * static_cast<size_t>(x)] = c[2 * bytesPerLine + static_cast<uint32_t>(x)];
          row[3 * static_cast<size_t>(x) + 1] = c[bytesPerLine + static_cast<uint32_t>(x)];
          row[3 * static_cast<size_t>(x) + 2] = c[x];
        }
        break;
      case kBilevel:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5. Set bits become 0xFF,
        // not 1, as the palette is indexed by the full byte range.
        for (int32_t x = 0; x < width; ++x) row[static_cast<size_t>(x)] = ((c[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFF : 0x00;
        break;
      case kSixteen:
        for (int32_t x = 0; x < width; ++x) {
          uchar index = 0;
          // Plane k supplies bit k of the index, so a pixel set in planes 0 and 2 only gets index
          // 5.
          for (uint32_t k = 0; k < 4; ++k)
            index |= static_cast<uchar>(((c[k * bytesPerLine + static_cast<uint32_t>(x >> 3)] >> (7 - (x & 7))) & 1) << k);
          row[static_cast<size_t>(x)] = index;
        }
        break;
      case kIndexed:
        for (int32_t x = 0; x < width; ++x) row[static_cast<size_t>(x)] = c[x];
        break;
    }
    if (!lineFunc(row.data(), row.size(), y, kLayoutBgrPixels)) throw ImageRW::error();
  }
  return true;
}

// ---- writing ----------------------------------------------------------------------------

void encodePcxRow(const uchar* row, size_t count, ByteVec& out) {
  for (size_t i = 0; i < count;) {
    uchar b = row[i];
    size_t run = 1;
    while (run < 63 && i + run < count && row[i + run] == b) ++run;
    // A lone byte from 0x40 up also goes out as a run of 1. Written bare, 0xC5 would be taken for
    // a count by the decoder; as C1 C5 it survives.
    if (run > 1 || b >= 0x40) out.push_back(static_cast<uchar>(0xC0 | run));
    out.push_back(b);
    i += run;
  }
}

bool ImageWriterPCX::encode(ByteVec& out) {
  TRACE_SCOPE("ImageWriterPCX::encode");
  // The header stores width - 1, height - 1 and the bytes per line in 16 bits. The last is the
  // width itself, hence its limit is one lower than that of the height.
  if (width < 1 || height < 1 || width > 65535 || height > 65536) {
    TRACE_ERROR("image of %dx%d cannot be written as PCX", width, height);
    return false;
  }
  const bool pal = !palette.empty();
  const uint32_t planes = pal ? 1 : 3;
  out.assign(kHeaderSize, 0);
  // Valid only until out grows, so the header is completed before any row is appended.
  uchar* h = out.data();
  h[0] = 10;
  h[1] = 5;
  h[2] = 1;
  h[3] = 8;
  // The upper left corner stays at the zeros filled in above, which makes these the inclusive
  // lower right corner.
  putLe16(h + 8, static_cast<uint32_t>(width - 1));
  putLe16(h + 10, static_cast<uint32_t>(height - 1));
  putLe16(h + 12, 3);
  putLe16(h + 14, 3);
  h[64] = 0x2C;
  h[65] = static_cast<uchar>(planes);
  putLe16(h + 66, static_cast<uint32_t>(width));
  putLe16(h + 68, 1);
  putLe16(h + 70, 3);
  putLe16(h + 72, 3);
  const size_t w = static_cast<size_t>(width);
  ByteVec pixels(w * (pal ? 1 : 3));
  ByteVec planar(w * planes);
  for (int32_t y = 0; y < height; ++y) {
    lineFunc(pixels.data(), pixels.size(), y, kLayoutRgb);
    if (pal) {
      encodePcxRow(pixels.data(), w, out);
      continue;
    }
    // Interleaved pixels are split into a red, a green and a blue line. They are coded as one
    // stretch, so a run may cross from one plane into the next.
    for (size_t x = 0; x < w; ++x) {
      planar[x] = pixels[3 * x];
      planar[w + x] = pixels[3 * x + 1];
      planar[2 * w + x] = pixels[3 * x + 2];
    }
    encodePcxRow(planar.data(), planar.size(), out);
  }
  // Always 256 entries, missing ones black, because decode finds the marker by counting 769 bytes
  // back from the end.
  if (pal) {
    out.push_back(12);
    for (size_t i = 0; i < 256; ++i) {
      uint32_t e = i < palette.size() ? palette[i] : 0;
      out.push_back(static_cast<uchar>(e));
      out.push_back(static_cast<uchar>(e >> 8));
      out.push_back(static_cast<uchar>(e >> 16));
    }
  }
  return true;
}

bool ImageWriterPCX::write(const char* path) {
  TRACE_SCOPE("ImageWriterPCX::write");
  TRACE_LINE();
  return createAndWriteImageFile(path, [this](ByteVec& bytes) { return encode(bytes); });
}
