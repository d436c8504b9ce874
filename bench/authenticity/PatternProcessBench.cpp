// Process (900) of the security-pattern module on an ID-1 page at 300 dpi
// (11811 pixels per metre, the rendered Utopia cards scaled to 1011 x 638)
// under white, infrared and UV light, with references taught from the
// first ten genuine cards by the teaching commands, as tools/pattern-teach
// does: the blank (luminescence mask, false luminescence and printed
// watermarks) and 0, 5 or 15 mixed patterns (key-point patterns under
// white and UV light, template patterns under white light). Each Process
// call on cards 11..22 in turn is timed on its own, one core; the figures
// are the median and the 95th percentile of the calls. Goal: 200 ms with
// 15 patterns. Teaching and the reading of the cards stay outside the
// timing.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/Identification.h"
#include "authenticity/patterns/elements/PatternTeaching.h"
#include "authenticity/patterns/teach/TeachFixture.h"

namespace {

using patterns::CPatterns;
using teachtest::Card;

constexpr int32_t kPpm = 11811;

// The patterns in the order they are taken: every prefix mixes the kinds.
// Rectangles in millimetres as the teaching description has them.
struct PoolEntry {
  int light;
  bool templateMatching;
  const char* rect;
};
const PoolEntry kPool[] = {
    {6, false, "28,27,58,33"},    // "UTOPIA" print
    {6, true, "28,3,58,9"},       // colour strip
    {128, false, "31,36,45,49"},  // UV logo
    {6, false, "29,15,57,25"},    // lined area
    {128, false, "29,3,81,13"},   // UV band of wavy lines
    {6, false, "5,19,23,43"},     // portrait
    {6, true, "50,42,60,50"},     // ink patch
    {128, false, "63,7,79,27"},   // ghost photo under UV
    {6, false, "63,7,79,27"},     // ghost photo
    {6, true, "5,19,23,43"},      // portrait as a template
    {128, false, "5,19,23,43"},   // portrait under UV
    {6, false, "50,42,60,50"},    // ink patch
    {6, true, "29,15,57,25"},     // lined area as a template
    {128, false, "55,3,81,13"},   // right half of the UV band
    {6, false, "28,3,58,9"},      // colour strip
};

std::string Description(int count) {
  std::string uv, other;
  for (int i = 0; i < count; ++i) {
    const PoolEntry& p = kPool[i];
    std::string entry = "{\"id\":" + std::to_string(21 + i) + ",\"mode\":2,\"light\":" + std::to_string(p.light) +
                        ",\"rect\":\"" + p.rect + "\",\"staticFlag\":true,\"criticalFlag\":true,\"templateMatching\":" +
                        (p.templateMatching ? "true" : "false") + ",\"threshOk\":60}";
    std::string& list = p.light == 128 ? uv : other;
    list += (list.empty() ? "" : ",") + entry;
  }
  return R"({"patterns":{"blank":{"checkFalseLum":true,"wholePageLum":false,"checkFalseWatermarks":true},)"
         R"("uvObjects":[)" + uv + R"(],"otherObjects":[)" + other + "]}}";
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t k = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(k, v.size() - 1)];
}

void BM_Process(benchmark::State& state) {
  cv::setNumThreads(1);
  patterns::RegisterPatternIdentification();
  patterns::RegisterPatternTeaching();
  patterns::GetMaskLumData()->clear();
  std::vector<std::unique_ptr<Card>> cards;
  for (int n = 1; n <= 22; ++n) {
    cards.push_back(std::make_unique<Card>(teachtest::Genuine(n), cv::Mat(), kPpm));
    if (!cards.back()->ok) {
      state.SkipWithError("rendered cards missing");
      return;
    }
  }
  const int count = static_cast<int>(state.range(0));
  CPatterns e;
  // Teaching as the tool does: the mask first, then the etalons and every
  // card as a sample. Results are not judged here: the runs below count
  // what the references check.
  teachtest::SetJson(e, Description(count));
  teachtest::TeachMode(e, 0);
  for (int i = 0; i < 10; ++i) e.process(903, cards[static_cast<size_t>(i)]->list.get(), nullptr, nullptr);
  e.process(904, nullptr, nullptr, nullptr);
  teachtest::TeachMode(e, 1);
  e.process(907, cards[0]->list.get(), nullptr, nullptr);
  e.process(908, cards[0]->list.get(), nullptr, nullptr);
  for (int i = 0; i < 10; ++i) e.process(903, cards[static_cast<size_t>(i)]->list.get(), nullptr, nullptr);
  e.process(904, nullptr, nullptr, nullptr);

  std::vector<double> ms;
  size_t next = 10;
  int64_t elements = 0, passed = 0, runs = 0;
  for (auto _ : state) {
    Card& card = *cards[next];
    next = next + 1 < cards.size() ? next + 1 : 10;
    const auto t0 = std::chrono::steady_clock::now();
    const teachtest::Verdict v = teachtest::Process(e, card.list.get());
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1000.0);
    if (v.code != 0) {
      state.SkipWithError("Process failed");
      break;
    }
    ++runs;
    elements += static_cast<int64_t>(v.elements.size());
    for (const auto& el : v.elements) passed += el[1] == 1 ? 1 : 0;
  }
  state.counters["patterns"] = count;
  state.counters["described"] = static_cast<double>(e.description.size());
  state.counters["elements_per_run"] = runs > 0 ? static_cast<double>(elements) / static_cast<double>(runs) : 0;
  state.counters["passed_per_run"] = runs > 0 ? static_cast<double>(passed) / static_cast<double>(runs) : 0;
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p95_ms"] = Percentile(ms, 0.95);
  patterns::GetMaskLumData()->clear();
}
BENCHMARK(BM_Process)->Arg(0)->Arg(5)->Arg(15)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
