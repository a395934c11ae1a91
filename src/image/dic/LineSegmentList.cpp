/*
 * Keeps a row of runs sorted and free of overlap while runs are added or removed. Both ways find
 * the first run that may be touched and call cut to clear the range; adding then places the new
 * run at the index cut answers.
 */
#include "image/dic/LineSegmentList.h"

#include <algorithm>

namespace {

// The first run that ends at or after x.
size_t firstEndingFrom(const std::vector<LineSegment>& s, uint16_t x) {
  // Searching by end is valid because sorted runs without overlap have rising ends too.
  return static_cast<size_t>(
      std::lower_bound(s.begin(), s.end(), x, [](const LineSegment& l, uint16_t v) { return l.xEnd < v; }) - s.begin());
}

}  // namespace

size_t LineSegmentList::cut(size_t first, uint16_t a, uint16_t b) {
  size_t i = first;
  std::vector<LineSegment> pieces;
  size_t last = i;
  while (last < segments.size() && segments[last].xStart <= b) ++last;
  if (last == i) return i;
  const LineSegment head = segments[i];
  const LineSegment tail = segments[last - 1];
  // Cutting 3 to 5 out of a run 0 to 9 leaves 0 to 2 and 6 to 9. The two comparisons also keep a -
  // 1 and b + 1 within 16 bits.
  if (head.xStart < a) pieces.push_back({head.xStart, static_cast<uint16_t>(a - 1), head.ink});
  const size_t at = i + pieces.size();
  if (tail.xEnd > b) pieces.push_back({static_cast<uint16_t>(b + 1), tail.xEnd, tail.ink});
  segments.erase(segments.begin() + static_cast<long>(i), segments.begin() + static_cast<long>(last));
  segments.insert(segments.begin() + static_cast<long>(i), pieces.begin(), pieces.end());
  return at;
}

void LineSegmentList::put(const LineSegment& segment, bool alwaysStore) {
  const uint16_t a = segment.xStart, b = segment.xEnd;
  if (b < a) return;
  const size_t first = firstEndingFrom(segments, a);
  const bool startsInside = first < segments.size() && segments[first].xStart <= a;
  const size_t at = cut(first, a, b);
  if (alwaysStore || segment.ink != 0 || !startsInside)
    segments.insert(segments.begin() + static_cast<long>(at), segment);
}

void LineSegmentList::erase(const LineSegment& segment) {
  if (segment.xEnd < segment.xStart) return;
  cut(firstEndingFrom(segments, segment.xStart), segment.xStart, segment.xEnd);
}
