/*
 * Builds the spot layout in blocks of rows and lets callers read it back in reading order. A block
 * passes through fixed steps over the shared spotRows: the size check, resizing, clearing and
 * positioning, marker painting, and last the claiming of whatever is still free as data. That
 * order matters because a spot counts as data only if nothing painted it before. Single-spot and
 * single-row access ignores positions outside the matrix instead of failing.
 */
#include "matrixcode/MatrixCode.h"

#include <algorithm>
#include <string>

#include "core/Trace.h"
#include "matrixcode/M01CodeWord.h"

int MatrixCode::need(const DefinedInt& parameter, const char* name) {
  if (parameter.defined) return 0;
  return traceSetError("%s undefined", name);
}

int MatrixCode::paintMarker(int, int) {
  TRACE_SCOPE("MatrixCode::paintMarker");
  return TRACE_ERROR("no marker of the plain variant");
}

void MatrixCode::setNumberOfSpotRows(int n) { spotRows.resize(static_cast<size_t>(std::max(n, 0))); }

void MatrixCode::resizeSpotRow(int row, int n) {
  if (row < 0 || row >= sptMtxHgt()) return;
  spotRows[static_cast<size_t>(row)].resize(static_cast<size_t>(std::max(n, 0)));
}

// Absent spots become free again too; xPos is kept, since initSpotRows sets it afterwards.
void MatrixCode::clearSpotRow(int row) {
  if (row < 0 || row >= sptMtxHgt()) return;
  for (MatrixSpot& s : spotRows[static_cast<size_t>(row)]) {
    s.kind = kSpotFree;
    s.value = 0;
  }
}

bool MatrixCode::hasSpot(int row, int column) const noexcept {
  if (row < 0 || row >= sptMtxHgt() || column < 0) return false;
  const auto& r = spotRows[static_cast<size_t>(row)];
  return static_cast<size_t>(column) < r.size() && r[static_cast<size_t>(column)].kind != kSpotAbsent;
}

// Writes to a missing or absent spot are dropped, so a shape that crosses the matrix edge can be
// painted without clipping.
void MatrixCode::setSpot(int row, int column, int kind, int value) noexcept {
  if (!hasSpot(row, column)) return;
  MatrixSpot& s = spotRows[static_cast<size_t>(row)][static_cast<size_t>(column)];
  s.kind = kind;
  s.value = value;
}

int MatrixCode::getSpotKind(int row, int column) const noexcept {
  if (row < 0 || row >= sptMtxHgt() || column < 0) return kSpotAbsent;
  const auto& r = spotRows[static_cast<size_t>(row)];
  return static_cast<size_t>(column) < r.size() ? r[static_cast<size_t>(column)].kind : kSpotAbsent;
}

int MatrixCode::initSpotRows(int firstRow, int lastRow) {
  TRACE_SCOPE("initSpotRows");
  if (firstRow < 0 || lastRow >= sptMtxHgt())
    return TRACE_ERROR("lastRow(%d) or firstRow(%d) out-of-range, sptMtxHgt=%d", lastRow, firstRow, sptMtxHgt());
  const int period = spotRowPeriod > 0 ? spotRowPeriod : 1;
  for (int row = firstRow; row <= lastRow; ++row) {
    // With a period of 2 and a shift of 3, rows 0 and 2 start at 0, rows 1 and 3 at 3.
    const int offset = (row % period) * spotShift.value;
    clearSpotRow(row);
    auto& spots = spotRows[static_cast<size_t>(row)];
    // Read anew for each row: when the range starts at row 0, its positions exist only after the
    // first pass.
    const int lastOfRow0 = spotRows[0].empty() ? 0 : spotRows[0].back().xPos;
    for (size_t j = 0; j < spots.size(); ++j) {
      const int position = offset + static_cast<int>(j) * dstSpt.value;
      // A shifted row must not reach past row 0. With 10 spots 4 apart, row 0 ends at 36; shifted
      // by 2, the last spot would lie at 38 and becomes absent.
      if (offset != 0 && lastOfRow0 < position)
        spots[j].kind = kSpotAbsent;
      else
        spots[j].xPos = position;
    }
  }
  return 0;
}

// Adds to count without resetting it, so a caller can total several blocks; a second call on the
// same rows adds nothing.
int MatrixCode::getDataSpots(int firstRow, int lastRow, int& count) {
  for (int row = std::max(firstRow, 0); row <= lastRow && row < sptMtxHgt(); ++row)
    for (MatrixSpot& s : spotRows[static_cast<size_t>(row)])
      if (s.kind == kSpotFree) {
        s.kind = kSpotData;
        ++count;
      }
  return 0;
}

int MatrixCode::paintMarkerRow(int markerRow, int fromColumn) {
  const int u = mrkKSUnitSpt.value;
  if (u <= 0) return traceSetError("mrkKSUnitSpt undefined");
  const int64_t pitch = int64_t{mrkColPeriod} * u;
  // For marker row 2 with shift 7, period 10 and a unit of 3, the first column is 14 % 10 * 3 =
  // 12, then 42, 72 and so on.
  for (int64_t column = int64_t{(mrkColShift * markerRow) % mrkColPeriod} * u; column < sptMtxWid.value; column += pitch) {
    if (column < fromColumn) continue;
    if (paintMarker(u * markerRow, static_cast<int>(column)) != 0) return -1;
  }
  return 0;
}

int MatrixCode::checkLayoutSize(int64_t rows, int64_t columns) {
  int64_t limit = kMaxSpotsWithoutImage;
  int64_t side = limit;
  if (width > 0 && height > 0) {
    // Every spot covers at least one pixel of the page, in either orientation.
    limit = int64_t{width} * height;
    side = int64_t{width} + height;
  }
  // On a 100 x 50 page, 60 x 80 spots pass (4800 of 5000), while 10 x 160 fail because a side
  // exceeds 150.
  if (rows < 0 || columns < 0 || rows > side || columns > side || rows * columns > limit)
    return traceSetError("layout of %lld x %lld spots does not fit the image %d x %d", static_cast<long long>(rows),
                         static_cast<long long>(columns), width, height);
  return 0;
}

int MatrixCode::calcNeededBits(int& nNeededBits) {
  TRACE_SCOPE("calcNeededBits");
  if (need(nDataBytes, "nDataBytes") != 0 || need(redundancy, "redundancy") != 0) return -1;
  return ::calcNeededBits(nDataBytes.value, redundancy.value, nNeededBits);
}

// markerRow is the last row built, so -1 before the first call. With a unit of 3 and 6 spot rows
// present, 1 becomes 2 and rows 6 to 8 are added. After a failure markerRow stays advanced.
int MatrixCode::allocMrkRow(int& markerRow, int& count) {
  TRACE_SCOPE("MatrixCode::allocMrkRow");
  const int u = mrkKSUnitSpt.value;
  const int first = sptMtxHgt();
  const int last = first + u - 1;
  markerRow += 1;
  TRACE("firstRow=%d", first);
  TRACE_LINE();
  if (checkLayoutSize(int64_t{first} + u, sptMtxWid.value) != 0) return -1;
  setNumberOfSpotRows(first + u);
  for (int r = first; r <= last; ++r) resizeSpotRow(r, sptMtxWid.value);
  TRACE_LINE();
  if (initSpotRows(first, last) != 0) return -1;
  TRACE_LINE();
  if (paintMarkerRow(markerRow, 0) != 0) return -1;
  return getDataSpots(first, last, count);
}

void MatrixCode::traceSpotMatrix(int firstRow, int lastRow, int firstColumn, int lastColumn) {
  TRACE_SCOPE("traceSpotMatrix");
  if (!traceScope_.enabled()) return;
  for (int row = std::max(firstRow, 0); row <= lastRow && row < sptMtxHgt(); ++row) {
    std::string line;
    const auto& spots = spotRows[static_cast<size_t>(row)];
    for (int c = std::max(firstColumn, 0); c <= lastColumn && static_cast<size_t>(c) < spots.size(); ++c) {
      const MatrixSpot& s = spots[static_cast<size_t>(c)];
      // Free and absent spots also show as 'd'.
      char ch = 'd';
      if (s.kind == kSpotMarker)
        ch = s.value ? 'M' : ' ';
      else if (s.kind == kSpotCalibration)
        ch = s.value ? 'c' : ' ';
      else if (s.kind == kSpotMeta)
        ch = 'm';
      line += ch;
    }
    TRACE("%s", line.c_str());
  }
}

SptIterator::SptIterator(const MatrixCode& code, int firstRow, int lastRow, int firstColumn, int lastColumn, int mask)
    : code_(code),
      lastRow_(std::min(lastRow, code.sptMtxHgt() - 1)),
      firstColumn_(std::max(firstColumn, 0)),
      lastColumn_(lastColumn),
      mask_(mask),
      row_(std::max(firstRow, 0)),
      column_(std::max(firstColumn, 0)) {}

SptIterator::SptIterator(const MatrixCode& code, int mask) : SptIterator(code, 0, INT32_MAX, 0, INT32_MAX, mask) {}

bool SptIterator::next(int& row, int& column) {
  while (row_ <= lastRow_) {
    const auto& spots = code_.spotRows[static_cast<size_t>(row_)];
    // Rows may differ in length; an empty one gives -1 and is skipped.
    const int end = static_cast<int>(std::min<int64_t>(lastColumn_, static_cast<int64_t>(spots.size()) - 1));
    while (column_ <= end) {
      const int c = column_++;
      // kSpotFree is 0, so no mask selects free spots.
      if (spots[static_cast<size_t>(c)].kind & mask_) {
        row = row_;
        column = c;
        return true;
      }
    }
    ++row_;
    column_ = firstColumn_;
  }
  return false;
}
