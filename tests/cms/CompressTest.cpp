// zlib streams checked with zlib-flate (qpdf), and the random source.
#include "cms/Compress.h"

#include <gtest/gtest.h>

#include <string>

#include "cms/CmsFixtures.h"
#include "cms/Random.h"
#include "core/Trace.h"
#include "core/TraceTestSupport.h"

namespace {

// Exercises the in-place zlib wrapper and the random byte source. encodeZlib and decodeZlib
// replace the contents of the vector they receive, so the tests keep a copy to compare with.
// Streams are read back by an external decoder as well as by decodeZlib, and a damaged one must
// fail without altering the buffer.
TEST(Compress, ZlibFlateDecodesOurStreams) {
  TraceCapture capture;
  ByteVec random;
  ASSERT_TRUE(randomBytes(5000, random));
  for (const ByteVec& data : {ByteVec{}, textBytes("hello"), ByteVec(1 << 20, 0), random, readCmsFixture("data.bin")}) {
    ByteVec bytes = data;
    Compress::encodeZlib(bytes);
    // The two-byte header and the four-byte Adler-32 trailer are there even for empty input.
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(bytes[0], 0x78);
    int status = -1;
    EXPECT_EQ(runFilter("zlib-flate -uncompress", bytes, status), data) << data.size();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Compress::decodeZlib(bytes));
    EXPECT_EQ(bytes, data);
  }
  ByteVec zeros(1 << 20, 0);
  Compress::encodeZlib(zeros);
  EXPECT_LT(zeros.size(), 5000u);
}

TEST(Compress, BrokenStreamsFailAndStayAsTheyWere) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ByteVec good = readCmsFixture("data.bin");
  Compress::encodeZlib(good);
  ByteVec badAdler = good;
  badAdler.back() ^= 0x01;
  // Without header and trailer this is bare deflate data, which decodeZlib does not accept.
  ByteVec rawDeflate(good.begin() + 2, good.end() - 4);
  for (const ByteVec& input : {badAdler, rawDeflate}) {
    ByteVec bytes = input;
    EXPECT_FALSE(Compress::decodeZlib(bytes));
    EXPECT_EQ(bytes, input);
    // rfind from position 0 tests for a prefix; what follows the @ is left open.
    EXPECT_EQ(std::string(traceGetError()).rfind("Zlib-Decompression failed@", 0), 0u) << traceGetError();
  }
}

TEST(Compress, TracesItsSteps) {
  TraceCapture capture("Compress::encodeZlib nohdr");
  ByteVec bytes(100, 'q');
  {
    TRACE_SCOPE("test");
    Compress::encodeZlib(bytes);
  }
  std::string text = capture.text();
  for (std::string line : {std::string("instantiate deflator"), std::string("put, buffer.size=100"), std::string("flush"),
                           std::string("end"), "swap, out.size=" + std::to_string(bytes.size())})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(Random, BytesAndCounts) {
  ByteVec a = {1, 2, 3}, b;
  // A negative count is refused and keeps the old bytes, while zero succeeds and empties the
  // vector.
  EXPECT_FALSE(randomBytes(-1, a));
  EXPECT_EQ(a, (ByteVec{1, 2, 3}));
  EXPECT_TRUE(randomBytes(0, a));
  EXPECT_TRUE(a.empty());
  ASSERT_TRUE(randomBytes(16, a));
  ASSERT_TRUE(randomBytes(16, b));
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
}

}  // namespace
