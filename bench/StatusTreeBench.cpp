// Building and walking the status tree: printers of nested children, each
// printing its lines, then every node found by name and its lines read.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "status/StatusTree.h"

namespace {

constexpr int kDepth = 5;  // nested children below each top printer

// Names unique per run, so every run builds new nodes.
std::string nodeName(int64_t run, int printer, int level) {
  return "bench" + std::to_string(run) + "." + std::to_string(printer) + "." + std::to_string(level);
}

void buildAndWalk(benchmark::State& state) {
  // Printers run inside a caller's scope, as under an exported function.
  TRACE_SCOPE("buildAndWalk");
  const int printers = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  StatusOutputSettings::getInstance()->set(nullptr, false);
  StatusTree* tree = StatusTree::getInstance();
  const UniString label("Line %ls");
  const UniString value("value");
  int64_t run = 0;
  for (auto _ : state) {
    // Build: a chain of kDepth + 1 live printers per top printer.
    for (int p = 0; p < printers; ++p) {
      std::vector<std::unique_ptr<TreePrinter>> chain;
      for (int level = 0; level <= kDepth; ++level) {
        chain.push_back(std::make_unique<TreePrinter>(nullptr, StatusNodeName(UniString(nodeName(run, p, level)))));
        TreePrinter& printer = *chain.back();
        for (int i = 0; i < lines; ++i) printer.printText(label, value, i & 7);
        printer.appendText(value, 1);
      }
      while (!chain.empty()) chain.pop_back();
    }
    // Walk: every node by name, every line read.
    int64_t characters = 0;
    for (int p = 0; p < printers; ++p) {
      for (int level = 0; level <= kDepth; ++level) {
        StatusNode* node = tree->findNode(StatusNodeName(UniString(nodeName(run, p, level))));
        for (int i = 0; i < node->lineCount(); ++i) characters += node->lineAt(i).text.length();
      }
    }
    benchmark::DoNotOptimize(characters);
    state.PauseTiming();
    // Frees the lines; the nodes stay (names are unique per run).
    for (int p = 0; p < printers; ++p) tree->findNode(StatusNodeName(UniString(nodeName(run, p, 0))))->clearTexts();
    ++run;
    state.ResumeTiming();
  }
  state.SetComplexityN(static_cast<int64_t>(printers) * (kDepth + 1) * lines);
  state.counters["lines"] = static_cast<double>(printers) * (kDepth + 1) * lines;
}

}  // namespace

// 100 printers of 5 nested children: 50 lines each, then 10x the lines, then
// 10x the printers.
BENCHMARK(buildAndWalk)
    ->Args({100, 50})
    ->Args({100, 500})
    ->Args({1000, 50})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
