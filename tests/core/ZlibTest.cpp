// zlib streams made by Perl's Compress::Zlib (an independent zlib) and by
// the Crypto++ compressor.
#include "core/Zlib.h"

#include <cryptopp/zlib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/ByteVectorSink.h"
#include "core/FileTestSupport.h"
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

TEST(Zlib, DecodesAStream) {
  TraceCapture capture("Compress::decodeZlib nohdr");
  ByteVec data;
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uchar>(i * 7 % 251));
  ByteVec bytes = deflate(data);
  size_t packed = bytes.size();
  {
    TRACE_SCOPE("test");
    EXPECT_TRUE(zlib::decodeStream(bytes));
  }
  EXPECT_EQ(bytes, data);
  std::string text = capture.text();
  EXPECT_NE(text.find("gave " + std::to_string(packed) + " bytes to Decompressor"), std::string::npos) << text;
  EXPECT_NE(text.find("outBuffer.size=5000"), std::string::npos) << text;
}

// Compresses data with the system's zlib through Perl.
ByteVec perlCompress(const ByteVec& data, int level) {
  std::string command = "perl -MCompress::Zlib -e 'binmode STDIN; binmode STDOUT; undef $/; print compress(<STDIN>, " +
                        std::to_string(level) + ")'";
  int status = -1;
  std::string bytes = filterThroughCommand(command, std::string(data.begin(), data.end()), status);
  EXPECT_EQ(status, 0) << command;
  return ByteVec(bytes.begin(), bytes.end());
}

TEST(Zlib, DecodesStreamsOfAnIndependentZlib) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  std::mt19937 random(7);
  for (int size : {0, 1, 1000, 70000}) {
    for (int level : {0, 6, 9}) {
      ByteVec data(static_cast<size_t>(size));
      // Half random, half repetitive, so that the deflate blocks differ.
      for (size_t i = 0; i < data.size(); ++i) data[i] = i % 2 == 0 ? static_cast<uchar>(random()) : static_cast<uchar>(i % 13);
      ByteVec bytes = perlCompress(data, level);
      ASSERT_FALSE(bytes.empty());
      EXPECT_TRUE(zlib::decodeStream(bytes)) << size << "/" << level;
      EXPECT_EQ(bytes, data) << size << "/" << level;
    }
  }
}

TEST(Zlib, KnownStream) {
  TraceCapture capture;
  // "hello" as zlib writes it at the default level: header 78 9C.
  ByteVec bytes = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x06, 0x2c, 0x02, 0x15};
  TRACE_SCOPE("test");
  ASSERT_TRUE(zlib::decodeStream(bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
}

TEST(Zlib, FailuresLeaveInputAndReport) {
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
    EXPECT_FALSE(zlib::decodeStream(bytes));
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

namespace {

TEST(ByteVectorSink, OutputBeyondItsLimitFailsTheChain) {
  TraceCapture capture;
  ByteVectorSink sink(2);
  const CryptoPP::byte bytes[] = {1, 2, 3};
  sink.Put2(bytes, 2, 0, true);
  EXPECT_THROW(sink.Put2(bytes, 1, 0, true), CryptoPP::Exception);
  EXPECT_EQ(sink.data().size(), 2u);
}

}  // namespace
