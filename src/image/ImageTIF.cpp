/*
 * Loads TIFF pages into an image through libtiff and appends images to TIFF files as uncompressed
 * 8-bit pages. Opening a path attaches handlers that trace libtiff's messages, and a warning
 * raises a flag in the TiffMessages the caller passed, which the reader copies to the image at the
 * end. The reader checks the header, the memory needed and whether the coded data can fill the
 * page before it calls initFunc, then passes rows on from the top down. A separate set of
 * callbacks lets libtiff read a TIFF held in memory. Rows that fail to decode become white, and a
 * page is given up when fewer than half of its rows decode.
 */
#include "image/ImageTIF.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ByteOrder.h"
#include "core/File.h"
#include "core/Trace.h"
#include "image/ImageData.h"
#include "image/ImagePalette.h"
#include "image/TiffDirectories.h"

namespace {

// What one page load may allocate: the image and the reader's rows.
constexpr int64_t kMaxPageBytes = int64_t{1} << 30;
// Pages whose image is larger are shaped only once half their rows decode.
constexpr int64_t kEagerPageBytes = int64_t{64} << 20;

// A unique_ptr calls its deleter only for a non-null pointer, so a failed open needs no special
// case, and each early return or exception closes the file.
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Text beyond 1023 characters is cut, and a null format gives an empty string. The call uses up
// args, so a caller must keep the returned string and not format the same list twice.
std::string formatMessage(const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
  return text;
}

// Bits as text, 80 to a line, for the trace.
std::string bitLines(const std::vector<uchar>& bytes) {
  // The length is tested before each byte, so the text ends at the first byte that reaches 4000
  // characters. With 81 characters for every ten bytes, 49 full lines make 3969, and four more
  // bytes bring it to 4001.
  std::string text;
  for (size_t i = 0; i < bytes.size() && text.size() < 4000; ++i) {
    for (int b = 7; b >= 0; --b) text += (bytes[i] >> b) & 1 ? '1' : '0';
    if (i % 10 == 9) text += '\n';
  }
  return text;
}

// Run lengths of an expanded bilevel row, white first.
std::string runText(const uchar* row, uint32_t width) {
  // Counting starts with colour 0, so a row that begins with another value gets a leading zero
  // run: 0 0 1 1 1 0 gives "2,3,1", while 1 1 0 gives "0,2,1".
  std::string text;
  uchar colour = 0;
  uint32_t run = 0;
  for (uint32_t x = 0; x < width; ++x) {
    if (row[x] != colour) {
      text += std::to_string(run) + ",";
      colour = row[x];
      run = 0;
    }
    ++run;
  }
  return text + std::to_string(run);
}

// True only for 256 entries where entry i has red, green and blue all equal to i, such as 0x808080
// at 128. The top byte is ignored. The writer uses this to drop the colour map and store plain
// grey.
bool isGreyRamp(const Palette& palette) {
  if (palette.size() != 256) return false;
  for (uint32_t i = 0; i < 256; ++i)
    if ((palette[i] & 0xFFFFFFu) != i * 0x010101u) return false;
  return true;
}

// Bytes the target image keeps for the page: one bit a pixel with two
// palette entries, a byte with more, three without a palette.
int64_t targetBytes(uint32_t width, uint32_t height, uint16_t samples, const Palette& palette) {
  // Rows are rounded up to whole 32-bit words: 100 pixels at one bit take (100 + 31) / 32 = 4
  // words, or 16 bytes. The 64-bit arithmetic keeps the product from overflowing for widths and
  // heights that fit 31 bits.
  const int64_t bitsPerPixel = samples == 3 || palette.empty() ? 24 : palette.size() <= 2 ? 1 : 8;
  return (static_cast<int64_t>(width) * bitsPerPixel + 31) / 32 * 4 * static_cast<int64_t>(height);
}

// The byte of a row of white pixels as the file codes it.
uchar whiteByte(uint16_t photometric, bool hasPhotometric, uint16_t samples, uint16_t bits, const Palette& palette) {
  if (samples != 1) return 0xFF;
  // A missing photometric tag counts as min-is-white here, as it does in MakeTiffPal; the two must
  // agree or lost rows would come out black.
  if (!hasPhotometric || photometric == PHOTOMETRIC_MINISWHITE) return 0x00;
  if (photometric != PHOTOMETRIC_PALETTE || palette.empty()) return 0xFF;
  // The entry with the largest sum of red, green and blue stands for white, and the lowest index
  // wins a tie. For the one-bit palette {0, 0xFFFFFF} that is index 1, so the byte is 0xFF, eight
  // pixels of index 1.
  size_t best = 0;
  uint32_t bestSum = 0;
  for (size_t i = 0; i < palette.size(); ++i) {
    const uint32_t e = palette[i];
    const uint32_t sum = (e & 0xFF) + ((e >> 8) & 0xFF) + ((e >> 16) & 0xFF);
    if (sum > bestSum) best = i, bestSum = sum;
  }
  if (bits == 1) return best != 0 ? 0xFF : 0x00;
  return static_cast<uchar>(best);
}

// Most decoded bytes one coded byte can give, by compression: PackBits
// repeats a byte 128 times in 2, an LZW code of 9 or more bits gives at
// most 4096 bytes, Deflate about 1032 bytes, a JPEG block needs two codes
// of a bit. Unknown codecs get a wide bound.
int64_t maxExpansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    // The division gives 3640 and drops a fraction, so one is added to keep the bound from falling
    // below the true ratio.
    case COMPRESSION_LZW: return 4096 * 8 / 9 + 1;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1040;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 1024;
    default: return int64_t{1} << 16;
  }
}

}  // namespace

// Compares what the header claims with what the coded bytes could expand to, so that callers can
// turn down a huge page before allocating it. For example, 10000 uncompressed bytes allow 10000 +
// 65536 = 75536 bytes, so 1000 rows of 1000 bytes are refused. Passing this test does not mean
// that the rows will decode.
bool tiffDataCanFill(TIFF* tif, int64_t rowBytes, uint32_t rows) {
  TRACE_SCOPE("tiffDataCanFill");
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  // The size comes from the handle's own callback, so the test works for a file on disk and for
  // bytes in memory alike.
  const uint64_t fileBytes = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
  // Every coded fax row takes at least one bit of the file.
  if (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4 ||
      compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW) {
    if (static_cast<uint64_t>(rows) > fileBytes * 8)
      return TRACE_ERROR("%llu bytes cannot hold %u coded rows", (unsigned long long)fileBytes, rows), false;
    return true;
  }
  // Each strip or tile takes bytes of the file for its offset and count.
  const uint64_t striles = std::min<uint64_t>(TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif),
                                              fileBytes);
  uint64_t coded = 0;
  // The strip count was capped at the file size above, and the sum stops once it reaches that
  // size, so a header with an enormous strip count cannot keep the loop running without bound.
  for (uint64_t s = 0; s < striles && coded < fileBytes; ++s) coded += TIFFGetStrileByteCount(tif, static_cast<uint32_t>(s));
  coded = std::min(coded, fileBytes);
  // A little room beyond the bound: writers may leave a last strip short.
  const uint64_t limit = coded * static_cast<uint64_t>(maxExpansion(compression)) + (uint64_t{1} << 16);
  const uint64_t claim = static_cast<uint64_t>(rowBytes) * rows;
  // A negative row size is tested as well because its unsigned form in claim has no meaning.
  if (rowBytes < 0 || claim > limit)
    return TRACE_ERROR("%llu coded bytes cannot fill %u rows of %lld bytes", (unsigned long long)coded, rows,
                       static_cast<long long>(rowBytes)),
           false;
  return true;
}

// userData is the TiffMessages given at open and may be null. Returning 1 tells libtiff that the
// message is dealt with, so its global handler is not called as well.
int MyTIFFWarningHandler(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  TRACE_SCOPE("MyTIFFWarningHandler");
  const std::string message = formatMessage(format, args);
  TRACE("module=%s, %s", module != nullptr ? module : "", message.c_str());
  if (userData != nullptr) static_cast<TiffMessages*>(userData)->warningEmitted = true;
  return 1;
}

// Errors are traced but do not set the warning flag; the reader learns of a failure from the
// return value of the libtiff call.
int errorHandler(TIFF*, void*, const char* module, const char* format, va_list args) {
  TRACE_SCOPE("errorHandler");
  const std::string message = formatMessage(format, args);
  TRACE_ERROR("%s:%s", module != nullptr ? module : "", message.c_str());
  return 1;
}

namespace {
using TiffBytes = TiffMemory;
// Reads stop at the end of the bytes: with 100 bytes and the position at 90, a request for 20
// copies 10 and leaves the position at 100. A position past the end, or a count of zero or less,
// gives 0.
tmsize_t bytesRead(thandle_t h, void* out, tmsize_t n) {
  auto* m = static_cast<TiffBytes*>(h);
  const uint64_t size = m->bytes->size();
  const uint64_t k = m->at >= size || n <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(n), size - m->at);
  if (k > 0) std::memcpy(out, m->bytes->data() + m->at, static_cast<size_t>(k));
  m->at += k;
  return static_cast<tmsize_t>(k);
}
// The memory source is read-only, so a write reports failure.
tmsize_t bytesWrite(thandle_t, void*, tmsize_t) { return -1; }
// toff_t is unsigned, so a step back arrives as a wrapped value and the addition wraps it round
// again: 100 plus an offset of -4 is 96. A position past the end is accepted here and handled by
// bytesRead.
toff_t bytesSeek(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<TiffBytes*>(h);
  const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->bytes->size();
  m->at = base + offset;
  return m->at;
}
// The bytes belong to the caller, so closing the handle frees nothing.
int bytesClose(thandle_t) { return 0; }
toff_t bytesSize(thandle_t h) { return static_cast<TiffBytes*>(h)->bytes->size(); }
// Gives libtiff the buffer itself and not a copy. The bytes must therefore stay in place,
// unchanged, until the handle is closed.
int bytesMap(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<TiffBytes*>(h);
  *base = const_cast<uchar*>(m->bytes->data());
  *size = m->bytes->size();
  return 1;
}
void bytesUnmap(thandle_t, void*, toff_t) {}
}  // namespace

// The cursor's address is the client handle in each callback, so the cursor and the bytes it
// points to must outlive the returned TIFF. Each open handle needs a cursor of its own, because
// the read position is kept there.
TIFF* openTiffBytes(TiffMemory& cursor, const char* name, TIFFOpenOptions* options) {
  cursor.at = 0;
  return TIFFClientOpenExt(name != nullptr ? name : "", "r", &cursor, bytesRead, bytesWrite, bytesSeek, bytesClose,
                           bytesSize, bytesMap, bytesUnmap, options);
}

// Returns a handle the caller must close, or null on failure. The messages pointer is stored with
// the handlers, so it must stay valid as long as the handle is open. A directory of 0 keeps the
// one that libtiff makes current on opening; another value is the file offset of the wanted
// directory.
TIFF* openTiffWithHandlers(const char* path, const char* mode, TiffMessages* messages, uint64_t directory) {
  TRACE_SCOPE("openTiffWithHandlers");
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    TRACE_ERROR("out-of-memory");
    return nullptr;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, MyTIFFWarningHandler, messages);
  TIFF* tif = TIFFOpenExt(path, mode, options);
  if (tif != nullptr && directory != 0 && TIFFCurrentDirOffset(tif) != directory)
    tif = openTiffAtDirectory(tif, path, directory, options);
  // libtiff copies the handlers into the handle on opening, so the options can go even though the
  // handle is still in use.
  TIFFOpenOptionsFree(options);
  return tif;
}

// Fills the palette from the photometric tag. False does not always mean an error: a min-is-white
// page also returns false, with its reversed ramp filled in, and RGB pages leave the palette as it
// was. minIsWhite is set but never cleared here, so the caller must start it at false.
bool MakeTiffPal(TIFF* tif, Palette& palette, bool& minIsWhite) {
  TRACE_SCOPE("MakeTiffPal");
  uint16_t photometric = 0;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
      palette.assign(256, 0);
      // The ramp runs backwards, from 0xFFFFFF at index 0 to 0 at index 255, so the file's samples
      // can serve as indexes unchanged.
      for (uint32_t i = 0; i < 256; ++i) palette[i] = (255 - i) * 0x010101u;
      minIsWhite = true;
      return false;
    case PHOTOMETRIC_MINISBLACK:
      makeGreyPal(palette);
      return true;
    case PHOTOMETRIC_PALETTE: {
      uint16_t bits = 0;
      uint16_t* red = nullptr;
      uint16_t* green = nullptr;
      uint16_t* blue = nullptr;
      if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits)) bits = 1;
      if (bits < 1 || bits > 8) return TRACE_ERROR("palette with %d-bit samples", bits), false;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr || green == nullptr ||
          blue == nullptr)
        return TRACE_ERROR("no colour map"), false;
      // The colour map holds 2^bits 16-bit values for each colour. The high byte of each is kept,
      // with red in the lowest byte of the entry: red 0xFFFF, green 0x8000 and blue 0 give
      // 0x0080FF.
      const uint32_t n = 1u << bits;
      palette.assign(n, 0);
      for (uint32_t i = 0; i < n; ++i)
        palette[i] = static_cast<uint32_t>(red[i] >> 8) + 256u * static_cast<uint32_t>(green[i] >> 8) +
                     65536u * static_cast<uint32_t>(blue[i] >> 8);
      return true;
    }
    default:
      return false;
  }
}

bool setPhysicalDimensionInInch(float xResolution, float yResolution, Image::PhysicalDimension& dimension) {
  TRACE_SCOPE("setPhysicalDimensionInInch");
  auto tenths = [](float r) -> int32_t {
    // Rounds to the nearest tenth, kept as a fraction over 10. For example, 118.11 dots per
    // centimetre become 299.9994 per inch, which is stored as 3000 / 10. Values that are not
    // positive or do not fit 32 bits become 0.
    const double v = std::floor(static_cast<double>(r) * 10.0 + 0.5);
    return v > 0 && v <= 2147483647.0 ? static_cast<int32_t>(v) : 0;
  };
  dimension.unit = Image::PhysicalDimension::kInch;
  dimension.xNumerator = tenths(xResolution);
  dimension.xDenominator = 10;
  dimension.yNumerator = tenths(yResolution);
  dimension.yDenominator = 10;
  return true;
}

// Fills gaps before converting: a resolution without a unit is taken as per inch, and one missing
// axis copies the other. Without any usable resolution the result is 1:1 with no unit, even if the
// file names a unit.
bool readPhysicalDimension(TIFF* tif, Image::PhysicalDimension& dimension) {
  TRACE_SCOPE("readPhysicalDimension");
  uint16_t unit = 0;
  float x = 0;
  float y = 0;
  bool hasUnit = TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) != 0;
  // A resolution that is not a positive number counts as absent.
  const bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) != 0 && x > 0.0f && std::isfinite(x);
  const bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) != 0 && y > 0.0f && std::isfinite(y);
  if (!hasUnit && (hasX || hasY)) {
    unit = RESUNIT_INCH;
    hasUnit = true;
  }
  if (hasX && !hasY) y = x;
  if (hasY && !hasX) x = y;
  if (!hasX && !hasY) {
    unit = RESUNIT_NONE;
    x = 1.0f;
    y = 1.0f;
  }
  TRACE("unit=%d, x=%f, y=%f", unit, static_cast<double>(x), static_cast<double>(y));
  switch (unit) {
    case RESUNIT_NONE: {
      dimension.unit = Image::PhysicalDimension::kNone;
      if (x == y) {
        dimension.xNumerator = dimension.yNumerator = 1;
        dimension.xDenominator = dimension.yDenominator = 1;
        return true;
      }
      const bool xLarger = x > y;
      // Without a unit only the ratio of the axes counts. Dividing the larger by the smaller keeps
      // q at 1 or more, and xLarger records which axis gets the larger number.
      const double q = xLarger ? static_cast<double>(x) / y : static_cast<double>(y) / x;
      char text[64];
      std::snprintf(text, sizeof text, "%1.9f", q);
      const char* dot = std::strchr(text, '.');
      // A ratio too long for the buffer is cut off before its dot; what is left still counts far
      // more than nine digits and is refused below.
      const size_t intDigits = dot != nullptr ? static_cast<size_t>(dot - text) : std::strlen(text);
      if (intDigits > 9) {
        TRACE_ERROR("Physical dimension out of range");
        return false;
      }
      std::string digits(text, intDigits);
      if (dot != nullptr) digits.append(dot + 1, std::min(std::strlen(dot + 1), 9 - intDigits));
      // At most nine digits are kept, so the number fits 32 bits. A ratio of 1.5 gives f =
      // 150000000 and v = 100000000, and dividing both by their gcd of 50000000 leaves 3:2.
      const int32_t f = static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
      int32_t v = 1;
      for (size_t i = 0; i < 9 - intDigits; ++i) v *= 10;
      const int32_t g = gcd(f, v) > 0 ? gcd(f, v) : 1;
      const int32_t larger = f / g;
      const int32_t smaller = v / g;
      dimension.xNumerator = xLarger ? larger : smaller;
      dimension.yNumerator = xLarger ? smaller : larger;
      dimension.xDenominator = dimension.yDenominator = 1;
      return true;
    }
    case RESUNIT_INCH:
      return setPhysicalDimensionInInch(x, y, dimension);
    case RESUNIT_CENTIMETER:
      return setPhysicalDimensionInInch(x * 2.54f, y * 2.54f, dimension);
    default:
      TRACE_ERROR("invalid unit: %d", unit);
      return false;
  }
}

// Works in two modes: with nrOfPages at -1 it just counts the pages, otherwise it loads page
// pageNr, counted from 1. True can also mean that the page does not exist, so callers must look at
// pageMissing before using the image.
bool ImageReaderTIF::read(const char* path) {
  TRACE_SCOPE("ImageReaderTIF::read");
  if (image == nullptr) return TRACE_ERROR("no image"), false;
  // Declared before the handles so that it is destroyed after them, since libtiff may still report
  // through it while closing.
  TiffMessages messages;
  image->warningEmitted = 0;

  if (image->nrOfPages == -1) {
    TiffHandle tif(openTiffWithHandlers(path, "r", &messages));
    if (!tif) {
      if (traceNoError()) TRACE_ERROR("Can't open %s, probably not a tiff", path);
      return false;
    }
    // The chain is walked once; a loop or a chain past the file ends it.
    const TiffDirectories directories = tiffDirectoriesOf(tif.get(), path);
    image->nrOfPages = std::max<int32_t>(1, static_cast<int32_t>(std::min<size_t>(directories->offsets.size(), INT32_MAX)));
    if (messages.warningEmitted) image->warningEmitted = 1;
    return true;
  }

  TiffHandle tif(openTiffWithHandlers(path, "r", &messages));
  if (!tif) {
    if (traceNoError()) TRACE_ERROR("Can't open %s", path);
    return false;
  }
  if (image->pageNr > 1) {
    // The page is made current by its offset, not by walking to it.
    const TiffDirectories directories = tiffDirectoriesOf(tif.get(), path);
    const uint32_t page = static_cast<uint32_t>(image->pageNr - 1);
    // A page number past the end of the chain is reported through pageMissing and not as a
    // failure.
    if (page >= directories->offsets.size()) {
      image->pageMissing = true;
      return true;
    }
    const uint64_t offset = directories->offsets[page];
    if (TIFFCurrentDirOffset(tif.get()) != offset) tif.reset(openTiffWithHandlers(path, "r", &messages, offset));
    if (!tif || !selectTiffDirectory(tif.get(), *directories, page)) {
      if (traceNoError()) TRACE_ERROR("Can't read page %d", image->pageNr);
      return false;
    }
  }
  image->pageMissing = false;
  TIFF* t = tif.get();

  if (!readPhysicalDimension(t, image->physicalDimension)) return false;

  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  // For these two codings a missing sample count or depth is taken as 1 below; for others it is an
  // error.
  const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width)) return TRACE_ERROR("Can't determine image width"), false;
  if (!TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height)) return TRACE_ERROR("Can't determine image height"), false;
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    return TRACE_ERROR("Invalid image size %ux%u", width, height), false;
  // Refused from the header, as by the page loaders.
  if (static_cast<int64_t>(width) * height > ImageData::kMaxPagePixels)
    return TRACE_ERROR("page of %ux%u pixels beyond the %lld pixels of a page", width, height,
                       static_cast<long long>(ImageData::kMaxPagePixels)),
           false;
  if (width > static_cast<uint32_t>(ImageData::kMaxPageWidth))
    return TRACE_ERROR("page of %ux%u pixels: lines beyond %d pixels", width, height, ImageData::kMaxPageWidth), false;
  uint32_t rowsPerStrip = 0;
  if (!TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0xFFFFFFFFu || rowsPerStrip > height)
    rowsPerStrip = height;
  // Keeps the divisor used in the row loop above zero. With the strip also capped at the page
  // height, the end of a strip computed there stays within 32 bits.
  if (rowsPerStrip == 0) rowsPerStrip = height;
  uint16_t samples = 0;
  if (!TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples)) {
    if (!fax) return TRACE_ERROR("can`t determine SAMPLESPERPIXEL"), false;
    samples = 1;
  }
  uint16_t bits = 0;
  if (!TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits)) {
    if (!fax) return TRACE_ERROR("can`t determine BITSPERSAMPLE"), false;
    bits = 1;
  }
  if (samples == 1 && bits == 4) return TRACE_ERROR("can`t handle 4-bit (16-color-palette) image"), false;
  if (samples != 1 && samples != 3) return TRACE_ERROR("samples_per_pixel=%d", samples), false;
  // Only whole bytes per sample and single bits for one-sample pages.
  if (!(bits == 8 || (bits == 1 && samples == 1)))
    return TRACE_ERROR("can`t handle %d-bit samples", bits), false;
  if (TIFFIsTiled(t)) return TRACE_ERROR("can`t handle tiled image"), false;
  uint16_t planar = PLANARCONFIG_CONTIG;
  if (TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar) && planar != PLANARCONFIG_CONTIG && samples > 1)
    return TRACE_ERROR("can`t handle separate sample planes"), false;
  uint16_t photometric = 0;
  const bool hasPhotometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  if (hasPhotometric && photometric == PHOTOMETRIC_YCBCR) {
    // JPEG pages in YCbCr are converted to RGB by libtiff's codec.
    if (compression != COMPRESSION_JPEG) return TRACE_ERROR("can`t handle YCbCr without JPEG"), false;
    // This must come before TIFFScanlineSize, whose result depends on the colour mode.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }

  const bool bilevel = bits == 1;
  // The bytes of a row that hold pixels: a bilevel row of 10 pixels takes 2 bytes, an RGB row of
  // 10 pixels takes 30.
  const int64_t rowBytes = bilevel ? (static_cast<int64_t>(width) + 7) / 8 : static_cast<int64_t>(width) * samples;
  const int32_t layout = samples == 3 ? kLayoutRgb : kLayoutGrey;
  Palette palette;
  bool minIsWhite = false;
  if (samples == 1) MakeTiffPal(t, palette, minIsWhite);
  // Black and white in two entries: an image that keeps the palette holds
  // the page at one bit a pixel.
  if (bilevel && palette.size() != 2) palette = minIsWhite ? Palette{0xFFFFFF, 0} : Palette{0, 0xFFFFFF};
  TRACE("%ux%u, bits=%d, samples=%d, compression=%d, rowsPerStrip=%u", width, height, bits, samples, compression,
        rowsPerStrip);

  // Rows are read one by one, so a page costs its image and a few rows.
  const tmsize_t scanlineSize = TIFFScanlineSize(t);
  // deliver reads rowBytes from each row buffer, so a shorter scanline would be read past its end.
  // A size of zero would also break the division for rowsPerBlock.
  if (scanlineSize <= 0 || static_cast<int64_t>(scanlineSize) < rowBytes)
    return TRACE_ERROR("Invalid scanline size %lld", (long long)scanlineSize), false;
  // Three scanlines cover scan, whiteRow and inverted. Four bytes a pixel cover rowBuffer and
  // colourRow, which need one and three.
  const int64_t pageBytes = targetBytes(width, height, samples, palette) + 3 * static_cast<int64_t>(scanlineSize) +
                            static_cast<int64_t>(width) * 4;
  if (pageBytes > kMaxPageBytes)
    return TRACE_ERROR("page of %ux%u needs %lld bytes, more than %lld", width, height, (long long)pageBytes,
                       (long long)kMaxPageBytes),
           false;
  // The image is allocated only for a claim the coded data can fill.
  if (!tiffDataCanFill(t, rowBytes, height)) return false;

  std::vector<uchar> scan(static_cast<size_t>(scanlineSize));
  // Rows that do not decode are white: the file's own white bytes.
  const std::vector<uchar> whiteRow(static_cast<size_t>(scanlineSize),
                                    whiteByte(photometric, hasPhotometric, samples, bits, palette));
  std::vector<uchar> rowBuffer(bilevel ? static_cast<size_t>(width) + 8 : 0);
  const size_t handedBytes = static_cast<size_t>(static_cast<int64_t>(width) * (samples == 3 ? 3 : 1));
  // Set up once the image is shaped.
  bool invert = false;
  bool expandPalette = false;
  std::vector<uchar> colourRow;
  std::vector<uchar> inverted;
  // A bilevel page into an image of one bit a pixel: each row as it is coded.
  BitmapImage* bitImage = nullptr;

  // Brings one row from the file's form into the form the target takes. Rows come in order from 0,
  // each once, and false ends the whole read. The steps build on each other: inversion works on
  // the coded bytes, then bits are spread to bytes, then indexes are turned into colours.
  auto deliver = [&](const uchar* src, uint32_t y) {
    if (bitImage != nullptr) {
      uchar* row = bitImage->rowData(static_cast<int32_t>(y));
      if (row == nullptr) return TRACE_ERROR("row %u outside the image", y), false;
      std::memcpy(row, src, static_cast<size_t>(rowBytes));
      // This path bypasses lineFunc, so it must notify the listener itself. A true result from
      // onLine stops the read as a failure.
      if (listener != nullptr && listener->onLine(static_cast<int32_t>(y))) {
        if (traceNoError()) TRACE_ERROR("lineFunc failed");
        return false;
      }
      return true;
    }
    if (invert) {
      for (size_t i = 0; i < inverted.size(); ++i) inverted[i] = static_cast<uchar>(~src[i]);
      src = inverted.data();
    }
    if (bilevel) {
      // Palette indexes, or grey for an image without a palette.
      const uchar one = bPalImage || expandPalette ? 1 : 0xFF;
      // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by 7 - 2 = 5.
      for (uint32_t x = 0; x < width; ++x) rowBuffer[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? one : 0x00;
      src = rowBuffer.data();
      TRACE("y=%u, runs=%s", y, runText(src, width).c_str());
    }
    bool ok;
    if (expandPalette) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t e = src[x] < palette.size() ? palette[src[x]] : 0;
        colourRow[3 * x] = static_cast<uchar>(e & 0xFF);
        colourRow[3 * x + 1] = static_cast<uchar>((e >> 8) & 0xFF);
        colourRow[3 * x + 2] = static_cast<uchar>((e >> 16) & 0xFF);
      }
      ok = lineFunc(colourRow.data(), colourRow.size(), static_cast<int32_t>(y), kLayoutRgb);
    } else {
      ok = lineFunc(src, handedBytes, static_cast<int32_t>(y), layout);
    }
    if (!ok && traceNoError()) TRACE_ERROR("lineFunc failed");
    return ok;
  };

  // A large page is shaped once half of it has decoded: until then the
  // decoded rows are kept as they came and lost rows take no bytes, so a
  // large page most of whose rows do not decode costs only what did decode
  // and is refused. Smaller pages are shaped at once, their lost rows white.
  constexpr size_t kBlockBytes = size_t{1} << 20;
  // With scanlines of 4000 bytes a block holds 262 rows; a scanline longer than a block still gets
  // one row.
  const size_t rowsPerBlock = std::max<size_t>(1, kBlockBytes / static_cast<size_t>(scanlineSize));
  std::vector<std::vector<uchar>> kept;
  std::vector<std::pair<uint32_t, uint32_t>> lostRanges;  // [from, to) before the image is shaped
  bool shaped = false;
  uint32_t decodedRows = 0;
  // Creates the image and then replays the first rowsSoFar rows, decoded or lost. It must run
  // once, before any row is delivered directly, because deliver relies on the buffers and flags
  // set here.
  auto shape = [&](uint32_t rowsSoFar) {
    TRACE_LINE();
    if (!initFunc(ImageSize{static_cast<int32_t>(width), static_cast<int32_t>(height)}, palette)) {
      if (traceNoError()) TRACE_ERROR("initFunc failed");
      return false;
    }
    // An image with a palette needs no inversion, because its palette already has white at index
    // 0. Without one, the complement turns the file's white 0x00 into 0xFF.
    invert = !bPalImage && minIsWhite;
    // A palette page read into an image that keeps no palette gets its
    // colours, not its indexes as grey.
    expandPalette = !bPalImage && photometric == PHOTOMETRIC_PALETTE && hasPhotometric && samples == 1;
    colourRow.assign(expandPalette ? static_cast<size_t>(width) * 3 : 0, 0);
    inverted.assign(invert ? static_cast<size_t>(scanlineSize) : 0, 0);
    // Coded rows are copied directly only into a one-bit image of the same width. With tracing on,
    // the slower path is taken so that the run lengths can be written out.
    if (bilevel && bPalImage && !traceIsOn()) {
      bitImage = dynamic_cast<BitmapImage*>(image);
      if (bitImage != nullptr && (bitImage->bitsPerPixel() != 1 || bitImage->width() != static_cast<int32_t>(width)))
        bitImage = nullptr;
    }
    // The kept blocks hold decoded rows alone, so block and inBlock move on only for those. If
    // rows 3 and 4 are lost, row 5 is the fourth row in the first block, at inBlock 3.
    size_t range = 0, block = 0, inBlock = 0;
    for (uint32_t y = 0; y < rowsSoFar; ++y) {
      while (range < lostRanges.size() && lostRanges[range].second <= y) ++range;
      const uchar* src;
      bool blockDone = false;
      if (range < lostRanges.size() && lostRanges[range].first <= y) {
        src = whiteRow.data();
      } else {
        src = kept[block].data() + inBlock * static_cast<size_t>(scanlineSize);
        blockDone = ++inBlock == rowsPerBlock;
      }
      if (!deliver(src, y)) return false;
      // A block is released once its last row is delivered.
      if (blockDone) {
        // Swapping with an empty vector gives the memory back at once, while clear would keep the
        // capacity. The image is filling up at the same time, so this holds down the peak.
        std::vector<uchar>().swap(kept[block]);
        ++block, inBlock = 0;
      }
    }
    kept.clear();
    lostRanges.clear();
    shaped = true;
    return true;
  };

  if (targetBytes(width, height, samples, palette) <= kEagerPageBytes && !shape(0)) return false;
  uint32_t lostUntil = 0;
  uint32_t lostRows = 0;
  for (uint32_t y = 0; y < height; ++y) {
    if (y % rowsPerStrip == 0 && traceScope_.enabled()) {
      const uint32_t s = TIFFComputeStrip(t, y, 0);
      const tmsize_t rawSize = TIFFRawStripSize(t, s);
      // The strip size comes from the file, so the buffer for the trace is limited to 256 MiB.
      if (rawSize > 0 && rawSize <= kMaxPageBytes / 4) {
        std::vector<uchar> raw(static_cast<size_t>(rawSize));
        if (TIFFReadRawStrip(t, s, raw.data(), rawSize) > 0) TRACE("raw strip(%u)=\n%s", s, bitLines(raw).c_str());
      }
    }
    bool lost = false;
    // With 16 rows to a strip and a failure at row 20, lostUntil is 32, so rows 21 to 31 are
    // marked lost without another attempt to read them.
    if (y < lostUntil) {
      lost = true;
    } else if (TIFFReadScanline(t, scan.data(), y, 0) < 0) {
      // The rest of this strip is lost; the next strip is tried afresh.
      lostUntil = std::min(height, (y / rowsPerStrip + 1) * rowsPerStrip);
      TRACE("row %u does not decode, rows up to %u are white", y, lostUntil);
      lost = true;
    }
    if (lost) {
      ++lostRows;
    } else {
      ++decodedRows;
    }
    if (shaped) {
      if (!deliver(lost ? whiteRow.data() : scan.data(), y)) return false;
      continue;
    }
    if (lost) {
      // Neighbouring lost rows share one range: rows 5, 6 and 7 become [5, 8). The ranges stay
      // sorted, as shape expects when it walks them.
      if (!lostRanges.empty() && lostRanges.back().second == y)
        lostRanges.back().second = y + 1;
      else
        lostRanges.emplace_back(y, y + 1);
    } else {
      // A new block starts when the last one is full. Its whole size is reserved, so adding rows
      // never moves the ones already kept.
      if (kept.empty() || kept.back().size() >= rowsPerBlock * static_cast<size_t>(scanlineSize)) {
        kept.emplace_back();
        kept.back().reserve(rowsPerBlock * static_cast<size_t>(scanlineSize));
      }
      kept.back().insert(kept.back().end(), scan.begin(), scan.end());
    }
    // A page of 101 rows is shaped at its 51st decoded row, since 102 >= 101. The current row has
    // already been stored, so y + 1 rows are replayed and the next row goes straight to deliver.
    if (2 * static_cast<uint64_t>(decodedRows) >= height && !shape(y + 1)) return false;
  }
  if (!shaped)
    return TRACE_ERROR("only %u of the %u rows of the page decode", decodedRows, height), false;
  // A page with lost rows is read, but flagged as possibly damaged.
  if (lostRows > 0) {
    TRACE("%u of %u rows lost", lostRows, height);
    messages.warningEmitted = true;
  }
  // Copied last so that warnings raised while decoding count too. Pages that fail earlier leave
  // the image's flag at 0.
  if (messages.warningEmitted) image->warningEmitted = 1;
  return true;
}

// Adds one page to an existing file or starts a new one. An empty palette gives RGB with three
// samples, a full grey ramp gives grey, and other palettes are stored with a colour map. Most
// failures return false, but a row that cannot be written throws.
bool ImageWriterTIF::write(const char* path) {
  TRACE_SCOPE("ImageWriterTIF::write");
  const char* mode = File::fileExist(path != nullptr ? path : "") ? "a" : "w";
  TRACE("path=%s, mode=%s", path, mode);
  TiffMessages messages;
  TiffHandle tif(openTiffWithHandlers(path, mode, &messages));
  if (!tif) {
    if (traceNoError()) TRACE_ERROR("Can't open %s with %s", path, mode);
    return false;
  }
  TIFF* t = tif.get();
  const bool rgb = palette.empty();
  const uint16_t photometric = rgb ? PHOTOMETRIC_RGB : isGreyRamp(palette) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
  const uint16_t samples = rgb ? 3 : 1;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (photometric == PHOTOMETRIC_PALETTE) {
    // Samples of 8 bits need a map of 256 entries for each colour, so a shorter palette is filled
    // up with black.
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    for (size_t i = 0; i < 256 && i < palette.size(); ++i) {
      // c * 257 spans 0 to 0xFFFF; readers that divide by 256 still get c.
      red[i] = static_cast<uint16_t>((palette[i] & 0xFF) * 257);
      green[i] = static_cast<uint16_t>(((palette[i] >> 8) & 0xFF) * 257);
      blue[i] = static_cast<uint16_t>(((palette[i] >> 16) & 0xFF) * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  std::vector<uchar> row(static_cast<size_t>(width > 0 ? width : 0) * samples, 0);
  for (int32_t y = 0; y < height; ++y) {
    lineFunc(row.data(), row.size(), y, kLayoutRgb);
    // The exception still closes the file, through the TiffHandle.
    if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) throw ImageRW::error();
  }
  TIFFFlushData(t);
  // Writing the directory is the last chance to see a failed write.
  if (!TIFFFlush(t)) {
    if (traceNoError()) TRACE_ERROR("Can't write %s", path);
    return false;
  }
  return true;
}

// The factory is created with new and returned as a plain pointer, so nothing here frees it.
ImageRWFactory* newTiffRWFactory() { return new ImageRWFactoryOf<ImageReaderTIF, ImageWriterTIF>(); }
