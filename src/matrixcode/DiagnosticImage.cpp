/*
 * Cuts an area out of a page, enlarges it, marks points in it and writes it to a new file. A
 * picture starts with zoom, which creates the bitmap and records the factor and the clip's corner;
 * marking and saving fail without a bitmap. Marks are given in source coordinates and pass through
 * fpoint2pixel, which relies on those recorded values. Saving ends in saveDiagnosticImage, which
 * tests the trace keyword before it touches the disk.
 */
#include "matrixcode/DiagnosticImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "core/PathText.h"
#include "core/Trace.h"

std::string DiagnosticImage::directory;

// Without a current scope or its context there are no options to consult, and the answer is false.
// A trace mode of off wins over any keyword named.
bool diagnosticKeywordOn(const char* keyword) noexcept {
  TraceScope* scope = traceCurrentScope();
  if (keyword == nullptr || scope == nullptr || scope->context == nullptr) return false;
  const TraceOptions* options = scope->context->dispatch->options;
  return options->mode != kTraceOff && traceNameSelected(options, keyword);
}

bool saveDiagnosticImage(Image& image, const char* keyword, const std::string& directory, const std::string& name,
                         const char* format, std::string* written) {
  TRACE_SCOPE("saveDiagnosticImage");
  if (!diagnosticKeywordOn(keyword)) return false;
  const std::string base = directory.empty() ? name : joinPath(directory, name);
  const std::string ext = format != nullptr ? format : "bmp";
  // The first try has no suffix, later ones run from -1 to -9999; after that the save fails.
  for (int i = 0; i < 10000; ++i) {
    std::string path = base + (i == 0 ? "" : "-" + std::to_string(i)) + "." + ext;
    // The name is taken by creating the file, so no earlier file is replaced.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a name already taken leads to the next number. Another error, such as a missing
      // directory, would recur for every name and ends the save.
      if (errno == EEXIST) continue;
      TRACE_ERROR("Couldn't create %s: errno=%d", path.c_str(), errno);
      return false;
    }
    ::close(fd);
    TRACE_LINE();
    // Writes by path over the empty file just created. On failure that file is removed, so no
    // empty picture is left and the name is free again.
    if (!image.saveFormat(path.c_str(), ext.c_str(), nullptr)) {
      ::unlink(path.c_str());
      return false;
    }
    TRACE("saved to %s", path.c_str());
    if (written != nullptr) *written = path;
    return true;
  }
  TRACE_ERROR("no free name for %s", base.c_str());
  return false;
}

// Starts a new bitmap on each call, so earlier marks are gone. The corners of clip are inclusive.
bool DiagnosticImage::zoom(Image& source, const PixRect& clip, int32_t zoomFactor) {
  TRACE_SCOPE("DiagnosticImage::zoom");
  image = RefPtr<BitmapImage>(new BitmapImage());
  ImageSize sourceSize;
  source.getSizePal(sourceSize, nullptr);
  sourceHeight = sourceSize.height;
  factor = zoomFactor;
  topLeftX = clip.x0;
  topLeftY = clip.y0;
  // The products are taken in 64 bits so that the test below can refuse a size beyond 32 bits
  // instead of seeing a wrapped one.
  const int64_t w = int64_t{clip.width()} * zoomFactor;
  const int64_t h = int64_t{clip.height()} * zoomFactor;
  // Cleared so that traceNoError below can tell whether setSizePal has reported a reason itself;
  // the general message is added only if not.
  traceClearError();
  Palette grey;
  makeGreyPal(grey);
  if (w < 0 || h < 0 || w > INT32_MAX || h > INT32_MAX ||
      !image->setSizePal(ImageSize{static_cast<int32_t>(w), static_cast<int32_t>(h)}, grey)) {
    if (traceNoError()) TRACE_ERROR("uggh");
    return false;
  }
  const PixRect whole(0, 0, static_cast<int32_t>(w) - 1, static_cast<int32_t>(h) - 1);
  copyZoomedArea(*image, whole, source, clip, whole);
  // Frees the three mark values before any mark is set: 126 becomes 125, and 127 and 128 become
  // 129. Otherwise ordinary greys of the page would show up as coloured marks.
  for (uchar& v : image->pixels()) {
    if (v == kBlue) v = kBlue - 1;
    if (v == kGreen || v == kRed) v = kRed + 1;
  }
  grey[kBlue] = 0xff0000;
  grey[kGreen] = 0xff00;
  grey[kRed] = 0xff;
  // Passes the same size again to install the palette with its three colours; the area was copied
  // while the palette was still plain grey.
  image->setSizePal(ImageSize{static_cast<int32_t>(w), static_cast<int32_t>(h)}, grey);
  TRACE("topLeft(%d,%d)", topLeftX, topLeftY);
  TRACE("%dx%d", static_cast<int>(w), static_cast<int>(h));
  return true;
}

PixelPoint DiagnosticImage::fpoint2pixel(const FPoint& point) const {
  TRACE_SCOPE("fpoint2pixel");
  TRACE("topLeft(%d,%d), fp(%d,%d)", topLeftX, topLeftY, static_cast<int>(std::trunc(point.x)),
        static_cast<int>(std::trunc(point.y)));
  const double dx = point.x - topLeftX;
  const double dy = point.y - topLeftY;
  TRACE("pzr(%d,%d)", static_cast<int>(std::trunc(dx)), static_cast<int>(std::trunc(dy)));
  // Rounds down rather than toward zero. With factor 4 and left edge 100, x=102.6 gives 10, while
  // 99.9 gives -1 and is dropped by setPoint; truncation would put it in column 0.
  return PixelPoint{static_cast<int32_t>(std::floor(factor * dx)), static_cast<int32_t>(std::floor(factor * dy))};
}

// Returns false only when there is no image. A point outside the picture is skipped and still
// counts as success.
bool DiagnosticImage::setPoint(const FPoint& point, int index) {
  TRACE_SCOPE("DiagnosticImage::setPoint");
  if (!image) {
    TRACE_ERROR("No image");
    return false;
  }
  const PixelPoint p = fpoint2pixel(point);
  TRACE("(%d,%d)->%d", p.x, p.y, index);
  uchar* row = image->rowData(p.y);
  if (row == nullptr || p.x < 0 || p.x >= image->width()) return true;
  switch (image->bitsPerPixel()) {
    case 8:
      row[p.x] = static_cast<uchar>(index);
      break;
    case 24:
      // At this depth index is a colour value stored low byte first, not a palette entry.
      row[3 * p.x] = static_cast<uchar>(index);
      row[3 * p.x + 1] = static_cast<uchar>(index >> 8);
      row[3 * p.x + 2] = static_cast<uchar>(index >> 16);
      break;
    case 1: {
      // The leftmost pixel is the top bit of its byte: x=10 is bit 0x20 of byte 1.
      const uchar bit = static_cast<uchar>(0x80 >> (p.x & 7));
      row[p.x >> 3] = index != 0 ? (row[p.x >> 3] | bit) : (row[p.x >> 3] & static_cast<uchar>(~bit));
      break;
    }
    default:
      break;
  }
  return true;
}

// Adding a half aims at the middle of the source pixel: with factor 4 and the clip at 0, pixel 3
// fills columns 12 to 15 and the mark goes to 14.
bool DiagnosticImage::setCenter(PixelPoint pixel, int index) { return setPoint(FPoint{pixel.x + 0.5, pixel.y + 0.5}, index); }

bool DiagnosticImage::save(const char* keyword, const std::string& name, const char* format, std::string* written) {
  TRACE_SCOPE("DiagnosticImage::save");
  if (!image) {
    TRACE_ERROR("No image");
    return false;
  }
  TRACE_LINE();
  return saveDiagnosticImage(*image, keyword, directory, name, format, written);
}
