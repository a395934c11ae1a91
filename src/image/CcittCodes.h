#pragma once
// The code tables of ITU-T T.4 (modified Huffman run codes) and T.6 (mode
// codes), shared by the fax encoders and the fax decoder.
#include <algorithm>
#include <array>
#include <cstdint>

struct CcittCode {
  uint16_t length;     // bits
  uint16_t code;       // right-aligned, first bit sent is the highest
  uint16_t runLength;  // pixels the code stands for
};

namespace ccitt {

// Widest row of the codecs: the decoder keeps 16-bit run lengths, so the
// encoders refuse what it could not read back.
constexpr int32_t kMaxRowWidth = 65535;

// A code written as its bits in the order they are sent.
constexpr CcittCode makeCode(const char* bits, int runLength) {
  CcittCode c{0, 0, static_cast<uint16_t>(runLength)};
  for (; *bits != 0; ++bits) {
    c.code = static_cast<uint16_t>((c.code << 1) | (*bits == '1' ? 1 : 0));
    ++c.length;
  }
  return c;
}

// Entry i (0 to 63): terminating code of a run of i; entry 63 + n (n = 1 to
// 40): make-up code of n * 64 (1792 and up are shared by both colours).
constexpr int kRunCodeCount = 104;
constexpr int kMaxMakeUp = 2560;

using RunCodeTable = std::array<CcittCode, kRunCodeCount>;

namespace detail {
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};
constexpr const char* kSharedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

constexpr RunCodeTable buildRunTable(const char* const* terminating, const char* const* makeUp) {
  RunCodeTable t{};
  for (int i = 0; i < 64; ++i) t[i] = makeCode(terminating[i], i);
  for (int n = 1; n <= 27; ++n) t[63 + n] = makeCode(makeUp[n - 1], n * 64);
  for (int n = 28; n <= 40; ++n) t[63 + n] = makeCode(kSharedMakeUp[n - 28], n * 64);
  return t;
}
}  // namespace detail

inline constexpr RunCodeTable kWhiteCodes = detail::buildRunTable(detail::kWhiteTerminating, detail::kWhiteMakeUp);
inline constexpr RunCodeTable kBlackCodes = detail::buildRunTable(detail::kBlackTerminating, detail::kBlackMakeUp);

// Mode codes of T.6.
inline constexpr CcittCode kPassCode = makeCode("0001", 0);
inline constexpr CcittCode kHorizontalCode = makeCode("001", 0);
// Vertical codes for b1 - a1 = -3 .. 3, i.e. VR3 .. VL3 (index d + 3).
inline constexpr std::array<CcittCode, 7> kVerticalCodes = {
    makeCode("0000011", 0), makeCode("000011", 0), makeCode("011", 0), makeCode("1", 0),
    makeCode("010", 0),     makeCode("000010", 0), makeCode("0000010", 0)};
// EOL: eleven zeros and a one.
inline constexpr CcittCode kEolCode = makeCode("000000000001", 0);

}  // namespace ccitt

namespace ccitt {

inline int leadingZeros8(uint32_t byte) noexcept { return byte == 0 ? 8 : __builtin_clz(byte) - 24; }

// Number of pixels of the colour (0 white, 1 black) in a packed row (most
// significant bit first) from bs on, not counting past be. Reads only the
// bytes that hold pixels below be.
__attribute__((always_inline)) inline int32_t findSpan(const unsigned char* row, int32_t bs, int32_t be,
                                                       int color) noexcept {
  if (bs >= be) return 0;
  const int32_t bytes = (be + 7) >> 3;
  const uint64_t flip64 = color != 0 ? ~uint64_t{0} : 0;
  int32_t x = bs;
  // Up to 64 - (x & 7) pixels per step from an unaligned big-endian word.
  while ((x >> 3) + 8 <= bytes) {
    uint64_t w;
    __builtin_memcpy(&w, row + (x >> 3), 8);
    const int shift = x & 7;
    w = (__builtin_bswap64(w) ^ flip64) << shift;
    if (w != 0) {
      const int n = __builtin_clzll(w);
      return std::min(x + n, be) - bs;
    }
    x += 64 - shift;
    if (x >= be) return be - bs;
  }
  const uint32_t flip = color != 0 ? 0xFFu : 0u;
  if ((x & 7) != 0) {
    const int used = x & 7;
    const uint32_t b = ((row[x >> 3] ^ flip) << used) & 0xFFu;
    const int n = std::min(leadingZeros8(b), 8 - used);
    x += n;
    if (n < 8 - used || x >= be) return std::min(x, be) - bs;
  }
  while (x < be) {
    const uint32_t b = row[x >> 3] ^ flip;
    if (b != 0) return std::min(x + leadingZeros8(b), be) - bs;
    x += 8;
  }
  return be - bs;
}

// Value of pixel x (1 = black); 0 at and beyond the width.
inline int pixelAt(const unsigned char* row, int32_t x, int32_t width) noexcept {
  return x < width ? (row[x >> 3] >> (7 - (x & 7))) & 1 : 0;
}

}  // namespace ccitt
