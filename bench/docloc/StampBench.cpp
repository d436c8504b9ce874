// The stamp networks ("DNNBD.dat") timed on one core: command 525 (entry
// stamps: detector, then segmentator per stamp) on the generated observation
// page with two entry stamps, and command 526 (registration stamps) on the
// generated registration page (tests/data/nn/docloc/stamps). The held-out
// figures of the training run (rendered pages only) are reported as counters
// from the archive's "training.json".
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "face/DnnInitializer.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "../../tests/support/HostPage.h"

namespace {

// Given to the module as its file lookup: the name is joined to the data directory, cut if need be
// to fit the buffer, and always terminated, which `copy` alone does not do.
void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Loads a page picture and hands it to the base at 11811 pixels per metre, which is 300 dpi;
// `Command` passes the base's `holder` as input.
struct Page : tavrin_test::HostPage {
  explicit Page(const char* name)
      : HostPage(cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/nn/docloc/stamps/" + name, cv::IMREAD_COLOR),
                 11811) {}
};

// Shared by both commands, so whatever the module has loaded for one is still there for the other.
Bounds& module() {
  static Bounds bounds;
  return bounds;
}

nlohmann::json training() {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/DNNBD.dat", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // Held in a named string because the reader is given a pointer into it and must find the bytes
  // there when the entry is read.
  const std::string bytes = s.str();
  ZipArchiveReader zip;
  std::string text;
  // The two calls report in opposite ways: `open` answers true on success, `readEntryText` zero.
  // On failure the result is a null value.
  if (!zip.open(bytes.data(), bytes.size()) || zip.readEntryText("training.json", text)) return {};
  // With exceptions switched off, bad text gives a discarded value; like null it is not an object,
  // so `Command` leaves the held-out counters out.
  return nlohmann::json::parse(text, nullptr, false);
}

void Command(benchmark::State& state, int command, const char* name) {
  cv::setNumThreads(1);
  SetFilePathFunction(&answerFromData);
  Page page(name);
  TResultContainerList* out = nullptr;
  // An untimed call first, so that work done once on first use stays out of the figure. It needs
  // the path function set above.
  int code = module().process(command, &page.holder.list(), nullptr, &out, nullptr);
  for (auto _ : state) {
    code = module().process(command, &page.holder.list(), nullptr, &out, nullptr);
    benchmark::DoNotOptimize(out);
  }
  uint32_t positions = 0;
  // Counts the containers of type 85 from the last call; a null list leaves the count at 0.
  for (uint32_t i = 0; out != nullptr && i < out->Count; ++i) positions += out->List[i].result_type == 85 ? 1 : 0;
  state.counters["answer"] = code;
  state.counters["positions"] = positions;
  const nlohmann::json t = training();
  // Each command reports its own sections of the file. `t` is const, so a lookup cannot add a
  // missing key: the keys named here must be present.
  if (t.is_object() && command == 525) {
    state.counters["heldOutRecall"] = t["detector"]["heldOut"]["recall"].get<double>();
    state.counters["heldOutPrecision"] = t["detector"]["heldOut"]["precision"].get<double>();
    state.counters["heldOutStampIoU"] = t["segmentator"]["heldOutStampIoU"].get<double>();
  } else if (t.is_object()) {
    state.counters["heldOutStampIoU"] = t["registration"]["heldOutStampIoU"].get<double>();
  }
}

void EntryStamps525(benchmark::State& state) { Command(state, 525, "entry_page.png"); }
void RegistrationStamps526(benchmark::State& state) { Command(state, 526, "registration_page.png"); }

}  // namespace

BENCHMARK(EntryStamps525)->Unit(benchmark::kMillisecond);
BENCHMARK(RegistrationStamps526)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
