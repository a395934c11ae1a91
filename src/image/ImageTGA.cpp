/*
 * Decodes TGA files held in memory and encodes images into them. read loads the whole file for
 * decode, which checks the header, converts the colour map, makes sure the data can fill the image
 * and only then calls initFunc, followed by lineFunc for each row. Faults in the file leave decode
 * as exceptions, while encode reports failure by returning false. encode builds the header, an
 * optional colour map and the rows in a buffer that write passes on for storing.
 */
#include "image/ImageTGA.h"

#include <cstdio>

#include "core/Trace.h"
#include "image/ImageBytes.h"
#include "image/ImagePalette.h"

namespace {
constexpr size_t kHeaderSize = 18;

template <class Exception>
[[noreturn]] void fail(const char* text) {
  TRACE_SCOPE("ImageReaderTGA::fail");
  // Recorded before the throw, so Image::loadFormat finds an error and keeps this text instead of
  // the exception's default one.
  TRACE_ERROR("%s", text);
  throw Exception();
}

// A 5-bit channel as 8 bits: round(v * 255 / 31).
inline uint32_t five(uint32_t v) { return (v * 255 + 15) / 31; }

// Blue, green, red of a stored pixel of 16, 24 or 32 bits.
inline void toBgr(const uchar* p, uint32_t depth, uchar* out) {
  if (depth == 16) {
    // The low byte comes first; blue sits in bits 0 to 4, green in 5 to 9 and red in 10 to 14, and
    // the top bit is ignored. A channel of 16 becomes (16 * 255 + 15) / 31 = 132.
    uint32_t w = p[0] | (uint32_t{p[1]} << 8);
    out[0] = static_cast<uchar>(five(w & 0x1F));
    out[1] = static_cast<uchar>(five((w >> 5) & 0x1F));
    out[2] = static_cast<uchar>(five((w >> 10) & 0x1F));
  } else {
    // The fourth byte of a 32-bit pixel is dropped.
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  }
}

// Run-length packets; a packet may go on into the next row.
class TgaRunDecoder {
 public:
  TgaRunDecoder(ImageBytes& in, size_t pixelBytes) : in_(in), pixelBytes_(pixelBytes) {}

  // The packet state stays in the members between calls, so decode must use one decoder for the
  // whole image and ask for the rows in file order.
  bool fill(uchar* row, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
      if (remaining_ == 0) {
        uint32_t h;
        if (!in_.u8(h)) return false;
        run_ = h >= 128;
        // A header of 130 is a run of 3 pixels, with its value stored once; a header of 2
        // announces 3 separate pixels.
        remaining_ = run_ ? h - 127 : h + 1;
        if (run_ && !in_.bytes(value_, pixelBytes_)) return false;
      }
      uchar* out = row + i * pixelBytes_;
      if (run_) {
        for (size_t k = 0; k < pixelBytes_; ++k) out[k] = value_[k];
      } else if (!in_.bytes(out, pixelBytes_)) {
        return false;
      }
      --remaining_;
    }
    return true;
  }

 private:
  ImageBytes& in_;
  size_t pixelBytes_;
  uint32_t remaining_ = 0;
  bool run_ = false;
  // Four bytes suffice because decode admits no depth above 32.
  uchar value_[4] = {0, 0, 0, 0};
};
}  // namespace

bool ImageReaderTGA::read(const char* path) {
  TRACE_SCOPE("ImageReaderTGA::read");
  ByteVec bytes;
  if (!readImageFile(path, bytes)) throw ImageRW::cantOpen();
  TRACE_LINE();
  return decode(bytes.data(), bytes.size());
}

bool ImageReaderTGA::decode(const uchar* data, size_t size) {
  TRACE_SCOPE("ImageReaderTGA::decode");
  // Must precede the header reads, which go up to h[17].
  if (size < kHeaderSize) fail<ImageRW::Error>("TGA header cut off");
  const uchar* h = data;
  const uint32_t idLength = h[0];
  const uint32_t cmapType = h[1];
  const uint32_t type = h[2];
  const uint32_t cmapFirst = h[3] | (uint32_t{h[4]} << 8);
  const uint32_t cmapLength = h[5] | (uint32_t{h[6]} << 8);
  const uint32_t cmapEntryBits = h[7];
  const int32_t width = h[12] | (h[13] << 8);
  const int32_t height = h[14] | (h[15] << 8);
  const uint32_t depth = h[16];
  const uint32_t descriptor = h[17];
  TRACE("type=%u, %dx%d, depth=%u, cmap=%u/%u+%u*%u, descriptor=%#x", type, width, height, depth, cmapType, cmapFirst,
        cmapLength, cmapEntryBits, descriptor);
  if (cmapType > 1) fail<ImageRW::Error>("TGA colour map type above 1");
  if (type == 32 || type == 33) fail<ImageRW::NotImpl>("TGA image type not implemented");
  // Types 9 to 11 are the run-length forms of 1 to 3: type 10 gives base 2 with rle set.
  const uint32_t base = type & 7;
  const bool rle = (type & 8) != 0;
  // Tests the full type, since base alone would let type 17 pass as 1.
  if (!(type >= 1 && type <= 3) && !(type >= 9 && type <= 11)) fail<ImageRW::Error>("TGA image type unknown");
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) fail<ImageRW::Error>("TGA pixel depth not supported");
  if (descriptor > 63) fail<ImageRW::NotImpl>("TGA interleaved rows not implemented");
  if (width == 0 || height == 0) fail<ImageRW::Error>("TGA image of size 0");
  // Eight-bit pixels need a palette: indexes a colour map, grey the ramp.
  if (base == 1 && depth != 8) fail<ImageRW::Error>("TGA colour-mapped image without 8-bit indexes");
  if (base == 3 && depth != 8) fail<ImageRW::Error>("TGA grey image without 8-bit pixels");
  if (base == 2 && depth == 8) fail<ImageRW::Error>("TGA true-colour image of 8 bits");

  ImageBytes in(data, size);
  in.seek(kHeaderSize);
  if (!in.skip(idLength)) fail<ImageRW::Error>("TGA image ID cut off");
  Palette palette;
  if (cmapType == 1) {
    // Rounded up to whole bytes, so 15-bit entries take 2 bytes each.
    const uint64_t entryBytes = (uint64_t{cmapEntryBits} + 7) / 8;
    const uint64_t mapBytes = entryBytes * cmapLength;
    // The loop below reads through a plain pointer, so the whole map must be known to be there
    // first.
    if (mapBytes > in.remaining()) fail<ImageRW::Error>("TGA colour map cut off");
    if (base == 1) {
      if (cmapEntryBits != 16 && cmapEntryBits != 24 && cmapEntryBits != 32)
        fail<ImageRW::Error>("TGA colour map entries of this size not supported");
      // Entries the file does not define stay black, and those past 255 are dropped: with
      // cmapFirst 250 and cmapLength 10, indexes 250 to 255 are filled and four entries are
      // ignored.
      palette.assign(256, 0);
      for (uint32_t k = 0; k < cmapLength; ++k) {
        uchar bgr[3];
        toBgr(in.current() + k * entryBytes, cmapEntryBits, bgr);
        uint64_t index = uint64_t{cmapFirst} + k;
        // Palette order has red in the low byte, hence bgr[2] comes first.
        if (index < 256) palette[index] = bgr[2] | (uint32_t{bgr[1]} << 8) | (uint32_t{bgr[0]} << 16);
      }
    }
    // Done for images that make no use of the map too, because the pixels start after it.
    in.skip(mapBytes);
  }
  if (base == 1 && palette.empty()) fail<ImageRW::Error>("TGA colour-mapped image without colour map");
  if (base == 3) palette = standardPalette(3);

  const size_t pixelBytes = depth / 8;
  // 64 bits are needed: 65535 * 65535 pixels of 4 bytes come to about 17 billion.
  const uint64_t stored = static_cast<uint64_t>(width) * pixelBytes;
  const uint64_t total = stored * static_cast<uint64_t>(height);
  // Raw rows must all be there; a run packet of 1 + pixelBytes bytes gives
  // at most 128 pixels.
  if (!rle && total > in.remaining()) fail<ImageRW::Error>("TGA image data cut off");
  // A generous upper bound, checked before the image is shaped: 10 bytes left at 24 bits allow at
  // most 128 * 3 * 10 = 3840 bytes of pixels. Data that runs out later is still caught by fill.
  if (rle && total > 128 * uint64_t{pixelBytes} * in.remaining()) fail<ImageRW::Error>("TGA image larger than its data");

  TRACE_LINE();
  if (!initFunc(ImageSize{width, height}, palette)) throw ImageRW::error();
  ByteVec storedRow(static_cast<size_t>(stored));
  // One index per pixel with a palette, else three bytes, as lineFunc demands for
  // kLayoutBgrPixels. Should the image not keep the palette, lineFunc finds these rows too short
  // and the load fails.
  ByteVec row(palette.empty() ? static_cast<size_t>(width) * 3 : static_cast<size_t>(width));
  TgaRunDecoder decoder(in, pixelBytes);
  const bool topDown = (descriptor & 0x20) != 0;
  for (int32_t i = 0; i < height; ++i) {
    if (rle) {
      if (!decoder.fill(storedRow.data(), static_cast<size_t>(width))) fail<ImageRW::Error>("TGA run-length data cut off");
    } else if (!in.bytes(storedRow.data(), storedRow.size())) {
      fail<ImageRW::Error>("TGA image data cut off");
    }
    const uchar* src = storedRow.data();
    if (depth == 8) {
      row.assign(src, src + width);
    } else {
      for (int32_t x = 0; x < width; ++x) toBgr(src + static_cast<size_t>(x) * pixelBytes, depth, row.data() + 3 * static_cast<size_t>(x));
    }
    // Without the top-down bit the first stored row is the lowest: for height 4, rows go to y = 3,
    // 2, 1, 0.
    const int32_t y = topDown ? i : height - 1 - i;
    if (!lineFunc(row.data(), row.size(), y, kLayoutBgrPixels)) throw ImageRW::error();
  }
  return true;
}

// ---- writing ----------------------------------------------------------------------------

bool ImageWriterTGA::encode(ByteVec& out) {
  TRACE_SCOPE("ImageWriterTGA::encode");
  // The header stores each dimension in two bytes.
  if (width < 0 || height < 0 || width > 65535 || height > 65535) {
    TRACE_ERROR("image of %dx%d cannot be written as TGA", width, height);
    return false;
  }
  const bool mapped = !palette.empty();
  out.assign(kHeaderSize, 0);
  out[1] = mapped ? 1 : 0;
  out[2] = mapped ? 1 : 2;
  if (mapped) {
    out[6] = 1;  // length 256
    out[7] = 24;
  }
  out[12] = static_cast<uchar>(width);
  out[13] = static_cast<uchar>(width >> 8);
  out[14] = static_cast<uchar>(height);
  out[15] = static_cast<uchar>(height >> 8);
  out[16] = mapped ? 8 : 24;
  if (mapped) {
    for (size_t i = 0; i < 256; ++i) {
      // The header announces 256 entries, so a shorter palette is padded with black. Each entry is
      // written blue first, and blue is the high byte in palette order.
      uint32_t e = i < palette.size() ? palette[i] : 0;
      out.push_back(static_cast<uchar>(e >> 16));
      out.push_back(static_cast<uchar>(e >> 8));
      out.push_back(static_cast<uchar>(e));
    }
  }
  ByteVec row(static_cast<size_t>(width) * (mapped ? 1 : 3));
  // Bottom row first, because the descriptor byte stays 0 and decode then takes the file as
  // bottom-up.
  for (int32_t y = height - 1; y >= 0; --y) {
    if (!lineFunc(row.data(), row.size(), y, kLayoutBgrPixels)) return false;
    out.insert(out.end(), row.begin(), row.end());
  }
  return true;
}

bool ImageWriterTGA::write(const char* path) {
  TRACE_SCOPE("ImageWriterTGA::write");
  TRACE_LINE();
  return createAndWriteImageFile(path, [this](ByteVec& bytes) { return encode(bytes); });
}
