#pragma once
// Bilevel test pages and libtiff round trips shared by the fax tests.
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "image/ImageTestSupport.h"
#include "image/OneStripTiff.h"

// A packed bilevel page: rows of (width + 7) / 8 bytes, MSB first, 1 = black.
struct Page {
  int32_t width = 0;
  int32_t height = 0;
  ByteVec bits;

  Page() = default;
  Page(int32_t w, int32_t h) : width(w), height(h), bits(static_cast<size_t>(rowSize()) * h, 0) {}
  int32_t rowSize() const { return (width + 7) / 8; }
  uchar* row(int32_t y) { return bits.data() + static_cast<size_t>(y) * rowSize(); }
  const uchar* row(int32_t y) const { return bits.data() + static_cast<size_t>(y) * rowSize(); }
  bool get(int32_t x, int32_t y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  void set(int32_t x, int32_t y, bool black) {
    uchar& b = row(y)[x >> 3];
    const uchar m = static_cast<uchar>(0x80 >> (x & 7));
    b = black ? (b | m) : (b & ~m);
  }
  void fillRect(int32_t x0, int32_t y0, int32_t w, int32_t h, bool black) {
    for (int32_t y = y0; y < y0 + h && y < height; ++y)
      for (int32_t x = x0; x < x0 + w && x < width; ++x) set(x, y, black);
  }
  // Clears the bits beyond the width in every row.
  void clearPadding() {
    if (width % 8 == 0) return;
    for (int32_t y = 0; y < height; ++y) row(y)[rowSize() - 1] &= static_cast<uchar>(0xFF << (8 - width % 8));
  }
  bool operator==(const Page& o) const { return width == o.width && height == o.height && bits == o.bits; }
};

// Pages with text-like blocks, noise, solid rows and long runs.
inline Page makeTestPage(int32_t width, int32_t height, unsigned seed) {
  Page p(width, height);
  std::mt19937 rng(seed);
  auto rnd = [&](int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  for (int i = 0; i < width * height / 400 + 3; ++i)
    p.fillRect(rnd(width), rnd(height), 1 + rnd(12), 1 + rnd(20), true);
  for (int i = 0; i < 3; ++i) {
    int32_t y = rnd(height);
    p.fillRect(0, y, width, 1, true);  // a solid row
    y = rnd(height);
    for (int32_t x = 0; x < width; ++x) p.set(x, y, rng() & 1);  // a noise row
    y = rnd(height);
    p.fillRect(rnd(8), y, width, 2, true);  // runs ending at the edge
  }
  if (height > 2) p.set(0, 1, true);  // a row that starts black
  if (height > 3) p.set(width - 1, 2, true);
  p.clearPadding();
  return p;
}

using imagetest::TempDir;

// Writes the page with libtiff's own codec as one strip (min-is-white).
inline bool writeWithLibtiff(const std::string& path, const Page& page, uint16_t compression, uint16_t fillOrder,
                             uint32_t g3Options = 0) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  setOneStripBilevelTags(tif, page.width, page.height, compression);
  TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, g3Options);
  ByteVec copy = page.bits;
  const bool ok = TIFFWriteEncodedStrip(tif, 0, copy.data(), static_cast<tmsize_t>(copy.size())) >= 0;
  TIFFClose(tif);
  return ok;
}

// The raw bytes of strip 0 as stored.
inline ByteVec readRawStrip(const std::string& path) {
  ByteVec raw;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return raw;
  uint64_t* counts = nullptr;
  if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts != nullptr) {
    raw.resize(static_cast<size_t>(counts[0]));
    if (TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size())) < 0) raw.clear();
  }
  TIFFClose(tif);
  return raw;
}

// Wraps coded bytes as a one-strip CCITT TIFF and lets libtiff decode them.
inline Page decodeWithLibtiff(const std::string& path, const uchar* coded, size_t n, int32_t width, int32_t height,
                              uint16_t compression, uint32_t g3Options = 0) {
  Page out(width, height);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return Page();
  setOneStripBilevelTags(tif, width, height, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, g3Options);
  ByteVec copy(coded, coded + n);
  TIFFWriteRawStrip(tif, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
  TIFFClose(tif);
  tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return Page();
  const tmsize_t got = TIFFReadEncodedStrip(tif, 0, out.bits.data(), static_cast<tmsize_t>(out.bits.size()));
  TIFFClose(tif);
  if (got != static_cast<tmsize_t>(out.bits.size())) return Page();
  out.clearPadding();
  return out;
}

// The fixtures of tests/fixtures/tiffs.sh, made once per build directory.
inline std::string tiffFixtures() { return imagetest::scriptFixtures("tiffs"); }

// A binary PNM (P4, P5, P6) as 0xRRGGBB values.
using PnmPixels = imagetest::PeerImage;
using imagetest::loadPnm;

#include "image/Image.h"

// The pixels of an image as 0xRRGGBB values.
inline std::vector<uint32_t> imageRgb(Image& image) {
  ImageSize size;
  Palette palette;
  image.getSizePal(size, &palette);
  std::vector<uint32_t> out;
  ImageLine line(static_cast<size_t>(size.width));
  for (int32_t y = 0; y < size.height; ++y) {
    image.readLine(0, size.width, line, y);
    for (int32_t x = 0; x < size.width; ++x) {
      const uint32_t v = static_cast<uint32_t>(line[static_cast<size_t>(x)]);
      if (palette.empty()) {
        out.push_back(v & 0xFFFFFFu);
      } else {
        const uint32_t e = v < palette.size() ? palette[v] : 0xFF00FFu;
        out.push_back(((e & 0xFF) << 16) | (e & 0xFF00) | ((e >> 16) & 0xFF));
      }
    }
  }
  return out;
}

// A BitmapImage of the pixels of a PBM (two entries: white, black).
inline bool loadBilevel(const std::string& pbm, BitmapImage& image) {
  PnmPixels p;
  if (!loadPnm(pbm, p)) return false;
  image.setSizePal({p.width, p.height}, Palette{0xFFFFFFu, 0u});
  ImageLine line(static_cast<size_t>(p.width));
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) line[static_cast<size_t>(x)] = p.rgb[static_cast<size_t>(y) * p.width + x] == 0 ? 1 : 0;
    image.writeLine(0, p.width, line, y);
  }
  image.physicalDimension.setXResolution(2000, 10);
  image.physicalDimension.setYResolution(2000, 10);
  return true;
}
