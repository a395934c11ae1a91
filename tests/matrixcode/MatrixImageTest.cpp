// The page image of the matrix-code reader: pixel values in both coordinate
// conventions, reads outside the image, the grey conversion, and pages of
// peer-made files loaded as grey.
#include <gtest/gtest.h>

#include <array>

#include "core/Trace.h"
#include "image/FaxTestSupport.h"
#include "image/ImagePalette.h"
#include "matrixcode/MatrixImage.h"
#include "matrixcode/MatrixImageDataSource.h"

using namespace imagetest;

namespace {
// A peer's grey decode (P5, or P4 with 1 = black) as values, top row first.
bool peerGrey(const std::string& command, std::vector<uint32_t>& grey, int& width, int& height,
              const TempDir& tmp) {
  const std::string out = tmp.file("peer.pnm");
  if (std::system((command + " > '" + out + "' 2>/dev/null").c_str()) != 0) return false;
  PeerImage peer;
  if (!loadPnm(out, peer)) return false;
  width = peer.width;
  height = peer.height;
  grey.clear();
  for (uint32_t v : peer.rgb) grey.push_back(v & 0xFF);
  return true;
}
// Two 8 x 2 grey pages by hand, the second with the unknown tag 65000 that
// makes libtiff warn when it reads that directory.
ByteVec twoGreyPages() {
  ByteVec f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<uchar>(v >> (8 * i)));
  };
  for (int page = 0; page < 2; ++page) {
    std::vector<std::array<uint32_t, 3>> entries = {{256, 3, 8}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                                    {273, 4, 0}, {277, 3, 1}, {278, 3, 2}, {279, 4, 16}};
    if (page == 1) entries.push_back({65000, 3, 7});
    const uint32_t ifdAt = static_cast<uint32_t>(f.size());
    const uint32_t dataAt = ifdAt + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    entries[5][2] = dataAt;
    put(static_cast<uint32_t>(entries.size()), 2);
    for (const auto& e : entries) {
      put(e[0], 2);
      put(e[1], 2);
      put(1, 4);
      put(e[2], e[1] == 3 ? 2 : 4);
      if (e[1] == 3) put(0, 2);
    }
    put(page == 0 ? dataAt + 16 : 0, 4);
    for (int i = 0; i < 16; ++i) f.push_back(static_cast<uchar>(i * 16));
  }
  return f;
}
}  // namespace

TEST(MatrixImage, SizesStridesAndValues) {
  TRACE_SCOPE("test");
  struct Case {
    Palette palette;
    int32_t width;
    int32_t bpp, stride;
  } cases[] = {{{0, 0xFFFFFF}, 10, 1, 4}, {{}, 10, 24, 32}, {{0, 0xFFFFFF}, 0, 1, 0}, {Palette(256, 0), 5, 8, 8}};
  for (const Case& c : cases) {
    MatrixImage image;
    ASSERT_TRUE(image.setSizePal({c.width, 3}, c.palette));
    EXPECT_EQ(image.bpp, c.bpp);
    EXPECT_EQ(image.stride, c.stride);
    EXPECT_EQ(image.pixels.size(), static_cast<size_t>(3 * c.stride));
  }
  // Growing keeps the old bytes at the start of the buffer.
  MatrixImage grow;
  ASSERT_TRUE(grow.resizeImage(4, 2, 8));
  grow.pixels[0] = 9;
  grow.pixels[5] = 7;
  ASSERT_TRUE(grow.resizeImage(4, 5, 8));
  EXPECT_EQ(grow.pixels[0], 9);
  EXPECT_EQ(grow.pixels[5], 7);
  EXPECT_FALSE(grow.setSizePal({70000, 70000}, {}));
  EXPECT_EQ(grow.height, 5);

  // Both conventions address the same pixel: (x, y) = (row h-1-y, column x).
  for (int32_t bpp : {1, 8, 24}) {
    SCOPED_TRACE(bpp);
    MatrixImage image;
    ASSERT_TRUE(image.resizeImage(11, 7, bpp));
    const uint32_t value = bpp == 1 ? 1 : bpp == 8 ? 200 : 0x0A141E;
    image.setPixel(3, 1, value);
    image.setPixel(-1, 0, value);  // ignored
    image.setPixel(11, 0, value);
    EXPECT_EQ(image.getPixel(3, 1), value);
    EXPECT_EQ(image.GetPixelRCBL(5, 3), value);
    EXPECT_EQ(image.getPixel(4, 1), 0u);
    ImageLine line(11, -1);
    image.readLine(0, 11, line, 1);
    EXPECT_EQ(static_cast<uint32_t>(line[3]), value);
    line.assign(11, static_cast<int32_t>(value));
    image.writeLine(0, 11, line, 6);
    EXPECT_EQ(image.GetPixelRCBL(0, 10), value);
    // Outside the image: mode 2 black, mode 1 white, mode 0 throws.
    EXPECT_EQ(image.getPixel(-1, 0), 0u);
    image.setOutOfRangeMode(MatrixImage::kWhite);
    EXPECT_EQ(image.getPixel(0, 7), bpp == 1 ? 1u : bpp == 8 ? 255u : 0u);
    image.setOutOfRangeMode(MatrixImage::kThrow);
    traceClearError();
    EXPECT_THROW(image.getPixel(-1, 0), OutOfRangeException);
    EXPECT_NE(std::string(traceGetError()).find("out-of-range(-1,0)"), std::string::npos) << traceGetError();
    EXPECT_THROW(image.GetPixelRCBL(7, 0), OutOfRangeException);
    EXPECT_STREQ(OutOfRangeException().what(), "outofrange");
  }
  MatrixImage copy;
  copy.resizeImage(3, 3, 8);
  copy.setPixel(1, 1, 77);
  copy.outOfRangeMode = 1;
  MatrixImage other(copy);
  EXPECT_EQ(other.getPixel(1, 1), 77u);
  EXPECT_EQ(other.outOfRangeMode, 1);
}

// A line written partly outside the row, or longer or shorter than the
// run asked for, changes only the row's pixels inside the image, from the
// matching line entries.
TEST(MatrixImage, WriteLineKeepsToTheRow) {
  struct Case {
    int32_t x, n, lineSize;
    int32_t first, last;  // columns written, last exclusive; line[i] goes to column x + i
  } cases[] = {{0, 11, 11, 0, 11}, {-2, 8, 8, 0, 6}, {8, 10, 10, 8, 11}, {3, 4, 11, 3, 7},
               {2, 9, 3, 2, 5},    {-20, 5, 5, 0, 0}, {11, 3, 3, 0, 0},  {4, 0, 5, 0, 0}};
  for (int32_t bpp : {1, 8, 24}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << bpp << " bpp, x=" << k.x << ", n=" << k.n);
      MatrixImage image;
      ASSERT_TRUE(image.resizeImage(11, 3, bpp));
      const uint32_t ink = bpp == 1 ? 1 : bpp == 8 ? 200 : 0x0A141E;
      ImageLine line(static_cast<size_t>(k.lineSize));
      for (int32_t i = 0; i < k.lineSize; ++i) line[static_cast<size_t>(i)] = bpp == 1 ? 1 : static_cast<int32_t>(ink) + i;
      image.writeLine(k.x, k.n, line, 1);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 11; ++x) {
          const bool written = y == 1 && x >= k.first && x < k.last;
          const uint32_t want = !written ? 0u : bpp == 1 ? 1u : ink + static_cast<uint32_t>(x - k.x);
          EXPECT_EQ(image.getPixel(x, y), want) << x << "," << y;
        }
    }
  }
}

TEST(MatrixImage, ForceMinIsBlackAndMarkColours) {
  TRACE_SCOPE("test");
  Palette descending(256);
  for (uint32_t i = 0; i < 256; ++i) descending[i] = (255 - i) * 0x010101;
  Palette midToBlack(256, 0x808080);
  midToBlack[255] = 0;
  Palette midToWhite(256, 0x808080);
  midToWhite[255] = 0xFFFFFF;
  struct Case {
    Palette palette;
    bool ok;
    uint32_t after;  // the pixel that held 10
  } cases[] = {{descending, true, 245}, {midToBlack, true, 245}, {midToWhite, false, 10}};
  for (const Case& c : cases) {
    MatrixImage image;
    ASSERT_TRUE(image.setSizePal({2, 2}, c.palette));
    image.setPixel(0, 0, 10);
    traceClearError();
    EXPECT_EQ(image.forceMinIsBlack(), c.ok);
    EXPECT_EQ(image.getPixel(0, 0), c.after);
    if (c.ok) {
      EXPECT_TRUE(isGreyPal(image.palette));
    }
    if (!c.ok) {
      EXPECT_NE(std::string(traceGetError()).find("PAL with p[0]=0x808080, p[255]=0xffffff"), std::string::npos);
    }
  }
  MatrixImage rgb;
  rgb.resizeImage(1, 1, 24);
  rgb.setPixel(0, 0, 10 | 20 << 8 | 30 << 16);
  ASSERT_TRUE(rgb.forceMinIsBlack());
  EXPECT_EQ(rgb.getPixel(0, 0), 20u);
  EXPECT_EQ(rgb.bpp, 24);
  // Two entries, read through the colours, not as indexes: black and white
  // stay at one bit a pixel, read as grey, and are written as black-first
  // indexes (white first: the bits inverted); two other colours become
  // 8-bit grey. Pixel 1 holds index 1, pixel 0 index 0.
  struct PairCase {
    Palette palette;
    int32_t bpp;
    uint32_t index0, index1;  // what pixels 0 and 1 read as
  } pairs[] = {
      {{0xFFFFFF, 0}, 1, 255, 0},
      {{0, 0xFFFFFF}, 1, 0, 255},
      {{0x202020, 0xC0C0C0}, 8, 0x20, 0xC0},
  };
  for (const PairCase& k : pairs) {
    SCOPED_TRACE(k.palette[0]);
    MatrixImage pair;
    ASSERT_TRUE(pair.setSizePal({9, 1}, k.palette));
    pair.setPixel(1, 0, 1);
    EXPECT_EQ(pair.getPixel(1, 0), 1u);  // indexes until made grey
    ASSERT_TRUE(pair.forceMinIsBlack());
    EXPECT_EQ(pair.bpp, k.bpp);
    EXPECT_EQ(pair.getPixel(0, 0), k.index0);
    EXPECT_EQ(pair.getPixel(1, 0), k.index1);
    EXPECT_EQ(pair.GetPixelRCBL(0, 1), k.index1);
    if (k.bpp != 1) continue;
    EXPECT_EQ(pair.palette, (Palette{0x000000, 0xFFFFFF}));
    ImageLine indexes(9, -1);
    pair.readLine(0, 9, indexes, 0);
    EXPECT_EQ(indexes[1], k.index1 == 0 ? 0 : 1);
    OutOfRangeScope white(pair, MatrixImage::kWhite);
    EXPECT_EQ(pair.getPixel(9, 0), 255u);
  }
  // A short colour table: each index becomes the grey of its colour.
  MatrixImage sixteen;
  Palette table(16, 0);
  table[5] = 0x306090;  // grey (0x90 + 0x60 + 0x30) / 3 = 0x60
  sixteen.setSizePal({2, 1}, table);
  sixteen.setPixel(1, 0, 5);
  ASSERT_TRUE(sixteen.forceMinIsBlack());
  EXPECT_EQ(sixteen.getPixel(1, 0), 0x60u);
  EXPECT_EQ(sixteen.getPixel(0, 0), 0u);
  EXPECT_TRUE(isGreyPal(sixteen.palette));

  MatrixImage marks;
  marks.resizeImage(4, 1, 8);
  ImageLine line = {125, 126, 127, 128};
  marks.writeLine(0, 4, line, 0);
  marks.reserveMarkColours();
  for (int32_t x = 0; x < 4; ++x) {
    EXPECT_NE(marks.getPixel(x, 0), 126u);
    EXPECT_NE(marks.getPixel(x, 0), 127u);
    EXPECT_NE(marks.getPixel(x, 0), 128u);
  }
  EXPECT_EQ(marks.palette[126], 0xFF0000u);
  EXPECT_EQ(marks.palette[128], 0x0000FFu);
}

TEST(MatrixImageDataSource, ResizeRules) {
  TRACE_SCOPE("test");
  MatrixImageDataSource image;
  image.imdType = IDT_PAL;
  image.palette.assign(16, 0);
  traceClearError();
  EXPECT_FALSE(image.imdResizeImage(4, 4));
  EXPECT_NE(std::string(traceGetError()).find("pal.size () 16 invalid"), std::string::npos);
  image.imdType = IDT_RGB555;
  EXPECT_FALSE(image.imdResizeImage(4, 4));
  EXPECT_NE(std::string(traceGetError()).find("imdType invalid"), std::string::npos);
  image.imdType = IDT_XRGB;
  ASSERT_TRUE(image.imdResizeImage(5, 2));
  EXPECT_EQ(image.bpp, 32);
  EXPECT_EQ(image.stride, 20);
  EXPECT_TRUE(image.imdIsValid());
  MatrixImageDataSource empty;
  EXPECT_FALSE(empty.imdIsValid());
  EXPECT_NE(std::string(traceGetError()).find("data.size () == 0"), std::string::npos);
  EXPECT_EQ(empty.imdType, IDT_INVALID);
}

// Pages of every kind loaded as grey: every pixel is the peer's grey decode,
// read in both coordinate conventions.
TEST(MatrixImageDataSource, PagesAsGreyMatchThePeers) {
  TempDir tmp;
  const std::string tiffs = tiffFixtures();
  const std::string images = fixtureDir();
  // Colour pages become the nearest grey by the sum of channel distances,
  // which is the middle one of the three channels of the peer's colour.
  struct Case {
    std::string file;
    std::string ext;
    std::string peer;  // command printing a P4/P5 of the page
    int colour;        // 0: the peer's grey; 1: the middle channel of its RGB; 2: the mean of it
  } cases[] = {
      {tiffs + "/bw-g4-msb2lsb.tif", "tif", "tifftopnm '" + tiffs + "/bw-g4-msb2lsb.tif'", 0},
      {tiffs + "/bw-g3-lsb2msb.tif", "tif", "tifftopnm '" + tiffs + "/bw-g3-lsb2msb.tif'", 0},
      {tiffs + "/bw-lzw-msb2lsb.tif", "tif", "tifftopnm '" + tiffs + "/bw-lzw-msb2lsb.tif'", 0},
      {tiffs + "/grey-zip.tif", "tif", "convert '" + tiffs + "/grey-zip.tif' -colorspace gray -depth 8 pgm:-", 0},
      {tiffs + "/grey-miniswhite.tif", "tif", "convert '" + tiffs + "/grey-miniswhite.tif' -colorspace gray -depth 8 pgm:-", 0},
      {tiffs + "/pal8.tif", "tif", "tifftopnm '" + tiffs + "/pal8.tif'", 1},
      {tiffs + "/pal4.tif", "tif", "tifftopnm '" + tiffs + "/pal4.tif'", 1},
      {tiffs + "/rgb-lzw.tif", "tif", "tifftopnm '" + tiffs + "/rgb-lzw.tif'", 1},
      {images + "/bw.bmp", "bmp", "convert '" + images + "/bw.bmp' -colorspace gray -depth 8 pgm:-", 0},
      {images + "/pal8.bmp", "bmp", "bmptopnm '" + images + "/pal8.bmp'", 1},
      {images + "/rgb24.bmp", "bmp", "bmptopnm '" + images + "/rgb24.bmp'", 1},
      // Through the registry: the page as read, then grey by the mean.
      {images + "/rgb_im.pcx", "pcx", "pcxtoppm '" + images + "/rgb_im.pcx'", 2},
      {images + "/grey_im.pcx", "pcx", "pcxtoppm '" + images + "/grey_im.pcx'", 2},
      {images + "/cmap.tga", "tga", "tgatoppm '" + images + "/cmap.tga'", 2},
      {images + "/grey.pgm", "pgm", "convert '" + images + "/grey.pgm' -depth 8 pgm:-", 0},
      {images + "/bw.pbm", "pbm", "convert '" + images + "/bw.pbm' -depth 8 pgm:-", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TRACE_SCOPE("test");
    std::vector<uint32_t> grey;
    int w = 0, h = 0;
    if (c.colour) {
      const std::string out = tmp.file("peer.ppm");
      ASSERT_EQ(std::system((c.peer + " 2>/dev/null | convert - -depth 8 ppm:'" + out + "'").c_str()), 0);
      PeerImage peer;
      ASSERT_TRUE(readPeerPpm(out, peer));
      w = peer.width, h = peer.height;
      for (uint32_t v : peer.rgb) {
        const uint32_t r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
        grey.push_back(c.colour == 1 ? std::max(std::min(r, g), std::min(std::max(r, g), b)) : (r + g + b) / 3);
      }
    } else {
      ASSERT_TRUE(peerGrey(c.peer, grey, w, h, tmp));
    }
    MatrixImageDataSource image;
    ASSERT_TRUE(image.imdLoadFormat(c.file.c_str(), c.ext.c_str(), Image::kFirstPage, 0)) << traceGetError();
    EXPECT_EQ(image.warningEmitted, 0);
    // The loaders deliver grey; black and white stays at one bit a pixel.
    const bool bilevel = c.file.find("/bw") != std::string::npos;
    if (c.ext == "tif" || c.ext == "bmp") {
      ASSERT_EQ(image.bpp, bilevel ? 1 : 8);
    }
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    ASSERT_TRUE(image.forceMinIsBlack());
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t want = grey[static_cast<size_t>(y) * w + x];
        // A middle channel may tie between two greys; the highest index wins.
        const uint32_t got = image.getPixel(x, y);
        ASSERT_LE(std::abs(static_cast<int>(got) - static_cast<int>(want)), c.colour == 1 ? 1 : 0) << x << "," << y;
        ASSERT_EQ(image.GetPixelRCBL(h - 1 - y, x), got);
      }
  }
}

TEST(MatrixImageDataSource, PageModes) {
  TempDir tmp;
  TRACE_SCOPE("test");
  const std::string tiffs = tiffFixtures();
  MatrixImageDataSource image;
  const std::string three = tiffs + "/three-pages.tif";
  ASSERT_TRUE(image.imdLoadFormat(three.c_str(), "tif", Image::kFirstPage, 0));
  EXPECT_EQ(image.nrOfPages, 3);
  EXPECT_EQ(image.width, 864);
  ASSERT_TRUE(image.imdLoadFormat(three.c_str(), "tif", Image::kNextPage, 0));
  EXPECT_EQ(image.width, 120);
  ASSERT_TRUE(image.imdLoadFormat(three.c_str(), "tif", Image::kNextPage, 0));
  traceClearError();
  EXPECT_FALSE(image.imdLoadFormat(three.c_str(), "tif", Image::kNextPage, 0));
  EXPECT_TRUE(image.pageMissing);
  EXPECT_NE(std::string(traceGetError()).find("pageNr-1 >= nrOfPages"), std::string::npos);
  image.pageNr = 2;
  ASSERT_TRUE(image.imdLoadFormat(three.c_str(), "tif", Image::kSelectedPage, 0));
  EXPECT_FALSE(image.pageMissing);
  EXPECT_EQ(image.width, 120);

  // A warning on one page does not mark the clean page after it.
  const std::string warned = tmp.file("warned.tif");
  writeBytes(warned, twoGreyPages());
  MatrixImageDataSource pages;
  pages.pageNr = 2;
  ASSERT_TRUE(pages.imdLoadFormat(warned.c_str(), "tif", Image::kSelectedPage, 0)) << traceGetError();
  EXPECT_EQ(pages.warningEmitted, 1);
  pages.pageNr = 1;
  ASSERT_TRUE(pages.imdLoadFormat(warned.c_str(), "tif", Image::kSelectedPage, 0)) << traceGetError();
  EXPECT_EQ(pages.warningEmitted, 0);
  EXPECT_EQ(pages.getPixel(1, 0), 16u);

  // A PCX page takes the registry path with the page already set.
  MatrixImageDataSource pcx;
  pcx.pageNr = 1;
  EXPECT_TRUE(pcx.imdLoadFormat((fixtureDir() + "/grey_im.pcx").c_str(), "pcx", Image::kNextPage, 0)) << traceGetError();
  EXPECT_EQ(pcx.pageNr, 1);
  EXPECT_EQ(pcx.width, 37);
}
