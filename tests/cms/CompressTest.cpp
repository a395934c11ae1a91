#include "cms/Compress.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Trace.h"
#include "core/TraceTestSupport.h"

namespace {

TEST(Compress, DecodeZlibDecodesAndReports) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  // "hello" at zlib's default level.
  const ByteVec hello = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x06, 0x2c, 0x02, 0x15};
  ByteVec bytes = hello;
  ASSERT_TRUE(Compress::decodeZlib(bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
  bytes = hello;
  bytes.back() ^= 1;
  EXPECT_FALSE(Compress::decodeZlib(bytes));
  EXPECT_EQ(bytes.back(), hello.back() ^ 1);
  EXPECT_EQ(std::string(traceGetError()).rfind("Zlib-Decompression failed@", 0), 0u) << traceGetError();
}

}  // namespace
