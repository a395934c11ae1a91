#pragma once
// A DIC page drawn into rows of runs and thresholded with an 8 x 8 dither
// table into a bit matrix.
#include <cstdint>
#include <vector>

#include "image/Image.h"
#include "image/RefImage.h"
#include "image/dic/DicImage.h"
#include "image/dic/LineSegmentList.h"

class DicPage {
 public:
  // Throws DicException for a placement outside the page or IDs outside
  // the lists; a page number outside the image gives an empty page.
  DicPage(DicImage& image, int32_t pageNr);

  // Sizes the matrix to the page (added rows all 1 when inverting) and
  // draws it; page row 0 becomes the last matrix row.
  void render(BitMatrix& matrix, bool invert = false);
  void renderBwLineSegments(BitMatrix& matrix, bool invert);
  Image::PhysicalDimension getPhysicalDimension() const;

  int32_t width = 0;
  int32_t height = 0;
  int32_t resolution = 0;
  std::vector<LineSegmentList> rows;
};
