// The scan-line analyser on a drawn Code 128-like row: lines within the
// inline gradient room (300 samples) and longer ones, line images and
// profiles, and the module estimate.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "barcodes/ScanLineAnalyzer.h"

namespace {

// Random bars and spaces of 1-4 modules at `module` samples per module.
std::vector<int32_t> Row(size_t samples, int module) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> width(1, 4);
  std::vector<int32_t> row;
  bool dark = false;
  while (row.size() < samples) {
    const int run = row.size() < 10 ? 10 : width(random) * module;
    for (int i = 0; i < run && row.size() < samples; ++i) row.push_back(dark ? 35 : 215);
    dark = !dark;
  }
  return row;
}

void BM_ExtractEdges(benchmark::State& state) {
  const std::vector<int32_t> row = Row(static_cast<size_t>(state.range(0)), 3);
  cv::Mat line(1, static_cast<int>(row.size()), CV_8U);
  for (size_t i = 0; i < row.size(); ++i) line.at<uint8_t>(0, static_cast<int>(i)) = static_cast<uint8_t>(row[i]);
  barcodes::ScanLineAnalyzer analyzer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(analyzer.extractEdges(line, 3.0f, 0));
    benchmark::DoNotOptimize(analyzer.elementWidths.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtractEdges)->Arg(300)->Arg(2000);

void BM_ExtractEdgesFromProfile(benchmark::State& state) {
  const std::vector<int32_t> row = Row(static_cast<size_t>(state.range(0)), 3);
  barcodes::ScanLineAnalyzer analyzer;
  for (auto _ : state) benchmark::DoNotOptimize(analyzer.extractEdgesFromProfile(row, 3.0f, 0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtractEdgesFromProfile)->Arg(300)->Arg(2000);

void BM_EstimateModuleSize(benchmark::State& state) {
  const std::vector<int32_t> row = Row(2000, 3);
  barcodes::ScanLineAnalyzer analyzer;
  analyzer.extractEdgesFromProfile(row, 0.0f, 0);
  for (auto _ : state) {
    float size = 0;
    benchmark::DoNotOptimize(analyzer.estimateModuleSize(size));
  }
}
BENCHMARK(BM_EstimateModuleSize);

}  // namespace

BENCHMARK_MAIN();
