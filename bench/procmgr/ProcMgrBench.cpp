// Overhead of the processing manager on a frame (12101) and an image
// request (12104): preparation, image input, scenario parameters and answer
// assembly around a scenario manager that answers at once. Four 2000 x 1400
// images (three colour, one infrared grey) come as input containers. Goal: 12101 under 2 ms on one core
// (a frame every 10 ms leaves the rest to the pipeline).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "common/images/dib_mat.h"
#include "common/images/image_lists.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/manager/ProcMgr.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;

class InstantScenarioManager : public moduleprocessgl::IProcessFunction {
 public:
  InstantScenarioManager() : IProcessFunction({12201, 12204, 12205, 12209, 12212, 2704, 13801}) {}
  int process(int command, const TResultContainerList*, const char*, TResultContainerList** output,
              char** text) override {
    if (command == 2704 || command == 13801) return 1;
    if (output != nullptr) *output = &empty_.list();
    if (text != nullptr) *text = answer_;
    return 0;
  }

 private:
  RclHolder empty_;
  char answer_[32] = "{\"ProcessingFinished\":0}";
};

struct Setup {
  Setup() {
    auto& o = ModuleOrchestrator::Instance();
    o.RegisterModule<procmgr::ProcMgr>();
    o.RegisterModule<InstantScenarioManager>();
    const uint32_t lights[] = {6, 24, 128, 6};
    for (uint32_t i = 0; i < 4; ++i) {
      // Infrared images come grey from a reader, the others in colour.
      TRawImageContainer* image = rclhelp::createRawImage(2000, 1400, lights[i] == 24 ? 1 : 3);
      cv::Mat view = common::images::WrapDib(image->bmi, image->bits);
      cv::randu(view, 0, 255);
      image->bmi->bmiHeader.biXPelsPerMeter = 11811;
      image->bmi->bmiHeader.biYPelsPerMeter = 11811;
      common::images::AddOwnedRawImage(images, *image, 1, lights[i], i == 3 ? 1 : 0);
      delete image;
    }
  }
  RclHolder images;
};

Setup& shared() {
  static Setup setup;
  return setup;
}

void RunCommand(benchmark::State& state, int command, const char* json) {
  Setup& s = shared();
  auto& o = ModuleOrchestrator::Instance();
  for (auto _ : state) {
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    const int result = o.Call(command, &s.images.list(), json, &output, &text);
    if (result != 0) state.SkipWithError("the manager did not answer 0");
    benchmark::DoNotOptimize(text);
  }
}

void BM_ProcessFrame(benchmark::State& state) {
  RunCommand(state, 12101, R"({"processParam":{"scenario":"MrzOrOcr","timeout":3000,"log":false}})");
}
void BM_ProcessImage(benchmark::State& state) {
  RunCommand(state, 12104, R"({"processParam":{"scenario":"FullProcess","log":false}})");
}

BENCHMARK(BM_ProcessFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
