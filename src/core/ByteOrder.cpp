#include "core/ByteOrder.h"

void readLittleEndian32(int32_t* out, const unsigned char* b) noexcept {
  *out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

void readLittleEndian16(int32_t* out, const unsigned char* b) noexcept { *out = b[0] | b[1] << 8; }

void readBigEndian32(int32_t* out, const unsigned char* b) noexcept {
  *out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                              static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[3]));
}

void readBigEndian16(int32_t* out, const unsigned char* b) noexcept { *out = b[0] << 8 | b[1]; }

void writeUInt16BE(int32_t value, unsigned char* out) noexcept {
  out[0] = static_cast<unsigned char>((value >> 8) & 0xFF);
  out[1] = static_cast<unsigned char>(value & 0xFF);
}

void writeInt32BE(int32_t value, unsigned char* out) noexcept {
  auto v = static_cast<uint32_t>(value);
  out[0] = static_cast<unsigned char>(v >> 24);
  out[1] = static_cast<unsigned char>(v >> 16);
  out[2] = static_cast<unsigned char>(v >> 8);
  out[3] = static_cast<unsigned char>(v);
}

int32_t gcd(int32_t a, int32_t b) noexcept {
  // In 64 bits, so that |INT32_MIN| has a value; a zero divisor never occurs.
  int64_t x = a < 0 ? -static_cast<int64_t>(a) : a;
  int64_t y = b < 0 ? -static_cast<int64_t>(b) : b;
  if (x < y) {
    int64_t t = x;
    x = y;
    y = t;
  }
  if (y == 0) return static_cast<int32_t>(x > INT32_MAX ? INT32_MAX : x);
  for (int64_t r = x % y; r != 0; r = x % y) {
    x = y;
    y = r;
  }
  return static_cast<int32_t>(y > INT32_MAX ? INT32_MAX : y);
}
