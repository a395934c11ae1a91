#pragma once
// A small DER writer for the structures the tests build by hand: definite
// lengths of up to two octets.
#include <initializer_list>
#include <string>

#include "core/ByteBuffer.h"

inline ByteVec derTlv(uchar tag, const ByteVec& content) {
  ByteVec out{tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uchar>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uchar>(n));
  } else {
    int octets = 0;
    for (size_t v = n; v != 0; v >>= 8) ++octets;
    out.push_back(static_cast<uchar>(0x80 | octets));
    for (int k = octets - 1; k >= 0; --k) out.push_back(static_cast<uchar>(n >> (8 * k)));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline ByteVec derCat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline ByteVec derSeq(std::initializer_list<ByteVec> parts) { return derTlv(0x30, derCat(parts)); }
inline ByteVec derSet(std::initializer_list<ByteVec> parts) { return derTlv(0x31, derCat(parts)); }
inline ByteVec derText(uchar tag, const std::string& text) { return derTlv(tag, ByteVec(text.begin(), text.end())); }
