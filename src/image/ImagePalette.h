#pragma once
// Standard palettes, nearest-colour search, line converters between image
// kinds and the zoomed copy of image areas.
#include <cstdint>
#include <vector>

#include "core/RefCounted.h"
#include "image/Image.h"

// 1: black, white; 2: white, black; 3: the grey ramp; otherwise empty.
Palette standardPalette(int kind);
// Makes the palette exactly the 256-entry grey ramp (entry i = i * 0x010101).
void makeGreyPal(Palette& palette);
// True for an empty palette or exactly the grey ramp.
bool isGreyPal(const Palette& palette);
// Index of the nearest entry (colour in palette order); ties go to the
// highest index; 0 for an empty palette.
int nearestPalIndex(const Palette& palette, uint32_t colour);

// An integer rectangle with inclusive corners.
class PixRect {
 public:
  PixRect() = default;
  PixRect(int32_t left, int32_t top, int32_t right, int32_t bottom) : x0(left), y0(top), x1(right), y1(bottom) {}
  virtual ~PixRect() = default;
  virtual int32_t width() const { return x1 - x0 + 1; }
  virtual int32_t height() const { return y1 - y0 + 1; }
  void moveTo(int32_t x, int32_t y);
  void setSize(int32_t w, int32_t h);

  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = -1;
  int32_t y1 = -1;
};

// Turns a source line into a destination line through a position table
// (one source position per destination pixel), owned by the caller.
class LineConverter : public RefCounted {
 public:
  void setPositions(const int32_t* first, const int32_t* last) noexcept {
    begin_ = first;
    end_ = last;
  }
  // destination[j] from source[p[j]]; positions outside the source give 0.
  virtual void convert(ImageLine& destination, const ImageLine& source) = 0;

 protected:
  template <class Map>
  void apply(ImageLine& destination, const ImageLine& source, Map map) {
    size_t n = static_cast<size_t>(end_ - begin_);
    if (destination.size() < n) destination.resize(n, 0);
    for (size_t j = 0; j < n; ++j) {
      int32_t p = begin_[j];
      destination[j] = (p >= 0 && static_cast<size_t>(p) < source.size()) ? map(source[static_cast<size_t>(p)]) : 0;
    }
  }

  const int32_t* begin_ = nullptr;
  const int32_t* end_ = nullptr;
};

class IndexLineConverter : public LineConverter {
 public:
  void convert(ImageLine& destination, const ImageLine& source) override;
};

class GreyLineConverter : public LineConverter {
 public:
  void convert(ImageLine& destination, const ImageLine& source) override;
};

class PaletteRgbLineConverter : public LineConverter {
 public:
  explicit PaletteRgbLineConverter(const Palette& palette);
  void convert(ImageLine& destination, const ImageLine& source) override;

 private:
  int32_t table_[256];
};

class RgbLineConverter : public LineConverter {
 public:
  void convert(ImageLine& destination, const ImageLine& source) override;
};

// The converter for the two images' kinds (count 0).
LineConverter* makeLineConverter(Image& destination, Image& source);

// Copies source rectangle s scaled to destination rectangle d, only where d
// lies inside clip; every access is also clipped to both images.
void copyZoomedArea(Image& destination, const PixRect& d, Image& source, const PixRect& s, const PixRect& clip);
