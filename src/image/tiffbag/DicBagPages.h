#pragma once
// The page images of a compact TIFF bag as a DIC image.
#include "image/dic/DicImage.h"
#include "image/tiffbag/TiffBagPagesIfc.h"

class DicBagPages : public TiffBagPagesIfc {
 public:
  bool readFile(const ByteVec& bytes) override;
  int32_t pageCount() const override;
  bool pageSize(int32_t page, int32_t& width, int32_t& height) override;
  // Ink pixels set: black ink is 1.
  bool renderPage(int32_t page, BitMatrix& matrix) override;

 protected:
  DicImage& image() noexcept { return image_; }

 private:
  DicImage image_;
};
