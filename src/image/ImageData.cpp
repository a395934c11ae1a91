/*
 * Works out line pitches, checks and sizes pixel blocks, and copies one page into another.
 * image2image() has the source checked, resizes the target to the source's size, and only then
 * picks a way: a plain memory copy when type, depth and palette agree, otherwise ImageDataAccess.
 * The depth is not stored but follows from imdType and, for IDT_PAL, from the number of palette
 * entries, so both must be set before imdResizeImage() derives the pitch from them. A valid
 * ImageDataSource holds exactly imdPixelPerLine * imdHeight bytes.
 */
#include "image/ImageData.h"

#include <cstring>
#include <ctime>

#include "core/Trace.h"
#include "image/ImageDataAccess.h"

// Rounds up to whole bytes first and then to a multiple of 4: 10 pixels of 1 bit need 2 bytes and
// get 4, 5 pixels of 24 bits need 15 and get 16. The 64-bit result lets a caller test a size
// before narrowing it.
int64_t ImageData::pitchFor(int32_t bitsPerPixel, int64_t width) noexcept {
  if (width < 0) return 0;
  int64_t bytes;
  switch (bitsPerPixel) {
    case 1:
      bytes = (width + 7) / 8;
      break;
    case 8:
    case 16:
    case 24:
    case 32:
      bytes = width * (bitsPerPixel / 8);
      break;
    default:
      return 0;
  }
  return (bytes + 3) / 4 * 4;
}

int32_t ImageData::imdGetBpp() {
  switch (imdType) {
    case IDT_PAL: {
      Palette* palette = nullptr;
      if (!imdGetPalette(palette) || palette == nullptr || palette->size() < 2) return 0;
      return palette->size() == 2 ? 1 : 8;
    }
    case IDT_RGB:
    case IDT_BGR:
      return 24;
    case IDT_XRGB:
      return 32;
    case IDT_RGB555:
      return 16;
    default:
      return 0;
  }
}

bool ImageData::imdGetLineOffset(int32_t line, uchar*& address) {
  TRACE_SCOPE("ImageData::imdGetLineOffset");
  if (line < 0 || line >= imdHeight || data == nullptr) {
    TRACE_ERROR("line %d outside 0 to %d", line, imdHeight - 1);
    return false;
  }
  address = data + static_cast<int64_t>(line) * imdPixelPerLine;
  return true;
}

namespace {
// The calendar time and processor clock of one step, traced at its end.
class StepTimer {
 public:
  explicit StepTimer(const char* name) : name_(name), time_(std::time(nullptr)), clock_(std::clock()) {}
  void trace(TraceScopeGuard& traceScope_) const {
    const int32_t stopTime = static_cast<int32_t>(std::time(nullptr));
    const int32_t stopClock = static_cast<int32_t>(std::clock());
    TRACE("Start(%s):%d/%d,Stop(%s):%d/%d,Diff:%d/%d", name_, static_cast<int32_t>(time_),
          static_cast<int32_t>(clock_), name_, stopTime, stopClock, stopTime - static_cast<int32_t>(time_),
          stopClock - static_cast<int32_t>(clock_));
  }

 private:
  const char* name_;
  std::time_t time_;
  std::clock_t clock_;
};
}  // namespace

bool ImageData::image2image(ImageData* to) {
  TRACE_SCOPE("ImageData::image2image");
  if (to == nullptr) {
    TRACE("dest == NULL");
    TRACE_ERROR("to == NULL");
    return false;
  }
  if (!imdIsValid()) {
    TRACE("img source inavalid");
    return false;
  }
  const int64_t expected = static_cast<int64_t>(imdHeight) * imdPixelPerLine;
  // The single memcpy below takes this many bytes from data, so a buffer of another size must not
  // get that far.
  if (imdGetBufferSize() != expected) {
    TRACE("img sourece buffer has unexpeted size");
    TRACE_ERROR("imdHeight*imdPixelPerLine %lld != %lld imdGetBufferSize ()", static_cast<long long>(expected),
                static_cast<long long>(imdGetBufferSize()));
    return false;
  }
  if (!to->imdResizeImage(imdWidth, imdHeight)) {
    TRACE("resize dest failed");
    return false;
  }
  if (!to->imdIsValid()) {
    TRACE("img dest inavalid");
    return false;
  }
  const int64_t toExpected = static_cast<int64_t>(to->imdHeight) * to->imdPixelPerLine;
  if (to->imdGetBufferSize() != toExpected) {
    TRACE("img dest buffer has unexpeted size");
    TRACE_ERROR("to->imdHeight*to->imdPixelPerLine %lld != %lld to->imdGetBufferSize ()",
                static_cast<long long>(toExpected), static_cast<long long>(to->imdGetBufferSize()));
    return false;
  }
  // An empty page has no pixel block, so it is finished before a palette or a byte is touched.
  if (static_cast<int64_t>(imdWidth) * imdHeight == 0) return true;
  // The palettes are fetched after the resize because ImageDataSource may lengthen the target's
  // palette there, and the comparison below has to see the final one.
  Palette* fromPalette = nullptr;
  Palette* toPalette = nullptr;
  if (imdType == IDT_PAL && (!imdGetPalette(fromPalette) || fromPalette == nullptr || fromPalette->empty())) {
    TRACE_ERROR("palFrom->size () == 0");
    return false;
  }
  if (to->imdType == IDT_PAL && (!to->imdGetPalette(toPalette) || toPalette == nullptr || toPalette->empty())) {
    TRACE_ERROR("palTo->size () == 0");
    return false;
  }
  StepTimer timer("image2image");
  bool result;
  // Indexes keep their meaning only under an equal palette. The two pointers are read only when
  // both pages are IDT_PAL, and then the checks above have set them.
  if (imdType == to->imdType && imdGetBpp() == to->imdGetBpp() &&
      (imdType != IDT_PAL || *fromPalette == *toPalette)) {
    if (imdPixelPerLine == to->imdPixelPerLine) {
      std::memcpy(to->data, data, static_cast<size_t>(expected));
    } else {
      const size_t n = static_cast<size_t>(std::min(imdPixelPerLine, to->imdPixelPerLine));
      for (int32_t y = 0; y < imdHeight; ++y)
        std::memcpy(to->data + static_cast<int64_t>(y) * to->imdPixelPerLine,
                    data + static_cast<int64_t>(y) * imdPixelPerLine, n);
    }
    result = true;
  } else {
    ImageDataAccess access;
    result = access.image2image(this, to);
  }
  timer.trace(traceScope_);
  return result;
}

bool ImageDataSource::imdIsValid() {
  TRACE_SCOPE("ImageDataSource::imdIsValid");
  if (imdType == IDT_INVALID) return TRACE_ERROR("imdType == IDT_INVALID"), false;
  const int32_t bpp = imdGetBpp();
  if (imdType == IDT_PAL && bpp <= 1 && palette.size() < 2)
    return TRACE_ERROR("palette to short %i expected min 2", static_cast<int>(palette.size())), false;
  // An 8-bit index can reach 255. A palette of 3 to 255 entries therefore fails here until
  // imdResizeImage() has filled it up.
  if (bpp == 8 && palette.size() < 256)
    return TRACE_ERROR("palette to short %i expected min 256", static_cast<int>(palette.size())), false;
  const int64_t expected = static_cast<int64_t>(imdPixelPerLine) * imdHeight;
  if (buffer.size() != expected)
    return TRACE_ERROR("buffer corrupt %i expected %lld", buffer.size(), static_cast<long long>(expected)), false;
  return true;
}

bool ImageDataSource::imdResizeImage(int32_t width, int32_t height) {
  TRACE_SCOPE("ImageDataSource::imdResizeImage");
  if (imdType == IDT_INVALID) {
    buffer.resize(0);
    return imdIsValid();
  }
  if (imdType == IDT_PAL && palette.size() > 2 && palette.size() < 256) palette.resize(256, 0);
  const int32_t bpp = imdGetBpp();
  const int64_t pitch = pitchFor(bpp, width);
  // A width of 0 gives a pitch of 0 too, so the depth is tested as well: an empty page of a known
  // depth carries on.
  if (pitch == 0 && bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    TRACE_ERROR("could not handle bpp %i", bpp);
    buffer.resize(0);
    return imdIsValid();
  }
  const int64_t bytes = pitch * height;
  // The limit of 2^30 bytes keeps the byte count within the cast to int32_t below.
  if (width < 0 || height < 0 || bytes > kMaxBytes) {
    TRACE_ERROR("image of %dx%d too large", width, height);
    buffer.resize(0);
    return false;
  }
  buffer.resize(static_cast<int32_t>(bytes));
  // This also clears the padding at the line ends, which a later conversion may leave unwritten.
  if (bytes > 0) buffer.fill(0);
  imdPixelPerLine = static_cast<int32_t>(pitch);
  imdHeight = height;
  imdWidth = width;
  data = bytes > 0 ? buffer.data() : nullptr;
  return imdIsValid();
}
