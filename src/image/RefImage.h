#pragma once
// Images that store their rows top-down in the smallest form for their kind,
// and RefImage, which picks one of them by the palette it is shaped with.
#include <cstdint>
#include <vector>

#include "core/ByteBuffer.h"
#include "image/Image.h"

// Rows of bits; pixel x of a row is bit x % 8 (least significant first) of
// byte x / 8. A row of width w has (w - 1) / 8 + 1 bytes.
class BitMatrix {
 public:
  // Widest row the 16-bit row width can describe.
  static constexpr int32_t kMaxWidth = 65535;

  struct Row {
    ByteVec bytes;
    uint16_t width = 0;
  };

  static size_t bytesForWidth(int32_t width) noexcept { return static_cast<size_t>(width > 0 ? (width - 1) / 8 + 1 : 1); }
  // Exactly height rows of width pixels; kept bytes stay, new ones are 0xFF
  // with fill, else 0. False (nothing changed) outside 0..kMaxWidth or for a
  // negative height.
  bool resize(int32_t width, int32_t height, bool fill);
  int32_t height() const noexcept { return static_cast<int32_t>(rows_.size()); }
  int32_t width() const noexcept { return rows_.empty() ? 0 : rows_.front().width; }
  Row& row(int32_t y) { return rows_[static_cast<size_t>(y)]; }
  const Row& row(int32_t y) const { return rows_[static_cast<size_t>(y)]; }
  bool get(int32_t x, int32_t y) const noexcept;
  void set(int32_t x, int32_t y, bool on) noexcept;

 private:
  std::vector<Row> rows_;
};

class BilevelImage : public Image {
 public:
  bool getSizePal(ImageSize& size, Palette* palette) override;
  // False for an empty palette or a width above BitMatrix::kMaxWidth.
  bool setSizePal(const ImageSize& size, const Palette& palette) override;
  void readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) override;
  void writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) override;

  BitMatrix& bitMatrix() noexcept { return bits_; }

 private:
  Palette palette_;
  BitMatrix bits_;
};

class PaletteImage : public Image {
 public:
  bool getSizePal(ImageSize& size, Palette* palette) override;
  bool setSizePal(const ImageSize& size, const Palette& palette) override;
  void readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) override;
  void writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) override;

 private:
  Palette palette_;
  std::vector<ByteVec> rows_;
};

class RgbImage : public Image {
 public:
  bool getSizePal(ImageSize& size, Palette* palette) override;
  bool setSizePal(const ImageSize& size, const Palette& palette) override;
  void readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) override;
  void writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) override;

 private:
  std::vector<ByteVec> rows_;
};

class RefImage : public Image {
 public:
  RefImage();
  bool getSizePal(ImageSize& size, Palette* palette) override;
  bool setSizePal(const ImageSize& size, const Palette& palette) override;
  void readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) override;
  void writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) override;

  Image* delegate() const noexcept { return delegate_.get(); }

 private:
  RefPtr<Image> delegate_;
};
