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
//
// Pages without a code (A4, 300 dpi: blank, a text page, grey noise, random
// black-and-white pages of 50 % and 10 % black) are timed as whole
// processes, this program with "--read FILE" against zbarimg on the same
// page as PNG, and in this process.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "core/ByteBuffer.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/MatrixCodeReader.h"
#include "matrixcode/MatrixImageDataSource.h"
#include "../tests/matrixcode/M01PageTools.h"

namespace {
constexpr int kW = 2480;
constexpr int kH = 3508;
constexpr int kPayloadBytes = 1000;

std::string benchDir() {
  const char* env = std::getenv("QV_M01_BENCH_DIR");
  return env != nullptr ? env : "/tmp/qv-m01-bench";
}

ByteVec payload() { return m01test::randomBytes(kPayloadBytes, 2026); }

void blankPage(MatrixImage& page) {
  page.resizeImage(kW, kH, 8);
  std::fill(page.pixels.begin(), page.pixels.end(), 0xFF);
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
    m01test::pasteBlack(p->clean, code.page, 1000, 1500);
    blankPage(p->empty);
    m01test::writePgm(p->clean, dir + "/m01-clean.pgm");
    m01test::writePgm(p->empty, dir + "/m01-empty.pgm");
    if (std::system(("convert '" + dir + "/m01-clean.pgm' -blur 0x0.7 -seed 24 -attenuate 0.3 +noise Gaussian " +
                     "-colorspace Gray -depth 8 '" + dir + "/m01-degraded.pgm'").c_str()) != 0 ||
        !m01test::readPgm(dir + "/m01-degraded.pgm", p->degraded))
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
    // Scanner pages: the clean pages skewed by 10 degrees and turned by a
    // quarter turn, the same for the QR page.
    for (const char* name : {"m01-clean", "qr-page"}) {
      const std::string ext = std::string(name) == "qr-page" ? ".png" : ".pgm";
      const std::string in = dir + "/" + name + ext;
      if (std::system(("convert '" + in + "' -background white -rotate 10 -colorspace Gray -depth 8 '" + dir + "/" +
                       name + "-skew10" + ext + "' && convert '" + in + "' -rotate 90 '" + dir + "/" + name +
                       "-rot90" + ext + "'")
                          .c_str()) != 0)
        return p;
    }
    p->ok = true;
    return p;
  }();
  return *built;
}

// readMatrixCode on page 1 of the file.
bool readPageFile(const char* file, const char* type, bool retry, ByteBuffer& out, int32_t& result) {
  M01ReadInfo info;
  bool bilevel = false;
  ProgressInfo progress;
  return readMatrixCode(file, type, 1, out, info, bilevel, retry, result, &progress);
}

// The location stages up to the meta-info for each candidate corner.
bool locate(const MatrixImage& page) {
  bool found = false;
  m01test::forEachCandidate(page, 12, [&](int row, int col) {
    DMatrixCodeWMM d(page);
    m01test::UpperLeftMarker m;
    found = m01test::scaleAtCorner(d, row, col, m) && m01test::metaInfoAtPixels(d, m, 0);
    return found;
  });
  return found;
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
BENCHMARK(BM_ZbarimgQr)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// zbarimg on the QR page as a scanner delivers it: 0 skewed by 10 degrees,
// 1 quarter-turned.
void BM_ZbarimgQrScanned(benchmark::State& state) {
  const Pages& p = pages();
  if (!p.ok) return state.SkipWithError("bench pages not made");
  const char* names[] = {"qr-page-skew10.png", "qr-page-rot90.png"};
  const std::string cmd = "zbarimg -q --raw '" + benchDir() + "/" + names[state.range(0)] + "' > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zbarimg found no code");
}
BENCHMARK(BM_ZbarimgQrScanned)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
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
BENCHMARK(BM_M01ReadMatrixCode)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// readMatrixCode on scanner pages: 0 skewed by 10 degrees, 1 quarter-turned
// (the reported rotation must make the page upright). A page that is not
// read is reported as an error with the result code.
void BM_M01ReadScanned(benchmark::State& state) {
  TRACE_SCOPE("BM_M01ReadScanned");
  const Pages& p = pages();
  if (!p.ok) return state.SkipWithError("bench pages not made");
  const char* names[] = {"m01-clean-skew10.pgm", "m01-clean-rot90.pgm"};
  const std::string file = benchDir() + "/" + names[state.range(0)];
  const ByteVec expected = payload();
  int32_t last = 0;
  for (auto _ : state) {
    ByteBuffer out;
    int32_t result = -1;
    const bool ok = readPageFile(file.c_str(), "pgm", true, out, result);
    if (ok && ByteVec(out.data(), out.data() + out.size()) != expected) state.SkipWithError("wrong payload");
    last = ok ? 0 : result;
  }
  state.counters["result"] = last;
}
BENCHMARK(BM_M01ReadScanned)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Pages the first search gives no framed candidate on, read on the page
// normalized from its scan frame: 0 a 1000-byte code (3 px spots, 1 px
// gaps) placed at 300 dpi and rasterised by Ghostscript at 1200 dpi (a
// 16 px pitch), 1 a 3000-byte code turned by -15 degrees and blurred.
void BM_M01ReadNormalized(benchmark::State& state) {
  TRACE_SCOPE("BM_M01ReadNormalized");
  static const bool made = [] {
    const std::string dir = benchDir();
    std::system(("mkdir -p '" + dir + "'").c_str());
    for (const int bytes : {1000, 3000}) {
      m01test::RenderParams params;
      params.quietZone = 40;
      m01test::RenderedCode code;
      if (!m01test::renderM01(m01test::randomBytes(bytes, static_cast<uint32_t>(1000 + bytes)), params, code) ||
          !m01test::writePgm(code.page, dir + "/m01-code" + std::to_string(bytes) + ".pgm"))
        return false;
    }
    return std::system(("cd '" + dir + "' && convert m01-code1000.pgm -density 300 -units PixelsPerInch " +
                        "eps2:m01-code1000.eps && gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=tiffgray " +
                        "-r1200 -sOutputFile=m01-gs1200.tif m01-code1000.eps && convert m01-code3000.pgm " +
                        "-background white -rotate -15 -blur 0x0.7 -colorspace Gray -depth 8 m01-skew-15.pgm")
                           .c_str()) == 0;
  }();
  if (!made) return state.SkipWithError("pages not made");
  const char* names[] = {"m01-gs1200.tif", "m01-skew-15.pgm"};
  const int bytes[] = {1000, 3000};
  const std::string file = benchDir() + "/" + names[state.range(0)];
  const ByteVec expected = m01test::randomBytes(static_cast<size_t>(bytes[state.range(0)]),
                                                static_cast<uint32_t>(1000 + bytes[state.range(0)]));
  state.SetLabel(names[state.range(0)]);
  for (auto _ : state) {
    ByteBuffer out;
    int32_t result = -1;
    const char* type = state.range(0) == 0 ? "tif" : "pgm";
    if (!readPageFile(file.c_str(), type, true, out, result) || ByteVec(out.data(), out.data() + out.size()) != expected)
      state.SkipWithError("not read");
  }
}
BENCHMARK(BM_M01ReadNormalized)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The decoder choice and the decoder on a loaded page: 0 clean, 1 degraded,
// 2 no code (the exact decoder only, the page being bilevel), 3 no code
// with the fuzzy decoder forced.
void BM_M01Matrixcode2fileWMM(benchmark::State& state) {
  TRACE_SCOPE("BM_M01Matrixcode2fileWMM");
  const Pages& p = pages();
  if (!p.ok) return state.SkipWithError("bench pages not made");
  const MatrixImage* images[] = {&p.clean, &p.degraded, &p.empty, &p.empty};
  MatrixImage page(*images[state.range(0)]);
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
// Pages without a code for the whole-process pairs, made by ImageMagick
// with fixed seeds; each also as PNG for zbarimg.
// The last two hold a picture and a patch of noise in the page's white
// margin: their region is shaped like a code, without a grid.
const char* const kNoCodePages[] = {"nocode-blank", "nocode-text",  "nocode-greynoise", "nocode-bw50",
                                    "nocode-bw10",  "nocode-photo", "nocode-noisepatch"};

bool makeNoCodePages() {
  static const bool made = [] {
    const std::string dir = benchDir();
    std::system(("mkdir -p '" + dir + "'").c_str());
    const std::string a4 = "-size " + std::to_string(kW) + "x" + std::to_string(kH);
    std::string text;
    for (int line = 0; line < 60; ++line)
      text += "Clause " + std::to_string(line + 1) + ": the goods are delivered within thirty days of the order.\n";
    const std::string commands[] = {
        "convert " + a4 + " xc:white",
        "convert " + a4 + " xc:white -font Courier -pointsize 30 -fill black -annotate +150+200 '" + text + "'",
        "convert " + a4 + " xc:gray50 -seed 41 -attenuate 1 +noise Random",
        "convert " + a4 + " xc:gray50 -seed 42 -attenuate 1 +noise Random -threshold 50%",
        "convert " + a4 + " xc:gray50 -seed 43 -attenuate 1 +noise Random -threshold 10%",
        "convert " + a4 + " xc:white \\( -seed 44 -size 600x600 plasma:fractal -colorspace Gray \\) -geometry +900+1200 -composite",
        "convert " + a4 + " xc:white \\( -size 500x500 xc:gray50 -seed 45 -attenuate 1 +noise Random -threshold 50% \\) -geometry +900+1200 -composite",
    };
    for (size_t i = 0; i < std::size(kNoCodePages); ++i) {
      const std::string base = dir + "/" + kNoCodePages[i];
      if (std::system((commands[i] + " -colorspace Gray -depth 8 '" + base + ".pgm' && convert '" + base +
                       ".pgm' '" + base + ".png'")
                          .c_str()) != 0)
        return false;
    }
    return true;
  }();
  return made;
}

std::string selfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// One page without a code as a whole process: 0..6 this reader (readMatrixCode
// with the second try allowed), 7..13 zbarimg on the same page.
void BM_NoCodeProcess(benchmark::State& state) {
  if (!makeNoCodePages()) return state.SkipWithError("pages not made");
  const size_t page = static_cast<size_t>(state.range(0)) % std::size(kNoCodePages);
  const std::string base = benchDir() + "/" + kNoCodePages[page];
  const bool zbar = state.range(0) >= static_cast<int64_t>(std::size(kNoCodePages));
  const std::string cmd = zbar ? "zbarimg -q --raw '" + base + ".png' > /dev/null 2>&1"
                               : "'" + selfPath() + "' --read '" + base + ".pgm' > /dev/null 2>&1";
  state.SetLabel(std::string(zbar ? "zbarimg " : "M01 ") + kNoCodePages[page]);
  for (auto _ : state) {
    const int status = std::system(cmd.c_str());
    // Both find no code: zbarimg exits 4, the reader 1 (result "no code found").
    if (!WIFEXITED(status) || WEXITSTATUS(status) != (zbar ? 4 : 1)) state.SkipWithError("a code or a failure");
  }
}
BENCHMARK(BM_NoCodeProcess)->DenseRange(0, 13)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The same pages in this process: readMatrixCode on the page file (loading
// included), 0..6 as above; the answer must be "no code found".
void BM_NoCodeRead(benchmark::State& state) {
  TRACE_SCOPE("BM_NoCodeRead");
  if (!makeNoCodePages()) return state.SkipWithError("pages not made");
  const char* name = kNoCodePages[state.range(0)];
  const std::string file = benchDir() + "/" + name + ".pgm";
  state.SetLabel(name);
  for (auto _ : state) {
    ByteBuffer out;
    int32_t result = -1;
    if (readPageFile(file.c_str(), "pgm", true, out, result) || result != kM01NotFound)
      state.SkipWithError("a code or a failure");
  }
}
BENCHMARK(BM_NoCodeRead)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// A bilevel page of 16000 x 16000 pixels, G4 (about 50 KB, 32 MB at one bit
// a pixel), made with netpbm: 0 a line of text and no code, 1 a 1000-byte
// code. Read as whole processes (peak resident set and wall time): 0 and
// 1 this program with "--read FILE", 2 and 3 `quorvant verify FILE` (the
// host from $QUORVANT_HOST, default build/run/prefix/bin/quorvant).
void BM_M01LargeBilevelPage(benchmark::State& state) {
  static const bool made = [] {
    const std::string dir = benchDir();
    std::system(("mkdir -p '" + dir + "'").c_str());
    m01test::RenderParams params;
    params.quietZone = 40;
    m01test::RenderedCode code;
    if (!m01test::renderM01(m01test::randomBytes(1000, 2000), params, code) ||
        !m01test::writePgm(code.page, dir + "/large-code.pgm"))
      return false;
    return std::system(("cd '" + dir + "' && convert -size 3000x400 xc:white -pointsize 60 -annotate +50+100 " +
                        "'Signed at Bonn on 29 December 2026 by the undersigned' -monochrome large-text.pbm && " +
                        "pbmmake -white 16000 16000 | pnmpaste large-text.pbm 2000 3000 | pamtotiff -g4 > " +
                        "large-text.tif && pamthreshold -simple large-code.pgm | pamtopnm > large-code.pbm && " +
                        "pbmmake -white 16000 16000 | pnmpaste large-code.pbm 7000 7000 | pamtotiff -g4 > " +
                        "large-code.tif")
                           .c_str()) == 0;
  }();
  if (!made) return state.SkipWithError("pages not made");
  const bool code = state.range(0) % 2 == 1;
  const std::string file = benchDir() + (code ? "/large-code.tif" : "/large-text.tif");
  std::vector<std::string> args;
  if (state.range(0) < 2) {
    args = {selfPath(), "--read", file, code ? "1000" : "0"};
  } else {
    const char* given = std::getenv("QUORVANT_HOST");
    char resolved[PATH_MAX];
    if (realpath(given != nullptr ? given : "build/run/prefix/bin/quorvant", resolved) == nullptr)
      return state.SkipWithError("no quorvant host (QUORVANT_HOST)");
    args = {resolved, "--quiet", "verify", file};
  }
  state.SetLabel(std::string(state.range(0) < 2 ? "read " : "quorvant verify ") + (code ? "code" : "text"));
  ProcessFigures figures;
  for (auto _ : state) {
    figures = runMeasured(args);
    // --read: 0 read (code), 1 no code; verify: 1, the page carries no signature.
    const int expected = state.range(0) == 1 ? 0 : 1;
    if (figures.exitCode != expected || figures.megabytes <= 0) state.SkipWithError("unexpected exit or no peak");
    state.SetIterationTime(figures.seconds);
  }
  state.counters["peak_MB"] = figures.megabytes;
}
BENCHMARK(BM_M01LargeBilevelPage)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// "--read FILE [BYTES]": readMatrixCode on the page once (its type by the
// file's ending); exit 0 for a code, 1 for no code found, 2 for another
// failure, 3 for a code whose payload is not the renderer's payload of BYTES
// bytes (bench/m01_read_sweep.sh); a failure prints its error text. QV_M01_TRACE=<trace options> writes the
// reader's trace to stderr.
int readOnce(const char* file, int expectedBytes) {
  TRACE_SCOPE("readOnce");
  if (const char* options = std::getenv("QV_M01_TRACE")) {
    traceSetStream(stderr);
    traceSetOptions(options);
  }
  ByteBuffer out;
  int32_t result = -1;
  const char* dot = std::strrchr(file, '.');
  const std::string type = dot != nullptr ? dot + 1 : "pgm";
  const bool ok = readPageFile(file, type.c_str(), true, out, result);
  std::printf("result=%d bytes=%zu\n", static_cast<int>(result), static_cast<size_t>(out.size()));
  if (!ok) std::printf("error=%s\n", traceGetError());
  if (ok && expectedBytes > 0 &&
      ByteVec(out.data(), out.data() + out.size()) !=
          m01test::randomBytes(static_cast<size_t>(expectedBytes), static_cast<uint32_t>(1000 + expectedBytes)))
    return 3;
  return ok ? 0 : result == kM01NotFound ? 1 : 2;
}
}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--read") == 0)
    return readOnce(argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
  if (argc == 2 && std::strcmp(argv[1], "--make-nocode") == 0) return makeNoCodePages() ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
