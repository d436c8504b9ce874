// Figures of the perforated-number reader: one command 13201 per rendered
// nine-digit field (1 mm holes, 1.5 mm character gap) with the shipped hole
// font, on one core: plain at 7000 px/m, with colour removal on a coloured
// page, mirrored with the second attempt, and at 14000 px/m (halved first).
// Goal: 50 ms per field.
#include <benchmark/benchmark.h>

#include <fstream>

#include <json/json.h>
#include <opencv2/core.hpp>

#include "../../tests/doctype/PerforatedFields.h"
#include "common/files/FilePathCallback.h"
#include "doctype/perforation/PerforationGl.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_SOURCE_DIR "/data/") + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

void ReadField(benchmark::State& state) {
  cv::setNumThreads(1);
  SetFilePathFunction(&answerFromData);
  perforation::PerforationGl module;
  if (module.process(205, nullptr, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("\"Perforation.json\" was not loaded");
    return;
  }
  SetFilePathFunction(nullptr);
  std::ifstream in(TAVRIN_SOURCE_DIR "/data/Perforation.json");
  Json::Value fonts;
  Json::Reader().parse(in, fonts);
  tavrin_test::PerforatedFieldStyle style;
  std::string mask = "{_@16(Holes5x3;1;1.5)@}DDDDDDDDD";
  switch (state.range(0)) {
    case 1:
      style.page = cv::Scalar(40, 150, 210);
      mask = "{_@16(Holes5x3;1;1.5;1)@}DDDDDDDDD";
      break;
    case 2:
      style.mirrored = true;
      mask = "{_@16(Holes5x3;1;1.5;0;inv)@}DDDDDDDDD";
      break;
    case 3:
      style.resolution = 14000;
      break;
    default:
      break;
  }
  const cv::Mat picture =
      tavrin_test::renderPerforatedField("123456789", module.glyphs().at("Holes5x3"), fonts["fonts"][0], style);
  cv::Mat stored;
  cv::flip(picture, stored, 0);
  TRawImageContainer raw = rawImageFromMat(stored, style.resolution, style.resolution);
  TResultContainer c{};
  c.result_type = 1;
  c.light = 6;
  c.buf_length = sizeof raw;
  c.buffer = reinterpret_cast<uint8_t*>(&raw);
  TResultContainerList list{1, &c};
  int64_t read = 0;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    if (module.process(13201, &list, mask.c_str(), &out, nullptr) == 0 && out != nullptr && out->Count == 1) ++read;
  }
  state.counters["read"] = benchmark::Counter(static_cast<double>(read) / static_cast<double>(state.iterations()));
  FreeRawImageBlocks(raw);
}
BENCHMARK(ReadField)->ArgName("plain0_colour1_mirror2_fine3")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
