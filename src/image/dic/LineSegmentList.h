#pragma once
// Rows of coloured horizontal runs: the rows of symbols and of pages.
#include <cstddef>
#include <cstdint>
#include <vector>

struct LineSegment {
  uint16_t xStart = 0;
  uint16_t xEnd = 0;  // inclusive
  int32_t ink = 0;    // 0xFFFFFF minus the colour: 0 is paper, 0xFFFFFF black
};

// Runs sorted by x start, never overlapping. A new run overwrites what it
// covers; a white run (ink 0) that starts inside a run is not stored by
// paint, only cut out.
class LineSegmentList {
 public:
  void paint(const LineSegment& segment) { put(segment, false); }
  void insert(const LineSegment& segment) { put(segment, true); }
  void erase(const LineSegment& segment);

  std::vector<LineSegment> segments;

 private:
  void put(const LineSegment& segment, bool alwaysStore);
  // Cuts [a, b] out of the runs from index first on; answers where the
  // cut was made.
  size_t cut(size_t first, uint16_t a, uint16_t b);
};
