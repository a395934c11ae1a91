// The erasure code over pages against packets made by an independent
// encoder: every set of n - k missing pages gives the payload back, one
// more is refused.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <thread>

#include "core/Trace.h"
#include "matrixcode/FecIfc.h"
#include "matrixcode/M01Fixtures.h"

using namespace m01test;

namespace {
// The first k packets are the data pages themselves and the other n - k are parity. Each is meant
// to be size bytes long.
struct FecCase {
  int k = 0;
  int n = 0;
  int size = 0;
  std::vector<ByteVec> packets;
};

std::vector<FecCase> fecCases() {
  std::vector<FecCase> cases;
  auto lines = fixtureLines("fec.txt");
  // Each case is a line with k, n and size, followed by n lines of hex. If the file ends early the
  // case keeps fewer packets, which the packet count check in the first test reports.
  for (size_t i = 0; i < lines.size();) {
    FecCase c;
    std::istringstream in(lines[i++]);
    in >> c.k >> c.n >> c.size;
    for (int p = 0; p < c.n && i < lines.size(); ++p) c.packets.push_back(fromHex(lines[i++]));
    cases.push_back(c);
  }
  return cases;
}

ByteVec dataOf(const FecCase& c) {
  ByteVec out;
  // Because the data pages are stored unchanged, the expected payload is the first k packets
  // joined in order, with no decoding involved.
  for (int i = 0; i < c.k; ++i) out.insert(out.end(), c.packets[static_cast<size_t>(i)].begin(), c.packets[static_cast<size_t>(i)].end());
  return out;
}

// All subsets of {0..n-1} of the given size (n small), or random ones.
std::vector<std::vector<int>> missingSets(int n, int count, std::mt19937& rng) {
  std::vector<std::vector<int>> sets;
  // Up to n = 10 there are at most 1024 masks, so every subset is tried. Above that, 60 random
  // draws stand in for them, and a draw may repeat.
  if (n <= 10) {
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
      if (__builtin_popcount(mask) != count) continue;
      std::vector<int> s;
      for (int i = 0; i < n; ++i)
        if (mask & (1u << i)) s.push_back(i);
      sets.push_back(s);
    }
    return sets;
  }
  for (int t = 0; t < 60; ++t) {
    std::vector<int> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i;
    std::shuffle(all.begin(), all.end(), rng);
    // Cutting a shuffled list of all indices leaves distinct ones, so exactly the wanted number of
    // pages goes missing.
    all.resize(static_cast<size_t>(count));
    sets.push_back(all);
  }
  return sets;
}
}  // namespace

TEST(FecIfc, AnyKPacketsGiveThePayload) {
  TRACE_SCOPE("test");
  auto cases = fecCases();
  ASSERT_GE(cases.size(), 5u) << "fixture script failed";
  // The fixed seed makes the random sets the same on each run, so a failure can be repeated.
  std::mt19937 rng(17);
  for (const FecCase& c : cases) {
    ASSERT_EQ(static_cast<int>(c.packets.size()), c.n);
    const ByteVec want = dataOf(c);
    for (int missing = 0; missing <= c.n - c.k; ++missing) {
      for (const auto& set : missingSets(c.n, missing, rng)) {
        std::vector<ByteVec> slots = c.packets;
        // An empty slot stands for a missing page; the slot itself stays, since a page's position
        // tells which packet it is.
        for (int m : set) slots[static_cast<size_t>(m)].clear();
        // The old content must be replaced, not appended to.
        ByteVec payload = {1, 2, 3};
        ASSERT_TRUE(FecIfc::decode(payload, slots, c.k, c.n, c.size)) << c.k << "/" << c.n << " " << traceGetError();
        EXPECT_EQ(payload, want) << "k=" << c.k << " n=" << c.n << " missing=" << missing;
      }
    }
    // One more missing page: refused.
    for (const auto& set : missingSets(c.n, c.n - c.k + 1, rng)) {
      std::vector<ByteVec> slots = c.packets;
      for (int m : set) slots[static_cast<size_t>(m)].clear();
      // A refused decode must leave the caller's payload as it was, which this single byte shows.
      ByteVec payload = {9};
      traceClearError();
      EXPECT_FALSE(FecIfc::decode(payload, slots, c.k, c.n, c.size));
      char text[64];
      std::snprintf(text, sizeof text, "Not enough pakets %d, need %d", c.k - 1, c.k);
      EXPECT_EQ(std::string(traceGetError()).rfind(text, 0), 0u) << traceGetError();
      EXPECT_EQ(payload, ByteVec{9});
    }
  }
}

TEST(FecIfc, WrongLengthCountsAsMissing) {
  TRACE_SCOPE("test");
  auto cases = fecCases();
  const FecCase& c = cases[0];  // k 3, n 5
  std::vector<ByteVec> slots = c.packets;
  // One page too short and one too long both count as missing. Pages 2, 3 and 4 remain, just the
  // three that are needed; clearing page 4 further down leaves two, and decoding fails.
  slots[0].pop_back();
  slots[1].push_back(0);
  ByteVec payload;
  ASSERT_TRUE(FecIfc::decode(payload, slots, c.k, c.n, c.size));
  EXPECT_EQ(payload, dataOf(c));
  slots = c.packets;
  slots[0].pop_back();
  slots[1].push_back(0);
  slots[4].clear();
  EXPECT_FALSE(FecIfc::decode(payload, slots, c.k, c.n, c.size));
}

TEST(FecIfc, ParameterErrors) {
  TRACE_SCOPE("test");
  std::vector<ByteVec> slots(5, ByteVec(8, 1));
  ByteVec payload;
  struct Case {
    int k, n, size, slots;
    const char* error;
  } cases[] = {
      {0, 5, 8, 5, "p_k=0, m_k=5"},
      {3, 0, 8, 5, "p_k=3, m_k=0"},
      {3, 4, 8, 5, "len=5, total-pakets=4"},
      {3, 5, 0, 5, "packet size 0"},
      {6, 5, 8, 5, "Not enough pakets 5, need 6"},
      {5, 5, 8, 5, ""},
  };
  for (const Case& c : cases) {
    traceClearError();
    std::vector<ByteVec> s(static_cast<size_t>(c.slots), ByteVec(8, 1));
    bool ok = FecIfc::decode(payload, s, c.k, c.n, c.size);
    if (*c.error == 0) {
      EXPECT_TRUE(ok);  // k = n: all data present
      EXPECT_EQ(payload, ByteVec(40, 1));
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(traceGetError()).rfind(c.error, 0), 0u) << traceGetError();
  }
  // k = n and one page missing.
  std::vector<ByteVec> s(5, ByteVec(8, 1));
  s[2].clear();
  EXPECT_FALSE(FecIfc::decode(payload, s, 5, 5, 8));
  EXPECT_EQ(std::string(traceGetError()).rfind("Not enough pakets 4, need 5", 0), 0u);
  EXPECT_EQ(fecCreateCode(4, 3), nullptr);
  // Here n is larger than k, so only the limit on data packets can be the reason for the refusal.
  EXPECT_EQ(fecCreateCode(FecIfc::kMaxDataPackets + 1, FecIfc::kMaxDataPackets + 2), nullptr);
}

TEST(FecIfc, OddSizeIsRestoredOrRefused) {
  TRACE_SCOPE("test");
  // All data pages there: no arithmetic, the odd bytes come through whole.
  std::vector<ByteVec> slots = {{1, 2, 3}, {4, 5, 6}, {7, 7, 7}};
  ByteVec payload;
  ASSERT_TRUE(FecIfc::decode(payload, slots, 2, 3, 3));
  EXPECT_EQ(payload, (ByteVec{1, 2, 3, 4, 5, 6}));
  // A data page from parity would lose its last byte: refused.
  slots = {{1, 2, 3}, {}, {7, 7, 7}};
  traceClearError();
  EXPECT_FALSE(FecIfc::decode(payload, slots, 2, 3, 3));
  EXPECT_EQ(std::string(traceGetError()).rfind("Uggh, decode failed", 0), 0u);
}

TEST(FecIfc, TablesAreSharedAcrossThreads) {
  auto cases = fecCases();
  const FecCase& c = cases[3];  // k 10, n 16
  std::vector<std::thread> threads;
  // Plain ints give each thread its own element to write without a lock; a vector of bool may pack
  // several results into one word, and the writes would then race.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::vector<ByteVec> slots = c.packets;
      // Each thread loses a different run of six data pages, 0 to 5 for the first and 3 to 8 for
      // the last. Only four data pages are left, so all six parity pages are needed and every
      // thread really uses the tables.
      for (int i = 0; i < 6; ++i) slots[static_cast<size_t>((i + t) % 10)].clear();
      ByteVec payload;
      ok[static_cast<size_t>(t)] = FecIfc::decode(payload, slots, c.k, c.n, c.size) && payload == dataOf(c);
    });
  // The results are read only after every thread has been joined.
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 1);
}
