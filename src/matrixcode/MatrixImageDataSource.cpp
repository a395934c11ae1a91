#include "matrixcode/MatrixImageDataSource.h"

#include "core/Trace.h"
#include "image/PclImageDataSource.h"

namespace {
bool isBlackWhitePair(const Palette& palette) {
  if (palette.size() != 2) return false;
  const uint32_t first = palette[0] & 0xFFFFFF;
  const uint32_t second = palette[1] & 0xFFFFFF;
  return (first == 0 && second == 0xFFFFFF) || (first == 0xFFFFFF && second == 0);
}
}  // namespace

bool MatrixImageDataSource::imdIsValid() {
  TRACE_SCOPE("MatrixImageDataSource::imdIsValid");
  auto invalid = [this]() {
    imdType = IDT_INVALID;
    return false;
  };
  if (pixels.empty()) return TRACE_ERROR("data.size () == 0"), invalid();
  switch (bpp) {
    case 1:
      if (palette.size() < 2) return TRACE_ERROR("pal.size () < 2"), invalid();
      imdType = IDT_PAL;
      break;
    case 8:
      if (palette.size() < 256) return TRACE_ERROR("pal.size () < 256"), invalid();
      imdType = IDT_PAL;
      break;
    case 24:
      if (imdType != IDT_RGB) imdType = IDT_BGR;
      break;
    case 32:
      imdType = IDT_XRGB;
      break;
    default:
      return invalid();
  }
  imdPixelPerLine = stride;
  data = pixels.data();
  imdWidth = width;
  imdHeight = height;
  if (static_cast<int64_t>(stride) < static_cast<int64_t>(bpp) * width / 8 ||
      static_cast<int64_t>(pixels.size()) != static_cast<int64_t>(height) * stride)
    return invalid();
  return true;
}

bool MatrixImageDataSource::imdResizeImage(int32_t newWidth, int32_t newHeight) {
  TRACE_SCOPE("MatrixImageDataSource::imdResizeImage");
  int32_t newBpp;
  switch (imdType) {
    case IDT_PAL:
      if (palette.size() == 2)
        newBpp = 1;
      else if (palette.size() == 256)
        newBpp = 8;
      else
        return TRACE_ERROR("pal.size () %i invalid", static_cast<int>(palette.size())), false;
      break;
    case IDT_RGB:
    case IDT_BGR:
      newBpp = 24;
      break;
    case IDT_XRGB:
      newBpp = 32;
      break;
    default:
      return TRACE_ERROR("imdType invalid"), false;
  }
  const int64_t pitch = pitchFor(newBpp, newWidth);
  if (newWidth < 0 || newHeight < 0 || pitch * newHeight > MatrixImage::kMaxBytes) {
    TRACE_ERROR("image of %dx%d refused", newWidth, newHeight);
    return false;
  }
  bpp = newBpp;
  imdWidth = newWidth;
  imdHeight = newHeight;
  imdPixelPerLine = static_cast<int32_t>(pitch);
  pixels.resize(static_cast<size_t>(pitch * newHeight), 0);
  stride = imdPixelPerLine;
  width = newWidth;
  height = newHeight;
  return true;
}

bool MatrixImageDataSource::imdLoadFormat(const char* fileName, const char* ext, int32_t pageMode, int32_t) {
  TRACE_SCOPE("MatrixImageDataSource::imdLoadFormat");
  bitsAsGrey = false;
  ImageDataSource target;
  const PageLoadResult result = loadImageDataPage(*this, target, fileName, ext, pageMode, true, true);
  if (result == PageLoadResult::kRegistry)
    return loadFormat(fileName, normalisedImageExtension(ext).c_str(), kSelectedPage, nullptr);
  if (result == PageLoadResult::kFailed) return false;
  // Black and white stays at one bit a pixel, in the loader's palette.
  Palette* loaded = nullptr;
  const bool bilevel = target.imdType == IDT_PAL && target.imdGetBpp() == 1 && target.imdGetPalette(loaded) &&
                       loaded != nullptr && isBlackWhitePair(*loaded);
  if (bilevel ? !setSizePal(ImageSize{width, height}, *loaded) : !resizeImage(width, height, 8)) return false;
  imdType = IDT_PAL;
  return target.image2image(this);
}
