// Listings, value comparison and tree building of large ASN.1 trees.
//   bench_Asn1ListingBench [benchmark options]
#include <benchmark/benchmark.h>

#include <sstream>

#include "asn1/ASN1Object.h"
#include "asn1/ASN1ObjectFactory.h"
#include "core/Trace.h"

namespace {

// A SEQUENCE of `count` INTEGERs of `octets` octets each.
ASN1Object bigIntegers(int count, size_t octets) {
  ASN1Object root;
  ByteVec head = {0x30, 0x80};
  // Starts from an empty SEQUENCE, which gives addObject a constructed node to append to.
  root.parse(ByteVec{0x30, 0x00});
  ASN1Object integer;
  // INTEGER tag, then 0x82 for a length in two octets: 4096 gives 02 82 10 00. This form holds at
  // most 65535, and DER wants it only from 256 upwards.
  ByteVec element = {0x02, 0x82, static_cast<uchar>(octets >> 8), static_cast<uchar>(octets)};
  uint32_t seed = 1;
  // The fixed seed and wrapping unsigned arithmetic yield the same octets on every run, so results
  // stay comparable.
  for (size_t i = 0; i < octets; ++i) element.push_back(static_cast<uchar>((seed = seed * 1103515245u + 12345u) >> 24));
  // Overwrites the first content octet, after four header octets. 0x5A has its top bit clear and
  // is not zero, so the number is positive and has no redundant leading octet.
  element[4] = 0x5A;
  integer.parse(element);
  for (int i = 0; i < count; ++i) root.addObject(integer);
  return root;
}

void BM_PrintStructureBigIntegers(benchmark::State& state) {
  TRACE_SCOPE("BM_PrintStructureBigIntegers");
  ASN1Object root = bigIntegers(static_cast<int>(state.range(0)), 4096);
  for (auto _ : state) {
    // A new stream per iteration keeps output from piling up; its growth is part of the measured
    // time.
    std::ostringstream out;
    root.printStructure(out, {});
    benchmark::DoNotOptimize(out.str().size());
  }
  // 4100 is the 4 header octets plus 4096 of content, so 300 children count as 1,230,000 bytes per
  // iteration.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 4100);
}

void BM_PrintValuesBigIntegers(benchmark::State& state) {
  TRACE_SCOPE("BM_PrintValuesBigIntegers");
  ASN1Object root = bigIntegers(static_cast<int>(state.range(0)), 4096);
  for (auto _ : state) {
    std::ostringstream out;
    root.printValues(out, {});
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 4100);
}

void BM_ComparePrimitivValuesBigIntegers(benchmark::State& state) {
  TRACE_SCOPE("BM_ComparePrimitivValuesBigIntegers");
  ASN1Object root = bigIntegers(static_cast<int>(state.range(0)), 4096);
  // Comparing with a copy means no difference turns up that could end the comparison early.
  ASN1Object other(root);
  for (auto _ : state) benchmark::DoNotOptimize(root.comparePrimitivValues(other));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 4100);
}

// addObject of NULL children to one SEQUENCE.
void BM_AddObjectChildren(benchmark::State& state) {
  TRACE_SCOPE("BM_AddObjectChildren");
  ASN1Object null;
  null.parse(ByteVec{0x05, 0x00});
  for (auto _ : state) {
    // The root is rebuilt in each iteration, so every one grows the list from zero children.
    ASN1Object root;
    root.parse(ByteVec{0x30, 0x00});
    for (int64_t i = 0; i < state.range(0); ++i) root.addObject(null);
    benchmark::DoNotOptimize(root.length.contentLength);
  }
}

// The factory building INTEGER children of a SEQUENCE inside a root.
void BM_FactoryChildren(benchmark::State& state) {
  TRACE_SCOPE("BM_FactoryChildren");
  ASN1ObjectFactory factory;
  for (auto _ : state) {
    ASN1Object root;
    factory.createSequence(&root, nullptr);
    // The first call fills the caller's root; this one names root as parent and works on through
    // the returned pointer, so the integers sit two levels down.
    ASN1Object* list = factory.createSequence(nullptr, &root);
    for (int64_t i = 0; i < state.range(0); ++i) {
      uint32_t value = static_cast<uint32_t>(i);
      factory.createInteger(nullptr, list, &value);
    }
    benchmark::DoNotOptimize(root.length.contentLength);
  }
}

BENCHMARK(BM_PrintStructureBigIntegers)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PrintValuesBigIntegers)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ComparePrimitivValuesBigIntegers)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);
// Two sizes show how the cost grows: four times the children should take about four times as long
// if adding is linear, and about sixteen times if it is quadratic.
BENCHMARK(BM_AddObjectChildren)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FactoryChildren)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
