/*
 * Turns a page on which the upper-left marker has been found into meta-info and then payload
 * bytes. Control runs from the marker centre through located meta meshes to a page position for
 * each meta spot, then from classified spots through unmasking and Reed-Solomon decoding to bytes.
 * The spot grid and the grid of spot centres are the shared state, so they are resized and cleared
 * together. The meta-info has to be unpacked before the payload is read, because it supplies the
 * payload length. Functions return 0 on success, and the comparison and picture code matters only
 * for tracing and diagnostics.
 */
#include "matrixcode/DMatrixCode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Trace.h"
#include "matrixcode/M01Whitening.h"
#include "matrixcode/ReedSolomon.h"

namespace {
// Returns the caller's buffer so that the call can stand directly in a TRACE argument list. One
// buffer holds one point, so two points in the same trace line need two buffers.
const char* pointText(const FPoint& p, char* buffer, size_t size) {
  std::snprintf(buffer, size, "(%f,%f)", p.x, p.y);
  return buffer;
}

// "\n" and the bits as 0/1, 64 to a line.
std::string bitsText(const ByteVec& bytes, int nBits) {
  std::string text;
  text.reserve(static_cast<size_t>(nBits + nBits / 64 + 1));
  for (int i = 0; i < nBits; ++i) {
    if (i > 0 && i % 64 == 0) text += '\n';
    // The most significant bit comes first: bit 10 is in byte 1, shifted right by 5. extractData
    // and compareData rely on the same order.
    text += ((bytes[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1) ? '1' : '0';
  }
  return text;
}

// A window of spots with at least kBlankMinSpots data and meta spots, all
// white, lies under a region without marks (a white bar or patch): the
// whitened data of a code leaves so many spots white together about once in
// 2^24 windows. The windows: a square for patches, and a narrow one down and
// across for bars of two spots and more. Marks each data spot that lies in
// such a window (reading order).
struct BlankWindow {
  int rows;
  int cols;
};
constexpr BlankWindow kBlankWindows[] = {{7, 7}, {16, 2}, {2, 16}};
// The limit applies to data and meta spots only. A 7 x 7 window may therefore hold up to 25 spots
// of other kinds, a 2 x 16 one up to 8.
constexpr int kBlankMinSpots = 24;

// The result has one entry per data spot in SptIterator order, so its index equals the bit index
// that extractData counts. Grids with under two rows or columns give an empty vector, which the
// caller takes as nothing blank.
std::vector<uint8_t> blankDataSpots(const MatrixCode& code) {
  const int rows = code.sptMtxHgt();
  int cols = 0;
  // Rows may differ in length. The tables are as wide as the longest row, and places past the end
  // of a shorter row count as no spot.
  for (const auto& row : code.spotRows) cols = std::max(cols, static_cast<int>(row.size()));
  std::vector<uint8_t> blank;
  if (rows < 2 || cols < 2) return blank;
  // Prefix sums of the data and meta spots and of the black ones among them.
  const size_t stride = static_cast<size_t>(cols) + 1;
  // Row 0 and column 0 of the tables stay 0, so the sums below can look one cell up and left
  // without a border test. Spot (r, c) is entered at (r + 1, c + 1).
  std::vector<int32_t> spots((static_cast<size_t>(rows) + 1) * stride, 0), black(spots.size(), 0);
  for (int r = 0; r < rows; ++r) {
    const auto& row = code.spotRows[static_cast<size_t>(r)];
    for (int c = 0; c < cols; ++c) {
      const bool counted = static_cast<size_t>(c) < row.size() && (row[static_cast<size_t>(c)].kind & (kSpotData | kSpotMeta)) != 0;
      const size_t at = (static_cast<size_t>(r) + 1) * stride + static_cast<size_t>(c) + 1;
      spots[at] = spots[at - 1] + spots[at - stride] - spots[at - stride - 1] + (counted ? 1 : 0);
      black[at] = black[at - 1] + black[at - stride] - black[at - stride - 1] +
                  (counted && row[static_cast<size_t>(c)].value == 1 ? 1 : 0);
    }
  }
  // Count inside a window from its four corners. The right and lower corners lie one past the
  // window, which the extra row and column of the tables allow.
  auto sum = [&](const std::vector<int32_t>& t, int r0, int c0, const BlankWindow& w) {
    const size_t a = static_cast<size_t>(r0) * stride + static_cast<size_t>(c0);
    const size_t b = a + static_cast<size_t>(w.rows) * stride;
    return t[b + w.cols] - t[b] - t[a + w.cols] + t[a];
  };
  // Windows marked by a difference table, then summed up.
  std::vector<int32_t> marks((static_cast<size_t>(rows) + 1) * stride, 0);
  for (const BlankWindow& w : kBlankWindows)
    for (int r0 = 0; r0 + w.rows <= rows; ++r0)
      for (int c0 = 0; c0 + w.cols <= cols; ++c0) {
        // Both conditions are needed: a window with few counted spots is white by chance or by
        // layout, and a single black spot shows that the region has marks.
        if (sum(spots, r0, c0, w) < kBlankMinSpots || sum(black, r0, c0, w) != 0) continue;
        // Four entries stand for adding 1 to every spot of the window, so the cost does not grow
        // with the window's area. A 2 x 16 window at (3, 5) puts +1 at (3, 5) and (5, 21), and -1
        // at (3, 21) and (5, 5).
        marks[static_cast<size_t>(r0) * stride + c0] += 1;
        marks[static_cast<size_t>(r0) * stride + c0 + w.cols] -= 1;
        marks[static_cast<size_t>(r0 + w.rows) * stride + c0] -= 1;
        marks[static_cast<size_t>(r0 + w.rows) * stride + c0 + w.cols] += 1;
      }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // Summed in place. Reading order matters, since the cells to the left and above must already
      // be sums while this one is still a difference.
      const size_t at = static_cast<size_t>(r) * stride + c;
      if (c > 0) marks[at] += marks[at - 1];
      if (r > 0) marks[at] += marks[at - stride];
      if (r > 0 && c > 0) marks[at] -= marks[at - stride - 1];
    }
  // marks now holds the prefix sums of the differences: the window count of
  // each spot.
  SptIterator it(code, kSpotData);
  int r = 0, c = 0;
  while (it.next(r, c)) blank.push_back(marks[static_cast<size_t>(r) * stride + c] > 0 ? 1 : 0);
  return blank;
}
}  // namespace

DMatrixCode::~DMatrixCode() = default;

// With this answer every data spot in a blank window becomes an erasure. A decoder that can look
// at the spot's whole area overrides it.
bool DMatrixCode::spotShowsInk(int, int) { return false; }

// ---- slots --------------------------------------------------------------------

void splitSptCent(const FPoint& centre, int& pixelX, int& pixelY, int& cntIdx) {
  pixelX = static_cast<int>(std::floor(centre.x));
  pixelY = static_cast<int>(std::floor(centre.y));
  // Works on the printed decimals: the fraction is rounded to three digits and the third is then
  // dropped. Anything that doesn't print as two digits after a point gives 0.
  auto hundredths = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v - std::trunc(v));
    // "0.xyz" or "-0.xyz" or "1.000": the two digits after the point.
    const char* dot = std::strchr(text, '.');
    if (dot == nullptr || dot[1] == 0 || dot[2] == 0) return 0;
    const int h = (dot[1] - '0') * 10 + (dot[2] - '0');
    return (h >= 0 && h <= 99) ? h : 0;
  };
  const int hx = hundredths(centre.x);
  const int hy = hundredths(centre.y);
  // Hundredths 0 to 99 map to sixteenths 0 to 15, so the index stays within 0 to 255. For the
  // centre (12.25, 5.5) the pixel is (12, 5), the sixteenths are 4 and 8, and the index is 4 * 16
  // + 8 = 72.
  cntIdx = (16 * hx / 100) * 16 + (16 * hy / 100);
}

// Keeps the centre twice, as pixel plus sixteenths and as exact coordinates. A place outside the
// grid is an error and nothing is stored, so the grid must be sized first.
int DMatrixCode::storeSptCenter(int row, int column, const FPoint& point) {
  TRACE_SCOPE("storeSptCenter");
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= sptCenters.size() ||
      static_cast<size_t>(column) >= sptCenters[static_cast<size_t>(row)].size())
    return TRACE_ERROR("spot centre (%d,%d) outside the grid", row, column);
  SptCenter& cell = sptCenters[static_cast<size_t>(row)][static_cast<size_t>(column)];
  splitSptCent(point, cell.x, cell.y, cell.cntIdx);
  TRACE("cntIdx=%d", cell.cntIdx);
  cell.rx = point.x;
  cell.ry = point.y;
  return 0;
}

// The base call is qualified on purpose. DMatrixCodeWMM::setNumberOfSpotRows calls this method, so
// a virtual call here would come back to it without end.
void DMatrixCode::setNumberOfCenterRows(int n) {
  sptCenters.resize(static_cast<size_t>(std::max(n, 0)));
  MatrixCode::setNumberOfSpotRows(n);
}

// A row outside the centre grid is skipped here but still passed to the base class. Negative
// lengths become 0.
void DMatrixCode::resizeCenterRow(int row, int n) {
  if (row >= 0 && static_cast<size_t>(row) < sptCenters.size())
    sptCenters[static_cast<size_t>(row)].resize(static_cast<size_t>(std::max(n, 0)));
  MatrixCode::resizeSpotRow(row, n);
}

// Only x is reset, as that alone marks a centre as not computed. The row keeps its length.
void DMatrixCode::clearSpotRow(int row) {
  if (row >= 0 && static_cast<size_t>(row) < sptCenters.size())
    for (SptCenter& c : sptCenters[static_cast<size_t>(row)]) c.x = -1;
  MatrixCode::clearSpotRow(row);
}

DMatrixCodeWMM::DMatrixCodeWMM(const MatrixImage& page) : MatrixImage(page) {
  // The stages read grey: a 1-bit page's black and white as 0 and 255.
  if (bpp == 1) bitsAsGrey = true;
  // Fuzzy codes have unshifted spot rows. Defining the shift here lets calcMetaSpotCnt pass its
  // check and take the branch that works in spot coordinates.
  spotShift.set(0);
  spotRowPeriod = 1;
}

// Entry point of the resize chain: samples here, centres in setNumberOfCenterRows, spots in
// MatrixCode. Going through this override keeps the three grids at the same number of rows.
void DMatrixCodeWMM::setNumberOfSpotRows(int n) {
  sptSamples.resize(static_cast<size_t>(std::max(n, 0)));
  setNumberOfCenterRows(n);
}

void DMatrixCodeWMM::resizeSpotRow(int row, int n) {
  if (row >= 0 && static_cast<size_t>(row) < sptSamples.size())
    sptSamples[static_cast<size_t>(row)].resize(static_cast<size_t>(std::max(n, 0)));
  resizeCenterRow(row, n);
}

// This form has no header to split off: the payload is ignored, and an empty header counts as
// success.
bool DMatrixCodeWMM::extractHeader(const ByteVec&, ByteVec& header) {
  header.clear();
  return true;
}

// MatrixImage is a virtual base, so the most derived class constructs it and the initializer in
// DMatrixCodeWMM is skipped for such an object. Without naming it here the page would not reach
// the image layer.
DMatrixCodeWMMX::DMatrixCodeWMMX(const MatrixImage& page) : MatrixImage(page), DMatrixCodeWMM(page) {}

// ---- payload extraction ----------------------------------------------------------

int DMatrixCode::extractData(bool correct, ByteVec& payload) {
  TRACE_SCOPE("DMatrixCode::extractData");
  if (need(nDataBytes, "nDataBytes") != 0) return -1;
  // Spots under a region without marks are unknown, not white: erasures;
  // one there that shows ink is black.
  std::vector<int64_t> erased;
  // Without correction nothing could use the erasures, so the search is skipped and no spot is
  // reinterpreted.
  const std::vector<uint8_t> blank = correct ? blankDataSpots(*this) : std::vector<uint8_t>();
  BitVector bits;
  SptIterator it(*this, kSpotData);
  int r = 0;
  int c = 0;
  while (it.next(r, c)) {
    MatrixSpot& spot = spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)];
    // Taken before the bit is appended, so it is this spot's position in the codeword, as the
    // erasure list needs it.
    const size_t bit = static_cast<size_t>(bits.nBits());
    if (bit < blank.size() && blank[bit]) {
      // The new value is written into the spot grid as well, so a later compareData sees the spot
      // as black. An erased spot keeps its value and still contributes a bit, which holds the
      // following bits in place.
      if (spotShowsInk(r, c))
        spot.value = 1;
      else
        erased.push_back(static_cast<int64_t>(bit));
    }
    bits.putBits(1, spot.value == 1 ? 1u : 0u);
  }
  nCWBits = bits.nBits();
  TRACE("nCWBits=%d, mi.nBits()=%d", nCWBits, bits.nBits());
  if (traceScope_.enabled()) TRACE("\n%s", bitsText(bits.bytes(), bits.nBits()).c_str());
  const int nCWBytes = (nCWBits + 7) / 8;
  TRACE("nCWBytes=%d, mi.nBytes()=%d", nCWBytes, bits.nBytes());
  ByteVec& bytes = bits.bytes();
  bytes.resize(static_cast<size_t>(nCWBytes));
  // Takes the mask off before decoding. compareData applies the same call after adding the
  // redundancy, so the order here has to be the reverse.
  whitenCodeBytes(nCWBytes, bytes.data());
  // Computed in 64 bits, since eight times a large byte count from the meta-info would overflow an
  // int.
  const int64_t nMsgBits = int64_t{8} * nDataBytes.value;
  // The 16 are the CRC bits behind the message. A payload of 100 bytes needs at least 800 + 16 =
  // 816 data spots, before any parity.
  if (nMsgBits + 16 > nCWBits) {
    TRACE_ERROR("%d data spots cannot hold %d bytes", nCWBits, nDataBytes.value);
    traceAddErrorTag("MatrixIncomplete");  // after the text, which clears the tags
    return -1;
  }
  if (correct) {
    int nMsgSyms = 0;
    int nParSyms = 0;
    int symbolSize = 0;
    // The capacity calculation takes message and CRC as one length, while the ReedSolomon
    // constructor below takes them apart.
    calcRSParmsForCapacity(static_cast<int>(nMsgBits) + 16, nCWBits, nMsgSyms, nParSyms, symbolSize);
    TRACE("nCWBits=%d, nMsgBits=%d, nCrcBits=%d, nMsgSyms=%d, nParSyms=%d, symbolSize=%d", nCWBits,
          static_cast<int>(nMsgBits), 16, nMsgSyms, nParSyms, symbolSize);
    int status = 0;
    TRACE_LINE();
    ReedSolomon rs(static_cast<int>(nMsgBits), 16, nParSyms, kRSParSymbols, status);
    if (status != 0) return -1;
    // The codeword can need more bytes than the spots fill. The added bytes are 0.
    if (bytes.size() < rs.codewordBytes()) bytes.resize(rs.codewordBytes());
    bool error = false;
    TRACE("%d data spots under regions without marks", static_cast<int>(erased.size()));
    TRACE_LINE();
    // Two kinds of failure: a nonzero return ends the call at once, while the error flag means
    // that the symbols could not be corrected. Only the second sets the error tag.
    if (rs.decodeData(bytes.data(), bytes.size(), true, error, erased) != 0) return -1;
    TRACE("decodErr=%s", error ? "true" : "false");
    if (traceScope_.enabled()) TRACE_HEX(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), nMsgBits / 8 + 2)));
    if (error) {
      TRACE_ERROR("error-correction failed");
      traceAddErrorTag("MatrixTooManyBitErrors");
      return -1;
    }
    nCorrectedSymbols = rs.numberErrors;
    TRACE_KEYWORD("error-statistics");
    const int cwSyms = rs.paritySize + rs.messageSize;
    TRACE("#errors=%d of %d(%f%%)", rs.numberErrors, cwSyms, cwSyms > 0 ? 100.0 * rs.numberErrors / cwSyms : 0.0);
  }
  TRACE("Extract %d bytes", nDataBytes.value);
  // The capacity check above guarantees that this many bytes exist. With correct false they are
  // the unmasked bits as read, without a check.
  payload.assign(bytes.begin(), bytes.begin() + nDataBytes.value);
  return 0;
}

// Rebuilds the codeword that the reference data would give and counts the data spots that differ.
// It needs nCWBits from extractData, and does nothing when neither tracing nor the classification
// picture is on.
int DMatrixCode::compareData(const ByteVec& given) {
  TRACE_SCOPE("DMatrixCode::compareData");
  const bool diag = (diagSwitches & kDiagSpotClassification) != 0;
  if (!traceScope_.enabled() && !diag) return 0;
  TRACE("orgDataFile=%s", orgDataFile.c_str());
  ByteVec reference = given;
  if (reference.empty()) {
    if (orgDataFile.empty()) return TRACE_ERROR("No way to compare data");
    FILE* f = std::fopen(orgDataFile.c_str(), "rb");
    if (f == nullptr) return TRACE_ERROR("can't read %s", orgDataFile.c_str());
    unsigned char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) reference.insert(reference.end(), buffer, buffer + n);
    std::fclose(f);
  }
  TRACE("data.size=%d, nCWBits=%d", static_cast<int>(reference.size()), nCWBits);
  int s = 0;
  TRACE_LINE();
  if (addRedundancy(reference, nCWBits, &s) != 0) return -1;
  whitenCodeBytes(static_cast<int>(reference.size()), reference.data());
  // s divides the bit index below, so it must not be 0.
  if (s <= 0) s = 1;
  nBitErrors = 0;
  int nSymbolErrors = 0;
  int i = 0;
  int lastGroup = -1;
  SptIterator it(*this, kSpotData);
  int r = 0;
  int c = 0;
  while (it.next(r, c)) {
    const bool black = spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value == 1;
    // Spots past the end of the reference are expected to be white.
    const bool bit = static_cast<size_t>(i / 8) < reference.size() && ((reference[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1);
    if (black != bit) {
      ++nBitErrors;
      if (diag && static_cast<size_t>(r) < sptCenters.size() && static_cast<size_t>(c) < sptCenters[static_cast<size_t>(r)].size()) {
        const SptCenter& cell = sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)];
        sptClsPicture.setBluePoint(FPoint{cell.rx, cell.ry});
      }
      // Bits are visited in ascending order, so a symbol is new exactly when its number differs
      // from the last bad one. With s = 8, errors at bits 3, 5 and 9 make three bit errors in two
      // symbols.
      if (i / s != lastGroup) {
        ++nSymbolErrors;
        lastGroup = i / s;
      }
    }
    ++i;
  }
  nDataBits = i;
  if (diag) {
    std::string written;
    if (sptClsPicture.saveAs("spot-classification", diagDir, "tr_sptclerr", &written)) TRACE("saved to %s", written.c_str());
  }
  TRACE_KEYWORD("error-statistics");
  TRACE("nDataBits=%d, nBitErrors=%d, prBitErr=%f, nSymbolErrors=%d", nDataBits, nBitErrors,
        nDataBits > 0 ? static_cast<double>(nBitErrors) / nDataBits : 0.0, nSymbolErrors);
  return 0;
}

// Only reports what extractData and compareData left in the members. Before a comparison the error
// count is still 0, which doesn't mean that the page was read without errors.
int DMatrixCode::errorCorrectionStatistics() {
  TRACE_SCOPE("errorCorrectionStatistics");
  TRACE_KEYWORD("error-statistics");
  TRACE("nBitErrors=%d, nCWBits=%d, nDataBits=%d, prBitErr=%f", nBitErrors, nCWBits, nDataBits,
        nDataBits > 0 ? static_cast<double>(nBitErrors) / nDataBits : 0.0);
  return 0;
}

// Adds a slash only when the directory lacks one. Without a directory the bare file name is
// returned.
std::string DMatrixCode::diagnosticFilePath(const char* fileName) const {
  if (diagDir.empty()) return fileName;
  std::string path = diagDir;
  if (path.back() != '/') path += '/';
  return path + fileName;
}

// ---- meta meshes ------------------------------------------------------------------

int DMatrixCode::locateMetaMeshes(const FPoint& U, float innerW, float innerH,
                                  std::vector<BilinearTransformation>& meshes, int improve) {
  TRACE_SCOPE("DMatrixCode::locateMetaMeshes");
  // The pitch must have been measured: the mean of an empty statistic is 0, and all predicted
  // markers would then fall on U.
  if (!rDstSpt.defined()) return TRACE_ERROR("rDstSpt undefined");
  if (need(mrkKSUnitSpt, "mrkKSUnitSpt") != 0) return -1;
  // Distance in pixels of one marker unit. The first mesh is predicted from U in these units: P0
  // at (1, 3), P1 at (2, 6), P2 at (5, 5) and P3 at (4, 2). With u = 10 and U = (100, 100), P2 is
  // expected at (150, 150).
  const double u = rDstSpt.mean() * mrkKSUnitSpt.value;
  TRACE("mrkKSUnitSpt=%d, mrkKSUnitPix=%f", mrkKSUnitSpt.value, u);
  TRACE("rDstSpt.mean()=%f", rDstSpt.mean());
  int nmm = 0;
  TRACE_LINE();
  if (MetaMeshes(nmm) != 0) return -1;
  meshes.assign(static_cast<size_t>(nmm), BilinearTransformation());
  const double m = (innerW + innerH) / 2.0;
  // The sides must differ by more than a tenth of their mean. A hole 20 wide and 23 high has m =
  // 21.5, and 3 > 2.15 makes it taller.
  const bool taller = innerH - innerW > 0.1 * m;
  const bool wider = innerW - innerH > 0.1 * m;
  const bool square = !taller && !wider;
  char b1[96];

  // One location when improving; the prediction otherwise.
  auto locate = [&](FPoint& p, bool& suspect, int& quality) -> int {
    suspect = false;
    quality = 0;
    // Without improvement the estimate stands and suspect stays false, so the retries below don't
    // run either.
    if (!improve) return 0;
    FPoint c;
    MrkMeasures measures;
    if (locateMarker(p, c, suspect, quality, measures) != 0) return -1;
    p = c;
    return 0;
  };
  auto retry = [&](FPoint& best, int& bestQuality, double x, double y) -> int {
    FPoint c{x, y};
    bool s = false;
    int q = 0;
    if (locate(c, s, q) != 0) return -1;
    // Only a strictly better quality replaces the result, so on a tie the earlier location stays.
    if (q > bestQuality) {
      best = c;
      bestQuality = q;
    }
    return 0;
  };

  TRACE("ulCnt%s", pointText(U, b1, sizeof b1));
  FPoint P0{U.x + u, U.y + 3 * u};
  TRACE("metaMesh[0]%s", pointText(P0, b1, sizeof b1));
  bool suspect = false;
  int quality = 0;
  TRACE_LINE();
  if (locate(P0, suspect, quality) != 0) return -1;
  if (improve) {
    TRACE("improved metaMesh[0]%s, suspect=%s", pointText(P0, b1, sizeof b1), suspect ? "true" : "false");
    if (suspect) {
      // The second tries start from the prediction, not from the suspect location, and move by
      // about one hole size. The hole's shape selects the direction, and a square one gets both.
      if ((taller || square) && retry(P0, quality, U.x + u, U.y + 3 * u + (m - 1)) != 0) return -1;
      if ((wider || square) && retry(P0, quality, U.x + u, U.y + 3 * u - (m + 1)) != 0) return -1;
    }
  }
  // Taken from the located P0, so that P1 inherits the real scale and tilt. Each later marker is
  // likewise predicted from located ones, which is why the order of these steps matters.
  const FPoint d1{P0.x - U.x, P0.y - U.y};
  FPoint P1{P0.x + d1.x, P0.y + d1.y};
  TRACE_LINE();
  if (locate(P1, suspect, quality) != 0) return -1;
  TRACE("metaMesh[1]%s", pointText(P1, b1, sizeof b1));
  FPoint P2{P1.x + 3 * u, P1.y - u};
  // locate overwrites P2, and the retries need the untouched estimate.
  const FPoint P2predicted = P2;
  TRACE_LINE();
  if (locate(P2, suspect, quality) != 0) return -1;
  if (improve && suspect) {
    if ((taller || square) && retry(P2, quality, P2predicted.x - (m + 1), P2predicted.y) != 0) return -1;
    if ((wider || square) && retry(P2, quality, P2predicted.x + (m - 1), P2predicted.y) != 0) return -1;
  }
  TRACE("metaMesh[2]%s", pointText(P2, b1, sizeof b1));
  const FPoint d3{P2.x - P1.x, P2.y - P1.y};
  FPoint P3{P0.x + d3.x, P0.y + d3.y};
  TRACE_LINE();
  if (locate(P3, suspect, quality) != 0) return -1;
  TRACE("metaMesh[3]%s", pointText(P3, b1, sizeof b1));
  TRACE("located markers");
  metaMesh[0] = P0;
  metaMesh[1] = P1;
  metaMesh[2] = P2;
  metaMesh[3] = P3;

  // Corners in the order (0,0), (0,1), (1,1), (1,0): s runs from a to d and t from a to b. The
  // calls below must keep this order, or the mesh comes out mirrored or twisted.
  auto fit = [&](BilinearTransformation& t, const FPoint& a, const FPoint& b, const FPoint& c, const FPoint& d) {
    t.clearTiePoints();
    t.addTiePoint(0, 0, a.x, a.y);
    t.addTiePoint(0, 1, b.x, b.y);
    t.addTiePoint(1, 1, c.x, c.y);
    t.addTiePoint(1, 0, d.x, d.y);
    return t.lsqEstimate();
  };
  TRACE_LINE();
  if (fit(meshes[0], P0, P1, P2, P3) != 0) return -1;
  TRACE("nmm=%d", nmm);
  if (nmm >= 2) {
    // The second mesh continues the first along s and shares the edge P3 to P2 with it.
    FPoint Q2{P2.x + d3.x, P2.y + d3.y};
    FPoint Q3{P3.x + d3.x, P3.y + d3.y};
    TRACE_LINE();
    if (locate(Q2, suspect, quality) != 0 || locate(Q3, suspect, quality) != 0) return -1;
    if (fit(meshes[1], P3, P2, Q2, Q3) != 0) return -1;
    if (nmm >= 3) {
      // This branch fills meshes[2] and meshes[3], so it needs a count of four. The third mesh
      // continues the first along t, the fourth lies diagonal to it, and the numbering matches
      // metaMeshIndex.
      FPoint R1{P1.x + d1.x, P1.y + d1.y};
      FPoint R2{P2.x + d1.x, P2.y + d1.y};
      TRACE_LINE();
      if (locate(R1, suspect, quality) != 0 || locate(R2, suspect, quality) != 0) return -1;
      if (fit(meshes[2], P1, R1, R2, P2) != 0) return -1;
      FPoint S{R2.x + d3.x, R2.y + d3.y};
      TRACE_LINE();
      if (locate(S, suspect, quality) != 0) return -1;
      if (fit(meshes[3], P2, R2, S, Q2) != 0) return -1;
    }
  }
  TRACE("ok");
  return 0;
}

// s and t span the whole meta area. With four meshes, (0.7, 0.6) gives 1 + 2 = 3. Values slightly
// outside 0 to 1 fall to the mesh at that border, and exactly 0.5 goes to the higher one.
int DMatrixCode::metaMeshIndex(double s, double t) const {
  switch (metaInfoPattern.value) {
    case 2:
      return s >= 0.5 ? 1 : 0;
    case 4:
      return (s >= 0.5 ? 1 : 0) + (t >= 0.5 ? 2 : 0);
    default:
      return 0;
  }
}

int DMatrixCode::calcMetaSpotCnt(std::vector<BilinearTransformation>& meshes, CoordinateSystem2D& spotToMesh) {
  TRACE_SCOPE("calcMetaSpotCnt");
  if (need(spotShift, "spotShift") != 0) return -1;
  TRACE("allocate minimum spot matrix");
  TRACE_LINE();
  // The real matrix size is unknown until the meta-info is read, so a minimum matrix serves here.
  // It must exist before centres are stored.
  if (allocMinSpotMatrix() != 0) return -1;
  if (traceScope_.enabled()) traceSpotMatrix(0, sptMtxHgt() - 1, 0, sptMtxWid.value - 1);
  TRACE("spotShift=%d", spotShift.value);
  TRACE_LINE();
  // Only the branch for unshifted rows fills spotToMesh. After the other one the caller's system
  // is unchanged.
  if ((spotShift.value == 0 ? calcMetaSpotCntSptKS(meshes, spotToMesh) : calcMetaSpotCntVPixKS(meshes)) != 0) return -1;
  if (diagSwitches & kDiagSpotCenters) sptCntPicture.saveAs("spot-centers", diagDir, "tr_msptcnt");
  TRACE("ok");
  return 0;
}

int DMatrixCode::calcMetaSpotCntSptKS(std::vector<BilinearTransformation>& meshes, CoordinateSystem2D& spotToMesh) {
  TRACE_SCOPE("calcMetaSpotCntSptKS");
  std::vector<CoordinateSystem2D> systems;
  TRACE_LINE();
  if (fstMetaMeshRow() != 0 || spotMatrix2metaMesh(spotToMesh) != 0 || spotMatrix2metaMeshes(systems) != 0) return -1;
  // Both lists are indexed by the same mesh number below, so their lengths must agree.
  if (systems.size() != meshes.size()) return TRACE_ERROR("%d meta meshes located, %d expected",
                                                          static_cast<int>(meshes.size()), static_cast<int>(systems.size()));
  for (int row = fstMetaMeshSR.value; row < sptMtxHgt(); ++row) {
    const int n = static_cast<int>(spotRows[static_cast<size_t>(row)].size());
    for (int col = 0; col < n; ++col) {
      double s = 0;
      double t = 0;
      spotToMesh.toLocal(col, row, s, t);
      // Spots up to a tenth outside the meta area get a centre too, by extrapolation.
      // resetMarginSpots can drop those again.
      if (s < -0.1 || s > 1.1 || t < -0.1 || t > 1.1) continue;
      const int k = metaMeshIndex(s, t);
      if (k < 0 || static_cast<size_t>(k) >= meshes.size()) continue;
      double ls = 0;
      double lt = 0;
      // Two steps: spotToMesh picked the mesh over the whole area, and the mesh's own system now
      // gives the position inside its unit square.
      systems[static_cast<size_t>(k)].toLocal(col, row, ls, lt);
      FPoint centre;
      meshes[static_cast<size_t>(k)].transform(ls, lt, centre.x, centre.y);
      TRACE_LINE();
      if (storeSptCenter(row, col, centre) != 0) return -1;
      if (diagSwitches & kDiagSpotCenters) sptCntPicture.setGreenPoint(centre);
    }
  }
  return 0;
}

int DMatrixCode::calcMetaSpotCntVPixKS(std::vector<BilinearTransformation>& meshes) {
  TRACE_SCOPE("calcMetaSpotCntVPixKS");
  if (need(mrkKSUnitSpt, "mrkKSUnitSpt") != 0 || need(dstSpt, "dstSpt") != 0 || need(spotSize, "spotSize") != 0)
    return -1;
  if (!mrkSizPix.defined) return TRACE_ERROR("mrkSizPix undefined");
  if (meshes.empty()) return TRACE_ERROR("no meta mesh located");
  fstMetaMeshSR.set(2 * mrkKSUnitSpt.value);
  const double e = static_cast<double>(mrkKSUnitSpt.value) * dstSpt.value;
  const double h = mrkSizPix.value / 2.0;
  CoordinateSystem2D layoutToMesh;
  // The axes (3, -1) and (1, 3) in marker units are the same tilted lattice that locateMetaMeshes
  // predicts, here in layout pixels.
  if (layoutToMesh.setBase(3 * e, -e, e, 3 * e) != 0) return -1;
  // The marker's centre is at (h, h), so this is the layout place of metaMesh[0]. With e = 12 and
  // a marker size of 10 it is (17, 41).
  if (layoutToMesh.setOrigin(e + h, 3 * e + h) != 0) return -1;
  const double half = dstSpt.value / 2.0;
  for (int row = fstMetaMeshSR.value; row < sptMtxHgt(); ++row) {
    auto& spots = spotRows[static_cast<size_t>(row)];
    for (size_t col = 0; col < spots.size(); ++col) {
      MatrixSpot& spot = spots[col];
      // Shifted rows make the column number useless as a position, so the spot's own xPos is used.
      // half moves from the spot's edge to its centre.
      const double px = spot.xPos + half;
      const double py = static_cast<double>(row) * dstSpt.value + half;
      TRACE("sr=%d, sc=%d, pixc(%f,%f)", row, static_cast<int>(col), px, py);
      double s = 0;
      double t = 0;
      layoutToMesh.toLocal(px, py, s, t);
      TRACE("mmc(%f,%f)", s, t);
      if (spot.kind != kSpotData || s < -0.1 || s > 1.1 || t < -0.1 || t > 1.1) continue;
      FPoint centre;
      meshes[0].transform(s, t, centre.x, centre.y);
      TRACE("sptCent(%f,%f)", centre.x, centre.y);
      // Only spots inside the unit square become meta spots, which extractMetaInfo then reads.
      // Those in the margin get a centre but remain data.
      if (s >= 0 && s <= 1 && t >= 0 && t <= 1) spot.kind = kSpotMeta;
      if (static_cast<size_t>(row) >= sptCenters.size() || col >= sptCenters[static_cast<size_t>(row)].size())
        return TRACE_ERROR("spot centre (%d,%d) outside the grid", row, static_cast<int>(col));
      SptCenter& cell = sptCenters[static_cast<size_t>(row)][col];
      splitSptCent(centre, cell.x, cell.y, cell.cntIdx);
      cell.rx = centre.x;
      cell.ry = centre.y;
      if (diagSwitches & kDiagSpotCenters) sptCntPicture.setGreenPoint(centre);
    }
  }
  return 0;
}

// Marks the extrapolated centres as not computed. It must get the same spotToMesh as
// calcMetaSpotCntSptKS. At t = 0.5, s = 1.05 is reset, s = 1.0005 is kept as lying on the edge,
// and s = 1.2 is left alone.
int DMatrixCode::resetMarginSpots(const CoordinateSystem2D& spotToMesh) {
  TRACE_SCOPE("resetMarginSpots");
  if (need(fstMetaMeshSR, "fstMetaMeshSR") != 0) return -1;
  for (int row = std::max(fstMetaMeshSR.value, 0); static_cast<size_t>(row) < sptCenters.size(); ++row) {
    auto& cells = sptCenters[static_cast<size_t>(row)];
    for (size_t col = 0; col < cells.size(); ++col) {
      double s = 0;
      double t = 0;
      spotToMesh.toLocal(static_cast<double>(col), row, s, t);
      const bool near = s >= -0.1 && s <= 1.1 && t >= -0.1 && t <= 1.1;
      const bool inside = s >= -0.001 && s <= 1.001 && t >= -0.001 && t <= 1.001;
      if (near && !inside) cells[col].x = -1;
    }
  }
  return 0;
}

int DMatrixCode::extractMetaInfo(int correct) {
  TRACE_SCOPE("extractMetaInfo");
  if (need(fstMetaMeshSR, "fstMetaMeshSR") != 0) return -1;
  BitVector bits;
  // The length of row 0 sets the last column for all rows. An empty grid gives -1.
  const int lastColumn = spotRows.empty() ? -1 : static_cast<int>(spotRows[0].size()) - 1;
  SptIterator it(*this, fstMetaMeshSR.value, sptMtxHgt() - 1, 0, lastColumn, kSpotMeta);
  int r = 0;
  int c = 0;
  while (it.next(r, c)) bits.putBits(1, spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value == 1 ? 1u : 0u);
  const int cwBits = bits.nBits();
  const int nMsgBits = nMetaInfoBits();
  ByteVec bytes = bits.bytes();
  bytes.resize(static_cast<size_t>((cwBits + 7) / 8));
  whitenCodeBytes(static_cast<int>(bytes.size()), bytes.data());
  // Same rule as for the payload: message and 16 CRC bits must fit before the parity can be worked
  // out.
  if (nMsgBits + 16 > cwBits) return TRACE_ERROR("%d meta spots cannot hold the meta-info", cwBits);
  int nMsgSyms = 0;
  int nParSyms = 0;
  int symbolSize = 0;
  calcRSParmsForCapacity(nMsgBits + 16, cwBits, nMsgSyms, nParSyms, symbolSize);
  TRACE("nCWBits=%d, nMsgBits=%d, nCrcBits=%d, nParSyms=%d", cwBits, nMsgBits, 16, nParSyms);
  int status = 0;
  TRACE_LINE();
  ReedSolomon rs(nMsgBits, 16, nParSyms, kRSParSymbols, status);
  if (status != 0) return -1;
  if (bytes.size() < rs.codewordBytes()) bytes.resize(rs.codewordBytes());
  bool error = false;
  TRACE_LINE();
  if (rs.decodeData(bytes.data(), bytes.size(), correct != 0, error) != 0) return -1;
  if (error) return TRACE_ERROR("error-correction failed");
  // bits still holds the spots as read, masked and uncorrected, so the decoded bytes must replace
  // them before unpacking.
  bits.setBytes(bytes);
  TRACE_LINE();
  if (unpackMetaInfo(bits) != 0) return -1;
  TRACE("spotSize=%d, nDataBytes=%d", spotSize.value, nDataBytes.value);
  return 0;
}

// ---- stage diagnostics set-up ------------------------------------------------------

int DMatrixCode::preparePicture(uint32_t bit, ZoomedImage& picture, const char* name, bool traceTopLeft) {
  TRACE_SCOPE(name);
  // A switched-off picture is not an error, and it stays unprepared. Code that draws into it must
  // test the same switch.
  if ((diagSwitches & bit) == 0) return 0;
  TRACE_LINE();
  if (picture.zoom(*this, PixRect(0, 0, width - 1, height - 1), zoomFactor) != 0) return -1;
  if (traceTopLeft) TRACE("topLeft(%d,%d), factor=%d", picture.topLeftX, picture.topLeftY, picture.factor);
  return 0;
}

int DMatrixCode::initTraceMrkScan() {
  if ((diagSwitches & kDiagMarker) != 0) {
    // Copies only the image layer of the decoder, so the mark colours are reserved in a separate
    // object and not in the one being decoded.
    markerCopy = std::make_unique<MatrixImage>(*this);
    markerCopy->reserveMarkColours();
  }
  return preparePicture(kDiagMarker, mrkScanPicture, "initTraceMrkScan", false);
}
int DMatrixCode::initTraceSptCnt() { return preparePicture(kDiagSpotCenters, sptCntPicture, "initTraceSptCnt", true); }
int DMatrixCode::initTraceSptCls() {
  return preparePicture(kDiagSpotClassification, sptClsPicture, "initTraceSptCls", true);
}
int DMatrixCode::initTraceMrgMsh() { return preparePicture(kDiagMarginMeshes, mrgMshPicture, "initTraceMrgMsh", true); }
int DMatrixCode::initTraceMrkMsh() { return preparePicture(kDiagMarkerMesh, mrkMshPicture, "initTraceMrkMsh", false); }
