#include "cms/Compress.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <cryptopp/zlib.h>

#include "core/ByteVectorSink.h"
#include "core/Trace.h"

namespace {

// Input larger than this is handed over in pieces of this size.
constexpr size_t kPiece = size_t{1} << 20;

// The whole pages of [begin, end) are given back to the system: their
// octets are not needed any more (they read as zeros if touched again).
void releasePages(uchar* begin, uchar* end) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
  uintptr_t to = reinterpret_cast<uintptr_t>(end) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace

void Compress::encodeZlib(ByteVec& bytes) {
  TRACE_SCOPE("Compress::encodeZlib");
  auto* sink = new ByteVectorSink;  // owned by the compressor
  // Room for stored blocks (incompressible input), so the output is never
  // moved while it grows.
  sink->data().reserve(bytes.size() + bytes.size() / 1024 + 1024);
  TRACE("instantiate deflator");
  CryptoPP::ZlibCompressor compressor(sink, CryptoPP::Deflator::DEFAULT_DEFLATE_LEVEL,
                                      CryptoPP::Deflator::DEFAULT_LOG2_WINDOW_SIZE, true);
  TRACE("put, buffer.size=%d", static_cast<int>(bytes.size()));
  if (bytes.size() <= kPiece) {
    compressor.Put(bytes.data(), bytes.size());
  } else {
    // The compressor copies what it takes into its window: each piece's
    // pages go as soon as it is taken, so input and output together stay
    // near the input's size.
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
      size_t n = std::min(kPiece, bytes.size() - at);
      compressor.Put(bytes.data() + at, n);
      releasePages(bytes.data() + at, bytes.data() + at + n);
    }
  }
  TRACE("flush");
  compressor.Flush(true, -1, true);
  TRACE("end");
  compressor.MessageEnd();
  sink->swap(bytes);
  TRACE("swap, out.size=%d", static_cast<int>(bytes.size()));
}

// The decoder opens the scope "Compress::decodeZlib" itself.
bool Compress::decodeZlib(ByteVec& bytes) { return zlib::decodeStream(bytes); }
