// Line decoding: frames x classes score matrices decoded with the arbitrary
// mask (one path) and with a constrained mask (beam width 3), and the whole
// chain of a line (decoding, then the corrector stage).
#include <benchmark/benchmark.h>

#include <random>

#include "imseg/Correctors.h"
#include "imseg/CtcDecoding.h"

namespace {

struct Line {
  cv::Mat logits;
  std::vector<int32_t> alphabet;
  std::set<int64_t> allowed;
};

// Scores of a printed line: every fourth frame a symbol stands out, the
// blank wins in between; the rest is noise (a trained network leaves the
// other classes far below 1 / 10000 of the winner).
Line makeLine(int frames, int classes) {
  std::mt19937 random(static_cast<uint32_t>(frames * 7919 + classes));
  std::normal_distribution<float> noise(0.0f, 1.0f);
  Line line;
  for (int c = 0; c + 1 < classes; ++c) line.alphabet.push_back(0x4E00 + c);
  line.allowed.insert(line.alphabet.begin(), line.alphabet.end());
  line.logits.create(frames, classes, CV_32FC1);
  for (int t = 0; t < frames; ++t) {
    float* row = line.logits.ptr<float>(t);
    for (int c = 0; c < classes; ++c) row[c] = noise(random);
    if (t % 4 == 0) row[random() % (classes - 1)] += 16.0f;
    else row[classes - 1] += 16.0f;
  }
  return line;
}

// A mask of 3-symbol positions the random line overfills, so the
// constrained search runs on every call.
std::shared_ptr<imseg::IFieldMask> constrainedMask(const Line& line, size_t length) {
  std::set<uint64_t> any(line.allowed.begin(), line.allowed.end());
  std::vector<imseg::SymbolConstraint> positions(length, imseg::SymbolConstraint(std::move(any), {}, 0, -1));
  return std::make_shared<imseg::FieldMaskConstrained>(std::move(positions));
}

void BM_DecodeArbitrary(benchmark::State& state) {
  const Line line = makeLine(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  imseg::DecodingParameters parameters{10000.0f, line.alphabet};
  auto mask = std::make_shared<imseg::FieldMaskArbitrarySymbols>();
  imseg::CTCSequence out;
  for (auto _ : state) {
    imseg::decodeLine(parameters, out, line.allowed, mask, line.logits);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_DecodeConstrained(benchmark::State& state) {
  const Line line = makeLine(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  imseg::DecodingParameters parameters{10000.0f, line.alphabet};
  auto mask = constrainedMask(line, 10);
  imseg::CTCSequence out;
  for (auto _ : state) {
    imseg::decodeLine(parameters, out, line.allowed, mask, line.logits);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_LineChain(benchmark::State& state) {
  const Line line = makeLine(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  imseg::DecodingParameters parameters{10000.0f, line.alphabet};
  std::vector<std::shared_ptr<imseg::IFieldMask>> masks{std::make_shared<imseg::FieldMaskArbitrarySymbols>()};
  imseg::Corrector corrector(1033, masks, {});
  for (auto _ : state) {
    imseg::RichTextLines lines;
    lines.lineSequences.resize(1);
    lines.lineScales = {1.0f};
    imseg::decodeLine(parameters, lines.lineSequences[0], line.allowed, masks[0], line.logits);
    corrector.visit(lines);
    benchmark::DoNotOptimize(lines.lineSequences[0].data());
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int frames : {100, 300})
    for (int classes : {100, 200, 2000}) b->Args({frames, classes});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_DecodeArbitrary)->Apply(sizes);
BENCHMARK(BM_DecodeConstrained)->Apply(sizes);
BENCHMARK(BM_LineChain)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
