// Reading an M01 code from a 300-dpi A4 grey page (2480 x 3508): a clean
// rendered code through the exact decoder, a degraded code (ImageMagick
// blur and noise) through the location stages up to the meta-info, and a
// page without a code through both; against zbarimg on a page of the same
// size with a QR code (qrencode) of the same payload, run as a process per
// page (its figure includes process start and PNG decoding). The same three
// pages also go through the whole reader: readMatrixCode on the page file
// (loading included) and matrixcode2fileWMM on the loaded page (the
// decoder choice, then the exact or the fuzzy decoder). The pages are
// made in $QV_M01_BENCH_DIR (default /tmp/qv-m01-bench).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "core/ByteBuffer.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/MatrixCodeReader.h"
#include "matrixcode/MatrixImageDataSource.h"
#include "../tests/matrixcode/M01TestRenderer.h"

namespace {
constexpr int kW = 2480;
constexpr int kH = 3508;
constexpr int kPayloadBytes = 1000;

std::string benchDir() {
  const char* env = std::getenv("QV_M01_BENCH_DIR");
  return env != nullptr ? env : "/tmp/qv-m01-bench";
}

ByteVec payload() {
  std::mt19937 rng(2026);
  ByteVec out(kPayloadBytes);
  for (auto& b : out) b = static_cast<uchar>(rng());
  return out;
}

void blankPage(MatrixImage& page) {
  page.resizeImage(kW, kH, 8);
  std::fill(page.pixels.begin(), page.pixels.end(), 0xFF);
}

void writePgm(const MatrixImage& page, const std::string& path) {
  MatrixImage src(page);
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << src.width << " " << src.height << "\n255\n";
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) out.put(static_cast<char>(src.getPixel(x, y) & 0xFF));
}

bool readPgm(const std::string& path, MatrixImage& page) {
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

struct Pages {
  MatrixImage clean;
  MatrixImage degraded;
  MatrixImage empty;
  std::string qrPage;
  bool ok = false;
};

const Pages& pages() {
  static const Pages* built = [] {
    auto* p = new Pages();
    const std::string dir = benchDir();
    std::system(("mkdir -p '" + dir + "'").c_str());
    m01test::RenderParams params;
    params.markerSize = 4;
    params.spotSize = 3;
    params.spotGap = 1;
    params.redundancy = 20;
    m01test::RenderedCode code;
    if (!m01test::renderM01(payload(), params, code)) return p;
    blankPage(p->clean);
    MatrixImage src(code.page);
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x)
        if (src.getPixel(x, y) == 0) p->clean.setPixel(1000 + x, 1500 + y, 0);
    blankPage(p->empty);
    writePgm(p->clean, dir + "/m01-clean.pgm");
    writePgm(p->empty, dir + "/m01-empty.pgm");
    if (std::system(("convert '" + dir + "/m01-clean.pgm' -blur 0x0.7 -seed 24 -attenuate 0.3 +noise Gaussian " +
                     "-colorspace Gray -depth 8 '" + dir + "/m01-degraded.pgm'").c_str()) != 0 ||
        !readPgm(dir + "/m01-degraded.pgm", p->degraded))
      return p;
    // The QR page: the same payload as text for qrencode (8-bit mode), scaled
    // to a similar module size and placed on a white A4 page.
    std::ofstream(dir + "/qr-payload.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(payload().data()), kPayloadBytes);
    p->qrPage = dir + "/qr-page.png";
    if (std::system(("qrencode -8 -l M -s 4 -o '" + dir + "/qr.png' < '" + dir + "/qr-payload.bin' && convert -size " +
                     std::to_string(kW) + "x" + std::to_string(kH) + " xc:white '" + dir +
                     "/qr.png' -geometry +1000+1500 -composite -colorspace Gray -depth 8 '" + p->qrPage + "'")
                        .c_str()) != 0)
      return p;
    p->ok = true;
    return p;
  }();
  return *built;
}

// The location stages up to the meta-info for each candidate corner.
bool locate(const MatrixImage& page) {
  const LocatorParameters sets[] = {{50, 5, 1, 5, 3}, {100, 5, 1, 10, 6}};
  for (const LocatorParameters& params : sets) {
    DMatrixCodeWMM base(page);
    std::unique_ptr<SpotmatrixLocator> locator;
    if (base.newSpotmatrixLocator(params, locator) != 0) continue;
    for (int n = 0; n < 12; ++n) {
      int row = 0, col = 0;
      uint8_t found = 0;
      if (base.nextSpotmatrixLocation(*locator, row, col, found) != 0 || !found) break;
      DMatrixCodeWMM d(page);
      FPoint centre;
      float iw = 0, ih = 0, ow = 0, oh = 0;
      int ms = 0;
      if (d.getUpperLeftMarkerXYUL(col, d.height - row, centre, iw, ih, ms) != 0 ||
          d.outerMeasureOfULMrkXYUL(centre.x, centre.y, (iw + ih) / 2, ow, oh) != 0)
        continue;
      std::vector<CalSptEntry> mesh;
      bool calibrated = (ow + oh - iw - ih) / 4 <= 3 && d.getCalibrationSpots(centre, 2.0, mesh) == 0 &&
                        mesh.size() >= 3 && d.calSpots2dstSpt(mesh) == 0;
      if (!calibrated) calibrated = d.getCalibrationSpots(centre, mesh) && d.calSpots2dstSpt(mesh) == 0;
      if (!calibrated || d.getMrkSizSpt() != 0 || d.getSpotSize() != 0 || d.calcMrkPixRect() != 0) continue;
      d.mrkKSUnitSpt.set(d.mrkSizSpt.value);
      std::vector<BilinearTransformation> meshes;
      CoordinateSystem2D spotToMesh;
      if (d.calcMetaMeshPattern() != 0 || d.locateMetaMeshes(centre, iw, ih, meshes, 0) != 0 ||
          d.calcMetaSpotCnt(meshes, spotToMesh) != 0)
        continue;
      SptIterator it(d, d.fstMetaMeshSR.value, d.sptMtxHgt() - 1, 0, static_cast<int>(d.spotRows[0].size()) - 1, kSpotMeta);
      int r = 0, c = 0;
      while (it.next(r, c)) {
        const SptCenter& cell = d.sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)];
        d.spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value = (d.getPixel(cell.x, cell.y) & 0xFF) < 128 ? 1 : 0;
      }
      if (d.extractMetaInfo(1) == 0) return true;
    }
  }
  return false;
}

void BM_M01ExactClean(benchmark::State& state) {
  TRACE_SCOPE("BM_M01ExactClean");
  const Pages& p = pages();
  if (!p.ok) return state.SkipWithError("bench pages not made");
  const ByteVec expected = payload();
  for (auto _ : state) {
    DMatrixCodeWMMX decoder(p.clean);
    ByteVec out;
    if (decoder.decodeWMMX(out) != 0 || out != expected) state.SkipWithError("not decoded");
  }
}
BENCHMARK(BM_M01ExactClean)->Unit(benchmark::kMillisecond);

void BM_M01LocateDegraded(benchmark::State& state) {
  TRACE_SCOPE("BM_M01LocateDegraded");
  const Pages& p = pages();
  if (!p.ok) return state.SkipWithError("bench pages not made");
  for (auto _ : state)
    if (!locate(p.degraded)) state.SkipWithError("not located");
}
BENCHMARK(BM_M01LocateDegraded)->Unit(benchmark::kMillisecond);

void BM_M01NoCode(benchmark::State& state) {
  TRACE_SCOPE("BM_M01NoCode");
  const Pages& p = pages();
  if (!p.ok) return state.SkipWithError("bench pages not made");
  for (auto _ : state) {
    DMatrixCodeWMMX decoder(p.empty);
    ByteVec out;
    if (decoder.decodeWMMX(out) == 0 || locate(p.empty)) state.SkipWithError("a code on the empty page");
  }
}
BENCHMARK(BM_M01NoCode)->Unit(benchmark::kMillisecond);

void BM_ZbarimgQr(benchmark::State& state) {
  const Pages& p = pages();
  if (!p.ok) return state.SkipWithError("bench pages not made");
  const std::string cmd = "zbarimg -q --raw '" + p.qrPage + "' > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zbarimg found no code");
}
BENCHMARK(BM_ZbarimgQr)->Unit(benchmark::kMillisecond);
// Loading a page file alone, the first step of readMatrixCode.
void BM_M01LoadPage(benchmark::State& state) {
  TRACE_SCOPE("BM_M01LoadPage");
  const Pages& p = pages();
  if (!p.ok) return state.SkipWithError("bench pages not made");
  const std::string file = benchDir() + "/m01-clean.pgm";
  for (auto _ : state) {
    MatrixImageDataSource page;
    page.pageNr = 1;
    if (!page.imdLoadFormat(file.c_str(), "pgm", 2, 0)) state.SkipWithError("not loaded");
  }
}
BENCHMARK(BM_M01LoadPage)->Unit(benchmark::kMillisecond);

// The whole reader on a page file: 0 clean, 1 degraded, 2 no code (a
// blank, so bilevel, page: the exact decoder, then the fuzzy second try),
// 3 no code without the second try.
void BM_M01ReadMatrixCode(benchmark::State& state) {
  TRACE_SCOPE("BM_M01ReadMatrixCode");
  const Pages& p = pages();
  if (!p.ok) return state.SkipWithError("bench pages not made");
  const char* names[] = {"m01-clean.pgm", "m01-degraded.pgm", "m01-empty.pgm", "m01-empty.pgm"};
  const std::string file = benchDir() + "/" + names[state.range(0)];
  const ByteVec expected = payload();
  for (auto _ : state) {
    ByteBuffer out;
    M01ReadInfo info;
    bool bilevel = false;
    bool retry = state.range(0) != 3;
    int32_t result = -1;
    ProgressInfo progress;
    const bool ok = readMatrixCode(file.c_str(), "pgm", 1, out, info, bilevel, retry, result, &progress);
    const bool right = ok && ByteVec(out.data(), out.data() + out.size()) == expected;
    // A page without a code: "no code found" (1).
    if (state.range(0) < 2 ? !right : (ok || result != kM01NotFound)) state.SkipWithError("unexpected result");
  }
}
BENCHMARK(BM_M01ReadMatrixCode)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The decoder choice and the decoder on a loaded page: 0 clean, 1 degraded,
// 2 no code (the exact decoder only, the page being bilevel), 3 no code
// with the fuzzy decoder forced.
void BM_M01Matrixcode2fileWMM(benchmark::State& state) {
  TRACE_SCOPE("BM_M01Matrixcode2fileWMM");
  const Pages& p = pages();
  if (!p.ok) return state.SkipWithError("bench pages not made");
  const MatrixImage* images[] = {&p.clean, &p.degraded, &p.empty, &p.empty};
  const MatrixImage& page = *images[state.range(0)];
  const ByteVec expected = payload();
  for (auto _ : state) {
    ByteVec out;
    int posnr = 0;
    PixRect area;
    float pitch = 0;
    bool bilevel = false;
    ProgressInfo progress;
    const int rc = matrixcode2fileWMM(page, state.range(0) == 3, out, posnr, area, pitch, bilevel, &progress, "", "");
    if (state.range(0) < 2 ? (rc != 0 || out != expected) : rc == 0) state.SkipWithError("unexpected result");
  }
}
BENCHMARK(BM_M01Matrixcode2fileWMM)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
