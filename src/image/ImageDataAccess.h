#pragma once
// Conversion of a typed pixel block into another of the same size and
// another pixel type, depth or palette.
#include <cstdint>

#include "image/ImageData.h"

// The nearest palette index of the ten colours looked up last; it starts
// out holding white.
class ColorCache {
 public:
  explicit ColorCache(const Palette& palette);
  uchar lookup(uint32_t colour) {
    // The colour met last is tested first; it answers what the slots would.
    if (colour == lastKey_) return lastIndex_;
    lastKey_ = colour;
    return lastIndex_ = search(colour);
  }

 private:
  uchar search(uint32_t colour);

  uint32_t lastKey_;
  uchar lastIndex_;
  int32_t nextSlot_ = 0;
  const Palette& palette_;
  uint32_t keys_[10];
  uchar indexes_[10];
};

class ImageDataAccess {
 public:
  bool image2image(ImageData* from, ImageData* to);

 private:
  void copy();
  void paletteToPalette();
  void fromPalette(int32_t toType);
  void toPalette(int32_t fromType);
  template <int32_t FromType>
  void toPaletteFrom();
  void trueColour(int32_t fromType, int32_t toType);

  int32_t height = 0;
  int32_t width = 0;
  const uchar* fromData = nullptr;
  int64_t fromPitch = 0;
  int32_t fromBpp = 0;
  const Palette* fromPalette_ = nullptr;
  uchar* toData = nullptr;
  int64_t toPitch = 0;
  int32_t toBpp = 0;
  const Palette* toPalette_ = nullptr;
};
