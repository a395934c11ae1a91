/*
 * Loads BMP files and pages of TIFF files into an ImageData, and counts their pages. imdLoad()
 * picks the loader by extension; a TIFF page is first decoded row by row in imdLoadTifStrip(), and
 * imdLoadTif() with libtiff's RGBA conversion follows only when the first asks for it through
 * needRgba. Each loader sets imdType, and the palette where there is one, before it resizes the
 * target, because the depth follows from them. Header sizes are held against limits and the amount
 * of data before the pixel block is made. pageCount is cleared by imdLoad() and set once a page
 * has loaded, and lostInformation is raised by libtiff warnings.
 */
#include "image/ImageDataLoad.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "core/File.h"
#include "core/Trace.h"
#include "image/ImageTIF.h"
#include "image/TiffStripReader.h"

namespace {
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

std::string lower(std::string text) {
  // std::tolower() is undefined for negative values other than EOF, so bytes above 127 go through
  // unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

uint32_t le32(const uchar* p) { return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint32_t le16(const uchar* p) { return p[0] | uint32_t{p[1]} << 8; }

// Reads exactly n bytes at an offset from the start of the file; a short read counts as failure.
bool readAt(FILE* f, uint64_t offset, void* out, size_t n) {
  return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}
}  // namespace

int ImageDataLoad::PIDTIFFWarningHandler(TIFF*, void* userData, const char* module, const char* format,
                                         va_list args) {
  TRACE_SCOPE("PIDTIFFWarningHandler");
  char text[4096];
  std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
  TRACE("module=%s, msg=%s", module != nullptr ? module : "", text);
  // userData is the loader that openTiff() registered. A warning does not stop the load, it only
  // marks the result as possibly incomplete.
  if (userData != nullptr) static_cast<ImageDataLoad*>(userData)->lostInformation = true;
  // A value other than 0 tells libtiff that the message is dealt with, so its global handler is
  // not called as well.
  return 1;
}

int ImageDataLoad::PIDTIFFErrorHandler(TIFF* tif, void* userData, const char* module, const char* format,
                                       va_list args) {
  return TiffStripReader::errorHandler(tif, userData, module, format, args);
}

// Opens the file, or the bytes in memory when there are some, with handlers bound to this one
// handle instead of libtiff's global ones. Since the handlers get this loader as user data, it
// must outlive the handle. A directory of 0 means that whichever directory libtiff opens first
// will do.
TIFF* ImageDataLoad::openTiff(const std::string& fileName, uint64_t directory) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, PIDTIFFErrorHandler, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options, PIDTIFFWarningHandler, this);
  memoryCursor_ = TiffMemory{memory, 0};
  TIFF* tif = memory != nullptr ? openTiffBytes(memoryCursor_, fileName.c_str(), options)
                                : TIFFOpenExt(fileName.c_str(), "r", options);
  if (tif != nullptr && directory != 0 && TIFFCurrentDirOffset(tif) != directory)
    tif = openTiffAtDirectory(tif, fileName.c_str(), directory, options);
  // libtiff has taken over the handlers while opening, so the options can go whether or not a
  // handle came back.
  TIFFOpenOptionsFree(options);
  return tif;
}

// Bytes in memory have a list of their own, walked on the first call and handed out again after
// that, so that loading page after page does not repeat the walk.
TiffDirectories ImageDataLoad::directoriesOf(TIFF* tif, const std::string& fileName) {
  if (memory == nullptr) return tiffDirectoriesOf(tif, fileName);
  if (!memoryDirectories) memoryDirectories = walkTiffDirectories(tif);
  return memoryDirectories;
}

// A limit of 0 in maxPixels or maxSide switches that test off. The callers have already held both
// sides to 31 bits, so the 64-bit product cannot overflow. The line width limit applies only where
// coded is set, which the TIFF loaders do and the BMP loader does not.
bool ImageDataLoad::withinBounds(uint32_t width, uint32_t height, bool coded) {
  TRACE_SCOPE("ImageDataLoad::withinBounds");
  if (maxPixels > 0 && static_cast<int64_t>(width) * height > maxPixels)
    return TRACE_ERROR("page of %ux%u pixels beyond the %lld pixels of the page raster", width, height,
                       static_cast<long long>(maxPixels)),
           false;
  if (maxSide > 0 && (width > static_cast<uint32_t>(maxSide) || height > static_cast<uint32_t>(maxSide)))
    return TRACE_ERROR("page of %ux%u pixels beyond %d pixels", width, height, maxSide), false;
  if (coded && width > static_cast<uint32_t>(ImageData::kMaxPageWidth))
    return TRACE_ERROR("page of %ux%u pixels: lines beyond %d pixels", width, height, ImageData::kMaxPageWidth), false;
  return true;
}

bool ImageDataLoad::imdIsSupported(const std::string& ext) {
  const std::string e = lower(ext);
  return e == "bmp" || e == "tif" || e == "tiff";
}

// ext is compared as it stands and has to be in lower case here, unlike in imdIsSupported() and
// imdLoad(), which fold it first.
int32_t ImageDataLoad::imdGetPageCount(const std::string& fileName, const std::string& ext) {
  TRACE_SCOPE("ImageDataLoad::imdGetPageCount");
  if (ext == "bmp") return File::fileExist(fileName) ? 1 : 0;
  if (ext == "tif" || ext == "tiff") return imdGetPageCountTif(fileName);
  return 0;
}

int32_t ImageDataLoad::imdGetPageCountTif(const std::string& fileName) {
  TRACE_SCOPE("ImageDataLoad::imdGetPageCountTif");
  lostInformation = false;
  TiffHandle tif(openTiff(fileName));
  if (!tif) {
    TRACE("TIFFOpen () : failed");
    if (traceNoError()) TRACE_ERROR("TIFFOpen () : failed");
    return 0;
  }
  return static_cast<int32_t>(directoriesOf(tif.get(), fileName)->offsets.size());
}

bool ImageDataLoad::imdLoad(ImageData* to, const UniString& fileName, const UniString& ext, int32_t page) {
  TRACE_SCOPE("ImageDataLoad::imdLoad");
  std::string e = lower(ext.toString());
  pageCount = 0;
  const std::time_t startTime = std::time(nullptr);
  const std::clock_t startClock = std::clock();
  TRACE("ext=%s", e.c_str());
  if (e == "tiff") e = "tif";
  const std::string path = fileName.toString();
  bool result;
  if (e == "bmp") {
    result = imdLoadBmp(to, path);
  } else if (e == "tif") {
    bool needRgba = false;
    result = imdLoadTifStrip(to, path, page, needRgba);
    // Only a layout that cannot be copied line by line sets needRgba. Other failures, such as a
    // bad page number or broken data, are final and are not tried a second time.
    if (!result && needRgba) result = imdLoadTif(to, path, page);
  } else {
    TRACE_ERROR("format (%s) not supported", e.c_str());
    result = false;
  }
  const std::time_t stopTime = std::time(nullptr);
  const std::clock_t stopClock = std::clock();
  TRACE("Start(%s):%d/%d,Stop(%s):%d/%d,Diff:%d/%d", "imdLoad", static_cast<int32_t>(startTime),
        static_cast<int32_t>(startClock), "imdLoad", static_cast<int32_t>(stopTime), static_cast<int32_t>(stopClock),
        static_cast<int32_t>(stopTime - startTime), static_cast<int32_t>(stopClock - startClock));
  return result;
}

bool ImageDataLoad::imdLoadBmp(ImageData* to, const std::string& fileName) {
  TRACE_SCOPE("ImageDataLoad::imdLoadBmp");
  TRACE("sizeOfBHeader=%d, sizeOfBInfo=%d", 14, 40);
  if (to == nullptr) return TRACE_ERROR("Destination to == NULL."), false;
  // The target counts as invalid until the header has named a pixel type.
  to->imdType = IDT_INVALID;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
  if (!file) return TRACE_ERROR("Can't open %s", fileName.c_str()), false;
  struct stat info;
  // Opening can succeed on something other than a regular file, for which st_size would not be a
  // usable length for the checks below.
  if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
    return TRACE_ERROR("Can't open %s", fileName.c_str()), false;
  const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
  uchar header[54];
  if (fileSize < 14) return TRACE_ERROR("file size invalid bheader"), false;
  if (!readAt(file.get(), 0, header, 14)) return TRACE_ERROR("fread () failed bheader"), false;
  if (fileSize < 54) return TRACE_ERROR("file size invalid binfoheader"), false;
  if (!readAt(file.get(), 14, header + 14, 40)) return TRACE_ERROR("fread () failed binfoheader"), false;
  // Offsets count from the start of the file: 14 bytes of file header, then the information
  // header, whose first field at 14 is its own size.
  const uint32_t offBits = le32(header + 10);
  const uint32_t infoSize = le32(header + 14);
  const int32_t width = static_cast<int32_t>(le32(header + 18));
  const int32_t height = static_cast<int32_t>(le32(header + 22));
  const uint32_t bitCount = le16(header + 28);
  const uint32_t sizeImage = le32(header + 34);
  // Sizes in 64 bits: the pixel count of 31-bit sides fits, and each kind
  // multiplies it by at most 4.
  const int64_t pixels = width < 0 || height < 0 ? INT64_MAX : static_cast<int64_t>(width) * height;
  int64_t minSize;
  switch (bitCount) {
    case 1:
      to->imdType = IDT_PAL;
      // A lower bound only, without line padding: 10 x 10 pixels of 1 bit give 12 here, while the
      // padded lines take 40 bytes. The exact size is compared once the target has been resized.
      minSize = pixels / 8;
      break;
    case 8:
      to->imdType = IDT_PAL;
      minSize = pixels;
      break;
    case 16:
      to->imdType = IDT_RGB555;
      // A negative side has made pixels INT64_MAX, so the multiplication is held back here to keep
      // it from overflowing.
      minSize = pixels > INT64_MAX / 2 ? INT64_MAX : 2 * pixels;
      break;
    case 24:
      to->imdType = IDT_BGR;
      minSize = pixels > INT64_MAX / 3 ? INT64_MAX : 3 * pixels;
      break;
    case 32:
      to->imdType = IDT_XRGB;
      minSize = pixels > INT64_MAX / 4 ? INT64_MAX : 4 * pixels;
      break;
    default:
      return TRACE_ERROR("could not handle bitcount %d", static_cast<int>(bitCount)), false;
  }
  // Only uncompressed pixels, or bit fields with the layout of uncompressed ones.
  const uint32_t compression = le32(header + 30);
  if (compression != 0) {
    uchar masks[12];
    // The three masks lie straight after the 54 header bytes, hence the 66. They must describe the
    // layouts read below: 5-5-5 with red on top for 16 bits, and blue, green, red from the lowest
    // byte up for 32 bits.
    const bool standard = compression == 3 && (bitCount == 16 || bitCount == 32) && fileSize >= 66 &&
                          readAt(file.get(), 54, masks, 12) &&
                          (bitCount == 16 ? le32(masks) == 0x7C00 && le32(masks + 4) == 0x3E0 && le32(masks + 8) == 0x1F
                                          : le32(masks) == 0xFF0000 && le32(masks + 4) == 0xFF00 && le32(masks + 8) == 0xFF);
    if (!standard) return TRACE_ERROR("BMP compression %u with %u bits not supported", compression, bitCount), false;
  }
  Palette* palette = nullptr;
  if (to->imdType == IDT_PAL) {
    if (!to->imdGetPalette(palette) || palette == nullptr) return TRACE_ERROR("no palette"), false;
    // The number of entries is set before the resize because it decides the depth: 2 entries make
    // imdGetBpp() answer 1, and 256 make it answer 8.
    palette->resize(bitCount == 1 ? 2 : 256, 0);
  }
  // Sizes in 64 bits: a negative or huge header size cannot pass.
  if (width < 0 || height < 0 || static_cast<uint64_t>(minSize) > fileSize)
    return TRACE_ERROR("file size invalid minSize(%lld) > fsize(%lld)", static_cast<long long>(minSize),
                       static_cast<long long>(fileSize)),
           false;
  if (width == 0 || height == 0) return TRACE_ERROR("bi.biWidth == 0 || bi.biHeight == 0"), false;
  if (!withinBounds(static_cast<uint32_t>(width), static_cast<uint32_t>(height), false)) return false;
  if (!to->imdResizeImage(width, height)) return TRACE_ERROR("could not resize destination"), false;
  if (!to->imdIsValid()) return TRACE_ERROR("destination invalid !to->imdIsValid ()"), false;
  const int64_t bufferSize = to->imdGetBufferSize();
  // An image size of 0 in the header stands for the size that follows from the dimensions. A size
  // that is given must match the padded block exactly.
  const int64_t imageBytes = sizeImage == 0 ? bufferSize : sizeImage;
  if (imageBytes != bufferSize)
    return TRACE_ERROR("destination(%lld) and image(%u) size differs", static_cast<long long>(bufferSize), sizeImage),
           false;
  if (palette != nullptr) {
    // The colour table follows the information header, whatever its size.
    const uint64_t tableStart = 14 + uint64_t{infoSize};
    const size_t n = palette->size();
    // With an information header of 40 bytes and 8 bits per pixel the table runs from 54 to 54 +
    // 1024 = 1078. It is read at its full 2 or 256 entries. The sum is taken in 64 bits so that a
    // huge header size cannot wrap.
    if (tableStart + 4 * n > fileSize)
      return TRACE_ERROR("file size invalid pal data(pbegin+size) > fsize(%lld)", static_cast<long long>(fileSize)),
             false;
    std::vector<uchar> table(4 * n);
    if (!readAt(file.get(), tableStart, table.data(), table.size())) return TRACE_ERROR("fread () failed palette"), false;
    // The file stores blue, green, red and a spare byte, whereas the palette wants red lowest: the
    // bytes FF 00 00 00 become 0xFF0000, which is blue.
    for (size_t i = 0; i < n; ++i)
      (*palette)[i] = uint32_t{table[4 * i]} << 16 | uint32_t{table[4 * i + 1]} << 8 | table[4 * i + 2];
  }
  if (uint64_t{offBits} + static_cast<uint64_t>(imageBytes) > fileSize)
    return TRACE_ERROR("file size invalid image data(pbegin+size) > fsize(%lld)", static_cast<long long>(fileSize)),
           false;
  // One read is enough because the file's layout is that of the target: bottom line first, lines
  // padded to 4 bytes.
  if (imageBytes > 0 && !readAt(file.get(), offBits, to->data, static_cast<size_t>(imageBytes)))
    return TRACE_ERROR("fread () failed image data"), false;
  if (bitCount == 32) {
    // Blue, green, red, reserved become pad, red, green, blue.
    for (int32_t y = 0; y < height; ++y) {
      uchar* p = to->data + static_cast<int64_t>(y) * to->imdPixelPerLine;
      for (int32_t x = 0; x < width; ++x, p += 4) {
        // Blue and red are saved first because the pixel is rearranged in place: 10 20 30 00
        // becomes 00 30 20 10. Green must move to p[2] before red overwrites p[1].
        const uchar blue = p[0], red = p[2];
        p[0] = 0;
        p[2] = p[1];
        p[1] = red;
        p[3] = blue;
      }
    }
  }
  pageCount = 1;
  return true;
}

// Decodes one page strip by strip without changing its pixels, apart from turning the row order
// over. needRgba is set when the page may still load through imdLoadTif(); it stays false for the
// other failures.
bool ImageDataLoad::imdLoadTifStrip(ImageData* to, const std::string& fileName, int32_t page, bool& needRgba) {
  TRACE_SCOPE("ImageDataLoad::imdLoadTifStrip");
  lostInformation = false;
  needRgba = false;
  TRACE("fileName=%s, page=%d", fileName.c_str(), page);
  if (page < 0) return TRACE_ERROR("Invalid pageNr(%d)", page), false;
  if (to == nullptr) return TRACE_ERROR("Destination to == NULL."), false;
  to->imdType = IDT_INVALID;
  TiffHandle handle(openTiff(fileName));
  auto done = [&](bool result) {
    TRACE("v_lostInformation=%s", lostInformation ? "true" : "false");
    return result;
  };
  if (!handle) {
    if (traceNoError()) TRACE_ERROR("Can't open %s", fileName.c_str());
    return done(false);
  }
  TIFF* tif = handle.get();
  const TiffDirectories directories = directoriesOf(tif, fileName);
  const int32_t count = static_cast<int32_t>(directories->offsets.size());
  if (page >= count) return done((TRACE_ERROR("page(%d) >= pageCount(%d)", page, count), false));
  const uint64_t offset = directories->offsets[static_cast<size_t>(page)];
  // The new handle is opened before reset() closes the old one, and tif is assigned in the same
  // step because the old pointer is dead afterwards. If the open fails, tif is null and the next
  // test ends the load.
  if (TIFFCurrentDirOffset(tif) != offset) handle.reset(tif = openTiff(fileName, offset));
  if (tif == nullptr || !selectTiffDirectory(tif, *directories, static_cast<uint32_t>(page)))
    return done((TRACE_ERROR("Can't set directory %i/%i", page, count), false));
  TRACE("opened %s pageCount %i", fileName.c_str(), count);

  const tmsize_t stripSize = TIFFStripSize(tif);
  const uint32_t strips = TIFFNumberOfStrips(tif);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TRACE("compression=%d (lzw=%d)", compression, COMPRESSION_LZW);
  uint32_t width = 0, height = 0, rowsPerStrip = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width)) return done((TRACE_ERROR("Can't determine image width"), false));
  if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    return done((TRACE_ERROR("Can't determine image height"), false));
  // The sides are cast to int32_t further down, so a value above 31 bits would turn negative
  // there.
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    return done((TRACE_ERROR("Invalid image size %ux%u", width, height), false));
  if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip)) {
    // Without the tag the page is taken as one strip that holds all the rows.
    rowsPerStrip = height;
    TRACE("Can`t read RowsPerStrip, set to image-height=%d", static_cast<int32_t>(height));
  }
  TRACE("image_width  = %d", static_cast<int32_t>(width));
  TRACE("image_height = %d", static_cast<int32_t>(height));
  const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
  uint16_t samples = 0, bits = 0;
  if (!TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples)) {
    if (!fax) return done((TRACE_ERROR("can`t determine SAMPLESPERPIXEL"), false));
    // Fax pages are bilevel by nature, so a missing sample count or depth can be filled in with 1;
    // for other compressions it is an error.
    samples = 1;
  }
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits)) {
    if (!fax) return done((TRACE_ERROR("can`t determine BITSPERSAMPLE"), false));
    bits = 1;
  }
  TRACE("TIFFTAG_SAMPLESPERPIXEL = %d", samples);
  TRACE("TIFFTAG_BITSPERSAMPLE   = %d", bits);
  if (!withinBounds(width, height, true)) return done(false);
  int64_t bitsPerLine;
  if (samples == 1) {
    if (bits == 4) {
      TRACE("no PAL 16 support");
      TRACE_ERROR("color format not supported 1");
      needRgba = true;
      return done(false);
    }
    Palette* palette = nullptr;
    if (!to->imdGetPalette(palette) || palette == nullptr) return done((TRACE_ERROR("no palette"), false));
    bool minIsWhite = false;
    MakeTiffPal(tif, *palette, minIsWhite);
    to->imdType = IDT_PAL;
    bitsPerLine = 8 * static_cast<int64_t>(width);
    // An 8-bit page passes imdIsValid() only with 256 entries, so another count is refused before
    // decoding starts.
    if (bits == 8 && palette->size() != 256) {
      TRACE("(bits == 8) && (pal.size () != 256)");
      TRACE_ERROR("palette of %d entries for 8-bit samples", static_cast<int>(palette->size()));
      return done(false);
    }
    // Two entries are what later makes the target 1 bit deep. The line then counts width bits
    // instead of 8 * width, so a width of 10 needs 2 bytes; minIsWhite decides which index is
    // white.
    if (bits == 1 && palette->size() != 2) {
      *palette = minIsWhite ? Palette{0xFFFFFF, 0} : Palette{0, 0xFFFFFF};
      bitsPerLine = width;
    }
  } else if (samples == 3) {
    to->imdType = IDT_RGB;
    bitsPerLine = 24 * static_cast<int64_t>(width);
    uint16_t photometric = 0;
    // JPEG pages in YCbCr are handed out as RGB by libtiff's codec.
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_YCBCR &&
        compression == COMPRESSION_JPEG)
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else {
    return done((TRACE_ERROR("color format not supported 2"), false));
  }
  Palette* palette = nullptr;
  to->imdGetPalette(palette);
  TRACE("pal->size () = %d", palette != nullptr ? static_cast<int>(palette->size()) : 0);
  const int64_t minBytesPerLine = (bitsPerLine + 7) / 8;
  // A claim that the coded data cannot fill is refused before anything is allocated.
  if (!tiffDataCanFill(tif, samples == 1 && bits == 1 ? (int64_t{width} + 7) / 8 : minBytesPerLine, height))
    return done(false);
  // The same pitch that imdResizeImage() will use is tried here, so that a page too large for the
  // block is refused before a strip is decoded. The bounds checked above keep the product within
  // 64 bits.
  if (ImageData::pitchFor(samples == 3 ? 24 : bitsPerLine == width ? 1 : 8, width) * int64_t{height} >
      ImageData::kMaxBytes)
    return done((TRACE_ERROR("page of %ux%u pixels beyond the largest pixel block", width, height), false));
  int64_t stripHeight = rowsPerStrip;
  const int64_t currentStripSize = TIFFStripSize(tif);  // after a change of the colour mode
  // RowsPerStrip may exceed the height, as 4294967295 does when the page is a single strip. The
  // row count is then worked out from the strip size: 1000 bytes at 10 bytes per line make 100
  // rows.
  if (stripHeight < 1 || stripHeight > height) {
    if (strips == 0) {
      TRACE("strip_height invalid");
      return done((TRACE_ERROR("max_strip <= 0"), false));
    }
    const int64_t corrected = minBytesPerLine > 0 ? currentStripSize / minBytesPerLine : 0;
    TRACE("strip_height = %i / %i", static_cast<int32_t>(currentStripSize), static_cast<int32_t>(minBytesPerLine));
    TRACE("correct strip_height %i -> %i", static_cast<int32_t>(stripHeight), static_cast<int32_t>(corrected));
    stripHeight = corrected;
  }
  if (stripHeight < 1) {
    TRACE("strip_height == 0");
    return done((TRACE_ERROR("strip_height <= 0"), false));
  }
  const int64_t bytesPerLine = currentStripSize / stripHeight;
  TRACE("max_strip           = %d", static_cast<int32_t>(strips));
  TRACE("strip_height        = %d", static_cast<int32_t>(stripHeight));
  TRACE("strip_size          = %d", static_cast<int32_t>(currentStripSize));
  TRACE("bytesPerLine        = %d", static_cast<int32_t>(bytesPerLine));
  TRACE("minNeedBytesPerLine = %d", static_cast<int32_t>(minBytesPerLine));
  TRACE("minNeedBitsPerLine  = %d", static_cast<int32_t>(bitsPerLine));
  (void)stripSize;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
  // Rows can be copied as they are only if a strip divides evenly into lines that are long enough.
  // Tiles and colour pages with separate planes have no such lines and go to the RGBA loader; with
  // one sample per pixel the plane setting makes no difference.
  const bool layoutOk = ((samples == 3 && bits == 8) || (samples == 1 && (bits == 8 || bits == 1))) &&
                        currentStripSize % stripHeight == 0 && bytesPerLine >= minBytesPerLine &&
                        !TIFFIsTiled(tif) &&
                        (samples == 1 || planar == PLANARCONFIG_CONTIG);
  if (!layoutOk) {
    TRACE_ERROR("could not copy each line");
    needRgba = true;
    return done(false);
  }
  TRACE("copy each line");
  // Rows are kept in blocks as they decode, so memory follows the data and
  // not the header; once half the page has decoded the page block is made,
  // the blocks go into it and the other rows are decoded straight into it.
  constexpr int64_t kBlockBytes = int64_t{1} << 20;
  // Blocks hold about 1 MiB of whole rows: lines of 310 bytes give 1048576 / 310 = 3382 rows. The
  // outer maximum keeps at least one row per block, as the count is used as a divisor below.
  const int64_t rowsPerBlock = std::max<int64_t>(1, kBlockBytes / std::max<int64_t>(1, minBytesPerLine));
  std::vector<ByteVec> blocks;
  int64_t rows = 0;
  bool placed = false;
  auto lineOf = [&](int64_t y) {
    uchar* line = nullptr;
    return to->imdGetLineOffset(static_cast<int32_t>(height - 1 - y), line) ? line : nullptr;
  };
  // Makes the page block and moves the rows kept so far into it. The type and palette must be
  // final by now, since the resize takes the depth from them.
  auto place = [&]() {
    if (!to->imdResizeImage(static_cast<int32_t>(width), static_cast<int32_t>(height)) || !to->imdIsValid())
      return false;
    TRACE("imdPixelPerLine     = %d", to->imdPixelPerLine);
    if (to->imdPixelPerLine < minBytesPerLine) return TRACE_ERROR("could not copy each line"), false;
    // y runs on across the blocks, so it matches the order in which keep stored the rows.
    int64_t y = 0;
    for (ByteVec& block : blocks) {
      for (size_t at = 0; at + minBytesPerLine <= block.size(); at += static_cast<size_t>(minBytesPerLine), ++y) {
        uchar* line = lineOf(y);
        if (line == nullptr) return false;
        std::memcpy(line, block.data() + at, static_cast<size_t>(minBytesPerLine));
      }
      // clear() alone would keep the capacity; the swap frees each block as soon as it is copied,
      // so that memory falls while the page fills.
      ByteVec().swap(block);
    }
    blocks.clear();
    placed = true;
    return true;
  };
  TiffStripReader reader(tolerateFax4InvalidLastLine, tif);
  bool placeFailed = false;
  // Takes the decoded rows in order and counts them in rows, which alone decides where a row goes;
  // the strips must therefore be read from first to last.
  const TiffStripReader::RowSink keep = [&](const uchar* row) {
    // A last strip may decode to more rows than the page has left; the surplus is accepted and
    // dropped.
    if (rows >= static_cast<int64_t>(height)) return true;
    if (placed) {
      uchar* line = lineOf(rows);
      // The flag tells a failure of the target apart from one of the decoder, since both end the
      // loop over the strips.
      if (line == nullptr) return placeFailed = true, false;
      std::memcpy(line, row, static_cast<size_t>(minBytesPerLine));
      ++rows;
      return true;
    }
    if (rows % rowsPerBlock == 0) {
      blocks.emplace_back();
      // The last block reserves only the rows still to come, so a small page does not take a full
      // block.
      blocks.back().reserve(static_cast<size_t>(std::min<int64_t>(rowsPerBlock, height - rows) * minBytesPerLine));
    }
    blocks.back().insert(blocks.back().end(), row, row + minBytesPerLine);
    ++rows;
    // The row just stored is already counted, so place() moves it too. With a height of 100 this
    // happens at row 50, with a height of 1 at the first row.
    if (2 * rows >= static_cast<int64_t>(height) && !place()) return placeFailed = true, false;
    return true;
  };
  for (uint32_t s = 0; s < strips && rows < static_cast<int64_t>(height); ++s)
    if (!reader.readStripRows(static_cast<int32_t>(s), keep)) break;
  if (placeFailed) return done(false);
  // A page that decoded only in part is refused as a whole, even if its block has already been
  // made.
  if (rows < static_cast<int64_t>(height)) {
    TRACE("copy failed (%i/%i)", static_cast<int32_t>(rows), static_cast<int32_t>(height));
    if (traceNoError()) TRACE_ERROR("only %d of %u rows copied", static_cast<int32_t>(rows), height);
    return done(false);
  }
  // A page with at least one row was placed from within keep, so this call is left for a height of
  // 0.
  if (!placed && !place()) return done(false);
  pageCount = count;
  return done(true);
}

// Lets libtiff turn the page into 32-bit pixels whatever its depth or layout, and hands it out as
// IDT_XRGB. It opens the file afresh, so nothing of the strip attempt carries over.
bool ImageDataLoad::imdLoadTif(ImageData* to, const std::string& fileName, int32_t page) {
  TRACE_SCOPE("ImageDataLoad::imdLoadTif");
  lostInformation = false;
  if (to == nullptr) return TRACE_ERROR("Destination to == NULL."), false;
  to->imdType = IDT_INVALID;
  TiffHandle handle(openTiff(fileName));
  if (!handle) {
    if (traceNoError()) TRACE_ERROR("Can't open %s", fileName.c_str());
    return false;
  }
  TIFF* tif = handle.get();
  const TiffDirectories directories = directoriesOf(tif, fileName);
  const int32_t count = static_cast<int32_t>(directories->offsets.size());
  if (page < 0 || page >= count) return false;
  const uint64_t offset = directories->offsets[static_cast<size_t>(page)];
  if (TIFFCurrentDirOffset(tif) != offset) handle.reset(tif = openTiff(fileName, offset));
  if (tif == nullptr || !selectTiffDirectory(tif, *directories, static_cast<uint32_t>(page)))
    return TRACE_ERROR("Can't set directory %i/%i", page, count), false;
  // libtiff writes its reason into this buffer and expects room for 1024 characters.
  char message[1024] = "";
  if (TIFFRGBAImageOK(tif, message) != 1) {
    TRACE("TIFFRGBAImageOK () : failed %s", message);
    return TRACE_ERROR("TIFFRGBAImageOK () : failed"), false;
  }
  TIFFRGBAImage rgba;
  std::memset(&rgba, 0, sizeof rgba);
  // The 0 asks libtiff not to stop at the first read error, so a damaged page can still give a
  // picture.
  if (TIFFRGBAImageBegin(&rgba, tif, 0, message) != 1) {
    TRACE("TIFFRGBAImageBegin () : failed %s", message);
    TIFFRGBAImageEnd(&rgba);
    return TRACE_ERROR("TIFFRGBAImageBegin () : failed"), false;
  }
  // Releases the conversion state on each return below. It is declared after handle and is
  // therefore destroyed first, while the TIFF is still open.
  struct Ender {
    TIFFRGBAImage* image;
    ~Ender() { TIFFRGBAImageEnd(image); }
  } ender{&rgba};
  to->imdType = IDT_XRGB;
  if (rgba.width > 0x7FFFFFFFu || rgba.height > 0x7FFFFFFFu) return TRACE_ERROR("image too large"), false;
  if (!withinBounds(rgba.width, rgba.height, true)) return false;
  if (!tiffDataCanFill(tif, TIFFScanlineSize64(tif), rgba.height)) return false;
  if (!to->imdResizeImage(static_cast<int32_t>(rgba.width), static_cast<int32_t>(rgba.height))) return false;
  if (!to->imdIsValid()) return TRACE_ERROR("destination invalid !to->imdIsValid ()"), false;
  const int64_t size = to->imdGetBufferSize();
  const int64_t expected = 4 * static_cast<int64_t>(rgba.width) * rgba.height;
  if (size == 0) return TRACE_ERROR("destination buffer invalid to->imdGetBufferSize () == 0"), false;
  // At 32 bits the pitch is 4 * width without padding, which is what allows the buffer to be used
  // as libtiff's raster of width x height words.
  if (size != expected)
    return TRACE_ERROR("destination buffer invalid %lld != %lld", static_cast<long long>(size),
                       static_cast<long long>(expected)),
           false;
  uint32_t* raster = reinterpret_cast<uint32_t*>(to->data);
  if (TIFFRGBAImageGet(&rgba, raster, rgba.width, rgba.height) != 1) {
    if (traceNoError()) TRACE_ERROR("TIFFRGBAImageGet () : failed");
    return false;
  }
  // Red, green, blue, alpha from the low byte up become pad, red, green, blue.
  for (int64_t i = 0; i < expected / 4; ++i) raster[i] <<= 8;
  pageCount = count;
  return true;
}
