#pragma once
// Pages for the reader's tests: random payloads, grey pages, a rendered
// code placed on a white page; 8-bit pages as PGM files and through
// ImageMagick's convert in a directory of the build tree or a temporary one;
// the reader's location steps from the candidate corners to the meta-info.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef QV_BINARY_DIR
#include <gtest/gtest.h>
#endif

#include "M01TestRenderer.h"
#include "core/ByteBuffer.h"
#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/MatrixImage.h"

namespace m01test {

// n bytes from a Mersenne twister of the seed.
inline ByteVec randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  ByteVec out(n);
  for (auto& b : out) b = static_cast<uchar>(rng());
  return out;
}

// An 8-bit page of w x h in one grey value.
inline MatrixImage greyPage(int w, int h, uint8_t value = 255) {
  MatrixImage page;
  page.resizeImage(w, h, 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page.setPixel(x, y, value);
  return page;
}

// The black pixels of a code page (bilevel or grey) copied onto page with
// its top-left corner at (x0, y0).
inline void pasteBlack(MatrixImage& page, const MatrixImage& code, int x0, int y0) {
  MatrixImage src(code);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x)
      if (src.getPixel(x, y) == 0) page.setPixel(x0 + x, y0 + y, 0);
}

// A white page of w x h and bpp bits (8: 0 black, 255 white; 1: palette
// black, white) with the code page's black pixels at (x0, y0).
inline MatrixImage onWhitePage(const MatrixImage& code, int w, int h, int x0, int y0, int bpp = 8) {
  MatrixImage page;
  page.resizeImage(w, h, bpp);
  std::fill(page.pixels.begin(), page.pixels.end(), 0xFF);
  pasteBlack(page, code, x0, y0);
  return page;
}

// The rendered code on a white 8-bit page of w x h at (x0, y0).
inline MatrixImage codeOnPage(const RenderedCode& code, int w, int h, int x0, int y0) {
  return onWhitePage(code.page, w, h, x0, y0);
}

// A copy of an 8-bit page into out.
inline bool copyGrey(const MatrixImage& page, MatrixImage& out) {
  MatrixImage src(page);
  if (!out.resizeImage(src.width, src.height, 8)) return false;
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) out.setPixel(x, y, src.getPixel(x, y));
  return true;
}

// Grey value of a page pixel: 0 black, 255 white, whatever the depth.
inline int greyAt(MatrixImage& page, int x, int y) {
  const uint32_t v = page.getPixel(x, y);
  if (page.bpp == 1) return v ? 255 : 0;
  return static_cast<int>(v & 0xFF);
}

// A page as binary 8-bit PGM (a 1-bit page as 0 and 255), and an 8-bit page
// back.
inline bool writePgm(const MatrixImage& page, const std::string& path) {
  MatrixImage src(page);
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << src.width << " " << src.height << "\n255\n";
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) out.put(static_cast<char>(greyAt(src, x, y)));
  return static_cast<bool>(out);
}

inline bool readPgm(const std::string& path, MatrixImage& page) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  in >> magic >> w >> h >> maxv;
  in.get();
  if (magic != "P5" || w <= 0 || h <= 0 || maxv != 255 || !page.resizeImage(w, h, 8)) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page.setPixel(x, y, static_cast<uint8_t>(in.get()));
  return static_cast<bool>(in);
}

#ifdef QV_BINARY_DIR
// The directory name under the build tree with one subdirectory per running
// test and process, made when missing (test programs): tests that run side
// by side, also in two runs of the suite at once, never share a file. The
// process's directories go when it ends.
inline std::string workDir(const std::string& name) {
  struct Made {
    std::vector<std::string> dirs;
    ~Made() {
      std::error_code ignored;
      for (const std::string& d : dirs) std::filesystem::remove_all(d, ignored);
    }
  };
  static Made made;
  std::string dir = std::string(QV_BINARY_DIR) + "/" + name;
  mkdir(dir.c_str(), 0755);
  std::string test = "process";
  if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    test = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
  }
  dir += "/" + test + "." + std::to_string(getpid());
  if (mkdir(dir.c_str(), 0755) == 0) made.dirs.push_back(dir);
  return dir;
}
#endif

// A fresh directory under /tmp, removed with what it holds at the end of
// the scope.
struct TempDir {
  std::string path;
  explicit TempDir(const std::string& prefix = "m01") {
    std::string pattern = "/tmp/" + prefix + ".XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    if (!path.empty()) (void)std::system(("rm -rf '" + path + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// The page through ImageMagick's convert with the options, back as grey:
// dir/name-in.pgm becomes dir/name-out.pgm.
inline bool convertPage(const MatrixImage& page, const std::string& dir, const std::string& name,
                        const std::string& options, MatrixImage& out) {
  const std::string in = dir + "/" + name + "-in.pgm";
  const std::string mid = dir + "/" + name + "-out.pgm";
  if (!writePgm(page, in)) return false;
  const std::string cmd = "convert '" + in + "' " + options + " -colorspace Gray -depth 8 '" + mid + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return false;
  return readPgm(mid, out);
}

// The page through a JPEG file of the quality (dir/name.jpg), back as grey.
inline bool jpegPage(const MatrixImage& page, const std::string& dir, const std::string& name, int quality,
                     MatrixImage& out) {
  const std::string in = dir + "/" + name + "-in.pgm";
  const std::string jpeg = dir + "/" + name + ".jpg";
  const std::string mid = dir + "/" + name + "-out.pgm";
  if (!writePgm(page, in)) return false;
  const std::string cmd = "convert '" + in + "' -quality " + std::to_string(quality) + " '" + jpeg + "' && convert '" +
                          jpeg + "' -colorspace Gray -depth 8 '" + mid + "'";
  if (std::system((cmd + " 2>/dev/null").c_str()) != 0) return false;
  return readPgm(mid, out);
}

// The entropy locator's candidate corners of the page, with both parameter
// sets and at most maxCandidates of each: visit(row, column) with the row
// counted from the bottom; true from it ends the search. error: the text of
// a parameter set whose locator could not be made.
inline void forEachCandidate(const MatrixImage& page, int maxCandidates,
                             const std::function<bool(int row, int column)>& visit, std::string* error = nullptr) {
  const LocatorParameters sets[] = {{50, 5, 1, 5, 3}, {100, 5, 1, 10, 6}};
  for (const LocatorParameters& params : sets) {
    DMatrixCodeWMM base(page);
    std::unique_ptr<SpotmatrixLocator> locator;
    if (base.newSpotmatrixLocator(params, locator) != 0) {
      if (error != nullptr) *error = traceGetError();
      continue;
    }
    for (int n = 0; n < maxCandidates; ++n) {
      int row = 0, col = 0;
      uint8_t found = 0;
      if (base.nextSpotmatrixLocation(*locator, row, col, found) != 0 || !found) break;
      if (visit(row, col)) return;
    }
  }
}

// The upper-left marker found at a candidate corner.
struct UpperLeftMarker {
  FPoint centre;
  float innerW = 0, innerH = 0;
  int size = 0;
  bool isolated = false;          // the scale came from the isolated-spot search
  bool metaMeshesMissed = false;  // locateMetaMeshes failed
};

// From a candidate corner (row from the bottom, column) to the code's scale:
// the upper-left marker and its outer size, the calibration spots (isolated
// ones when the frame is at most 3 pixels wide and grid is false, else or
// when a step up to the marker's bounds fails with them, by the grid
// search), the marker size in spots, the spot size and the marker's pixel
// bounds; each scale from its search alone, as the driver's attempts. False
// at the first step that fails, its text in the trace error.
inline bool scaleAtCorner(DMatrixCodeWMM& d, int row, int col, UpperLeftMarker& m, bool grid = false) {
  float ow = 0, oh = 0;
  traceClearError();
  if (d.getUpperLeftMarkerXYUL(col, d.height - row, m.centre, m.innerW, m.innerH, m.size) != 0 ||
      d.outerMeasureOfULMrkXYUL(m.centre.x, m.centre.y, (m.innerW + m.innerH) / 2, ow, oh) != 0)
    return false;
  const double e = (ow + oh - m.innerW - m.innerH) / 4;
  auto scale = [&](bool isolated) {
    d.rDstSpt.clear();
    d.rSpotSize.clear();
    std::vector<CalSptEntry> mesh;
    const bool found = isolated ? d.getCalibrationSpots(m.centre, 2.0, mesh) == 0 && mesh.size() >= 3
                                : d.getCalibrationSpots(m.centre, mesh);
    return found && d.calSpots2dstSpt(mesh) == 0 && d.getMrkSizSpt() == 0 && d.getSpotSize() == 0 &&
           d.calcMrkPixRect() == 0;
  };
  m.isolated = !grid && e <= 3;
  if (m.isolated && scale(true)) return true;
  m.isolated = false;
  return scale(false);
}

// From the code's scale to the meta-info: the meta meshes (improve: passed
// to locateMetaMeshes), each meta spot read as dark or light at its centre's
// pixel, the meta-info extracted. False at the first step that fails.
inline bool metaInfoAtPixels(DMatrixCodeWMM& d, UpperLeftMarker& m, int improve) {
  d.mrkKSUnitSpt.set(d.mrkSizSpt.value);
  std::vector<BilinearTransformation> meshes;
  CoordinateSystem2D spotToMesh;
  m.metaMeshesMissed = false;
  if (d.calcMetaMeshPattern() != 0) return false;
  if (d.locateMetaMeshes(m.centre, m.innerW, m.innerH, meshes, improve) != 0) {
    m.metaMeshesMissed = true;
    return false;
  }
  if (d.calcMetaSpotCnt(meshes, spotToMesh) != 0) return false;
  SptIterator it(d, d.fstMetaMeshSR.value, d.sptMtxHgt() - 1, 0, static_cast<int>(d.spotRows[0].size()) - 1, kSpotMeta);
  int r = 0, c = 0;
  while (it.next(r, c)) {
    const SptCenter& cell = d.sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)];
    d.spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value = (d.getPixel(cell.x, cell.y) & 0xFF) < 128 ? 1 : 0;
  }
  return d.extractMetaInfo(1) == 0;
}

// The driver's second attempt: after a first attempt with the isolated-spot
// search's scale that failed anywhere but at the meta meshes, the grid
// search's scale and the meta-info again. False when there is none or it
// fails.
inline bool secondAttempt(DMatrixCodeWMM& d, int row, int col, UpperLeftMarker& m, int improve) {
  if (!m.isolated || m.metaMeshesMissed) return false;
  return scaleAtCorner(d, row, col, m, true) && metaInfoAtPixels(d, m, improve);
}

}  // namespace m01test
