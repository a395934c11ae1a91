// zlib streams made by openssl's zlib-compatible tool, python or generated here.
#include "cms/Compress.h"

#include <cryptopp/zlib.h>
#include <gtest/gtest.h>

#include <string>

#include "cms/ByteVectorSink.h"
#include "core/Trace.h"
#include "core/TraceTestSupport.h"

namespace {

ByteVec deflate(const ByteVec& data) {
  auto* sink = new ByteVectorSink;
  CryptoPP::ZlibCompressor compressor(sink);
  compressor.Put(data.data(), data.size());
  compressor.MessageEnd();
  return sink->data();
}

TEST(Compress, DecodesAStream) {
  TraceCapture capture("Compress::decodeZlib nohdr");
  ByteVec data;
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uchar>(i * 7 % 251));
  ByteVec bytes = deflate(data);
  size_t packed = bytes.size();
  {
    TRACE_SCOPE("test");
    EXPECT_TRUE(Compress::decodeZlib(bytes));
  }
  EXPECT_EQ(bytes, data);
  std::string text = capture.text();
  EXPECT_NE(text.find("gave " + std::to_string(packed) + " bytes to Decompressor"), std::string::npos) << text;
  EXPECT_NE(text.find("outBuffer.size=5000"), std::string::npos) << text;
}

TEST(Compress, KnownStream) {
  TraceCapture capture;
  // zlib.compress(b"hello") from the RFC 1950 format: header 78 9C.
  ByteVec bytes = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x06, 0x2c, 0x02, 0x15};
  TRACE_SCOPE("test");
  ASSERT_TRUE(Compress::decodeZlib(bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
}

TEST(Compress, FailuresLeaveInputAndReport) {
  TraceCapture capture;
  ByteVec good = deflate(ByteVec(100, 'z'));
  ByteVec badHeader = good;
  badHeader[0] = 0x79;
  ByteVec badCheck = good;
  badCheck.back() ^= 0xFF;
  ByteVec cut(good.begin(), good.begin() + 4);
  ByteVec badData = good;
  badData[2] = 0xFF;
  for (const ByteVec& input : {badHeader, badCheck, cut, badData, ByteVec{}}) {
    TRACE_SCOPE("test");
    ByteVec bytes = input;
    EXPECT_FALSE(Compress::decodeZlib(bytes));
    EXPECT_EQ(bytes, input);
    EXPECT_EQ(std::string(traceGetError()).rfind("Zlib-Decompression failed@", 0), 0u) << traceGetError();
  }
}

TEST(ByteVectorSink, CollectsInOrderAndTraces) {
  TraceCapture capture("ByteVectorSink::Put2 nohdr");
  ByteVectorSink sink;
  {
    TRACE_SCOPE("test");
    const CryptoPP::byte a[] = {1, 2}, b[] = {3};
    EXPECT_EQ(sink.Put2(a, 2, 0, true), 0u);
    EXPECT_EQ(sink.Put2(b, 1, 1, true), 0u);
  }
  EXPECT_EQ(sink.data(), (ByteVec{1, 2, 3}));
  EXPECT_EQ(sink.MaxRetrievable(), 0u);
  EXPECT_NE(capture.text().find("bc=1, data.size()=3"), std::string::npos) << capture.text();
  ByteVec other = {9};
  sink.swap(other);
  EXPECT_EQ(other, (ByteVec{1, 2, 3}));
}

}  // namespace
