#include "matrixcode/MatrixImage.h"

#include "core/Trace.h"
#include "image/ImagePalette.h"

MatrixImage::MatrixImage(const MatrixImage& other)
    : Image(other),
      pixels(other.pixels),
      palette(other.palette),
      width(other.width),
      height(other.height),
      stride(other.stride),
      bpp(other.bpp),
      outOfRangeMode(other.outOfRangeMode),
      bitsAsGrey(other.bitsAsGrey) {}

uint32_t MatrixImage::storedPixel(int32_t row, int32_t column) const noexcept {
  const uchar* p = pixels.data() + static_cast<int64_t>(row) * stride;
  switch (bpp) {
    case 1:
      return (p[column >> 3] >> (7 - (column & 7))) & 1;
    case 8:
      return p[column];
    case 24:
      p += 3 * static_cast<int64_t>(column);
      return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    default:
      return 0;
  }
}

void MatrixImage::setStoredPixel(int32_t row, int32_t column, uint32_t value) noexcept {
  uchar* p = pixels.data() + static_cast<int64_t>(row) * stride;
  switch (bpp) {
    case 1: {
      const uchar bit = static_cast<uchar>(0x80 >> (column & 7));
      if (value != 0)
        p[column >> 3] |= bit;
      else
        p[column >> 3] &= static_cast<uchar>(~bit);
      break;
    }
    case 8:
      p[column] = static_cast<uchar>(value);
      break;
    case 24:
      p += 3 * static_cast<int64_t>(column);
      p[0] = static_cast<uchar>(value);
      p[1] = static_cast<uchar>(value >> 8);
      p[2] = static_cast<uchar>(value >> 16);
      break;
    default:
      break;
  }
}

uint32_t MatrixImage::handleOOR(int32_t a, int32_t b) {
  TRACE_SCOPE("MatrixImage::handleOOR");
  switch (outOfRangeMode) {
    case kThrow:
      TRACE_ERROR("out-of-range(%d,%d)", a, b);
      TRACE("out-of-range(%d,%d) at %s", a, b, traceGetError());
      throw OutOfRangeException();
    case kWhite:
      return whiteValue();
    default:
      return 0;
  }
}

uint32_t MatrixImage::getPixel(int32_t x, int32_t y) {
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(width) || static_cast<uint32_t>(y) >= static_cast<uint32_t>(height))
    return handleOOR(x, y);
  return readPixel(height - 1 - y, x);
}

void MatrixImage::setPixel(int32_t x, int32_t y, uint32_t value) {
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(width) || static_cast<uint32_t>(y) >= static_cast<uint32_t>(height))
    return;
  setStoredPixel(height - 1 - y, x, value);
}

bool MatrixImage::getSizePal(ImageSize& size, Palette* out) {
  size = ImageSize{width, height};
  if (out != nullptr) *out = palette;
  return true;
}

bool MatrixImage::setSizePal(const ImageSize& size, const Palette& newPalette) {
  TRACE_SCOPE("MatrixImage::setSizePal");
  int32_t newBpp;
  int64_t rowLength;
  if (newPalette.empty()) {
    newBpp = 24;
    rowLength = 3 * int64_t{size.width};
    TRACE("leere Palette");
  } else if (newPalette.size() == 2) {
    newBpp = 1;
    rowLength = (int64_t{size.width} + 7) / 8;
  } else {
    newBpp = 8;
    rowLength = size.width;
  }
  const int64_t newStride = rowLength > 0 ? ((rowLength - 1) / 4 + 1) * 4 : 0;
  if (size.width < 0 || size.height < 0 || newStride * size.height > kMaxBytes) {
    TRACE_ERROR("image of %dx%d refused", size.width, size.height);
    return false;
  }
  palette = newPalette;
  bpp = newBpp;
  stride = static_cast<int32_t>(newStride);
  pixels.resize(static_cast<size_t>(newStride * size.height), 0);
  width = size.width;
  height = size.height;
  return true;
}

void MatrixImage::readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) {
  TRACE_SCOPE("MatrixImage::readLine");
  TRACE("bpp=%d", bpp);
  if (static_cast<uint32_t>(y) >= static_cast<uint32_t>(height)) return;
  const ClippedRun run = clipRun(x, n, width, line.size());
  const int32_t row = height - 1 - y;
  for (int32_t i = 0; i < run.n; ++i)
    line[static_cast<size_t>(run.offset + i)] = static_cast<int32_t>(storedPixel(row, run.x + i));
}

void MatrixImage::writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) {
  TRACE_SCOPE("MatrixImage::writeLine");
  if (static_cast<uint32_t>(y) >= static_cast<uint32_t>(height)) return;
  const ClippedRun run = clipRun(x, n, width, line.size());
  const int32_t row = height - 1 - y;
  if (bpp == 8 && run.n > 0) {
    uchar* dst = pixels.data() + static_cast<int64_t>(row) * stride + run.x;
    const int32_t* src = line.data() + run.offset;
    for (int32_t i = 0; i < run.n; ++i) dst[i] = static_cast<uchar>(src[i]);
  } else {
    for (int32_t i = 0; i < run.n; ++i)
      setStoredPixel(row, run.x + i, static_cast<uint32_t>(line[static_cast<size_t>(run.offset + i)]));
  }
  if (bpp == 8 && run.n > 0) TRACE_HEX(pixels.data() + static_cast<int64_t>(row) * stride + run.x, run.n);
}

bool MatrixImage::resizeImage(int32_t newWidth, int32_t newHeight, int32_t bitsPerPixel) {
  TRACE_SCOPE("MatrixImage::resizeImage");
  Palette newPalette;
  if (bitsPerPixel == 1)
    newPalette = {0x000000, 0xFFFFFF};
  else if (bitsPerPixel >= 2 && bitsPerPixel <= 8)
    makeGreyPal(newPalette);
  return setSizePal(ImageSize{newWidth, newHeight}, newPalette);
}

namespace {
uint32_t greyOf(uint32_t entry) { return ((entry & 0xFF) + ((entry >> 8) & 0xFF) + ((entry >> 16) & 0xFF)) / 3; }
}  // namespace

bool MatrixImage::forceMinIsBlack() {
  TRACE_SCOPE("MatrixImage::forceMinIsBlack");
  // Black and white at one bit a pixel stay so, read as grey: white first
  // has its bits inverted, pad bits included.
  if (bpp == 1 && palette.size() == 2) {
    const uint32_t first = palette[0] & 0xFFFFFF;
    const uint32_t second = palette[1] & 0xFFFFFF;
    const bool whiteFirst = first == 0xFFFFFF && second == 0;
    if ((first == 0 && second == 0xFFFFFF) || whiteFirst) {
      if (whiteFirst)
        for (uchar& b : pixels) b = static_cast<uchar>(~b);
      palette = {0x000000, 0xFFFFFF};
      bitsAsGrey = true;
      return true;
    }
  }
  bool greyEntries = true;
  for (uint32_t e : palette)
    greyEntries = greyEntries && (e & 0xFF) == ((e >> 8) & 0xFF) && (e & 0xFF) == ((e >> 16) & 0xFF);
  if (palette.size() == 256 && greyEntries) {
    if ((palette[0] & 0xFFFFFF) == 0) return true;
    if ((palette[0] & 0xFFFFFF) == 0xFFFFFF || (palette[255] & 0xFFFFFF) == 0) {
      for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column)
          setStoredPixel(row, column, 255 - storedPixel(row, column));
    } else {
      TRACE_ERROR("PAL with p[0]=%#x, p[255]=%#x not supported", palette[0], palette[255]);
      return false;
    }
  } else if (palette.empty()) {
    for (int32_t row = 0; row < height; ++row) {
      uchar* p = pixels.data() + static_cast<int64_t>(row) * stride;
      for (int32_t column = 0; column < width; ++column, p += 3) {
        p[0] = static_cast<uchar>((p[0] + p[1] + p[2]) / 3);
        p[1] = 0;
        p[2] = 0;
      }
    }
  } else {
    // Any other palette (two entries, a short or a colour table) becomes
    // 8-bit grey through its own colours, so a palette with white first is
    // not read inverted and colour indexes are not taken for grey values.
    MatrixImage grey;
    grey.outOfRangeMode = outOfRangeMode;
    if (!grey.resizeImage(width, height, 8)) return false;
    std::vector<uint32_t> values(256, 0);
    for (size_t i = 0; i < palette.size() && i < values.size(); ++i) values[i] = greyOf(palette[i]);
    for (int32_t row = 0; row < height; ++row)
      for (int32_t column = 0; column < width; ++column)
        grey.setStoredPixel(row, column, values[storedPixel(row, column) & 0xFF]);
    pixels.swap(grey.pixels);
    stride = grey.stride;
    bpp = 8;
  }
  makeGreyPal(palette);
  return true;
}

void MatrixImage::reserveMarkColours() {
  TRACE_SCOPE("MatrixImage::reserveMarkColours");
  if (bpp != 8) return;
  for (int32_t row = 0; row < height; ++row) {
    uchar* p = pixels.data() + static_cast<int64_t>(row) * stride;
    for (int32_t column = 0; column < width; ++column) {
      if (p[column] == 126)
        p[column] = 125;
      else if (p[column] == 127 || p[column] == 128)
        p[column] = 129;
    }
  }
  if (palette.size() < 256) palette.resize(256, 0);
  palette[126] = 0xFF0000;
  palette[127] = 0x00FF00;
  palette[128] = 0x0000FF;
}
