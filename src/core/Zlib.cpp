#include "core/Zlib.h"

#include <cryptopp/zlib.h>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/ByteVectorSink.h"
#include "core/Trace.h"

namespace zlib {

namespace {

// Collects the decompressor's output in a UnitImage; traces as
// ByteVectorSink does, so that a trace reads the same for either output.
class UnitImageSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
 public:
  explicit UnitImageSink(UnitImage& image) : image_(image) {}

  void IsolatedInitialize(const CryptoPP::NameValuePairs&) override {}

  size_t Put2(const CryptoPP::byte* inString, size_t length, int /*messageEnd*/, bool /*blocking*/) override {
    TRACE_SCOPE("ByteVectorSink::Put2");
    if (length > 0 && !image_.append(inString, length))
      throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR, "ByteVectorSink: output limit exceeded");
    TRACE("bc=%d, data.size()=%d", static_cast<int>(length), static_cast<int>(image_.size()));
    return 0;
  }

 private:
  UnitImage& image_;
};

// Counts the decompressor's output and drops it; traces as ByteVectorSink.
class CountingSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
 public:
  void IsolatedInitialize(const CryptoPP::NameValuePairs&) override {}

  size_t Put2(const CryptoPP::byte* /*inString*/, size_t length, int /*messageEnd*/, bool /*blocking*/) override {
    TRACE_SCOPE("ByteVectorSink::Put2");
    if (length > kMaxInflatedSize - count_)
      throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR, "ByteVectorSink: output limit exceeded");
    count_ += length;
    TRACE("bc=%d, data.size()=%d", static_cast<int>(length), static_cast<int>(count_));
    return 0;
  }
  size_t count() const noexcept { return count_; }

 private:
  size_t count_ = 0;
};

// Crypto++'s ZlibDecompressor with the Adler-32 of the decompressed bytes
// computed by zlib::adler32. Its header check, the inflate and every error
// but the check value's stay those of the Crypto++ class; a wrong or
// missing check value throws its Adler32Err as it would. One stream only
// (repeat off): the sum starts once, with the object.
class Decompressor : public CryptoPP::ZlibDecompressor {
 public:
  explicit Decompressor(CryptoPP::BufferedTransformation* attachment) : ZlibDecompressor(attachment) {}

 private:
  void ProcessDecompressedData(const CryptoPP::byte* data, size_t length) override {
    AttachedTransformation()->Put(data, length);
    adler_ = adler32(adler_, data, length);
  }
  void ProcessPoststreamTail() override {
    CryptoPP::byte check[4];
    if (m_inQueue.Get(check, 4) != 4) throw Adler32Err();
    uint32_t expected = static_cast<uint32_t>(check[0]) << 24 | static_cast<uint32_t>(check[1]) << 16 |
                        static_cast<uint32_t>(check[2]) << 8 | static_cast<uint32_t>(check[3]);
    if (expected != adler_) throw Adler32Err();
  }

  uint32_t adler_ = 1;
};

}  // namespace

uint32_t adler32(uint32_t adler, const uchar* data, size_t n) noexcept {
  constexpr uint32_t kBase = 65521;
  // Bytes after which the sums of the byte loop must be reduced (zlib's NMAX).
  constexpr size_t kRun = 5552;
  uint32_t s1 = adler & 0xFFFF;
  uint32_t s2 = adler >> 16;
#ifdef __SSE2__
  // Over a block of 16 bytes b0..b15 that starts with the sums s1, s2 the
  // byte loop adds b0 + ... + b15 to s1 and 16 s1 + 16 b0 + 15 b1 + ... + b15
  // to s2. Over K blocks: s1 gains the sum B of all bytes, s2 gains
  // 16 K s1 + 16 A + W, where A adds up each block's bytes before it and W
  // the weighted sums of the blocks.
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (n >= 16) {
    size_t blocks = std::min(n / 16, kRun / 16);
    __m128i sum = zero, before = zero, weighted = zero;
    for (size_t k = 0; k < blocks; ++k) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
      before = _mm_add_epi64(before, sum);
      sum = _mm_add_epi64(sum, _mm_sad_epu8(bytes, zero));
      weighted = _mm_add_epi32(weighted, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), firstWeights),
                                                       _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), lastWeights)));
      data += 16;
    }
    n -= 16 * blocks;
    uint64_t lanes64[2];
    uint32_t lanes32[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes64), sum);
    uint64_t b = lanes64[0] + lanes64[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes64), before);
    uint64_t a = lanes64[0] + lanes64[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes32), weighted);
    uint64_t w = static_cast<uint64_t>(lanes32[0]) + lanes32[1] + lanes32[2] + lanes32[3];
    uint64_t grown = s2 + 16 * static_cast<uint64_t>(blocks) * s1 + 16 * a + w;
    s1 = static_cast<uint32_t>((s1 + b) % kBase);
    s2 = static_cast<uint32_t>(grown % kBase);
  }
#endif
  while (n > 0) {
    size_t run = std::min(n, kRun);
    n -= run;
    for (; run > 0; --run) {
      s1 += *data++;
      s2 += s1;
    }
    s1 %= kBase;
    s2 %= kBase;
  }
  return s2 << 16 | s1;
}

bool UnitImage::reserve(size_t n) {
  if (n <= capacity_) return true;
  if (n > kMaxInflatedSize) return false;
  size_t units = (n + 1) / 2;
  std::unique_ptr<char16_t[]> grown(new char16_t[units]);  // not zeroed: every byte read is written first
  if (size_ > 0) std::memcpy(grown.get(), units_.get(), size_);
  units_ = std::move(grown);
  capacity_ = 2 * units;
  return true;
}

bool UnitImage::append(const uchar* data, size_t n) {
  if (n > kMaxInflatedSize - size_) return false;
  if (size_ + n > capacity_) {
    size_t want = capacity_ > kMaxInflatedSize / 2 ? kMaxInflatedSize : 2 * capacity_;
    if (!reserve(want < size_ + n ? size_ + n : want)) return false;
  }
  std::memcpy(reinterpret_cast<uchar*>(units_.get()) + size_, data, n);
  size_ += n;
  return true;
}

bool decodeStream(ByteVec& bytes) {
  // The scope keeps the name callers of Compress::decodeZlib see in the trace.
  TRACE_SCOPE("Compress::decodeZlib");
  auto* sink = new ByteVectorSink(kMaxInflatedSize);  // owned by the decompressor
  try {
    // At least as much comes out as goes in, but for the few bytes of a
    // stream of stored blocks.
    sink->reserve(bytes.size());
    Decompressor decompressor(sink);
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

bool decodeStream(const uchar* data, size_t size, UnitImage& out) {
  TRACE_SCOPE("Compress::decodeZlib");
  out.clear();
  try {
    // A stored stream unpacks to its size less the zlib and block headers.
    out.reserve(size < kMaxInflatedSize ? size : kMaxInflatedSize);
    Decompressor decompressor(new UnitImageSink(out));  // the sink is the decompressor's
    TRACE("gave %d bytes to Decompressor", static_cast<int>(size));
    decompressor.Put(data, size);
    decompressor.MessageEnd();
    TRACE("outBuffer.size=%d", static_cast<int>(out.size()));
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    TRACE_ERROR("Zlib-Decompression failed");
    out.clear();
    return false;
  }
  return true;
}

bool checkStream(const uchar* data, size_t size, size_t& outSize) {
  TRACE_SCOPE("Compress::decodeZlib");
  outSize = 0;
  auto* sink = new CountingSink;  // owned by the decompressor
  try {
    Decompressor decompressor(sink);
    TRACE("gave %d bytes to Decompressor", static_cast<int>(size));
    decompressor.Put(data, size);
    decompressor.MessageEnd();
    TRACE("outBuffer.size=%d", static_cast<int>(sink->count()));
    outSize = sink->count();
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    TRACE_ERROR("Zlib-Decompression failed");
    outSize = 0;
    return false;
  }
  return true;
}

bool storedPieces(const uchar* data, size_t size, std::vector<StoredPiece>& pieces) {
  pieces.clear();
  auto notStored = [&pieces] {
    pieces.clear();
    return false;
  };
  if (data == nullptr || size < 2 + 5 + 4) return false;
  // After the two header bytes every block starts on a byte boundary: its
  // first byte holds BFINAL and BTYPE (the rest of it is padding), then
  // LEN and NLEN, least significant byte first, then LEN bytes.
  size_t at = 2;
  for (;;) {
    if (size - at < 5) return notStored();
    uchar header = data[at];
    if (((header >> 1) & 3) != 0) return notStored();
    size_t length = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
    size_t complement = static_cast<size_t>(data[at + 3]) | static_cast<size_t>(data[at + 4]) << 8;
    if ((length ^ complement) != 0xFFFF) return notStored();
    at += 5;
    if (size - at < length) return notStored();
    if (length > 0) pieces.push_back(StoredPiece{data + at, length});
    at += length;
    if ((header & 1) != 0) break;
  }
  return size - at == 4 ? true : notStored();
}

}  // namespace zlib
