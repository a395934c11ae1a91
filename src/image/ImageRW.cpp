#include "image/ImageRW.h"

#include <cstdio>
#include <cstring>

#include "core/File.h"
#include "core/Trace.h"
#include "image/ImageBFF.h"
#include "image/ImageBMP.h"
#include "image/ImagePCX.h"
#include "image/ImagePNM.h"
#include "image/ImageTGA.h"
#include "image/ImageTIF.h"
#include "image/ImageWriterBitNormal.h"

const char* const kImageFormatBmp = "bmp";

namespace {
const char kGif[] = "gif";

bool refuseGif() {
  TRACE_SCOPE("Image::refuseGif");
  TRACE_ERROR("No more support for gif-images due to patent enforcement");
  traceAddErrorTag("ErrNoLicense");
  return false;
}
}  // namespace

// ---- registry -------------------------------------------------------------------

IRWMAP::IRWMAP() {
  add({"bmp", "rle"}, new ImageRWFactoryOf<ImageReaderBMP, ImageWriterBMP>());
  add({"pcx"}, new ImageRWFactoryOf<ImageReaderPCX, ImageWriterPCX>());
  add({"tga"}, new ImageRWFactoryOf<ImageReaderTGA, ImageWriterTGA>());
  add({"tif", "tiff"}, newTiffRWFactory());
  add({"ntif"}, newBitNormalRWFactory(false));
  add({"tif3"}, newBitNormalRWFactory(true));
  add({"bff"}, new ImageRWFactoryOf<ImageReaderBFF, ImageWriterBFF>());
  add({"pnm", "pbm", "pgm", "ppm"}, new ImageRWFactoryOf<ImageReaderPNM, ImageWriterPNM>());
}

void IRWMAP::add(std::initializer_list<const char*> extensions, ImageRWFactory* factory) {
  RefPtr<ImageRWFactory> shared(factory);
  for (const char* extension : extensions) irwMap[extension] = shared;
}

IRWMAP& IRWMAP::instance() {
  static IRWMAP registry;
  return registry;
}

ImageRWFactory* IRWMAP::find(const std::string& extension) const {
  auto it = irwMap.find(extension);
  return it == irwMap.end() ? nullptr : it->second.get();
}

// ---- loading and saving -----------------------------------------------------------

bool Image::loadFormat(const char* path, const char* ext, int32_t pageMode, ImageRWListener* listener) {
  TRACE_SCOPE("Image::loadFormat");
  extension = ext != nullptr ? ext : "";
  if (extension == kGif) return refuseGif();
  ImageRWFactory* factory = IRWMAP::instance().find(extension);
  if (factory == nullptr) {
    TRACE_ERROR("No support for format: %s", extension.c_str());
    return false;
  }
  RefPtr<ImageReader> reader(factory->makeReader());
  if (!reader) return false;
  reader->connect(this, listener);
  fileName = path != nullptr ? path : "";
  switch (pageMode) {
    case kFirstPage:
      pageNr = 1;
      break;
    case kNextPage:
      ++pageNr;
      break;
    case kSelectedPage:
      pageMissing = false;
      break;
    default:
      break;
  }
  TRACE("path=%s, ext=%s, pageNr=%d", fileName.c_str(), extension.c_str(), pageNr);
  try {
    TRACE_LINE();
    if (!reader->read(fileName.c_str())) return false;
  } catch (...) {
    TRACE_ERROR("caught unknown exception");
    return false;
  }
  if (pageMode == kSelectedPage && pageMissing) {
    TRACE_ERROR("Invalid pageNr %d", pageNr);
    return false;
  }
  return true;
}

bool Image::loadFirstPage(const char* path, const char* ext, ImageRWListener* listener) {
  TRACE_SCOPE("Image::loadFirstPage");
  TRACE_LINE();
  return loadFormat(path, ext, kFirstPage, listener);
}

bool Image::load(const char* path, ImageRWListener* listener) {
  TRACE_SCOPE("Image::load");
  std::string ext = File::getExtension(path != nullptr ? path : "");
  TRACE_LINE();
  return loadFirstPage(path, ext.c_str(), listener);
}

bool Image::saveFormat(const char* path, const char* ext, ImageRWListener* listener) {
  TRACE_SCOPE("Image::saveFormat");
  std::string format = ext != nullptr ? ext : "";
  if (format == kGif) return refuseGif();
  ImageRWFactory* factory = IRWMAP::instance().find(format);
  if (factory == nullptr) {
    TRACE("no support for format %s", format.c_str());
    return false;
  }
  try {
    RefPtr<ImageWriter> writer(factory->makeWriter());
    if (!writer) {
      TRACE_ERROR("no writer available");
      return false;
    }
    writer->connect(this, listener);
    ImageSize size;
    getSizePal(size, &writer->palette);
    writer->width = size.width;
    writer->height = size.height;
    writer->line.assign(static_cast<size_t>(size.width > 0 ? size.width : 0), 0);
    traceClearError();
    TRACE_LINE();
    if (writer->write(path)) return true;
    if (traceNoError()) TRACE_ERROR("Couldn't write to %s", path != nullptr ? path : "");
    return false;
  } catch (const std::exception& e) {
    TRACE("caught %s", e.what());
    return false;
  }
}

bool Image::save(const char* path, ImageRWListener* listener) {
  TRACE_SCOPE("Image::save");
  std::string ext = File::getExtension(path != nullptr ? path : "");
  TRACE_LINE();
  return saveFormat(path, ext.c_str(), listener);
}

BitmapImage::BitmapImage(const char* path) {
  TRACE_SCOPE("BitmapImage::BitmapImage");
  load(path, nullptr);
}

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
    if (traceNoError()) TRACE_ERROR("image does not take the size %dx%d", size.width, size.height);
    return false;
  }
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
  if (image == nullptr || row == nullptr || static_cast<uint64_t>(rowBytes) < uint64_t{bpp} * static_cast<uint64_t>(width)) {
    TRACE_ERROR("row of %zu bytes too short for %d pixels", rowBytes, width);
    return false;
  }
  if (line.size() < static_cast<size_t>(width)) line.resize(static_cast<size_t>(width), 0);
  int32_t* out = line.data();
  if (bPalImage) {
    for (int32_t x = 0; x < width; ++x) out[x] = row[x];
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
      case kLayoutXbgr:
        for (int32_t x = 0; x < width; ++x, p += 4)
          out[x] = static_cast<int32_t>((uint32_t{p[0]} << 24) | p[1] | (p[2] << 8) | (p[3] << 16));
        break;
      default:
        for (int32_t x = 0; x < width; ++x, p += 3) out[x] = p[0] | (p[1] << 8) | (p[2] << 16);
        break;
    }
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
