// Document location timed on one core: the pages detector alone and the
// network road of command 511 (help information, detector, positions) on an
// A4 scan at 300 dpi (2480 x 3508) and on a 1920 x 1080 camera frame. The
// images are held-out scenes of the tests scaled to those sizes. Goal: 60 ms
// per image.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

cv::Mat scene(const char* name, int width, int height) {
  cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/" + name, cv::IMREAD_COLOR);
  cv::Mat sized, view;
  cv::resize(picture, sized, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
  cv::flip(sized, view, 0);
  return view;
}

struct Fixture {
  Fixture() {
    cv::setNumThreads(1);
    SetFilePathFunction(&answerFromData);
    module.process(205, nullptr, nullptr, nullptr, nullptr);
  }
  Bounds module;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

const cv::Mat& image(int64_t kind) {
  static const cv::Mat a4 = scene("scene000_scan.jpg", 2480, 3508);
  static const cv::Mat frame = scene("scene001_frame.jpg", 1920, 1080);
  return kind == 0 ? a4 : frame;
}

void BM_PagesDetector(benchmark::State& state) {
  Fixture& f = fixture();
  const cv::Mat& view = image(state.range(0));
  std::vector<nuvex::DetectedPage> pages;
  for (auto _ : state) {
    f.module.pagesDetector().process(view, pages);
    benchmark::DoNotOptimize(pages.data());
  }
  state.SetLabel(state.range(0) == 0 ? "A4 scan 2480x3508" : "frame 1920x1080");
  state.counters["pages"] = static_cast<double>(pages.size());
}

void BM_NetworkRoad511(benchmark::State& state) {
  Fixture& f = fixture();
  TRawImageContainer raw = rawImageFromMat(image(state.range(0)), 11811, 11811);
  common::container::RclHolder holder;
  TResultContainer c{};
  c.result_type = 1;
  c.light = 6;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(&raw);
  holder.add(c);
  TResultContainerList* out = nullptr;
  for (auto _ : state) {
    f.module.process(511, &holder.list(), nullptr, &out, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(state.range(0) == 0 ? "A4 scan 2480x3508" : "frame 1920x1080");
  state.counters["positions"] = out ? static_cast<double>(out->Count) : 0.0;
  FreeRawImageBlocks(raw);
}

BENCHMARK(BM_PagesDetector)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkRoad511)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
