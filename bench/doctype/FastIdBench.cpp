// Figures of the fast national-ID path on a generated 1450 x 1100 page at
// 10000 px/m: the number locator over the four orientations (the page is
// found in the last one), and one whole 12700 with minimal stand-ins for the
// modules it calls (their own time excluded). Goal: 300 ms per page on one
// core.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "../../tests/doctype/NumberPages.h"
#include "doctype/fastid/DocNumberLocator.h"
#include "doctype/fastid/FastIdProcess.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

void LocatorFourOrientations(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat page = tavrin_test::renderNumberPageTurned(3);
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      cv::Mat working;
      docnumberdetectrus::Location l;
      if (docnumberdetectrus::locateDocNumber(page, i, working, l) == 0) break;
    }
  }
}
BENCHMARK(LocatorFourOrientations)->Unit(benchmark::kMillisecond);

// Answers the description request and the bind; every other command 0.
class StandIns : public moduleprocessgl::IProcessFunction {
 public:
  StandIns() : IProcessFunction({2700, 2411, 1301, 306, 651}) {}
  int process(int command, const TResultContainerList*, const char*, TResultContainerList** output,
              char** text) override {
    holder_.clear();
    if (output != nullptr) *output = &holder_.list();
    if (command == 2700) {
      TResultContainer c{};
      c.result_type = 64;
      c.buf_length = static_cast<uint32_t>(description_.size());
      c.buffer = reinterpret_cast<uint8_t*>(description_.data());
      holder_.addCopy(c);
    } else if (command == 1301) {
      TResultContainer c{};
      c.result_type = 70;
      c.buf_length = sizeof result_;
      c.buffer = reinterpret_cast<uint8_t*>(&result_);
      holder_.add(c);
    } else if (command == 306 && text != nullptr) {
      *text = answer_.data();
    }
    return 0;
  }

 private:
  std::string description_ = R"({"document": {"number": 1369317533}})";
  std::string answer_ = R"({"Result": true})";
  TBindPosition position_{0, 0, 0.9f, {}};
  TBindLayer layer_{0, 0, 0, 0, 1, &position_};
  TBindResult result_{1, &layer_};
  common::container::RclHolder holder_;
};

void FastIdPage(benchmark::State& state) {
  cv::setNumThreads(1);
  auto standIns = std::make_shared<StandIns>();
  common::modularity::ModuleOrchestrator::Instance().Register(standIns, 0x7a7700b3, "StandIns", {});
  cv::Mat view;
  cv::flip(tavrin_test::renderNumberPageTurned(1), view, 0);
  TRawImageContainer raw = rawImageFromMat(view, 0, 0);
  TResultContainer c{};
  c.result_type = 1;
  c.light = 6;
  c.buf_length = sizeof raw;
  c.buffer = reinterpret_cast<uint8_t*>(&raw);
  TResultContainerList list{1, &c};
  rusdocfastprocess::Process module;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    benchmark::DoNotOptimize(module.process(12700, &list, "{}", &out, &text));
  }
  FreeRawImageBlocks(raw);
  common::modularity::ModuleOrchestrator::Instance().Unregister(0x7a7700b3);
}
BENCHMARK(FastIdPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
