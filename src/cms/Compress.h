#pragma once
#include <cstddef>

#include "core/ByteBuffer.h"

class Compress {
 public:
  // Largest output decodeZlib accepts.
  static constexpr size_t kMaxInflatedSize = size_t{1} << 30;

  // Replaces bytes (one zlib stream) by its decompressed content; on any
  // error reports "Zlib-Decompression failed", leaves bytes as they were
  // and answers false.
  static bool decodeZlib(ByteVec& bytes);
};
