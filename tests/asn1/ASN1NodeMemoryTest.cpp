// Heap use of parsed trees: counted through the program's operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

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
  EXPECT_LE(sizeof(ASN1Object), 64u);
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
  // 1000 INTEGERs: at most one block per node (none from the node pool) and
  // the child arrays; no copy of the input and no block per value.
  ByteVec bytes = {0x30, 0x82, 0x0B, 0xB8};
  for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), {0x02, 0x01, static_cast<uchar>(i)});
  ASN1Object node;
  long count = allocationsOf([&] { ASSERT_TRUE(node.parse(bytes)); });
  EXPECT_LE(count, 1000 + 20);
  EXPECT_EQ(encoded(node), bytes);
}

// Trees made in one thread and destroyed in another, threads ending with
// nodes of their own: every node is handed out once at a time.
TEST(ASN1NodeMemory, NodesMoveBetweenThreads) {
  TRACE_SCOPE("test");
  ByteVec bytes = {0x30, 0x82, 0x0B, 0xB8};
  for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), {0x02, 0x01, static_cast<uchar>(i)});
  std::mutex mutex;
  std::vector<std::unique_ptr<ASN1Object>> handedOver;
  std::vector<std::thread> makers;
  for (int t = 0; t < 4; ++t) {
    makers.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        auto tree = std::make_unique<ASN1Object>();
        ASSERT_TRUE(tree->parse(bytes));
        std::lock_guard<std::mutex> lock(mutex);
        handedOver.push_back(std::move(tree));
      }
      ASN1Object kept;  // freed as the thread ends
      ASSERT_TRUE(kept.parse(bytes));
    });
  }
  for (std::thread& t : makers) t.join();
  ASSERT_EQ(handedOver.size(), 20u);
  std::thread destroyer([&] { handedOver.clear(); });
  destroyer.join();
  // Fresh trees reuse the cells; all of them distinct and intact.
  std::vector<ASN1Object> trees(3);
  std::set<const ASN1Object*> seen;
  for (ASN1Object& tree : trees) {
    ASSERT_TRUE(tree.parse(bytes));
    for (int32_t i = 0; i < tree.children.count(); ++i) EXPECT_TRUE(seen.insert(tree.children[i]).second);
  }
  for (const ASN1Object& tree : trees) EXPECT_EQ(encoded(tree), bytes);
}
