#pragma once
// Adds pages to a DicImage from page rasters: every area of one colour is
// traced, nested inside the area around it, enclosed areas of the
// surrounding colour become holes of their symbol, and every chain code
// and symbol is stored once. The raster is consumed (white afterwards).
#include <cstdint>
#include <map>
#include <vector>

#include "core/ProgressInfo.h"
#include "image/PclImage.h"
#include "image/dic/Chaincode.h"
#include "image/dic/DicImage.h"

class DicImageModifier {
 public:
  // The areas of one extraction; index 0 is the page background.
  struct Lists {
    std::vector<Symbol> symbols;
    std::vector<uint32_t> colors;
    std::vector<int32_t> levels;  // -1: merged into the parent as a hole
  };

  explicit DicImageModifier(DicImage& image);

  // Appends one page of the raster's size; its resolution is the raster's
  // (300 when it has none). Throws EscapeException when the progress asks
  // to cancel (the page keeps what was added) and DicException for a page
  // side above DicImage::kMaxPageSide. Answers 0.
  int32_t addPage(PclRaster& raster, const ProgressInfo* progress = nullptr);

  static int32_t findNextDifferentColoredX(const PclRaster& raster, int32_t x, int32_t row, int32_t lastX,
                                           uint32_t color);
  void extractSymbol(PclRaster& raster, SymbolPos pos, uint32_t fill, uint32_t color, Lists& lists,
                     int32_t parentLevel);
  static int32_t mergeHoles(Lists& lists, int32_t n);
  int32_t getChaincodeID(const Chaincode& chaincode);

 private:
  std::map<Chaincode, int32_t> dictionary_;
  DicImage& image_;
};
