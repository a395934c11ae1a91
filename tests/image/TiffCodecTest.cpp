// The TIFF codec on libtiff: pages of every kind against tifftopnm, the
// refused kinds, resolutions, page selection and the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/FileIO.h"
#include "../core/TraceTestSupport.h"

#include "core/Trace.h"
#include "image/FaxTestSupport.h"
#include "image/ImagePalette.h"
#include "image/ImageRW.h"
#include "image/ImageTIF.h"
#include "image/RefImage.h"

namespace {

// Largest difference in any one colour channel. Lists of unequal length give 1000, above the 255 a
// channel can reach, so no tolerance used here lets them pass; two empty lists give 0.
int maxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int s = 0; s < 24; s += 8) {
      const int d = std::abs(static_cast<int>((a[i] >> s) & 0xFF) - static_cast<int>((b[i] >> s) & 0xFF));
      if (d > worst) worst = d;
    }
  return worst;
}

// A small TIFF written by libtiff with the given resolution tags (0: absent).
std::string resolutionTiff(const TempDir& dir, float x, float y, uint16_t unit) {
  // Each call reuses one file name and mode "w" replaces the file, so a case must load its image
  // before the next file is made.
  const std::string path = dir.file("res.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  if (x > 0) TIFFSetField(tif, TIFFTAG_XRESOLUTION, x);
  if (y > 0) TIFFSetField(tif, TIFFTAG_YRESOLUTION, y);
  // RESUNIT_NONE is 1, so 0 is free to mean that the tag is left out.
  if (unit != 0) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
  uchar row[8] = {};
  TIFFWriteScanline(tif, row, 0, 0);
  TIFFWriteScanline(tif, row, 1, 0);
  TIFFClose(tif);
  return path;
}

// Takes any palette but keeps none, so every row arrives as RGB.
class NoPaletteImage : public Image {
 public:
  // Reports an empty palette with the size, so a caller sees that the pixels are colours and not
  // palette indices. A null palette means only the size is wanted.
  bool getSizePal(ImageSize& size, Palette* palette) override {
    size = size_;
    if (palette != nullptr) palette->clear();
    return true;
  }
  bool setSizePal(const ImageSize& size, const Palette&) override {
    size_ = size;
    // Zeroed storage for the new size, one 32-bit value a pixel; earlier content goes. readLine
    // and writeLine index it without bounds checks, so this must run first and x + n must stay
    // within the width.
    pixels_.assign(static_cast<size_t>(size.width) * size.height, 0);
    return true;
  }
  void readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) override {
    for (int32_t i = 0; i < n; ++i) line[i] = pixels_[static_cast<size_t>(y) * size_.width + x + i];
  }
  void writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) override {
    for (int32_t i = 0; i < n; ++i) pixels_[static_cast<size_t>(y) * size_.width + x + i] = line[i];
  }

 private:
  ImageSize size_;
  std::vector<int32_t> pixels_;
};

}  // namespace

// Each fixture is loaded into both image classes and compared with its reference PNM, so palette
// pages are checked as stored indices and as expanded colours. Lossless kinds must match exactly;
// the two JPEG kinds are allowed 2 and 3 steps a channel for their lossy coding.
TEST(ImageReaderTIF, PagesMatchTifftopnm) {
  const std::string dir = tiffFixtures();
  struct Case {
    const char* name;
    int tolerance;
  } cases[] = {
      {"bw-none-msb2lsb", 0}, {"bw-none-lsb2msb", 0}, {"bw-g3-msb2lsb", 0}, {"bw-g3-lsb2msb", 0},
      {"bw-g3-2d-msb2lsb", 0}, {"bw-g3-2d-lsb2msb", 0}, {"bw-g3-fill-msb2lsb", 0}, {"bw-g3-fill-lsb2msb", 0},
      {"bw-g4-msb2lsb", 0}, {"bw-g4-lsb2msb", 0}, {"bw-lzw-msb2lsb", 0}, {"bw-lzw-lsb2msb", 0},
      {"bw-zip-msb2lsb", 0}, {"bw-zip-lsb2msb", 0}, {"bw-minisblack", 0}, {"bw-odd", 0},
      {"bw-odd-g4", 0}, {"grey", 0}, {"grey-miniswhite", 0}, {"grey-lzw", 0},
      {"grey-zip", 0}, {"grey-jpeg", 2}, {"rgb", 0}, {"rgb-lzw", 0},
      {"rgb-zip", 0}, {"rgb-jpeg", 3}, {"pal8", 0}, {"pal8-lzw", 0},
      {"pal8-zip", 0},
  };
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    const std::string tif = dir + "/" + c.name + ".tif";
    PnmPixels ref;
    ASSERT_TRUE(loadPnm(dir + "/" + c.name + ".ref.pnm", ref)) << c.name;
    for (int kind = 0; kind < 2; ++kind) {  // an image with a palette, and one that keeps none
      BitmapImage bitmap;
      NoPaletteImage plain;
      Image& image = kind == 0 ? static_cast<Image&>(bitmap) : static_cast<Image&>(plain);
      ASSERT_TRUE(image.loadFirstPage(tif.c_str(), "tif", nullptr)) << c.name << ": " << traceGetError();
      ImageSize size;
      image.getSizePal(size, nullptr);
      EXPECT_EQ(size.width, ref.width) << c.name;
      EXPECT_EQ(size.height, ref.height) << c.name;
      EXPECT_LE(maxDifference(imageRgb(image), ref.rgb), c.tolerance) << c.name << " kind " << kind;
      EXPECT_EQ(image.warningEmitted, 0) << c.name;
    }
  }
}

// A bilevel page is held at one bit a pixel in two entries, white first
// for min-is-white and black first for min-is-black (the pixels against
// tifftopnm are in PagesMatchTifftopnm).
TEST(ImageReaderTIF, BilevelPaletteAndValues) {
  const std::string dir = tiffFixtures();
  BitmapImage white, black;
  ASSERT_TRUE(white.loadFirstPage((dir + "/bw-g4-msb2lsb.tif").c_str(), "tif", nullptr));
  ASSERT_TRUE(black.loadFirstPage((dir + "/bw-minisblack.tif").c_str(), "tif", nullptr));
  EXPECT_EQ(white.palette(), (Palette{0xFFFFFF, 0}));
  EXPECT_EQ(white.bitsPerPixel(), 1);
  // Compared with strideFor at one bit, so a page widened to a byte a pixel would show up even if
  // its colours were right.
  EXPECT_EQ(white.stride(), BitmapImage::strideFor(white.width(), 1));
  EXPECT_EQ(black.palette(), (Palette{0, 0xFFFFFF}));
  EXPECT_EQ(black.bitsPerPixel(), 1);
}

// Each kind must fail with its own message: a fixture that was missing or broken in some other way
// would otherwise pass. The text is searched for, since more may surround it.
TEST(ImageReaderTIF, RefusedKinds) {
  const std::string dir = tiffFixtures();
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"grey16", "can`t handle 16-bit samples"},
      {"grey2", "can`t handle 2-bit samples"},
      {"pal4", "can`t handle 4-bit (16-color-palette) image"},
      {"rgb-tiled", "can`t handle tiled image"},
      {"rgb-planar", "can`t handle separate sample planes"},
  };
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    BitmapImage image;
    EXPECT_FALSE(image.loadFirstPage((dir + "/" + c.name + ".tif").c_str(), "tif", nullptr)) << c.name;
    EXPECT_NE(std::string(traceGetError()).find(c.error), std::string::npos) << c.name << ": " << traceGetError();
  }
}

// One image object goes through the whole sequence, so each step also checks that state left by
// the one before does not leak into it.
TEST(ImageReaderTIF, PageCountAndSelection) {
  TRACE_SCOPE("test");
  const std::string path = tiffFixtures() + "/three-pages.tif";
  BitmapImage image;
  // -1 asks for the page count alone: the load succeeds, nrOfPages becomes 3 and the image stays
  // at width 0.
  image.nrOfPages = -1;
  ASSERT_TRUE(image.loadFirstPage(path.c_str(), "tif", nullptr));
  EXPECT_EQ(image.nrOfPages, 3);
  ImageSize size;
  image.getSizePal(size, nullptr);
  EXPECT_EQ(size.width, 0);  // no pixels read
  image.nrOfPages = 3;
  image.pageNr = 2;
  ASSERT_TRUE(image.loadFormat(path.c_str(), "tif", Image::kSelectedPage, nullptr));
  image.getSizePal(size, nullptr);
  EXPECT_EQ(size.width, 120);  // the grey page
  // What happens past the end depends on the mode: a selected page out of range is an error, while
  // stepping past the last page succeeds and sets pageMissing, so a caller can loop until that
  // flag.
  image.pageNr = 4;
  EXPECT_FALSE(image.loadFormat(path.c_str(), "tif", Image::kSelectedPage, nullptr));
  EXPECT_NE(std::string(traceGetError()).find("Invalid pageNr 4"), std::string::npos);
  image.pageNr = 3;
  EXPECT_TRUE(image.loadFormat(path.c_str(), "tif", Image::kNextPage, nullptr));
  EXPECT_TRUE(image.pageMissing);
  image.pageNr = 0;
  ASSERT_TRUE(image.loadFormat(path.c_str(), "tif", Image::kSelectedPage, nullptr));
  EXPECT_FALSE(image.pageMissing);
  image.getSizePal(size, nullptr);
  EXPECT_EQ(size.width, 864);
}

// Inch results are in tenths: 200 becomes 2000/10, and 118.11 per centimetre times 2.54 is
// 299.9994, expected as 3000/10. With RESUNIT_NONE only the ratio counts, so 300 by 200 reduces to
// 3/1 by 2/1. A missing y takes the value of x, a missing unit beside a resolution is read as
// inch, and no resolution at all gives 1/1 without a unit.
TEST(ImageReaderTIF, Resolutions) {
  TempDir dir;
  struct Case {
    float x, y;
    uint16_t unit;
    int32_t expectUnit, xn, xd, yn, yd;
  } cases[] = {
      {200, 0, 0, Image::PhysicalDimension::kInch, 2000, 10, 2000, 10},
      {118.11f, 118.11f, RESUNIT_CENTIMETER, Image::PhysicalDimension::kInch, 3000, 10, 3000, 10},
      {300, 200, RESUNIT_NONE, Image::PhysicalDimension::kNone, 3, 1, 2, 1},
      {100, 300, RESUNIT_NONE, Image::PhysicalDimension::kNone, 1, 1, 3, 1},
      {150, 150, RESUNIT_NONE, Image::PhysicalDimension::kNone, 1, 1, 1, 1},
      {0, 0, 0, Image::PhysicalDimension::kNone, 1, 1, 1, 1},
      {204, 196, RESUNIT_INCH, Image::PhysicalDimension::kInch, 2040, 10, 1960, 10},
  };
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    BitmapImage image;
    const std::string path = resolutionTiff(dir, c.x, c.y, c.unit);
    ASSERT_TRUE(image.loadFirstPage(path.c_str(), "tif", nullptr)) << c.x << traceGetError();
    const Image::PhysicalDimension& d = image.physicalDimension;
    EXPECT_EQ(d.unit, c.expectUnit) << c.x << "/" << c.y;
    EXPECT_EQ(d.xNumerator, c.xn) << c.x << "/" << c.y;
    EXPECT_EQ(d.xDenominator, c.xd) << c.x << "/" << c.y;
    EXPECT_EQ(d.yNumerator, c.yn) << c.x << "/" << c.y;
    EXPECT_EQ(d.yDenominator, c.yd) << c.x << "/" << c.y;
  }
}

// Whether a file loads is left open. What is required is that the call returns, that a failure
// leaves an error text, and that a success has a real width when pixels were asked for.
TEST(ImageReaderTIF, HostileFiles) {
  TempDir dir;
  // A header pointing at a directory that loops to itself, a truncated
  // directory, garbage, an empty file.
  const ByteVec loop = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0};
  // Claims 20 entries at offset 8, yet ends two bytes into the first.
  const ByteVec truncated = {'I', 'I', 42, 0, 8, 0, 0, 0, 20, 0, 0, 1};
  // Big-endian, with its directory at 0xFFFFFFF0 in a file of 11 bytes.
  const ByteVec garbage = {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0, 1, 2, 3};
  const ByteVec files[] = {loop, truncated, garbage, ByteVec{}};
  for (const ByteVec& bytes : files) {
    const std::string path = dir.file("bad.tif");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    for (int32_t pages : {-1, 0}) {
      TRACE_SCOPE("test");
      BitmapImage image;
      image.nrOfPages = pages;
      const bool ok = image.loadFirstPage(path.c_str(), "tif", nullptr);
      if (!ok) {
        EXPECT_NE(std::string(traceGetError()), "");
      }
      if (ok && pages == 0) {  // a page with pixels must have been read
        ImageSize size;
        image.getSizePal(size, nullptr);
        EXPECT_GT(size.width, 0);
      }
    }
  }
}

// Three saves to one path must give three pages in order: the image without a palette becomes RGB,
// the grey ramp becomes min-is-black without a colour map, and the coloured palette becomes a
// palette page. The tags are checked through libtiff directly, the pixels of the first and last
// page through the reader.
TEST(ImageWriterTIF, KindsAndAppend) {
  TempDir dir;
  const std::string path = dir.file("out.tif");
  BitmapImage rgb;
  rgb.setSizePal({5, 3}, {});
  ImageLine line = {0x010203, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456};
  for (int y = 0; y < 3; ++y) rgb.writeLine(0, 5, line, y);
  ASSERT_TRUE(rgb.saveFormat(path.c_str(), "tif", nullptr)) << traceGetError();
  BitmapImage grey;
  Palette ramp;
  makeGreyPal(ramp);
  grey.setSizePal({4, 2}, ramp);
  ASSERT_TRUE(grey.saveFormat(path.c_str(), "tif", nullptr));
  BitmapImage pal;
  Palette colours(256, 0);
  // Red is the low byte: entry 100 has red 100, green 155 and blue 7, so swapped channels or a
  // shifted index show up in the colour map checks.
  for (uint32_t i = 0; i < 256; ++i) colours[i] = i | ((255 - i) << 8) | (7u << 16);
  pal.setSizePal({3, 1}, colours);
  ImageLine idx = {0, 100, 255};
  pal.writeLine(0, 3, idx, 0);
  ASSERT_TRUE(pal.saveFormat(path.c_str(), "tif", nullptr));

  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint16_t photometric = 0, bits = 0, compression = 0, samples = 0;
  uint32_t rows = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(compression, COMPRESSION_NONE);
  EXPECT_EQ(samples, 3);
  EXPECT_EQ(rows, 1u);
  float xres = 0;
  // A return of 0 means the tag is absent: an image with no resolution set must not gain one by
  // being saved.
  EXPECT_EQ(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres), 0);
  ASSERT_TRUE(TIFFReadDirectory(tif));
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  EXPECT_EQ(TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b), 0);
  ASSERT_TRUE(TIFFReadDirectory(tif));
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  EXPECT_EQ(photometric, PHOTOMETRIC_PALETTE);
  ASSERT_EQ(TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b), 1);
  // 16-bit entries are c * 257, so full scale is 0xFFFF for every reader.
  EXPECT_EQ(r[100], 100 * 257);
  EXPECT_EQ(g[100], 155 * 257);
  EXPECT_EQ(b[100], 7 * 257);
  EXPECT_EQ(r[255], 0xFFFF);
  EXPECT_EQ(g[0], 0xFFFF);
  EXPECT_FALSE(TIFFReadDirectory(tif));
  TIFFClose(tif);

  // Round trip of every page through the reader.
  BitmapImage back;
  ASSERT_TRUE(back.loadFirstPage(path.c_str(), "tif", nullptr));
  EXPECT_EQ(imageRgb(back), imageRgb(rgb));
  // The first step lands on the grey page, whose pixels are not compared; the second reaches the
  // palette page.
  ASSERT_TRUE(back.loadFormat(path.c_str(), "tif", Image::kNextPage, nullptr));
  ASSERT_TRUE(back.loadFormat(path.c_str(), "tif", Image::kNextPage, nullptr));
  EXPECT_EQ(imageRgb(back), imageRgb(pal));
}

// The parent directory does not exist, so the file cannot be created; the save must report that by
// returning false and leaving an error text.
TEST(ImageWriterTIF, UnwritablePathFails) {
  TRACE_SCOPE("test");
  BitmapImage rgb;
  rgb.setSizePal({2, 2}, {});
  EXPECT_FALSE(rgb.saveFormat("/nonexistent-dir/x.tif", "tif", nullptr));
  EXPECT_NE(std::string(traceGetError()), "");
}

namespace {
// An 8 x 2 grey page by hand: an entry of the unknown tag 65000 when asked,
// and the strip offset past the end of the file when asked.
ByteVec handMadeTiff(bool unknownTag, bool stripPastEnd) {
  ByteVec f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Rows are tag, type, count and value, in ascending tag order as TIFF asks; 65000 goes last for
  // the same reason.
  std::vector<std::array<uint32_t, 4>> entries = {
      {256, 3, 1, 8}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
      {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 3, 1, 2}, {279, 4, 1, 16}};
  if (unknownTag) entries.push_back({65000, 3, 1, 7});
  // Header, entry count, entries and link: 122 with nine entries, 134 with the extra one, so this
  // must follow the push above.
  const uint32_t dataAt = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  // Index 5 is tag 273 in the table above and moves if an entry is put before it; 100000 lies far
  // outside a file of at most 150 bytes.
  entries[5][3] = stripPastEnd ? 100000 : dataAt;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<uchar>(v >> (8 * i)));
  };
  put(static_cast<uint32_t>(entries.size()), 2);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
    // A SHORT sits in the first two bytes of the four-byte value field, and two zero bytes fill
    // the rest.
    put(e[3], e[1] == 3 ? 2 : 4);
    if (e[1] == 3) put(0, 2);
  }
  put(0, 4);
  // A ramp in steps of 16, so the second row starts with 8 * 16 = 128, the value MessagesOfLibtiff
  // expects.
  for (int i = 0; i < 16; ++i) f.push_back(static_cast<uchar>(i * 16));
  return f;
}
}  // namespace

TEST(ImageReaderTIF, MessagesOfLibtiff) {
  TempDir dir;
  struct Case {
    bool unknownTag, stripPastEnd;
    bool ok;
    // An unknown tag and an unreachable strip both let the load succeed with one warning; the
    // strip case is also checked for an error text.
    int warning;
  } cases[] = {{false, false, true, 0}, {true, false, true, 1}, {false, true, true, 1}};
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    traceClearError();
    const std::string path = dir.file("hand.tif");
    ASSERT_TRUE(writeFile(handMadeTiff(c.unknownTag, c.stripPastEnd), path));
    BitmapImage image;
    EXPECT_EQ(image.loadFirstPage(path.c_str(), "tif", nullptr), c.ok) << traceGetError();
    EXPECT_EQ(image.warningEmitted, c.warning) << c.unknownTag;
    if (c.stripPastEnd) {
      // libtiff's complaint is the error text, "module:message".
      EXPECT_NE(std::string(traceGetError()).find(':'), std::string::npos);
      EXPECT_NE(std::string(traceGetError()).find("errorHandler"), std::string::npos) << traceGetError();
    } else {
      ImageLine line(8);
      image.readLine(0, 8, line, 1);
      EXPECT_EQ(line[0], 128);
    }
  }
}

// Turning tracing on must not change the pixels. The plain load comes before TraceCapture so that
// it runs without the trace, and the two texts searched for show that strip and run output was
// really produced.
TEST(ImageReaderTIF, TracedReadIsTheSame) {
  const std::string path = tiffFixtures() + "/bw-odd-g4.tif";
  BitmapImage plain, traced;
  ASSERT_TRUE(plain.loadFirstPage(path.c_str(), "tif", nullptr));
  TraceCapture trace("all nohdr");
  TRACE_SCOPE("test");
  ASSERT_TRUE(traced.loadFirstPage(path.c_str(), "tif", nullptr));
  EXPECT_EQ(imageRgb(traced), imageRgb(plain));
  const std::string text = trace.text();
  EXPECT_NE(text.find("raw strip(0)="), std::string::npos);
  EXPECT_NE(text.find("y=0, runs="), std::string::npos);
}

namespace {
// A little-endian TIFF of one directory (tag, type, value; types 3 and 4)
// whose one strip holds `data`.
ByteVec tiffWithStrip(std::vector<std::array<uint32_t, 3>> entries, const ByteVec& data) {
  entries.push_back({273, 4, 0});
  entries.push_back({279, 4, static_cast<uint32_t>(data.size())});
  // TIFF wants ascending tags; arrays compare by their first element, the tag, so a plain sort
  // gives that order. The offset is filled in afterwards by looking for 273, since its position
  // depends on the caller's entries.
  std::sort(entries.begin(), entries.end());
  // Depends on the final entry count, so both strip tags must be in already: seven entries from
  // the caller make nine, and the data starts at 122.
  const uint32_t dataAt = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  for (auto& e : entries)
    if (e[0] == 273) e[2] = dataAt;
  ByteVec f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<uchar>(v >> (8 * i)));
  };
  put(static_cast<uint32_t>(entries.size()), 2);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(1, 4);
    // Four bytes serve for a SHORT as well, because in little-endian order its two bytes come
    // first: 33 is written 21 00 00 00.
    put(e[2], 4);
  }
  put(0, 4);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// The rows of a page as colours, top first.
std::vector<std::vector<uint32_t>> rowsOf(const std::vector<uint32_t>& rgb, int width) {
  std::vector<std::vector<uint32_t>> rows;
  // An incomplete row at the end is dropped; width must be above zero or the loop would not
  // advance.
  for (size_t at = 0; at + static_cast<size_t>(width) <= rgb.size(); at += static_cast<size_t>(width))
    rows.emplace_back(rgb.begin() + static_cast<long>(at), rgb.begin() + static_cast<long>(at) + width);
  return rows;
}
}  // namespace

// Zeroes the bytes of one strip of the first page.
bool zeroStrip(const std::string& path, uint32_t strip) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return false;
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  const bool ok = TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) &&
                  strip < TIFFNumberOfStrips(tif);
  // Copied out before TIFFClose, as the two arrays belong to the open handle and go with it.
  const uint64_t at = ok ? offsets[strip] : 0, n = ok ? counts[strip] : 0;
  TIFFClose(tif);
  if (!ok) return false;
  ByteVec bytes = imagetest::readBytes(path);
  // A strip reaching past the end is turned down with the file untouched. Otherwise size and tags
  // stay as they were and only the strip's data changes.
  if (at + n > bytes.size()) return false;
  std::fill(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n), 0);
  imagetest::writeBytes(path, bytes);
  return true;
}

// A strip that does not decode: the page is read, flagged as damaged, its
// lost rows are white and the other rows are the file's.
TEST(ImageReaderTIF, DamagedStripsAreFlaggedAndWhite) {
  TempDir dir;
  const std::string fixtures = tiffFixtures();
  BitmapImage page;
  ASSERT_TRUE(loadBilevel(fixtures + "/page.pbm", page));
  const std::string tif3 = dir.file("page.tif3");
  ASSERT_TRUE(page.saveFormat(tif3.c_str(), "tif3", nullptr)) << traceGetError();
  const std::string g4 = dir.file("g4.tif"), g3 = dir.file("g3.tif");
  // -r 16 puts 16 rows in a strip, so row y belongs to strip y / 16 and strip 5 covers rows 80 to
  // 95.
  ASSERT_EQ(std::system(("tiffcp -c g4 -r 16 '" + fixtures + "/bw-base.tif' '" + g4 + "'").c_str()), 0);
  ASSERT_EQ(std::system(("tiffcp -c g3 -r 16 '" + fixtures + "/bw-base.tif' '" + g3 + "'").c_str()), 0);
  struct Case {
    std::string path;
    int32_t damagedStrip;  // -1: the file is cut to 60 %
  } cases[] = {{tif3, -1}, {g4, 5}, {g4, 20}, {g3, 7}};
  PnmPixels ref;
  ASSERT_TRUE(loadPnm(fixtures + "/page.pbm", ref));
  const auto theirs = rowsOf(ref.rgb, ref.width);
  const std::vector<uint32_t> white(static_cast<size_t>(ref.width), 0xFFFFFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.damagedStrip));
    const std::string bad = c.path + ".bad.tif";
    ByteVec bytes = imagetest::readBytes(c.path);
    if (c.damagedStrip < 0) bytes.resize(bytes.size() * 6 / 10);
    imagetest::writeBytes(bad, bytes);
    if (c.damagedStrip >= 0) {
      ASSERT_TRUE(zeroStrip(bad, static_cast<uint32_t>(c.damagedStrip)));
    }
    // The peer refuses the file.
    EXPECT_NE(std::system(("tiffcp '" + bad + "' '" + bad + ".copy.tif' 2>/dev/null").c_str()), 0);
    TRACE_SCOPE("test");
    BitmapImage image;
    ASSERT_TRUE(image.loadFirstPage(bad.c_str(), "tif", nullptr)) << traceGetError();
    EXPECT_EQ(image.warningEmitted, 1);
    const auto ours = rowsOf(imageRgb(image), ref.width);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t y = 0; y < ours.size(); ++y) {
      // In the cut file any row may be lost, as the cut is measured in bytes and not in rows; with
      // one strip zeroed only its 16 rows may.
      const bool inDamage = c.damagedStrip < 0 || y / 16 == static_cast<size_t>(c.damagedStrip);
      // A row in the damage is either wholly white or exactly right; a half-decoded row counts as
      // a failure.
      if (inDamage)
        EXPECT_TRUE(ours[y] == white || ours[y] == theirs[y]) << "row " << y;
      else
        EXPECT_EQ(ours[y], theirs[y]) << "row " << y;
    }
    if (c.damagedStrip >= 0) {  // rows with ink in the damaged strip are lost
      // Without this the test would pass if the strip had decoded after all, as intact rows are
      // accepted above. Rows that are white in the reference prove nothing and do not count.
      bool lost = false;
      for (size_t y = static_cast<size_t>(c.damagedStrip) * 16; y < static_cast<size_t>(c.damagedStrip + 1) * 16; ++y)
        lost = lost || (ours[y] == white && theirs[y] != white);
      EXPECT_TRUE(lost);
    }
    // For strip 5 the last row is outside the damage and equals the reference, so this also relies
    // on the fixture's own bottom row being white.
    EXPECT_EQ(ours.back(), white);
    // A clean page read afterwards into the same image is not flagged.
    ASSERT_TRUE(image.loadFirstPage(c.path.c_str(), "tif", nullptr));
    // The same image object was flagged a moment ago, so this shows that each load starts the flag
    // afresh.
    EXPECT_EQ(image.warningEmitted, 0);
    EXPECT_EQ(imageRgb(image), ref.rgb);
  }
}

// What a page costs follows its data: fax rows the file cannot hold and
// pages beyond the page bound are refused before any allocation.
// A page of more than 64 MB is shaped once half its rows have decoded; the
// rows kept until then arrive whole, the last row of each kept block too.
TEST(ImageReaderTIF, LargePageShapedLateKeepsEveryRow) {
  TempDir dir;
  const std::string path = dir.file("large.tif");
  // 8192 * 8200 is 67,174,400 bytes, only 65,536 above 64 MB, so a height of 8192 or less would no
  // longer exceed that size.
  const uint32_t width = 8192, height = 8200;  // 67 MB of grey, 128 rows a kept block
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 512u);
  std::vector<uchar> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    // Neighbouring rows differ, and so do rows 128 apart, so a row taken from the wrong block
    // shows too: row 127 holds 127 and row 255 holds 4.
    std::fill(row.begin(), row.end(), static_cast<uchar>(y % 251));
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  TIFFClose(tif);
  TRACE_SCOPE("test");
  BitmapImage image;
  ASSERT_TRUE(image.loadFirstPage(path.c_str(), "tif", nullptr)) << traceGetError();
  ImageLine line(width);
  // 126 to 128 straddle the end of the first block, 255 ends the second, 4099 and 4100 lie on
  // either side of half the height, and 8199 is the last row.
  for (uint32_t y : {0u, 126u, 127u, 128u, 255u, 4099u, 4100u, 8199u}) {
    image.readLine(0, static_cast<int32_t>(width), line, static_cast<int32_t>(y));
    EXPECT_EQ(line[0], y % 251) << y;
    EXPECT_EQ(line[width - 1], y % 251) << y;
  }
}

// Each file claims a page out of proportion to its few bytes of data, and the message shows which
// bound stopped it. 33 by 8,000,000 is 264,000,000 pixels, under the bound of 268,435,456, so it
// is the byte count that fails; 33 by 16,000,000 is 528,000,000 and fails on pixels, as does the
// Deflate page.
TEST(ImageReaderTIF, PageCostIsBounded) {
  TempDir dir;
  struct Case {
    const char* what;
    ByteVec bytes;
    const char* error;
  } cases[] = {
      {"G4 33x8000000 in 126 bytes",
       tiffWithStrip({{256, 3, 33}, {257, 4, 8000000}, {258, 3, 1}, {259, 3, 4}, {262, 3, 0}, {277, 3, 1},
                      {278, 4, 8000000}},
                     ByteVec(4, 0xFF)),
       "126 bytes cannot hold 8000000 coded rows"},
      {"G4 33x16000000 in 126 bytes",
       tiffWithStrip({{256, 3, 33}, {257, 4, 16000000}, {258, 3, 1}, {259, 3, 4}, {262, 3, 0}, {277, 3, 1},
                      {278, 4, 16000000}},
                     ByteVec(4, 0xFF)),
       "page of 33x16000000 pixels beyond the 268435456 pixels of a page"},
      {"G3 10x1000 in 130 bytes",
       tiffWithStrip({{256, 3, 10}, {257, 4, 1100}, {258, 3, 1}, {259, 3, 3}, {262, 3, 0}, {277, 3, 1}},
                     ByteVec(8, 0)),
       "cannot hold 1100 coded rows"},
      {"Deflate grey 32768x32767",
       tiffWithStrip({{256, 3, 32768}, {257, 4, 32767}, {258, 3, 8}, {259, 3, 8}, {262, 3, 1}, {277, 3, 1}},
                     ByteVec{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}),
       "pixels beyond the 268435456 pixels of a page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("big.tif");
    imagetest::writeBytes(path, c.bytes);
    TRACE_SCOPE("test");
    BitmapImage image;
    EXPECT_FALSE(image.loadFirstPage(path.c_str(), "tif", nullptr));
    EXPECT_NE(std::string(traceGetError()).find(c.error), std::string::npos) << traceGetError();
  }
}
