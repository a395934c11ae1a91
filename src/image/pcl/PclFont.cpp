/*
 * Receives downloaded font characters, keeps their bitmaps and draws them into a page raster.
 * Fonts are found by id through a single registry, which also holds the byte total that limits the
 * bitmaps of all fonts together. Data of a refused character or header is still read, so that the
 * input moves past it.
 */
#include "image/pcl/PclFont.h"

#include <algorithm>

#include "core/Trace.h"
#include "image/PclImage.h"

ByteVec pclReadBytes(DataReadStreamIfc& input, int64_t n) {
  // One byte at a time: a short read leaves some streams where they were.
  ByteVec out;
  for (uchar c = 0; n > 0 && input.read(&c, 1) == 1; --n) out.push_back(c);
  return out;
}

PclFont::PclFont(int32_t fontId) : id(fontId), glyphs_(260) {}

bool PclFont::hasBitmap(uint32_t code) const { return !glyphs_[code % 256].bitmap.empty(); }

void PclFont::downloadCharacter(DataReadStreamIfc& input, int64_t v, uint8_t code) {
  TRACE_SCOPE("PclFont::downloadCharacter");
  const ByteVec head = pclReadBytes(input, std::min<int64_t>(v, 16));
  const ByteVec data = v > 16 ? pclReadBytes(input, v - 16) : ByteVec();
  if (head.size() < 16) return;
  PclGlyph& glyph = glyphs_[code];
  // The first bitmap stored for a code stays; later downloads for it are read and dropped.
  if (!glyph.bitmap.empty()) return;
  std::array<uint16_t, 16> d{};
  for (size_t i = 0; i < 16; ++i) d[i] = head[i];
  // The first six bytes are single values; from there on, each even index holds a 16-bit number,
  // high byte first.
  for (size_t i = 6; i < 16; i += 2) d[i] = static_cast<uint16_t>((head[i] << 8) | head[i + 1]);
  const int32_t width = d[10], height = d[12];
  // Rows are padded to whole bytes: a width of 10 takes 2.
  const int32_t bytesPerRow = (width + 7) / 8;
  // Rows the data really holds.
  int32_t rows = bytesPerRow == 0 ? 0 : static_cast<int32_t>(std::min<size_t>(height, data.size() / bytesPerRow));
  const int64_t size = int64_t{rows} * bytesPerRow;
  int64_t& all = PclFontRegistry::instance().bitmapBytes_;
  if (size > kMaxGlyphBytes || all + size > kMaxAllBitmapBytes) {
    TRACE("character %d of %lld bytes not kept", code, static_cast<long long>(size));
    return;
  }
  all += size;
  if (rows < height) TRACE("character %d: %d of %d rows received", code, rows, height);
  glyph.descriptor = d;
  glyph.bytesPerRow = bytesPerRow;
  glyph.rows = rows;
  glyph.bitmap.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(int64_t{rows} * bytesPerRow));
  // The extra byte keeps the bitmap of a glyph without rows from being empty, which would mean
  // "not downloaded" to hasBitmap and drawGlyph; such a glyph still advances the position.
  glyph.bitmap.push_back(0);
}

void PclFont::downloadHeader(DataReadStreamIfc& input, int64_t v) {
  const ByteVec bytes = pclReadBytes(input, v);
  // A negative length also ends here, since its size_t value cannot match the bytes read.
  if (bytes.size() != static_cast<size_t>(v) || bytes.size() < 3 || bytes[2] == 15) return;
  if (v != 64 && v != 68 && v != 72 && v != 88) return;
  header.clear();
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) header.push_back(static_cast<uint16_t>((bytes[i] << 8) | bytes[i + 1]));
}

void PclFont::readPattern(DataReadStreamIfc& input, int64_t v) { pclReadBytes(input, v); }

// Without a page nothing is drawn, but the use is counted and the advance answered.
int32_t PclFont::drawGlyph(PclRaster* page, int32_t x, int32_t y, uint32_t code, uint32_t colour) {
  PclGlyph& glyph = glyphs_[code % 256];
  if (glyph.bitmap.empty()) return 0;
  if (page != nullptr) {
    const int64_t w = page->width, h = page->height;
    for (int32_t r = 0; r < glyph.rows; ++r) {
      // Glyph rows go to falling row indexes, starting at y plus the top offset. The 64-bit sums
      // let positions off the page be skipped without overflow.
      const int64_t py = int64_t{y} + glyph.topOffset() - r;
      if (py < 0 || py >= h) continue;
      std::vector<uint32_t>& row = page->rows[static_cast<size_t>(py)];
      for (int32_t j = 0; j < glyph.bytesPerRow; ++j) {
        const uint8_t byte = glyph.bitmap[static_cast<size_t>(r) * glyph.bytesPerRow + j];
        if (byte == 0) continue;
        for (int k = 0; k < 8; ++k) {
          // The highest bit is the leftmost pixel: byte 1, bit 2 lands at x + 10.
          const int64_t px = int64_t{x} + 8 * j + k;
          if ((byte & (0x80 >> k)) && px >= 0 && px < w) row[static_cast<size_t>(px)] = colour;
        }
      }
    }
  }
  ++glyph.useCount;
  return glyph.deltaX() / 4;
}

PclFontRegistry& PclFontRegistry::instance() {
  static PclFontRegistry registry;
  return registry;
}

// The caller must hold mutex_, which cannot be locked twice by one thread. The bucket formula also
// serves negative ids: -3 gives 7.
PclFont* PclFontRegistry::findLocked(int32_t id) {
  const int32_t bucket = ((id % 10) + 10) % 10;
  for (PclFont* f = buckets_[bucket]; f != nullptr; f = f->next)
    if (f->id == id) return f;
  return nullptr;
}

PclFont* PclFontRegistry::find(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(id);
}

// Search and creation share one lock, so two threads asking for a new id get the same font. Null
// means the font limit is reached.
PclFont* PclFontRegistry::findOrCreate(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (PclFont* f = findLocked(id)) return f;
  if (fonts_.size() >= kMaxFonts) return nullptr;
  // Each font is allocated separately, so the raw pointers in the bucket chains stay valid when
  // fonts_ grows.
  fonts_.push_back(std::make_unique<PclFont>(id));
  PclFont* f = fonts_.back().get();
  const int32_t bucket = ((id % 10) + 10) % 10;
  f->next = buckets_[bucket];
  buckets_[bucket] = f;
  return f;
}
