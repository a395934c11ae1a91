#pragma once
// A bounds-checked reader over an image file held in memory, shared by the
// codecs: every read answers false at the end instead of running past it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "core/ByteBuffer.h"

class ImageBytes {
 public:
  ImageBytes(const uchar* data, size_t size) noexcept : data_(data), size_(size) {}

  size_t size() const noexcept { return size_; }
  size_t position() const noexcept { return pos_; }
  size_t remaining() const noexcept { return size_ - pos_; }
  bool atEnd() const noexcept { return pos_ >= size_; }
  const uchar* data() const noexcept { return data_; }
  const uchar* current() const noexcept { return data_ + pos_; }

  bool seek(uint64_t position) noexcept {
    if (position > size_) return false;
    pos_ = static_cast<size_t>(position);
    return true;
  }
  bool skip(uint64_t count) noexcept {
    if (count > remaining()) return false;
    pos_ += static_cast<size_t>(count);
    return true;
  }
  bool u8(uint32_t& out) noexcept {
    if (pos_ >= size_) return false;
    out = data_[pos_++];
    return true;
  }
  // -1 at the end, like a stdio stream.
  int next() noexcept { return pos_ < size_ ? data_[pos_++] : -1; }
  bool u16le(uint32_t& out) noexcept {
    if (remaining() < 2) return false;
    out = data_[pos_] | (uint32_t{data_[pos_ + 1]} << 8);
    pos_ += 2;
    return true;
  }
  bool u32le(uint32_t& out) noexcept {
    if (remaining() < 4) return false;
    out = data_[pos_] | (uint32_t{data_[pos_ + 1]} << 8) | (uint32_t{data_[pos_ + 2]} << 16) |
          (uint32_t{data_[pos_ + 3]} << 24);
    pos_ += 4;
    return true;
  }
  bool s32le(int32_t& out) noexcept {
    uint32_t v;
    if (!u32le(v)) return false;
    out = static_cast<int32_t>(v);
    return true;
  }
  bool bytes(void* out, size_t count) noexcept;

 private:
  const uchar* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The bytes of an image file, or of a file held in memory: its size, its
// first bytes, and the rest read in order, so that a raster need not be
// held twice.
class ImageByteSource {
 public:
  ImageByteSource() = default;
  ImageByteSource(const uchar* data, size_t size) noexcept : data_(data), size_(size) {}
  ~ImageByteSource();
  ImageByteSource(const ImageByteSource&) = delete;
  ImageByteSource& operator=(const ImageByteSource&) = delete;

  // False when the path is no regular file that opens or is above maxBytes.
  bool open(const char* path, uint64_t maxBytes = uint64_t{1} << 31);
  uint64_t size() const noexcept { return size_; }
  // The first min(n, size) bytes; for memory without copying.
  bool head(size_t n, const uchar*& data, size_t& length);
  // The whole file.
  bool all(const uchar*& data, size_t& length);
  // Reading in order starts at offset.
  bool seek(uint64_t offset);
  // The next n bytes, valid until the next call; null when fewer are left.
  const uchar* next(size_t n);

 private:
  bool fill(size_t n);

  FILE* stream_ = nullptr;
  const uchar* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;  // memory: offset of the next byte
  ByteVec buffer_;    // file: bytes read ahead
  size_t bufferPos_ = 0;
  ByteVec whole_;
};

// Reads a whole image file; false with "Can't open %s for input" style
// reporting left to the caller. Files above maxBytes are refused.
bool readImageFile(const char* path, ByteVec& bytes, uint64_t maxBytes = uint64_t{1} << 31);
// Writes the bytes to a new file; false when the file cannot be created or
// a write or the close fails (the text names the path).
bool writeImageFile(const char* path, const ByteVec& bytes, bool reportOpenFailure);
// The PCX, TGA and PNM writers: the file is created first if missing (a path
// that cannot be opened for writing throws ImageRW::cantOpen()), then encode's
// bytes replace its content; a file that existed is left alone when encode fails.
// False when encode fails or the write does. It opens no trace scope of its
// own, so errors name the writer's write().
bool createAndWriteImageFile(const char* path, const std::function<bool(ByteVec&)>& encode);
