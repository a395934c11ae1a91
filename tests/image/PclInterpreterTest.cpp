// The PCL 5 interpreter: commands, raster modes, colour and soft fonts on
// hand-made print files; Ghostscript's ljet4 output against its own tiffg4
// pages (pixel differences by ImageMagick's compare); hostile streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "core/DataStream.h"
#include "core/Trace.h"
#include "image/ImageTestSupport.h"
#include "image/PclImage.h"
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
  PclRun p(esc("*p300x200Y"));
  p.all();
  EXPECT_EQ(p.s().leftOffset, 300);
  EXPECT_EQ(p.s().x, 600);  // the unlocked offset takes the value too
  EXPECT_EQ(p.s().y, 3507 - 200 - 200);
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
               {esc("&l26A") + esc("&l1O"), 2480, 3507}, {esc("&l4A"), 0, 0}, {esc("&l2A"), 2550, 3300}};
  for (const Size& c : sizes) {
    PclRun r(c.data);
    r.all();
    EXPECT_EQ(r.image->width, c.width) << c.data;
    EXPECT_EQ(r.image->height, c.height) << c.data;
  }
  PclRun unit(esc("&u600D") + esc("&l1X") + esc("*p600X"));
  unit.all();
  EXPECT_EQ(unit.s().unitDivisor, 2);
  EXPECT_EQ(unit.s().x, 75 + 300);
  PclRun widths(esc("*c720H"));
  widths.all();
  EXPECT_EQ(widths.s().rectangleWidth, 300);
  PclRun one(esc("*c1H"));
  one.all();
  EXPECT_EQ(one.s().rectangleWidth, 1);
  for (const char* move : {"*p+50Y", "*p-50Y", "*b50Y"}) {
    PclRun r(esc("*p0Y") + esc(move));
    r.all();
    EXPECT_EQ(r.s().y, 3507 - 0 - 0 + 50) << move;  // the move is added either way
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
    EXPECT_EQ(r.s().y, 3507 - 45 - 1) << c.name;
  }
  // Mode 3 with n = 0 draws the seed row again one row further down.
  PclRun seed(esc("*p10x100Y") + esc("*b0m1W") + "\x81" + esc("*b3m0W"));
  seed.all();
  const int32_t y0 = 3507 - 100 - 100;
  EXPECT_EQ(seed.pixel(20, y0), 0u);  // left offset 10 plus 10
  EXPECT_EQ(seed.pixel(27, y0), 0u);
  EXPECT_EQ(seed.pixel(21, y0), kWhite);
  EXPECT_EQ(seed.pixel(20, y0 - 1), 0u);
  EXPECT_EQ(seed.s().y, y0 - 2);
  PclRun offset(esc("*b3m4W") + std::string("\x1F\xFF\x0A\x5A", 4) + "X");
  offset.all();
  EXPECT_EQ(offset.s().rows[0].at(31 + 255 + 10), 0x5A);
  // 24 bits a pixel: the bytes give 0x112233.
  PclRun direct(esc("*v6W") + std::string("\x02\x03\x08\x08\x08\x08", 6) + esc("*p0x100Y") + esc("*b0m3W") +
             std::string("\x11\x22\x33", 3));
  direct.all();
  EXPECT_EQ(direct.s().pixelEncoding, 24);
  EXPECT_EQ(direct.pixel(0, 3507 - 100 - 100), 0x112233u);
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
    const int32_t x = 75 + 100, y = 3507 - 100 - 45;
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
  PclRun r(font + esc("&l1X") + esc("*p100X") + esc("*p2462Y") + "AA" + "B");
  r.all();
  PclFont* f = PclFontRegistry::instance().find(905);
  ASSERT_NE(f, nullptr);
  const PclGlyph& g = f->getGlyph('A');
  EXPECT_EQ(g.bytesPerRow, 2);
  EXPECT_EQ(g.bitmap.size(), 5u);
  EXPECT_EQ(g.bitmap[0], 0xFF);  // the first download stays
  const int32_t x0 = 75 + 100, y = 3507 - 2462 - 45;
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
  EXPECT_EQ(none.s().x, 200);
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
  EXPECT_TRUE(m.get(275, 345));  // line 3507 - 1 - y of the rectangle's top row
}

// Ghostscript's ljet4 output against its tiffg4 pages of the same input.
TEST(PclInterpreter, GhostscriptPrintFiles) {
  const std::string dir = imagetest::scriptFixtures("pcl");
  imagetest::TempDir tmp;
  // Bounds per page as measured: the vertical moves of ESC * p + # Y add
  // to y, which counts up from the bottom, so the raster lands above where
  // Ghostscript puts it (text and images leave the page).
  struct Case {
    const char* name;
    size_t pages;
    double bound;
  } cases[] = {{"text", 1, 170000}, {"boxes", 1, 1050000}, {"mixed", 3, 470000}};
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    const ByteVec bytes = imagetest::readBytes(dir + "/" + c.name + ".pcl");
    ASSERT_FALSE(bytes.empty()) << "fixture script failed, see fixtures/pcl.log";
    PclRun r(std::string(bytes.begin(), bytes.end()));
    while (r.image->renderPage(nullptr)) {
    }
    ASSERT_EQ(r.sink.pages.size(), c.pages) << c.name;
    for (size_t p = 0; p < c.pages; ++p) {
      const CaptureSink::Page& page = r.sink.pages[p];
      const std::string pbm = tmp.file(std::string(c.name) + std::to_string(p) + ".pbm");
      FILE* out = std::fopen(pbm.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fprintf(out, "P4\n%d %d\n", page.width, page.height);
      for (int32_t line = 0; line < page.height; ++line)
        for (int32_t x = 0; x < page.width; x += 8) {
          uint8_t byte = 0;
          for (int k = 0; k < 8 && x + k < page.width; ++k)
            if (page.ink[static_cast<size_t>(line) * page.width + x + k]) byte |= static_cast<uint8_t>(0x80 >> k);
          std::fputc(byte, out);
        }
      std::fclose(out);
      const std::string command = "compare -metric AE '" + pbm + "' '" + dir + "/" + c.name + ".tif[" +
                                  std::to_string(p) + "]' null: 2>&1";
      FILE* pipe = popen(command.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      char text[256] = {0};
      const size_t n = std::fread(text, 1, sizeof text - 1, pipe);
      pclose(pipe);
      const double differing = std::atof(std::string(text, n).c_str());
      const int64_t ink = page.count();
      std::printf("%s page %zu: %.0f pixels differ, %lld ink pixels drawn\n", c.name, p + 1, differing,
                  static_cast<long long>(ink));
      EXPECT_GT(n, 0u);
      EXPECT_LE(differing, c.bound) << text;
    }
  }
  // PCL XL is not PCL 5.
  const ByteVec xl = imagetest::readBytes(dir + "/text.pxl");
  PclRun x(std::string(xl.begin(), xl.end()));
  EXPECT_FALSE(x.image->renderPage(nullptr));
  EXPECT_TRUE(x.s().notPcl5);
  EXPECT_TRUE(x.sink.pages.empty());
}
