#pragma once
// Test pages with an M01 code: the layout worked out here from the format
// alone (markers on the tilted lattice, calibration block, meta region as an
// exact parallelogram test, data spots in reading order), the two code words
// made with the library's coder and whitening, and the spots drawn into a
// bilevel page (palette black, white) with a quiet zone. The reader's tests
// use these pages; the layout tests compare them with the library's layout.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "matrixcode/M01CodeWord.h"
#include "matrixcode/MatrixImage.h"
#include "matrixcode/ReedSolomon.h"

namespace m01test {

struct RenderParams {
  int markerSize = 4;     // spots, also the net unit
  int widthUnits = 0;     // net units; 0: roughly square, at least the minimum
  int spotSize = 3;       // pixels
  int spotGap = 1;        // pixels between spots
  int redundancy = 20;    // percent
  int quietZone = -1;     // pixels around the code; -1: four spot pitches
};

enum RenderKind : int { kRFree = 0, kRMarker = 1, kRData = 2, kRMeta = 4, kRCalibration = 8 };

struct RenderedCode {
  int unit = 0;
  int rows = 0;
  int columns = 0;
  int widthUnits = 0;
  int markerRows = 0;
  int metaPattern = 0;
  int pitch = 0;
  int spotSize = 0;
  int quietZone = 0;
  std::vector<int> kinds;   // rows x columns, row 0 at the top
  std::vector<int> values;  // 1 black
  std::vector<int> metaSpots;  // indexes into kinds, reading order
  std::vector<int> dataSpots;
  ByteVec metaInfo;  // the 44-bit record
  ByteVec metaWord;  // whitened, metaSpots.size() bits
  ByteVec dataWord;  // whitened, dataSpots.size() bits
  MatrixImage page;

  int kindAt(int r, int c) const { return kinds[static_cast<size_t>(r) * columns + c]; }
  int valueAt(int r, int c) const { return values[static_cast<size_t>(r) * columns + c]; }
  // Page pixel at the middle of spot (r, c), top-left origin.
  int centreX(int c) const { return quietZone + c * pitch + spotSize / 2; }
  int centreY(int r) const { return quietZone + r * pitch + spotSize / 2; }
};

inline int bitAt(const ByteVec& bytes, int i) { return (bytes[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1; }

// The kinds of a code of markerRows marker rows: markers, calibration, meta.
inline void renderLayout(RenderedCode& out, int s, int widthUnits, int markerRows) {
  const int u = s;
  const int nmh = s <= 7 ? 2 : 1;
  const int nmv = s <= 5 ? 2 : 1;
  const int minHeight = 3 * nmv + 4;
  const int minWidth = nmv + 3 * nmh + 2;
  out.unit = u;
  out.widthUnits = widthUnits;
  out.markerRows = markerRows;
  out.metaPattern = nmh * nmv;
  out.rows = markerRows * u;
  out.columns = widthUnits * u;
  out.kinds.assign(static_cast<size_t>(out.rows) * out.columns, kRFree);
  out.values.assign(out.kinds.size(), 0);
  auto set = [&](int r, int c, int kind, int value) {
    if (r < 0 || c < 0 || r >= out.rows || c >= out.columns) return;
    out.kinds[static_cast<size_t>(r) * out.columns + c] = kind;
    out.values[static_cast<size_t>(r) * out.columns + c] = value;
  };
  // Marker row j: top-left corners at row j U, columns c U with c = 7 j (mod 10).
  for (int j = 0; j < markerRows; ++j)
    for (int c = (7 * j) % 10; c < widthUnits; c += 10)
      for (int i = 0; i < s; ++i)
        for (int k = 0; k < s; ++k) set(j * u + i, c * u + k, kRMarker, (i == 0 || i == s - 1 || k == 0 || k == s - 1) ? 1 : 0);
  // Calibration block beside the upper-left marker.
  for (int r = 0; r <= s - 3; ++r) set(r, s, kRCalibration, 0);
  for (int c = 0; c <= s - 3; ++c) set(s, c, kRCalibration, 0);
  for (int c = s; c <= s + 6; ++c) set(s - 2, c, kRCalibration, 0);
  for (int c = s; c <= s + 6; ++c) set(s - 1, c, kRCalibration, (c - s) & 1);
  for (int r = s; r <= s + 6; ++r)
    for (int c = s - 2; c <= s + 6; ++c) set(r, c, kRCalibration, ((r - s) & 1) ? ((c - s) & 1) : 0);
  // Meta region: the parallelogram with corner at the centre of the marker
  // at (row 3U, column U) and edges nmh (3U, -U), nmv (U, 3U) in (column,
  // row). In doubled coordinates it is an exact integer test.
  const int first = nmh * nmv == 1 ? 2 * u : u;
  int count = 0;
  for (int r = first; r < minHeight * u; ++r) {
    for (int c = 0; c < minWidth * u; ++c) {
      if (out.kinds[static_cast<size_t>(r) * out.columns + c] == kRMarker) continue;
      const int dx = 2 * c - (2 * u + s - 1);
      const int dy = 2 * r - (6 * u + s - 1);
      const int uu = 3 * dx - dy;  // 20 U nmh times the first coordinate
      const int vv = dx + 3 * dy;  // 20 U nmv times the second
      if (uu < 0 || uu > 20 * u * nmh || vv < 0 || vv > 20 * u * nmv) continue;
      out.kinds[static_cast<size_t>(r) * out.columns + c] = kRMeta;
      out.values[static_cast<size_t>(r) * out.columns + c] = 0;
      if (++count == 560) break;
    }
  }
  out.metaSpots.clear();
  out.dataSpots.clear();
  for (size_t i = 0; i < out.kinds.size(); ++i) {
    if (out.kinds[i] == kRFree) out.kinds[i] = kRData;
    if (out.kinds[i] == kRMeta) out.metaSpots.push_back(static_cast<int>(i));
    if (out.kinds[i] == kRData) out.dataSpots.push_back(static_cast<int>(i));
  }
}

// False with why set when the parameters do not give a code.
inline bool renderM01(const ByteVec& payload, const RenderParams& p, RenderedCode& out, std::string* why = nullptr) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  const int s = p.markerSize;
  if (s < 4 || s > 19 || payload.empty() || payload.size() > 262144 || p.spotSize < 1 || p.spotSize > 8 ||
      p.spotGap < 0 || p.spotGap > 7 || p.redundancy < 0 || p.redundancy > 75)
    return fail("parameters out of range");
  const int nmh = s <= 7 ? 2 : 1;
  const int nmv = s <= 5 ? 2 : 1;
  const int minHeight = 3 * nmv + 4;
  const int minWidth = nmv + 3 * nmh + 2;
  int needed = 0;
  calcNeededBits(static_cast<int>(payload.size()), p.redundancy, needed);
  int width = p.widthUnits;
  if (width == 0) {
    int side = 1;
    while (static_cast<int64_t>(side) * side * s * s < needed) ++side;
    width = std::max(minWidth, side);
  }
  if (width < minWidth || width > 4101) return fail("width out of range");
  int markerRows = minHeight;
  for (;; ++markerRows) {
    renderLayout(out, s, width, markerRows);
    if (static_cast<int>(out.dataSpots.size()) >= needed) break;
  }
  // Meta-info record, fields most significant bit first.
  BitVector record;
  record.putBits(12, static_cast<uint32_t>(width - 6));
  record.putBits(3, static_cast<uint32_t>(p.spotSize - 1));
  record.putBits(3, static_cast<uint32_t>(p.spotGap));
  record.putBits(4, static_cast<uint32_t>(s - 4));
  record.putBits(18, static_cast<uint32_t>(payload.size() - 1));
  record.putBits(4, static_cast<uint32_t>(p.redundancy / 5));
  out.metaInfo = record.bytes();
  if (encodeCodeWord(out.metaInfo, 44, static_cast<int>(out.metaSpots.size()), out.metaWord) != 0)
    return fail("meta-info code word");
  if (encodeCodeWord(payload, static_cast<int>(8 * payload.size()), static_cast<int>(out.dataSpots.size()), out.dataWord) != 0)
    return fail("payload code word");
  for (size_t i = 0; i < out.metaSpots.size(); ++i) out.values[static_cast<size_t>(out.metaSpots[i])] = bitAt(out.metaWord, static_cast<int>(i));
  for (size_t i = 0; i < out.dataSpots.size(); ++i) out.values[static_cast<size_t>(out.dataSpots[i])] = bitAt(out.dataWord, static_cast<int>(i));
  // The page: white, black squares of spotSize pixels at the spot pitch.
  out.pitch = p.spotSize + p.spotGap;
  out.spotSize = p.spotSize;
  out.quietZone = p.quietZone >= 0 ? p.quietZone : 4 * out.pitch;
  const int w = 2 * out.quietZone + out.columns * out.pitch;
  const int h = 2 * out.quietZone + out.rows * out.pitch;
  if (!out.page.resizeImage(w, h, 1)) return fail("page too large");
  std::fill(out.page.pixels.begin(), out.page.pixels.end(), 0xFF);  // palette {black, white}: 1 is white
  for (int r = 0; r < out.rows; ++r)
    for (int c = 0; c < out.columns; ++c) {
      if (!out.valueAt(r, c)) continue;
      const int x0 = out.quietZone + c * out.pitch;
      const int y0 = out.quietZone + r * out.pitch;
      for (int y = y0; y < y0 + p.spotSize; ++y)
        for (int x = x0; x < x0 + p.spotSize; ++x) out.page.setPixel(x, y, 0);
    }
  return true;
}

}  // namespace m01test
