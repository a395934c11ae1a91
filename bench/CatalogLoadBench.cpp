// Loading a message catalog at start-up and looking texts up afterwards.
#include <benchmark/benchmark.h>

#include "messages/DlgMsgMap.h"
#include "messages/MsgTextData.h"
#include "messages/OidNameMap.h"

namespace {

void BM_LoadGermanCatalog(benchmark::State& state) {
  for (auto _ : state) initMsgMaps(kCatalogGerman);
}
BENCHMARK(BM_LoadGermanCatalog)->Unit(benchmark::kMillisecond);

void BM_LoadEnglishCatalog(benchmark::State& state) {
  for (auto _ : state) initMsgMaps(kCatalogEnglish);
}
BENCHMARK(BM_LoadEnglishCatalog)->Unit(benchmark::kMillisecond);

void BM_DialogTextLookup(benchmark::State& state) {
  initMsgMaps(kCatalogGerman);
  int32_t id = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(getDlgMsgText(id));
    id = id % kDlgMsgCount + 1;
  }
}
BENCHMARK(BM_DialogTextLookup);

void BM_OidNameLookup(benchmark::State& state) {
  initMsgMaps(kCatalogGerman);
  const std::string oid = "1 2 840 113549 1 1 5";
  for (auto _ : state) benchmark::DoNotOptimize(OidNameMap::instance().getName(oid));
}
BENCHMARK(BM_OidNameLookup);

}  // namespace

BENCHMARK_MAIN();
