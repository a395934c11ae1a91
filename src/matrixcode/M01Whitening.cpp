/*
 * Builds the sequence at compile time and XORs it over a buffer; no position is kept between
 * calls, so a code word split over two calls would restart at byte 0.
 */
#include "matrixcode/M01Whitening.h"

namespace {
constexpr std::array<uint8_t, kWhiteningLength> makeSequence() {
  std::array<uint8_t, kWhiteningLength> out{};
  uint16_t s = 0xACE1;
  for (int i = 0; i < kWhiteningLength; ++i) {
    uint8_t byte = 0;
    for (int b = 0; b < 8; ++b) {
      // From 0xACE1, bits 0, 2, 3 and 5 are 1, 0, 0, 1: bit is 0 and s becomes 0x5670.
      uint16_t bit = static_cast<uint16_t>((s ^ (s >> 2) ^ (s >> 3) ^ (s >> 5)) & 1u);
      s = static_cast<uint16_t>((s >> 1) | (bit << 15));
      byte = static_cast<uint8_t>((byte << 1) | (s & 1u));
    }
    out[static_cast<size_t>(i)] = byte;
  }
  return out;
}
constexpr std::array<uint8_t, kWhiteningLength> kSequence = makeSequence();
}  // namespace

const std::array<uint8_t, kWhiteningLength>& whiteningSequence() noexcept { return kSequence; }

int whitenCodeBytes(int length, unsigned char* bytes) noexcept {
  if (length <= 0 || bytes == nullptr) return 0;
  int position = 0;
  for (int i = 0; i < length; ++i) {
    bytes[i] ^= kSequence[static_cast<size_t>(position)];
    // Wrapping here keeps the index below 625; a length of 625 ends at 0, 626 at 1.
    if (++position == kWhiteningLength) position = 0;
  }
  return position;
}
