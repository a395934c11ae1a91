#include "asn1/FormatBytesAsText.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/Trace.h"

namespace {

// Numbers longer than this (far beyond any key or serial number) are
// written in hexadecimal, marked "0x": the decimal digits take time in the
// square of the length.
constexpr size_t kMaxDecimalOctets = 4096;

}  // namespace

void formatBytesAsText(const ByteVec& bytes, std::string& text) {
  TRACE_SCOPE("formatBytesAsText");
  // Up to 64 bits in one machine word.
  size_t first = 0;
  while (first < bytes.size() && bytes[first] == 0) ++first;
  if (bytes.size() - first <= 8) {
    uint64_t value = 0;
    for (size_t i = first; i < bytes.size(); ++i) value = (value << 8) | bytes[i];
    text = std::to_string(value);
    return;
  }
  if (bytes.size() - first > kMaxDecimalOctets) {
    static const char* digits = "0123456789ABCDEF";
    text = "0x";
    text.reserve(2 + 2 * (bytes.size() - first));
    for (size_t i = first; i < bytes.size(); ++i) {
      text.push_back(digits[bytes[i] >> 4]);
      text.push_back(digits[bytes[i] & 15]);
    }
    return;
  }
  // 32-bit words, most significant first, divided by 10^9 until nothing is
  // left; each remainder gives nine digits, least significant first.
  size_t n = bytes.size() - first;
  std::vector<uint32_t> words((n + 3) / 4, 0);
  for (size_t i = 0; i < n; ++i) {
    size_t fromEnd = n - 1 - i;
    words[words.size() - 1 - fromEnd / 4] |= uint32_t{bytes[first + i]} << (8 * (fromEnd % 4));
  }
  std::vector<uint32_t> groups;
  groups.reserve(words.size() * 32 / 29 + 8);
  auto divide = [&words](size_t i, uint64_t& rest) {
    uint64_t current = (rest << 32) | words[i];
    words[i] = static_cast<uint32_t>(current / 1000000000u);
    rest = current % 1000000000u;
  };
  // Four divisions run at once, each one word behind the one before it, so
  // that their chains of remainders overlap.
  size_t top = 0;  // the first word that is not zero
  const size_t end = words.size();
  while (top < end) {
    uint64_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
    for (size_t i = top; i < end + 3; ++i) {
      if (i < end) divide(i, r0);
      if (i >= top + 1 && i - 1 < end) divide(i - 1, r1);
      if (i >= top + 2 && i - 2 < end) divide(i - 2, r2);
      if (i >= top + 3) divide(i - 3, r3);
    }
    groups.insert(groups.end(), {static_cast<uint32_t>(r0), static_cast<uint32_t>(r1), static_cast<uint32_t>(r2),
                                 static_cast<uint32_t>(r3)});
    while (top < end && words[top] == 0) ++top;
  }
  while (groups.size() > 1 && groups.back() == 0) groups.pop_back();
  text = std::to_string(groups.back());
  text.reserve(text.size() + 9 * (groups.size() - 1));
  char buffer[16];
  for (size_t i = groups.size() - 1; i-- > 0;) {
    std::snprintf(buffer, sizeof buffer, "%09u", static_cast<unsigned>(groups[i]));
    text += buffer;
  }
}
