// Reading M01 codes end to end through readMatrixCode: rendered pages of 1
// to 5,000 payload bytes, degraded with ImageMagick (turned, scaled,
// blurred, noisy, JPEG) and printed through Ghostscript, and pages without
// a code. A page inside the reader's window must give result 0 and exactly
// the payload; any page may fail with a failure code, but none may give
// result 0 with a wrong payload.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "core/TraceTestSupport.h"
#include "matrixcode/M01PageTools.h"
#include "matrixcode/M01TestRenderer.h"
#include "matrixcode/MarkerLattice.h"
#include "matrixcode/MatrixCodeReader.h"
#include "matrixcode/MatrixImageDataSource.h"
#include "matrixcode/ScanFrame.h"

using namespace m01test;

namespace {

// The payload of a code of that many bytes.
ByteVec payloadOf(int bytes) { return randomBytes(static_cast<size_t>(bytes), static_cast<uint32_t>(1000 + bytes)); }

// The clean pages the fixture script degrades: name, payload bytes, spot
// size and gap, marker size (redundancy 20 %, 40 white pixels around the
// code).
struct Source {
  const char* name;
  int bytes;
  int spotSize;
  int spotGap;
  int markerSize;
};
const Source kSources[] = {
    {"p1", 1, 3, 1, 4},       {"p100", 100, 3, 1, 4}, {"p1000", 1000, 3, 1, 4}, {"p3000", 3000, 3, 1, 4}, {"p5000", 5000, 3, 1, 4},
    {"print100", 100, 4, 2, 4}, {"print1000", 1000, 4, 2, 4}, {"m6", 100, 3, 1, 6}, {"m7", 100, 3, 1, 7},
    {"s2", 100, 2, 1, 4},
};

// Names the script and the sources, so that a changed script or source
// list makes the fixture again.
std::string fixtureStamp() {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/make_m01_degraded.sh", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const Source& s : kSources)
    text += std::string(s.name) + " " + std::to_string(s.bytes) + " " + std::to_string(s.spotSize) + " " +
            std::to_string(s.spotGap) + " " + std::to_string(s.markerSize) + "\n";
  return std::to_string(std::hash<std::string>()(text));
}

bool renderSources(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0) return false;
  for (const Source& s : kSources) {
    RenderParams params;
    params.spotSize = s.spotSize;
    params.spotGap = s.spotGap;
    params.markerSize = s.markerSize;
    params.quietZone = 40;
    RenderedCode code;
    if (!renderM01(payloadOf(s.bytes), params, code) || !writePgm(code.page, dir + "/" + s.name + ".pgm")) return false;
  }
  return true;
}

// fixtures/m01degraded, made once per build tree (again when the stamp in
// its "done" file differs): the clean pages rendered here, the rest by
// tests/fixtures/make_m01_degraded.sh. Test processes start at once: one
// makes it under a lock while the others wait.
const std::string& fixtureDir() {
  static const std::string dir = [] {
    const std::string base = std::string(QV_BINARY_DIR) + "/fixtures";
    const std::string final = base + "/m01degraded";
    mkdir(base.c_str(), 0755);
    const int lock = open((final + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    const std::string stamp = fixtureStamp();
    std::string made;
    std::getline(std::ifstream(final + "/done"), made);
    if (made != stamp) {
      (void)std::system(("rm -rf '" + final + "'").c_str());
      const std::string tmp = final + ".tmp." + std::to_string(getpid());
      const std::string command = std::string("bash '") + QV_SOURCE_DIR + "/tests/fixtures/make_m01_degraded.sh' '" +
                                  tmp + "' >/dev/null 2>&1 && echo " + stamp + " > '" + tmp + "/done'";
      if (!(mkdir(tmp.c_str(), 0755) == 0 && renderSources(tmp + "/src") && std::system(command.c_str()) == 0 &&
            std::rename(tmp.c_str(), final.c_str()) == 0))
        (void)std::system(("rm -rf '" + tmp + "'").c_str());
    }
    if (lock >= 0) close(lock);
    return final;
  }();
  return dir;
}

// name -> (file, type) from the script's cases.txt.
std::map<std::string, std::pair<std::string, std::string>> scriptCases() {
  std::map<std::string, std::pair<std::string, std::string>> out;
  std::ifstream in(fixtureDir() + "/cases.txt");
  for (std::string name, file, type; in >> name >> file >> type;) out[name] = {file, type};
  return out;
}

// The reader's window, worked out from its stages:
// - orientations: the fuzzy decoder tries the page upright and upside down
//   (2 orientations), so 180 degrees is read by the fuzzy try after the
//   exact decoder, which never turns the page, has failed; when both
//   fail, the quarter turns (posnr 3, then 1) follow;
// - the upper-left marker search fits white squares of 5 to 18 pixels: the
//   marker hole is 9 px at 100 % (8.1 at 90 %, 10.8 at 120 %), 14 px for the
//   print code at 300 dpi and 9.3 px at 200 dpi, 17 px with markers of 6
//   spots, 21 px with 7 (outside), 7 px with 2 px spots;
// - the marker search and both calibration searches are axis-parallel: the
//   4 x 4 calibration lattice spans about 32 px, a turn of a degrees moves
//   its far cells by 32 sin a pixels: 0.6 px at 1, 1.7 px at 3 (under half
//   the 4 px pitch), 2.8 px at 5 (most of a pitch, outside);
// - the spot classification thresholds each page by its own grey values:
//   blur up to 0x1.2 on a 1 px gap, Gaussian noise and JPEG q75 keep the
//   two classes apart;
// - pages without a code end in "no code found" (result 1).
// kMiss: inside the window, but the specified algorithm of one stage
// misses this page (the reason is in the table); it must fail cleanly.
// kReadOrMiss: inside the window, and a stage may miss it: the right
// payload or a clean failure.
// kTooFine: a code of a spot pitch under 1.5 px: "no code found" with the
// error saying that the resolution is too low. No other page, with a code
// or without, gets that error, except those outside the window.
enum Expect { kRead, kMiss, kReadOrMiss, kOutside, kNoCode, kTooFine };
// Which try reads the page: the exact decoder (a bilevel page), the fuzzy
// one (a grey page), the fuzzy second try after the exact one failed on a
// bilevel page, or either (a print whose pixels may come out bilevel).
enum Decoder { kExact, kFuzzy, kFuzzyRetry, kAny };
struct Case {
  const char* name;
  Expect expect;
  int payloadBytes;  // 0 for pages without a code
  int rotation;      // degrees the reader must report
  Decoder decoder;
};
const Case kCases[] = {
    {"p1-clean", kRead, 1, 0, kExact},
    {"p100-clean", kRead, 100, 0, kExact},
    {"p1000-clean", kRead, 1000, 0, kExact},
    {"p5000-clean", kRead, 5000, 0, kExact},
    {"p100-bilevel", kRead, 100, 0, kExact},
    {"p100-rot1", kRead, 100, 0, kFuzzy},
    {"p100-rot-1", kRead, 100, 0, kFuzzy},
    {"p100-rot3", kRead, 100, 0, kFuzzy},
    {"p100-rot-3", kRead, 100, 0, kFuzzy},
    {"p100-rot5", kOutside, 100, 0, kFuzzy},
    {"p100-rot-5", kOutside, 100, 0, kFuzzy},
    {"p100-rot180", kRead, 100, 180, kFuzzyRetry},
    {"p100-scale90", kRead, 100, 0, kFuzzy},
    {"p100-scale110", kRead, 100, 0, kFuzzy},
    {"p100-scale120", kRead, 100, 0, kFuzzy},
    {"p100-blur0.7", kRead, 100, 0, kFuzzy},
    {"p100-blur1.0", kRead, 100, 0, kFuzzy},
    {"p100-blur1.2", kRead, 100, 0, kFuzzy},
    // Locator corner under noise: its corner stripe search may stop at the
    // sparse calibration rows, 44 px below the code's top, so the marker
    // search never sees the upper-left marker. Other noise seeds read.
    {"p100-noise", kReadOrMiss, 100, 0, kFuzzy},
    {"p100-blurnoise", kRead, 100, 0, kFuzzy},
    {"p100-jpeg", kRead, 100, 0, kFuzzy},
    {"p100-jpegtif", kRead, 100, 0, kFuzzy},
    {"p1-rot180", kRead, 1, 180, kFuzzyRetry},
    {"p1-rot-1", kRead, 1, 0, kFuzzy},
    {"p1-blur0.7", kRead, 1, 0, kFuzzy},
    {"p1-noise", kRead, 1, 0, kFuzzy},
    {"p1-jpeg", kRead, 1, 0, kFuzzy},
    {"p1000-rot1", kRead, 1000, 0, kFuzzy},
    {"p1000-rot180", kRead, 1000, 180, kFuzzyRetry},
    {"p1000-scale110", kRead, 1000, 0, kFuzzy},
    {"p1000-blur1.0", kRead, 1000, 0, kFuzzy},
    {"p1000-noise", kRead, 1000, 0, kFuzzy},
    {"p1000-jpegtif", kRead, 1000, 0, kFuzzy},
    {"p5000-blur0.7", kRead, 5000, 0, kFuzzy},
    {"p5000-jpeg", kRead, 5000, 0, kFuzzy},
    {"print100-gs300", kRead, 100, 0, kAny},
    // At 2/3 scale the print's 4 px spots come out 2 or 3 px wide with gaps
    // of 2 or 1 px (gs samples the image without smoothing): the marker
    // frames are half open and the white-square search finds no marker; read
    // on the code region smoothed, in any orientation (turned by 270
    // degrees, its grid's strongest period over both axes is a harmonic of
    // 1.3 px; each axis alone shows the 4 px pitch).
    {"print100-gs200", kRead, 100, 0, kFuzzyRetry},
    {"print100-gs200-turn90", kRead, 100, 90, kFuzzyRetry},
    {"print100-gs200-turn270", kRead, 100, 270, kFuzzyRetry},
    {"print100-gs200smooth", kRead, 100, 0, kFuzzy},  // smoothed: 9.3 px hole, closed frames
    {"p100-gs200", kRead, 100, 0, kAny},              // 2.7 px pitch, 6 px hole
    // 1200 dpi: a 36 px hole no marker square fills; read on the page
    // scaled to the nominal pitch.
    {"p100-gs1200", kRead, 100, 0, kFuzzyRetry},
    // The print layout at 1200 dpi (16 px spots, 8 px gaps, a 24 px pitch):
    // the activity tiles inside spots and gaps show none, so the code
    // region is found in tiles of some three pitches.
    {"print100-gs1200", kRead, 100, 0, kFuzzyRetry},
    // The same below text, which is more active in 16 px tiles: the region
    // found is the text (its pitch measures 18.5 px for two lines of 24 pt,
    // 26 px for one of 36 pt); in the larger tiles the text is still the
    // most active but not shaped like a code, and the code's region is the
    // next.
    {"print100-lines1200", kRead, 100, 0, kFuzzy},
    {"print100-line1200", kRead, 100, 0, kFuzzy},
    // The same layout at 300 dpi on an A4 page, a line of anti-aliased text
    // above or below it: the text makes the page grey; the first search
    // reads it (its corner landed a marker row or column off the upper-left
    // marker, where the text, more active and a few of its letters shaped
    // like a code, was taken for the code's region). Four lines of text.
    {"print100-a4line-gs300", kRead, 100, 0, kFuzzy},
    {"print1000-a4line-gs300", kRead, 1000, 0, kFuzzy},
    {"print100-a4lines-gs300", kRead, 100, 0, kFuzzy},
    // The same sideways: the first search, upright and upside down, finds
    // no marker; the text, or a few letters of it, is the most active
    // region, and the largest region of active tiles is the code's.
    {"print100-a4line-gs300-turn90", kRead, 100, 90, kFuzzy},
    {"print100-a4line-gs300-turn270", kRead, 100, 270, kFuzzy},
    {"print1000-a4line-gs300-turn90", kRead, 1000, 90, kFuzzy},
    {"print1000-a4line-gs300-turn270", kRead, 1000, 270, kFuzzy},
    {"print100-a4lines-gs300-turn90", kRead, 100, 90, kFuzzy},
    // On an A4 page made a PDF and rasterised at 1200 dpi: the dithered line
    // of text above the code is the most active region in 64 px tiles too,
    // and shaped like a code (a word of it); without text, the code's 16 px
    // tiles give a row of tiles, no region. On so large a page the largest
    // region of a code's activity in 64 px tiles is the code's.
    {"print100-a4pdf1200", kRead, 100, 0, kAny},
    {"print100-a4pdf1200-notext", kRead, 100, 0, kAny},
    // The same page at 60 and 70 dpi: spots 1.2 and 1.4 px apart whose
    // markers' holes vanish between pixel centres; the unturned grid's pitch
    // measures its mirror in the pixel steps, 6 and 3.5 px, in a region too
    // narrow for a code of that pitch, or the fine pitch itself over both
    // axes together.
    {"print1000-a4pdf60", kTooFine, 1000, 0, kAny},
    {"print100-a4pdf70", kTooFine, 100, 0, kAny},
    // 150 dpi: spots of one pixel at a 2 px pitch; read on the page scaled
    // to the nominal pitch (its one-pixel spots are not taken for specks).
    {"p100-gs150", kRead, 100, 0, kFuzzyRetry},
    {"p1000-gs150", kRead, 1000, 0, kFuzzyRetry},
    // Codes on a page rendered at 60 to 135 dpi: from a pitch of 1.5 px up
    // they read; under it, the marker lattice (holes of 2 or 3 px) shows
    // the code and its pitch. A 100-byte code has 12 markers, too few to
    // tell from noise at 1.2 px.
    // 1.0 px, unturned: the strongest period measured is far coarser than
    // a code of that pitch would fit in the region; read on the region at
    // the fine pitch that period would be the beat of (scaled by 2.1).
    {"p1000-page75", kRead, 1000, 0, kAny},
    {"p1000-page90", kTooFine, 1000, 0, kAny},
    {"p1000-page100", kTooFine, 1000, 0, kAny},
    {"p1000-page90-skew10", kTooFine, 1000, 0, kAny},
    {"p1000-page75-skew-12", kTooFine, 1000, 0, kAny},
    {"p1000-page100-turn90", kTooFine, 1000, 0, kAny},
    {"print1000-page60", kTooFine, 1000, 0, kAny},
    // A 100-byte code (12 markers, too few for the lattice) at 1.2 and 1.33
    // px: its grid's mirror in the pixel steps, in a region too narrow for a
    // code of that pitch.
    {"p100-page90", kTooFine, 100, 0, kAny},
    {"p100-page100", kTooFine, 100, 0, kAny},
    {"print100-page60", kTooFine, 100, 0, kAny},
    // The same blurred: a less clear grid whose mirror folds into one band
    // of the gaps, on a page of fewer than 400 pixels under mid-grey.
    {"print100-page60-blur", kTooFine, 100, 0, kAny},
    {"p100-page90-blur", kTooFine, 100, 0, kAny},
    {"p100-page100-blur", kTooFine, 100, 0, kAny},
    // 1.1 px: the grid's mirror, 11 px, folds into one band of the gaps and
    // data that differ from period to period, also blurred. 1.49 px: the
    // pitch measured over both axes together.
    {"print1000-page55", kTooFine, 1000, 0, kAny},
    {"print1000-page55-blur", kTooFine, 1000, 0, kAny},
    // A region of a few periods a side: its axes measure the mirror 6 %
    // apart; folded at their mean.
    {"print100-page55", kTooFine, 100, 0, kAny},
    {"print100-page55-blur", kTooFine, 100, 0, kAny},
    {"p1000-page112", kTooFine, 1000, 0, kAny},
    // 0.8 px: its mirror of 4 px, told as the largest pitch 4 px can
    // mirror (1.33); blurred, no candidate reaches a marker frame, and the
    // mirror is taken where it folds into one band of the gaps.
    {"p1000-page60", kTooFine, 1000, 0, kAny},
    {"p1000-page60-blur", kTooFine, 1000, 0, kAny},
    // 1.8 px and blurred: not read; its 9 px beat folds into a narrow dark
    // band, no mirror.
    {"p1000-page135-blur", kReadOrMiss, 1000, 0, kAny},
    {"p1000-page120", kRead, 1000, 0, kAny},
    {"p1000-page135", kRead, 1000, 0, kAny},
    {"print1000-page75", kRead, 1000, 0, kAny},
    // 1.5 px and blurred: not read, and no "too low" from the lattice of
    // half the markers' period that its cells show as well.
    {"print1000-page75-blur", kReadOrMiss, 1000, 0, kAny},
    {"print100-page75", kRead, 100, 0, kAny},
    // 2.7 px, unturned: both axes together measure its mirror in the pixel
    // steps, 1.59 px; read on the region at 90 % as any readable pitch.
    {"print100-page135", kRead, 100, 0, kAny},
    // 1.8 px (and 1.6 at 148 dpi) with gaps of 0.45 px: most gaps fall
    // between pixel centres, and the region scaled to the nominal pitch
    // blends each spot's pixel with its neighbours'. The pixel that holds
    // a spot's lattice centre on the page as delivered is the spot's own;
    // so also on the page turned by a quarter and by a half.
    {"p100-page135", kRead, 100, 0, kAny},
    {"p100-page148", kRead, 100, 0, kAny},
    {"p100-page135-turn90", kRead, 100, 90, kAny},
    {"p100-page134", kRead, 100, 0, kAny},
    {"p100-page134-turn180", kRead, 100, 180, kAny},
    // The marker hole against the marker search's squares of 5 to 18 px.
    {"m6-blur0.7", kRead, 100, 0, kFuzzy},     // 17 px hole
    {"m7-blur0.7", kOutside, 100, 0, kFuzzy},  // 21 px hole: no square fills it
    {"s2-blur0.7", kRead, 100, 0, kFuzzy},     // 7 px hole, 2 px spots
    {"s2-noise", kRead, 100, 0, kFuzzy},
    // The wider window of scanner pages (marked W: outside the window the
    // reader had before): quarter turns, the fuzzy try after the exact one
    // on bilevel turns.
    {"p100-turn90", kRead, 100, 90, kFuzzyRetry},
    {"p100-turn270", kRead, 100, 270, kFuzzyRetry},
    {"p1000-turn90", kRead, 1000, 90, kFuzzyRetry},
    {"p1000-turn270", kRead, 1000, 270, kFuzzyRetry},
    {"p3000-turn90", kRead, 3000, 90, kFuzzyRetry},
    {"p3000-turn270", kRead, 3000, 270, kFuzzyRetry},
    {"p3000-turn180", kRead, 3000, 180, kFuzzyRetry},
    {"p100-turn90-blur0.7", kRead, 100, 90, kFuzzy},
    // W: skew.
    {"p100-skew5", kRead, 100, 0, kFuzzy},
    {"p100-skew-5", kRead, 100, 0, kFuzzy},
    {"p100-skew10", kRead, 100, 0, kFuzzy},
    {"p100-skew-10", kRead, 100, 0, kFuzzy},
    {"p100-skew15", kRead, 100, 0, kFuzzy},
    {"p100-skew-15", kRead, 100, 0, kFuzzy},
    {"p1000-skew10", kRead, 1000, 0, kFuzzy},
    {"p1000-skew-15", kRead, 1000, 0, kFuzzy},
    {"p3000-skew-10", kRead, 3000, 0, kFuzzy},
    // No candidate of the first search reaches its marker frame: the code
    // region's skew still makes the page upright for the second search.
    {"p3000-skew-15-blur0.7", kRead, 3000, 0, kFuzzy},
    {"p3000-skew-12-blur0.7", kRead, 3000, 0, kFuzzy},
    {"p100-skew10-blur0.7", kRead, 100, 0, kFuzzy},
    {"p1000-skew-5-blur1.0", kRead, 1000, 0, kFuzzy},
    {"p100-skew10-jpeg", kRead, 100, 0, kFuzzy},
    {"p100-skew15-turn270", kRead, 100, 270, kFuzzy},
    // W: scale (the pitch of 4 px at 100 %).
    {"p100-scale40", kRead, 100, 0, kFuzzy},
    {"p100-scale60", kRead, 100, 0, kFuzzy},
    {"p100-scale150", kRead, 100, 0, kFuzzy},
    {"p100-scale200", kRead, 100, 0, kFuzzy},
    {"p100-scale250", kRead, 100, 0, kFuzzy},
    {"p1000-scale60", kRead, 1000, 0, kFuzzy},
    {"p1000-scale150", kRead, 1000, 0, kFuzzy},
    {"p1000-scale250", kRead, 1000, 0, kFuzzy},
    {"p3000-scale200", kRead, 3000, 0, kFuzzy},
    // Read on the region resampled at 90 % after every other search failed
    // (a 1000-byte code at 125 %, moiré of a point-sampled print).
    {"p1000-scale125", kRead, 1000, 0, kFuzzy},
    {"print100-sample55-blur", kRead, 100, 0, kFuzzy},
    // The resampled region by one bilinear sample a pixel (moiré of a page
    // sampled at 70 to 95 % and blurred: a mean of samples, or smoothing,
    // blurs its gaps of a pixel away); a pitch of 2.2 px sampled without
    // smoothing measures as its mirror 1.83 px on an unturned grid: read at
    // 2.2.
    {"p100-sample85-blur", kRead, 100, 0, kFuzzy},
    {"p1000-sample95-blur", kRead, 1000, 0, kFuzzy},
    {"p100-sample95-blur", kRead, 100, 0, kFuzzy},
    {"print100-sample70-blur", kRead, 100, 0, kFuzzy},
    {"p1000-sample55", kRead, 1000, 0, kAny},
    // 3 px spots and 1 px gaps point-sampled at 55 %: a pitch of 2.2 px,
    // spots of one or two pixels, half the gaps gone. The marker net's
    // centres wander by up to a pixel over the beat of the moire; read by
    // the pixels at the centres of a lattice fitted to all of them, blurred
    // by a model of the ink around each pixel.
    {"p100-sample55", kRead, 100, 0, kFuzzyRetry},
    {"p100-sample55-blur", kRead, 100, 0, kFuzzy},
    {"p1000-sample55-blur", kRead, 1000, 0, kFuzzy},
    // Blurred, the beat of the pitch and its mirror in the pixel steps is
    // the strongest period, and the region is scaled by it: its markers
    // and meta-info read, the data spots only from the pixels at their
    // lattice centres on the page as delivered.
    {"p100-sample60-blur", kRead, 100, 0, kFuzzy},
    {"p1000-sample60-blur", kRead, 1000, 0, kFuzzy},
    {"p3000-sample55-blur", kRead, 3000, 0, kFuzzy},
    // Moiré leaves a row of tiles across the code with a third of the peak
    // activity: the region stops there, its 2 x 2 tiles reach past it.
    {"print100-sample95", kRead, 100, 0, kFuzzyRetry},
    {"p100-scale60-blur0.7", kRead, 100, 0, kFuzzy},
    {"p1000-scale150-jpeg", kRead, 1000, 0, kFuzzy},
    {"p100-scale200-skew10", kRead, 100, 0, kFuzzy},
    // W: salt-and-pepper specks (pixels set to black or white; the page
    // stays bilevel, so the exact decoder tries first).
    {"p100-sp1", kRead, 100, 0, kAny},
    {"p100-sp2.5", kRead, 100, 0, kAny},
    {"p100-sp5", kRead, 100, 0, kAny},
    {"p1000-sp1", kRead, 1000, 0, kAny},
    {"p1000-sp2.5", kRead, 1000, 0, kAny},
    {"p1000-sp5", kRead, 1000, 0, kAny},
    {"p3000-sp2.5", kRead, 3000, 0, kAny},
    {"p100-sp2.5-blur0.7", kRead, 100, 0, kFuzzy},
    {"p100-sp1-jpeg", kRead, 100, 0, kFuzzy},
    // White over a tenth of the code: the spots under it are erasures.
    {"p1000-hbar10", kRead, 1000, 0, kAny},
    {"p1000-patch10", kRead, 1000, 0, kAny},
    {"p3000-patch10", kRead, 3000, 0, kAny},
    {"p3000-vbar10", kRead, 3000, 0, kAny},
    // A bar down the code erases two symbols of each row it crosses: 219
    // against 218 parity symbols at 1000 bytes. Spots at its edge that show
    // ink are black, not unknown, and symbols with one erased bit are left
    // to the correction (exact decoder).
    {"p1000-vbar10", kRead, 1000, 0, kAny},
    // A bar of 5 % (two spots wide at 100 bytes, five at 1000): the
    // narrow windows of white spots down and across a bar are erasures. Over
    // a neighbour of the upper-left marker, the scan's first hit is a marker
    // inside the code; read again from the partly confirmed one before it.
    // Over the meta meshes, the meta-info is corrected (exact decoder).
    {"p100-vbar5", kRead, 100, 0, kExact},
    {"p1000-vbar5", kRead, 1000, 0, kExact},
    {"p1000-vbar5-left", kRead, 1000, 0, kExact},
    {"p100-hbar5-upper", kRead, 100, 0, kExact},
    // Half the code white: its meta-info reads but its data spots do not;
    // no readable code (not "any other failure").
    {"p1000-lowerhalf-white", kNoCode, 0, 0, kAny},
    // Fax pages: binary, so each spot is judged by the white share of its
    // area (the exact decoder fails at a pitch of 2.7 px; the fuzzy retry reads).
    {"p100-fax196", kRead, 100, 0, kFuzzyRetry},
    {"p1000-fax196", kRead, 1000, 0, kFuzzyRetry},
    {"p3000-fax196", kRead, 3000, 0, kFuzzyRetry},
    {"p100-fax196sp1", kRead, 100, 0, kFuzzyRetry},
    {"p1000-fax196sp1", kRead, 1000, 0, kFuzzyRetry},
    {"p3000-fax196sp1", kRead, 3000, 0, kFuzzyRetry},
    {"p100-twothirds", kRead, 100, 0, kFuzzyRetry},
    {"p1000-twothirds", kRead, 1000, 0, kFuzzyRetry},
    {"p3000-twothirds", kRead, 3000, 0, kFuzzyRetry},
    // The print layout faxed: its pitch differs between rows and columns by
    // 4 and 7 %, so the page is scaled to square spots for the second search.
    {"print100-fax196", kRead, 100, 0, kFuzzyRetry},
    {"print100-fax196w70", kRead, 100, 0, kFuzzyRetry},
    {"p100-fax196-tiffcp", kRead, 100, 0, kFuzzyRetry},
    {"p100-fax196-gs", kRead, 100, 0, kFuzzyRetry},
    // Ghostscript samples without smoothing: at 2.7 px pitch a third of the
    // 1 px gaps vanish; read on the page scaled to square spots (2.72 x
    // 2.61 px as delivered).
    {"p1000-fax196-gs", kRead, 1000, 0, kFuzzyRetry},
    {"p3000-fax196-gs", kRead, 3000, 0, kFuzzyRetry},
    // Standard fax, 98 dpi high: a pitch of 1.3 rows, the spot rows merge.
    {"p100-fax98-gs", kOutside, 100, 0, kAny},
    // A4 pages: JPEG quality 30 (its blocks disturb the spot centres; the
    // second classification by area means reads) and 125 %.
    {"p100-a4-jpeg30", kRead, 100, 0, kFuzzy},
    {"p100-a4-jpeg30im", kRead, 100, 0, kFuzzy},
    {"p3000-a4-scale125", kRead, 3000, 0, kFuzzy},
    // Text near the code, more active than the code: the region around the
    // first search's marker is searched again alone.
    {"print100-textabove", kRead, 100, 0, kFuzzy},
    {"print100-textaround", kRead, 100, 0, kFuzzy},
    {"blank", kNoCode, 0, 0, kAny},
    {"black", kNoCode, 0, 0, kAny},
    {"text-im", kNoCode, 0, 0, kAny},
    {"text-gs", kNoCode, 0, 0, kAny},
    {"noise-grey", kNoCode, 0, 0, kAny},
    {"noise-bw", kNoCode, 0, 0, kAny},
    {"dithered", kNoCode, 0, 0, kAny},
    {"dithered-lattice", kNoCode, 0, 0, kAny},
    {"halftone-light-r30", kNoCode, 0, 0, kAny},
    {"halftone-dark-r30", kNoCode, 0, 0, kAny},
    {"halftone-light-r30-s150", kNoCode, 0, 0, kAny},
    {"halftone-light-r15-s150", kNoCode, 0, 0, kAny},
    {"halftone-circles-r30-s150", kNoCode, 0, 0, kAny},
    {"halftone-plasma-r60-s50", kNoCode, 0, 0, kAny},
    {"halftone-plasma-r27-s130", kNoCode, 0, 0, kAny},
    {"gs-screen150", kNoCode, 0, 0, kAny},
    {"gs-screen300", kNoCode, 0, 0, kAny},
    {"halftone-c6x6b-flat", kNoCode, 0, 0, kAny},
    {"halftone-c7x7w-flat", kNoCode, 0, 0, kAny},
};

struct ReadOutcome {
  std::string error;
  bool returned = false;
  int32_t result = -1;
  ByteVec payload;
  M01ReadInfo info;
  bool bilevel = false;
  bool retry = false;
};

ReadOutcome readPage(const std::string& file, const std::string& type, bool retry) {
  // QV_M01_TRACE=<trace options> writes the reader's trace to stderr.
  static const bool traced = [] {
    const char* options = std::getenv("QV_M01_TRACE");
    if (options == nullptr) return false;
    traceSetStream(stderr);
    traceSetOptions(options);
    return true;
  }();
  (void)traced;
  TRACE_SCOPE("M01ReadMatrixTest");
  ReadOutcome r;
  ByteBuffer payload;
  ProgressInfo progress;
  r.retry = retry;
  r.returned = readMatrixCode((fixtureDir() + "/" + file).c_str(), type.c_str(), 1, payload, r.info, r.bilevel, r.retry,
                              r.result, &progress);
  r.payload.assign(payload.data(), payload.data() + payload.size());
  if (!r.returned) r.error = traceGetError();
  return r;
}

class M01ReadMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(M01ReadMatrix, ReadsInsideTheWindowAndNeverAWrongPayload) {
  const Case& c = GetParam();
  const auto cases = scriptCases();
  const auto it = cases.find(c.name);
  ASSERT_NE(it, cases.end()) << "the fixture script made no page " << c.name;
  const ReadOutcome r = readPage(it->second.first, it->second.second, true);
  const ByteVec expected = c.payloadBytes > 0 ? payloadOf(c.payloadBytes) : ByteVec();
  const char* window = c.expect == kRead     ? "inside"
                       : c.expect == kMiss    ? "inside-miss"
                       : c.expect == kReadOrMiss ? "inside-maybe"
                       : c.expect == kOutside ? "outside"
                       : c.expect == kTooFine ? "too-fine"
                                              : "nocode";
  std::printf("m01-case %s window=%s result=%d bilevel=%d retry=%d rotation=%d bytes=%zu error=%s\n", c.name, window,
              r.result, r.bilevel, r.retry, r.info.rotation, r.payload.size(), r.error.c_str());
  // The return value, the result code and the payload agree.
  EXPECT_EQ(r.returned, r.result == kM01Decoded);
  if (r.result == kM01Decoded) {
    ASSERT_NE(c.expect, kNoCode) << "a code read on a page without one";
    EXPECT_EQ(r.payload, expected) << "result 0 with a wrong payload";
    EXPECT_EQ(r.info.rotation, c.rotation);
  } else {
    // Every page loads: a page without a readable code gives no "any other
    // failure" (100) with the second try on, as the host reads.
    const std::set<int32_t> failures = {kM01NotFound, kM01Incomplete, kM01TooManyBitErrors};
    EXPECT_TRUE(failures.count(r.result)) << "result " << r.result << ": " << r.error;
    EXPECT_TRUE(r.payload.empty()) << "payload written on a failed read";
    EXPECT_FALSE(r.retry);
  }
  switch (c.expect) {
    case kRead:
      EXPECT_EQ(r.result, kM01Decoded) << r.error;
      if (r.result == kM01Decoded) {
        if (c.decoder != kAny) {
          EXPECT_EQ(r.bilevel, c.decoder == kExact);
          EXPECT_EQ(r.retry, c.decoder == kFuzzyRetry);
        }
        // The fuzzy decoder reports the code's extent and spot pitch.
        if (!r.bilevel) {
          EXPECT_GT(r.info.spotPitch, 0.f);
          EXPECT_LT(r.info.area.x0, r.info.area.x1);
        }
      }
      break;
    case kMiss:
      EXPECT_NE(r.result, kM01Decoded) << "reads now: move it to the pages read";
      break;
    case kReadOrMiss:
      // Checked above: result 0 with the right payload, or a clean failure.
    case kOutside:
      break;
    case kNoCode:
      EXPECT_EQ(r.result, kM01NotFound) << r.error;
      break;
    case kTooFine:
      EXPECT_EQ(r.result, kM01NotFound) << r.error;
      EXPECT_NE(r.error.find("resolution too low for the spotmatrix: spot pitch"), std::string::npos) << r.error;
      // The caller is given the pitch.
      EXPECT_GT(r.info.spotPitch, 0.9f);
      EXPECT_LT(r.info.spotPitch, 1.495f);
      break;
  }
  if (c.expect != kTooFine && c.expect != kOutside) {
    EXPECT_EQ(r.error.find("resolution too low"), std::string::npos) << r.error;
  }
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A test name of the page's name.
template <class Page>
std::string caseName(const ::testing::TestParamInfo<Page>& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, M01ReadMatrix, ::testing::ValuesIn(kCases), caseName<Case>);

// Pages without a code whose best candidate reached its marker frame: text
// (lines, and a block of four lines at most six times as wide as high,
// which is followed across) and noise from edge to edge have no region
// shaped like a code, so neither the scan frame's measurements nor the
// normalized page nor the quarter turns follow.
TEST(M01ReadMatrixNoCode, TextAndNoiseGetNoWiderSearch) {
  const auto cases = scriptCases();
  for (const char* name : {"text-im", "text-gs", "noise-grey", "noise-bw"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(cases.count(name));
    const auto& [file, type] = cases.at(name);
    TraceCapture trace("matrixcode2fileWMM activeRegion measureScanFrame nohdr");
    const ReadOutcome r = readPage(file, type, true);
    EXPECT_EQ(r.result, kM01NotFound) << r.error;
    const std::string text = trace.text();
    EXPECT_NE(text.find("best candidate stage 3"), std::string::npos) << text;
    EXPECT_NE(text.find("not shaped like a code"), std::string::npos) << text;
    EXPECT_EQ(text.find("band ") != std::string::npos, std::string(name) == "text-im") << text;
    for (const char* wider : {"region (", "normalized scan", "quarter turns"})
      EXPECT_EQ(text.find(wider), std::string::npos) << wider;
  }
}

// A page without a code but with a region of black and white only shaped
// like a code (a dithered picture): its grid is not clear enough for the
// smoothed search, or clear but turned by 45 degrees; a 200-dpi print
// without smoothing gets it, upright and in a quarter turn.
TEST(M01ReadMatrixNoCode, OnlyAClearGridGetsTheSmoothedSearch) {
  const auto cases = scriptCases();
  for (const auto& [name, smoothed] :
       {std::pair{"dithered", false}, std::pair{"dithered-lattice", false}, std::pair{"print100-gs200", true},
        std::pair{"print100-gs200-turn90", true}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(cases.count(name));
    const auto& [file, type] = cases.at(name);
    TraceCapture trace("matrixcode2fileWMM normalizedScan nohdr");
    const ReadOutcome r = readPage(file, type, true);
    EXPECT_EQ(r.result, smoothed ? kM01Decoded : kM01NotFound) << r.error;
    const std::string text = trace.text();
    EXPECT_EQ(text.find("smoothed region") != std::string::npos, smoothed) << text;
  }
}

// The marker lattice alone, on the page's code region as the reader takes
// it (half a tile more each way; the whole page where the region search
// finds none): the spot pitch of a code too fine to be read (within 3 %,
// from the period of markers of 4 spots), and nothing on halftone screens,
// dithers, text and noise. A code of a readable pitch shows its spots in
// the fold too, so its lattice may be refused; if found, its pitch is right.
struct LatticePage {
  const char* name;
  double pitch;  // 0: no code
  bool found;
};
const LatticePage kLatticePages[] = {
    {"p1000-page75", 1.0, true},          {"p1000-page90", 1.2, true},
    {"p1000-page100", 4.0 / 3, true},     {"p1000-page90-skew10", 1.2, true},
    {"p1000-page75-skew-12", 1.0, true},  {"p1000-page100-turn90", 4.0 / 3, true},
    {"print1000-page60", 1.2, true},      {"p1000-page120", 1.6, false},
    {"print1000-page75", 1.5, false},     {"p1000-page135", 1.8, false},
    {"print1000-page75-blur", 1.5, false},
    {"halftone-light-r30", 0, false},     {"halftone-dark-r30", 0, false},
    {"halftone-light-r30-s150", 0, false}, {"halftone-light-r15-s150", 0, false},
    {"halftone-circles-r30-s150", 0, false}, {"halftone-plasma-r60-s50", 0, false},
    {"halftone-plasma-r27-s130", 0, false}, {"gs-screen150", 0, false},
    {"gs-screen300", 0, false},           {"dithered", 0, false},
    {"dithered-lattice", 0, false},
    {"text-im", 0, false},                {"text-gs", 0, false},
    {"noise-bw", 0, false},               {"noise-grey", 0, false},
    {"blank", 0, false},
};

class M01ReadMatrixLattice : public ::testing::TestWithParam<LatticePage> {};

TEST_P(M01ReadMatrixLattice, PitchOfAFineCodeAndNoneWithout) {
  const auto [name, pitch, mustFind] = GetParam();
  const auto cases = scriptCases();
  ASSERT_TRUE(cases.count(name));
  const auto& [file, type] = cases.at(name);
  MatrixImageDataSource page;
  ASSERT_TRUE(page.imdLoadFormat((fixtureDir() + "/" + file).c_str(), type.c_str(), Image::kFirstPage, 0));
  ASSERT_TRUE(page.forceMinIsBlack());
  GreyRaster grey;
  greyRasterOf(page, grey);
  ScanFrame frame;
  if (CodeActivity(page).region(frame, -1, -1)) {
    frame.x0 = std::max(frame.x0 - 8, 0), frame.y0 = std::max(frame.y0 - 8, 0);
    frame.x1 = std::min(frame.x1 + 8, grey.width), frame.y1 = std::min(frame.y1 + 8, grey.height);
  } else {
    frame.x0 = 0, frame.y0 = 0, frame.x1 = grey.width, frame.y1 = grey.height;
  }
  MarkerLattice lattice;
  TraceCapture trace("findMarkerLattice markerLatticeAt nohdr");
  const bool found = findMarkerLattice(grey, frame, lattice);
  if (mustFind || pitch == 0) {
    EXPECT_EQ(found, mustFind) << trace.text();
  }
  if (found && pitch > 0) {
    EXPECT_NEAR(lattice.spotPitch, pitch, 0.03 * pitch);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, M01ReadMatrixLattice, ::testing::ValuesIn(kLatticePages), caseName<LatticePage>);

// The table and the script name the same pages.
TEST(M01ReadMatrixFixture, EveryPageOfTheScriptIsInTheTable) {
  const auto cases = scriptCases();
  ASSERT_FALSE(cases.empty()) << "fixture script failed: " << fixtureDir();
  std::set<std::string> table;
  for (const Case& c : kCases) table.insert(c.name);
  for (const auto& [name, file] : cases) EXPECT_TRUE(table.count(name)) << name;
  EXPECT_EQ(cases.size(), table.size());
}

// An upside-down bilevel code: the exact decoder does not turn the page, so
// without a second try it is not read (it finds a marker pattern at the
// code's far corner, then the meta-info fails: result 100, or 1 when no
// pattern is found); the fuzzy second try reads it upside down and says so.
TEST(M01ReadMatrixRetry, UpsideDownBilevelPageNeedsTheFuzzyRetry) {
  const auto cases = scriptCases();
  ASSERT_TRUE(cases.count("p100-rot180"));
  const auto& [file, type] = cases.at("p100-rot180");
  const ReadOutcome without = readPage(file, type, false);
  EXPECT_FALSE(without.returned);
  EXPECT_TRUE(without.result == kM01NotFound || without.result == kM01OtherFailure) << without.error;
  EXPECT_TRUE(without.bilevel);
  EXPECT_FALSE(without.retry);
  EXPECT_TRUE(without.payload.empty());
  const ReadOutcome with = readPage(file, type, true);
  EXPECT_TRUE(with.returned);
  EXPECT_EQ(with.result, kM01Decoded) << with.error;
  EXPECT_EQ(with.payload, payloadOf(100));
  EXPECT_FALSE(with.bilevel);
  EXPECT_TRUE(with.retry);
  EXPECT_EQ(with.info.rotation, 180);
}

// A file that is not there, and a file that is not an image of its type.
TEST(M01ReadMatrixRetry, UnloadablePagesGiveResult100) {
  ReadOutcome r = readPage("no-such-page.tif", "tif", true);
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(r.result, kM01OtherFailure);
  EXPECT_TRUE(r.payload.empty());
  r = readPage("cases.txt", "pgm", true);
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(r.result, kM01OtherFailure);
}

}  // namespace
