// The teaching road of the security-pattern module over the rendered Utopia
// cards (tests/data/patterns/utopia-card.teach.json: one key-point and one
// template pattern under white light): SetJSON, TeachMode 1, SaveBindEtalon,
// ProcessNewSample for 10, 30 and 100 samples (the 22 genuine cards in
// turn), Teach; the cards are read outside the timing. And SetData of a full
// other-lights store: 15 key-point descriptions of about 660 KB each (their
// Base64 members of low-entropy bytes, as taught descriptors compress) and
// the status record, about 10 MB flat. Times on one core; goals (teaching
// runs offline): Teach of 30 samples under 10 s, SetData of a full store
// under 200 ms.
#include <fstream>
#include <iterator>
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
#include "results/codecs/base64.h"


namespace {

using patterns::CPatterns;
using patterns::PatternDataRecord;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t Call(CPatterns& e, int32_t command, const void* input, void* output = nullptr) {
  return e.process(command, input, nullptr, output);
}

void BM_TeachRoad(benchmark::State& state) {
  cv::setNumThreads(1);
  patterns::RegisterPatternIdentification();
  patterns::RegisterPatternTeaching();
  std::vector<std::unique_ptr<teachtest::Card>> cards;
  for (int n = 1; n <= 22; ++n) {
    cards.push_back(std::make_unique<teachtest::Card>(std::string(TAVRIN_SECURITYSET_DIR) + "/genuine-" +
                                                      std::to_string(n)));
    if (!cards.back()->ok) {
      state.SkipWithError("rendered cards missing");
      return;
    }
  }
  std::string description = teachtest::UtopiaTeachDescription();
  const int samples = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CPatterns e;
    PatternDataRecord json{static_cast<uint32_t>(description.size() + 1),
                           static_cast<uint32_t>(description.size() + 1), 0, description.data()};
    int32_t code = Call(e, 924, &json);
    code |= Call(e, 902, nullptr, reinterpret_cast<void*>(intptr_t{1}));
    code |= Call(e, 908, cards[0]->list.get());
    for (int i = 0; i < samples; ++i) code |= Call(e, 903, cards[static_cast<size_t>(i % 22)]->list.get());
    code |= Call(e, 904, nullptr);
    if (code != 0) state.SkipWithError("a teaching command failed");
    benchmark::DoNotOptimize(e.otherStore.count);
  }
  state.counters["samples"] = samples;
}
BENCHMARK(BM_TeachRoad)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// A full other-lights store as a blob.
std::string FullStoreBlob(size_t& flatSize) {
  CPatterns e;
  cv::RNG rng(5);
  for (int id = 1; id <= 15; ++id) {
    std::string bytes(490000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i % 61) + (rng.uniform(0, 4) == 0 ? 1 : 0));
    Base64Encoder encoder(bytes.data(), bytes.size());
    std::string text = "{\"id\":" + std::to_string(id) + ",\"mode\":2,\"light\":6,\"rect\":\"1,1,20,20\"," +
                       "\"resolution\":8000,\"channel\":1,\"staticFlag\":true,\"cellInliersParams\":\"" +
                       encoder.Result() + "\"}";
    text.push_back('\0');
    patterns::PatternStore::addBytes(e.otherStore, 7, static_cast<int64_t>(text.size()),
                                     reinterpret_cast<const uint8_t*>(text.data()), id);
  }
  e.otherStatus = 77;
  PatternDataRecord r{};
  Call(e, 917, &r);
  std::string blob(r.size, '\0');
  PatternDataRecord g{r.size, 0, 0, blob.data()};
  Call(e, 915, &g);
  blob.resize(g.length);
  flatSize = patterns::PatternStore::flatSize(e.otherStore);
  return blob;
}

void BM_SetDataFullStore(benchmark::State& state) {
  cv::setNumThreads(1);
  patterns::RegisterPatternIdentification();
  patterns::RegisterPatternTeaching();
  size_t flat = 0;
  std::string blob = FullStoreBlob(flat);
  for (auto _ : state) {
    CPatterns e;
    PatternDataRecord r{static_cast<uint32_t>(blob.size()), static_cast<uint32_t>(blob.size()), 0, blob.data()};
    if (Call(e, 916, &r) != 0 || e.description.size() != 15) state.SkipWithError("SetData failed");
    benchmark::DoNotOptimize(e.description.size());
  }
  state.counters["flat_MB"] = static_cast<double>(flat) / 1e6;
  state.counters["blob_MB"] = static_cast<double>(blob.size()) / 1e6;
}
BENCHMARK(BM_SetDataFullStore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
