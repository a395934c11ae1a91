#pragma once
// The outline of one 4-connected area of one colour: a closed walk down
// its left edge and up its right edge, row by row, as horizontal offsets
// and two direction markers.
#include <cstdint>
#include <vector>

#include "image/PclImage.h"
#include "image/dic/DicPacker.h"
#include "image/dic/LineSegmentList.h"

class Chaincode {
 public:
  static constexpr int16_t FLIPH = 32767;
  static constexpr int16_t FLIPV = 32766;
  // The largest horizontal offset a move can hold.
  static constexpr int32_t kMaxOffset = 32765;

  // Builds the moves of the area of colour c whose first pixel is (x, y)
  // (raster rows as stored). Throws DicException for an offset beyond
  // kMaxOffset or a walk that does not close within the raster's bound.
  void trace(const PclRaster& raster, int32_t x, int32_t y, uint32_t c);
  // Throws DicException for moves that leave the first row upward or run
  // far outside any page.
  void buildRows();
  const std::vector<std::vector<int32_t>>& getRows() {
    buildRows();
    return rows_;
  }
  int32_t getFirstX();
  int32_t getWidth();
  int32_t getHeight();
  void toValues(ValueList& values) const;
  // Cuts the next chain code out of decoded stream values from pos on;
  // false when the values end before it closes. Throws DicException for a
  // value beyond the largest offset.
  bool getSubChaincode(const ValueList& values, size_t& pos);
  void paintRows(int32_t x, int32_t y, std::vector<LineSegmentList>& rows);
  void eraseRows(int32_t x, int32_t y, std::vector<LineSegmentList>& rows);
  void fillRaster(PclRaster& raster, int32_t x, int32_t y, uint32_t value);
  void freeRows() {
    rows_.clear();
    rows_.shrink_to_fit();
    rowsBuilt_ = false;
  }

  bool operator<(const Chaincode& other) const { return moves < other.moves; }
  bool operator==(const Chaincode& other) const { return moves == other.moves; }

  std::vector<int16_t> moves;

 private:
  void spans(int32_t x, int32_t y, std::vector<LineSegmentList>& rows, bool paint);

  std::vector<std::vector<int32_t>> rows_;
  bool rowsBuilt_ = false;
};
