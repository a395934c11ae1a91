// Heap use of parsed trees: counted through the program's operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "asn1/ASN1Object.h"
#include "asn1/Asn1Fixtures.h"
#include "core/Trace.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

long allocationsOf(const std::function<void()>& work) {
  long before = gAllocations.load();
  work();
  return gAllocations.load() - before;
}

}  // namespace

TEST(ASN1NodeMemory, NodeIsSmall) {
  // A CRL of a million entries holds millions of nodes.
  EXPECT_LE(sizeof(ASN1Object), 72u);
  EXPECT_LE(sizeof(ContentOctets), 16u);
  EXPECT_LE(sizeof(ASN1ObjectArray), 8u);
}

TEST(ASN1NodeMemory, ShortValuesLiveInTheNode) {
  TRACE_SCOPE("test");
  struct Case {
    std::string hex;
    long allocations;  // besides the node the caller holds
  } cases[] = {
      {"02 01 05", 0},
      {"05 00", 0},
      {"17 0D " + toHex(ByteVec(13, '0')), 0},  // a UTCTime
      {"04 0F " + toHex(ByteVec(15, 0xAB)), 0},
      {"04 10 " + toHex(ByteVec(16, 0xAB)), 1},  // one block for longer content
  };
  for (const Case& c : cases) {
    ByteVec bytes = hexBytes(c.hex);
    ASN1Object node;
    EXPECT_EQ(allocationsOf([&] { ASSERT_TRUE(node.parse(bytes)); }), c.allocations) << c.hex;
    EXPECT_EQ(encoded(node), bytes) << c.hex;
  }
}

TEST(ASN1NodeMemory, ParsingCopiesNeitherTheInputNorShortValues) {
  TRACE_SCOPE("test");
  // 1000 INTEGERs: one block per node and the child arrays; no copy of
  // the input and no block per value.
  ByteVec bytes = {0x30, 0x82, 0x0B, 0xB8};
  for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), {0x02, 0x01, static_cast<uchar>(i)});
  ASN1Object node;
  long count = allocationsOf([&] { ASSERT_TRUE(node.parse(bytes)); });
  EXPECT_GE(count, 1000);
  EXPECT_LE(count, 1000 + 20);
  EXPECT_EQ(encoded(node), bytes);
}
