/*
 * Converts rows between the byte layouts of the codecs and the int32_t lines of an image. A reader
 * calls initFunc to shape the image and then its lineFunc for each row; a writer calls its own
 * lineFunc to fetch each row as bytes. Both use their line member as the buffer between image and
 * bytes. A listener that answers true makes the call return false, which the codec must take as
 * the end of the work.
 */
#include "image/ImageRW.h"

#include <cstdio>
#include <cstring>

#include "core/Trace.h"

// ---- line callbacks ---------------------------------------------------------------

size_t readerBytesPerPixel(int32_t layout, bool palette) noexcept {
  if (palette) return 1;
  switch (layout) {
    case kLayoutGrey:
      return 1;
    case kLayoutXbgr:
      return 4;
    default:
      return 3;
  }
}

size_t writerBytesPerPixel(bool palette) noexcept { return palette ? 1 : 3; }

bool ImageReader::initFunc(const ImageSize& size, const Palette& palette) {
  TRACE_SCOPE("ImageReader::initFunc");
  // Asked before the image is touched, so an abort here leaves the old picture in place.
  if (listener != nullptr && listener->onSize(size)) return false;
  if (image == nullptr || size.width < 0 || size.height < 0) {
    TRACE_ERROR("Invalid image size %dx%d", size.width, size.height);
    return false;
  }
  width = size.width;
  height = size.height;
  TRACE_LINE();
  image->setSizePal(size, palette);
  // The image decides what it keeps; it must have taken the size.
  ImageSize taken;
  Palette kept;
  if (!image->getSizePal(taken, &kept) || !(taken == size)) {
    // An error already recorded is kept, as it is likely to be more precise than this one.
    if (traceNoError()) TRACE_ERROR("image does not take the size %dx%d", size.width, size.height);
    return false;
  }
  // Taken from what the image kept, not from the palette passed in: lineFunc reads rows as indexes
  // only if the image really has a palette.
  bPalImage = !kept.empty();
  line.assign(static_cast<size_t>(width), 0);
  tracedRows_ = 0;
  TRACE("%dx%d, palette entries=%d", width, height, static_cast<int>(kept.size()));
  if (listener != nullptr && listener->onReady(size)) return false;
  return true;
}

bool ImageReader::lineFunc(const uchar* row, size_t rowBytes, int32_t y, int32_t layout) {
  TRACE_SCOPE("ImageReader::lineFunc");
  size_t bpp = readerBytesPerPixel(layout, bPalImage);
  // The product is formed in 64 bits so that a large width cannot wrap round and let a short row
  // through.
  if (image == nullptr || row == nullptr || static_cast<uint64_t>(rowBytes) < uint64_t{bpp} * static_cast<uint64_t>(width)) {
    TRACE_ERROR("row of %zu bytes too short for %d pixels", rowBytes, width);
    return false;
  }
  if (line.size() < static_cast<size_t>(width)) line.resize(static_cast<size_t>(width), 0);
  int32_t* out = line.data();
  if (bPalImage) {
    for (int32_t x = 0; x < width; ++x) out[x] = row[x];
    // initFunc resets the counter, so the first five rows of each page are dumped.
    if (tracedRows_ < 5) {
      ++tracedRows_;
      TRACE_HEX(row, width);
    }
  } else {
    const uchar* p = row;
    switch (layout) {
      case kLayoutGrey:
        for (int32_t x = 0; x < width; ++x) out[x] = p[x] * 0x010101;
        break;
      case kLayoutRgb:
        for (int32_t x = 0; x < width; ++x, p += 3) out[x] = (p[0] << 16) | (p[1] << 8) | p[2];
        break;
      // The bytes arrive as x, blue, green, red. x is widened to unsigned first, since shifting a
      // promoted int by 24 could reach the sign bit.
      case kLayoutXbgr:
        for (int32_t x = 0; x < width; ++x, p += 4)
          out[x] = static_cast<int32_t>((uint32_t{p[0]} << 24) | p[1] | (p[2] << 8) | (p[3] << 16));
        break;
      default:
        for (int32_t x = 0; x < width; ++x, p += 3) out[x] = p[0] | (p[1] << 8) | (p[2] << 16);
        break;
    }
    // The scan serves the trace alone, so it is skipped when tracing is off.
    if (traceIsOn()) {
      for (int32_t x = 1; x < width; ++x) {
        if (out[x] != out[x - 1]) {
          TRACE("first change in line %d at %d from %d to %d", y, x, out[x - 1], out[x]);
          break;
        }
      }
    }
  }
  image->writeLine(0, width, line, y);
  // The row is already in the image when the listener hears of it; in ImageWriter::lineFunc the
  // listener is asked before the row is read.
  if (listener != nullptr && listener->onLine(y)) return false;
  return true;
}

bool ImageWriter::lineFunc(uchar* row, size_t rowBytes, int32_t y, int32_t layout) {
  TRACE_SCOPE("ImageWriter::lineFunc");
  if (listener != nullptr && listener->onLine(y)) return false;
  bool pal = !palette.empty();
  size_t bpp = writerBytesPerPixel(pal);
  if (image == nullptr || row == nullptr || static_cast<uint64_t>(rowBytes) < uint64_t{bpp} * static_cast<uint64_t>(width)) {
    TRACE_ERROR("row of %zu bytes too short for %d pixels", rowBytes, width);
    return false;
  }
  if (line.size() < static_cast<size_t>(width)) line.resize(static_cast<size_t>(width), 0);
  image->readLine(0, width, line, y);
  const int32_t* in = line.data();
  if (pal) {
    // Only the low byte is stored, so a value of 0x1FF would come out as index 0xFF.
    for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uchar>(in[x]);
  } else if (layout == kLayoutRgb) {
    for (int32_t x = 0; x < width; ++x, row += 3) {
      uint32_t v = static_cast<uint32_t>(in[x]);
      row[0] = static_cast<uchar>(v >> 16);
      row[1] = static_cast<uchar>(v >> 8);
      row[2] = static_cast<uchar>(v);
    }
  } else {
    for (int32_t x = 0; x < width; ++x, row += 3) {
      uint32_t v = static_cast<uint32_t>(in[x]);
      row[0] = static_cast<uchar>(v);
      row[1] = static_cast<uchar>(v >> 8);
      row[2] = static_cast<uchar>(v >> 16);
    }
  }
  return true;
}

// ---- exceptions and warnings ----------------------------------------------------------

ImageRW::Error ImageRW::error() { return Error("error"); }
ImageRW::CantOpen ImageRW::cantOpen() { return CantOpen("can't open"); }

void printWarning(const char* first, const char* second) {
  TRACE_SCOPE("printWarning");
  std::fputs("warning : ", stderr);
  if (first != nullptr) std::fputs(first, stderr);
  if (second != nullptr) std::fputs(second, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}
