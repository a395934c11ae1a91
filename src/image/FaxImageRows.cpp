/*
 * Supplies the rows that the Group 4 coder takes, packed most significant bit first with 1 for
 * black. A BilevelConverter needs one successful setup() before copyLine2Bitmap(), because setup()
 * fixes the size, the black and white values and the line buffer that each row then uses.
 * Fax4EncoderQR04 stands apart from it: encode() repacks matrix rows itself and drives a coder
 * from creation to extraction within one call.
 */
#include "image/FaxImageRows.h"

#include <cstdlib>
#include <cstring>

#include "core/Trace.h"
#include "image/FaxEncoder.h"

bool BilevelConverter::setup() {
  TRACE_SCOPE("BilevelConverter::setup");
  ImageSize size;
  palette_.clear();
  if (!image_.getSizePal(size, &palette_)) return TRACE_ERROR("no image size"), false;
  width_ = size.width;
  height_ = size.height;
  if (palette_.empty()) {
    blackIndex_ = 0;
    whiteIndex_ = 0xFFFFFF;
  } else if (palette_.size() == 2 || palette_.size() == 256) {
    for (uint32_t entry : palette_) {
      const uint32_t r = entry & 0xFF, g = (entry >> 8) & 0xFF, b = (entry >> 16) & 0xFF;
      if (r != g || g != b) return TRACE_ERROR("No greyscale palette"), false;
    }
    // Only entry 0 is tested for black, and the last entry is taken as its opposite. With 256
    // greys starting at 0, black is 0 and white 255; if entry 0 is not black, black is 255 and
    // white 0. Greys in between pass here and make copyLine2Bitmap() fail when a pixel uses them.
    const int32_t last = static_cast<int32_t>(palette_.size()) - 1;
    const bool zeroIsBlack = (palette_[0] & 0xFFFFFFu) == 0;
    blackIndex_ = zeroIsBlack ? 0 : last;
    whiteIndex_ = zeroIsBlack ? last : 0;
  } else {
    return TRACE_ERROR("Unexpected palette size: %d", static_cast<int>(palette_.size())), false;
  }
  lineBuf_.assign(static_cast<size_t>(width_ > 0 ? width_ : 0), 0);
  return true;
}

bool BilevelConverter::copyLine2Bitmap(int32_t y, ByteBuffer& bytes) {
  TRACE_SCOPE("BilevelConverter::copyLine2Bitmap");
  const int32_t rowSize = (width_ + 7) / 8;
  if (bytes.size() != rowSize) bytes.setSize(rowSize);
  // An image of one bit a pixel gives its row's bytes, inverted when black
  // is index 0 (eight bytes at a time); the bits after the last pixel are 0.
  if (auto* bits = dynamic_cast<BitmapImage*>(&image_);
      bits != nullptr && bits->bitsPerPixel() == 1 && palette_.size() == 2 && bits->width() == width_) {
    const uchar* row = bits->rowData(y);
    if (row == nullptr) return TRACE_ERROR("out-of-range, y=%d", y), false;
    uchar* out = bytes.data();
    const uint64_t flip = blackIndex_ == 0 ? ~uint64_t{0} : 0;
    int32_t i = 0;
    for (; i + 8 <= rowSize; i += 8) {
      uint64_t w;
      // memcpy loads the word from any alignment, and as flip is all ones or all zeros the byte
      // order of the machine does not matter.
      std::memcpy(&w, row + i, 8);
      w ^= flip;
      std::memcpy(out + i, &w, 8);
    }
    for (; i < rowSize; ++i) out[i] = static_cast<uchar>(row[i] ^ flip);
    // Inverting also turns the padding bits to 1, so they are cleared afterwards. A width of 10
    // leaves 2 pixels in the last byte, and the mask is 0xC0.
    if (width_ % 8 != 0) out[rowSize - 1] &= static_cast<uchar>(0xFF << (8 - width_ % 8));
    return true;
  }
  bytes.fill(0);
  image_.readLine(0, width_, lineBuf_, y);
  uchar* out = bytes.data();
  for (int32_t x = 0; x < width_; ++x) {
    const int32_t v = lineBuf_[static_cast<size_t>(x)];
    if (v == blackIndex_) {
      out[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
    } else if (v != whiteIndex_) {
      if (traceScope_.enabled())
        for (size_t i = 0; i < palette_.size(); ++i)
          TRACE("pal[%d]=(%d,%d,%d)", static_cast<int>(i), palette_[i] & 0xFF, (palette_[i] >> 8) & 0xFF,
                (palette_[i] >> 16) & 0xFF);
      TRACE_ERROR("No bilevel image, y=%d, lineBuf[%d]=%d, blackIndex=%d, y, whiteIndex=%d", y, x, v, blackIndex_,
                  whiteIndex_);
      return false;
    }
  }
  return true;
}

bool Fax4EncoderQR04::encode(int32_t firstRow, int32_t nRows, ByteBuffer& output) {
  TRACE_SCOPE("Fax4EncoderQR04::encode");
  const int32_t height = matrix_.height();
  const int32_t width = matrix_.width();
  // The sum is taken in 64 bits so that a large firstRow plus nRows cannot wrap round and pass the
  // test.
  if (firstRow < 0 || nRows < 0 || static_cast<int64_t>(firstRow) + nRows > height) {
    TRACE_ERROR("out-of-range, y=%d, nRows=%d, height=%d", firstRow, nRows, height);
    return false;
  }
  Fax4Encoder* encoder = createFax4Encoder(width);
  if (encoder == nullptr) return false;
  ByteVec row(static_cast<size_t>((width + 7) / 8));
  for (int32_t y = firstRow; y < firstRow + nRows; ++y) {
    const BitMatrix::Row& bits = matrix_.row(y);
    // The row is filled as if every matrix bit were 1, and the loop changes just the pixels whose
    // bit is 0. Matrix bytes hold the leftmost pixel in bit 0 and the output holds it in bit 7:
    // pixel 1 is tested with mask 0x02 and written with 0x40. Pixels beyond the stored matrix
    // bytes count as 0.
    std::memset(row.data(), blackIsOne_ ? 0xFF : 0x00, row.size());
    for (int32_t x = 0; x < width; ++x) {
      const size_t byte = static_cast<size_t>(x / 8);
      const bool one = byte < bits.bytes.size() && ((bits.bytes[byte] >> (x % 8)) & 1) != 0;
      if (one) continue;
      if (blackIsOne_)
        row[byte] &= static_cast<uchar>(~(0x80 >> (x % 8)));
      else
        row[byte] |= static_cast<uchar>(0x80 >> (x % 8));
    }
    if (fax4EncodeLine(encoder, row.data()) != 0) {
      freeFax4Encoder(encoder);
      return false;
    }
  }
  int32_t n = 0, w = 0, rows = 0;
  uchar* bytes = nullptr;
  // Extraction frees the encoder even when it fails, so freeFax4Encoder() belongs only to the
  // failure inside the loop.
  if (fax4ExtractData(encoder, &n, &bytes, &w, &rows) != 0) return false;
  ByteVec data(bytes, bytes + n);
  std::free(bytes);
  output.assign(data);
  return true;
}
