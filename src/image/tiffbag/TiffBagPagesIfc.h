#pragma once
// The page images of a compact TIFF bag: a DIC file read and its pages
// rendered into bilevel rows.
#include <cstdint>

#include "core/ByteBuffer.h"
#include "image/RefImage.h"

class TiffBagPagesIfc {
 public:
  virtual ~TiffBagPagesIfc() = default;
  // Reads the DIC file of the bag.
  virtual bool readFile(const ByteVec& bytes) = 0;
  virtual int32_t pageCount() const = 0;
  virtual bool pageSize(int32_t page, int32_t& width, int32_t& height) = 0;
  // The page's rows into a matrix of its size, 1 for ink.
  virtual bool renderPage(int32_t page, BitMatrix& matrix) = 0;
};
