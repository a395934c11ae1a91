#include "matrixcode/TextLines.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Under this grey a pixel is ink.
constexpr uint8_t kInk = 128;
// Fewest lines taken for a block of text.
constexpr size_t kFewestLines = 5;
// No line higher than this factor of the median line's; lower bands only
// right beside a line.
constexpr int32_t kLineSpread = 2;
// Blank columns across the lines: at most one in this many (a code's gap
// columns are a fifth of its columns and more) ...
constexpr int32_t kBlankAcross = 100;
// ... or letters between them, the median run of ink across under 5/9 of
// the lines' height (a code's spots are as wide as high, moire or a fax's
// rows and columns keep them within some 30 %).
constexpr int32_t kLetterWidth = 9, kLineHeight = 5;
// Lines lower than this are not taken (spots of a few pixels, point
// sampled, vary by a pixel).
constexpr int32_t kLowestLine = 8;

// Ink per row (or column) to blank flags: a row is blank with at most one
// ink pixel in 500 of its length (a speck of dust).
std::vector<bool> blanks(const std::vector<int32_t>& ink, int32_t length) {
  std::vector<bool> blank(ink.size());
  for (size_t i = 0; i < ink.size(); ++i) blank[i] = ink[i] <= length / 500;
  return blank;
}

// The runs of ink between blank rows (or columns) from `from` to `to`:
// where each starts and how long it is.
struct Run {
  size_t start;
  int32_t length;
};
std::vector<Run> inkRuns(const std::vector<bool>& blank, size_t from, size_t to) {
  std::vector<Run> runs;
  for (size_t i = from; i < to;) {
    size_t j = i;
    while (j < to && !blank[j]) ++j;
    if (j > i) runs.push_back(Run{i, static_cast<int32_t>(j - i)});
    while (j < to && blank[j]) ++j;
    i = j;
  }
  return runs;
}

int32_t medianLength(const std::vector<Run>& runs) {
  std::vector<int32_t> v;
  for (const Run& r : runs) v.push_back(r.length);
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Lines along `along` (blank rows between bands of ink of one height);
// across them hardly a blank column, or only gaps between letters, runs
// of ink much narrower than a line is high.
bool lines(const std::vector<bool>& along, const std::vector<bool>& across) {
  auto inner = [](const std::vector<bool>& blank, size_t& from, size_t& to) {
    from = 0, to = blank.size();
    while (from < to && blank[from]) ++from;
    while (to > from && blank[to - 1]) --to;
    return to > from;
  };
  size_t a0 = 0, a1 = 0, c0 = 0, c1 = 0;
  if (!inner(along, a0, a1) || !inner(across, c0, c1)) return false;
  const std::vector<Run> bands = inkRuns(along, a0, a1);
  if (bands.size() < kFewestLines) return false;
  const int32_t height = medianLength(bands);
  if (height < kLowestLine) return false;
  // A lower band is a descender or a comma a blank row or two below a line
  // (above it upside down; a code's rows of spots follow each other, and
  // the text comes at a distance).
  const size_t closeBelow = static_cast<size_t>(std::max(2, height / 4));
  for (size_t i = 0; i < bands.size(); ++i) {
    const Run& band = bands[i];
    if (band.length > kLineSpread * height) return false;
    if (kLineSpread * band.length >= height) continue;
    auto lineBeside = [&](size_t k) {
      const Run& line = bands[k];
      const size_t gap = k < i ? band.start - (line.start + line.length) : line.start - (band.start + band.length);
      return kLineSpread * line.length >= height && gap <= closeBelow;
    };
    if (!(i > 0 && lineBeside(i - 1)) && !(i + 1 < bands.size() && lineBeside(i + 1))) return false;
  }
  const auto blankAcross = std::count(across.begin() + static_cast<long>(c0), across.begin() + static_cast<long>(c1), true);
  if (blankAcross * kBlankAcross <= static_cast<long>(c1 - c0)) return true;
  return kLetterWidth * medianLength(inkRuns(across, c0, c1)) <= kLineHeight * height;
}

}  // namespace

bool linesOfText(const GreyRaster& grey, const ScanFrame& region) {
  const int32_t x0 = std::clamp(region.x0, 0, grey.width), x1 = std::clamp(region.x1, x0, grey.width);
  const int32_t y0 = std::clamp(region.y0, 0, grey.height), y1 = std::clamp(region.y1, y0, grey.height);
  if (x1 - x0 < 2 || y1 - y0 < 2) return false;
  std::vector<int32_t> rows(static_cast<size_t>(y1 - y0), 0), columns(static_cast<size_t>(x1 - x0), 0);
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* row = &grey.values[static_cast<size_t>(y) * grey.width];
    int32_t n = 0;
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t ink = row[x] < kInk ? 1 : 0;
      n += ink;
      columns[static_cast<size_t>(x - x0)] += ink;
    }
    rows[static_cast<size_t>(y - y0)] = n;
  }
  const std::vector<bool> blankRows = blanks(rows, x1 - x0), blankColumns = blanks(columns, y1 - y0);
  return lines(blankRows, blankColumns) || lines(blankColumns, blankRows);
}
