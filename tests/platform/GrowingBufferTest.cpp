// The buffer a socket reads a reply into: what was written survives every
// growth and the shrink, the shared bytes outlive the buffer, and a large
// buffer stands in one mapping, which the system can move to grow it (a
// mapping split in parts cannot be moved: each growth was a copy that held
// the old and the new block at once, twice the cap at the end).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/GrowingBuffer.h"

namespace {

using platform::GrowingBuffer;

// The mappings of the process that hold some of [begin, end).
int mappingsHolding(const unsigned char* begin, const unsigned char* end) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int count = 0;
  auto from = reinterpret_cast<uintptr_t>(begin), to = reinterpret_cast<uintptr_t>(end);
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    uintptr_t low = 0, high = 0;
    char dash = 0;
    in >> std::hex >> low >> dash >> high;
    if (low < to && from < high) ++count;
  }
  return count;
}

// Writes the pattern of the offset into bytes [from, to).
void fill(GrowingBuffer& buffer, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) buffer.data()[i] = static_cast<unsigned char>(i * 7 + (i >> 12));
}

// How many pages of [begin, end) are resident.
size_t residentPages(const unsigned char* begin, const unsigned char* end) {
  size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  auto low = reinterpret_cast<uintptr_t>(begin) / page * page;
  size_t pages = (reinterpret_cast<uintptr_t>(end) - low + page - 1) / page;
  std::vector<unsigned char> in(pages);
  if (::mincore(reinterpret_cast<void*>(low), pages * page, in.data()) != 0) return 0;
  size_t count = 0;
  for (unsigned char flag : in) count += flag & 1;
  return count;
}

bool holdsPattern(const unsigned char* bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (bytes[i] != static_cast<unsigned char>(i * 7 + (i >> 12))) return false;
  return true;
}

}  // namespace

TEST(GrowingBuffer, WhatWasWrittenSurvivesEveryGrowthAndTheShrink) {
  GrowingBuffer buffer;
  EXPECT_TRUE(buffer.empty());
  // From a small heap block through the change to a mapping and on by doubling;
  // the reader fills the room before it sets the size, so every byte up to the
  // old capacity counts.
  size_t written = 0;
  for (size_t size = 1000; size <= (size_t{96} << 20); size *= 2) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(buffer.reserve(size));
    EXPECT_EQ(buffer.capacity(), size);
    ASSERT_TRUE(holdsPattern(buffer.data(), 0, written));
    fill(buffer, written, size);
    written = size;
  }
  EXPECT_TRUE(buffer.reserve(10));  // no smaller
  EXPECT_EQ(buffer.capacity(), written);
  buffer.setSize(written + 5);
  EXPECT_EQ(buffer.size(), written);
  buffer.setSize((size_t{5} << 20) + 3);
  buffer.shrinkToFit();
  EXPECT_EQ(buffer.capacity(), (size_t{5} << 20) + 3);
  EXPECT_TRUE(holdsPattern(buffer.data(), 0, buffer.size()));
  // Grown again after the shrink.
  ASSERT_TRUE(buffer.reserve(size_t{12} << 20));
  EXPECT_TRUE(holdsPattern(buffer.data(), 0, (size_t{5} << 20) + 3));
}

TEST(GrowingBuffer, SharedBytesOutliveTheBufferWhateverItsSize) {
  for (size_t size : {size_t{100}, size_t{1} << 20, size_t{9} << 20}) {
    SCOPED_TRACE(size);
    std::shared_ptr<const unsigned char> shared;
    {
      GrowingBuffer buffer;
      ASSERT_TRUE(buffer.reserve(size));
      fill(buffer, 0, size);
      buffer.setSize(size);
      shared = buffer.share();
      EXPECT_TRUE(buffer.empty());
      EXPECT_EQ(buffer.capacity(), 0u);
      EXPECT_EQ(buffer.data(), nullptr);
    }
    ASSERT_TRUE(shared);
    EXPECT_TRUE(holdsPattern(shared.get(), 0, size));
  }
  GrowingBuffer none;
  EXPECT_FALSE(none.share());
  // Shrunk to nothing: nothing held.
  GrowingBuffer emptied;
  ASSERT_TRUE(emptied.reserve(size_t{8} << 20));
  emptied.shrinkToFit();
  EXPECT_EQ(emptied.capacity(), 0u);
}

TEST(GrowingBuffer, ALargeBufferStandsInOneMappingAsItGrows) {
  GrowingBuffer buffer;
  for (size_t size = size_t{4} << 20; size <= (size_t{64} << 20); size *= 2) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(buffer.reserve(size));
    fill(buffer, 0, 4096);  // touched, so the mapping is there
    EXPECT_EQ(mappingsHolding(buffer.data(), buffer.data() + buffer.capacity()), 1);
  }
  ASSERT_TRUE(buffer.reserve((size_t{64} << 20) + 65537));  // one step past a power of two, as the CRL cap
  EXPECT_EQ(mappingsHolding(buffer.data(), buffer.data() + buffer.capacity()), 1);
}

// A large buffer starts at a huge page boundary (2 MiB), so all of it can
// take huge pages (the room before the first boundary could only take
// small ones, each a fault of its own); the room the alignment needed is
// given back, and the mapping is the buffer's pages only.
TEST(GrowingBuffer, ALargeBufferStartsAtAHugePageBoundary) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  for (size_t size : {size_t{4} << 20, (size_t{4} << 20) + 1, (size_t{64} << 20) + 65537}) {
    SCOPED_TRACE(size);
    GrowingBuffer buffer;
    ASSERT_TRUE(buffer.reserve(size));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % (size_t{2} << 20), 0u);
    // The mapping that holds the buffer begins and ends with it.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    uintptr_t low = 0, high = 0;
    auto at = reinterpret_cast<uintptr_t>(buffer.data());
    while (std::getline(maps, line)) {
      std::istringstream in(line);
      char dash = 0;
      in >> std::hex >> low >> dash >> high;
      if (low <= at && at < high) break;
    }
    EXPECT_EQ(low, at);
    EXPECT_EQ(high, at + (size + page - 1) / page * page);
    fill(buffer, size - 4096, size);
    buffer.setSize(size);
    EXPECT_TRUE(holdsPattern(buffer.data(), size - 4096, size));
  }
}

TEST(GrowingBuffer, PagesTakenAheadHoldWhatIsWrittenBesideThem) {
  const size_t mib = size_t{1} << 20;
  GrowingBuffer buffer;
  ASSERT_TRUE(buffer.reserve(64 * mib + 65537));
  EXPECT_EQ(residentPages(buffer.data() + 3 * mib, buffer.data() + 9 * mib), 0u);
  ASSERT_TRUE(buffer.takePages(3 * mib + 5, 9 * mib));
  size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_EQ(residentPages(buffer.data() + 3 * mib, buffer.data() + 9 * mib), 6 * mib / page);
  EXPECT_EQ(residentPages(buffer.data() + 40 * mib, buffer.data() + 48 * mib), 0u);
  EXPECT_EQ(mappingsHolding(buffer.data(), buffer.data() + buffer.capacity()), 1);
  // A writer fills the room while its pages are taken ahead of it and over
  // what it wrote already: no byte is lost or set.
  std::thread writer([&] { fill(buffer, 0, 32 * mib); });
  for (size_t at = 0; at < 32 * mib; at += 2 * mib) EXPECT_TRUE(buffer.takePages(at, at + 2 * mib));
  writer.join();
  EXPECT_TRUE(holdsPattern(buffer.data(), 0, 32 * mib));
  ASSERT_TRUE(buffer.takePages(0, buffer.capacity()));  // up to the very end
  EXPECT_TRUE(holdsPattern(buffer.data(), 0, 32 * mib));
  for (unsigned char* at = buffer.data() + 32 * mib; at < buffer.data() + buffer.capacity(); at += page)
    ASSERT_EQ(*at, 0);  // taken pages read as cleared
  // Nothing past the room, no empty range, no small heap block.
  EXPECT_FALSE(buffer.takePages(0, buffer.capacity() + 1));
  EXPECT_FALSE(buffer.takePages(5 * mib, 5 * mib));
  GrowingBuffer small;
  ASSERT_TRUE(small.reserve(1000));
  EXPECT_FALSE(small.takePages(0, 1000));
}
