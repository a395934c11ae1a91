// Cost of filling the growable core containers one element at a time.
#include <benchmark/benchmark.h>

#include "core/ByteBuffer.h"
#include "core/PtrArray.h"
#include "core/RandomAccessStore.h"
#include "core/Trace.h"

namespace {

// Times filling a container from empty, one call per element, so that the cost of growth falls
// inside the timed loop. Each benchmark builds a new container in every iteration, and its
// destruction is timed as well. The number of elements comes from the Arg of the registration, and
// the throughput is worked out from the same number.
void BM_PtrArrayAdd(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    PtrArray<int> array;
    for (int i = 0; i < n; ++i) array.add(new int(i));
    benchmark::DoNotOptimize(array.count());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ByteBufferAppend(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ByteBuffer bytes;
    for (int i = 0; i < n; ++i) bytes.append(static_cast<uchar>(i));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

// The outer scope stands for the caller's.
void BM_MemoryStorePutByte(benchmark::State& state) {
  TRACE_SCOPE("BM_MemoryStorePutByte");
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ByteBuffer bytes;
    // The store is given the address of bytes, so bytes must be declared first and outlive it.
    MEMRandomAccessStore store(&bytes);
    for (int i = 0; i < n; ++i) store.putByte(static_cast<uchar>(i));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_PtrArrayAdd)->Arg(1 << 16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteBufferAppend)->Arg(2 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryStorePutByte)->Arg(2 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
