#include "core/Zlib.h"

#include <cryptopp/zlib.h>

#include "core/ByteVectorSink.h"
#include "core/Trace.h"

namespace zlib {

bool decodeStream(ByteVec& bytes) {
  // The scope keeps the name callers of Compress::decodeZlib see in the trace.
  TRACE_SCOPE("Compress::decodeZlib");
  auto* sink = new ByteVectorSink(kMaxInflatedSize);  // owned by the decompressor
  try {
    // At least as much comes out as goes in, but for the few bytes of a
    // stream of stored blocks.
    sink->reserve(bytes.size());
    CryptoPP::ZlibDecompressor decompressor(sink);
    TRACE("gave %d bytes to Decompressor", static_cast<int>(bytes.size()));
    decompressor.Put(bytes.data(), bytes.size());
    decompressor.MessageEnd();
    TRACE("outBuffer.size=%d", static_cast<int>(sink->data().size()));
    sink->swap(bytes);
  } catch (const std::exception& e) {  // the decompressor's errors and a failed allocation
    TRACE("%s", e.what());
    TRACE_ERROR("Zlib-Decompression failed");
    return false;
  }
  return true;
}

}  // namespace zlib
