#pragma once
// Pages for the reader's tests: random payloads, grey pages, a rendered
// code placed on a white page.
#include <algorithm>
#include <cstdint>
#include <random>

#include "M01TestRenderer.h"
#include "core/ByteBuffer.h"
#include "matrixcode/MatrixImage.h"

namespace m01test {

// n bytes from a Mersenne twister of the seed.
inline ByteVec randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  ByteVec out(n);
  for (auto& b : out) b = static_cast<uchar>(rng());
  return out;
}

// An 8-bit page of w x h in one grey value.
inline MatrixImage greyPage(int w, int h, uint8_t value = 255) {
  MatrixImage page;
  page.resizeImage(w, h, 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page.setPixel(x, y, value);
  return page;
}

// The black pixels of a code page (bilevel or grey) copied onto page with
// its top-left corner at (x0, y0).
inline void pasteBlack(MatrixImage& page, const MatrixImage& code, int x0, int y0) {
  MatrixImage src(code);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x)
      if (src.getPixel(x, y) == 0) page.setPixel(x0 + x, y0 + y, 0);
}

// A white page of w x h and bpp bits (8: 0 black, 255 white; 1: palette
// black, white) with the code page's black pixels at (x0, y0).
inline MatrixImage onWhitePage(const MatrixImage& code, int w, int h, int x0, int y0, int bpp = 8) {
  MatrixImage page;
  page.resizeImage(w, h, bpp);
  std::fill(page.pixels.begin(), page.pixels.end(), 0xFF);
  pasteBlack(page, code, x0, y0);
  return page;
}

// The rendered code on a white 8-bit page of w x h at (x0, y0).
inline MatrixImage codeOnPage(const RenderedCode& code, int w, int h, int x0, int y0) {
  return onWhitePage(code.page, w, h, x0, y0);
}

}  // namespace m01test
