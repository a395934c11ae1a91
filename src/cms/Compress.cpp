#include "cms/Compress.h"

#include <cryptopp/zlib.h>

#include "core/ByteVectorSink.h"
#include "core/Trace.h"

void Compress::encodeZlib(ByteVec& bytes) {
  TRACE_SCOPE("Compress::encodeZlib");
  auto* sink = new ByteVectorSink;  // owned by the compressor
  TRACE("instantiate deflator");
  CryptoPP::ZlibCompressor compressor(sink, CryptoPP::Deflator::DEFAULT_DEFLATE_LEVEL,
                                      CryptoPP::Deflator::DEFAULT_LOG2_WINDOW_SIZE, true);
  TRACE("put, buffer.size=%d", static_cast<int>(bytes.size()));
  compressor.Put(bytes.data(), bytes.size());
  TRACE("flush");
  compressor.Flush(true, -1, true);
  TRACE("end");
  compressor.MessageEnd();
  sink->swap(bytes);
  TRACE("swap, out.size=%d", static_cast<int>(bytes.size()));
}

// The decoder opens the scope "Compress::decodeZlib" itself.
bool Compress::decodeZlib(ByteVec& bytes) { return zlib::decodeStream(bytes); }
