#pragma once
// The page image of the matrix-code reader with a typed-pixel-block view on
// its own buffer, so that BMP and TIFF pages load into it as 8-bit grey.
#include <cstdint>

#include "image/ImageData.h"
#include "matrixcode/MatrixImage.h"

class MatrixImageDataSource : public MatrixImage, public ImageData {
 public:
  MatrixImageDataSource() = default;

  int32_t imdGetBpp() override { return bpp; }
  // Brings the view up to date with the image and tests it.
  bool imdIsValid() override;
  bool imdGetPalette(Palette*& out) override {
    out = &palette;
    return true;
  }
  // A palette of exactly 2 or 256 entries for IDT_PAL; 24 or 32 bits for
  // the true-colour types other than 5-5-5.
  bool imdResizeImage(int32_t newWidth, int32_t newHeight) override;
  int64_t imdGetBufferSize() override { return static_cast<int64_t>(pixels.size()); }

  // pageMode 0: first page, 1: next page, other: the page set in pageNr;
  // value is not used. A BMP or TIFF page arrives as 8-bit grey (the
  // palette's colours); other formats go through the registry.
  bool imdLoadFormat(const char* fileName, const char* ext, int32_t pageMode, int32_t value);
};
