// Reading an M01 code from image files: rendered pages saved as BMP, TIFF
// and PNM (some written by ImageMagick), the choice between the exact and
// the fuzzy decoder, the fuzzy second try, the result codes, palettes, the
// fuzzy search loop, the matrix extent and spot pitch, and turning pages
// upright (checked against ImageMagick's -rotate).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/M01PageTools.h"
#include "matrixcode/M01TestRenderer.h"
#include "matrixcode/MatrixCodeReader.h"
#include "matrixcode/MatrixImageDataSource.h"
#include "matrixcode/ScanFrame.h"

using namespace m01test;

namespace {

std::string path(const std::string& name) { return workDir("m01-reader") + "/" + name; }

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// ImageMagick: the PGM of page through the options into file (its format by
// its extension).
bool magick(const MatrixImage& page, const std::string& options, const std::string& file) {
  const std::string in = file + ".in.pgm";
  if (!writePgm(page, in)) return false;
  return run("convert '" + in + "' " + options + " '" + file + "'") == 0;
}

struct Read {
  bool ok = false;
  int32_t result = -1;
  ByteVec payload;
  M01ReadInfo info;
  bool bilevel = false;
  bool retry = false;
  std::string error;
};

Read readFile(const std::string& file, const std::string& type, bool retry = false, int32_t pageNr = 1,
              ProgressInfo* progress = nullptr) {
  TRACE_SCOPE("test");
  Read r;
  ByteBuffer payload;
  r.info.rotation = -7;  // a failure must leave it
  r.retry = retry;
  r.ok = readMatrixCode(file.c_str(), type.c_str(), pageNr, payload, r.info, r.bilevel, r.retry, r.result, progress);
  r.payload = payload.toVector();
  r.error = traceGetError();
  return r;
}

// Collects the trace lines written while it lives, for the names given.
class TraceCapture {
 public:
  explicit TraceCapture(const std::string& names) : names_(names) {
    file_ = std::tmpfile();
    traceSetStream(file_);
    traceSetOptions(names.c_str());
    traceSetMode(kTraceByList);
  }
  ~TraceCapture() {
    std::istringstream words(names_);
    for (std::string w; words >> w;) traceSetOptions(("-" + w).c_str());
    traceSetMode(kTraceOff);
    traceSetStream(stderr);
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }
  // The trace lines (without their "thread.scope[line]:" head).
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) {
      const size_t head = line.find("]:");
      out.push_back(head == std::string::npos ? line : line.substr(head + 2));
    }
    return out;
  }
  // Lines that start with prefix.
  size_t count(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  std::string names_;
  FILE* file_ = nullptr;
};

struct CodePage {
  ByteVec payload;
  RenderedCode code;
};

CodePage renderPage(size_t bytes, uint32_t seed, RenderParams p = RenderParams()) {
  CodePage c;
  c.payload = randomBytes(bytes, seed);
  std::string why;
  EXPECT_TRUE(renderM01(c.payload, p, c.code, &why)) << why;
  return c;
}

// The code page with a quarter of its data spots flipped: beyond correction.
CodePage withFlippedDataSpots(size_t bytes, uint32_t seed) {
  CodePage c = renderPage(bytes, seed);
  std::mt19937 rng(seed);
  MatrixImage& page = c.code.page;
  for (size_t i = 0; i < c.code.dataSpots.size(); ++i) {
    if (rng() % 4 != 0) continue;
    const int idx = c.code.dataSpots[i];
    const int r = idx / c.code.columns, col = idx % c.code.columns;
    const int x0 = c.code.quietZone + col * c.code.pitch, y0 = c.code.quietZone + r * c.code.pitch;
    const uint32_t v = page.getPixel(x0, y0) ? 0 : 1;
    for (int y = y0; y < y0 + c.code.spotSize; ++y)
      for (int x = x0; x < x0 + c.code.spotSize; ++x) page.setPixel(x, y, v);
  }
  return c;
}

}  // namespace

// ---- the exact path through files ----

TEST(M01Reader, BilevelPagesInEveryFileFormatDecodeExactly) {
  const CodePage c = renderPage(300, 1);
  const MatrixImage& page = c.code.page;
  MatrixImage bmpPage(page);
  ASSERT_TRUE(bmpPage.saveFormat(path("bilevel.bmp").c_str(), "bmp", nullptr));
  ASSERT_TRUE(magick(page, "-compress Group4", path("bilevel-g4.tif")));
  ASSERT_TRUE(magick(page, "-depth 8", path("bilevel-grey.tif")));
  ASSERT_TRUE(magick(page, "", path("bilevel.pbm")));  // 1 = black: a white-first pair
  ASSERT_TRUE(writePgm(page, path("bilevel.pgm")));
  struct Case {
    const char* file;
    const char* type;
  } cases[] = {{"bilevel.bmp", "bmp"},      {"bilevel-g4.tif", "tif"}, {"bilevel-g4.tif", "tiff"},
               {"bilevel-grey.tif", "tif"}, {"bilevel.pbm", "pbm"},    {"bilevel.pgm", "pgm"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " as " + k.type);
    const Read r = readFile(path(k.file), k.type, true);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.result, kM01Decoded);
    EXPECT_EQ(r.payload, c.payload);
    EXPECT_TRUE(r.bilevel);
    EXPECT_FALSE(r.retry);  // no second try was needed
    EXPECT_EQ(r.info.rotation, 0);
    EXPECT_EQ(r.info.nonvis, 0);
  }
}

TEST(M01Reader, SecondPageOfATiffIsRead) {
  const CodePage first = renderPage(50, 2);
  const CodePage second = renderPage(120, 3);
  ASSERT_TRUE(writePgm(first.code.page, path("p1.pgm")));
  ASSERT_TRUE(writePgm(second.code.page, path("p2.pgm")));
  ASSERT_EQ(run("convert '" + path("p1.pgm") + "' '" + path("p2.pgm") + "' -compress Group4 '" +
                path("two-pages.tif") + "'"),
            0);
  const Read r2 = readFile(path("two-pages.tif"), "tif", false, 2);
  EXPECT_EQ(r2.result, kM01Decoded) << r2.error;
  EXPECT_EQ(r2.payload, second.payload);
  const Read r1 = readFile(path("two-pages.tif"), "tif", false, 1);
  EXPECT_EQ(r1.payload, first.payload);
  const Read r3 = readFile(path("two-pages.tif"), "tif", false, 3);
  EXPECT_FALSE(r3.ok);
  EXPECT_EQ(r3.result, kM01OtherFailure);
  EXPECT_NE(r3.error.find("pageNr-1 >= nrOfPages"), std::string::npos) << r3.error;
}

TEST(M01Reader, FailuresGiveTheirResultCodes) {
  // A blank bilevel page: nothing found, payload and rotation untouched.
  MatrixImage blank;
  blank.resizeImage(400, 300, 1);
  std::fill(blank.pixels.begin(), blank.pixels.end(), 0xFF);
  ASSERT_TRUE(blank.saveFormat(path("blank.bmp").c_str(), "bmp", nullptr));
  {
    TRACE_SCOPE("test");
    ByteBuffer payload;
    payload.setFromVector(ByteVec{1, 2, 3});
    M01ReadInfo info;
    info.rotation = 270;
    bool bilevel = false, retry = false;
    int32_t result = -1;
    EXPECT_FALSE(readMatrixCode(path("blank.bmp").c_str(), "bmp", 1, payload, info, bilevel, retry, result, nullptr));
    EXPECT_EQ(result, kM01NotFound);
    EXPECT_EQ(payload.toVector(), (ByteVec{1, 2, 3}));
    EXPECT_EQ(info.rotation, 270);
    EXPECT_TRUE(bilevel);
    EXPECT_FALSE(retry);
  }

  // Many flipped spots: found, but beyond correction.
  CodePage c = withFlippedDataSpots(200, 4);
  MatrixImage& page = c.code.page;
  ASSERT_TRUE(page.saveFormat(path("damaged.bmp").c_str(), "bmp", nullptr));
  const Read damaged = readFile(path("damaged.bmp"), "bmp");
  EXPECT_FALSE(damaged.ok);
  EXPECT_EQ(damaged.result, kM01TooManyBitErrors) << damaged.error;
  EXPECT_TRUE(damaged.payload.empty());

  // Files that cannot be loaded.
  const Read missing = readFile(path("no-such-file.bmp"), "bmp");
  EXPECT_EQ(missing.result, kM01OtherFailure);
  EXPECT_FALSE(missing.error.empty());
  std::ofstream(path("garbage.xyz")) << "not an image";
  const Read unknown = readFile(path("garbage.xyz"), "xyz");
  EXPECT_EQ(unknown.result, kM01OtherFailure);
  EXPECT_NE(unknown.error.find("xyz"), std::string::npos) << unknown.error;
  std::ofstream(path("garbage.bmp")) << "BM not really";
  const Read broken = readFile(path("garbage.bmp"), "bmp");
  EXPECT_EQ(broken.result, kM01OtherFailure);
  EXPECT_FALSE(broken.error.empty());
}

TEST(M01Reader, PageWithoutMarksIsAnsweredWithoutASearch) {
  // Fewer than 400 pixels darker than three quarters grey (192): "no code
  // found" before either decoder; 400 are searched. Dark pixels scattered one by one.
  // The page is 500 pixels wide, so a row ends in 4 pixels past whole
  // groups of eight; edge: the dark pixels in those last columns.
  auto page = [](int bpp, int dark, uint32_t ink, bool edge = false) {
    MatrixImage p;
    p.resizeImage(500, 400, bpp);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 500; ++x) p.setPixel(x, y, bpp == 1 ? 1 : bpp == 8 ? 255 : 0xFFFFFF);
    for (int i = 0; i < dark; ++i)
      if (edge)
        p.setPixel(496 + i % 4, i / 4, ink);
      else
        p.setPixel(7 + (i * 13) % 480, 5 + (i * 7) % 390, ink);
    return p;
  };
  struct Case {
    const char* name;
    MatrixImage page;
    bool searched;
  } cases[] = {{"blank1.bmp", page(1, 0, 0), false},         {"dots1.bmp", page(1, 399, 0), false},
               {"dots1-400.bmp", page(1, 400, 0), true},     {"light8.bmp", page(8, 2000, 192), false},
               {"dots8.bmp", page(8, 399, 191), false},      {"dots8-400.bmp", page(8, 400, 191), true},
               {"grey8-400.bmp", page(8, 400, 128), true},   {"light8-bits.bmp", page(8, 2000, 0xDF), false},
               {"blank24.bmp", page(24, 0, 0), false},       {"dots24-400.bmp", page(24, 400, 0xBFBFBF), true},
               {"edge8.bmp", page(8, 399, 0, true), false},  {"edge8-400.bmp", page(8, 400, 0, true), true}};
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.page.saveFormat(path(k.name).c_str(), "bmp", nullptr));
    TraceCapture trace("matrixcode2fileWMM");
    const Read r = readFile(path(k.name), "bmp", true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.result, kM01NotFound) << r.error;
    EXPECT_NE(r.error.find("no spotmatrix found"), std::string::npos) << r.error;
    EXPECT_EQ(trace.count("fewer than 400 dark pixels") > 0, !k.searched);
    EXPECT_EQ(trace.count("exact, trcDir=") + trace.count("fuzzy") > 0, k.searched);
  }
}

TEST(M01Reader, LoadFailureWithoutOwnTextSaysWhatCouldNotBeLoaded) {
  // The registry's PNM reader refuses an empty file; whatever it says, the
  // text names a reason and the result is "other failure".
  std::ofstream(path("empty.pgm")).close();
  const Read r = readFile(path("empty.pgm"), "pgm");
  EXPECT_EQ(r.result, kM01OtherFailure);
  EXPECT_FALSE(r.error.empty());
}

TEST(M01Reader, SecondFuzzyTryOnlyWhenAllowedAndTheFirstWasExact) {
  // A bilevel page with a black bar: marks, but no code.
  MatrixImage blank;
  blank.resizeImage(300, 300, 1);
  std::fill(blank.pixels.begin(), blank.pixels.end(), 0xFF);
  for (int y = 140; y < 146; ++y)
    for (int x = 20; x < 280; ++x) blank.setPixel(x, y, 0);
  ASSERT_TRUE(blank.saveFormat(path("blank-retry.bmp").c_str(), "bmp", nullptr));
  {
    TraceCapture trace("matrixcode2fileWMM");
    const Read r = readFile(path("blank-retry.bmp"), "bmp", false);
    EXPECT_EQ(r.result, kM01NotFound);
    EXPECT_TRUE(r.bilevel);
    EXPECT_FALSE(r.retry);
    EXPECT_EQ(trace.count("fuzzy"), 0u);
  }
  {
    TraceCapture trace("matrixcode2fileWMM");
    const Read r = readFile(path("blank-retry.bmp"), "bmp", true);
    EXPECT_EQ(r.result, kM01NotFound) << r.error;
    EXPECT_FALSE(r.bilevel);  // the fuzzy try was the last
    EXPECT_FALSE(r.retry);    // made, but it failed
    EXPECT_EQ(trace.count("exact, trcDir="), 1u);
    EXPECT_EQ(trace.count("fuzzy"), 1u);
    EXPECT_NE(r.error.find("no spotmatrix found"), std::string::npos) << r.error;
  }
  // A grey page is read by the fuzzy decoder at once; retry changes nothing.
  MatrixImage grey;
  grey.resizeImage(300, 300, 8);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) grey.setPixel(x, y, static_cast<uint32_t>(100 + (x + y) % 3));
  ASSERT_TRUE(writePgm(grey, path("grey-retry.pgm")));
  {
    TraceCapture trace("matrixcode2fileWMM");
    const Read r = readFile(path("grey-retry.pgm"), "pgm", true);
    EXPECT_EQ(r.result, kM01NotFound) << r.error;
    EXPECT_FALSE(r.bilevel);
    EXPECT_FALSE(r.retry);
    EXPECT_EQ(trace.count("exact, trcDir="), 0u);
    EXPECT_EQ(trace.count("fuzzy"), 1u);
  }
}

// ---- the black-and-white test ----

namespace {
// What matrixcode2fileWMM gives for the page; bilevel and posnr start at the
// values given, so that a check sees the call set them.
struct WmmCall {
  int rc = -1;
  ByteVec payload;
  int posnr = -1;
  bool bilevel = false;
};

WmmCall callWmm(MatrixImage page, bool forceFuzzy, bool bilevelBefore, int posnrBefore = -1) {
  WmmCall r;
  r.bilevel = bilevelBefore;
  r.posnr = posnrBefore;
  PixRect area;
  float pitch = 0;
  r.rc = matrixcode2fileWMM(page, forceFuzzy, r.payload, r.posnr, area, pitch, r.bilevel, nullptr, "", "");
  return r;
}
}  // namespace

TEST(M01Reader, BlackAndWhiteTestAllowsOneGreyLevel) {
  const CodePage c = renderPage(150, 5);
  MatrixImage oneGrey = onWhitePage(c.code.page, c.code.page.width, c.code.page.height, 0, 0);
  oneGrey.setPixel(1, 1, 128);
  oneGrey.setPixel(2, 1, 128);
  MatrixImage twoGreys(oneGrey);
  twoGreys.setPixel(oneGrey.width - 2, oneGrey.height - 2, 129);
  {
    TRACE_SCOPE("test");
    TraceCapture trace("isBlackAndWhite");
    const WmmCall w = callWmm(oneGrey, false, false);
    EXPECT_EQ(w.rc, 0) << traceGetError();
    EXPECT_TRUE(w.bilevel);
    EXPECT_EQ(w.posnr, 0);
    EXPECT_EQ(w.payload, c.payload);
    EXPECT_EQ(trace.count("true"), 1u);
    EXPECT_EQ(trace.count("found"), 0u);
  }
  {
    TRACE_SCOPE("test");
    TraceCapture trace("isBlackAndWhite");
    EXPECT_FALSE(callWmm(twoGreys, false, true).bilevel);
    EXPECT_EQ(trace.count("found 129!=128"), 1u) << trace.text();
    EXPECT_NE(trace.text().find("bpp=8, siz=(" + std::to_string(oneGrey.width) + "," +
                                std::to_string(oneGrey.height) + ")"),
              std::string::npos);
  }
  {
    // A 1-bit page is black and white without a look at its pixels.
    TRACE_SCOPE("test");
    TraceCapture trace("isBlackAndWhite");
    const WmmCall w = callWmm(c.code.page, false, false);
    EXPECT_EQ(w.rc, 0);
    EXPECT_TRUE(w.bilevel);
    EXPECT_EQ(w.payload, c.payload);
    EXPECT_EQ(trace.count("bpp=1, siz="), 1u);
    EXPECT_EQ(trace.count("true"), 0u);
  }
  {
    // Forced fuzzy: no black-and-white test at all.
    TRACE_SCOPE("test");
    TraceCapture trace("isBlackAndWhite");
    EXPECT_FALSE(callWmm(oneGrey, true, true).bilevel);
    EXPECT_EQ(trace.count("bpp="), 0u);
  }
}

TEST(M01Reader, TrueColourPageGoesToTheFuzzyDecoder) {
  const CodePage c = renderPage(100, 6);
  ASSERT_TRUE(magick(c.code.page, "-type TrueColor", path("colour.ppm")));
  TraceCapture trace("matrixcode2fileWMM isBlackAndWhite");
  const Read r = readFile(path("colour.ppm"), "ppm", true);
  EXPECT_EQ(r.result, kM01Decoded) << r.error;
  EXPECT_EQ(r.payload, c.payload);
  EXPECT_FALSE(r.bilevel);
  EXPECT_FALSE(r.retry);
  EXPECT_EQ(trace.count("bpp=24"), 1u) << trace.text();
  EXPECT_EQ(trace.count("exact, trcDir="), 0u);
}

// ---- palettes ----

TEST(M01Reader, UnsupportedGreyPaletteIsRefused) {
  // Colour-mapped TGA files keep their palette through the loader: a grey
  // ramp from mid grey up to white is refused, one from white down to
  // black is turned around and read.
  const CodePage c = renderPage(80, 8);
  MatrixImage code(c.code.page);
  auto writeTga = [&](const std::string& file, auto entry, auto index) {
    const int w = code.width, h = code.height;
    std::vector<uint8_t> tga(18 + 768 + static_cast<size_t>(w) * h, 0);
    tga[1] = 1;  // colour map
    tga[2] = 1;  // colour-mapped
    tga[5] = 0;
    tga[6] = 1;  // 256 entries
    tga[7] = 24;
    tga[12] = static_cast<uint8_t>(w);
    tga[13] = static_cast<uint8_t>(w >> 8);
    tga[14] = static_cast<uint8_t>(h);
    tga[15] = static_cast<uint8_t>(h >> 8);
    tga[16] = 8;
    tga[17] = 0x20;  // rows from the top
    for (int i = 0; i < 256; ++i) tga[18 + 3 * i] = tga[19 + 3 * i] = tga[20 + 3 * i] = entry(i);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) tga[18 + 768 + static_cast<size_t>(y) * w + x] = index(greyAt(code, x, y));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(tga.data()),
                                                static_cast<std::streamsize>(tga.size()));
  };
  writeTga(path("midgrey.tga"), [](int i) { return static_cast<uint8_t>(128 + i / 2); },
           [](int g) { return static_cast<uint8_t>(g == 0 ? 0 : 255); });
  writeTga(path("whitefirst.tga"), [](int i) { return static_cast<uint8_t>(255 - i); },
           [](int g) { return static_cast<uint8_t>(255 - g); });
  const Read refused = readFile(path("midgrey.tga"), "tga");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.result, kM01OtherFailure);
  EXPECT_NE(refused.error.find("PAL with p[0]=0x808080, p[255]=0xffffff not supported"), std::string::npos)
      << refused.error;
  const Read inverted = readFile(path("whitefirst.tga"), "tga");
  EXPECT_EQ(inverted.result, kM01Decoded) << inverted.error;
  EXPECT_EQ(inverted.payload, c.payload);
  EXPECT_TRUE(inverted.bilevel);
}

// ---- turning pages ----

namespace {
// A small asymmetric page: the top-left quarter dark grey, one white pixel.
MatrixImage markedPage(int w, int h) {
  MatrixImage page;
  page.resizeImage(w, h, 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page.setPixel(x, y, static_cast<uint32_t>((x < w / 2 && y < h / 3) ? 40 : 200 + x % 7));
  page.setPixel(1, 0, 255);
  return page;
}

bool samePixels(const std::string& a, const std::string& b) {
  MatrixImage pa, pb;
  if (!readPgm(a, pa) || !readPgm(b, pb) || pa.width != pb.width || pa.height != pb.height) return false;
  for (int y = 0; y < pa.height; ++y)
    for (int x = 0; x < pa.width; ++x)
      if (pa.getPixel(x, y) != pb.getPixel(x, y)) return false;
  return true;
}
}  // namespace

TEST(M01Reader, TurningAgreesWithImageMagick) {
  const MatrixImage page = markedPage(37, 23);
  ASSERT_TRUE(writePgm(page, path("turn-in.pgm")));
  // Our angle counts counter-clockwise; ImageMagick's -rotate clockwise.
  struct Case {
    int angle;
    int magickDegrees;
  } cases[] = {{90, 270}, {180, 180}, {270, 90}, {-90, 90}, {-180, 180}, {-270, 270}, {0, 0}, {360, 0}, {-360, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.angle);
    const std::string ours = path("turn-" + std::to_string(k.angle) + ".pgm");
    const std::string theirs = path("turn-magick-" + std::to_string(k.angle) + ".pgm");
    EXPECT_TRUE(rotate2Zero(k.angle, path("turn-in.pgm").c_str(), "pgm", ours.c_str(), "pgm")) << traceGetError();
    ASSERT_EQ(run("convert '" + path("turn-in.pgm") + "' -rotate " + std::to_string(k.magickDegrees) + " '" + theirs + "'"), 0);
    EXPECT_TRUE(samePixels(ours, theirs));
  }
  // From TIFF to BMP: the first page is read, the format changes.
  ASSERT_EQ(run("convert '" + path("turn-in.pgm") + "' '" + path("turn-in.tif") + "'"), 0);
  EXPECT_TRUE(rotate2Zero(90, path("turn-in.tif").c_str(), "tif", path("turn-out.bmp").c_str(), "bmp")) << traceGetError();
  ASSERT_EQ(run("convert '" + path("turn-out.bmp") + "' -depth 8 '" + path("turn-out.pgm") + "'"), 0);
  EXPECT_TRUE(samePixels(path("turn-out.pgm"), path("turn-magick-90.pgm")));
  // A bilevel G4 page (min-is-white, kept at one bit a pixel) into TIFF and BMP.
  ASSERT_EQ(run("convert '" + path("turn-in.pgm") + "' -threshold 50% -type bilevel -compress Group4 '" +
                path("turn-bw.tif") + "' && convert '" + path("turn-bw.tif") + "' -rotate 270 -depth 8 '" +
                path("turn-bw-magick.pgm") + "'"),
            0);
  for (const char* type : {"tif", "bmp"}) {
    SCOPED_TRACE(type);
    const std::string out = path(std::string("turn-bw-out.") + type);
    EXPECT_TRUE(rotate2Zero(90, path("turn-bw.tif").c_str(), "tif", out.c_str(), type)) << traceGetError();
    ASSERT_EQ(run("convert '" + out + "' -depth 8 '" + path("turn-bw-out.pgm") + "'"), 0);
    EXPECT_TRUE(samePixels(path("turn-bw-out.pgm"), path("turn-bw-magick.pgm")));
  }
}

TEST(M01Reader, TurningTheWayTheDecoderTurnedItsCopy) {
  // The decoder's copy after one quarter turn is what rotate2Zero(90) writes.
  const MatrixImage page = markedPage(30, 20);
  ASSERT_TRUE(writePgm(page, path("copy-in.pgm")));
  DMatrixCodeWMM decoder(page);
  decoder.nOrientations = 4;
  int posnr = 0;
  decoder.nextPosnr(posnr);
  ASSERT_EQ(posnr, 1);
  ASSERT_TRUE(writePgm(decoder, path("copy-turned.pgm")));
  ASSERT_TRUE(rotate2Zero(posnr * 90, path("copy-in.pgm").c_str(), "pgm", path("copy-out.pgm").c_str(), "pgm"));
  EXPECT_TRUE(samePixels(path("copy-turned.pgm"), path("copy-out.pgm")));
}

TEST(M01Reader, TurningRefusesBadAnglesAndLeavesSameFileAlone) {
  const MatrixImage page = markedPage(10, 8);
  ASSERT_TRUE(writePgm(page, path("same.pgm")));
  for (int angle : {450, 45, 91, -45, 720}) {
    SCOPED_TRACE(angle);
    TRACE_SCOPE("test");
    EXPECT_FALSE(rotate2Zero(angle, path("same.pgm").c_str(), "pgm", path("bad.pgm").c_str(), "pgm"));
    EXPECT_NE(std::string(traceGetError()).find("Invalid angle(" + std::to_string(angle) + ")"), std::string::npos);
  }
  // Same name and type with 0 or 360: nothing is read or written, even a
  // file that is no image.
  std::ofstream(path("not-an-image.pgm")) << "junk";
  EXPECT_TRUE(rotate2Zero(360, path("not-an-image.pgm").c_str(), "pgm", path("not-an-image.pgm").c_str(), "pgm"));
  EXPECT_TRUE(rotate2Zero(0, path("not-an-image.pgm").c_str(), "pgm", path("not-an-image.pgm").c_str(), "pgm"));
  // Another type is a real copy.
  EXPECT_FALSE(rotate2Zero(0, path("not-an-image.pgm").c_str(), "pgm", path("not-an-image.bmp").c_str(), "bmp"));
  EXPECT_FALSE(rotate2Zero(90, path("missing.pgm").c_str(), "pgm", path("out.pgm").c_str(), "pgm"));
  // A palette survives the turn: a 1-bit page stays bilevel with its colours.
  const CodePage c = renderPage(40, 7);
  MatrixImage bilevel(c.code.page);
  ASSERT_TRUE(bilevel.saveFormat(path("bilevel-turn.pbm").c_str(), "pbm", nullptr));
  ASSERT_TRUE(rotate2Zero(180, path("bilevel-turn.pbm").c_str(), "pbm", path("bilevel-turned.pbm").c_str(), "pbm"));
  ASSERT_TRUE(rotate2Zero(180, path("bilevel-turned.pbm").c_str(), "pbm", path("bilevel-back.pbm").c_str(), "pbm"));
  const Read back = readFile(path("bilevel-back.pbm"), "pbm");
  EXPECT_EQ(back.result, kM01Decoded) << back.error;
  EXPECT_EQ(back.payload, c.payload);
}

// ---- the fuzzy path end to end ----

namespace {
// The rendered code on a white grey page, blurred by ImageMagick so that it
// is no longer black and white; saved as PGM.
std::string greyCodeFile(const CodePage& c, const std::string& name, const std::string& extra = "") {
  const MatrixImage page = onWhitePage(c.code.page, c.code.page.width + 40, c.code.page.height + 30, 25, 15);
  const std::string file = path(name + ".pgm");
  EXPECT_TRUE(magick(page, "-blur 0x0.7 " + extra + " -depth 8", file));
  return file;
}
}  // namespace

TEST(M01Reader, GreyPageIsReadByTheFuzzyDecoder) {
  const CodePage c = renderPage(300, 11);
  const std::string file = greyCodeFile(c, "fuzzy-upright");
  TraceCapture trace("DMatrixCodeWMM::decode matrixcode2fileWMM");
  const Read r = readFile(file, "pgm", true);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result, kM01Decoded);
  EXPECT_EQ(r.payload, c.payload);
  EXPECT_FALSE(r.bilevel);
  EXPECT_FALSE(r.retry);
  EXPECT_EQ(r.info.rotation, 0);
  // Spot centres of the first and last columns and rows, as placed.
  const int pitch = c.code.pitch;
  EXPECT_NEAR(r.info.spotPitch, pitch, 0.25);
  EXPECT_NEAR(r.info.area.x0, 25 + c.code.centreX(0), 2);
  EXPECT_NEAR(r.info.area.y0, 15 + c.code.centreY(0), 2);
  EXPECT_NEAR(r.info.area.x1, 25 + c.code.centreX(c.code.columns - 1), 2);
  EXPECT_NEAR(r.info.area.y1, 15 + c.code.centreY(c.code.rows - 1), 2);
  EXPECT_EQ(trace.count("posnr=0"), 1u);
  EXPECT_EQ(trace.count("posnr=2"), 0u);
  EXPECT_EQ(trace.count("nParmSet=0"), 1u);
  EXPECT_EQ(trace.count("nParmSet=1"), 0u);  // set 1's locator is never built
  EXPECT_EQ(trace.count("matrix decoded at "), 1u);
}

TEST(M01Reader, UpsideDownPageIsReadAtTheSecondOrientationAndTurnedBack) {
  const CodePage c = renderPage(200, 12);
  const std::string file = greyCodeFile(c, "fuzzy-180", "-rotate 180");
  std::vector<std::string> lines;
  Read r;
  {
    TraceCapture trace("DMatrixCodeWMM::decode");
    r = readFile(file, "pgm");
    lines = trace.lines();
  }
  EXPECT_EQ(r.result, kM01Decoded) << r.error;
  EXPECT_EQ(r.payload, c.payload);
  EXPECT_EQ(r.info.rotation, 180);
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("posnr=0"));
  EXPECT_TRUE(has("posnr=2"));
  EXPECT_FALSE(has("posnr=1"));
  EXPECT_FALSE(has("posnr=3"));
  // Turned upright by the reported rotation, it reads at the first orientation.
  const std::string upright = path("fuzzy-180-upright.pgm");
  ASSERT_TRUE(rotate2Zero(r.info.rotation, file.c_str(), "pgm", upright.c_str(), "pgm")) << traceGetError();
  const Read again = readFile(upright, "pgm");
  EXPECT_EQ(again.result, kM01Decoded) << again.error;
  EXPECT_EQ(again.payload, c.payload);
  EXPECT_EQ(again.info.rotation, 0);
}

namespace {
// The orientations and parameter sets the fuzzy search of the page went
// through, the candidates tried and the locator answers; the candidates
// never repeat in a row.
struct SearchOrder {
  Read read;
  std::vector<std::string> order;
  std::vector<std::string> lines;
  size_t tried = 0;
  size_t asked = 0;
};

SearchOrder searchOrderOf(const std::string& file) {
  SearchOrder s;
  {
    TraceCapture trace("DMatrixCodeWMM::decode matrixcode2fileWMM");
    s.read = readFile(file, "pgm", true);
    s.lines = trace.lines();
  }
  std::string last;
  for (const std::string& line : s.lines) {
    if (line.rfind("posnr=", 0) == 0 || line.rfind("nParmSet=", 0) == 0) s.order.push_back(line);
    if (line.rfind("locret=", 0) == 0) ++s.asked;
    if (line.rfind("at (", 0) == 0) {
      EXPECT_NE(line, last);
      last = line;
      ++s.tried;
    }
  }
  return s;
}

const std::vector<std::string> kFourOrientations = {"posnr=0",    "nParmSet=0", "nParmSet=1", "posnr=2",
                                                    "nParmSet=0", "nParmSet=1", "posnr=3",    "nParmSet=0",
                                                    "nParmSet=1", "posnr=1",    "nParmSet=0", "nParmSet=1"};
}  // namespace

TEST(M01Reader, PageWithoutACandidateIsSearchedUprightAndUpsideDownOnly) {
  // Grey text-like blocks, no code: no candidate comes as far as a marker
  // and its frame, so neither the scan frame nor the quarter turns follow.
  MatrixImage page;
  page.resizeImage(360, 260, 8);
  std::mt19937 rng(13);
  for (int y = 0; y < 260; ++y)
    for (int x = 0; x < 360; ++x) page.setPixel(x, y, 235 + rng() % 20);
  for (int line = 0; line < 8; ++line)
    for (int x = 20; x < 330; x += 9)
      for (int dy = 0; dy < 12; ++dy)
        for (int dx = 0; dx < 6; ++dx)
          if ((x * 7 + dy * 3 + dx) % 5 != 0) page.setPixel(x + dx, 20 + 28 * line + dy, 30 + rng() % 40);
  ASSERT_TRUE(writePgm(page, path("text.pgm")));
  const SearchOrder s = searchOrderOf(path("text.pgm"));
  EXPECT_FALSE(s.read.ok);
  EXPECT_EQ(s.read.result, kM01NotFound) << s.read.error;
  EXPECT_NE(s.read.error.find("no spotmatrix found"), std::string::npos);
  EXPECT_FALSE(s.read.bilevel);
  EXPECT_EQ(s.order, std::vector<std::string>(kFourOrientations.begin(), kFourOrientations.begin() + 6));
  EXPECT_GT(s.tried, 0u);
  EXPECT_EQ(std::count(s.lines.begin(), s.lines.end(), "normalized scan"), 0);
  EXPECT_EQ(std::count(s.lines.begin(), s.lines.end(), "quarter turns"), 0);
  EXPECT_NE(std::find(s.lines.begin(), s.lines.end(), "no spotmatrix found"), s.lines.end());
}

TEST(M01Reader, CodeWithUnreadableMetaInfoIsSearchedInFourOrientationsWithBothParameterSets) {
  // A code of 7 px pitch whose meta-info spots are all inverted: its markers
  // are found, its meta-info in no orientation. The region is shaped like a
  // code and its pitch is above what the stages measure, so all four
  // orientations (0, 2, then the quarter turns 3 and 1) follow on the page
  // scaled to the nominal pitch, then the quarter turns of the page as
  // delivered, and last all four orientations on the region resampled at
  // 90 %; each with sets 0 and 1.
  RenderParams params;
  params.spotSize = 5;
  params.spotGap = 2;
  CodePage c = renderPage(100, 17, params);
  for (const int idx : c.code.metaSpots) {
    const int r = idx / c.code.columns, col = idx % c.code.columns;
    const int x0 = c.code.quietZone + col * c.code.pitch, y0 = c.code.quietZone + r * c.code.pitch;
    const uint32_t v = c.code.page.getPixel(x0, y0) ? 0 : 1;
    for (int y = y0; y < y0 + c.code.spotSize; ++y)
      for (int x = x0; x < x0 + c.code.spotSize; ++x) c.code.page.setPixel(x, y, v);
  }
  const SearchOrder s = searchOrderOf(greyCodeFile(c, "meta-inverted"));
  EXPECT_FALSE(s.read.ok);
  EXPECT_EQ(s.read.result, kM01NotFound) << s.read.error;
  EXPECT_NE(s.read.error.find("no spotmatrix found"), std::string::npos);
  std::vector<std::string> all(kFourOrientations.begin(), kFourOrientations.begin() + 6);
  all.insert(all.end(), kFourOrientations.begin(), kFourOrientations.end());
  all.insert(all.end(), kFourOrientations.begin() + 6, kFourOrientations.end());
  all.insert(all.end(), kFourOrientations.begin(), kFourOrientations.end());
  EXPECT_EQ(s.order, all);
  EXPECT_GT(s.tried, 0u);
  EXPECT_EQ(std::count(s.lines.begin(), s.lines.end(), "normalized scan"), 1);
  EXPECT_EQ(std::count(s.lines.begin(), s.lines.end(), "quarter turns"), 1);
  EXPECT_EQ(std::count(s.lines.begin(), s.lines.end(), "last search"), 1);
}

namespace {
// Records what the decoder reports; asks to cancel from the given step on.
class RecordingHandler : public ProgressHandler {
 public:
  explicit RecordingHandler(size_t cancelAt = SIZE_MAX) : cancelAt_(cancelAt) {}
  bool shouldEscape() override { return values.size() >= cancelAt_; }
  void set(double fraction) override { values.push_back(fraction); }
  std::vector<double> values;

 private:
  size_t cancelAt_;
};
}  // namespace

TEST(M01Reader, DataStageReportsProgressAndACancelBecomesAFailure) {
  const CodePage c = renderPage(150, 14);
  const std::string file = greyCodeFile(c, "fuzzy-progress");
  {
    RecordingHandler handler;
    ProgressInfo progress(nullptr, &handler, 0.2, 0.6);
    const Read r = readFile(file, "pgm", false, 1, &progress);
    EXPECT_EQ(r.result, kM01Decoded) << r.error;
    // The upper 70 % of [0.2, 0.6]: its half, three quarters and end.
    ASSERT_EQ(handler.values.size(), 3u);
    EXPECT_NEAR(handler.values[0], 0.2 + 0.4 * (0.3 + 0.7 * 0.5), 1e-9);
    EXPECT_NEAR(handler.values[1], 0.2 + 0.4 * (0.3 + 0.7 * 0.75), 1e-9);
    EXPECT_NEAR(handler.values[2], 0.6, 1e-9);
  }
  for (size_t cancelAt : {0u, 2u}) {
    SCOPED_TRACE(cancelAt);
    RecordingHandler handler(cancelAt);
    ProgressInfo progress(nullptr, &handler);
    const Read r = readFile(file, "pgm", false, 1, &progress);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.result, kM01OtherFailure);
    EXPECT_NE(r.error.find("Operation aborted by user."), std::string::npos) << r.error;
    EXPECT_TRUE(r.payload.empty());
    EXPECT_EQ(r.info.rotation, -7);
  }
  {
    // A progress value holding the cancel mark cancels as well.
    double value = -1;
    ProgressInfo progress(&value, nullptr);
    const Read r = readFile(file, "pgm", false, 1, &progress);
    EXPECT_EQ(r.result, kM01OtherFailure);
    EXPECT_NE(r.error.find("Operation aborted by user."), std::string::npos) << r.error;
  }
}

TEST(M01Reader, FailingMarkerNetRecognitionEndsTheSearchBeforeAnyCandidate) {
  // On a code page the recognition succeeds and the search goes on; on a
  // page without squares it fails and no candidate is tried.
  const CodePage c = renderPage(100, 15);
  const std::string file = greyCodeFile(c, "fuzzy-mrknet");
  // A dark page without squares (a light one has no marks and is not searched).
  MatrixImage blank;
  blank.resizeImage(200, 150, 8);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) blank.setPixel(x, y, static_cast<uint32_t>(40 + (x * 3 + y) % 9));
  ASSERT_TRUE(writePgm(blank, path("mrknet-blank.pgm")));
  struct Case {
    std::string file;
    bool decodes;
  } cases[] = {{file, true}, {path("mrknet-blank.pgm"), false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    std::vector<std::string> lines;
    Read r;
    {
      TraceCapture trace("recognize-mrknet DMatrixCodeWMM::decode");
      r = readFile(k.file, "pgm");
      lines = trace.lines();
    }
    size_t candidates = 0, orientations = 0;
    for (const std::string& line : lines) {
      orientations += line.rfind("posnr=", 0) == 0 ? 1 : 0;
      candidates += line.rfind("at (", 0) == 0 ? 1 : 0;
    }
    if (k.decodes) {
      EXPECT_EQ(r.result, kM01Decoded) << r.error;
      EXPECT_GT(candidates, 0u);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.result, kM01OtherFailure) << r.error;
      EXPECT_EQ(r.error.find("no spotmatrix found"), std::string::npos) << r.error;
      EXPECT_EQ(orientations, 0u);
      EXPECT_EQ(candidates, 0u);
    }
  }
}

TEST(M01Reader, CodeCutByThePageEdgeIsIncomplete) {
  const CodePage c = renderPage(600, 16);
  MatrixImage page = onWhitePage(c.code.page, c.code.page.width + 40, c.code.page.height / 2 + 15, 25, 15);
  ASSERT_TRUE(magick(page, "-blur 0x0.7 -depth 8", path("fuzzy-cut.pgm")));
  const Read r = readFile(path("fuzzy-cut.pgm"), "pgm");
  EXPECT_FALSE(r.ok);
  // The marker net runs off the page in the data stage.
  EXPECT_EQ(r.result, kM01Incomplete) << r.error;
  EXPECT_EQ(r.error.rfind("out-of-range(", 0), 0u) << r.error;
  EXPECT_TRUE(r.payload.empty());
}

namespace {
// One candidate of a trace of uptoMetaInfo and the grid calibration search.
struct CandidateTrace {
  double estimate = -1;
  int gridCalls = 0;
  int meshes = 0;          // calibration meshes that were measured
  bool isolatedFirst = false;
};

std::vector<CandidateTrace> candidateTraces(const std::vector<std::string>& lines) {
  std::vector<CandidateTrace> out;
  for (const std::string& line : lines) {
    if (line.rfind("upperLeft(", 0) == 0) {
      out.emplace_back();
      continue;
    }
    if (out.empty()) continue;
    CandidateTrace& c = out.back();
    if (const size_t at = line.find("spotSizEstim="); at != std::string::npos) {
      c.estimate = std::stod(line.substr(at + 13));
    } else if (line.rfind("UL(", 0) == 0) {
      ++c.gridCalls;
    } else if (line.rfind("estimate distance between spots", 0) == 0) {
      if (c.meshes == 0 && c.gridCalls == 0) c.isolatedFirst = true;
      ++c.meshes;
    }
  }
  return out;
}

std::vector<std::string> fuzzyTrace(const MatrixImage& page, const std::string& names, int& rc) {
  TRACE_SCOPE("test");
  TraceCapture trace(names);
  rc = callWmm(page, true, false, 0).rc;
  return trace.lines();
}

MatrixImage greyCodePage(const CodePage& c, const std::string& blur) {
  const MatrixImage page = onWhitePage(c.code.page, c.code.page.width + 40, c.code.page.height + 30, 25, 15);
  if (blur.empty()) return page;
  const std::string file = path("blurred.pgm");
  MatrixImage out;
  EXPECT_TRUE(magick(page, blur + " -depth 8", file));
  EXPECT_TRUE(readPgm(file, out));
  return out;
}
}  // namespace

// The code page with half of its meta spots flipped: the meta-info never reads.
CodePage withoutMetaInfo(RenderParams p) {
  CodePage c = renderPage(100, 20, p);
  MatrixImage& page = c.code.page;
  std::mt19937 rng(21);
  for (const int idx : c.code.metaSpots) {
    if (rng() % 2) continue;
    const int x0 = c.code.quietZone + idx % c.code.columns * c.code.pitch;
    const int y0 = c.code.quietZone + idx / c.code.columns * c.code.pitch;
    for (int y = y0; y < y0 + c.code.spotSize; ++y)
      for (int x = x0; x < x0 + c.code.spotSize; ++x) page.setPixel(x, y, c.code.values[static_cast<size_t>(idx)]);
  }
  return c;
}

TEST(M01Reader, SpotSizeEstimateChoosesTheCalibrationSearch) {
  // Sharp pages measure the marker in whole pixels: spot 3 gives an
  // estimate of exactly 3.0; blurred by 0x0.5 it measures a little above.
  // Without meta-info every attempt that is allowed is made.
  RenderParams p;
  p.spotSize = 3;
  p.spotGap = 0;
  const CodePage c = withoutMetaInfo(p);
  struct Case {
    const char* blur;
    double low, high;  // the first candidate's estimate
    bool isolatedFirst;
    int gridCalls, meshes;
  } cases[] = {{"", 3.0, 3.0, true, 1, 2}, {"-blur 0x0.5", 3.001, 3.1, false, 1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.blur);
    int rc = 0;
    const auto lines0 = fuzzyTrace(greyCodePage(c, k.blur), "uptoMetaInfo DMatrixCodeWMM::getCalibrationSpots", rc);
    const auto candidates = candidateTraces(lines0);
    EXPECT_NE(rc, 0);
    ASSERT_FALSE(candidates.empty());
    const CandidateTrace& first = candidates[0];
    EXPECT_GE(first.estimate, k.low);
    EXPECT_LE(first.estimate, k.high);
    EXPECT_EQ(first.isolatedFirst, k.isolatedFirst);
    EXPECT_EQ(first.gridCalls, k.gridCalls);
    EXPECT_EQ(first.meshes, k.meshes);
    for (const CandidateTrace& t : candidates) {
      if (t.estimate > 3.0) {
        EXPECT_FALSE(t.isolatedFirst);
        EXPECT_LE(t.meshes, 1);
      }
      EXPECT_LE(t.gridCalls, 1);
    }
  }
}

TEST(M01Reader, CandidateEqualToThePreviousOneIsNotTriedAgain) {
  // On this page the locators propose some corners twice in a row; each is
  // tried once.
  RenderParams p;
  p.spotSize = 3;
  p.spotGap = 0;
  p.markerSize = 5;
  const CodePage c = withoutMetaInfo(p);
  int rc = 0;
  const auto lines = fuzzyTrace(greyCodePage(c, "-blur 0x0.5"), "DMatrixCodeWMM::decode", rc);
  size_t asked = 0, tried = 0, locators = 0;
  std::string last;
  for (const std::string& line : lines) {
    if (line.rfind("nParmSet=", 0) == 0) ++locators;
    if (line.rfind("locret=", 0) == 0) ++asked;
    if (line.rfind("at (", 0) == 0) {
      EXPECT_NE(line, last);
      last = line;
      ++tried;
    }
  }
  ASSERT_NE(rc, 0);  // every locator runs to its end, where it is asked once more
  // Two sets in each of the four orientations, on the page as delivered,
  // again on the page scaled to the nominal pitch (without gaps the
  // strongest period is the marker lattice's, 14 px) and on the region
  // resampled at 90 %: 4 + 8 + 4 + 8.
  EXPECT_EQ(locators, 24u);
  EXPECT_GT(asked, tried + locators);  // the difference: repeated corners skipped
}

// ---- matrix extent and spot pitch from the spot-centre grid ----

namespace {
// A decoder whose layout has rows x columns spots and whose centre grid has
// cell (r, c) at x = x0 + c * pitch, y = y0 + r * pitch, sixteenths 0.
struct GridDecoder {
  MatrixImage page;
  std::unique_ptr<DMatrixCodeWMM> d;
  GridDecoder(int rows, int columns, int x0 = 10, int y0 = 20, int pitch = 4) {
    page.resizeImage(8, 8, 8);
    d = std::make_unique<DMatrixCodeWMM>(page);
    d->setNumberOfSpotRows(rows);
    for (int r = 0; r < rows; ++r) d->resizeSpotRow(r, columns);
    d->spotRows.assign(static_cast<size_t>(rows), std::vector<MatrixSpot>(static_cast<size_t>(columns)));
    d->sptCenters.assign(static_cast<size_t>(rows), std::vector<SptCenter>(static_cast<size_t>(columns)));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        SptCenter& cell = d->sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)];
        cell.x = x0 + c * pitch;
        cell.y = y0 + r * pitch;
      }
  }
  SptCenter& at(int r, int c) { return d->sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)]; }
};
}  // namespace

TEST(M01Reader, MatrixAreaFromTheOuterRowsAndColumns) {
  TRACE_SCOPE("test");
  {
    GridDecoder g(6, 8);
    g.at(0, 3).y = 17;  // a row-0 cell higher than the rest
    g.at(2, 7).x = 45;  // a last-column cell further right
    g.at(4, 0).x = 7;
    g.at(5, 5).y = 44;
    g.at(5, 6).x = -1;  // not computed: its y does not count
    g.at(5, 6).y = 99;
    PixRect area;
    ASSERT_TRUE(g.d->getMatrixArea(area)) << traceGetError();
    EXPECT_EQ(area.x0, 7);
    EXPECT_EQ(area.y0, 17);
    EXPECT_EQ(area.x1, 45);
    EXPECT_EQ(area.y1, 44);
  }
  struct Case {
    const char* error;
    std::function<void(GridDecoder&)> spoil;
  } cases[] = {
      {"Can't determine bottom", [](GridDecoder& g) { for (auto& cell : g.d->sptCenters[5]) cell.x = -1; }},
      {"Can't determine bottom", [](GridDecoder& g) { g.d->spotRows[0].clear(); }},
      {"Can't determine top", [](GridDecoder& g) { for (auto& cell : g.d->sptCenters[0]) cell.y = 40; }},
      {"Can't determine right", [](GridDecoder& g) { for (auto& row : g.d->sptCenters) row[7].x = -1; }},
      {"Can't determine left", [](GridDecoder& g) { for (auto& row : g.d->sptCenters) row[0].x = 38; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    GridDecoder g(6, 8);
    k.spoil(g);
    PixRect area(1, 2, 3, 4);
    EXPECT_FALSE(g.d->getMatrixArea(area));
    EXPECT_EQ(std::string(traceGetError()).rfind(k.error, 0), 0u) << traceGetError();
  }
  // No layout rows at all.
  GridDecoder empty(0, 0);
  PixRect area;
  EXPECT_FALSE(empty.d->getMatrixArea(area));
  EXPECT_EQ(std::string(traceGetError()).rfind("Can't determine bottom", 0), 0u);
}

TEST(M01Reader, SpotPitchNeedsTenPairsInTheFirstRow) {
  TRACE_SCOPE("test");
  {
    GridDecoder g(2, 11, 10, 20, 5);  // ten pairs
    float pitch = 0;
    ASSERT_TRUE(g.d->sampleSpotMeshConst(pitch)) << traceGetError();
    EXPECT_FLOAT_EQ(pitch, 5.0f);
  }
  {
    GridDecoder g(2, 10);  // nine pairs
    float pitch = 1;
    EXPECT_FALSE(g.d->sampleSpotMeshConst(pitch));
    EXPECT_EQ(std::string(traceGetError()).rfind("Sample too small, n=9@", 0), 0u) << traceGetError();
  }
  {
    // A cell not computed drops both of its pairs; the sixteenths count.
    GridDecoder g(1, 14, 0, 0, 4);
    g.at(0, 5).x = -1;
    g.at(0, 13).cntIdx = 8 * 16;  // half a pixel to the right
    float pitch = 0;
    ASSERT_TRUE(g.d->sampleSpotMeshConst(pitch)) << traceGetError();
    EXPECT_NEAR(pitch, (4.0 * 11 + 0.5) / 11, 1e-6);
  }
  {
    GridDecoder g(1, 12);
    g.at(0, 4).x = g.at(0, 3).x;  // two centres in one column
    float pitch = 0;
    EXPECT_FALSE(g.d->sampleSpotMeshConst(pitch));
    EXPECT_EQ(std::string(traceGetError()).rfind("left=22.031250>=22.031250=right", 0), 0u) << traceGetError();
  }
}

TEST(M01Reader, TurnedBilevelScanIsReadByTheSecondTry) {
  // Turned by a degree and thresholded back to black and white: the exact
  // decoder cannot count the spots, the fuzzy one can.
  const CodePage c = renderPage(200, 17);
  const MatrixImage page = onWhitePage(c.code.page, c.code.page.width + 40, c.code.page.height + 30, 25, 15);
  ASSERT_TRUE(magick(page, "-background white -rotate 1 -threshold 50% -type bilevel", path("turned-bilevel.bmp")));
  const Read once = readFile(path("turned-bilevel.bmp"), "bmp", false);
  EXPECT_FALSE(once.ok);
  EXPECT_NE(once.result, kM01Decoded);
  EXPECT_TRUE(once.bilevel);
  EXPECT_FALSE(once.retry);
  const Read twice = readFile(path("turned-bilevel.bmp"), "bmp", true);
  EXPECT_TRUE(twice.ok) << twice.error;
  EXPECT_EQ(twice.result, kM01Decoded);
  EXPECT_EQ(twice.payload, c.payload);
  EXPECT_FALSE(twice.bilevel);
  EXPECT_TRUE(twice.retry);
  EXPECT_EQ(twice.info.rotation, 0);
}

// The page through ImageMagick's steps into a bilevel G4 TIFF at tif,
// loaded as the reader loads it.
bool loadAsG4(const MatrixImage& page, const std::string& steps, const std::string& tif,
              MatrixImageDataSource& loaded) {
  return magick(page, steps + " -type bilevel -compress Group4", tif) &&
         loaded.imdLoadFormat(tif.c_str(), "tif", Image::kFirstPage, 0);
}

// A black-and-white TIFF page stays at one bit a pixel and reads as its
// 8-bit twin of 0 and 255 does: the same result, payload, rotation, area
// and pitch through the exact decoder, the fuzzy retry and its quarter
// turns of the 1-bit copy.
TEST(M01Reader, OneBitPageReadsAsItsGreyTwin) {
  const CodePage c = renderPage(200, 21);
  const MatrixImage page = onWhitePage(c.code.page, c.code.page.width + 40, c.code.page.height + 30, 25, 15);
  struct Case {
    const char* name;
    const char* steps;
  } cases[] = {
      {"upright", ""},
      {"upside-down", "-rotate 180"},
      {"quarter", "-rotate 90"},
      {"turned", "-background white -rotate 1 -threshold 50%"},
      {"twothirds", "-resize 66.7% -threshold 50%"},
      {"white-first", "-threshold 50% -define quantum:polarity=min-is-white"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string tif = path(std::string("onebit-") + k.name + ".tif");
    const std::string pgm = path(std::string("onebit-") + k.name + ".pgm");
    MatrixImageDataSource loaded;
    ASSERT_TRUE(loadAsG4(page, k.steps, tif, loaded)) << traceGetError();
    ASSERT_EQ(run("convert '" + tif + "' -depth 8 '" + pgm + "'"), 0);
    EXPECT_EQ(loaded.bpp, 1);
    const Read bits = readFile(tif, "tif", true);
    const Read grey = readFile(pgm, "pgm", true);
    EXPECT_TRUE(bits.ok) << bits.error;
    EXPECT_EQ(bits.result, grey.result);
    EXPECT_EQ(bits.payload, c.payload);
    EXPECT_EQ(bits.payload, grey.payload);
    EXPECT_EQ(bits.bilevel, grey.bilevel);
    EXPECT_EQ(bits.retry, grey.retry);
    EXPECT_EQ(bits.info.rotation, grey.info.rotation);
    EXPECT_EQ(bits.info.area.x0, grey.info.area.x0);
    EXPECT_EQ(bits.info.area.y0, grey.info.area.y0);
    EXPECT_EQ(bits.info.area.x1, grey.info.area.x1);
    EXPECT_EQ(bits.info.area.y1, grey.info.area.y1);
    EXPECT_EQ(bits.info.spotPitch, grey.info.spotPitch);
  }
}

// The decoders of a 1-bit page read the page's own pixels and give them
// back as they were, the bits after each row's last pixel included: after
// the exact decoder, after the fuzzy search that turns them upside down,
// and after the quarter turns (read at one and at three); a second call
// reads the same.
TEST(M01Reader, OneBitPageIsAsGivenAfterItsDecoders) {
  const CodePage c = renderPage(200, 23);
  // A width that leaves pad bits in every row.
  const MatrixImage page = onWhitePage(c.code.page, c.code.page.width + 43, c.code.page.height + 30, 25, 15);
  struct Case {
    const char* name;
    const char* steps;
    bool forceFuzzy;
    int posnr;
  } cases[] = {
      {"exact", "", false, 0},
      {"upside-down", "-rotate 180", true, 2},
      {"quarter", "-rotate 90", true, 1},
      {"three-quarters", "-rotate 270", true, 3},
      {"no-code", "-seed 3 -attenuate 1 +noise Random -threshold 50%", true, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MatrixImageDataSource loaded;
    ASSERT_TRUE(loadAsG4(page, k.steps, path(std::string("lent-") + k.name + ".tif"), loaded)) << traceGetError();
    ASSERT_TRUE(loaded.forceMinIsBlack());
    ASSERT_EQ(loaded.bpp, 1);
    // Pad bits set: the turns leave other values there.
    for (int row = 0; row < loaded.height; ++row)
      loaded.pixels[static_cast<size_t>(row) * loaded.stride + loaded.stride - 1] |= 0x01;
    const ByteVec before = loaded.pixels;
    const int width = loaded.width, height = loaded.height, stride = loaded.stride;
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(call);
      ByteVec payload;
      int posnr = -1;
      PixRect area;
      float pitch = 0;
      bool bilevel = false;
      const int rc = matrixcode2fileWMM(loaded, k.forceFuzzy, payload, posnr, area, pitch, bilevel, nullptr, "", "");
      if (k.posnr >= 0) {
        EXPECT_EQ(rc, 0) << traceGetError();
        EXPECT_EQ(payload, c.payload);
        EXPECT_EQ(posnr, k.posnr);
      } else {
        EXPECT_EQ(rc, -1);
      }
      EXPECT_EQ(loaded.width, width);
      EXPECT_EQ(loaded.height, height);
      EXPECT_EQ(loaded.stride, stride);
      EXPECT_EQ(loaded.bpp, 1);
      EXPECT_TRUE(loaded.pixels == before);
    }
  }
}

// A turned code far inside a larger page is normalized from a window of
// the page around it: the same payload, and its area on the page is the
// area the code has on its own page moved by where it was placed.
TEST(M01Reader, NormalizedWindowKeepsThePagePlace) {
  const CodePage c = renderPage(100, 22);
  const MatrixImage page = onWhitePage(c.code.page, c.code.page.width + 40, c.code.page.height + 40, 20, 20);
  const std::string alone = path("window-alone.pgm");
  ASSERT_TRUE(magick(page, "-background white -rotate -13 -colorspace Gray -depth 8", alone));
  MatrixImage turned;
  ASSERT_TRUE(readPgm(alone, turned));
  const int dx = 2300, dy = 1900;
  MatrixImage large;
  ASSERT_TRUE(large.resizeImage(3600, 3200, 8));
  std::fill(large.pixels.begin(), large.pixels.end(), 0xFF);
  for (int y = 0; y < turned.height; ++y)
    for (int x = 0; x < turned.width; ++x) large.setPixel(dx + x, dy + y, turned.getPixel(x, y));
  const std::string placed = path("window-placed.pgm");
  ASSERT_TRUE(writePgm(large, placed));
  const Read a = readFile(alone, "pgm", true);
  const Read b = readFile(placed, "pgm", true);
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.payload, c.payload);
  EXPECT_NEAR(b.info.area.x0, a.info.area.x0 + dx, 2);
  EXPECT_NEAR(b.info.area.y0, a.info.area.y0 + dy, 2);
  EXPECT_NEAR(b.info.area.x1, a.info.area.x1 + dx, 2);
  EXPECT_NEAR(b.info.area.y1, a.info.area.y1 + dy, 2);
  EXPECT_NEAR(b.info.spotPitch, a.info.spotPitch, 0.05);
}

TEST(M01Reader, TooManyBitErrorsStayTheResultWhenTheComparisonIsTraced) {
  // The comparison after a failed extraction has no data to compare and
  // says so; the extraction's failure is still what the caller gets.
  const CodePage c = withFlippedDataSpots(200, 18);
  const std::string file = greyCodeFile(c, "fuzzy-bit-errors");
  for (const char* names : {"", "DMatrixCode::compareData"}) {
    SCOPED_TRACE(names);
    TraceCapture trace(names);
    const Read r = readFile(file, "pgm");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.result, kM01TooManyBitErrors) << r.error;
    EXPECT_TRUE(r.payload.empty());
    if (*names) {
      EXPECT_GT(trace.count("orgDataFile="), 0u);
    }
  }
}

TEST(M01Reader, TiffWarningIsReportedAsNonVisible) {
  // An uncompressed 8-bit TIFF written here, with and without a private tag
  // that libtiff warns about.
  const CodePage c = renderPage(120, 19);
  MatrixImage page(c.code.page);
  auto writeTiff = [&](const std::string& file, bool unknownTag) {
    const uint32_t w = static_cast<uint32_t>(page.width), h = static_cast<uint32_t>(page.height);
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    struct Entry {
      uint16_t tag, type;
      uint32_t value;
    };
    const uint16_t n = unknownTag ? 10 : 9;
    const uint32_t data = 8 + 2 + 12u * n + 4;
    std::vector<Entry> entries = {{256, 4, w}, {257, 4, h},    {258, 3, 8},        {259, 3, 1}, {262, 3, 1},
                                  {273, 4, data}, {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
    if (unknownTag) entries.push_back({65000, 3, 7});
    put(n, 2);
    for (const Entry& e : entries) {
      put(e.tag, 2);
      put(e.type, 2);
      put(1, 4);
      put(e.value, 4);
    }
    put(0, 4);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) f.push_back(static_cast<uint8_t>(greyAt(page, static_cast<int>(x), static_cast<int>(y))));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  };
  for (bool unknownTag : {false, true}) {
    SCOPED_TRACE(unknownTag);
    const std::string file = path(unknownTag ? "warning.tif" : "no-warning.tif");
    writeTiff(file, unknownTag);
    ASSERT_EQ(run("tiffinfo '" + file + "'"), 0);  // libtiff reads it
    const Read r = readFile(file, "tif");
    EXPECT_EQ(r.result, kM01Decoded) << r.error;
    EXPECT_EQ(r.payload, c.payload);
    EXPECT_EQ(r.info.nonvis, unknownTag ? 1 : 0);
  }
}

TEST(M01Reader, QuarterTurnedPageWithFourOrientationsAndItsUprightCopy) {
  // Turned clockwise by ImageMagick: with four orientations the decoder
  // reads it after one counter-clockwise quarter turn of its copy, and
  // rotate2Zero by that rotation gives the upright page.
  const CodePage c = renderPage(150, 22);
  const std::string file = greyCodeFile(c, "fuzzy-90", "-rotate 90");
  MatrixImage page;
  ASSERT_TRUE(readPgm(file, page));
  {
    TRACE_SCOPE("test");
    DMatrixCodeWMM decoder(page);
    decoder.nOrientations = 4;
    ByteVec payload;
    int posnr = -1;
    ASSERT_EQ(decoder.decode(payload, posnr, nullptr), 0) << traceGetError();
    EXPECT_EQ(posnr, 1);
    EXPECT_EQ(payload, c.payload);
  }
  // The two constructed orientations alone do not cover it.
  {
    TRACE_SCOPE("test");
    DMatrixCodeWMM decoder(page);
    decoder.orientationSearch = DMatrixCode::kConstructedOnly;
    ByteVec payload;
    int posnr = -1;
    EXPECT_EQ(decoder.decode(payload, posnr, nullptr), -1);
    EXPECT_TRUE(traceHasErrorTag("MatrixNotFound")) << traceGetError();
  }
  {
    // The quarter turns alone read it at the same step.
    TRACE_SCOPE("test");
    DMatrixCodeWMM decoder(page);
    decoder.orientationSearch = DMatrixCode::kQuarterTurnsOnly;
    ByteVec payload;
    int posnr = -1;
    ASSERT_EQ(decoder.decode(payload, posnr, nullptr), 0) << traceGetError();
    EXPECT_EQ(posnr, 1);
    EXPECT_EQ(payload, c.payload);
  }
  // The reader goes on to the quarter turns when they fail: it reports 90.
  const Read sideways = readFile(file, "pgm");
  EXPECT_EQ(sideways.result, kM01Decoded) << sideways.error;
  EXPECT_EQ(sideways.payload, c.payload);
  EXPECT_EQ(sideways.info.rotation, 90);
  const std::string upright = path("fuzzy-90-upright.pgm");
  ASSERT_TRUE(rotate2Zero(sideways.info.rotation, file.c_str(), "pgm", upright.c_str(), "pgm")) << traceGetError();
  const Read r = readFile(upright, "pgm");
  EXPECT_EQ(r.result, kM01Decoded) << r.error;
  EXPECT_EQ(r.payload, c.payload);
  EXPECT_EQ(r.info.rotation, 0);
}

// Pages narrower than a locator mesh (50 and 100 px): the locator refuses
// them without reading outside the page, and a page that holds no code
// gives "no code" (1), on the grey and on the bilevel path.
TEST(M01Reader, PagesNarrowerThanTheLocatorMeshGiveNoCode) {
  for (const int width : {10, 49, 50, 99, 100}) {
    for (const int bpp : {8, 1}) {
      SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(bpp) + " bit");
      MatrixImage page;
      page.resizeImage(width, 300, bpp);
      for (int y = 0; y < 300; ++y)
        for (int x = 0; x < width; ++x) page.setPixel(x, y, bpp == 1 ? ((x / 3 + y / 3) % 2) : ((x * 7 + y * 13) % 256));
      const std::string file = path("narrow" + std::to_string(width) + "-" + std::to_string(bpp) + ".bmp");
      ASSERT_TRUE(page.saveFormat(file.c_str(), "bmp", nullptr));
      const Read r = readFile(file, "bmp", true);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.result, kM01NotFound) << r.error;
      EXPECT_TRUE(r.payload.empty());
    }
  }
  for (const LocatorParameters& set : {LocatorParameters{50, 5, 1, 5, 3}, LocatorParameters{100, 5, 1, 10, 6}}) {
    TRACE_SCOPE("test");
    const int meshW = set.meshW;
    DMatrixCodeWMM d(greyPage(meshW - 1, 300));
    std::unique_ptr<SpotmatrixLocator> locator;
    EXPECT_EQ(d.newSpotmatrixLocator(set, locator), -1);
    EXPECT_NE(std::string(traceGetError()).find(std::to_string(meshW - 1) + " x 300 image to small"), std::string::npos)
        << traceGetError();
    EXPECT_EQ(locator, nullptr);
  }
}

// The spot pitch along each grid axis alone, on a grid of black spots
// (random, half of them) whose rows and columns have different pitches,
// as a fax page of 204 x 196 dpi makes them, and of equal pitches.
TEST(M01ScanFrame, PitchOfEachGridAxis) {
  struct Row {
    double pitchX, pitchY;
  };
  for (const Row row : {Row{4.0, 4.0}, Row{4.08, 3.92}, Row{4.2, 3.92}, Row{2.72, 2.61}, Row{6.0, 5.7}}) {
    GreyRaster page;
    page.width = 400;
    page.height = 400;
    page.values.assign(static_cast<size_t>(page.width) * page.height, 255);
    std::mt19937 rng(5);
    for (int r = 0; 20 + (r + 1) * row.pitchY < 380; ++r)
      for (int c = 0; 20 + (c + 1) * row.pitchX < 380; ++c) {
        if (rng() % 2) continue;
        const double x0 = 20 + c * row.pitchX, y0 = 20 + r * row.pitchY;
        for (int y = static_cast<int>(std::lround(y0)); y < std::lround(y0 + 0.7 * row.pitchY); ++y)
          for (int x = static_cast<int>(std::lround(x0)); x < std::lround(x0 + 0.7 * row.pitchX); ++x)
            page.values[static_cast<size_t>(y) * page.width + x] = 0;
      }
    ScanFrame frame;
    frame.x0 = 20, frame.y0 = 20, frame.x1 = 380, frame.y1 = 380;
    measureScanFrame(page, frame);
    EXPECT_NEAR(frame.pitchU, row.pitchX, 0.01 * row.pitchX) << row.pitchX << " x " << row.pitchY;
    EXPECT_NEAR(frame.pitchV, row.pitchY, 0.01 * row.pitchY) << row.pitchX << " x " << row.pitchY;
  }
}

// The grid direction of a grid of black spots (random, half of them) turned
// by a known angle, on regions measured at every pixel and at every second
// one, of odd and even widths; a region of noise shows no grid.
TEST(M01ScanFrame, DirectionOfATurnedGrid) {
  struct Row {
    int32_t width, height;
    double degrees;
  };
  for (const Row row : {Row{361, 357, 0.0}, Row{361, 357, 7.3}, Row{360, 360, -31.5}, Row{701, 703, 12.0},
                        Row{702, 700, -23.0}}) {
    GreyRaster page;
    page.width = row.width + 40;
    page.height = row.height + 40;
    page.values.assign(static_cast<size_t>(page.width) * page.height, 255);
    std::mt19937 rng(7);
    std::vector<uint8_t> inked(40000);
    for (uint8_t& spot : inked) spot = rng() % 2;
    const double a = row.degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    for (int y = 20; y < 20 + row.height; ++y)
      for (int x = 20; x < 20 + row.width; ++x) {
        // The pixel centre in the grid's coordinates: 4 px a spot pitch, 3 px spots.
        const double u = c * (x + 0.5) + s * (y + 0.5) + 1000, v = -s * (x + 0.5) + c * (y + 0.5) + 1000;
        const int col = static_cast<int>(u / 4), r = static_cast<int>(v / 4);
        if (u - col * 4 < 3 && v - r * 4 < 3 && inked[static_cast<size_t>(r % 200) * 200 + col % 200])
          page.values[static_cast<size_t>(y) * page.width + x] = 0;
      }
    ScanFrame frame;
    frame.x0 = 20, frame.y0 = 20, frame.x1 = 20 + row.width, frame.y1 = 20 + row.height;
    measureScanFrame(page, frame);
    EXPECT_NEAR(frame.skewDegrees, row.degrees, 0.15) << row.width << " x " << row.height << " at " << row.degrees;
    EXPECT_GT(frame.coherence, 3.0) << row.width << " x " << row.height << " at " << row.degrees;
  }
  GreyRaster noise;
  noise.width = noise.height = 400;
  noise.values.resize(400 * 400);
  std::mt19937 rng(11);
  for (uint8_t& v : noise.values) v = static_cast<uint8_t>(rng() % 2 ? 0 : 255);
  ScanFrame frame;
  frame.x0 = 20, frame.y0 = 20, frame.x1 = 381, frame.y1 = 380;
  measureScanFrame(noise, frame);
  EXPECT_LT(frame.coherence, 0.5);
}

// A speck is a pixel near black (up to 16) or white (239 and up) that differs
// from each of its four neighbours by more than 96; none on the border.
// removeSpecks sets it to the mean of its two middle neighbours, and the
// speck share of a region counts them.
TEST(M01ScanFrame, SpecksAreIsolatedPixelsNearBlackOrWhite) {
  struct Row {
    int centre, left, right, up, down;
    bool speck;
  };
  const Row rows[] = {
      {0, 255, 255, 255, 255, true},     {255, 0, 0, 0, 0, true},          {16, 113, 113, 113, 113, true},
      {16, 112, 113, 113, 113, false},   {17, 255, 255, 255, 255, false},  {239, 142, 142, 142, 142, true},
      {239, 142, 142, 143, 142, false},  {238, 0, 0, 0, 0, false},         {0, 255, 255, 255, 0, false},
      {128, 255, 255, 255, 255, false},  {255, 10, 200, 0, 100, false},     {0, 97, 97, 97, 97, true},
  };
  for (const Row& row : rows) {
    GreyRaster page;
    page.width = page.height = 3;
    page.values = {200, static_cast<uint8_t>(row.up), 200, static_cast<uint8_t>(row.left), static_cast<uint8_t>(row.centre),
                   static_cast<uint8_t>(row.right), 200, static_cast<uint8_t>(row.down), 200};
    EXPECT_EQ(isSpeck(page, 1, 1), row.speck) << row.centre << " among " << row.left << "," << row.right << ","
                                              << row.up << "," << row.down;
    for (const auto& [x, y] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 1}, std::pair{1, 2}}) EXPECT_FALSE(isSpeck(page, x, y));
    // The same pixel among 16 told at once (a wide page), and alone.
    GreyRaster wide;
    wide.width = 40, wide.height = 3;
    wide.values.assign(120, 200);
    wide.values[5] = page.values[1], wide.values[44] = page.values[3], wide.values[45] = page.values[4];
    wide.values[46] = page.values[5], wide.values[85] = page.values[7];
    removeSpecks(page);
    removeSpecks(wide);
    int n[4] = {row.left, row.right, row.up, row.down};
    std::sort(n, n + 4);
    EXPECT_EQ(page.values[4], row.speck ? (n[1] + n[2]) / 2 : row.centre) << row.centre;
    EXPECT_EQ(wide.values[45], page.values[4]) << row.centre;
  }
  // Binary noise with a grey stripe: every pixel told as the definition
  // above tells it, the region's share and the removal alike.
  GreyRaster noise;
  noise.width = 203, noise.height = 151;
  noise.values.resize(static_cast<size_t>(noise.width) * noise.height);
  std::mt19937 rng(5);
  for (int y = 0; y < noise.height; ++y)
    for (int x = 0; x < noise.width; ++x)
      noise.values[static_cast<size_t>(y) * noise.width + x] =
          static_cast<uint8_t>(x >= 90 && x < 110 ? rng() % 256 : rng() % 2 ? 250 : 6);
  auto at = [&](int x, int y) { return static_cast<int>(noise.values[static_cast<size_t>(y) * noise.width + x]); };
  auto speck = [&](int x, int y) {
    if (x <= 0 || y <= 0 || x >= noise.width - 1 || y >= noise.height - 1) return false;
    const int v = at(x, y);
    return (v <= 16 || v >= 239) && std::abs(v - at(x - 1, y)) > 96 && std::abs(v - at(x + 1, y)) > 96 &&
           std::abs(v - at(x, y - 1)) > 96 && std::abs(v - at(x, y + 1)) > 96;
  };
  int64_t inRegion = 0;
  GreyRaster cleaned = noise;
  for (int y = 0; y < noise.height; ++y)
    for (int x = 0; x < noise.width; ++x) {
      ASSERT_EQ(isSpeck(noise, x, y), speck(x, y)) << x << "," << y;
      if (speck(x, y) && x >= 1 && x < 180 && y >= 0 && y < 150) ++inRegion;
      if (speck(x, y)) {
        int n[4] = {at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1)};
        std::sort(n, n + 4);
        cleaned.values[static_cast<size_t>(y) * noise.width + x] = static_cast<uint8_t>((n[1] + n[2]) / 2);
      }
    }
  ASSERT_GT(inRegion, 500);
  ScanFrame frame;
  frame.x0 = 1, frame.y0 = 0, frame.x1 = 180, frame.y1 = 150;
  measureScanFrame(noise, frame);
  EXPECT_DOUBLE_EQ(frame.speckShare, static_cast<double>(inRegion) / (179.0 * 150.0));
  removeSpecks(noise);
  EXPECT_TRUE(noise.values == cleaned.values);
}

// Below scale 1 a normalized pixel is the mean of several bilinear samples,
// rounded half up: unturned at half scale, four samples half a pixel from
// the page's pixel centres, each the mean of two columns of 100 and 101.
TEST(M01ScanFrame, NormalizedPageRoundsMeansHalfUp) {
  GreyRaster page;
  page.width = 64, page.height = 48;
  page.values.resize(static_cast<size_t>(page.width) * page.height);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) page.values[static_cast<size_t>(y) * page.width + x] = x % 2 ? 101 : 100;
  ScanFrame frame;
  frame.found = true;
  frame.x0 = 8, frame.y0 = 8, frame.x1 = 56, frame.y1 = 40;
  for (const auto& [scale, expected] : {std::pair{0.5, 101}, std::pair{1.0, -1}}) {
    MatrixImage out;
    ScanTransform t;
    ASSERT_TRUE(normalizeScanPage(page, frame, 0.0, scale, scale, 4, out, t, true));
    EXPECT_EQ(out.width, static_cast<int32_t>(std::ceil(48 * scale)) + 8);
    for (int v = 6; v < out.height - 6; ++v)
      for (int u = 6; u < out.width - 6; ++u) {
        double x = 0, y = 0;
        t.toPage(u, v, x, y);
        // At scale 1 the pixels themselves.
        const int want = expected >= 0 ? expected : static_cast<int>(std::lround(x)) % 2 ? 101 : 100;
        ASSERT_EQ(static_cast<int>(out.getPixel(u, v)), want) << scale << ": " << u << "," << v;
      }
  }
}
