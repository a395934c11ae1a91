#pragma once
// UTF-8 sequences: reading one, and writing UTF-16 units into any byte
// container (secure ones included).
#include <cstddef>
#include <cstdint>

// The code point of the well-formed UTF-8 sequence at p (n bytes left) and
// its length; 0 when there is none, with *bad (when given) the length of
// its longest valid prefix, at least 1.
size_t utf8Sequence(const unsigned char* p, size_t n, uint32_t& cp, size_t* bad = nullptr) noexcept;
// Appends the UTF-8 form of the units to a byte container (a lone
// surrogate as U+FFFD); it grows by at most three bytes per unit.
template <class Bytes>
void appendUtf8(Bytes& out, const char16_t* units, size_t length) {
  using Byte = typename Bytes::value_type;
  for (size_t i = 0; i < length; ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<Byte>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<Byte>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<Byte>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<Byte>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<Byte>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<Byte>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<Byte>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<Byte>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<Byte>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<Byte>(0x80 | (cp & 0x3F)));
    }
  }
}

