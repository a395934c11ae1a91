// The PCL page raster driven by the PCL interpreter, and the colour-row page
// raster that loads BMP and TIFF pages.
#include <gtest/gtest.h>

#include <random>

#include "core/DataStream.h"
#include "core/Trace.h"
#include "image/FaxTestSupport.h"
#include "image/ImageRegistry.h"
#include "image/PclImage.h"
#include "image/PclImageDataSource.h"
#include "image/pcl/PclInterpreter.h"

using namespace imagetest;

namespace {
// Checks two page rasters: PclImage, whose pages a PclInterpreter draws from a stream, and
// PclImageDataSource, which takes pages from image data or from files. Both keep a page as rows of
// 24-bit colours, bottom row first, with blue in the high byte, while readLine and writeLine count
// lines from the top. In the rendering test, each renderPage call that succeeds hands its page to
// the sink below, which counts it and keeps the context pointer. The loading tests compare stored
// rows with reference pictures or with a second conversion route.
class CountingSink : public PclPageSinkIfc {
 public:
  bool pclPageDone(PclImage& image, void* context) override {
    ++pages;
    lastContext = context;
    ImageSize size;
    image.getSizePal(size, nullptr);
    lastWidth = size.width;
    return true;
  }
  int pages = 0;
  void* lastContext = nullptr;
  int32_t lastWidth = 0;
};
}  // namespace

TEST(PclImage, NewRasterAndLines) {
  TRACE_SCOPE("test");
  MemoryReadStream input;
  PclImage image(&input, nullptr);
  ImageSize size;
  // Starts with two entries so that the empty palette checked below shows that getSizePal cleared
  // it.
  Palette palette = {1, 2};
  ASSERT_TRUE(image.getSizePal(size, &palette));
  EXPECT_EQ(size, (ImageSize{2480, 3507}));
  EXPECT_TRUE(palette.empty());
  EXPECT_FALSE(image.hasSink);
  EXPECT_EQ(image.state.pageSize, 504);
  EXPECT_EQ(image.state.frameWidth, 2330);
  // One bit a pixel: 2480 / 8 = 310 bytes.
  EXPECT_EQ(image.rasterRow.size(), 310u);
  // The top, a middle and the bottom line of 3507; a new page is white throughout.
  for (int32_t y : {0, 1753, 3506}) {
    ImageLine line(2480);
    image.readLine(0, 2480, line, y);
    for (int32_t v : line) ASSERT_EQ(static_cast<uint32_t>(v), 0xFFFFFFu);
  }
  ImageLine black = {0};
  image.writeLine(0, 1, black, 0);
  // Filled with -1, so a 0 read back must come from the image.
  ImageLine line(1, -1);
  image.readLine(0, 1, line, 0);
  EXPECT_EQ(line[0], 0);
  EXPECT_EQ(image.rows.back()[0], 0u);  // the top row is the last element
  EXPECT_EQ(image.rows.front()[0], 0xFFFFFFu);
  // Clipped at the edges.
  ImageLine wide(10, 0x123456);
  image.writeLine(2475, 10, wide, 3506);
  image.writeLine(0, 1, wide, 3507);
  // The assignment resizes line to ten elements before the read. They stand for columns 2470 to
  // 2479: index 4 is still white, index 5 is the first one written.
  image.readLine(2470, 10, line = ImageLine(10, 7), 3506);
  EXPECT_EQ(line[4], 0xFFFFFF);
  EXPECT_EQ(line[5], 0x123456);
  EXPECT_EQ(line[9], 0x123456);

  traceClearError();
  // A palette makes the call answer false, yet the new size takes effect and the page is cleared:
  // the pixel at 0,0, black until now, reads white below.
  EXPECT_FALSE(image.setSizePal({100, 50}, {0, 0xFFFFFF}));
  EXPECT_NE(std::string(traceGetError()).find("pal not empty"), std::string::npos);
  EXPECT_NE(std::string(traceGetError()).find("PclImage::setSizePal"), std::string::npos) << traceGetError();
  image.getSizePal(size, nullptr);
  EXPECT_EQ(size, (ImageSize{100, 50}));
  image.readLine(0, 1, line = ImageLine(1), 0);
  EXPECT_EQ(line[0], 0xFFFFFF);
  // Here the failure changes nothing: 100000 x 100000 is refused and the page stays 100 x 50.
  EXPECT_FALSE(image.setSizePal({100000, 100000}, {}));
  image.getSizePal(size, nullptr);
  EXPECT_EQ(size, (ImageSize{100, 50}));
}

TEST(PclImage, ColourTable) {
  MemoryReadStream input;
  PclImage image(&input, nullptr);
  EXPECT_EQ(image.colourTable, std::vector<uint32_t>(256, 0));
  image.initPalette();
  // Each bit of the index removes one colour byte from white: bit 0 the low, bit 1 the middle, bit
  // 2 the high. Entry 5 (bits 0 and 2) leaves 0x00FF00.
  const uint32_t expected[8] = {0xFFFFFF, 0xFFFF00, 0xFF00FF, 0xFF0000, 0x00FFFF, 0x00FF00, 0x0000FF, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(image.colourTable[i], expected[i]) << i;
  for (int i = 8; i < 256; ++i) ASSERT_EQ(image.colourTable[i], 0u);
}

TEST(PclImage, RenderPageCountsPages) {
  TRACE_SCOPE("test");
  struct Case {
    std::string data;
    // Form feeds make the pages: text after the last one gives none, and a form feed with nothing
    // before it still gives one. In the last case the unknown escape ends the job, so the second
    // form feed is not reached.
    int pages;
  } cases[] = {{"abc\fdef\fxyz", 2}, {"\f\f\f", 3}, {"", 0}, {"page\f\x1b?\fnever", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    MemoryReadStream input;
    input.setData(ByteVec(c.data.begin(), c.data.end()));
    CountingSink sink;
    PclImage image(&input, &sink);
    // Declared after the image it is built on, so it is destroyed first.
    PclInterpreter interpreter(image);
    EXPECT_TRUE(image.hasSink);
    int context = 0;
    int pages = 0;
    while (image.renderPage(&context)) ++pages;
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(sink.pages, c.pages);
    EXPECT_EQ(image.state.pagesFinished, c.pages);
    // Without a page the sink is not called and lastContext stays null.
    if (c.pages > 0) {
      EXPECT_EQ(sink.lastContext, &context);
    }
  }
  MemoryReadStream input;
  PclImage without(&input, nullptr);
  EXPECT_FALSE(without.renderPage(nullptr));
}

TEST(PclImageDataSource, ExchangesPagesWithImageData) {
  TRACE_SCOPE("test");
  ImageDataSource bgr;
  bgr.imdType = IDT_BGR;
  ASSERT_TRUE(bgr.imdResizeImage(2, 1));
  bgr.data[0] = 1, bgr.data[1] = 2, bgr.data[2] = 3;
  PclImageDataSource raster;
  ASSERT_TRUE(raster.imageFromImage(&bgr));
  ASSERT_EQ(raster.rows.size(), 1u);
  // The first byte of a blue, green, red pixel lands in the high byte of the stored colour.
  EXPECT_EQ(raster.rows[0][0], 0x010203u);
  // A palette page comes in by its colours; back out as RGB.
  ImageDataSource pal;
  pal.imdType = IDT_PAL;
  pal.palette = {0x0000FF, 0x00FF00};
  // Nine pixels of one bit need a second byte in each line.
  ASSERT_TRUE(pal.imdResizeImage(9, 2));
  pal.data[0] = 0x80;  // line 0, pixel 0: entry 1
  ASSERT_TRUE(raster.imageFromImage(&pal));
  EXPECT_EQ(raster.rows[0][0], 0x00FF00u);
  EXPECT_EQ(raster.rows[0][1], 0x0000FFu);
  ImageLine line(1);
  raster.readLine(0, 1, line, 1);  // image row 1 is the bottom row
  EXPECT_EQ(line[0], 0x00FF00);
  ImageDataSource rgb;
  rgb.imdType = IDT_RGB;
  ASSERT_TRUE(raster.image2image(&rgb));
  // The low byte of a stored colour is red: 0x00FF00 comes out as 0, 255, 0 and 0x0000FF as 255,
  // 0, 0.
  EXPECT_EQ(std::vector<uchar>(rgb.data, rgb.data + 6), (std::vector<uchar>{0, 255, 0, 255, 0, 0}));
  traceClearError();
  EXPECT_FALSE(raster.image2image(nullptr));
  EXPECT_NE(std::string(traceGetError()).find("to == NULL"), std::string::npos);
  // No page was ever put in, so its width and height are refused.
  PclImageDataSource empty;
  EXPECT_FALSE(empty.image2image(&rgb));
  EXPECT_NE(std::string(traceGetError()).find("(ww <= 0) || (hh <= 0)"), std::string::npos);
  EXPECT_FALSE(raster.imageFromImage(nullptr));
  EXPECT_NE(std::string(traceGetError()).find("from == NULL"), std::string::npos);
}

TEST(PclImageDataSource, LoadsPagesInTurn) {
  TRACE_SCOPE("test");
  TempDir tmp;
  const std::string dir = tiffFixtures();
  const std::string multi = tmp.file("two.tif");
  // Joins a colour page and a bilevel G4 page, so the second load must replace a page of another
  // kind and size its raster anew.
  ASSERT_EQ(std::system(("tiffcp '" + dir + "/rgb.tif' '" + dir + "/bw-g4-msb2lsb.tif' '" + multi + "'").c_str()), 0);
  const char* refs[] = {"rgb", "bw-g4-msb2lsb"};
  PclImageDataSource raster;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // The same raster serves both calls, since kNextPage goes on from the page it loaded last.
    ASSERT_TRUE(raster.imdLoadFormat(multi.c_str(), "TIFF", i == 0 ? Image::kFirstPage : Image::kNextPage, 0))
        << traceGetError();
    EXPECT_EQ(raster.nrOfPages, 2);
    EXPECT_FALSE(raster.pageMissing);
    PeerImage ref;
    ASSERT_TRUE(loadPnm(dir + "/" + refs[i] + ".ref.pnm", ref));
    ASSERT_EQ(raster.width, static_cast<uint32_t>(ref.width));
    for (int32_t y = 0; y < ref.height; ++y)
      for (int32_t x = 0; x < ref.width; ++x) {
        // The reference runs from the top row down, the raster from the bottom up.
        const uint32_t c = raster.rows[static_cast<size_t>(ref.height - 1 - y)][static_cast<size_t>(x)];
        // Swaps the outer bytes to get red into the high one: 0x112233 becomes 0x332211.
        const uint32_t rgb = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16);
        ASSERT_EQ(rgb, ref.rgb[static_cast<size_t>(y) * ref.width + x]) << x << "," << y;
      }
  }
  // Two pages are used up, so a third call fails and pageMissing records why.
  EXPECT_FALSE(raster.imdLoadFormat(multi.c_str(), "tif", Image::kNextPage, 0));
  EXPECT_TRUE(raster.pageMissing);
  // Other formats go through the registry, for the page already set.
  PclImageDataSource pcx;
  // Set by hand to show that kNextPage does not advance it for this format.
  pcx.pageNr = 1;
  EXPECT_TRUE(pcx.imdLoadFormat(fixture("rgb24.pcx").c_str(), "PCX", Image::kNextPage, 0)) << traceGetError();
  EXPECT_EQ(pcx.pageNr, 1);
  EXPECT_EQ(pcx.width, 41u);
}

// Palette pages of 1 and 8 bits take the colours a byte at a time: the
// rows equal those of the page converted to blue, green, red first.
TEST(PclImageDataSource, PaletteRowsEqualTheColourRoute) {
  TRACE_SCOPE("test");
  // A fixed seed gives the same pixels on every run.
  std::mt19937 rng(11);
  struct Case {
    int32_t width;
    // Two colours make 1-bit pages, 256 make an 8-bit page. Widths 13 and 37 end inside a byte, 64
    // on a byte boundary.
    Palette palette;
  } cases[] = {{13, {0xFFFFFF, 0}}, {64, {0, 0xFFFFFF}}, {37, {0x123456, 0xABCDEF}}, {29, Palette(256, 0)}};
  // Gives neighbouring entries different colours: entry 16 is 0x102030.
  for (int i = 0; i < 256; ++i) cases[3].palette[i] = static_cast<uint32_t>(i) * 0x010203u;
  for (const Case& c : cases) {
    ImageDataSource pal;
    pal.imdType = IDT_PAL;
    pal.palette = c.palette;
    ASSERT_TRUE(pal.imdResizeImage(c.width, 5));
    // Fills the whole buffer, including bits past the line's end, such as the last three of two
    // bytes holding 13 pixels; they must not reach the rows.
    for (int64_t i = 0; i < pal.imdGetBufferSize(); ++i) {
      const uint32_t r = rng();
      // About a third of the bytes are 0 and a third 0xFF, so 1-bit pages get runs of eight equal
      // pixels as well as mixed bytes.
      pal.data[i] = static_cast<uchar>(r % 3 == 0 ? 0 : r % 3 == 1 ? 0xFF : r >> 8);
    }
    PclImageDataSource direct;
    ASSERT_TRUE(direct.imageFromImage(&pal));
    ImageDataSource bgr;
    bgr.imdType = IDT_BGR;
    // The second route: the palette is resolved here, before the raster sees the page.
    ASSERT_TRUE(pal.image2image(&bgr));
    PclImageDataSource viaColours;
    ASSERT_TRUE(viaColours.imageFromImage(&bgr));
    EXPECT_EQ(direct.width, viaColours.width);
    EXPECT_EQ(direct.rows, viaColours.rows) << c.width;
  }
}
