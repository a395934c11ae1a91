#pragma once
// How long the DER element at the start of a reply is, from its header
// alone, so that a reply is read up to its end without parsing it again.
#include <cstddef>
#include <cstdint>

#include "core/ByteBuffer.h"

// Total size of the DER element at the start (one identifier octet, a
// definite length of up to four octets), -1 while its header is not
// complete, -2 when the bytes cannot start one.
inline int64_t derElementSize(const unsigned char* bytes, size_t size) {
  if (size < 2) return -1;
  unsigned first = bytes[1];
  if (first < 0x80) return 2 + static_cast<int64_t>(first);
  unsigned count = first & 0x7F;
  if (count == 0 || count > 4) return -2;
  if (size < 2 + count) return -1;
  int64_t length = 0;
  for (unsigned i = 0; i < count; ++i) length = (length << 8) | bytes[2 + i];
  return 2 + count + length;
}

inline int64_t derElementSize(const ByteVec& bytes) { return derElementSize(bytes.data(), bytes.size()); }
