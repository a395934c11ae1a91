#pragma once
// The compact document image (DIC): pages as placements of coloured
// symbols, symbols as chain codes with offsets, every chain code, symbol
// and colour stored once; and its file form "DIC-V01.01".
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/DataStream.h"
#include "core/ProgressInfo.h"
#include "image/PclImage.h"
#include "image/PclImageDataSource.h"
#include "image/dic/Chaincode.h"
#include "image/dic/LineSegmentList.h"

class Symbol {
 public:
  void addChaincode(int32_t id, uint16_t x, uint16_t y);
  // Outer contour painted, holes cut out; once.
  void buildRows(std::vector<Chaincode>& chaincodes);
  // Paints the symbol's rows at (x, y) into page rows; throws DicException
  // for a row outside the page or an ID outside the lists.
  void addSymbolRows(int32_t x, int32_t y, std::vector<Chaincode>& chaincodes, const std::vector<uint32_t>& colorTable,
                     std::vector<LineSegmentList>& pageRows);
  void freeRows() {
    rows.clear();
    rowsBuilt = false;
  }

  bool operator<(const Symbol& o) const;
  bool operator==(const Symbol& o) const;

  int32_t numberOfChaincodes = 0;
  std::vector<int32_t> chaincodeIDs;
  std::vector<uint16_t> xOffsets;
  std::vector<uint16_t> yOffsets;
  int32_t colorID = 0;
  std::vector<LineSegmentList> rows;
  bool rowsBuilt = false;
};

struct SymbolPlacement {
  int32_t symbolID = 0;
  int16_t x = 0;
  int16_t y = 0;
};

// The stored page: placements and the page's size and resolution.
struct DicPageRecord {
  std::vector<SymbolPlacement> placements;
  int32_t width = 0;
  int32_t height = 0;
  int32_t resolution = 0;
};

struct SymbolPos {
  int32_t x = -1;
  int32_t y = -1;
};

class DicImage {
 public:
  static constexpr const char kMagic[11] = "DIC-V01.01";
  // The largest page side the format's signed 16-bit positions carry.
  static constexpr int32_t kMaxPageSide = PclImageDataSource::kMaxPageSide;
  // What a file may ask the reader to build: chain codes, symbols, and the
  // rows of all symbols together (each symbol has the rows of its outer
  // chain code). Beside the streams' own bound these keep a short hostile
  // file from asking for gigabytes.
  static constexpr size_t kMaxChaincodes = size_t{1} << 22;
  static constexpr size_t kMaxSymbols = size_t{1} << 22;
  static constexpr uint64_t kMaxSymbolRows = uint64_t{1} << 25;

  DicImage() { reset(); }

  void reset();
  int32_t getNrOfPages() const { return static_cast<int32_t>(pages.size()); }
  int32_t getNrOfChaincodes() const { return static_cast<int32_t>(chaincodes.size()); }
  int32_t getNrOfSymbols() const { return static_cast<int32_t>(symbols.size()); }
  int32_t getNrOfColors() const { return static_cast<int32_t>(colorTable.size()); }
  int32_t getColorID(uint32_t color);
  int32_t addSymbol(const Symbol& symbol);

  // False (nothing written) only for an image whose chain codes cannot be
  // measured, which no segmented or successfully read image has.
  bool write(DataWriteStreamIfc& stream);
  bool read(DataReadStreamIfc& stream, const ProgressInfo* progress);
  bool writeFile(ByteVec& bytes);
  bool readFile(const ByteVec& bytes, const ProgressInfo* progress);
  bool isA4Landscape() const;
  // The first pixel other than white from row start.y on, or (-1, -1).
  static SymbolPos getNextSymbolPos(const PclRaster& raster, SymbolPos start);

  std::map<Symbol, int32_t> symbolDictionary;
  std::map<uint32_t, int32_t> colorDictionary;
  std::vector<Chaincode> chaincodes;
  std::vector<uint32_t> colorTable;
  std::vector<Symbol> symbols;
  std::vector<DicPageRecord> pages;
  uint8_t headerFlag = 1;

 private:
  void outputChaincodes(ByteVec& out);
  void outputNumberChaincodes(ByteVec& out);
  void outputChaincodeCoords(ByteVec& out);
  void outputChaincodeIDs(ByteVec& out);
  void outputSymbolIDs(ByteVec& out);
  void outputSymbolCoords(ByteVec& out);
  void outputColorIDs(ByteVec& out);
  void outputColorTable(ByteVec& out);

  void inputChaincodes(DataReadStreamIfc& in, uint32_t count);
  void inputNumberChaincodes(DataReadStreamIfc& in, std::vector<uint32_t>& counts);
  void inputChaincodeCoords(DataReadStreamIfc& in, const std::vector<uint32_t>& counts, ValueList& coords);
  void inputChaincodeIDs(DataReadStreamIfc& in, const std::vector<uint32_t>& counts, const ValueList& coords);
  void inputSymbolIDs(DataReadStreamIfc& in, const std::vector<DicPageRecord>& headers,
                      const std::vector<uint32_t>& placementCounts);
  void inputSymbolCoords(DataReadStreamIfc& in, const ProgressInfo* progress);
  void inputColorIDs(DataReadStreamIfc& in);
  void inputColorTable(DataReadStreamIfc& in);
  void finalize();

  int32_t symbolWidth(int32_t id);
  int32_t symbolHeight(int32_t id);
};

// The prediction of the distance between neighbouring placements: per
// pair of symbols the distance seen most often.
class SymbolPairModel {
 public:
  static constexpr int32_t NO_PAIR_STATISTICS = 0x7FFFFF01;

  explicit SymbolPairModel(int32_t symbols) : tables_(static_cast<size_t>(symbols)) {}
  int32_t getDx(int32_t previous, int32_t next) const;
  int32_t getDy(int32_t previous, int32_t next) const;
  void update(int32_t previous, int32_t next, int32_t dx, int32_t dy);

 private:
  struct PairStatistics {
    std::map<int32_t, int32_t> dxCounts;
    std::map<int32_t, int32_t> dyCounts;
    int32_t modeDx = 0;
    int32_t modeDy = 0;
    int32_t topDxCount = 0;
    int32_t topDyCount = 0;
  };
  const PairStatistics* find(int32_t previous, int32_t next) const;
  std::vector<std::map<int32_t, PairStatistics>> tables_;
};

int32_t wrapDelta(int32_t a, int32_t b);
uint32_t zigzag(int32_t a);
int64_t unzigzag(int64_t v);
