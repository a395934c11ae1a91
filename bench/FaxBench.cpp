// Group 4 decoding and encoding of a 300-dpi A4 text page, ours against
// libtiff's CCITT codec on the same page in the same run.
//
// The page is made by tests/fixtures/tiffs.sh (ImageMagick text) into
// $QV_FAX_BENCH_DIR (default /tmp/qv-fax-bench) on first use.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "image/FaxDecoder.h"
#include "image/FaxEncoder.h"

namespace {

// Times Group 4 decoding and encoding of one page by two codecs on the same data. page() prepares
// it once: it loads the bitmap, lets libtiff code it into a MemTiff, and keeps both the packed
// rows and the raw coded strip. Both decoders start from that strip, and a result that differs
// from the bitmap marks the run with an error. libtiff works through callbacks on MemTiff, so its
// times hold no file access.
struct BenchPage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<unsigned char> bits;  // packed rows, 1 = black
  std::vector<unsigned char> g4;    // the page coded by libtiff
};

// ---- a TIFF in memory for libtiff -------------------------------------------

struct MemTiff {
  std::vector<unsigned char> bytes;
  // Shared by reading, writing and seeking. It may lie past the end after a seek: a read there
  // returns 0 bytes, a write fills the gap with zeros.
  toff_t pos = 0;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemTiff*>(h);
  // The comparison comes first because the types are unsigned and the difference would wrap past
  // the end. With 10 bytes, position 8 and 5 requested, 2 are returned.
  const tmsize_t avail = m->pos < m->bytes.size() ? static_cast<tmsize_t>(m->bytes.size() - m->pos) : 0;
  const tmsize_t k = n < avail ? n : avail;
  if (k > 0) std::memcpy(buf, m->bytes.data() + m->pos, static_cast<size_t>(k));
  m->pos += static_cast<toff_t>(k);
  return k;
}
tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemTiff*>(h);
  // Grows only when the write passes the end. libtiff also goes back to fill in offsets, and such
  // writes must leave the size alone.
  if (m->pos + n > m->bytes.size()) m->bytes.resize(static_cast<size_t>(m->pos + n));
  std::memcpy(m->bytes.data() + m->pos, buf, static_cast<size_t>(n));
  m->pos += static_cast<toff_t>(n);
  return n;
}
toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemTiff*>(h);
  if (whence == SEEK_SET) m->pos = off;
  if (whence == SEEK_CUR) m->pos += off;
  // toff_t is unsigned, so a negative offset arrives wrapped, and the addition wraps it back: 100
  // bytes and -4 give 96.
  if (whence == SEEK_END) m->pos = m->bytes.size() + off;
  return m->pos;
}
// Nothing is released on closing. The bytes belong to the MemTiff, which is why a file can be
// written, closed and opened again for reading.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemTiff*>(h)->bytes.size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it reads through memRead.
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

TIFF* openMem(MemTiff& m, const char* mode) {
  // Rewinds but does not empty the bytes; a caller that writes again must clear them itself. The
  // handle keeps the address of m, so m must outlive it.
  m.pos = 0;
  return TIFFClientOpen("mem", mode, &m, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
}

void setG4Tags(TIFF* tif, const BenchPage& p) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  // Zero is white in this setting, which matches the 1 = black rows; the other one would invert
  // the meaning of the bits.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // The whole page is one strip, so the calls below need only strip 0.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(p.height));
}

// ---- the page ---------------------------------------------------------------

bool loadPbm(const std::string& path, BenchPage& p) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char magic[3] = {};
  bool ok = std::fscanf(f, "%2s %d %d", magic, &p.width, &p.height) == 3 && std::string(magic) == "P4";
  // Exactly one whitespace byte separates the height from the pixels. Skipping more could swallow
  // pixel bytes that look like whitespace.
  std::fgetc(f);
  // Rows are padded to whole bytes: 2480 pixels take 310 bytes, 2481 take 311.
  p.bits.resize(static_cast<size_t>((p.width + 7) / 8) * p.height);
  ok = ok && std::fread(p.bits.data(), 1, p.bits.size(), f) == p.bits.size();
  std::fclose(f);
  return ok;
}

const BenchPage& page() {
  static BenchPage p = [] {
    BenchPage page;
    const char* env = std::getenv("QV_FAX_BENCH_DIR");
    const std::string dir = env != nullptr ? env : "/tmp/qv-fax-bench";
    std::string script = __FILE__;
    script = script.substr(0, script.rfind('/')) + "/../tests/fixtures/tiffs.sh";
    const std::string command = "bash '" + script + "' '" + dir + "' bench";
    if (std::system(command.c_str()) != 0 || !loadPbm(dir + "/a4.pbm", page)) {
      std::fprintf(stderr, "no bench page in %s\n", dir.c_str());
      std::exit(1);
    }
    MemTiff m;
    TIFF* tif = openMem(m, "w");
    setG4Tags(tif, page);
    // libtiff takes a buffer it may write to; the copy keeps the reference bitmap unchanged.
    std::vector<unsigned char> copy = page.bits;
    TIFFWriteEncodedStrip(tif, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
    // Closing writes the directory with the strip's size, so it must come before the file is
    // opened for reading.
    TIFFClose(tif);
    tif = openMem(m, "r");
    uint64_t* counts = nullptr;
    // The array belongs to the open TIFF and must be used before TIFFClose.
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    page.g4.resize(static_cast<size_t>(counts[0]));
    TIFFReadRawStrip(tif, 0, page.g4.data(), static_cast<tmsize_t>(page.g4.size()));
    TIFFClose(tif);
    return page;
  }();
  return p;
}

void BM_G4DecodeOurs(benchmark::State& state) {
  TRACE_SCOPE("BM_G4DecodeOurs");
  const BenchPage& p = page();
  std::vector<unsigned char> out(p.bits.size());
  const size_t rowSize = static_cast<size_t>((p.width + 7) / 8);
  for (auto _ : state) {
    Fax4DecodeStream* s = openFax4DecodeStream(p.g4.data(), static_cast<int32_t>(p.g4.size()), p.width);
    // The call takes no row number, so rows must be fetched from the top down; Group 4 codes each
    // row against the one above.
    for (int32_t y = 0; y < p.height; ++y) fax4DecodeRow(s, out.data() + y * rowSize);
    closeFax4DecodeStream(s);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != p.bits) state.SkipWithError("decoded page differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.bits.size()));
}

void BM_G4DecodeLibtiff(benchmark::State& state) {
  const BenchPage& p = page();
  MemTiff m;
  TIFF* tif = openMem(m, "w");
  setG4Tags(tif, p);
  std::vector<unsigned char> coded = p.g4;
  TIFFWriteRawStrip(tif, 0, coded.data(), static_cast<tmsize_t>(coded.size()));
  TIFFClose(tif);
  tif = openMem(m, "r");
  std::vector<unsigned char> out(p.bits.size());
  for (auto _ : state) {
    // A size of -1 asks for the whole strip. The file stays open across the passes, so opening it
    // is not timed.
    TIFFReadEncodedStrip(tif, 0, out.data(), -1);
    benchmark::DoNotOptimize(out.data());
  }
  TIFFClose(tif);
  if (out != p.bits) state.SkipWithError("decoded page differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.bits.size()));
}

void BM_G4EncodeOurs(benchmark::State& state) {
  TRACE_SCOPE("BM_G4EncodeOurs");
  const BenchPage& p = page();
  const size_t rowSize = static_cast<size_t>((p.width + 7) / 8);
  int32_t size = 0;
  for (auto _ : state) {
    Fax4Encoder* e = createFax4Encoder(p.width);
    for (int32_t y = 0; y < p.height; ++y) fax4EncodeLine(e, p.bits.data() + y * rowSize);
    int32_t w = 0, rows = 0;
    unsigned char* bytes = nullptr;
    fax4ExtractData(e, &size, &bytes, &w, &rows);
    benchmark::DoNotOptimize(bytes);
    // Each pass receives a coded buffer of its own and releases it with free, not delete.
    std::free(bytes);
  }
  state.counters["codedBytes"] = size;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.bits.size()));
}

void BM_G4EncodeLibtiff(benchmark::State& state) {
  const BenchPage& p = page();
  std::vector<unsigned char> copy = p.bits;
  MemTiff m;
  // Room is reserved ahead and clear() keeps it, so growing the vector does not weigh on the timed
  // passes.
  m.bytes.reserve(1 << 20);
  for (auto _ : state) {
    m.bytes.clear();
    TIFF* tif = openMem(m, "w");
    setG4Tags(tif, p);
    TIFFWriteEncodedStrip(tif, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
    TIFFClose(tif);
    benchmark::DoNotOptimize(m.bytes.data());
  }
  // Taken from the bare strip, since m.bytes also holds the TIFF header and directory; only so is
  // it comparable with the count of our encoder.
  state.counters["codedBytes"] = static_cast<double>(p.g4.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.bits.size()));
}

}  // namespace

BENCHMARK(BM_G4DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4DecodeLibtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4EncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4EncodeLibtiff)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
