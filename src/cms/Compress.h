#pragma once
#include <cstddef>

#include "core/ByteBuffer.h"
#include "core/Zlib.h"

class Compress {
 public:
  // Largest output decodeZlib accepts.
  static constexpr size_t kMaxInflatedSize = zlib::kMaxInflatedSize;

  // Replaces bytes by their zlib stream (level 6, 32 KB window).
  static void encodeZlib(ByteVec& bytes);
  // Replaces bytes (one zlib stream) by its decompressed content; on any
  // error reports "Zlib-Decompression failed", leaves bytes as they were
  // and answers false.
  static bool decodeZlib(ByteVec& bytes);
};
