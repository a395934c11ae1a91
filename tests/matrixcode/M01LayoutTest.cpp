// The M01 layout and meta-info: the library's layout rebuilt from the
// meta-info read off a rendered page agrees spot by spot with the test
// renderer, and its payload comes back; the layout rules' edge cases.
#include <gtest/gtest.h>

#include <random>

#include "core/Trace.h"
#include "matrixcode/M01Layout.h"
#include "matrixcode/M01TestRenderer.h"

using namespace m01test;

namespace {
// The writer's or reader's layout before the meta-info is known.
void startLayout(MatrixCodeWMM& code, int s) {
  // Both sizes are needed: the minimum matrix cannot be allocated while mrkKSUnitSpt is undefined,
  // as BuildingErrors shows.
  code.mrkSizSpt.set(s);
  code.mrkKSUnitSpt.set(s);
  code.spotShift.set(0);
  code.spotRowPeriod = 1;
}

// Walks the spots of the kinds in mask in the iterator's order and appends a 1 for a black centre
// pixel, a 0 for any other value. The spot count goes back separately because the byte vector is
// padded to whole bytes and no longer tells the exact code word length.
ByteVec readSpots(RenderedCode& page, MatrixCodeWMM& code, int mask, int& count) {
  BitVector bits;
  SptIterator it(code, mask);
  int r = 0;
  int c = 0;
  count = 0;
  while (it.next(r, c)) {
    bits.putBits(1, page.page.getPixel(page.centreX(c), page.centreY(r)) == 0 ? 1u : 0u);
    ++count;
  }
  return bits.bytes();
}
}  // namespace

// The steps depend on each other. The marker size alone yields the minimum matrix, which holds the
// meta spots. Their decoded record supplies width, payload size and redundancy, and only with
// these can the matrix be completed and its data spots read.
TEST(M01Layout, RebuiltLayoutAgreesWithRenderedPage) {
  TRACE_SCOPE("test");
  // The fixed seed gives the same payloads on every run, so a failing combination can be repeated.
  std::mt19937 rng(2026);
  for (int bytes : {1, 100, 1000, 5000}) {
    ByteVec payload(static_cast<size_t>(bytes));
    for (auto& b : payload) b = static_cast<uchar>(rng());
    for (int redundancy : {20, 40}) {
      for (int s = 4; s <= 8; ++s) {
        SCOPED_TRACE("bytes=" + std::to_string(bytes) + " redundancy=" + std::to_string(redundancy) + " s=" + std::to_string(s));
        RenderParams params;
        params.markerSize = s;
        params.redundancy = redundancy;
        // For s 4 to 8 the spot sizes are 2, 3, 1, 2, 3 and the gaps 0, 1, 0, 1, 0, so touching
        // and separated spots both occur.
        params.spotSize = 1 + (s % 3);
        params.spotGap = s % 2;
        // Minimum width for the small payloads, a square code for the others.
        params.widthUnits = bytes <= 100 ? (s <= 5 ? 10 : s <= 7 ? 9 : 6) + (s == 6 ? 3 : 0) : 0;
        RenderedCode page;
        std::string why;
        ASSERT_TRUE(renderM01(payload, params, page, &why)) << why;

        MatrixCodeWMM code;
        startLayout(code, s);
        ASSERT_EQ(code.calcMetaMeshPattern(), 0);
        EXPECT_EQ(code.metaInfoPattern.value, page.metaPattern);
        ASSERT_EQ(code.allocMinSpotMatrix(), 0) << traceGetError();
        EXPECT_EQ(code.nMetaSpots, static_cast<int>(page.metaSpots.size()));
        // The meta-info from the page's meta spots.
        int nMeta = 0;
        // Possible before the width is known, since the meta spots already lie in the minimum
        // matrix.
        ByteVec metaBits = readSpots(page, code, kSpotMeta, nMeta);
        ASSERT_EQ(nMeta, code.nMetaSpots);
        ByteVec record;
        bool tooMany = false;
        // nMetaInfoBits is the length of the record wanted, nMeta the length of the code word as
        // read from the page, check bits included.
        ASSERT_EQ(decodeCodeWord(metaBits, code.nMetaInfoBits(), nMeta, true, record, tooMany), 0);
        EXPECT_EQ(record, page.metaInfo);
        BitVector bv;
        bv.setBytes(record);
        ASSERT_EQ(code.unpackMetaInfo(bv), 0);
        EXPECT_EQ(code.nDataBytes.value, bytes);
        EXPECT_EQ(code.redundancy.value, redundancy);
        EXPECT_EQ(code.mrkSizSpt.value, s);
        EXPECT_EQ(code.spotSize.value, params.spotSize);
        // dstSpt is the distance from one spot to the next, not the gap: for s 5 it is 3 + 1 = 4.
        EXPECT_EQ(code.dstSpt.value, params.spotSize + params.spotGap);
        EXPECT_EQ(code.mtxWidMrk.value, page.widthUnits);
        ASSERT_EQ(code.completeSpotMatrix(), 0) << traceGetError();
        EXPECT_EQ(code.mtxHghMrk.value, page.markerRows);
        ASSERT_EQ(code.sptMtxHgt(), page.rows);
        ASSERT_EQ(code.sptMtxWid.value, page.columns);
        EXPECT_EQ(code.nAllocedBits, static_cast<int>(page.dataSpots.size()));
        int differences = 0;
        for (int r = 0; r < page.rows; ++r)
          for (int c = 0; c < page.columns; ++c) {
            const MatrixSpot& spot = code.spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)];
            // The layout alone fixes the colour of marker and calibration spots. Meta and data
            // spots carry bits the rebuilt layout does not know, so only their kind is compared.
            const bool fixed = spot.kind == kSpotMarker || spot.kind == kSpotCalibration;
            if (spot.kind != page.kindAt(r, c) || (fixed && spot.value != page.valueAt(r, c))) ++differences;
          }
        EXPECT_EQ(differences, 0);
        // The payload from the data spots.
        int nData = 0;
        ByteVec dataBits = readSpots(page, code, kSpotData, nData);
        ASSERT_EQ(nData, code.nAllocedBits);
        ByteVec out;
        ASSERT_EQ(decodeCodeWord(dataBits, 8 * bytes, nData, true, out, tooMany), 0);
        EXPECT_EQ(out, payload);
      }
    }
  }
}

TEST(M01Layout, MinimumMatricesAndPatterns) {
  TRACE_SCOPE("test");
  // Columns and rows are multiples of s: 10 x 10 for pattern 4, 9 x 7 for pattern 2, 6 x 7 for
  // pattern 1, so s 6 gives 54 x 42. The first meta row is s for patterns 4 and 2, but 2 s for
  // pattern 1, as 16 for s 8.
  struct Case {
    int s, pattern, columns, rows, firstMetaRow;
  } cases[] = {{4, 4, 40, 40, 4}, {5, 4, 50, 50, 5}, {6, 2, 54, 42, 6}, {7, 2, 63, 49, 7}, {8, 1, 48, 56, 16}, {19, 1, 114, 133, 38}};
  for (const Case& c : cases) {
    MatrixCodeWMM code;
    startLayout(code, c.s);
    ASSERT_EQ(code.calcMetaMeshPattern(), 0);
    EXPECT_EQ(code.metaInfoPattern.value, c.pattern);
    ASSERT_EQ(code.allocMinSpotMatrix(), 0);
    EXPECT_EQ(code.sptMtxWid.value, c.columns) << c.s;
    EXPECT_EQ(code.sptMtxHgt(), c.rows) << c.s;
    EXPECT_EQ(code.fstMetaMeshSR.value, c.firstMetaRow);
    int black = 0;
    int metaCal = 0;
    for (const auto& row : code.spotRows)
      for (const MatrixSpot& spot : row) {
        // The comparison adds 0 or 1. The number of black calibration spots stays 15 whatever the
        // marker size or pattern.
        black += spot.kind == kSpotCalibration && spot.value == 1;
        metaCal += spot.kind == kSpotMeta;
      }
    EXPECT_EQ(black, 15) << c.s;
    EXPECT_GT(metaCal, 0);
    // Meta meshes one by one cover the same spots as the whole region.
    std::vector<CoordinateSystem2D> meshes;
    ASSERT_EQ(code.spotMatrix2metaMeshes(meshes), 0);
    EXPECT_EQ(static_cast<int>(meshes.size()), c.pattern);
    CoordinateSystem2D whole;
    ASSERT_EQ(code.spotMatrix2metaMesh(whole), 0);
    double u = 0;
    double v = 0;
    // Expresses the last mesh's origin in the whole region's coordinates. One mesh starts at (0,
    // 0), the second of two half way along u, and the last of four half way along both axes.
    whole.toLocal(meshes.back().origin[0], meshes.back().origin[1], u, v);
    const double expected = c.pattern == 1 ? 0.0 : 0.5;
    EXPECT_NEAR(u, c.pattern == 2 || c.pattern == 4 ? 0.5 : expected, 1e-5);
    EXPECT_NEAR(v, c.pattern == 4 ? 0.5 : 0.0, 1e-5);
  }
  MatrixCodeWMM small;
  startLayout(small, 3);
  // Drops any earlier error, so the text compared below comes from the call under test.
  traceClearError();
  EXPECT_EQ(small.calcMetaMeshPattern(), -1);
  // rfind at position 0 returns 0 only for a match at the very start, so this tests a prefix and
  // lets further text follow.
  EXPECT_EQ(std::string(traceGetError()).rfind("Markersize(3)<minimum(4)", 0), 0u);
}

TEST(M01Layout, MarkerRowsFollowThePayload) {
  TRACE_SCOPE("test");
  // s 8 at the minimum width: find the payload that just fits, then one more byte.
  MatrixCodeWMM probe;
  startLayout(probe, 8);
  probe.calcMetaMeshPattern();
  ASSERT_EQ(probe.allocMinSpotMatrix(), 0);
  // Data spots in the minimum matrix of 7 marker rows; a payload needing more bits forces another
  // row.
  const int capacity = probe.nAllocedBits;
  int fits = 1;
  for (int bytes = 1;; ++bytes) {
    int needed = 0;
    calcNeededBits(bytes, 0, needed);
    // The only way out of the loop; fits then holds the last size whose code word still went into
    // the capacity.
    if (needed > capacity) break;
    fits = bytes;
  }
  struct Case {
    int bytes, markerRows;
  } cases[] = {{fits, 7}, {fits + 1, 8}};
  for (const Case& c : cases) {
    MatrixCodeWMM code;
    startLayout(code, 8);
    code.calcMetaMeshPattern();
    ASSERT_EQ(code.allocMinSpotMatrix(), 0);
    // 6 is the minimum width for s 8 (48 columns / 8), so completion can gain room only by adding
    // rows.
    code.mtxWidMrk.set(6);
    code.nDataBytes.set(c.bytes);
    code.redundancy.set(0);
    const int markersBefore = [&] {
      int n = 0;
      for (const auto& row : code.spotRows)
        for (const MatrixSpot& spot : row) n += spot.kind == kSpotMarker;
      return n;
    }();
    ASSERT_EQ(code.completeSpotMatrix(), 0);
    EXPECT_EQ(code.mtxHghMrk.value, c.markerRows) << c.bytes;
    int markersAfter = 0;
    // Counts just the 56 rows that existed before completion. With fits + 1 the matrix grows to 64
    // rows, and spots in the new ones must not enter the comparison.
    for (int r = 0; r < 56; ++r)
      for (const MatrixSpot& spot : code.spotRows[static_cast<size_t>(r)]) markersAfter += spot.kind == kSpotMarker;
    EXPECT_EQ(markersAfter, markersBefore);  // the minimum width paints no new markers
    EXPECT_EQ(code.sptMtxHgt(), 8 * c.markerRows);
  }
}

TEST(M01Layout, BuildingErrors) {
  TRACE_SCOPE("test");
  MatrixCodeWMM code;
  // mrkKSUnitSpt is left undefined on purpose. The failed allocation must leave a matrix of no
  // rows, and setting the field afterwards is enough for a retry on the same object.
  code.mrkSizSpt.set(4);
  code.calcMetaMeshPattern();
  traceClearError();
  EXPECT_EQ(code.allocMinSpotMatrix(), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("mrkKSUnitSpt null", 0), 0u);
  EXPECT_EQ(code.sptMtxHgt(), 0);
  code.mrkKSUnitSpt.set(4);
  ASSERT_EQ(code.allocMinSpotMatrix(), 0);
  // The 40 rows are numbered 0 to 39, so -1 is just below the range and 40 just above it.
  struct Case {
    int first, last;
  } bad[] = {{-1, 3}, {0, 40}};
  for (const Case& c : bad) {
    traceClearError();
    EXPECT_EQ(code.initSpotRows(c.first, c.last), -1);
    char text[96];
    std::snprintf(text, sizeof text, "lastRow(%d) or firstRow(%d) out-of-range, sptMtxHgt=40", c.last, c.first);
    EXPECT_EQ(std::string(traceGetError()).rfind(text, 0), 0u) << traceGetError();
  }
  // Painting beyond the matrix changes nothing and does not fail.
  auto before = code.spotRows;
  EXPECT_EQ(code.paintMarker(100, 100), 0);
  EXPECT_EQ(code.paintMarker(-10, 40), 0);
  EXPECT_TRUE(code.spotRows == before);
  traceClearError();
  // The checks run in a fixed order: payload size, redundancy, width, then minimum width. From
  // here on one more field is filled in per step, and the error must move on to the next one.
  EXPECT_EQ(code.completeSpotMatrix(), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("nDataBytes undefined", 0), 0u);
  int needed = 0;
  EXPECT_EQ(code.calcNeededBits(needed), -1);
  code.nDataBytes.set(100);
  code.redundancy.set(20);
  EXPECT_EQ(code.calcNeededBits(needed), 0);
  // 100 bytes are 800 payload bits; redundancy 20 raises the need to 1024.
  EXPECT_EQ(needed, 1024);
  code.redundancy.clear();
  code.nDataBytes.set(10);
  traceClearError();
  EXPECT_EQ(code.completeSpotMatrix(), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("redundancy undefined", 0), 0u);
  code.redundancy.set(20);
  traceClearError();
  EXPECT_EQ(code.completeSpotMatrix(), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("mtxWidMrk undefined", 0), 0u);
  code.mtxWidMrk.set(9);  // below the minimum 10 of pattern 4
  traceClearError();
  EXPECT_EQ(code.completeSpotMatrix(), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("mtxWidMrk(9)<minimum(10)", 0), 0u);
}

TEST(M01Layout, LayoutFromMetaInfoIsBoundedByThePage) {
  TRACE_SCOPE("test");
  // The largest layout the meta-info can ask for, on a 300 x 400 page.
  MatrixCodeWMM code;
  // Completion is bounded by the image size, so this test sets one; the layout tests above
  // complete their matrices without calling resizeImage.
  ASSERT_TRUE(code.resizeImage(300, 400, 8));
  startLayout(code, 19);
  code.calcMetaMeshPattern();
  ASSERT_EQ(code.allocMinSpotMatrix(), 0);
  BitVector bits;
  // 44 one bits, the full record, put every field at its largest code. Width is stored less 6 and
  // payload size less 1, hence 4095 + 6 = 4101 and 262143 + 1 = 262144.
  bits.putBits(32, 0xFFFFFFFFu);
  bits.putBits(12, 0xFFFu);
  bits.rewind();
  ASSERT_EQ(code.unpackMetaInfo(bits), 0);
  EXPECT_EQ(code.mtxWidMrk.value, 4101);
  EXPECT_EQ(code.nDataBytes.value, 262144);
  code.mrkKSUnitSpt.set(code.mrkSizSpt.value);
  traceClearError();
  // 4101 units of 19 spots are 77919 columns, far beyond 300 pixels.
  EXPECT_EQ(code.completeSpotMatrix(), -1);
  EXPECT_NE(std::string(traceGetError()).find("does not fit the image 300 x 400"), std::string::npos) << traceGetError();
  // A width that fits but a payload that does not: stopped while adding rows.
  MatrixCodeWMM tall;
  ASSERT_TRUE(tall.resizeImage(200, 200, 8));
  startLayout(tall, 4);
  tall.calcMetaMeshPattern();
  ASSERT_EQ(tall.allocMinSpotMatrix(), 0);
  // 10 units of 4 spots are 40 columns, which fit 200 pixels. The 800000 payload bits would need
  // at least 20000 rows.
  tall.mtxWidMrk.set(10);
  tall.nDataBytes.set(100000);
  tall.redundancy.set(50);
  traceClearError();
  EXPECT_EQ(tall.completeSpotMatrix(), -1);
  EXPECT_NE(std::string(traceGetError()).find("does not fit"), std::string::npos);
  // The matrix must not have grown to the payload's full height before the refusal.
  EXPECT_LE(tall.sptMtxHgt(), 400);
}

TEST(M01MetaInfo, PackAndUnpack) {
  TRACE_SCOPE("test");
  // Redundancy is stored in steps of 5 and cut down, not rounded: 23 is packed as 4 and reads back
  // as 20, hence the separate readRedundancy.
  struct Case {
    int width, spotSize, dstSpt, s, bytes, redundancy, readRedundancy;
  } cases[] = {
      {6, 1, 1, 4, 1, 0, 0},
      {4101, 8, 15, 19, 262144, 75, 75},
      {40, 3, 4, 6, 1234, 23, 20},
      {17, 5, 9, 8, 77, 40, 40},
  };
  for (const Case& c : cases) {
    MatrixCodeWMM code;
    code.mtxWidMrk.set(c.width);
    code.spotSize.set(c.spotSize);
    code.dstSpt.set(c.dstSpt);
    code.mrkSizSpt.set(c.s);
    code.nDataBytes.set(c.bytes);
    code.redundancy.set(c.redundancy);
    BitVector bits;
    bits.putBits(3, 5);  // appended at the current end
    ASSERT_EQ(code.packMetaInfo(bits), 0);
    // The 3 leading bits plus the record's 44. Reading moves only the read position, so the length
    // is still 47 after unpacking.
    EXPECT_EQ(bits.nBits(), 47);
    MatrixCodeWMM back;
    bits.rewind();
    // Skips the 3 leading bits, since unpacking starts at the current read position.
    bits.getBits(3);
    ASSERT_EQ(back.unpackMetaInfo(bits), 0);
    EXPECT_EQ(bits.nBits(), 47);
    EXPECT_EQ(back.mtxWidMrk.value, c.width);
    EXPECT_EQ(back.spotSize.value, c.spotSize);
    EXPECT_EQ(back.dstSpt.value, c.dstSpt);
    EXPECT_EQ(back.mrkSizSpt.value, c.s);
    EXPECT_EQ(back.nDataBytes.value, c.bytes);
    EXPECT_EQ(back.redundancy.value, c.readRedundancy);
    EXPECT_TRUE(back.mtxWidMrk.defined && back.redundancy.defined);
  }
  // Field order and widths: width first, redundancy last.
  MatrixCodeWMM code;
  code.mtxWidMrk.set(7);
  code.spotSize.set(2);
  code.dstSpt.set(5);
  code.mrkSizSpt.set(5);
  code.nDataBytes.set(2);
  code.redundancy.set(10);
  BitVector bits;
  ASSERT_EQ(code.packMetaInfo(bits), 0);
  // 000000000001 001 011 0001 000000000000000001 0010
  EXPECT_EQ(bits.bytes(), (ByteVec{0x00, 0x12, 0xC4, 0x00, 0x01, 0x20}));
  // which is the number of fields set beforehand: 0 sets none, 1 spotSize, 2 also dstSpt, so the
  // next one in that order must be named.
  struct Missing {
    int which;
    const char* error;
  } missing[] = {{0, "spotSize undefined"}, {1, "dstSpt undefined"}, {2, "mrkSizSpt undefined"}};
  for (const Missing& m : missing) {
    MatrixCodeWMM c;
    if (m.which > 0) c.spotSize.set(1);
    if (m.which > 1) c.dstSpt.set(1);
    BitVector b;
    traceClearError();
    EXPECT_EQ(c.packMetaInfo(b), -1);
    EXPECT_EQ(std::string(traceGetError()).rfind(m.error, 0), 0u) << traceGetError();
    // A refused pack must leave the bit vector untouched, without a partial record.
    EXPECT_EQ(b.nBits(), 0);
  }
}
