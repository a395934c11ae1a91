/*
 * Holds an image in one buffer of bottom-up rows and converts between its 1, 8 or 24 bit pixels
 * and lines of one int32_t per pixel. setSizePal() derives the depth from the palette and sizes
 * the buffer, and the other accessors depend on the width, height, depth and stride it stores.
 * Line access goes through rowData() and clipRun(), so a run partly outside the image is cut
 * rather than refused. Rotation works pixel by pixel through the raw accessors, which keep the
 * stored value whatever the depth.
 */
#include "image/Image.h"

#include <algorithm>

#include "core/Trace.h"

bool Image::PhysicalDimension::setXResolution(int32_t numerator, int32_t denominator) {
  TRACE_SCOPE("Image::PhysicalDimension::setXResolution");
  unit = kInch;
  xNumerator = numerator;
  xDenominator = denominator;
  return true;
}

bool Image::PhysicalDimension::setYResolution(int32_t numerator, int32_t denominator) {
  TRACE_SCOPE("Image::PhysicalDimension::setYResolution");
  unit = kInch;
  yNumerator = numerator;
  yDenominator = denominator;
  return true;
}

// The base is built with its default constructor, so the reference count of the source is not
// passed on to the copy.
Image::Image(const Image& other)
    : RefCounted(),
      warningEmitted(other.warningEmitted),
      options(other.options),
      fileName(other.fileName),
      extension(other.extension),
      nrOfPages(other.nrOfPages),
      pageNr(other.pageNr),
      pageMissing(other.pageMissing),
      physicalDimension(other.physicalDimension) {}

// Works in 64 bits so that x + n cannot overflow. For x=-3, n=10, width=5 and a line of 8 values,
// n is first cut to 8, the end becomes 5, and the three columns left of the image are skipped:
// x=0, n=5, offset=3, which uses line values 3 to 7.
ClippedRun clipRun(int32_t x, int32_t n, int32_t width, size_t lineSize) noexcept {
  ClippedRun run;
  int64_t first = x;
  int64_t last = int64_t{x} + std::min<int64_t>(n, static_cast<int64_t>(lineSize));  // exclusive
  int64_t offset = 0;
  if (first < 0) {
    offset = -first;
    first = 0;
  }
  last = std::min<int64_t>(last, width);
  if (n <= 0 || last <= first) return run;
  run.x = static_cast<int32_t>(first);
  run.n = static_cast<int32_t>(last - first);
  run.offset = static_cast<int32_t>(offset);
  return run;
}

// ---- BitmapImage --------------------------------------------------------------

int64_t BitmapImage::strideFor(int64_t width, int32_t bitsPerPixel) {
  int64_t bytes;
  if (bitsPerPixel == 24)
    bytes = 3 * width;
  else if (bitsPerPixel == 8)
    bytes = width;
  else
    bytes = width / 8 + 1;  // one byte more than needed for multiples of 8, as stored files expect
  if (width <= 0) bytes = 0;
  // Rounds up to a multiple of 4: 10 pixels of 24 bits take 30 bytes and get 32, while 32 pixels
  // of 1 bit count as 5 bytes and get 8.
  return (bytes + 3) / 4 * 4;
}

bool BitmapImage::getSizePal(ImageSize& size, Palette* palette) {
  TRACE_SCOPE("BitmapImage::getSizePal");
  size.width = width_;
  size.height = height_;
  if (palette != nullptr && palette != &palette_) *palette = palette_;
  return true;
}

// Picks 24 bits for no palette, 1 bit for one or two entries and 8 bits for more. Both checks come
// before the first member is changed, which is what keeps the image intact on failure.
bool BitmapImage::setSizePal(const ImageSize& size, const Palette& palette) {
  TRACE_SCOPE("BitmapImage::setSizePal");
  int32_t bits = palette.empty() ? 24 : palette.size() <= 2 ? 1 : 8;
  if (size.width < 0 || size.height < 0) {
    TRACE_ERROR("Invalid image size %dx%d", size.width, size.height);
    return false;
  }
  int64_t stride = strideFor(size.width, bits);
  if (stride > INT32_MAX || stride * size.height > kMaxBytes) {
    TRACE_ERROR("Image of %dx%d pixels at %d bits is too large", size.width, size.height, bits);
    return false;
  }
  // The caller may pass this image's own palette, which then needs no copying.
  if (&palette != &palette_) palette_ = palette;
  width_ = size.width;
  height_ = size.height;
  bitsPerPixel_ = bits;
  stride_ = static_cast<int32_t>(stride);
  // resize() zeroes only the bytes it adds. Giving an image with content a new shape does not
  // blank it, so a caller has to write the pixels it wants.
  pixels_.resize(static_cast<size_t>(stride * size.height), 0);
  return true;
}

uchar* BitmapImage::rowData(int32_t y) noexcept {
  if (y < 0 || y >= height_ || stride_ == 0) return nullptr;
  // The top row is stored last: with a height of 3, row 0 starts at 2 * stride_ and row 2 at the
  // start of the buffer.
  return pixels_.data() + static_cast<size_t>(height_ - 1 - y) * static_cast<size_t>(stride_);
}

// Values of the line outside the clipped run keep what they held, and a row outside the image
// changes nothing. A caller that reuses a line must not take those values for pixels.
void BitmapImage::readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) {
  TRACE_SCOPE("BitmapImage::readLine");
  const uchar* row = rowData(y);
  ClippedRun run = clipRun(x, n, width_, line.size());
  if (row == nullptr || run.n == 0) return;
  int32_t* out = line.data() + run.offset;
  switch (bitsPerPixel_) {
    case 24: {
      const uchar* p = row + 3 * static_cast<size_t>(run.x);
      for (int32_t i = 0; i < run.n; ++i, p += 3) out[i] = p[0] | (p[1] << 8) | (p[2] << 16);
      break;
    }
    case 8: {
      const uchar* p = row + run.x;
      for (int32_t i = 0; i < run.n; ++i) out[i] = p[i];
      break;
    }
    default:
      for (int32_t i = 0; i < run.n; ++i) {
        int32_t px = run.x + i;
        // Pixel 10 is in byte 1 and is shifted down by 5, since the leftmost pixel is the highest
        // bit.
        out[i] = (row[px >> 3] >> (7 - (px & 7))) & 1;
      }
      break;
  }
}

// Values are cut to the depth without an error: 24 bit pixels lose the top byte, 8 bit pixels keep
// the low byte, and at 1 bit any non-zero value sets the pixel.
void BitmapImage::writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) {
  TRACE_SCOPE("BitmapImage::writeLine");
  uchar* row = rowData(y);
  ClippedRun run = clipRun(x, n, width_, line.size());
  if (row == nullptr || run.n == 0) return;
  const int32_t* in = line.data() + run.offset;
  switch (bitsPerPixel_) {
    case 24: {
      uchar* p = row + 3 * static_cast<size_t>(run.x);
      for (int32_t i = 0; i < run.n; ++i, p += 3) {
        uint32_t v = static_cast<uint32_t>(in[i]);
        p[0] = static_cast<uchar>(v);
        p[1] = static_cast<uchar>(v >> 8);
        p[2] = static_cast<uchar>(v >> 16);
      }
      break;
    }
    case 8: {
      uchar* p = row + run.x;
      for (int32_t i = 0; i < run.n; ++i) p[i] = static_cast<uchar>(in[i]);
      break;
    }
    default:
      for (int32_t i = 0; i < run.n; ++i) {
        int32_t px = run.x + i;
        uchar mask = static_cast<uchar>(0x80 >> (px & 7));
        if (in[i] != 0)
          row[px >> 3] |= mask;
        else
          row[px >> 3] &= static_cast<uchar>(~mask);
      }
      break;
  }
}

uint32_t BitmapImage::rawPixel(int32_t x, int32_t y) const noexcept {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return 0;
  // The address is worked out here because rowData() is not const. The range check above also
  // covers an empty image, for which no x or y is valid.
  const uchar* row = pixels_.data() + static_cast<size_t>(height_ - 1 - y) * static_cast<size_t>(stride_);
  switch (bitsPerPixel_) {
    case 24: {
      const uchar* p = row + 3 * static_cast<size_t>(x);
      return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    case 8:
      return row[x];
    default:
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
  }
}

void BitmapImage::setRawPixel(int32_t x, int32_t y, uint32_t value) noexcept {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
  uchar* row = pixels_.data() + static_cast<size_t>(height_ - 1 - y) * static_cast<size_t>(stride_);
  switch (bitsPerPixel_) {
    case 24: {
      uchar* p = row + 3 * static_cast<size_t>(x);
      p[0] = static_cast<uchar>(value);
      p[1] = static_cast<uchar>(value >> 8);
      p[2] = static_cast<uchar>(value >> 16);
      break;
    }
    case 8:
      row[x] = static_cast<uchar>(value);
      break;
    default: {
      uchar mask = static_cast<uchar>(0x80 >> (x & 7));
      if (value != 0)
        row[x >> 3] |= mask;
      else
        row[x >> 3] &= static_cast<uchar>(~mask);
      break;
    }
  }
}

void BitmapImage::rotate(BitmapImage& destination, bool clockwise) {
  // Shaping the destination would change the source while it is still being read, so rotating an
  // image onto itself reads from a copy.
  if (&destination == this) {
    BitmapImage copy(*this);
    copy.rotate(destination, clockwise);
    return;
  }
  ImageSize size;
  Palette palette;
  getSizePal(size, &palette);
  // Width and height change places. When the destination refuses the shape it stays as it was, and
  // the caller gets no result, only the traced error. Size, palette and pixels are carried over;
  // the destination's resolution is not touched.
  if (!destination.setSizePal(ImageSize{size.height, size.width}, palette)) return;
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      uint32_t v = rawPixel(x, y);
      // In an image 3 wide and 2 high, pixel (0, 0) goes to (1, 0), the top right corner, when
      // turned clockwise, and to (0, 2), the bottom left corner, otherwise.
      if (clockwise)
        destination.setRawPixel(size.height - 1 - y, x, v);
      else
        destination.setRawPixel(y, size.width - 1 - x, v);
    }
  }
}

void BitmapImage::rotateRight(BitmapImage& destination) {
  TRACE_SCOPE("BitmapImage::rotateRight");
  rotate(destination, true);
}

void BitmapImage::rotateLeft(BitmapImage& destination) {
  TRACE_SCOPE("BitmapImage::rotateLeft");
  rotate(destination, false);
}
