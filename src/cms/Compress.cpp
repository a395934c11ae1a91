#include "cms/Compress.h"

#include <cryptopp/zlib.h>

#include "cms/ByteVectorSink.h"
#include "core/Trace.h"

bool Compress::decodeZlib(ByteVec& bytes) {
  TRACE_SCOPE("Compress::decodeZlib");
  auto* sink = new ByteVectorSink(kMaxInflatedSize);  // owned by the decompressor
  try {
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
