/*
 * Converts a pixel block into another pixel type, depth or palette, line by line; true colours
 * pass between reader and writer as one 24-bit value. ImageDataAccess::image2image() checks sizes
 * and palettes, keeps both pages' pointers, pitches and depths in members and then runs one of the
 * private converters, which rely on those members and check nothing again. The target must already
 * have the source's size. Palette sources get a table with one nearest entry per index,
 * true-colour sources going to a palette use a ColorCache.
 */
#include "image/ImageDataAccess.h"

#include <cstring>
#include <vector>

#include "core/Trace.h"
#include "image/ImagePalette.h"

namespace {
constexpr uint32_t kWhite = 0xFFFFFF;

// The colour value of pixel x of a true-colour line.
inline uint32_t colourAt(int32_t type, const uchar* line, int32_t x) noexcept {
  const size_t i = static_cast<size_t>(x);
  switch (type) {
    case IDT_RGB:
      return line[3 * i] | uint32_t{line[3 * i + 1]} << 8 | uint32_t{line[3 * i + 2]} << 16;
    case IDT_BGR:
      return line[3 * i + 2] | uint32_t{line[3 * i + 1]} << 8 | uint32_t{line[3 * i]} << 16;
    case IDT_XRGB:
      return line[4 * i + 1] | uint32_t{line[4 * i + 2]} << 8 | uint32_t{line[4 * i + 3]} << 16;
    default: {  // IDT_RGB555
      const uint32_t w = line[2 * i] | uint32_t{line[2 * i + 1]} << 8;
      // Five bits are widened by multiplying by 8, so 31 becomes 248 and full white would come out
      // as 0xF8F8F8. This test keeps pure white exact, which matters when it is looked up in a
      // palette; 0x7C00, full red, still gives 0x0000F8.
      if (w == 0x7FFF) return kWhite;
      return ((w >> 10) & 31) * 8 | (((w >> 5) & 31) * 8) << 8 | ((w & 31) * 8) << 16;
    }
  }
}

// Writes a colour value as pixel x of a true-colour line; withPad writes 0
// into the pad byte of an IDT_XRGB pixel, otherwise that byte is kept.
inline void putColour(int32_t type, uchar* line, int32_t x, uint32_t c, bool withPad) noexcept {
  const size_t i = static_cast<size_t>(x);
  const uchar red = static_cast<uchar>(c), green = static_cast<uchar>(c >> 8), blue = static_cast<uchar>(c >> 16);
  switch (type) {
    case IDT_RGB:
      line[3 * i] = red, line[3 * i + 1] = green, line[3 * i + 2] = blue;
      break;
    case IDT_BGR:
      line[3 * i] = blue, line[3 * i + 1] = green, line[3 * i + 2] = red;
      break;
    case IDT_XRGB:
      if (withPad) line[4 * i] = 0;
      line[4 * i + 1] = red, line[4 * i + 2] = green, line[4 * i + 3] = blue;
      break;
    default: {  // IDT_RGB555
      // The low 3 bits of each component are dropped, so 255 and 248 both give 31. A value read by
      // colourAt() from a 5-5-5 word packs back into the same word.
      const uint32_t w = (uint32_t{red} >> 3) << 10 | (uint32_t{green} >> 3) << 5 | (uint32_t{blue} >> 3);
      line[2 * i] = static_cast<uchar>(w);
      line[2 * i + 1] = static_cast<uchar>(w >> 8);
      break;
    }
  }
}

// The leftmost pixel is the highest bit: pixel 10 lies in byte 1, and shifting by 7 - 2 = 5 brings
// it down to bit 0.
inline uint32_t indexAt(int32_t bpp, const uchar* line, int32_t x) noexcept {
  if (bpp == 1) return (line[x >> 3] >> (7 - (x & 7))) & 1;
  return line[x];
}

// Packs the bits of a line of 1-bit indexes: a byte is written once it is
// full, the last partly filled one with its remaining low bits 0.
template <class Bit>
void packBits(uchar* line, int32_t width, Bit bit) {
  // bit() is called once per pixel in rising x. For a width of 10, byte 0 is stored at x = 7 and
  // byte 1 after the loop with its two pixels in the top bits; the padding bytes after that stay
  // as they were.
  uchar byte = 0;
  for (int32_t x = 0; x < width; ++x) {
    if (bit(x)) byte |= static_cast<uchar>(0x80 >> (x & 7));
    if ((x & 7) == 7) {
      line[x >> 3] = byte;
      byte = 0;
    }
  }
  if ((width & 7) != 0) line[width >> 3] = byte;
}
}  // namespace

// Seeding the ten slots and the last key with white means that search() has no unset slot to skip.
// The palette is held by reference, so it must outlive the cache and keep its entries while the
// cache is in use.
ColorCache::ColorCache(const Palette& palette) : palette_(palette) {
  const uchar white = static_cast<uchar>(nearestPalIndex(palette_, kWhite));
  for (int i = 0; i < 10; ++i) {
    keys_[i] = kWhite;
    indexes_[i] = white;
  }
  lastKey_ = kWhite;
  lastIndex_ = white;
}

uchar ColorCache::search(uint32_t colour) {
  for (int i = 0; i < 10; ++i)
    if (keys_[i] == colour) return indexes_[i];
  const uchar index = static_cast<uchar>(nearestPalIndex(palette_, colour));
  // Slots are refilled in turn, and a hit does not move its slot. The colour that gives way is
  // thus the one stored longest ago, even if it was found a moment before.
  keys_[nextSlot_] = colour;
  indexes_[nextSlot_] = index;
  nextSlot_ = (nextSlot_ + 1) % 10;
  return index;
}

bool ImageDataAccess::image2image(ImageData* from, ImageData* to) {
  TRACE_SCOPE("ImageDataAccess::image2image");
  if (from == nullptr && to == nullptr) return TRACE_ERROR("((from == NULL) && (to == NULL))"), false;
  if (from == nullptr) return TRACE_ERROR("(from == NULL)"), false;
  if (to == nullptr) return TRACE_ERROR("(to == NULL)"), false;
  if (from->imdHeight != to->imdHeight || from->imdWidth != to->imdWidth)
    return TRACE_ERROR("from->imdHeight %i != %i to->imdHeight || from->imdWidth %i != %i to->imdWidth",
                       from->imdHeight, to->imdHeight, from->imdWidth, to->imdWidth),
           false;
  const int32_t fromType = from->imdType, toType = to->imdType;
  fromBpp = from->imdGetBpp();
  toBpp = to->imdGetBpp();
  // Cleared on each call, because one object may run several conversions and image2image() also
  // calls itself below.
  fromPalette_ = toPalette_ = nullptr;
  if (fromType == IDT_PAL) {
    Palette* palette = nullptr;
    if (!from->imdGetPalette(palette) || palette == nullptr) return TRACE_ERROR("no source palette"), false;
    if (fromBpp == 1 && palette->size() < 2) return TRACE_ERROR("palFrom->size () <   2"), false;
    if (fromBpp == 8 && palette->size() < 256) return TRACE_ERROR("palFrom->size () < 256"), false;
    if (fromBpp != 1 && fromBpp != 8) return TRACE_ERROR("bppFrom %i invalid", fromBpp), false;
    fromPalette_ = palette;
  }
  if (toType == IDT_PAL) {
    Palette* palette = nullptr;
    if (!to->imdGetPalette(palette) || palette == nullptr) return TRACE_ERROR("no target palette"), false;
    if (toBpp == 1 && palette->size() < 2) return TRACE_ERROR("palTo->size () <   2"), false;
    if (toBpp == 8 && palette->size() < 256) return TRACE_ERROR("palTo->size () < 256"), false;
    if (toBpp != 1 && toBpp != 8) return TRACE_ERROR("bppTo %i invalid", toBpp), false;
    toPalette_ = palette;
  }
  const bool fromTrueColour = fromType >= IDT_RGB && fromType <= IDT_RGB555;
  const bool toTrueColour = toType >= IDT_RGB && toType <= IDT_RGB555;
  if (toType == IDT_RGB555 && fromType != IDT_BGR && fromType != IDT_RGB555) {
    // Only blue, green, red is packed directly.
    ImageDataSource temp;
    // The detour makes two steps: the source's own image2image() sizes temp and converts into it,
    // then the call below packs temp into the target. Since temp is IDT_BGR, that call does not
    // come back to this branch. Members set so far are simply set again by it.
    temp.imdType = IDT_BGR;
    if (!from->image2image(&temp)) return false;
    return image2image(&temp, to);
  }
  const bool known = (fromType == IDT_PAL || fromTrueColour) && (toType == IDT_PAL || toTrueColour);
  if (!known) return TRACE_ERROR("invalid format"), false;

  height = from->imdHeight;
  width = from->imdWidth;
  fromData = from->data;
  fromPitch = from->imdPixelPerLine;
  toData = to->data;
  toPitch = to->imdPixelPerLine;
  if (height <= 0 || width <= 0) return true;
  if (fromType == IDT_PAL && toType == IDT_PAL)
    paletteToPalette();
  else if (fromType == toType)
    copy();
  else if (fromType == IDT_PAL)
    fromPalette(toType);
  else if (toType == IDT_PAL)
    toPalette(fromType);
  else
    trueColour(fromType, toType);
  return true;
}

void ImageDataAccess::copy() {
  // With equal pitches the block is copied in one piece, line padding included. Otherwise each
  // line is copied up to the shorter pitch, which still covers the pixels.
  if (fromPitch == toPitch) {
    std::memcpy(toData, fromData, static_cast<size_t>(fromPitch * height));
    return;
  }
  const size_t n = static_cast<size_t>(std::min(fromPitch, toPitch));
  for (int32_t y = 0; y < height; ++y) std::memcpy(toData + y * toPitch, fromData + y * fromPitch, n);
}

void ImageDataAccess::paletteToPalette() {
  const Palette& from = *fromPalette_;
  const Palette& to = *toPalette_;
  if (from == to) return copy();
  // Each source entry is mapped once.
  std::vector<uchar> map(fromBpp == 1 ? 2 : 256);
  // Equal indexes allow a plain copy only if the depth is equal too, as a 1-bit line cannot be
  // copied into an 8-bit one.
  bool identity = fromBpp == toBpp;
  for (size_t i = 0; i < map.size(); ++i) {
    map[i] = static_cast<uchar>(nearestPalIndex(to, from[i]));
    identity = identity && map[i] == i;
  }
  if (identity) return copy();
  if (fromBpp == 1 && toBpp == 1) {
    // With black, white as source and white, black as target the map is {1, 0}: copying the lines
    // and inverting each byte swaps the indexes without unpacking a bit.
    if (map[0] == 1 && map[1] == 0) {
      copy();
      for (int32_t y = 0; y < height; ++y) {
        uchar* line = toData + y * toPitch;
        for (int64_t i = 0; i < toPitch; ++i) line[i] = static_cast<uchar>(~line[i]);
      }
    } else {
      // Neither identity nor swap is left, so both source entries map to the same index and the
      // whole block gets that one bit value.
      std::memset(toData, map[0] != 0 ? 0xFF : 0, static_cast<size_t>(toPitch * height));
    }
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uchar* src = fromData + y * fromPitch;
    uchar* dst = toData + y * toPitch;
    if (toBpp == 8) {
      for (int32_t x = 0; x < width; ++x) dst[x] = map[indexAt(fromBpp, src, x)];
    } else {
      // The source has 8 bits here, as the 1-bit to 1-bit case has returned above, so its bytes
      // index the map directly.
      packBits(dst, width, [&](int32_t x) { return map[src[x]] != 0; });
    }
  }
}

void ImageDataAccess::fromPalette(int32_t toType) {
  const Palette& palette = *fromPalette_;
  for (int32_t y = 0; y < height; ++y) {
    const uchar* src = fromData + y * fromPitch;
    uchar* dst = toData + y * toPitch;
    // The mask drops the top byte of a palette entry, so only the colour is passed on.
    for (int32_t x = 0; x < width; ++x) putColour(toType, dst, x, palette[indexAt(fromBpp, src, x)] & 0xFFFFFF, true);
  }
}

// Turns the run-time type into a template argument, so that colourAt() gets a constant type in the
// pixel loop.
void ImageDataAccess::toPalette(int32_t fromType) {
  switch (fromType) {
    case IDT_RGB:
      return toPaletteFrom<IDT_RGB>();
    case IDT_BGR:
      return toPaletteFrom<IDT_BGR>();
    case IDT_XRGB:
      return toPaletteFrom<IDT_XRGB>();
    default:
      return toPaletteFrom<IDT_RGB555>();
  }
}

template <int32_t FromType>
void ImageDataAccess::toPaletteFrom() {
  // One cache serves the whole page, so colours found on one line are still at hand on the next.
  ColorCache cache(*toPalette_);
  for (int32_t y = 0; y < height; ++y) {
    const uchar* src = fromData + y * fromPitch;
    uchar* dst = toData + y * toPitch;
    if (toBpp == 8) {
      for (int32_t x = 0; x < width; ++x) dst[x] = cache.lookup(colourAt(FromType, src, x));
    } else {
      packBits(dst, width, [&](int32_t x) { return cache.lookup(colourAt(FromType, src, x)) != 0; });
    }
  }
}

void ImageDataAccess::trueColour(int32_t fromType, int32_t toType) {
  // Only the 5-5-5 source leaves the pad byte of an IDT_XRGB target alone.
  const bool withPad = fromType != IDT_RGB555;
  for (int32_t y = 0; y < height; ++y) {
    const uchar* src = fromData + y * fromPitch;
    uchar* dst = toData + y * toPitch;
    for (int32_t x = 0; x < width; ++x) putColour(toType, dst, x, colourAt(fromType, src, x), withPad);
  }
}
