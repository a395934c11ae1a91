#pragma once
// Bytes written as hex digits in the tests' tables.
#include <string>

#include "core/ByteBuffer.h"

// Pairs of hex digits in either case; anything else between them (blanks,
// colons, line breaks) is passed over.
inline ByteVec bytesFromHex(const std::string& hex) {
  ByteVec out;
  int high = -1;
  for (char c : hex) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uchar>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}
