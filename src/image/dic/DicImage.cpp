/*
 * Turns a document image held as shared chain codes, symbols, colours and page placements into a
 * compact byte form and back, and paints single symbols into page rows. Writing puts out a header
 * and then nine packed streams; reading takes them in the same order, because later steps check
 * their data against what earlier ones filled in. The streams hold first-use codes and position
 * residuals, so writer and reader must run the same coder and pair model through the same updates.
 * Failures inside travel as DicException, and write and read turn them into false.
 */
#include "image/dic/DicImage.h"

#include "image/ImageData.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "core/Trace.h"
#include "image/dic/DicException.h"
#include "image/dic/DicPacker.h"

namespace {

// Packing parameters per kind of stream, passed to packValues by the output methods; the input
// methods call unpackValues without them.
constexpr PackParams kChaincodeParams{7, 127, 16383};
constexpr PackParams kNumberParams{8, 63, 16383};
constexpr PackParams kCoordParams{32, 255, 16383};
constexpr PackParams kIdParams{8, 63, 255};
constexpr PackParams kSymbolCoordParams{8, 127, 16383};

// First-use coding: a new ID (one above the highest so far) is 0, any
// other v is v + 1.
class FirstUseCoder {
 public:
  // New IDs must turn up in the order 0, 1, 2 and so on, because a 0 carries no number of its own.
  // The IDs 0, 1, 0, 2 become 0, 0, 1, 0. A first use that skipped ahead would decode to another
  // ID.
  uint32_t encode(int32_t v) {
    if (v > m_) {
      ++m_;
      return 0;
    }
    return static_cast<uint32_t>(v) + 1;
  }
  // Mirrors encode by counting the zeros: 0, 0, 1, 0 gives 0, 1, 0, 2. The result can reach 2^32 -
  // 2, hence the 64 bits; callers check its range before narrowing it.
  int64_t decode(uint32_t u) {
    if (u == 0) return ++m_;
    return int64_t{u} - 1;
  }

 private:
  int64_t m_ = -1;
};

void progressStep(const ProgressInfo* progress, unsigned k) {
  if (progress != nullptr) progress->set(k, 9);
}

// Takes the ID in 64 bits so that a decoded value is compared before it is cut to 32. Negative IDs
// fail first, which makes the unsigned comparison valid.
void checkId(int64_t id, size_t size, const char* what) {
  if (id < 0 || static_cast<uint64_t>(id) >= size)
    throw DicException(std::string(what) + " ID " + std::to_string(id) + " outside " + std::to_string(size));
}

}  // namespace

// ---- Symbol -----------------------------------------------------------------

void Symbol::addChaincode(int32_t id, uint16_t x, uint16_t y) {
  // The three vectors stay parallel: entry j of each belongs to the same chain code. Entry 0 is
  // the outer contour and later entries are holes, so the order of calls matters.
  chaincodeIDs.push_back(id);
  xOffsets.push_back(x);
  yOffsets.push_back(y);
  numberOfChaincodes = static_cast<int32_t>(chaincodeIDs.size());
}

bool Symbol::operator<(const Symbol& o) const {
  // This order keys symbolDictionary, so what it compares decides which symbols are shared. The
  // colour counts, so one shape in two colours makes two symbols; the rows are left out because
  // they are derived data.
  return std::tie(chaincodeIDs, xOffsets, yOffsets, colorID) < std::tie(o.chaincodeIDs, o.xOffsets, o.yOffsets, o.colorID);
}

bool Symbol::operator==(const Symbol& o) const {
  return chaincodeIDs == o.chaincodeIDs && xOffsets == o.xOffsets && yOffsets == o.yOffsets && colorID == o.colorID;
}

void Symbol::buildRows(std::vector<Chaincode>& chaincodes) {
  if (rowsBuilt) return;
  if (chaincodeIDs.empty()) throw DicException("symbol without chain codes");
  // The IDs are checked before the first one is used as an index.
  for (int32_t id : chaincodeIDs) checkId(id, chaincodes.size(), "chain code");
  Chaincode& outer = chaincodes[static_cast<size_t>(chaincodeIDs[0])];
  rows.assign(static_cast<size_t>(outer.getHeight()), LineSegmentList());
  // Painting has to come first: a hole erased earlier would be filled again by the outer contour.
  outer.paintRows(xOffsets[0], yOffsets[0], rows);
  for (size_t j = 1; j < chaincodeIDs.size(); ++j)
    chaincodes[static_cast<size_t>(chaincodeIDs[j])].eraseRows(xOffsets[j], yOffsets[j], rows);
  // Set last, so that after an exception the next call starts again from fresh rows.
  rowsBuilt = true;
}

// Rows and columns are treated differently: a filled row outside pageRows throws, while a segment
// is clipped to columns 0 to 65535, the range of the 16-bit segment ends. Rows painted before a
// throw stay painted.
void Symbol::addSymbolRows(int32_t x, int32_t y, std::vector<Chaincode>& chaincodes,
                           const std::vector<uint32_t>& colorTable, std::vector<LineSegmentList>& pageRows) {
  TRACE_SCOPE("Symbol::addSymbolRows");
  TRACE("add LineSegments for Symbol at (%d, %d)", x, y);
  buildRows(chaincodes);
  checkId(colorID, colorTable.size(), "colour");
  const uint32_t color = colorTable[static_cast<size_t>(colorID)];
  // The page holds ink, the complement of the RGB colour: black 0x000000 gives 0xFFFFFF, red
  // 0xFF0000 gives 0x00FFFF and white gives 0.
  const int32_t ink = static_cast<int32_t>(0xFFFFFFu - (color & 0xFFFFFFu));
  const bool traced = traceScope_.enabled();
  for (size_t i = 0; i < rows.size(); ++i) {
    const int64_t row = int64_t{y} + static_cast<int64_t>(i);
    // Tested before the range check, so an empty row may lie outside the page without an error.
    if (rows[i].segments.empty()) continue;
    if (row < 0 || row >= static_cast<int64_t>(pageRows.size()))
      throw DicException("addChaincodeSegments error: " + std::to_string(row) + ", " + std::to_string(pageRows.size()));
    for (const LineSegment& s : rows[i].segments) {
      const int64_t a = std::max<int64_t>(0, int64_t{s.xStart} + x);
      const int64_t b = std::min<int64_t>(65535, int64_t{s.xEnd} + x);
      if (a > b) continue;
      pageRows[static_cast<size_t>(row)].paint({static_cast<uint16_t>(a), static_cast<uint16_t>(b), ink});
      if (traced) TRACE("yoffs=%d, xrange=[%d, %d], color=%#x", static_cast<int>(i), s.xStart, s.xEnd, color);
    }
  }
}

// ---- symbol-coordinate model ------------------------------------------------

int32_t wrapDelta(int32_t a, int32_t b) {
  // Moves a by at most one page side b into the range h - b + 1 to h. With b = 100 that is -49 to
  // 50, so 70 becomes -30 and -60 becomes 40. An a further out may stay outside the range but
  // keeps its value modulo b, which is enough for the reader to restore the position.
  const int32_t h = b / 2;
  if (a > h) a -= b;
  if (a < h - b + 1) a += b;
  return a;
}

// Maps signed residuals to unsigned values that stay small near zero: 0, 1, -1, 2, -2 become 0, 1,
// 2, 3, 4. The 64-bit step keeps the doubling from overflowing int32_t.
uint32_t zigzag(int32_t a) {
  return a >= 1 ? static_cast<uint32_t>(2 * int64_t{a} - 1) : static_cast<uint32_t>(-2 * int64_t{a});
}

// Undoes zigzag: 3 gives 2 and 4 gives -2. An input of -1, which inputSymbolCoords produces from a
// stored 0, gives 0.
int64_t unzigzag(int64_t v) { return v % 2 == 0 ? v / -2 : (v + 1) / 2; }

// Looks the pair up without creating an entry, so asking for a prediction leaves the model
// unchanged. Null means that previous is outside the table or that the pair has not been recorded
// yet.
const SymbolPairModel::PairStatistics* SymbolPairModel::find(int32_t previous, int32_t next) const {
  if (previous < 0 || static_cast<size_t>(previous) >= tables_.size()) return nullptr;
  const auto& table = tables_[static_cast<size_t>(previous)];
  auto it = table.find(next);
  return it == table.end() ? nullptr : &it->second;
}

// A distance of 0 is a valid answer, so an unknown pair needs a value of its own. getDx and getDy
// return it for the same pairs, which is why callers test the x result alone.
int32_t SymbolPairModel::getDx(int32_t previous, int32_t next) const {
  const PairStatistics* s = find(previous, next);
  return s == nullptr ? NO_PAIR_STATISTICS : s->modeDx;
}

int32_t SymbolPairModel::getDy(int32_t previous, int32_t next) const {
  const PairStatistics* s = find(previous, next);
  return s == nullptr ? NO_PAIR_STATISTICS : s->modeDy;
}

// x and y are counted apart, so a prediction may join the dx of one placement with the dy of
// another.
void SymbolPairModel::update(int32_t previous, int32_t next, int32_t dx, int32_t dy) {
  if (previous < 0 || static_cast<size_t>(previous) >= tables_.size()) return;
  PairStatistics& s = tables_[static_cast<size_t>(previous)][next];
  const int32_t cx = ++s.dxCounts[dx];
  // A tie goes to the newer distance: after 10 and then 12, both seen once, modeDx is 12. Another
  // tie rule would change the predictions, and files already written would decode to other
  // positions.
  if (cx >= s.topDxCount) {
    s.topDxCount = cx;
    s.modeDx = dx;
  }
  const int32_t cy = ++s.dyCounts[dy];
  if (cy >= s.topDyCount) {
    s.topDyCount = cy;
    s.modeDy = dy;
  }
}

// ---- DicImage -----------------------------------------------------------------

void DicImage::reset() {
  chaincodes.clear();
  symbols.clear();
  pages.clear();
  colorTable.clear();
  symbolDictionary.clear();
  colorDictionary.clear();
  headerFlag = 1;
}

// An ID is the index into colorTable, so the size before the push is the ID of the new colour.
int32_t DicImage::getColorID(uint32_t color) {
  auto it = colorDictionary.find(color);
  if (it != colorDictionary.end()) return it->second;
  const int32_t id = static_cast<int32_t>(colorTable.size());
  colorDictionary.emplace(color, id);
  colorTable.push_back(color);
  return id;
}

// Stores the symbol without its rows in both the dictionary and the list, as they can be rebuilt
// from the chain codes. The dictionary entry must be made before the copy is moved into the list.
int32_t DicImage::addSymbol(const Symbol& symbol) {
  auto it = symbolDictionary.find(symbol);
  if (it != symbolDictionary.end()) return it->second;
  const int32_t id = static_cast<int32_t>(symbols.size());
  Symbol copy = symbol;
  copy.freeRows();
  symbolDictionary.emplace(copy, id);
  symbols.push_back(std::move(copy));
  return id;
}

// Measures the outer chain code. It also does the ID checks for symbolHeight, which indexes
// directly, so the width of an ID must be asked for first.
int32_t DicImage::symbolWidth(int32_t id) {
  checkId(id, symbols.size(), "symbol");
  const Symbol& s = symbols[static_cast<size_t>(id)];
  if (s.chaincodeIDs.empty()) throw DicException("symbol without chain codes");
  checkId(s.chaincodeIDs[0], chaincodes.size(), "chain code");
  return chaincodes[static_cast<size_t>(s.chaincodeIDs[0])].getWidth();
}

int32_t DicImage::symbolHeight(int32_t id) {
  const Symbol& s = symbols[static_cast<size_t>(id)];
  return chaincodes[static_cast<size_t>(s.chaincodeIDs[0])].getHeight();
}

bool DicImage::isA4Landscape() const {
  TRACE_SCOPE("DicImage::isA4Landscape");
  if (pages.empty()) {
    TRACE("return %s", "false");
    return false;
  }
  const int32_t width = pages[0].width, height = pages[0].height;
  TRACE("width=%d, height=%d", width, height);
  bool result = false;
  if (height < width) {
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    TRACE("sideRatio=%f", static_cast<double>(ratio));
    // The side ratio of A4 is about 1.414: 3508 x 2480 passes, while 11 x 8.5 inches gives 1.294
    // and fails. A zero height divides to infinity and fails the upper bound.
    result = ratio >= 1.35 && ratio <= 1.5;
  }
  TRACE("return %s", result ? "true" : "false");
  return result;
}

// start.x is not used: the scan begins at column 0 of row start.y, so what is left on that row
// after a symbol was taken out is still found.
SymbolPos DicImage::getNextSymbolPos(const PclRaster& raster, SymbolPos start) {
  TRACE_SCOPE("DicImage::getNextSymbolPos");
  TRACE("start=%d", start.y);
  for (int64_t row = std::max(0, start.y); row < static_cast<int64_t>(raster.height); ++row) {
    const std::vector<uint32_t>& line = raster.rows[static_cast<size_t>(row)];
    // A line shorter than the page counts as white beyond its end.
    const size_t n = std::min<size_t>(line.size(), raster.width);
    for (size_t x = 0; x < n; ++x)
      if (line[x] != 0xFFFFFFu) {
        TRACE("return (%d,%d)", static_cast<int>(x), static_cast<int>(row));
        return {static_cast<int32_t>(x), static_cast<int32_t>(row)};
      }
  }
  return {-1, -1};
}

// ---- writing ------------------------------------------------------------------

void DicImage::outputChaincodes(ByteVec& out) {
  TRACE_SCOPE("DicImage::outputChaincodes");
  ValueList values;
  // The codes are joined into one list with no lengths added here; the reader splits it with
  // getSubChaincode and the count from the header.
  for (const Chaincode& c : chaincodes) c.toValues(values);
  const size_t length = packValues(kChaincodeParams, out, values);
  TRACE("#-chaincodes=%d, moves=%d, cmp-length=%d", static_cast<int>(chaincodes.size()), static_cast<int>(values.size()),
        static_cast<int>(length));
}

void DicImage::outputNumberChaincodes(ByteVec& out) {
  TRACE_SCOPE("DicImage::outputNumberChaincodes");
  ValueList values;
  // A symbol needs at least its outer chain code, so the count less one is stored and a symbol
  // without holes gives 0.
  for (const Symbol& s : symbols) values.push_back(static_cast<uint32_t>(s.chaincodeIDs.size() - 1));
  const size_t length = packValues(kNumberParams, out, values);
  TRACE("length=%d", static_cast<int>(length));
}

void DicImage::outputChaincodeCoords(ByteVec& out) {
  TRACE_SCOPE("DicImage::outputChaincodeCoords");
  ValueList values;
  // The offset of the outer chain code is not stored, and the reader sets it to (0, 0). A symbol
  // of 3 chain codes adds 4 values.
  for (const Symbol& s : symbols)
    for (size_t j = 1; j < s.chaincodeIDs.size(); ++j) {
      values.push_back(s.xOffsets[j]);
      values.push_back(s.yOffsets[j]);
    }
  const size_t length = packValues(kCoordParams, out, values);
  TRACE("length=%d", static_cast<int>(length));
}

void DicImage::outputChaincodeIDs(ByteVec& out) {
  TRACE_SCOPE("DicImage::outputChaincodeIDs");
  ValueList values;
  // One coder runs through the whole symbol list, so a chain code costs a 0 at its first use and
  // its ID plus 1 later, in whichever symbol it returns.
  FirstUseCoder coder;
  for (const Symbol& s : symbols)
    for (int32_t id : s.chaincodeIDs) values.push_back(coder.encode(id));
  const size_t length = packValues(kIdParams, out, values);
  TRACE("length=%d", static_cast<int>(length));
}

void DicImage::outputSymbolIDs(ByteVec& out) {
  TRACE_SCOPE("DicImage::outputSymbolIDs");
  ValueList values;
  // The coder runs on across page borders; how many IDs belong to a page is told by the header.
  FirstUseCoder coder;
  for (const DicPageRecord& p : pages)
    for (const SymbolPlacement& s : p.placements) values.push_back(coder.encode(s.symbolID));
  const size_t length = packValues(kIdParams, out, values);
  TRACE("length=%d", static_cast<int>(length));
}

// Stores the first placement of a page by its wrapped position, and a later one as its difference
// from the predicted distance, plus 1. inputSymbolCoords repeats these steps, so a change to the
// prediction, to w0 and h0 or to the update rule must be made in both.
void DicImage::outputSymbolCoords(ByteVec& out) {
  TRACE_SCOPE("DicImage::outputSymbolCoords");
  ValueList xs, ys;
  SymbolPairModel model(static_cast<int32_t>(symbols.size()));
  // Kept across pairs and pages and replaced when a pair has no statistics, so the update limit
  // below can come from an older pair. The reader keeps them the same way.
  int32_t w0 = 0, h0 = 0;
  SymbolPlacement previous;
  for (const DicPageRecord& page : pages) {
    const int32_t W = page.width, H = page.height;
    for (size_t k = 0; k < page.placements.size(); ++k) {
      const SymbolPlacement& s = page.placements[k];
      if (k == 0) {
        // On a page 1000 wide, x = 900 wraps to -100 and is stored as 200.
        xs.push_back(zigzag(wrapDelta(s.x, W)));
        ys.push_back(zigzag(wrapDelta(s.y, H)));
        previous = s;
        continue;
      }
      const int32_t p = previous.symbolID, q = s.symbolID;
      int32_t pdx = model.getDx(p, q), pdy = model.getDy(p, q);
      if (pdx == SymbolPairModel::NO_PAIR_STATISTICS) {
        // Without statistics the guess is that the next symbol starts one outer width further on,
        // at the same y.
        w0 = symbolWidth(p);
        h0 = symbolHeight(p);
        pdx = w0;
        pdy = 0;
      }
      // With a guess of 20, previous.x = 100 and s.x = 123, rx is 3 and 6 is stored. dx is then
      // 23, and if the pair follows again at that distance, rx is 0 and 1 is stored.
      const int32_t rx = wrapDelta(s.x - previous.x - pdx, W);
      const int32_t ry = wrapDelta(s.y - previous.y - pdy, H);
      xs.push_back(zigzag(rx) + 1);
      ys.push_back(zigzag(ry) + 1);
      const int32_t dx = pdx + rx, dy = pdy + ry;
      // Distances of eight or more times w0 or h0 are kept out of the model, so a far jump does
      // not become the prediction.
      if (std::abs(dx) < 8 * w0 && std::abs(dy) < 8 * h0) model.update(p, q, dx, dy);
      previous = s;
    }
  }
  const size_t lx = packValues(kSymbolCoordParams, out, xs);
  const size_t ly = packValues(kSymbolCoordParams, out, ys);
  TRACE("lengthX=%d, lengthY=%d", static_cast<int>(lx), static_cast<int>(ly));
}

void DicImage::outputColorIDs(ByteVec& out) {
  TRACE_SCOPE("DicImage::outputColorIDs");
  ValueList values;
  FirstUseCoder coder;
  for (size_t k = 0; k < symbols.size(); ++k) {
    TRACE("colorID of symbol %d = %d", static_cast<int>(k), symbols[k].colorID);
    values.push_back(coder.encode(symbols[k].colorID));
  }
  const size_t length = packValues(kIdParams, out, values);
  TRACE("length=%d", static_cast<int>(length));
}

void DicImage::outputColorTable(ByteVec& out) {
  TRACE_SCOPE("DicImage::outputColorTable");
  ValueList values;
  // Three values per colour and no count; the reader takes the number of colours from the length
  // of the stream.
  for (size_t i = 0; i < colorTable.size(); ++i) {
    const uint32_t c = colorTable[i];
    TRACE("i=%d, (r,g,b)=%d, %d, %d)", static_cast<int>(i), (c >> 16) & 255, (c >> 8) & 255, c & 255);
    values.push_back((c >> 16) & 255);
    values.push_back((c >> 8) & 255);
    values.push_back(c & 255);
  }
  const size_t length = packValues(kIdParams, out, values);
  TRACE("length=%d", static_cast<int>(length));
}

bool DicImage::write(DataWriteStreamIfc& stream) {
  TRACE_SCOPE("DicImage::write");
  // sizeof counts the closing zero byte, so 11 bytes are stored, and read compares the same 11.
  ByteVec out(kMagic, kMagic + sizeof kMagic);
  try {
  writeVarint(out, static_cast<uint32_t>(chaincodes.size()));
  writeVarint(out, static_cast<uint32_t>(symbols.size()));
  writeVarint(out, static_cast<uint32_t>(pages.size()));
  writeVarint(out, headerFlag != 0 ? 1 : 0);
  for (const DicPageRecord& p : pages) {
    writeVarint(out, static_cast<uint32_t>(p.width));
    writeVarint(out, static_cast<uint32_t>(p.height));
    writeVarint(out, static_cast<uint32_t>(p.resolution));
    writeVarint(out, static_cast<uint32_t>(p.placements.size()));
  }
  // The order is part of the format: read calls the matching input methods in this order, so
  // changing it here alone breaks reading.
  outputChaincodes(out);
  outputNumberChaincodes(out);
  outputChaincodeCoords(out);
  outputChaincodeIDs(out);
  outputSymbolIDs(out);
  outputSymbolCoords(out);
  outputColorIDs(out);
  outputColorTable(out);
  } catch (const DicException& e) {
    TRACE_ERROR("DIC image not written: %s", e.what());
    return false;
  }
  // The stream is first touched after the packing steps, so an exception caught above leaves
  // nothing half written.
  stream.write(out.data(), static_cast<int32_t>(out.size()));
  return true;
}

bool DicImage::writeFile(ByteVec& bytes) {
  MemoryWriteStream sink;
  const bool ok = write(sink);
  sink.takeData(bytes);
  return ok;
}

// ---- reading ------------------------------------------------------------------

void DicImage::inputChaincodes(DataReadStreamIfc& in, uint32_t count) {
  TRACE_SCOPE("DicImage::inputChaincodes");
  TRACE("numberChaincodes=%d", static_cast<int>(count));
  if (count > kMaxChaincodes) throw DicException("file of " + std::to_string(count) + " chain codes refused");
  ValueList values;
  unpackValues(in, values);
  TRACE("length=%d", static_cast<int>(values.size()));
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Chaincode c;
    if (!c.getSubChaincode(values, pos)) {
      TRACE("Error in Chaincode::getSubChaincode, i=%d", static_cast<int>(i));
      // A code that cannot be parsed ends the list without an exception. IDs that point past the
      // shortened list are caught by checkId in inputChaincodeIDs.
      break;
    }
    chaincodes.push_back(std::move(c));
  }
}

void DicImage::inputNumberChaincodes(DataReadStreamIfc& in, std::vector<uint32_t>& counts) {
  TRACE_SCOPE("DicImage::inputNumberChaincodes");
  unpackValues(in, counts);
  if (counts.size() > kMaxSymbols) throw DicException("file of " + std::to_string(counts.size()) + " symbols refused");
  for (uint32_t& c : counts) {
    // Adding 1 to this value would wrap to 0 and leave a symbol without an outer chain code.
    if (c == 0xFFFFFFFFu) throw DicException("symbol of 2^32 chain codes");
    ++c;
  }
}

void DicImage::inputChaincodeCoords(DataReadStreamIfc& in, const std::vector<uint32_t>& counts, ValueList& coords) {
  TRACE_SCOPE("DicImage::inputChaincodeCoords");
  unpackValues(in, coords);
  uint64_t needed = 0;
  // Counts are at least 1 after inputNumberChaincodes, so the subtraction cannot wrap; counts of 1
  // and 3 need 0 + 4 values. Surplus values are accepted.
  for (uint32_t c : counts) needed += 2 * (uint64_t{c} - 1);
  if (needed > coords.size())
    throw DicException("chain code offsets: " + std::to_string(coords.size()) + " of " + std::to_string(needed));
}

void DicImage::inputChaincodeIDs(DataReadStreamIfc& in, const std::vector<uint32_t>& counts, const ValueList& coords) {
  TRACE_SCOPE("DicImage::inputChaincodeIDs");
  ValueList ids;
  unpackValues(in, ids);
  uint64_t needed = 0;
  // Together with the total checked in inputChaincodeCoords, this one covers the plain indexing in
  // the loop below.
  for (uint32_t c : counts) needed += c;
  if (needed > ids.size())
    throw DicException("chain code IDs: " + std::to_string(ids.size()) + " of " + std::to_string(needed));
  FirstUseCoder coder;
  size_t next = 0, coord = 0;
  symbols.reserve(counts.size());
  for (uint32_t n : counts) {
    Symbol s;
    for (uint32_t j = 0; j < n; ++j) {
      const int64_t id = coder.decode(ids[next++]);
      checkId(id, chaincodes.size(), "chain code");
      uint16_t x = 0, y = 0;
      if (j > 0) {
        x = static_cast<uint16_t>(coords[coord++]);
        y = static_cast<uint16_t>(coords[coord++]);
      }
      s.addChaincode(static_cast<int32_t>(id), x, y);
    }
    symbols.push_back(std::move(s));
  }
}

void DicImage::inputSymbolIDs(DataReadStreamIfc& in, const std::vector<DicPageRecord>& headers,
                              const std::vector<uint32_t>& placementCounts) {
  TRACE_SCOPE("DicImage::inputSymbolIDs");
  ValueList ids;
  unpackValues(in, ids);
  FirstUseCoder coder;
  size_t next = 0;
  for (size_t k = 0; k < headers.size(); ++k) {
    const DicPageRecord& h = headers[k];
    DicPageRecord page;
    page.width = h.width;
    page.height = h.height;
    page.resolution = h.resolution;
    // An empty ID stream leaves the pages without placements, even where the header counts some.
    if (!ids.empty()) {
      const size_t n = placementCounts[k];
      // next does not pass ids.size(), so the subtraction cannot wrap. Checking before the resize
      // limits the placements to IDs that were really read.
      if (n > ids.size() - next)
        throw DicException("placements: " + std::to_string(ids.size() - next) + " IDs left for " + std::to_string(n));
      page.placements.resize(n);
      for (SymbolPlacement& p : page.placements) {
        const int64_t id = coder.decode(ids[next++]);
        checkId(id, symbols.size(), "symbol");
        p.symbolID = static_cast<int32_t>(id);
      }
    }
    pages.push_back(std::move(page));
  }
}

void DicImage::inputSymbolCoords(DataReadStreamIfc& in, const ProgressInfo* progress) {
  TRACE_SCOPE("DicImage::inputSymbolCoords");
  ValueList xs, ys;
  unpackValues(in, xs);
  unpackValues(in, ys);
  // With either stream empty the placements keep their initial (0, 0).
  if (xs.empty() || ys.empty()) return;
  size_t total = 0;
  for (const DicPageRecord& p : pages) total += p.placements.size();
  if (xs.size() < total || ys.size() < total)
    throw DicException("positions: " + std::to_string(std::min(xs.size(), ys.size())) + " of " + std::to_string(total));
  std::unique_ptr<ProgressInfo> sub;
  if (progress != nullptr) sub = std::make_unique<ProgressInfo>(*progress, 6.0 / 9.0, 7.0 / 9.0);
  SymbolPairModel model(static_cast<int32_t>(symbols.size()));
  int32_t w0 = 0, h0 = 0;
  SymbolPlacement previous;
  size_t next = 0;
  // The % operator keeps the sign, so m is added once more: -30 modulo 1000 gives -30 and then
  // 970. The result is below the page side, which fits int16_t because read refuses larger sides.
  auto mod = [](int64_t v, int64_t m) { return static_cast<int16_t>(((v % m) + m) % m); };
  for (size_t k = 0; k < pages.size(); ++k) {
    if (sub != nullptr) sub->set(static_cast<unsigned>(k + 1), static_cast<unsigned>(pages.size()));
    DicPageRecord& page = pages[k];
    if (page.placements.empty()) continue;
    const int64_t W = page.width, H = page.height;
    // mod divides by these sides. Pages without placements were skipped above and may have a side
    // of 0.
    if (W <= 0 || H <= 0)
      throw DicException("page " + std::to_string(k) + " of " + std::to_string(W) + " x " + std::to_string(H) +
                         " with placements");
    for (size_t j = 0; j < page.placements.size(); ++j) {
      SymbolPlacement& s = page.placements[j];
      const uint32_t vx = xs[next], vy = ys[next];
      ++next;
      if (j == 0) {
        s.x = mod(W + unzigzag(vx), W);
        s.y = mod(H + unzigzag(vy), H);
        TRACE("first symbol at (x,y)=(%d,%d)", s.x, s.y);
      } else {
        // Takes off the 1 the writer added to later placements; in 64 bits a stored 0 becomes -1
        // instead of wrapping.
        const int64_t rx = unzigzag(int64_t{vx} - 1), ry = unzigzag(int64_t{vy} - 1);
        const int32_t p = previous.symbolID, q = s.symbolID;
        int64_t pdx = model.getDx(p, q), pdy = model.getDy(p, q);
        // Follows the choice made in outputSymbolCoords: a stored 6 with a guess of 20 gives rx =
        // 3 and dx = 23, so previous.x = 100 leads to 123.
        if (pdx == SymbolPairModel::NO_PAIR_STATISTICS) {
          w0 = symbolWidth(p);
          h0 = symbolHeight(p);
          pdx = w0;
          pdy = 0;
        }
        const int64_t dx = pdx + rx, dy = pdy + ry;
        if (std::abs(dx) < 8 * int64_t{w0} && std::abs(dy) < 8 * int64_t{h0})
          model.update(p, q, static_cast<int32_t>(dx), static_cast<int32_t>(dy));
        s.x = mod(dx + W + previous.x, W);
        s.y = mod(dy + H + previous.y, H);
        TRACE("%d th symbol at (x,y)=(%d,%d)", static_cast<int>(j), s.x, s.y);
      }
      previous = s;
    }
  }
}

void DicImage::inputColorIDs(DataReadStreamIfc& in) {
  TRACE_SCOPE("DicImage::inputColorIDs");
  ValueList ids;
  unpackValues(in, ids);
  if (ids.size() < symbols.size())
    throw DicException("colour IDs: " + std::to_string(ids.size()) + " for " + std::to_string(symbols.size()) + " symbols");
  FirstUseCoder coder;
  for (size_t k = 0; k < symbols.size(); ++k) {
    const int64_t id = coder.decode(ids[k]);
    // The colour table comes later in the file, so the ID is held to the int32_t range here and
    // checked against the table at the end of inputColorTable.
    if (id > 0x7FFFFFFF) throw DicException("colour ID " + std::to_string(id));
    symbols[k].colorID = static_cast<int32_t>(id);
    TRACE("colorID for symbol %d = %d", static_cast<int>(k), symbols[k].colorID);
  }
}

void DicImage::inputColorTable(DataReadStreamIfc& in) {
  TRACE_SCOPE("DicImage::inputColorTable");
  ValueList values;
  unpackValues(in, values);
  // Stops before an incomplete trio, so 7 values give 2 colours.
  for (size_t i = 0; i + 2 < values.size(); i += 3) {
    const uint32_t r = values[i] & 255, g = values[i + 1] & 255, b = values[i + 2] & 255;
    TRACE("i=%d, (r,g,b)=(%d,%d,%d)", static_cast<int>(i / 3), r, g, b);
    colorTable.push_back((r << 16) | (g << 8) | b);
  }
  for (const Symbol& s : symbols) checkId(s.colorID, colorTable.size(), "colour");
}

void DicImage::finalize() {
  uint64_t rows = 0;
  for (const Symbol& s : symbols) {
    // Heights are summed before the first symbol's rows are built, so an image over the limit is
    // refused ahead of that work.
    rows += static_cast<uint64_t>(chaincodes[static_cast<size_t>(s.chaincodeIDs[0])].getHeight());
    if (rows > kMaxSymbolRows) throw DicException("symbols of more than 2^25 rows refused");
  }
  for (Symbol& s : symbols) s.buildRows(chaincodes);
  // Done after the loop above and not within it, because symbols can share a chain code. The
  // symbols now hold rows of their own.
  for (Chaincode& c : chaincodes) c.freeRows();
}

// Fills the members step by step and does not undo them, so after false the image may hold part of
// a file until the next reset.
bool DicImage::read(DataReadStreamIfc& stream, const ProgressInfo* progress) {
  TRACE_SCOPE("DicImage::read");
  reset();
  try {
    char magic[sizeof kMagic];
    if (stream.read(magic, sizeof magic) != static_cast<int32_t>(sizeof magic) || stream.hasError()) return false;
    TRACE("compressedFile.read    ok");
    if (std::memcmp(magic, kMagic, sizeof magic) != 0) return false;
    const uint32_t nChaincodes = readVarint(stream);
    readVarint(stream);  // the number of symbols follows from the streams
    const uint32_t nPages = readVarint(stream);
    headerFlag = readVarint(stream) == 1 ? 1 : 0;
    // Held back from pages until inputSymbolIDs, which needs the finished symbol list to check the
    // placements.
    std::vector<DicPageRecord> headers;
    std::vector<uint32_t> placementCounts;
    for (uint32_t p = 0; p < nPages; ++p) {
      DicPageRecord h;
      h.width = static_cast<uint16_t>(readVarint(stream));
      h.height = static_cast<uint16_t>(readVarint(stream));
      h.resolution = static_cast<uint16_t>(readVarint(stream));
      // A page the format cannot place symbols on, or past the page bound,
      // is refused before anything of it is built or drawn.
      if (h.width > kMaxPageSide || h.height > kMaxPageSide ||
          int64_t{h.width} * h.height > ImageData::kMaxPagePixels)
        throw DicException("page of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                           " pixels beyond the page bound");
      placementCounts.push_back(readVarint(stream));
      headers.push_back(std::move(h));
    }
    progressStep(progress, 1);
    TRACE("inputChaincodes ...");
    inputChaincodes(stream, nChaincodes);
    progressStep(progress, 2);
    TRACE("inputNumberChaincodes ...");
    std::vector<uint32_t> counts;
    inputNumberChaincodes(stream, counts);
    progressStep(progress, 3);
    TRACE("inputChaincodeCoords ...");
    ValueList coords;
    inputChaincodeCoords(stream, counts, coords);
    progressStep(progress, 3);
    TRACE("inputChaincodeIDs ...");
    inputChaincodeIDs(stream, counts, coords);
    progressStep(progress, 4);
    TRACE("inputSymbolIDs ...");
    inputSymbolIDs(stream, headers, placementCounts);
    progressStep(progress, 5);
    TRACE("inputSymbolCoords ...");
    inputSymbolCoords(stream, progress);
    progressStep(progress, 6);
    TRACE("inputColorIDs ...");
    inputColorIDs(stream);
    progressStep(progress, 7);
    TRACE("inputColorTable ...");
    inputColorTable(stream);
    TRACE("finished reading file");
    progressStep(progress, 8);
    finalize();
    TRACE("finished finalizing DIC image");
  } catch (const DicException& e) {
    TRACE("Error in DicImage::read");
    TRACE("%s", e.what());
    return false;
  } catch (...) {
    // Other exceptions, such as a failed allocation, also end as false.
    TRACE("Error in DicImage::read");
    return false;
  }
  TRACE("DicImage::read == true");
  return true;
}

bool DicImage::readFile(const ByteVec& bytes, const ProgressInfo* progress) {
  MemoryReadStream source;
  source.setData(bytes);
  return read(source, progress);
}
