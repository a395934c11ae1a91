#pragma once
// Code-word whitening: byte i of a code word is XORed with byte (i mod 625)
// of a fixed sequence; the same call removes it again.
//
// The sequence: the output of the 16-bit Fibonacci LFSR with the
// maximum-length polynomial x^16 + x^14 + x^13 + x^11 + 1 and start value
// 0xACE1. One step: bit = s ^ (s >> 2) ^ (s >> 3) ^ (s >> 5) (low bit),
// s = (s >> 1) | (bit << 15); the output bit of a step is the new low bit of
// s. Each byte takes eight steps, its first output bit as its most
// significant bit.
#include <array>
#include <cstddef>
#include <cstdint>

constexpr int kWhiteningLength = 625;

const std::array<uint8_t, kWhiteningLength>& whiteningSequence() noexcept;
// XORs length bytes in place; answers length mod 625 (0 for length <= 0).
int whitenCodeBytes(int length, unsigned char* bytes) noexcept;
