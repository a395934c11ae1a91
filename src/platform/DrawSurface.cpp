#include "platform/DrawSurface.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

uint32_t sysColor(int index) {
  switch (index) {
    case COLOR_ACTIVECAPTION: return rgb(10, 36, 106);
    case COLOR_BTNFACE: return rgb(212, 208, 200);
    case COLOR_BTNSHADOW: return rgb(128, 128, 128);
    case COLOR_BTNHIGHLIGHT: return rgb(255, 255, 255);
    case COLOR_3DDKSHADOW: return rgb(64, 64, 64);
    case COLOR_GRADIENTACTIVECAPTION: return rgb(166, 202, 240);
    default: return 0;
  }
}

void DrawSurface::reset(int width, int height, uint32_t fill) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  if (width_ == 0 || height_ == 0) width_ = height_ = 0;
  pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill);
}

uint32_t DrawSurface::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void DrawSurface::setPixel(int x, int y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = colour;
}

void DrawSurface::assign(int width, int height, std::vector<uint32_t> pixels) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    reset(0, 0);
    return;
  }
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
}

std::vector<uint32_t> DrawSurface::takePixels() {
  std::vector<uint32_t> out = std::move(pixels_);
  width_ = height_ = 0;
  pixels_.clear();
  return out;
}

void DrawSurface::lineTo(int x, int y) {
  // Bresenham from the position; the end point is not drawn.
  int x0 = x_, y0 = y_;
  const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
  const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
  int error = dx + dy;
  while (x0 != x || y0 != y) {
    setPixel(x0, y0, pen_);
    const int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      error += dx;
      y0 += sy;
    }
  }
  x_ = x;
  y_ = y;
}

void DrawSurface::fill(int x, int y, int w, int h, uint32_t colour) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + std::max(w, 0), width_), y1 = std::min(y + std::max(h, 0), height_);
  for (int row = y0; row < y1; ++row)
    std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(row) * width_ + x0, std::max(x1 - x0, 0), colour);
}

void DrawSurface::copyFrom(int x, int y, int w, int h, const DrawSurface& source, int sx, int sy) {
  // Clip against both surfaces, moving source and target together.
  auto clipLow = [](int& at, int& other, int& extent) {
    if (at < 0) {
      extent += at;
      other -= at;
      at = 0;
    }
  };
  clipLow(sx, x, w);
  clipLow(sy, y, h);
  clipLow(x, sx, w);
  clipLow(y, sy, h);
  w = std::min({w, width_ - x, source.width_ - sx});
  h = std::min({h, height_ - y, source.height_ - sy});
  if (w <= 0 || h <= 0) return;
  for (int row = 0; row < h; ++row) {
    auto from = source.pixels_.begin() + static_cast<std::ptrdiff_t>(sy + row) * source.width_ + sx;
    std::copy_n(from, w, pixels_.begin() + static_cast<std::ptrdiff_t>(y + row) * width_ + x);
  }
}

WindowSurface::WindowSurface(Handle window) : window_(window) {
  Window* w = find(window);
  if (w == nullptr) return;
  Rect client = clientRect(window);
  if (w->pixelWidth == client.width() && w->pixelHeight == client.height() && !w->pixels.empty()) {
    assign(client.width(), client.height(), w->pixels);
  } else {
    reset(client.width(), client.height(), sysColor(COLOR_BTNFACE));
  }
}

WindowSurface::~WindowSurface() {
  if (empty() || find(window_) == nullptr) return;
  const int w = width(), h = height();
  setPixels(window_, w, h, takePixels());
}

}  // namespace ui
