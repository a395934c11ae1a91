/*
 * Maps file extensions to codec factories and runs the loading and saving of images through them.
 * load and save take the extension from the path and end in loadFormat and saveFormat, which look
 * up the factory, create a codec, connect it to this image and call its read or write. Whatever a
 * reader's read throws is turned into a false result with a traced error. The page number and file
 * name stay in the image between loads.
 */
#include "image/ImageRegistry.h"

#include <exception>
#include <new>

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

// GIF is caught by name before the registry lookup, so that it gets its own error text and tag
// rather than the general message for an unknown format.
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
  // Holds the factory before the loop, so all its extensions share one object that lives as long
  // as any map entry refers to it.
  RefPtr<ImageRWFactory> shared(factory);
  for (const char* extension : extensions) irwMap[extension] = shared;
}

IRWMAP& IRWMAP::instance() {
  // Built on the first call; the language guarantees that this happens once, even with several
  // threads.
  static IRWMAP registry;
  return registry;
}

ImageRWFactory* IRWMAP::find(const std::string& extension) const {
  auto it = irwMap.find(extension);
  // The pointer is borrowed: the map keeps ownership.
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
  // kFirstPage restarts at 1 and kNextPage counts on from the last load, while kSelectedPage uses
  // the pageNr already set in the image. Clearing pageMissing lets the check after the read see
  // only what this load reported.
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
  // The codec's own text names why it threw; without one the exception does.
  traceClearError();
  try {
    TRACE_LINE();
    if (!reader->read(fileName.c_str())) return false;
  } catch (const std::bad_alloc&) {
    TRACE_ERROR("out of memory reading %s", fileName.c_str());
    return false;
  } catch (const std::exception& e) {
    // The trace was cleared just before the read, so an error found here belongs to this codec and
    // is kept in place of the exception's text.
    if (traceNoError()) TRACE_ERROR("%s (%s)", e.what(), fileName.c_str());
    return false;
  } catch (...) {
    TRACE_ERROR("caught unknown exception");
    return false;
  }
  // Needed even though read returned true, because a missing page is reported through the flag and
  // not through the result.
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
    // The writer gets its palette and size here, before write; its lineFunc relies on both, and an
    // empty palette means three bytes per pixel.
    getSizePal(size, &writer->palette);
    writer->width = size.width;
    writer->height = size.height;
    // A negative width would turn into a huge size_t, so it counts as 0.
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
  // The result is not passed on, so a failed load shows only in the image's state and the trace.
  load(path, nullptr);
}

