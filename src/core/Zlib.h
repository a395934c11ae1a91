#pragma once
// zlib streams (RFC 1950) through the Crypto++ decompressor.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ByteBuffer.h"

namespace zlib {

// Largest output decodeStream accepts.
constexpr size_t kMaxInflatedSize = size_t{1} << 30;

// Replaces bytes (one zlib stream) by its decompressed content; on any
// error reports "Zlib-Decompression failed", leaves bytes as they were
// and answers false. Traces under the scope "Compress::decodeZlib".
//
// The decompressor is Crypto++'s ZlibDecompressor (header, inflate, the
// errors it throws) with the stream's Adler-32 check value computed by
// adler32 below instead of Crypto++'s byte loop.
bool decodeStream(ByteVec& bytes);

// The Adler-32 checksum (RFC 1950) of n more bytes after adler (1 to
// start), as Crypto++'s Adler32 computes it, 16 bytes at a time.
uint32_t adler32(uint32_t adler, const uchar* data, size_t n) noexcept;

// Decompressed bytes held in storage of 16-bit code units, so that UTF-16
// text in them can be read in place without another copy. Unit k holds
// bytes 2k and 2k + 1 as they stand in memory; an odd last byte fills the
// first half of the last unit.
class UnitImage {
 public:
  const uchar* bytes() const noexcept { return reinterpret_cast<const uchar*>(units_.get()); }
  const char16_t* units() const noexcept { return units_.get(); }
  char16_t* mutableUnits() noexcept { return units_.get(); }
  size_t size() const noexcept { return size_; }  // in bytes

  // Room for at least n bytes, keeping those there; false when n is
  // beyond kMaxInflatedSize.
  bool reserve(size_t n);
  // Appends n bytes (reserving more room when needed, at least doubling it).
  bool append(const uchar* data, size_t n);
  void clear() noexcept {
    units_.reset();
    capacity_ = 0;
    size_ = 0;
  }

 private:
  std::unique_ptr<char16_t[]> units_;
  size_t capacity_ = 0;  // bytes
  size_t size_ = 0;      // bytes
};

// The same decoder read straight from the caller's memory (nothing is
// copied before it), its output in out, which is reserved for the size of
// the input first: a stream of stored blocks then fills it without growing.
// Traces as decodeStream above; on an error out is empty.
bool decodeStream(const uchar* data, size_t size, UnitImage& out);

// Decodes the stream as decodeStream does (the same checks, errors and
// trace lines) and keeps nothing of its output but its size.
bool checkStream(const uchar* data, size_t size, size_t& outSize);

// A run of decompressed bytes that stands in the stream itself: the
// payload of a stored block.
struct StoredPiece {
  const uchar* data;
  size_t size;
};

// The payloads of a stream made of stored blocks only, in order (empty ones
// left out), which are then its whole decompressed content once the stream
// decodes; false when a block is of another type, a length does not match
// its complement, or the last block does not end four bytes (the check
// value) before the end. Reads the block headers only.
bool storedPieces(const uchar* data, size_t size, std::vector<StoredPiece>& pieces);

}  // namespace zlib
