// Document location timed on one core: the pages detector alone and the
// network road of command 511 (help information, detector, positions) on an
// A4 scan at 300 dpi (2480 x 3508) and on a 1920 x 1080 camera frame. The
// images are held-out scenes of the tests scaled to those sizes. Goal: 60 ms
// per image. The classic road of 511 (preparation, segments, enumeration,
// scoring) on a 300 dpi A4 scan with an ID-1 card and on the frame, goal
// 150 ms, its preparation alone, and 523 per frame of a series, goal 60 ms.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "docloc/pipeline/ImagePreparation.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

// Turns a file name into a path under the data directory. `copy` writes no terminator, so it is
// added by hand; a path too long for the buffer is cut to leave room for it.
void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

cv::Mat scene(const char* name, int width, int height) {
  cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/" + name, cv::IMREAD_COLOR);
  cv::Mat sized, view;
  // Both sides are forced to the given size, so the proportions of the stored picture are not
  // kept.
  cv::resize(picture, sized, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
  // Flipped top to bottom: row 0 of the result is the lowest line of the picture, the row order of
  // a bottom-up bitmap.
  cv::flip(sized, view, 0);
  return view;
}

// The path function is installed before command 205, so that files the module asks for during that
// command are looked up in the data directory.
struct Fixture {
  Fixture() {
    cv::setNumThreads(1);
    SetFilePathFunction(&answerFromData);
    module.process(205, nullptr, nullptr, nullptr, nullptr);
  }
  Bounds module;
};

// One module serves all the benchmarks here. It is made on the first call, before the caller's
// timed loop, and what it keeps carries over from one benchmark to the next.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The first call decodes and scales all three pictures, whichever is asked for, so callers fetch
// their picture before the loop. Kind 0 is the A4 scan, 1 the frame, and other values the card.
const cv::Mat& image(int64_t kind) {
  static const cv::Mat a4 = scene("scenes/scene000_scan.jpg", 2480, 3508);
  static const cv::Mat frame = scene("scenes/scene001_frame.jpg", 1920, 1080);
  static const cv::Mat card = scene("heldout/scene005_scan.jpg", 2480, 3508);  // an ID-1 card
  return kind == 0 ? a4 : kind == 1 ? frame : card;
}

void BM_PagesDetector(benchmark::State& state) {
  Fixture& f = fixture();
  const cv::Mat& view = image(state.range(0));
  // Kept outside the loop so that the counter below can report the pages of the last pass.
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
  // 300 dpi in pixels per metre: 300 / 0.0254 = 11811.
  TRawImageContainer raw = rawImageFromMat(image(state.range(0)), 11811, 11811);
  common::container::RclHolder holder;
  TResultContainer c{};
  c.result_type = 1;
  c.light = 6;
  c.buf_length = 8;
  // The container points at `raw` itself, which must therefore stay alive and in place while the
  // module reads the list.
  c.buffer = reinterpret_cast<uint8_t*>(&raw);
  holder.add(c);
  TResultContainerList* out = nullptr;
  for (auto _ : state) {
    f.module.process(511, &holder.list(), nullptr, &out, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(state.range(0) == 0 ? "A4 scan 2480x3508" : "frame 1920x1080");
  // Read after the loop, so it describes the last pass; no list counts as 0 positions.
  state.counters["positions"] = out ? static_cast<double>(out->Count) : 0.0;
  FreeRawImageBlocks(raw);
}

// An input list with one image, whose pixel blocks are freed at the end of the scope. The
// container points at the member `raw`, so an object must not be copied or moved: the copy would
// refer to the old one and free the same blocks again.
struct Frame {
  Frame(const cv::Mat& view, int32_t ppm) {
    raw = rawImageFromMat(view, ppm, ppm);
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    holder.add(c);
  }
  ~Frame() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

// Arg 2: the A4 scan with an ID-1 card at 300 dpi; arg 1: the frame.
void BM_ClassicRoad511(benchmark::State& state) {
  Fixture& f = fixture();
  // The scan carries its 300 dpi as 11811 pixels per metre; the camera frame gets 0, having no
  // known resolution.
  Frame frame(image(state.range(0)), state.range(0) == 1 ? 0 : 11811);
  TResultContainerList* out = nullptr;
  for (auto _ : state) {
    // `detectByNN` set to false selects the classic road; `BM_NetworkRoad511` passes no parameters
    // at all.
    f.module.process(511, &frame.holder.list(), R"({"processParam":{"detectByNN":false}})", &out, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(state.range(0) == 1 ? "frame 1920x1080" : "A4 scan 2480x3508, ID-1");
  state.counters["positions"] = out ? static_cast<double>(out->Count) : 0.0;
}

void BM_ClassicPreparation(benchmark::State& state) {
  Fixture& f = fixture();
  const cv::Mat& view = image(state.range(0));
  const docloc::BoundsModeParams& block = f.module.config.lookup("BoundsMode_NoDPI_Perspective");
  // A copy, because the scale is set for this picture and the shared configuration must stay as
  // loaded for the other benchmarks.
  docloc::BoundsModeParams params = block;
  // Scales the shorter side to `WorkW`: the factor is `WorkW` / 1080 for the frame and `WorkW` /
  // 2480 for the scan.
  params.workScale = static_cast<float>(block.WorkW) / static_cast<float>(std::min(view.cols, view.rows));
  std::vector<cv::Mat> prepared;
  for (auto _ : state) {
    // Made anew in each pass, so that images prepared in one pass cannot shorten the next; within
    // a pass the modes share it.
    docloc::ImagesListProcess images;
    images.setSource(docloc::eBPI_WHITE, view);
    for (const auto& [name, mode] : f.module.config.processModes)
      docloc::prepareModeImages(images, mode, cv::Mat(), params, prepared);
    benchmark::DoNotOptimize(prepared.data());
  }
  state.SetLabel(state.range(0) == 1 ? "frame 1920x1080" : "A4 scan 2480x3508, ID-1");
}

// The same frame is sent again and again to the shared module with no reset between calls, so the
// passes follow each other as frames of one series.
void BM_Series523(benchmark::State& state) {
  Fixture& f = fixture();
  Frame frame(image(1), 0);
  TResultContainerList* out = nullptr;
  for (auto _ : state) {
    f.module.process(523, &frame.holder.list(),
                     R"({"boundsParam":{"processImageCountMax":3},"processParam":{"detectByNN":false}})", &out,
                     nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel("frame 1920x1080");
}

// Argument 2 picks the scan with the card, while the network benchmarks below use 0, the plain A4
// scan.
BENCHMARK(BM_ClassicRoad511)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicPreparation)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Series523)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagesDetector)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkRoad511)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
