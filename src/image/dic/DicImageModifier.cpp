/*
 * Breaks a raster page into one-coloured areas and adds them to a DicImage as shared symbols with
 * placements. addPage takes the first pixel that is not white, lets extractSymbol trace that area
 * and the areas nested in it, folds plain holes into their parents with mergeHoles, and stores
 * what remains. The raster is used up on the way: finished areas are painted over until the page
 * is white, which is what ends the scan.
 */
#include "image/dic/DicImageModifier.h"

#include <cmath>
#include <string>

#include "core/Trace.h"
#include "image/dic/DicException.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
// Larger runs of holes stay symbols of their own.
constexpr int32_t kMaxMergedHoles = 31;

inline uint32_t pixel(const PclRaster& raster, int32_t x, int32_t y) {
  // The casts turn a negative coordinate into a large number, so one comparison covers both
  // borders. Beyond the page or a short row the answer is white.
  if (static_cast<uint32_t>(x) >= raster.width || static_cast<uint32_t>(y) >= raster.height) return kWhite;
  const std::vector<uint32_t>& row = raster.rows[static_cast<size_t>(y)];
  return static_cast<uint32_t>(x) < row.size() ? row[static_cast<size_t>(x)] : kWhite;
}

int32_t pageResolution(const PclRaster& raster) {
  const Image::PhysicalDimension& d = raster.physicalDimension;
  if (d.xNumerator <= 0 || d.xDenominator <= 0) return 300;
  double dpi = static_cast<double>(d.xNumerator) / d.xDenominator;
  if (d.unit == Image::PhysicalDimension::kCentimetre)
    dpi *= 2.54;
  else if (d.unit != Image::PhysicalDimension::kInch)
    return 300;
  const long r = std::lround(dpi);
  return r >= 1 && r <= 65535 ? static_cast<int32_t>(r) : 300;
}

}  // namespace

DicImageModifier::DicImageModifier(DicImage& image) : image_(image) {
  // Runs from the last ID to the first, so that the lowest ID wins where two chain codes are
  // equal.
  for (size_t i = image.chaincodes.size(); i-- > 0;) dictionary_[image.chaincodes[i]] = static_cast<int32_t>(i);
}

int32_t DicImageModifier::getChaincodeID(const Chaincode& chaincode) {
  auto it = dictionary_.find(chaincode);
  if (it != dictionary_.end()) return it->second;
  const int32_t id = static_cast<int32_t>(image_.chaincodes.size());
  Chaincode copy;
  copy.moves = chaincode.moves;
  dictionary_.emplace(copy, id);
  image_.chaincodes.push_back(std::move(copy));
  return id;
}

int32_t DicImageModifier::findNextDifferentColoredX(const PclRaster& raster, int32_t x, int32_t row, int32_t lastX,
                                                    uint32_t color) {
  for (; x <= lastX; ++x)
    if (pixel(raster, x, row) != color) return x;
  return lastX + 1;
}

void DicImageModifier::extractSymbol(PclRaster& raster, SymbolPos pos, uint32_t fill, uint32_t color, Lists& lists,
                                     int32_t parentLevel) {
  // An explicit stack in place of recursion: rings inside rings nest as
  // deep as the page is wide.
  struct Frame {
    int32_t id;
    int32_t g;
    int32_t y;
    uint32_t fill;
    uint32_t color;
    int32_t level;
    size_t row = 0;
    size_t span = 0;
    int32_t x = 0;
    bool scanning = false;
  };
  std::vector<Frame> stack;
  // Appends an area to the lists before the areas inside it, an order mergeHoles relies on.
  auto open = [&](SymbolPos p, uint32_t f, uint32_t c, int32_t parent) {
    lists.levels.push_back(parent + 1);
    Chaincode code;
    code.trace(raster, p.x, p.y, c);
    const int32_t id = getChaincodeID(code);
    // Turns the contour's own columns into page columns: with p.x = 120 and a first x of 5, column
    // 0 lies at 115.
    const int32_t g = p.x - image_.chaincodes[static_cast<size_t>(id)].getFirstX();
    Symbol s;
    s.addChaincode(id, static_cast<uint16_t>(g), static_cast<uint16_t>(p.y));
    lists.symbols.push_back(std::move(s));
    lists.colors.push_back(c);
    stack.push_back({id, g, p.y, f, c, parent + 1});
  };
  open(pos, fill, color, parentLevel);
  while (!stack.empty()) {
    Frame& f = stack.back();
    // Fetched anew in each round, because open may add a chain code and so move the vector's
    // elements.
    const std::vector<std::vector<int32_t>>& rows = image_.chaincodes[static_cast<size_t>(f.id)].getRows();
    bool opened = false;
    while (!opened && f.row < rows.size()) {
      const std::vector<int32_t>& r = rows[f.row];
      if (f.span + 1 >= r.size()) {
        ++f.row;
        f.span = 0;
        f.scanning = false;
        continue;
      }
      const int32_t row = f.y + static_cast<int32_t>(f.row);
      const int32_t last = f.g + r[f.span + 1];
      if (!f.scanning) {
        f.x = findNextDifferentColoredX(raster, f.g + r[f.span], row, last, f.color);
        f.scanning = true;
      } else {
        // Past the inner area just taken out (it now has this colour).
        const int32_t from = pixel(raster, f.x, row) == f.color ? f.x : f.x + 1;
        f.x = findNextDifferentColoredX(raster, from, row, last, f.color);
      }
      if (f.x < last) {
        const SymbolPos inner{f.x, row};
        const uint32_t c = pixel(raster, f.x, row);
        const uint32_t innerFill = f.color;
        const int32_t level = f.level;
        open(inner, innerFill, c, level);  // f is invalid from here on
        opened = true;
      } else {
        f.span += 2;
        f.scanning = false;
      }
    }
    if (opened) continue;
    // Reached once the inner areas have taken on this area's colour. An inner area is filled with
    // the colour around it, the outermost one with the fill passed in.
    image_.chaincodes[static_cast<size_t>(f.id)].fillRaster(raster, f.g, f.y, f.fill);
    stack.pop_back();
  }
}

// Takes the run p to n of equal level and folds it into p - 1 if its colours match the area around
// p - 1. Levels 0, 1, 2, 2 in white, black, white, white leave symbol 1 with two holes. Returns
// the next index to look at.
int32_t DicImageModifier::mergeHoles(Lists& lists, int32_t n) {
  std::vector<int32_t>& levels = lists.levels;
  const int32_t v = levels[static_cast<size_t>(n)];
  int32_t p = n;
  while (p > 0 && levels[static_cast<size_t>(p - 1)] == v) --p;
  if (p < 1 || levels[static_cast<size_t>(p - 1)] != v - 1) return p - 1;
  int32_t j = p - 2;
  while (j >= 0 && levels[static_cast<size_t>(j)] != v - 2) --j;
  if (j < 0 || n - p + 1 > kMaxMergedHoles) return p - 1;
  for (int32_t k = p; k <= n; ++k)
    if (lists.colors[static_cast<size_t>(k)] != lists.colors[static_cast<size_t>(j)]) return p - 1;
  Symbol& parent = lists.symbols[static_cast<size_t>(p - 1)];
  for (int32_t k = p; k <= n; ++k) {
    const Symbol& hole = lists.symbols[static_cast<size_t>(k)];
    // Offsets are still page positions here: a hole at 120 in a parent at 115 gets 5.
    parent.addChaincode(hole.chaincodeIDs[0], static_cast<uint16_t>(hole.xOffsets[0] - parent.xOffsets[0]),
                        static_cast<uint16_t>(hole.yOffsets[0] - parent.yOffsets[0]));
    levels[static_cast<size_t>(k)] = -1;
  }
  // Passes over p - 1 too: it now has holes, and folding it into another symbol would carry over
  // its outer chain code alone.
  return p - 2;
}

int32_t DicImageModifier::addPage(PclRaster& raster, const ProgressInfo* progress) {
  TRACE_SCOPE("DicImageModifier::addPage");
  if (raster.width > static_cast<uint32_t>(DicImage::kMaxPageSide) ||
      raster.height > static_cast<uint32_t>(DicImage::kMaxPageSide))
    throw DicException("page of " + std::to_string(raster.width) + " x " + std::to_string(raster.height) +
                       " beyond the format's 32767 pixels");
  DicPageRecord record;
  record.width = static_cast<int32_t>(raster.width);
  record.height = static_cast<int32_t>(raster.height);
  record.resolution = pageResolution(raster);
  image_.pages.push_back(record);
  const size_t pageIndex = image_.pages.size() - 1;
  SymbolPos pos{0, 0};
  while (true) {
    pos = DicImage::getNextSymbolPos(raster, pos);
    TRACE("found symbol at (%d,%d)", pos.x, pos.y);
    if (progress != nullptr) progress->set(static_cast<unsigned>(pos.y + 1), raster.height);
    if (pos.x < 0) break;
    Lists lists;
    // Entry 0 stands for the white page at level 0, so white areas inside a level 1 symbol have a
    // surrounding colour to match.
    lists.symbols.emplace_back();
    lists.colors.push_back(kWhite);
    lists.levels.push_back(0);
    const uint32_t c = pixel(raster, pos.x, pos.y);
    extractSymbol(raster, pos, kWhite, c, lists, 0);
    // The start pixel is the area's first; should a walk miss it, the scan
    // must still move on.
    if (pixel(raster, pos.x, pos.y) != kWhite) raster.rows[static_cast<size_t>(pos.y)][static_cast<size_t>(pos.x)] = kWhite;
    int32_t n = static_cast<int32_t>(lists.symbols.size()) - 1;
    while (n > 1) n = mergeHoles(lists, n);
    for (size_t i = 1; i < lists.symbols.size(); ++i) {
      if (lists.levels[i] == -1) continue;
      Symbol& s = lists.symbols[i];
      const int32_t colorID = image_.getColorID(lists.colors[i]);
      TRACE("i=%d, colorID=%d, color=%#x", static_cast<int>(i), colorID, lists.colors[i]);
      SymbolPlacement placement;
      placement.x = static_cast<int16_t>(s.xOffsets[0]);
      placement.y = static_cast<int16_t>(s.yOffsets[0]);
      s.colorID = colorID;
      // Cleared after the placement has taken the position, so that addSymbol finds equal shapes
      // wherever they lie.
      s.xOffsets[0] = 0;
      s.yOffsets[0] = 0;
      placement.symbolID = image_.addSymbol(s);
      image_.pages[pageIndex].placements.push_back(placement);
    }
  }
  return 0;
}
