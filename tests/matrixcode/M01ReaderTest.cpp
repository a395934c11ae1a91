// Reading an M01 code from image files: rendered pages saved as BMP, TIFF
// and PNM (some written by ImageMagick), the choice between the exact and
// the fuzzy decoder, the fuzzy second try, the result codes, palettes, the
// fuzzy search loop, the matrix extent and spot pitch, and turning pages
// upright (checked against ImageMagick's -rotate).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/M01TestRenderer.h"
#include "matrixcode/MatrixCodeReader.h"
#include "matrixcode/MatrixImageDataSource.h"

using namespace m01test;

namespace {

ByteVec randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  ByteVec out(n);
  for (auto& b : out) b = static_cast<uchar>(rng());
  return out;
}

const std::string& workDir() {
  static const std::string dir = [] {
    std::string d = std::string(QV_BINARY_DIR) + "/m01-reader";
    std::system(("mkdir -p '" + d + "'").c_str());
    return d;
  }();
  return dir;
}

std::string path(const std::string& name) { return workDir() + "/" + name; }

// Grey value of a page pixel: 0 black, 255 white, whatever the depth.
int greyAt(MatrixImage& page, int x, int y) {
  const uint32_t v = page.getPixel(x, y);
  if (page.bpp == 1) return v ? 255 : 0;
  if (page.bpp == 24) return static_cast<int>(v & 0xFF);
  return static_cast<int>(v);
}

bool writePgm(const MatrixImage& page, const std::string& file) {
  MatrixImage src(page);
  std::ofstream out(file, std::ios::binary);
  out << "P5\n" << src.width << " " << src.height << "\n255\n";
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) out.put(static_cast<char>(greyAt(src, x, y)));
  return static_cast<bool>(out);
}

bool readPgm(const std::string& file, MatrixImage& page) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  in >> magic >> w >> h >> maxv;
  in.get();
  if (magic != "P5" || w <= 0 || h <= 0 || maxv != 255) return false;
  if (!page.resizeImage(w, h, 8)) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page.setPixel(x, y, static_cast<uint8_t>(in.get()));
  return static_cast<bool>(in);
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// ImageMagick: the PGM of page through the options into file (its format by
// its extension).
bool magick(const MatrixImage& page, const std::string& options, const std::string& file) {
  const std::string in = file + ".in.pgm";
  if (!writePgm(page, in)) return false;
  return run("convert '" + in + "' " + options + " '" + file + "'") == 0;
}

// An 8-bit grey copy of a page.
MatrixImage toGrey(const MatrixImage& page) {
  MatrixImage src(page);
  MatrixImage grey;
  grey.resizeImage(src.width, src.height, 8);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) grey.setPixel(x, y, static_cast<uint32_t>(greyAt(src, x, y)));
  return grey;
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

// A white 8-bit page of w x h with the code page's black pixels at (x0, y0).
MatrixImage onGreyPage(const MatrixImage& code, int w, int h, int x0, int y0) {
  MatrixImage page;
  page.resizeImage(w, h, 8);
  std::fill(page.pixels.begin(), page.pixels.end(), 0xFF);
  MatrixImage src(code);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x)
      if (greyAt(src, x, y) == 0) page.setPixel(x0 + x, y0 + y, 0);
  return page;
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
  CodePage c = renderPage(200, 4);
  std::mt19937 rng(4);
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

TEST(M01Reader, LoadFailureWithoutOwnTextSaysWhatCouldNotBeLoaded) {
  // The registry's PNM reader refuses an empty file; whatever it says, the
  // text names a reason and the result is "other failure".
  std::ofstream(path("empty.pgm")).close();
  const Read r = readFile(path("empty.pgm"), "pgm");
  EXPECT_EQ(r.result, kM01OtherFailure);
  EXPECT_FALSE(r.error.empty());
}

TEST(M01Reader, SecondFuzzyTryOnlyWhenAllowedAndTheFirstWasExact) {
  MatrixImage blank;
  blank.resizeImage(300, 300, 1);
  std::fill(blank.pixels.begin(), blank.pixels.end(), 0xFF);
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

TEST(M01Reader, BlackAndWhiteTestAllowsOneGreyLevel) {
  const CodePage c = renderPage(150, 5);
  MatrixImage oneGrey = onGreyPage(c.code.page, c.code.page.width, c.code.page.height, 0, 0);
  oneGrey.setPixel(1, 1, 128);
  oneGrey.setPixel(2, 1, 128);
  MatrixImage twoGreys(oneGrey);
  twoGreys.setPixel(oneGrey.width - 2, oneGrey.height - 2, 129);
  {
    TRACE_SCOPE("test");
    TraceCapture trace("isBlackAndWhite");
    ByteVec payload;
    int posnr = -1;
    PixRect area;
    float pitch = 0;
    bool bilevel = false;
    EXPECT_EQ(matrixcode2fileWMM(oneGrey, false, payload, posnr, area, pitch, bilevel, nullptr, "", ""), 0)
        << traceGetError();
    EXPECT_TRUE(bilevel);
    EXPECT_EQ(posnr, 0);
    EXPECT_EQ(payload, c.payload);
    EXPECT_EQ(trace.count("true"), 1u);
    EXPECT_EQ(trace.count("found"), 0u);
  }
  {
    TRACE_SCOPE("test");
    TraceCapture trace("isBlackAndWhite");
    ByteVec payload;
    int posnr = -1;
    PixRect area;
    float pitch = 0;
    bool bilevel = true;
    matrixcode2fileWMM(twoGreys, false, payload, posnr, area, pitch, bilevel, nullptr, "", "");
    EXPECT_FALSE(bilevel);
    EXPECT_EQ(trace.count("found 129!=128"), 1u) << trace.text();
    EXPECT_NE(trace.text().find("bpp=8, siz=(" + std::to_string(oneGrey.width) + "," +
                                std::to_string(oneGrey.height) + ")"),
              std::string::npos);
  }
  {
    // Forced fuzzy: no black-and-white test at all.
    TRACE_SCOPE("test");
    TraceCapture trace("isBlackAndWhite");
    ByteVec payload;
    int posnr = -1;
    PixRect area;
    float pitch = 0;
    bool bilevel = true;
    matrixcode2fileWMM(oneGrey, true, payload, posnr, area, pitch, bilevel, nullptr, "", "");
    EXPECT_FALSE(bilevel);
    EXPECT_EQ(trace.count("bpp="), 0u);
  }
}

TEST(M01Reader, TrueColourPageGoesToTheFuzzyDecoder) {
  const CodePage c = renderPage(100, 6);
  ASSERT_TRUE(magick(c.code.page, "-type TrueColor", path("colour.ppm")));
  TraceCapture trace("matrixcode2fileWMM isBlackAndWhite");
  const Read r = readFile(path("colour.ppm"), "ppm", true);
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
  const MatrixImage page = onGreyPage(c.code.page, c.code.page.width + 40, c.code.page.height + 30, 25, 15);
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
