#pragma once
// Bitmap soft fonts downloaded by print files, kept in a process-wide
// registry of ten buckets (font ID mod 10), newest first; fonts stay for
// the life of the process.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/DataStream.h"

class PclRaster;

struct PclGlyph {
  int32_t bytesPerRow = 0;
  int32_t rows = 0;
  int32_t useCount = 0;
  std::array<uint16_t, 16> descriptor{};
  std::vector<uint8_t> bitmap;  // rows x bytesPerRow bytes and a 0; empty before a download

  int16_t topOffset() const noexcept { return static_cast<int16_t>(descriptor[8]); }
  int16_t deltaX() const noexcept { return static_cast<int16_t>(descriptor[14]); }
};

class PclFont {
 public:
  // A character bitmap larger than this is not kept.
  static constexpr int64_t kMaxGlyphBytes = int64_t{1} << 22;

  // Bitmap bytes of all fonts together.
  static constexpr int64_t kMaxAllBitmapBytes = int64_t{256} << 20;

  explicit PclFont(int32_t id);

  // ESC ( s # W: v bytes for the character code; a character once
  // downloaded is kept. Bitmaps are clipped to the bytes received.
  void downloadCharacter(DataReadStreamIfc& input, int64_t v, uint8_t code);
  // ESC ) s # W: v bytes of font header.
  void downloadHeader(DataReadStreamIfc& input, int64_t v);
  // ESC * c # W: pattern bytes, read and dropped.
  static void readPattern(DataReadStreamIfc& input, int64_t v);
  const PclGlyph& getGlyph(uint32_t code) const { return glyphs_[code % 256]; }
  bool hasBitmap(uint32_t code) const;
  // Draws at the baseline point (x, y), rows counted up from the bottom;
  // the advance in dots (delta X / 4).
  int32_t drawGlyph(PclRaster* page, int32_t x, int32_t y, uint32_t code, uint32_t colour);

  PclFont* next = nullptr;
  const int32_t id;
  std::vector<uint16_t> header;

 private:
  std::vector<PclGlyph> glyphs_;
};

class PclFontRegistry {
 public:
  // Fonts stay for the process; no more than this many are made.
  static constexpr size_t kMaxFonts = 1024;

  static PclFontRegistry& instance();
  PclFont* find(int32_t id);
  // The font with the ID, made and registered when there is none (null
  // when the registry is full).
  PclFont* findOrCreate(int32_t id);
  // Fonts are shared by every interpreter of the process: downloads and
  // drawing hold this lock.
  std::mutex& mutex() noexcept { return mutex_; }

 private:
  PclFont* findLocked(int32_t id);
  friend class PclFont;
  int64_t bitmapBytes_ = 0;
  std::mutex mutex_;
  PclFont* buckets_[10] = {};
  std::vector<std::unique_ptr<PclFont>> fonts_;
};

// Reads up to n bytes (fewer at the end of the input).
ByteVec pclReadBytes(DataReadStreamIfc& input, int64_t n);
