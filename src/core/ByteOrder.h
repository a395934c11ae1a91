#pragma once
// Integers to and from byte order, and the greatest common divisor.
#include <cstdint>

void readLittleEndian32(int32_t* out, const unsigned char* bytes) noexcept;
void readLittleEndian16(int32_t* out, const unsigned char* bytes) noexcept;
// Signed two's complement: 80 00 00 00 and above are negative.
void readBigEndian32(int32_t* out, const unsigned char* bytes) noexcept;
void readBigEndian16(int32_t* out, const unsigned char* bytes) noexcept;
void writeUInt16BE(int32_t value, unsigned char* out) noexcept;
void writeInt32BE(int32_t value, unsigned char* out) noexcept;

// gcd(|a|, |b|); gcd(a, 0) is |a| and gcd(0, 0) is 0.
int32_t gcd(int32_t a, int32_t b) noexcept;
