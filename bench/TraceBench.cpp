// Cost of the trace bookkeeping with tracing off, against a plain call.
#include <benchmark/benchmark.h>

#include "core/Trace.h"

namespace {

__attribute__((noinline)) int plainCall(int x) {
  benchmark::DoNotOptimize(x);
  return x + 1;
}

__attribute__((noinline)) int scopedCall(int x) {
  TRACE_SCOPE("scopedCall");
  benchmark::DoNotOptimize(x);
  return x + 1;
}

__attribute__((noinline)) int scopedCallWithTrace(int x) {
  TRACE_SCOPE("scopedCallWithTrace");
  TRACE("x=%d", x);
  return x + 1;
}

void BM_EmptyCall(benchmark::State& state) {
  int x = 0;
  for (auto _ : state) x = plainCall(x);
  benchmark::DoNotOptimize(x);
}

// The outer scope stands for the caller's: inner scopes are children.
void BM_ScopeEnterLeave(benchmark::State& state) {
  TRACE_SCOPE("BM_ScopeEnterLeave");
  int x = 0;
  for (auto _ : state) x = scopedCall(x);
  benchmark::DoNotOptimize(x);
}

// No scope around: each call opens the thread's outermost scope, as a
// worker thread or a call of the C interface does.
void BM_OutermostScope(benchmark::State& state) {
  int x = 0;
  for (auto _ : state) x = scopedCall(x);
  benchmark::DoNotOptimize(x);
}

void BM_ScopeWithDisabledTrace(benchmark::State& state) {
  TRACE_SCOPE("BM_ScopeWithDisabledTrace");
  int x = 0;
  for (auto _ : state) x = scopedCallWithTrace(x);
  benchmark::DoNotOptimize(x);
}

void BM_DisabledTraceCall(benchmark::State& state) {
  TRACE_SCOPE("BM_DisabledTraceCall");
  int x = 0;
  for (auto _ : state) {
    TRACE("x=%d", x);
    benchmark::DoNotOptimize(++x);
  }
}

}  // namespace

BENCHMARK(BM_EmptyCall);
BENCHMARK(BM_ScopeEnterLeave);
BENCHMARK(BM_OutermostScope)->ThreadRange(1, 4);
BENCHMARK(BM_ScopeWithDisabledTrace);
BENCHMARK(BM_DisabledTraceCall);
BENCHMARK_MAIN();
