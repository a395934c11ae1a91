#include "core/ByteBuffer.h"

#include <gtest/gtest.h>

#include "core/TraceTestSupport.h"

namespace {
ByteBuffer bufferOf(std::initializer_list<uchar> bytes) {
  ByteBuffer b;
  b.assign(ByteVec(bytes));
  return b;
}
}  // namespace

TEST(ByteBufferTest, NewBufferAndDummyByte) {
  ByteBuffer b;
  EXPECT_EQ(b.size(), 0);
  EXPECT_EQ(b.capacity(), 100);
  EXPECT_FALSE(b.error());
  EXPECT_EQ(b.at(0), 0xFF);
  EXPECT_TRUE(b.error());
  b.at(5) = 7;
  EXPECT_EQ(b.at(-1), 7);
  EXPECT_EQ(b.at(1000u), 7);
}

TEST(ByteBufferTest, PtrAt) {
  ByteBuffer b = bufferOf({1, 2, 3});
  EXPECT_EQ(b.ptrAt(3), b.end());
  EXPECT_FALSE(b.error());
  EXPECT_EQ(b.ptrAt(4), b.data());
  EXPECT_TRUE(b.error());
  ByteBuffer c = bufferOf({1});
  EXPECT_EQ(c.ptrAt(-1), c.data());
  EXPECT_TRUE(c.error());
}

TEST(ByteBufferTest, EraseCases) {
  struct Case {
    int from, to;
    ByteVec kept;
    bool error;
  } cases[] = {
      {2, 10, {1, 2}, false}, {5, 6, {1, 2, 3, 4, 5}, true}, {3, 3, {1, 2, 3, 4, 5}, false},
      {0, 1, {2, 3, 4, 5}, false}, {1, 4, {1, 5}, false},
  };
  for (const Case& c : cases) {
    ByteBuffer b = bufferOf({1, 2, 3, 4, 5});
    b.erase(c.from, c.to);
    EXPECT_EQ(b.toVector(), c.kept) << c.from << "," << c.to;
    EXPECT_EQ(b.error(), c.error) << c.from << "," << c.to;
  }
  ByteBuffer r = bufferOf({1, 2, 3});
  r.remove(-1, 2);
  EXPECT_EQ(r.size(), 3);
  EXPECT_FALSE(r.error());
}

TEST(ByteBufferTest, InsertAtTheEndAndBeyond) {
  ByteBuffer b = bufferOf({1, 2});
  const uchar more[] = {3, 4};
  b.insert(2, more, 2);
  EXPECT_EQ(b.toVector(), (ByteVec{1, 2, 3, 4}));
  EXPECT_FALSE(b.error());
  b.insert(5, more, 2);
  EXPECT_EQ(b.size(), 4);
  EXPECT_TRUE(b.error());
  b.prepend(more, 1);
  EXPECT_EQ(b.toVector(), (ByteVec{3, 1, 2, 3, 4}));
  ByteBuffer self = bufferOf({9, 8});
  self.insert(1, self);
  EXPECT_EQ(self.toVector(), (ByteVec{9, 9, 8, 8}));
}

TEST(ByteBufferTest, SizesBeyondTheIntegerRangeFailWithTheFlag) {
  // Counts such as these come from lengths read out of files.
  ByteBuffer b = bufferOf({1, 2});
  const uchar more[] = {3};
  b.insert(1, more, INT32_MAX);
  EXPECT_TRUE(b.error());
  EXPECT_EQ(b.toVector(), (ByteVec{1, 2}));
  ByteBuffer c = bufferOf({1, 2});
  c.insert(2, more, INT32_MAX - 1);
  EXPECT_TRUE(c.error());
  EXPECT_EQ(c.size(), 2);
}

TEST(ByteBufferTest, AppendGrowsInStepsOf101) {
  ByteBuffer b;
  for (int i = 0; i < 101; ++i) b.append(static_cast<uchar>(i));
  EXPECT_EQ(b.size(), 101);
  EXPECT_EQ(b.capacity(), 201);
  EXPECT_EQ(b.at(100), 100);
}

// The capacity callers see keeps its steps; the storage under it moves a
// logarithmic number of times however the buffer is grown.
TEST(ByteBufferTest, StorageGrowsGeometrically) {
  constexpr int kBytes = 1 << 16;
  struct Way {
    const char* name;
    void (*grow)(ByteBuffer& b, int i);
  } ways[] = {
      {"append", [](ByteBuffer& b, int i) { b.append(static_cast<uchar>(i)); }},
      {"insert at end", [](ByteBuffer& b, int i) {
         uchar byte = static_cast<uchar>(i);
         b.insert(b.size(), &byte, 1);
       }},
      {"setSize", [](ByteBuffer& b, int i) {
         b.setSize(b.size() + 1);
         b.at(b.size() - 1) = static_cast<uchar>(i);
       }},
  };
  for (const Way& way : ways) {
    ByteBuffer b;
    int moves = 0;
    const uchar* last = b.data();
    for (int i = 0; i < kBytes; ++i) {
      way.grow(b, i);
      if (b.data() != last) ++moves;
      last = b.data();
    }
    EXPECT_LE(moves, 40) << way.name;
    ASSERT_EQ(b.size(), kBytes) << way.name;
    EXPECT_EQ(b.at(kBytes - 1), static_cast<uchar>(kBytes - 1)) << way.name;
    EXPECT_EQ(b.at(4660), static_cast<uchar>(4660 & 0xFF)) << way.name;
    EXPECT_FALSE(b.error()) << way.name;
  }
}

TEST(ByteBufferTest, InsertFromInsideAndShrink) {
  ByteBuffer b = bufferOf({1, 2, 3, 4});
  b.insert(1, b.data() + 2, 2);  // bytes of the buffer itself
  EXPECT_EQ(b.toVector(), (ByteVec{1, 3, 4, 2, 3, 4}));
  b.setSize(100000);
  b.erase(2, 100000);
  EXPECT_EQ(b.toVector(), (ByteVec{1, 3}));
  EXPECT_EQ(b.capacity(), 102);
  b.setSize(0);
  EXPECT_EQ(b.capacity(), 100);
  b.release(0);
  EXPECT_EQ(b.data(), nullptr);
}

TEST(ByteBufferTest, StripLeadingZeros) {
  ByteBuffer b = bufferOf({0, 0, 1, 2});
  EXPECT_EQ(b.stripLeadingZeros(), 0);
  EXPECT_EQ(b.toVector(), (ByteVec{1, 2}));
  ByteBuffer z = bufferOf({0, 0});
  EXPECT_EQ(z.stripLeadingZeros(), 2);
  EXPECT_EQ(z.toVector(), (ByteVec{0, 0}));
}

TEST(ByteBufferTest, CopyClearsFlagAssignmentCopiesIt) {
  ByteBuffer b = bufferOf({1});
  b.at(9);
  ASSERT_TRUE(b.error());
  ByteBuffer copy(b);
  EXPECT_FALSE(copy.error());
  EXPECT_EQ(copy.toVector(), ByteVec{1});
  ByteBuffer assigned;
  assigned = b;
  EXPECT_TRUE(assigned.error());
  EXPECT_EQ(assigned.capacity(), 101);
}

TEST(ByteBufferTest, ResizeKeepsContent) {
  ByteBuffer b = bufferOf({1, 2, 3});
  b.resize(2);
  EXPECT_EQ(b.toVector(), (ByteVec{1, 2}));
  b.setSize(-4);
  EXPECT_EQ(b.size(), 0);
  EXPECT_EQ(b.capacity(), 100);
  b.assign("abc");
  EXPECT_EQ(b.toVector(), (ByteVec{'a', 'b', 'c'}));
  EXPECT_EQ(b.toVector(1), (ByteVec{'b', 'c'}));
  EXPECT_TRUE(b.toVector(3).empty());
  b.fill(0x55);
  EXPECT_EQ(b.toVector(), (ByteVec{0x55, 0x55, 0x55}));
}

TEST(ByteVecTextTest, Conversions) {
  std::string s;
  EXPECT_EQ(bytesToHexString({0x0A, 0xFF}, s), 2);
  EXPECT_EQ(s, "0A FF ");
  byteToHexString(0x1AB, 4, s);
  EXPECT_EQ(s, "0B");
  bytesToBitString({0x81, 0x02}, s);
  EXPECT_EQ(s, "1000000100000010");
  char bits[8];
  EXPECT_EQ(bitsToChars(5, 3, bits), 3);
  EXPECT_EQ(std::string(bits, 3), "101");
  EXPECT_EQ(lowBits(0xFF, 3), 7u);
  EXPECT_EQ(lowBits(0xFF, 0), 0u);
  EXPECT_EQ(hexDigit(11), 'B');
}

TEST(ByteVecTextTest, CompareByteVecTraces) {
  TraceCapture capture("compareByteVec nohdr");
  EXPECT_TRUE(compareByteVec({}, {}));
  EXPECT_FALSE(compareByteVec({1, 2}, {1, 3}));
  EXPECT_FALSE(compareByteVec({1}, {1, 3}));
  std::string out = capture.text();
  EXPECT_NE(out.find("(b1[1]=2) != (b2[1]=3)"), std::string::npos) << out;
  EXPECT_NE(out.find("ByteVec differ in size (1/2)"), std::string::npos);
  EXPECT_NE(out.find("return true"), std::string::npos);
}
