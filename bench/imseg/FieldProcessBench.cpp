// Field processing after recognition and the classic line analysis.
//  - ImSeg::process over WORD and STRING elements: 6 elements over 48
//    symbols that fit, and 60 WORD elements over 200 symbols whose last
//    element never fits (the search visits every state once).
//  - Line analysis of a five-field layer (strings, skew, height, lines and
//    their extents) on the rendered one-line field.
// Goal: under 5 ms per field on one core; the "goal_ms_per_field" counter
// repeats it beside the "ms_per_field" figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>

#include <opencv2/imgcodecs.hpp>

#include "imseg/FieldProcessing.h"
#include "imseg/LineAnalysis.h"

namespace {

imseg::MaskElement wordElement(const std::vector<int32_t>& codes, const char* name) {
  imseg::MaskElement e;
  e.isToken = 1;
  e.variableLength = 1;
  e.symbols.codes = codes;
  // Copies the characters without the terminating zero.
  e.text.assign(name, name + std::strlen(name));
  return e;
}

std::vector<int32_t> letters() {
  std::vector<int32_t> codes;
  for (int32_t c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
  return codes;
}

// Builds a line of symbols spaced 10 apart and 9 wide: symbol 2 runs from 20 to 29. Each has two
// letter candidates, scored 0.9 and 0.3, drawn independently, so they can be the same letter.
// Equal seeds give equal lines.
imseg::LineRecord recognisedText(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  imseg::LineRecord line;
  for (size_t k = 0; k < length; ++k) {
    imseg::SymbolRecord s;
    s.rect = {static_cast<int32_t>(10 * k), 30, static_cast<int32_t>(10 * k + 9), 0};
    s.candidates.push_back({'A' + static_cast<int32_t>(random() % 26), 0.9f, 0, 0, 0});
    s.candidates.push_back({'A' + static_cast<int32_t>(random() % 26), 0.3f, 0, 0, 0});
    line.symbols.push_back(s);
  }
  return line;
}

// The arguments are the number of elements, the number of symbols and whether the last element is
// made impossible to match.
void BM_ProcessWordsAndStrings(benchmark::State& state) {
  const size_t elements = static_cast<size_t>(state.range(0));
  const size_t symbols = static_cast<size_t>(state.range(1));
  const bool failing = state.range(2) != 0;
  imseg::Field prototype;
  imseg::MaskVariant variant;
  // Even positions are WORD and odd ones STRING, so with 6 or 60 elements the last is a STRING.
  for (size_t i = 0; i < elements; ++i) variant.elements.push_back(wordElement(letters(), i % 2 ? "STRING" : "WORD"));
  // The recognised text contains only A to Z, so an element that takes just 0 and 1 can match none
  // of its symbols.
  if (failing) variant.elements.back().symbols.codes = {'0', '1'};
  variant.symbols.codes = letters();
  prototype.variants = {variant};
  prototype.lines = {recognisedText(symbols, 7)};
  TDocFieldDesc description{};
  ImSeg processor;
  // Created before the clock starts and deleted after it is read, so the tables do not count
  // towards the time.
  processor.tables = new imseg::SymbolsIndexMap();
  bool chosen = false;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Processing writes into the field, so each pass starts from a fresh copy. The copying is
    // included in the figure.
    imseg::Field field = prototype;
    // process returns false when a variant was chosen, hence the negation. The counter shows the
    // outcome of the last pass.
    chosen = !processor.process(description, field);
    benchmark::DoNotOptimize(field.chosenVariant);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  delete processor.tables;
  state.counters["variant_chosen"] = chosen ? 1 : 0;
  state.counters["ms_per_field"] = ms / static_cast<double>(state.iterations());
  // A constant for the reader to compare with; nothing here fails when it is exceeded.
  state.counters["goal_ms_per_field"] = 5.0;
}
BENCHMARK(BM_ProcessWordsAndStrings)->Args({6, 48, 0})->Args({6, 48, 1})->Args({60, 200, 1})->Unit(benchmark::kMillisecond);

void BM_LineAnalysisOfFiveFields(benchmark::State& state) {
  const cv::Mat field =
      cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/analysis_one_line.png", cv::IMREAD_GRAYSCALE);
  // imread returns an empty matrix for a missing file instead of throwing, so this is where it is
  // noticed.
  if (field.empty()) {
    state.SkipWithError("analysis_one_line.png is missing");
    return;
  }
  ImSegStatic settings;
  size_t lineCount = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    imseg::Layer layer;
    layer.targetHeight = 24;
    layer.fields.resize(5);
    imseg::FieldStrings strings;
    strings.fields.resize(5);
    std::vector<cv::Mat> images(5);
    std::vector<std::vector<cv::Mat*>> lists(5);
    for (size_t f = 0; f < 5; ++f) {
      // clone copies the pixels; a plain cv::Mat copy would share them, and changes to one field
      // would reach the others and the next pass.
      images[f] = field.clone();
      // Holds a pointer into images, which must therefore keep its size from here on.
      lists[f] = {&images[f]};
      imseg::analyzeStrings(images[f], layer, layer.fields[f].info, settings, strings.fields[f]);
    }
    // Takes the strings of all five fields, so it can run only after the loop above has filled
    // every one.
    imseg::estimateSkew(strings, settings, layer);
    imseg::deskewFields(strings, lists);
    std::vector<std::vector<imseg::LineRect>> lines;
    imseg::detectLines(strings, layer, settings, false, lines);
    // Reset on each pass, so lines_found is the count of one pass and not a sum over all.
    lineCount = 0;
    for (size_t f = 0; f < 5; ++f) {
      imseg::orderLines(lines[f]);
      imseg::clipLines(lines[f], images[f]);
      imseg::selectLines(lines[f], -1, images[f], false);
      imseg::setLineExtents(lines[f], images[f], layer.fields[f].info.weightThreshold);
      lineCount += lines[f].size();
    }
    benchmark::DoNotOptimize(lineCount);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  state.counters["lines_found"] = static_cast<double>(lineCount);
  // Each pass handles five fields: 100 passes in 1000 ms give 1000 / 500 = 2 ms per field.
  state.counters["ms_per_field"] = ms / (5.0 * static_cast<double>(state.iterations()));
  state.counters["goal_ms_per_field"] = 5.0;
}
BENCHMARK(BM_LineAnalysisOfFiveFields)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
