// The mask stages of a line: the positional mask's answer during decoding,
// the Needleman-Wunsch alignment of a 40-symbol line with one expanded
// alternative, the mask aligner against 1, 4 and 16 alternatives (and a
// 2,000-symbol line against 16), and the confidence vote of three variants.
// Goal: a 40-symbol line against 4 alternatives under 1 ms on one core; the
// "goal_us" counter repeats it beside the measured time.
#include <benchmark/benchmark.h>

#include <random>

#include "imseg/ConfidenceVouter.h"
#include "imseg/MaskAligner.h"

namespace {

using imseg::CTCSequence;
using imseg::SymbolConstraint;

std::set<uint64_t> range(uint64_t from, uint64_t to) {
  std::set<uint64_t> out;
  for (uint64_t c = from; c <= to; ++c) out.insert(c);
  return out;
}

// A recognised line: letters and digits every 4 columns, each with two
// hypotheses.
CTCSequence makeLine(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  CTCSequence line;
  for (size_t k = 0; k < length; ++k) {
    imseg::CTCHypoth s;
    const int64_t code = k % 3 == 2 ? '0' + static_cast<int64_t>(random() % 10) : 'A' + static_cast<int64_t>(random() % 26);
    s.symbol = code;
    s.character = static_cast<char16_t>(code);
    s.label = static_cast<uint64_t>(code);
    s.column = 10 + 4 * k;
    s.probability = 0.5f + static_cast<float>(random() % 50) / 100.0f;
    for (int h = 1; h <= 2; ++h) {
      imseg::CTCHypoth alternative = s;
      alternative.symbol = alternative.character = static_cast<char16_t>(code + h);
      alternative.label = static_cast<uint64_t>(code + h);
      alternative.probability = s.probability / static_cast<float>(4 * h);
      s.secondaryHypoth.push_back(alternative);
    }
    line.push_back(std::move(s));
  }
  return line;
}

// Alternative k: even ones a fixed pattern of `length` letter and digit
// positions, odd ones a few fixed positions, a run of letters and digits
// and a trash run.
std::vector<imseg::ConstraintList> makeAlternatives(size_t count, size_t length) {
  const std::set<uint64_t> letters = range('A', 'Z'), digits = range('0', '9');
  std::set<uint64_t> both = letters;
  both.insert(digits.begin(), digits.end());
  std::vector<imseg::ConstraintList> out;
  for (size_t k = 0; k < count; ++k) {
    imseg::ConstraintList alternative;
    if (k % 2 == 0) {
      for (size_t p = 0; p < length; ++p)
        alternative.emplace_back(std::set<uint64_t>((p + k) % 3 == 2 ? digits : letters), std::set<uint64_t>{}, 0, -1);
    } else {
      for (size_t p = 0; p < 4; ++p) alternative.emplace_back(std::set<uint64_t>(letters), std::set<uint64_t>{}, 0, -1);
      alternative.emplace_back(std::set<uint64_t>(both), std::set<uint64_t>{}, 1, -1);
      alternative.emplace_back(std::set<uint64_t>{0x2020}, std::set<uint64_t>{}, 2, -1);
    }
    out.push_back(std::move(alternative));
  }
  return out;
}

void BM_IsSymbolAllowed(benchmark::State& state) {
  const auto alternative = makeAlternatives(1, 40).front();
  imseg::FieldMaskConstrained mask(alternative);
  CTCSequence prefix = makeLine(20, 7);
  for (size_t k = 0; k < prefix.size(); ++k) prefix[k].symbol = *alternative[k].allowed.begin();
  mask.setSequence(prefix);
  int64_t code = 'A';
  for (auto _ : state) {
    benchmark::DoNotOptimize(mask.isSymbolAllowed(code));
    code = code == 'Z' ? '0' : code + 1;
  }
}

void BM_SetSequence(benchmark::State& state) {
  imseg::FieldMaskConstrained mask(makeAlternatives(1, 40).front());
  const CTCSequence prefix = makeLine(static_cast<size_t>(state.range(0)), 9);
  for (auto _ : state) {
    mask.setSequence(prefix);
    benchmark::DoNotOptimize(mask.violated);
  }
}

void BM_AlignSeqs(benchmark::State& state) {
  const CTCSequence line = makeLine(40, 11);
  const auto alternatives = makeAlternatives(2, 40);
  const auto expanded = imseg::Seq2MaskAligner::expandMask(line, alternatives[static_cast<size_t>(state.range(0))]);
  imseg::AlignmentCosts costs;
  CTCSequence aligned;
  for (auto _ : state) {
    benchmark::DoNotOptimize(imseg::NeedlemanWulschAlg::alignSeqs(line, costs, expanded, aligned));
  }
  state.counters["mask_positions"] = static_cast<double>(expanded.size());
}

void BM_Aligner(benchmark::State& state) {
  const size_t length = static_cast<size_t>(state.range(0));
  const size_t count = static_cast<size_t>(state.range(1));
  imseg::FieldRecognitionSetup info;
  info.lineConstraints = {makeAlternatives(count, 40)};
  imseg::Seq2MaskAligner aligner(info);
  const CTCSequence line = makeLine(length, 13);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CTCSequence> lines{line};
    state.ResumeTiming();
    aligner.process(lines);
    benchmark::DoNotOptimize(lines.front().data());
  }
  state.counters["goal_us"] = 1000.0;
}

void BM_Vouter(benchmark::State& state) {
  imseg::RichTextLines lines;
  for (uint32_t v = 0; v < 3; ++v) {
    imseg::RichTextLines r;
    r.lineRects.emplace_back(0, 0, 400, 30);
    CTCSequence s = makeLine(40, 21);
    // Each variant differs from the first in a few places.
    for (size_t k = v; k < s.size(); k += 7) s[k].symbol = s[k].character = static_cast<char16_t>('a' + k % 26);
    r.lineSequences.push_back(std::move(s));
    r.lineSteps = {4};
    lines.ensembleResults.push_back(std::move(r));
  }
  for (auto _ : state) {
    lines.lineSequences.clear();
    imseg::SeqConfidenceVouter().visit(lines);
    benchmark::DoNotOptimize(lines.lineSequences.data());
  }
}

}  // namespace

BENCHMARK(BM_IsSymbolAllowed);
BENCHMARK(BM_SetSequence)->Arg(20)->Arg(120);
BENCHMARK(BM_AlignSeqs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Aligner)->Args({40, 1})->Args({40, 4})->Args({40, 16})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Aligner)->Args({2000, 16})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Vouter)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
