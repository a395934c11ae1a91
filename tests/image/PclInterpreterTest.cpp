// The PCL 5 interpreter: commands, raster modes, colour and soft fonts on
// hand-made print files; Ghostscript's ljet4 output against its own tiffg4
// pages (pixel differences by ImageMagick's compare); hostile streams.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "core/DataStream.h"
#include "core/Trace.h"
#include "image/ImageTestSupport.h"
#include "image/PclImage.h"
#include "image/dic/DicConvert.h"
#include "image/dic/DicImage.h"
#include "image/dic/DicPage.h"
#include "image/pcl/PclInterpreter.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// Keeps every finished page (ink = not white), top row first.
class CaptureSink : public PclPageSinkIfc {
 public:
  struct Page {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> ink;  // width x height, top row first
    int64_t count() const { return std::count(ink.begin(), ink.end(), 1); }
  };
  bool pclPageDone(PclImage& image, void*) override {
    Page p;
    p.width = static_cast<int32_t>(image.width);
    p.height = static_cast<int32_t>(image.height);
    p.ink.resize(static_cast<size_t>(p.width) * p.height);
    for (int32_t line = 0; line < p.height; ++line)
      for (int32_t x = 0; x < p.width; ++x)
        p.ink[static_cast<size_t>(line) * p.width + x] = image.rows[p.height - 1 - line][x] != kWhite;
    pages.push_back(std::move(p));
    return true;
  }
  std::vector<Page> pages;
};

struct PclRun {
  explicit PclRun(const std::string& data, bool render = true) {
    input.setData(ByteVec(data.begin(), data.end()));
    image = std::make_unique<PclImage>(&input, render ? &sink : nullptr);
    interpreter = std::make_unique<PclInterpreter>(*image);
  }
  // Every step's result up to the end.
  std::vector<int32_t> all() {
    std::vector<int32_t> codes;
    for (int32_t c = interpreter->interpretNext(nullptr); c != 0; c = interpreter->interpretNext(nullptr)) {
      codes.push_back(c);
      if (codes.size() > 100000) break;
    }
    return codes;
  }
  PclInterpreter::State& s() { return interpreter->state(); }
  uint32_t pixel(int32_t x, int32_t y) { return image->rows.at(y).at(x); }

  MemoryReadStream input;
  CaptureSink sink;
  std::unique_ptr<PclImage> image;
  std::unique_ptr<PclInterpreter> interpreter;
};

std::string esc(const std::string& s) { return "\x1b" + s; }

// A character download: 16 descriptor bytes and the rows.
std::string character(int width, int height, int top, int deltaX, const std::string& rows) {
  std::string d(16, '\0');
  d[0] = 4;
  d[2] = 14;
  d[3] = 1;
  auto put = [&](int at, int v) {
    d[at] = static_cast<char>((v >> 8) & 0xFF);
    d[at + 1] = static_cast<char>(v & 0xFF);
  };
  put(8, top);
  put(10, width);
  put(12, height);
  put(14, deltaX);
  return esc("(s" + std::to_string(16 + rows.size()) + "W") + d + rows;
}

}  // namespace

TEST(PclInterpreter, PagesControlsAndParameters) {
  TRACE_SCOPE("test");
  {
    PclRun r("a\fb\fc");
    EXPECT_TRUE(r.image->renderPage(nullptr));
    EXPECT_TRUE(r.image->renderPage(nullptr));
    EXPECT_FALSE(r.image->renderPage(nullptr));
    EXPECT_EQ(r.sink.pages.size(), 2u);
    EXPECT_EQ(r.s().pages, 2);
  }
  struct Case {
    std::string data;
    std::vector<int32_t> codes;
  } cases[] = {
      {"\t\n\r\f" + esc("E"), {1001, 1002, 1003, 1004, 1101}},
      {esc("9") + "\f", {}},
      {"@PJL JOB\r\n@x", {1, 1002, 1, 1}},
      {esc("&p5X") + "\f", {}},
      {esc("&l3M") + esc("%-12345X") + esc("(s0p10h12v0s0b3T") + esc("(10U"), {1106, 1102, 1103, 1103}},
      {esc("*c0g") + "A", {1105}},
      {esc("*c0g") + esc("E"), {1105, 1101}},
      {esc("&n5Wabcde") + "\f", {1106, 1004}},
      {esc("%1Aanything\f") + esc("E"), {1102, 1101}},
  };
  for (const Case& c : cases) {
    PclRun r(c.data, false);
    EXPECT_EQ(r.all(), c.codes) << c.data;
  }
  // Absolute positions count from the corner of the logical page: y rows
  // down from the top row (3506), and no offset is moved by them.
  PclRun p(esc("*p300x200Y"));
  p.all();
  EXPECT_EQ(p.s().leftOffset, 0);
  EXPECT_EQ(p.s().x, 300);
  EXPECT_EQ(p.s().y, 3506 - 200);
  PclRun f(esc("(s12.5V"));
  f.all();
  EXPECT_EQ(f.s().value, 12);
  EXPECT_EQ(f.s().text, "12.5");
  PclRun keep(esc("*r7F") + esc("*rB"));
  keep.all();
  EXPECT_EQ(keep.s().value, 7);
  EXPECT_EQ(keep.s().presentation, 7);
  PclRun big(esc("(s12345678901234.99999999999999V"));
  big.all();
  EXPECT_EQ(big.s().text.size(), 11u);
  EXPECT_LE(big.s().value, 1 << 30);
}

TEST(PclInterpreter, PageSetUpAndPositions) {
  TRACE_SCOPE("test");
  struct Size {
    std::string data;
    uint32_t width, height;
  } sizes[] = {{esc("&l26A"), 2480, 3507}, {esc("&l1O") + esc("&l26A"), 3507, 2480},
               {esc("&l26A") + esc("&l1O"), 2480, 3507}, {esc("&l4A"), 2480, 3507}, {esc("&l2A"), 2550, 3300}};
  for (const Size& c : sizes) {
    PclRun r(c.data);
    r.all();
    EXPECT_EQ(r.image->width, c.width) << c.data;
    EXPECT_EQ(r.image->height, c.height) << c.data;
  }
  // A resolution set after the page size makes the page anew while it is
  // blank; the cursor and the unit of measure keep their place on paper.
  PclRun fine(esc("&l26A") + esc("&u600D") + esc("*p600x600Y") + esc("*t600R"));
  fine.all();
  EXPECT_EQ(fine.image->width, 4960u);
  EXPECT_EQ(fine.image->height, 7015u);  // 2970 x 600 / 254
  EXPECT_EQ(fine.s().unitDivisor, 1);
  EXPECT_EQ(fine.s().x, 600);
  EXPECT_EQ(fine.s().y, 7014 - 600);
  PclRun drawn(esc("&l26A") + esc("*c10a10b0P") + esc("*t600R"));
  drawn.all();
  EXPECT_EQ(drawn.image->width, 2480u);
  EXPECT_EQ(drawn.s().resolution, 600);
  PclRun unit(esc("&u600D") + esc("&l1X") + esc("*p600X"));
  unit.all();
  EXPECT_EQ(unit.s().unitDivisor, 2);
  EXPECT_EQ(unit.s().x, 300);
  PclRun widths(esc("*c720H"));
  widths.all();
  EXPECT_EQ(widths.s().rectangleWidth, 300);
  PclRun one(esc("*c1H"));
  one.all();
  EXPECT_EQ(one.s().rectangleWidth, 1);
  // "+" and skipped raster rows move down the page, "-" up.
  struct Move {
    const char* move;
    int32_t y;
  } moves[] = {{"*p+50Y", 3506 - 50}, {"*p-50Y", 3506 + 50}, {"*b50Y", 3506 - 50}, {"*p+50y+20Y", 3506 - 70}};
  for (const Move& m : moves) {
    PclRun r(esc("*p0Y") + esc(m.move));
    r.all();
    EXPECT_EQ(r.s().y, m.y) << m.move;
  }
  // A unit below the resolution gives divisor 0: positions are not divided.
  PclRun zero(esc("&u100D") + esc("*p100X") + esc("*c100A"));
  zero.all();
  EXPECT_EQ(zero.s().unitDivisor, 0);
  EXPECT_EQ(zero.s().x, 0);
  EXPECT_EQ(zero.s().rectangleWidth, 0);
  PclRun frame(esc("*c3600X"));
  frame.all();
  EXPECT_EQ(frame.s().leftOffset, (2480 - 1500) / 2);
  EXPECT_EQ(frame.s().x, frame.s().leftOffset);
}

TEST(PclInterpreter, RasterModesAndColour) {
  TRACE_SCOPE("test");
  // Each row is drawn at x = 10 on row y = 100 after a 1-bit set-up.
  const std::string at = esc("&l1X") + esc("*p10X") + esc("*p0Y");
  struct Case {
    const char* name;
    std::string data;
    std::vector<uint8_t> row;  // raster row 0 afterwards
  } cases[] = {
      {"mode 2 run", esc("*b2m2W") + std::string("\xFE\xAA", 2), {0xAA, 0xAA, 0xAA, 0}},
      {"mode 2 skips 128", esc("*b2m4W") + std::string("\x80\x00\x11\x80", 4), {0x11, 0, 0, 0}},
      {"mode 1", esc("*b1m2W") + std::string("\x02\xFF", 2), {0xFF, 0xFF, 0xFF, 0}},
  };
  for (const Case& c : cases) {
    PclRun r(at + c.data);
    r.all();
    ASSERT_GE(r.s().rows[0].size(), c.row.size());
    EXPECT_TRUE(std::equal(c.row.begin(), c.row.end(), r.s().rows[0].begin())) << c.name;
    EXPECT_EQ(r.s().y, 3506 - 1) << c.name;
  }
  // Mode 3 with n = 0 draws the seed row again one row further down.
  PclRun seed(esc("*p10x100Y") + esc("*b0m1W") + "\x81" + esc("*b3m0W"));
  seed.all();
  const int32_t y0 = 3506 - 100;
  EXPECT_EQ(seed.pixel(10, y0), 0u);
  EXPECT_EQ(seed.pixel(17, y0), 0u);
  EXPECT_EQ(seed.pixel(11, y0), kWhite);
  EXPECT_EQ(seed.pixel(10, y0 - 1), 0u);
  EXPECT_EQ(seed.s().y, y0 - 2);
  PclRun offset(esc("*b3m4W") + std::string("\x1F\xFF\x0A\x5A", 4) + "X");
  offset.all();
  EXPECT_EQ(offset.s().rows[0].at(31 + 255 + 10), 0x5A);
  // 24 bits a pixel: the bytes give 0x112233.
  PclRun direct(esc("*v6W") + std::string("\x02\x03\x08\x08\x08\x08", 6) + esc("*p0x100Y") + esc("*b0m3W") +
             std::string("\x11\x22\x33", 3));
  direct.all();
  EXPECT_EQ(direct.s().pixelEncoding, 24);
  EXPECT_EQ(direct.pixel(0, 3506 - 100), 0x112233u);
  // Foreground colours after the default palette; rectangles.
  PclRun palette(esc("*v6W") + std::string("\x00\x01\x08\x08\x08\x08", 6) + esc("*v0S"));
  palette.all();
  EXPECT_EQ(palette.s().currentColour, kWhite);
  PclRun seven(esc("*v6W") + std::string("\x00\x01\x08\x08\x08\x08", 6) + esc("*v7S"));
  seven.all();
  EXPECT_EQ(seven.s().currentColour, kWhite);
  struct Fill {
    int v;
    uint32_t colour;
  } fills[] = {{1, kWhite}, {0, 0}, {6, 0x123456}};
  for (const Fill& f : fills) {
    PclRun r(esc("&l1X") + esc("*p100x100Y") + esc("*c10a5b") + std::to_string(f.v) + "P");
    for (auto& row : r.image->rows) std::fill(row.begin(), row.end(), 0x123456u);
    r.all();
    const int32_t x = 100, y = 3506 - 100;
    const uint32_t inside = f.v == 6 ? 0x123456u : f.colour;
    EXPECT_EQ(r.pixel(x, y), inside) << f.v;
    EXPECT_EQ(r.pixel(x + 9, y - 4), inside) << f.v;
    EXPECT_EQ(r.pixel(x + 10, y), 0x123456u) << f.v;
    EXPECT_EQ(r.pixel(x, y - 5), 0x123456u) << f.v;
  }
}

TEST(PclInterpreter, SoftFonts) {
  TRACE_SCOPE("test");
  // Font 905: 'A' 10 x 2 with top offset 20 and 150 quarter dots advance.
  const std::string font = esc("*c905D") + esc("*c65E") +
                           character(10, 2, 20, 150, std::string("\xFF\xC0\x80\x40", 4)) + esc("*c65E") +
                           character(10, 2, 20, 150, std::string("\x00\x00\x00\x00", 4));
  PclRun r(font + esc("&l1X") + esc("*p100X") + esc("*p2506Y") + "AA" + "B");
  r.all();
  PclFont* f = PclFontRegistry::instance().find(905);
  ASSERT_NE(f, nullptr);
  const PclGlyph& g = f->getGlyph('A');
  EXPECT_EQ(g.bytesPerRow, 2);
  EXPECT_EQ(g.bitmap.size(), 5u);
  EXPECT_EQ(g.bitmap[0], 0xFF);  // the first download stays
  const int32_t x0 = 100, y = 3506 - 2506;
  ASSERT_EQ(y, 1000);
  EXPECT_EQ(r.s().x, x0 + 37 + 37);  // 'B' has no bitmap: no move
  EXPECT_EQ(r.pixel(x0, y + 20), 0u);
  EXPECT_EQ(r.pixel(x0 + 9, y + 20), 0u);
  EXPECT_EQ(r.pixel(x0 + 10, y + 20), kWhite);
  EXPECT_EQ(r.pixel(x0, y + 19), 0u);
  EXPECT_EQ(r.pixel(x0 + 1, y + 19), kWhite);
  EXPECT_EQ(r.pixel(x0 + 9, y + 19), 0u);
  EXPECT_EQ(r.pixel(x0 + 37, y + 20), 0u);
  EXPECT_EQ(r.pixel(x0, y + 21), kWhite);
  // Another ID, no font: characters skipped without moving.
  PclRun none(esc("*c905D") + esc("(7777X") + esc("*p100X") + "AAA");
  none.all();
  EXPECT_EQ(none.s().currentFont, nullptr);
  EXPECT_EQ(none.s().x, 100);
  // Fonts 3 and 13 share a bucket; 13 is found past a later 3.
  PclFont* f13 = PclFontRegistry::instance().findOrCreate(913);
  PclFont* f3 = PclFontRegistry::instance().findOrCreate(903);
  EXPECT_EQ(f3->next, f13);
  EXPECT_EQ(PclFontRegistry::instance().find(913), f13);
  EXPECT_EQ(PclFontRegistry::instance().findOrCreate(913), f13);
  // Short data: rows clipped to what arrived; no font: data dropped.
  PclRun cut(esc("*c906D") + esc("*c66E") + character(16, 100, 0, 40, std::string(6, '\xFF')) + "\f");
  EXPECT_EQ(cut.all().back(), 1004);
  EXPECT_EQ(PclFontRegistry::instance().find(906)->getGlyph('B').rows, 3);
  PclRun drop(esc("(55X") + character(8, 1, 0, 4, "\x0c") + esc(")s3W") + "\x0c\x0c\x0c" + "\f");
  EXPECT_EQ(drop.all(), (std::vector<int32_t>{1103, 1103, 1104, 1004}));
  // Two interpreters at once share the registry under its lock.
  auto job = [](int id) {
    for (int i = 0; i < 8; ++i) {
      PclRun t(esc("*c" + std::to_string(id) + "D") + esc("*c" + std::to_string(i) + "E") +
            character(8, 8, 8, 32, std::string(8, '\x81')) + esc("*p0x100Y") + std::string(1, static_cast<char>(i)));
      t.all();
    }
  };
  std::thread a(job, 950), b(job, 950);
  a.join();
  b.join();
  EXPECT_EQ(PclFontRegistry::instance().find(950)->getGlyph(7).rows, 8);
}

TEST(PclInterpreter, HostileStreamsEndCleanly) {
  TRACE_SCOPE("test");
  // Raster data is data: an announced row ends at its count, also when
  // the row is longer than the raster row or the input ends first.
  PclRun longRow(esc("*b400W") + std::string(399, '\x0c') + "\x1b" + "\f");
  EXPECT_EQ(longRow.all(), (std::vector<int32_t>{1105, 1004}));
  PclRun shortRow(esc("*b2m100W") + "\xFE\x1b\x39\x0c");
  EXPECT_EQ(shortRow.all(), (std::vector<int32_t>{1105}));
  // Found by the fuzzer: a short read at the end of a memory stream
  // leaves it where it was; the bytes are still taken once.
  PclRun atEnd(esc("*b10W") + "\f\f");
  EXPECT_EQ(atEnd.all(), (std::vector<int32_t>{1105}));
  PclRun paren("A)B");
  EXPECT_EQ(paren.all(), (std::vector<int32_t>{1, 1, 1}));
  PclRun noMode(esc("*b9m5W") + "\x1b\x39\x0c\x0c\x0c" + "\f");
  EXPECT_EQ(noMode.all(), (std::vector<int32_t>{1105, 1004}));
  PclRun plane(esc("*b5V") + "\x1b\x39\x0c\x0c\x0c" + "\f", false);
  EXPECT_EQ(plane.all(), (std::vector<int32_t>{1105, 1004}));
  // The process-wide registry stops at its font limit.
  std::string many;
  for (int i = 0; i < 1100; ++i) many += esc("*c" + std::to_string(20000 + i) + "D");
  PclRun fonts(many + "A");
  fonts.all();
  EXPECT_EQ(fonts.s().currentFont, nullptr);
  EXPECT_EQ(PclFontRegistry::instance().find(20000 + 1099), nullptr);
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"huge rectangle", esc("*c999999999a999999999b0P") + esc("*p-999999999x0Y") + esc("*c0P")},
      {"huge raster resolution", esc("*t999999R") + esc("&l27A")},
      {"huge configure", esc("*v999999999W") + "\x00\x00\xFF"},
      {"planes 255", esc("*v3W") + std::string("\x00\x00\xFF", 3) + esc("*b0m1W\xFF") + esc("*b1Y")},
      {"huge download", esc("*c7D") + esc("(s999999999W") + std::string(20, '\x7F')},
      {"sign without digits", esc("*p-Y") + esc("*p+X")},
      {"cut escape", esc("*p")},
      {"cut fraction", esc("(s1.")},
  };
  for (const Case& c : cases) {
    PclRun r(c.data);
    r.all();
    EXPECT_LE(int64_t{r.image->width} * r.image->height, PclInterpreter::kMaxPagePixels) << c.name;
  }
}

TEST(PclInterpreter, PagesGoIntoTheDicImage) {
  TRACE_SCOPE("test");
  const std::string data = esc("&l1X") + esc("*p200x300Y") + esc("*c40a20b0P") + "\f";
  MemoryReadStream input;
  input.setData(ByteVec(data.begin(), data.end()));
  DicImage dic;
  PclDicPageSink sink(dic);
  PclImage image(&input, &sink);
  PclInterpreter interpreter(image);
  ASSERT_TRUE(image.renderPage(nullptr));
  ASSERT_EQ(dic.getNrOfPages(), 1);
  DicPage page(dic, 0);
  BitMatrix m;
  page.render(m);
  ASSERT_EQ(m.width(), 2480);
  int64_t ink = 0;
  for (int32_t y = 0; y < m.height(); ++y)
    for (int32_t x = 0; x < m.width(); ++x) ink += m.get(x, y);
  EXPECT_EQ(ink, 40 * 20);
  EXPECT_TRUE(m.get(200, 300));  // the rectangle's top left pixel
  EXPECT_FALSE(m.get(199, 300));
  EXPECT_FALSE(m.get(200, 299));
}

namespace {

// Page p of a bilevel TIFF as ink, top row first; empty when it does not read.
std::vector<uint8_t> tiffInk(const std::string& path, int page, int32_t& width, int32_t& height) {
  std::vector<uint8_t> ink;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return ink;
  if (TIFFSetDirectory(t, static_cast<tdir_t>(page)) == 1) {
    uint32_t w = 0, h = 0;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    std::vector<uint8_t> scan(static_cast<size_t>(TIFFScanlineSize(t)));
    ink.assign(static_cast<size_t>(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t, scan.data(), y, 0) < 0) return {};
      for (uint32_t x = 0; x < w; ++x) {
        const bool bit = (scan[x / 8] >> (7 - x % 8)) & 1;
        ink[static_cast<size_t>(y) * w + x] = bit == (photometric == PHOTOMETRIC_MINISWHITE);
      }
    }
  }
  TIFFClose(t);
  return ink;
}

// Pixels that differ when ours is moved by (dx, dy); Ghostscript's page of
// w x h may be a pixel narrower or shorter (595 points are 2479.2 dots).
int64_t differing(const CaptureSink::Page& ours, const std::vector<uint8_t>& theirs, int32_t w, int32_t h,
                  int32_t dx = 0, int32_t dy = 0) {
  int64_t n = 0;
  for (int32_t y = 0; y < std::max(h, ours.height); ++y)
    for (int32_t x = 0; x < std::max(w, ours.width); ++x) {
      const int32_t sx = x - dx, sy = y - dy;
      const bool mine = sx >= 0 && sy >= 0 && sx < ours.width && sy < ours.height &&
                        ours.ink[static_cast<size_t>(sy) * ours.width + sx];
      const bool other = x < w && y < h && theirs[static_cast<size_t>(y) * w + x] != 0;
      n += mine != other;
    }
  return n;
}

// The top left corner of the ink.
std::pair<int32_t, int32_t> inkCorner(const std::vector<uint8_t>& ink, int32_t width) {
  int32_t left = width, top = -1;
  for (size_t i = 0; i < ink.size(); ++i)
    if (ink[i]) {
      const int32_t y = static_cast<int32_t>(i / width), x = static_cast<int32_t>(i % width);
      if (top < 0) top = y;
      left = std::min(left, x);
    }
  return {left, top};
}

}  // namespace

// A page goes into the compact image with the resolution it was printed
// at, and on into the TIFF made from it (read back by libtiff).
TEST(PclInterpreter, PagesKeepTheirResolutionInTheCompactImage) {
  const std::string dir = imagetest::scriptFixtures("pcl");
  imagetest::TempDir out;
  for (const auto& [file, dpi] : {std::pair<const char*, int32_t>{"text.pcl", 300}, {"text600.pcl", 600}}) {
    TRACE_SCOPE("test");
    SCOPED_TRACE(file);
    const ByteVec bytes = imagetest::readBytes(dir + "/" + file);
    ASSERT_FALSE(bytes.empty()) << "fixture script failed, see fixtures/pcl.log";
    MemoryReadStream input;
    input.setData(bytes);
    DicImage dic;
    PclDicPageSink sink(dic);
    PclImage image(&input, &sink);
    PclInterpreter interpreter(image);
    while (image.renderPage(nullptr)) {
    }
    ASSERT_EQ(dic.getNrOfPages(), 1);
    EXPECT_EQ(dic.pages.at(0).resolution, dpi);
    ByteVec tiff;
    ASSERT_TRUE(dic2ntif(dic, tiff)) << traceGetError();
    const std::string path = out.file("page.tif");
    imagetest::writeBytes(path, tiff);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    float x = 0, y = 0;
    EXPECT_EQ(TIFFGetField(t, TIFFTAG_XRESOLUTION, &x), 1);
    EXPECT_EQ(TIFFGetField(t, TIFFTAG_YRESOLUTION, &y), 1);
    TIFFClose(t);
    EXPECT_EQ(x, static_cast<float>(dpi));
    EXPECT_EQ(y, static_cast<float>(dpi));
  }
}

// Ghostscript's PCL output against its own pages of the same PostScript:
// rows land where the printers' cursor rules put them.
TEST(PclInterpreter, GhostscriptPrintFiles) {
  const std::string dir = imagetest::scriptFixtures("pcl");
  struct Case {
    const char* pcl;
    const char* reference;
    size_t pages;
    int32_t width;
  } cases[] = {{"text.pcl", "text.tif", 1, 2480},  {"boxes.pcl", "boxes.tif", 1, 2480},
               {"mixed.pcl", "mixed.tif", 3, 2480}, {"text600.pcl", "text600.tif", 1, 4960}};
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    const ByteVec bytes = imagetest::readBytes(dir + "/" + c.pcl);
    ASSERT_FALSE(bytes.empty()) << "fixture script failed, see fixtures/pcl.log";
    PclRun r(std::string(bytes.begin(), bytes.end()));
    while (r.image->renderPage(nullptr)) {
    }
    ASSERT_EQ(r.sink.pages.size(), c.pages) << c.pcl;
    for (size_t p = 0; p < c.pages; ++p) {
      const CaptureSink::Page& page = r.sink.pages[p];
      int32_t w = 0, h = 0;
      const std::vector<uint8_t> theirs = tiffInk(dir + "/" + c.reference, static_cast<int>(p), w, h);
      ASSERT_EQ(page.width, c.width) << c.pcl;  // a 600-dpi file sizes its page at 600 dpi
      ASSERT_LE(std::abs(w - page.width), 2) << c.pcl;  // 595 points against 210 mm
      ASSERT_LE(std::abs(h - page.height), 2) << c.pcl;
      const int64_t diff = differing(page, theirs, w, h);
      std::printf("%s page %zu: %lld pixels differ, %lld ink pixels drawn\n", c.pcl, p + 1,
                  static_cast<long long>(diff), static_cast<long long>(page.count()));
      EXPECT_GT(page.count(), 0) << c.pcl;
      EXPECT_LE(diff, page.count() / 100) << c.pcl << " page " << p + 1;
    }
  }
  // The older devices' rows are the same; Ghostscript drops its margins
  // for those printers from the raster (0.2 or 0.05 inch at the left,
  // 0.25 inch at the top), which the file does not state.
  for (const char* device : {"ljet3", "laserjet", "ljetplus"}) {
    TRACE_SCOPE("test");
    const ByteVec bytes = imagetest::readBytes(dir + "/text-" + device + ".pcl");
    ASSERT_FALSE(bytes.empty()) << device;
    PclRun r(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(r.image->renderPage(nullptr)) << device;
    const CaptureSink::Page& page = r.sink.pages.at(0);
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> theirs = tiffInk(dir + "/text.tif", 0, w, h);
    ASSERT_LE(std::abs(w - page.width), 1);
    const auto mine = inkCorner(page.ink, page.width), ref = inkCorner(theirs, w);
    const int32_t dx = ref.first - mine.first, dy = ref.second - mine.second;
    const int64_t moved = differing(page, theirs, w, h, dx, dy), unmoved = differing(page, theirs, w, h);
    std::printf("%s: %lld pixels differ, %lld when moved by (%d, %d), %lld ink pixels drawn\n", device,
                static_cast<long long>(unmoved), static_cast<long long>(moved), dx, dy,
                static_cast<long long>(page.count()));
    EXPECT_LE(moved, page.count() / 100) << device;
    EXPECT_EQ(dy, 75) << device;
  }
  // PCL XL is not PCL 5.
  const ByteVec xl = imagetest::readBytes(dir + "/text.pxl");
  PclRun x(std::string(xl.begin(), xl.end()));
  EXPECT_FALSE(x.image->renderPage(nullptr));
  EXPECT_TRUE(x.s().notPcl5);
  EXPECT_TRUE(x.sink.pages.empty());
}
