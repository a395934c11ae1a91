/*
 * Builds and searches palettes, and copies scaled rectangles between images one row at a time.
 * copyZoomedArea clips the destination rectangle, works out one source position per destination
 * column and hands that table to the converter which makeLineConverter picks from the two images'
 * palettes. Each row is then read into a line, mapped through the table by convert and written
 * out. The converter only borrows the table, so the positions must outlive the last convert call.
 */
#include "image/ImagePalette.h"

#include <algorithm>
#include <cstdlib>

#include "core/Trace.h"

Palette standardPalette(int kind) {
  TRACE_SCOPE("standardPalette");
  switch (kind) {
    case 1:
      return Palette{0x000000, 0xFFFFFF};
    case 2:
      return Palette{0xFFFFFF, 0x000000};
    case 3: {
      Palette grey;
      makeGreyPal(grey);
      return grey;
    }
    default:
      return Palette{};
  }
}

void makeGreyPal(Palette& palette) {
  TRACE_SCOPE("makeGreyPal");
  palette.resize(256);
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101u;
}

bool isGreyPal(const Palette& palette) {
  TRACE_SCOPE("isGreyPal");
  if (palette.empty()) return true;
  if (palette.size() != 256) return false;
  for (uint32_t i = 0; i < 256; ++i)
    if (palette[i] != i * 0x010101u) return false;
  return true;
}

int nearestPalIndex(const Palette& palette, uint32_t colour) {
  TRACE_SCOPE("nearestPalIndex");
  // Starts above the largest possible distance, 3 * 255 = 765, so any entry beats it. The loop
  // runs downwards and replaces only on a strictly smaller distance, which is what gives ties to
  // the highest index.
  int best = 768;
  size_t result = 0;
  for (size_t i = palette.size(); i-- > 0;) {
    uint32_t entry = palette[i];
    int distance = std::abs(static_cast<int>(colour & 0xFF) - static_cast<int>(entry & 0xFF)) +
                   std::abs(static_cast<int>((colour >> 8) & 0xFF) - static_cast<int>((entry >> 8) & 0xFF)) +
                   std::abs(static_cast<int>((colour >> 16) & 0xFF) - static_cast<int>((entry >> 16) & 0xFF));
    if (distance < best) {
      best = distance;
      result = i;
    }
  }
  return static_cast<int>(result & 0xFF);
}

void PixRect::moveTo(int32_t x, int32_t y) {
  TRACE_SCOPE("PixRect::moveTo");
  // The far corner moves first because its shift is taken from the old x0 and y0.
  x1 += x - x0;
  y1 += y - y0;
  x0 = x;
  y0 = y;
}

void PixRect::setSize(int32_t w, int32_t h) {
  TRACE_SCOPE("PixRect::setSize");
  // Corners are inclusive, so a width of 0 puts x1 at x0 - 1 and width() gives 0 again.
  x1 = x0 + w - 1;
  y1 = y0 + h - 1;
}

void IndexLineConverter::convert(ImageLine& destination, const ImageLine& source) {
  TRACE_SCOPE("IndexLineConverter::convert");
  apply(destination, source, [](int32_t v) { return v & 0xFF; });
}

void GreyLineConverter::convert(ImageLine& destination, const ImageLine& source) {
  TRACE_SCOPE("GreyLineConverter::convert");
  // The integer mean of the three channels becomes the index: 0xFF8000 gives (0 + 128 + 255) / 3 =
  // 127.
  apply(destination, source, [](int32_t v) { return ((v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF)) / 3; });
}

PaletteRgbLineConverter::PaletteRgbLineConverter(const Palette& palette) {
  TRACE_SCOPE("PaletteRgbLineConverter::PaletteRgbLineConverter");
  for (size_t i = 0; i < 256; ++i) {
    uint32_t e = i < palette.size() ? palette[i] : 0;
    // Palette entries hold red in the low byte while line values hold blue there, so the outer
    // bytes swap: entry 0x0000FF becomes 0xFF0000.
    table_[i] = static_cast<int32_t>(((e & 0xFF) << 16) | (e & 0xFF00) | ((e >> 16) & 0xFF));
  }
}

void PaletteRgbLineConverter::convert(ImageLine& destination, const ImageLine& source) {
  TRACE_SCOPE("PaletteRgbLineConverter::convert");
  apply(destination, source, [this](int32_t v) { return table_[static_cast<uint32_t>(v) & 0xFF]; });
}

void RgbLineConverter::convert(ImageLine& destination, const ImageLine& source) {
  TRACE_SCOPE("RgbLineConverter::convert");
  apply(destination, source, [](int32_t v) { return v; });
}

LineConverter* makeLineConverter(Image& destination, Image& source) {
  TRACE_SCOPE("makeLineConverter");
  ImageSize size;
  Palette dstPal;
  Palette srcPal;
  destination.getSizePal(size, &dstPal);
  source.getSizePal(size, &srcPal);
  if (!dstPal.empty()) {
    // Between two palette images the indexes are copied as they are, without matching colours.
    if (!srcPal.empty()) return new IndexLineConverter();
    return new GreyLineConverter();
  }
  if (!srcPal.empty()) return new PaletteRgbLineConverter(srcPal);
  return new RgbLineConverter();
}

void copyZoomedArea(Image& destination, const PixRect& d, Image& source, const PixRect& s, const PixRect& clip) {
  TRACE_SCOPE("copyZoomedArea");
  int64_t dw = d.width();
  int64_t dh = d.height();
  int64_t sw = s.width();
  int64_t sh = s.height();
  // Also keeps the divisions by dw and dh below from dividing by zero.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  ImageSize dstSize;
  ImageSize srcSize;
  destination.getSizePal(dstSize, nullptr);
  source.getSizePal(srcSize, nullptr);
  // Columns k and rows r of d, kept to the clip and to the destination image
  // (whose other pixels would not be written anyway).
  int64_t k0 = std::max<int64_t>({0, int64_t{clip.x0} - d.x0, -int64_t{d.x0}});
  int64_t k1 = std::min<int64_t>({int64_t{d.x1}, int64_t{clip.x1}, int64_t{dstSize.width} - 1}) - d.x0;
  int64_t r0 = std::max<int64_t>({0, int64_t{clip.y0} - d.y0, -int64_t{d.y0}});
  int64_t r1 = std::min<int64_t>({int64_t{d.y1}, int64_t{clip.y1}, int64_t{dstSize.height} - 1}) - d.y0;
  if (k0 > k1 || r0 > r1) return;
  // Counted from d's own edge rather than the clip's, so a clipped copy picks the same source
  // pixels as a full one. With sw = 2 and dw = 4, k = 0 to 3 gives 0, 0, 1, 1.
  auto off = [&](int64_t k) { return k * sw / dw; };
  int64_t runStart = s.x0 + off(k0);
  int64_t runLength = off(k1) - off(k0) + 1;
  if (runLength > INT32_MAX) return;
  // The source columns read: the run, less what lies beyond the source image
  // but one blank column on either side, which stands for all the rest.
  auto keep = [&](int64_t x) { return std::clamp<int64_t>(x, -1, srcSize.width); };
  // For a source 100 wide, a run from -50 to 120 shrinks to -1 to 100, so the line buffer never
  // exceeds the source width plus 2.
  const int64_t first = keep(runStart);
  const int64_t last = keep(runStart + runLength - 1);
  std::vector<int32_t> positions;
  positions.reserve(static_cast<size_t>(k1 - k0 + 1));
  for (int64_t k = k0; k <= k1; ++k)
    positions.push_back(static_cast<int32_t>(std::clamp(runStart + off(k) - off(k0), first, last) - first));
  RefPtr<LineConverter> converter(makeLineConverter(destination, source));
  converter->setPositions(positions.data(), positions.data() + positions.size());
  runStart = first;
  runLength = last - first + 1;
  ImageLine src(static_cast<size_t>(runLength), 0);
  ImageLine dst(positions.size(), 0);
  for (int64_t r = r0; r <= r1; ++r) {
    int64_t sy = s.y0 + r * sh / dh;
    int64_t dy = d.y0 + r;
    // A row without a source row is left unwritten, whereas columns beyond the source are written
    // from blank values.
    if (sy < 0 || sy >= srcSize.height || dy < 0 || dy >= dstSize.height) continue;
    // Clears the previous row, so a pixel that readLine does not fill counts as 0.
    std::fill(src.begin(), src.end(), 0);
    source.readLine(static_cast<int32_t>(runStart), static_cast<int32_t>(runLength), src, static_cast<int32_t>(sy));
    converter->convert(dst, src);
    destination.writeLine(static_cast<int32_t>(d.x0 + k0), static_cast<int32_t>(dst.size()), dst, static_cast<int32_t>(dy));
  }
}
