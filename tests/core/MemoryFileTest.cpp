#include "core/MemoryFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ByteOrder.h"
#include "core/TraceTestSupport.h"

TEST(MemoryFileTest, BlocksPositionsAndReads) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  MemoryFile* file = memOpen();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(memSetPos(file, 0), -1);  // no block yet
  std::vector<unsigned char> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  // Written in uneven pieces, across the block edge.
  EXPECT_EQ(memWriteBytes(data.data(), 3000, file), 0);
  EXPECT_EQ(memWriteBytes(data.data() + 3000, 2000, file), 0);
  EXPECT_EQ(memGetSize(file), 5000);

  unsigned char out[6000];
  int32_t got = -1;
  EXPECT_EQ(memSetPos(file, 4095), 0);
  EXPECT_EQ(memReadBytes(file, out, 10, &got), 0);
  EXPECT_EQ(got, 10);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 10), std::vector<unsigned char>(data.begin() + 4095, data.begin() + 4105));

  EXPECT_EQ(memSetPos(file, 0), 0);
  EXPECT_EQ(memReadBytes(file, out, 6000, &got), 0);  // more than there is
  EXPECT_EQ(got, 5000);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 5000), data);
  EXPECT_EQ(memReadBytes(file, out, 10, &got), 0);
  EXPECT_EQ(got, 0);

  EXPECT_EQ(memSetPos(file, 6000), 0);  // inside the last block, past the size
  EXPECT_EQ(memReadBytes(file, out, 10, &got), 0);
  EXPECT_EQ(got, 0);
  struct {
    int32_t pos;
  } bad[] = {{8192}, {-1}, {100000}};
  for (auto c : bad) {
    EXPECT_EQ(memSetPos(file, c.pos), -1) << c.pos;
    EXPECT_EQ(std::string(traceGetError()).rfind("pos=" + std::to_string(c.pos) + ", out-of-range@", 0), 0u);
  }
  memClose(file);
  memClose(nullptr);
}

TEST(MemoryFileTest, ExactBlockEdge) {
  MemoryFile file;
  std::vector<unsigned char> data(8192, 0x5A);
  data[4096] = 1;
  EXPECT_EQ(file.writeBytes(data.data(), 8192), 0);
  EXPECT_EQ(file.setPos(4096), 0);
  unsigned char b = 0;
  int32_t got = 0;
  EXPECT_EQ(file.readBytes(&b, 1, &got), 0);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(file.setPos(4000), 0);
  std::vector<unsigned char> out(8192);
  EXPECT_EQ(file.readBytes(out.data(), 8192, &got), 0);
  EXPECT_EQ(got, 8192 - 4000);
}

TEST(ByteOrderTest, ReadsAndWrites) {
  struct Case {
    std::vector<unsigned char> bytes;
    void (*read)(int32_t*, const unsigned char*);
    int32_t value;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFE}, readBigEndian32, -2},
      {{0x80, 0x00, 0x00, 0x00}, readBigEndian32, INT32_MIN},
      {{0x01, 0x02, 0x03, 0x04}, readBigEndian32, 0x01020304},
      {{0x34, 0x12}, readLittleEndian16, 4660},
      {{0xFF, 0xFF}, readLittleEndian16, 65535},
      {{0x12, 0x34}, readBigEndian16, 4660},
      {{0x04, 0x03, 0x02, 0x01}, readLittleEndian32, 0x01020304},
      {{0xFE, 0xFF, 0xFF, 0xFF}, readLittleEndian32, -2},
  };
  for (const Case& c : cases) {
    int32_t out = 0;
    c.read(&out, c.bytes.data());
    EXPECT_EQ(out, c.value);
  }
  unsigned char out[4];
  writeInt32BE(-2, out);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFE}));
  writeUInt16BE(0x1234, out);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
}

TEST(ByteOrderTest, Gcd) {
  struct Case {
    int32_t a, b, result;
  } cases[] = {{12, -18, 6}, {-18, 12, 6}, {7, 13, 1}, {300, 72, 12}, {5, 0, 5}, {0, 0, 0}, {INT32_MIN, 2, 2}};
  for (const Case& c : cases) EXPECT_EQ(gcd(c.a, c.b), c.result) << c.a << "," << c.b;
}
