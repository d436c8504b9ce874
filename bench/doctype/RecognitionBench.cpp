// Figures of document type recognition (2504) on one generated TD3 page with
// databases of the seven Utopia types and 100, 1,000 and 10,000 types
// derived from them (recpass-pack's perturbed types): with the page's MRZ
// (state and code narrow the list before the rectangle search) and without
// it (every type reaches the rectangle search, its templates shared with
// its base type or each its own; or only those the shipped network ranks
// first), and the rectangle search of one type alone. Goal: 100 ms a page at 1,000 types on one core.
// Without MRZ and network, many candidates are ranked by a coarse match of
// their first geometric rectangle and only the best go on to the full
// search. Each figure is of a page after the first; the first page, which
// decodes the database's templates, is given apart (firstPageMs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/files/FilePathCallback.h"
#include "doctype/recognition/RecPassExternal.h"
#include "doctype/recognition/RecPassPack.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/candidate_records.h"
#include "results/records/visual_field_records.h"

namespace {

const std::string kData = TAVRIN_SOURCE_DIR "/data/recpass";
const std::string kPage = TAVRIN_SOURCE_DIR "/tests/data/doctype/pages/1001.jpg";

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_SOURCE_DIR "/data/") + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Derived types copy their base's template files, so the search matches
// each shared template once a page; with `distinct` every derived type's
// templates differ from all others in one pixel, as the templates of
// unrelated types would, and each is matched on its own.
void makeTemplatesDistinct(RecPassExternal& m) {
  for (auto& [id, document] : m.rectFilter.storage().documents) {
    if (id < 100000) continue;
    auto* d = static_cast<recpass::IdentifyRectDocument*>(document);
    for (size_t i = 0; i < d->encodedTemplates.size(); ++i) {
      cv::Mat image = cv::imdecode(d->encodedTemplates[i], cv::IMREAD_UNCHANGED);
      if (image.empty()) continue;
      const int32_t pixel = (id * 4 + static_cast<int32_t>(i)) % static_cast<int32_t>(image.total());
      image.data[pixel * image.elemSize()] ^= 1;
      cv::imencode(".png", image, d->encodedTemplates[i]);
    }
  }
}

RecPassExternal& moduleWith(size_t perturbed, bool network = false, bool distinct = false) {
  static std::map<std::tuple<size_t, bool, bool>, std::unique_ptr<RecPassExternal>> modules;
  auto& m = modules[{perturbed, network, distinct}];
  if (!m) {
    std::ifstream in(kData + "/manifest.json");
    Json::Value manifest;
    Json::CharReaderBuilder b;
    std::string errors;
    Json::parseFromStream(b, in, &manifest, &errors);
    std::string error;
    const auto bytes = recpass::packManifest(manifest, kData, perturbed, error);
    m = std::make_unique<RecPassExternal>();
    m->loadDatabase(bytes.data(), bytes.size());
    if (distinct) makeTemplatesDistinct(*m);
    if (network) {
      SetFilePathFunction(&answerFromData);
      nuvex::initDnnHolderSync(m->network);
      SetFilePathFunction(nullptr);
    }
  }
  return *m;
}

struct PageInput {
  explicit PageInput(bool withMrz) {
    cv::Mat picture = cv::imread(kPage, cv::IMREAD_GRAYSCALE), stored;
    cv::flip(picture, stored, 0);
    raw = rawImageFromMat(stored, 11811, 11811);
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = sizeof raw;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    holder.add(c);
    if (!withMrz) return;
    fields[0] = TDocVisualExtendedField{};
    fields[1] = TDocVisualExtendedField{};
    fields[0].wFieldType = 1;
    fields[0].Buf_Text = state;
    fields[0].Buf_Length = 3;
    fields[1].wFieldType = 0;
    fields[1].Buf_Text = code;
    fields[1].Buf_Length = 1;
    info.nFields = 2;
    info.pArrayFields = fields;
    TResultContainer m{};
    m.result_type = 3;
    m.buf_length = sizeof info;
    m.buffer = reinterpret_cast<uint8_t*>(&info);
    holder.add(m);
  }
  ~PageInput() { FreeRawImageBlocks(raw); }
  char state[4] = "UTO";
  char code[2] = "P";
  TDocVisualExtendedField fields[2];
  TDocVisualExtendedInfo info{};
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

void recognise(benchmark::State& state, bool withMrz, bool network = false, bool distinct = false,
               bool everyTypeInFull = false) {
  RecPassExternal& m = moduleWith(static_cast<size_t>(state.range(0)), network, distinct);
  const size_t coarse = m.rectFilter.coarseCandidates;
  if (everyTypeInFull) m.rectFilter.coarseCandidates = 0;
  // With the network, only the types it ranks reach the rectangle search.
  const char* json = network ? R"({"recpassParam": {"addUnknownByDnn": false}})" : "{}";
  PageInput page(withMrz);
  int32_t found = 0;
  // The first page decodes the database's templates: timed apart.
  const auto start = std::chrono::steady_clock::now();
  {
    TResultContainerList* out = nullptr;
    m.process(12205, nullptr, nullptr, nullptr, nullptr);
    m.process(2504, &page.holder.list(), json, &out, nullptr);
  }
  state.counters["firstPageMs"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    m.process(12205, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(m.process(2504, &page.holder.list(), json, &out, nullptr));
    for (uint32_t i = 0; out && i < out->Count; ++i)
      if (out->List[i].result_type == 9) found = reinterpret_cast<const TOneCandidate*>(out->List[i].buffer)->ID;
  }
  state.counters["types"] = static_cast<double>(m.mainFilter.storage().mainDocuments.size() +
                                                m.mainFilter.storage().childDocuments.size());
  state.counters["rectStepTypes"] = static_cast<double>(m.candidateLists[recpass::kDnn].size());
  state.counters["networkReady"] = m.network.ready ? 1 : 0;
  state.counters["found1001"] = found == 1001 ? 1 : 0;
  m.rectFilter.coarseCandidates = coarse;
}

void BM_RecogniseWithMrz(benchmark::State& state) { recognise(state, true); }
void BM_RecogniseWithoutMrz(benchmark::State& state) { recognise(state, false); }
void BM_RecogniseWithoutMrzByNetwork(benchmark::State& state) { recognise(state, false, true); }
void BM_RecogniseWithoutMrzDistinctTemplates(benchmark::State& state) { recognise(state, false, false, true); }
// The same with every candidate searched in full, no coarse match first.
void BM_RecogniseWithoutMrzDistinctTemplatesInFull(benchmark::State& state) {
  recognise(state, false, false, true, true);
}

// The rectangle search of the page's own type alone.
void BM_RectSearchOneType(benchmark::State& state) {
  RecPassExternal& m = moduleWith(0);
  PageInput page(false);
  recpass::imageholder::ImageHolder holder;
  holder.setImages(&page.holder.list());
  for (auto _ : state) {
    std::map<int32_t, float> scores;
    std::vector<int32_t> rejected;
    m.rectFilter.search({1001}, {}, holder, scores, rejected, {{1001, 2}}, 0);
    benchmark::DoNotOptimize(scores);
  }
}

}  // namespace

BENCHMARK(BM_RecogniseWithMrz)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecogniseWithoutMrz)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecogniseWithoutMrzDistinctTemplates)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecogniseWithoutMrzDistinctTemplatesInFull)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecogniseWithoutMrzByNetwork)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectSearchOneType)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
