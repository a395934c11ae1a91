// M01 code words and page packets: Reed-Solomon decoding of a 5,000-byte
// payload with symbol errors, and the erasure-code decoding of a document
// on 5 pages (3 data, 2 parity) with both parity pages needed.
#include <benchmark/benchmark.h>

#include <random>

#include "matrixcode/FecIfc.h"
#include "matrixcode/M01CodeWord.h"
#include "matrixcode/ReedSolomon.h"

namespace {
// The word is encoded and damaged once, and each iteration decodes a fresh copy. The benchmark
// argument is the number of bit flips.
void BM_RsDecode5000(benchmark::State& state) {
  const int errors = static_cast<int>(state.range(0));
  // A fixed seed gives the same payload and the same damage positions in every run.
  std::mt19937 rng(1);
  ByteVec payload(5000);
  for (auto& b : payload) b = static_cast<uchar>(rng());
  int needed = 0;
  calcNeededBits(5000, 20, needed);
  ByteVec word = payload;
  if (addRedundancy(word, needed, nullptr) != 0) {
    state.SkipWithError("encode failed");
    return;
  }
  int k = 0, p = 0, m = 0;
  // The capacity is 40000 payload bits plus 16, the same two figures the decoder below is built
  // with; of the three results only p is passed on.
  calcRSParmsForCapacity(8 * 5000 + 16, needed, k, p, m);
  int status = -1;
  ReedSolomon rs(8 * 5000, 16, p, kRSParSymbols, status);
  ByteVec damaged = word;
  for (int e = 0; e < errors; ++e) {
    // Takes the first bit of a random symbol, leaving out the last one. With 10-bit symbols,
    // symbol 3 starts at bit 30, which is byte 3 with mask 0x02. Drawing a symbol twice restores
    // it, so the argument is an upper limit.
    int64_t bit = int64_t{static_cast<int>(rng() % static_cast<unsigned>(rs.codewordSize - 1))} * rs.symbolSize;
    damaged[static_cast<size_t>(bit / 8)] ^= static_cast<uchar>(0x80u >> (bit % 8));
  }
  for (auto _ : state) {
    ByteVec buffer = damaged;
    // Starts as true, so a decoder that never reports success counts as a failure.
    bool error = true;
    rs.decodeData(buffer.data(), buffer.size(), true, error);
    if (error) state.SkipWithError("not corrected");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["symbolSize"] = rs.symbolSize;
  state.counters["paritySymbols"] = rs.paritySize;
}
BENCHMARK(BM_RsDecode5000)->Arg(0)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_FecDecode5Pages(benchmark::State& state) {
  const int k = 3;
  const int n = 5;
  const int size = static_cast<int>(state.range(0));
  std::mt19937 rng(2);
  std::vector<ByteVec> packets(n, ByteVec(static_cast<size_t>(size)));
  for (int i = 0; i < k; ++i)
    for (auto& b : packets[static_cast<size_t>(i)]) b = static_cast<uchar>(rng());
  auto code = fecCreateCode(k, n);
  // Builds each parity packet as a sum of the data packets weighted by row r of the matrix, stored
  // row by row: r = 4, j = 1 reads element 13.
  for (int r = k; r < n; ++r)
    for (int s = 0; s < size / 2; ++s) {
      uint16_t acc = 0;
      for (int j = 0; j < k; ++j) {
        const ByteVec& d = packets[static_cast<size_t>(j)];
        // Symbols are 16 bits, low byte first, so bytes 0x34 0x12 give 0x1234. Addition in this
        // field is XOR. The size must be even, as both arguments are.
        acc ^= fec::gfMul(code->encMatrix[static_cast<size_t>(r * k + j)],
                          static_cast<uint16_t>(d[static_cast<size_t>(2 * s)] | (d[static_cast<size_t>(2 * s + 1)] << 8)));
      }
      packets[static_cast<size_t>(r)][static_cast<size_t>(2 * s)] = static_cast<uchar>(acc);
      packets[static_cast<size_t>(r)][static_cast<size_t>(2 * s + 1)] = static_cast<uchar>(acc >> 8);
    }
  for (auto _ : state) {
    std::vector<ByteVec> slots = packets;
    // An emptied slot stands for a lost page. Losing data pages 0 and 2 leaves one data and two
    // parity packets, exactly the k = 3 needed.
    slots[0].clear();
    slots[2].clear();
    ByteVec payload;
    if (!FecIfc::decode(payload, slots, k, n, size)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(payload.data());
  }
}
BENCHMARK(BM_FecDecode5Pages)->Arg(1668)->Arg(65536)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
