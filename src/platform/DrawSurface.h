#pragma once
// What a window or a memory bitmap draws on: pixels 0xRRGGBB, row by row,
// with a current pen and position. Lines follow the device-context rules:
// a line from A to B colours A and stops before B; drawing outside the
// surface is clipped. Also the system colour table.
#include <cstdint>
#include <vector>

#include "platform/UiToolkit.h"

namespace ui {

// System colour indices (the values the callers pass).
enum : int {
  COLOR_ACTIVECAPTION = 2,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_GRADIENTACTIVECAPTION = 27,
};
// 0xRRGGBB of a system colour (the classic defaults); 0 for an unknown index.
uint32_t sysColor(int index);

inline uint32_t rgb(int r, int g, int b) {
  return static_cast<uint32_t>((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
}

class DrawSurface {
 public:
  DrawSurface() = default;
  DrawSurface(int width, int height, uint32_t fill = 0) { reset(width, height, fill); }
  void reset(int width, int height, uint32_t fill = 0);
  // Takes the pixels when there are width x height of them, else becomes empty.
  void assign(int width, int height, std::vector<uint32_t> pixels);
  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  uint32_t at(int x, int y) const;  // 0 outside
  void setPixel(int x, int y, uint32_t colour);
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  std::vector<uint32_t> takePixels();

  void selectPen(uint32_t colour) { pen_ = colour; }
  void moveTo(int x, int y) {
    x_ = x;
    y_ = y;
  }
  // From the current position to (x, y), which is left out and becomes the position.
  void lineTo(int x, int y);
  // The rectangle [x, x + w) x [y, y + h) in one colour (WHITENESS is 0xFFFFFF).
  void fill(int x, int y, int w, int h, uint32_t colour);
  // SRCCOPY of source's [sx, sx + w) x [sy, sy + h) to (x, y).
  void copyFrom(int x, int y, int w, int h, const DrawSurface& source, int sx, int sy);

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
  uint32_t pen_ = 0;
  int x_ = 0, y_ = 0;
};

// A device context on a window's client area: it starts from what the
// window shows (its background colour where it shows nothing of this size)
// and shows what was drawn when it is released.
class WindowSurface : public DrawSurface {
 public:
  explicit WindowSurface(Handle window);
  ~WindowSurface();
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

 private:
  Handle window_;
};

}  // namespace ui
