#pragma once
// zlib streams (RFC 1950) through the Crypto++ decompressor.
#include <cstddef>

#include "core/ByteBuffer.h"

namespace zlib {

// Largest output decodeStream accepts.
constexpr size_t kMaxInflatedSize = size_t{1} << 30;

// Replaces bytes (one zlib stream) by its decompressed content; on any
// error reports "Zlib-Decompression failed", leaves bytes as they were
// and answers false. Traces under the scope "Compress::decodeZlib".
bool decodeStream(ByteVec& bytes);

}  // namespace zlib
