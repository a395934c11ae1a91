// Loading a message catalog at start-up and looking texts up afterwards.
// The load unpacks the catalog; each family parses its block on its first
// text (the ...FirstUse benchmarks: the load and one text of every family).
#include <benchmark/benchmark.h>

#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"
#include "messages/MsgTextData.h"
#include "messages/OCSP2StrMap.h"
#include "messages/OidNameMap.h"
#include "messages/Pk72StrMap.h"
#include "messages/TspMsgMap.h"
#include "messages/Vxb2StrMap.h"

namespace {

void BM_LoadGermanCatalog(benchmark::State& state) {
  for (auto _ : state) initMsgMaps(kCatalogGerman);
}
BENCHMARK(BM_LoadGermanCatalog)->Unit(benchmark::kMillisecond);

void BM_LoadEnglishCatalog(benchmark::State& state) {
  for (auto _ : state) initMsgMaps(kCatalogEnglish);
}
BENCHMARK(BM_LoadEnglishCatalog)->Unit(benchmark::kMillisecond);

void useEveryFamily() {
  benchmark::DoNotOptimize(getCertMsgText(1));
  benchmark::DoNotOptimize(getDlgMsgText(1));
  benchmark::DoNotOptimize(OidNameMap::instance().getName("2 5 4 6"));
  benchmark::DoNotOptimize(getPk7MsgText(1));
  benchmark::DoNotOptimize(getVxbMsgText(1));
  benchmark::DoNotOptimize(getOcspMsgText(1));
  benchmark::DoNotOptimize(getTspMsgText(1));
}

void BM_LoadEnglishCatalogAndFirstUse(benchmark::State& state) {
  for (auto _ : state) {
    initMsgMaps(kCatalogEnglish);
    useEveryFamily();
  }
}
BENCHMARK(BM_LoadEnglishCatalogAndFirstUse)->Unit(benchmark::kMillisecond);

// What a verification uses: certificate, PKCS#7 and container texts and OID names.
void BM_LoadEnglishCatalogVerificationFamilies(benchmark::State& state) {
  for (auto _ : state) {
    initMsgMaps(kCatalogEnglish);
    benchmark::DoNotOptimize(getCertMsgText(1));
    benchmark::DoNotOptimize(OidNameMap::instance().getName("2 5 4 6"));
    benchmark::DoNotOptimize(getPk7MsgText(1));
    benchmark::DoNotOptimize(getVxbMsgText(1));
  }
}
BENCHMARK(BM_LoadEnglishCatalogVerificationFamilies)->Unit(benchmark::kMillisecond);

// The load and the first use of one family, the family's parse on top of the load.
template <class FirstUse>
void loadAndUse(benchmark::State& state, FirstUse use) {
  for (auto _ : state) {
    initMsgMaps(kCatalogEnglish);
    use();
  }
}
BENCHMARK_CAPTURE(loadAndUse, Certificate, [] { benchmark::DoNotOptimize(getCertMsgText(1)); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadAndUse, OidNames, [] { benchmark::DoNotOptimize(OidNameMap::instance().getName("2 5 4 6")); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadAndUse, Pkcs7, [] { benchmark::DoNotOptimize(getPk7MsgText(1)); })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadAndUse, Container, [] { benchmark::DoNotOptimize(getVxbMsgText(1)); })
    ->Unit(benchmark::kMillisecond);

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
