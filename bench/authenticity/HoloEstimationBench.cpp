// The hologram estimation module's per-frame command 2657 on a 1280 x 720
// frame of a document with three hologram areas (15 x 10 mm each) and a
// document position for the viewing-angle coverage: the frames alternate
// between a neutral and a partly coloured look, so the areas stay tracked.
// The time is one frame on one core; "ms_per_frame" reports it. Goal: under
// 10 ms per frame. The second run lends a frame store and an element JSON,
// as the hologram and liveness module does while it collects a package.
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holoestim/HoloEstimation.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/document_position_records.h"

namespace {

constexpr int kPpm = 14953;  // 85.6 mm over 1280 pixels
const cv::Size kFrame(1280, 720);
// Each area lies inside the 1280 x 720 frame, since frame() cuts regions of interest from these
// rectangles: the last one ends at 950 + 224 = 1174 and 500 + 150 = 650.
const cv::Rect kAreas[3] = {{100, 80, 224, 150}, {600, 300, 224, 150}, {950, 500, 224, 150}};

// OpenCV's 8-bit HLS stores hue in half degrees, so h = 100 means 200 degrees. The result is in
// BGR order.
cv::Vec3b hls(int h, int l, int s) {
  cv::Mat one(1, 1, CV_8UC3, cv::Scalar(h, l, s)), bgr;
  cv::cvtColor(one, bgr, cv::COLOR_HLS2BGR);
  return bgr.at<cv::Vec3b>(0, 0);
}

cv::Mat frame(bool coloured) {
  cv::Mat m(kFrame, CV_8UC3);
  // The fixed seed gives both looks the same background, so they differ only in the coloured
  // bands.
  cv::RNG rng(11);
  rng.fill(m, cv::RNG::UNIFORM, cv::Scalar(120, 130, 140), cv::Scalar(160, 170, 180));
  for (const cv::Rect& a : kAreas) {
    const cv::Vec3b n = hls(20, 140, 40);
    m(a).setTo(cv::Scalar(n[0], n[1], n[2]));
    if (coloured) {
      const cv::Vec3b c = hls(100, 128, 255);
      // The band is 112 x 12 of the area's 224 x 150 pixels, or 4 percent, and the rest keeps the
      // neutral colour.
      m(cv::Rect(a.x, a.y + 60, a.width / 2, 12)).setTo(cv::Scalar(c[0], c[1], c[2]));
    }
  }
  return m;
}

std::string relRect(const cv::Rect& r) {
  // Pixels become billionths of a metre, truncated: 100 px gives 6687621. The product needs 64
  // bits, as 100 * 1000000000 already overflows 32.
  const auto unit = [](int px) { return std::to_string(static_cast<int64_t>(px) * 1000000000LL / kPpm); };
  // Heights count up from the frame's lower edge, so top exceeds bottom: the first area runs from
  // 720 - 80 = 640 down to 490 pixels before conversion.
  return unit(r.x) + "," + unit(kFrame.height - r.y) + "," + unit(r.x + r.width) + "," +
         unit(kFrame.height - r.y - r.height);
}

// The list and its records point into this object's own members, so a Page must stay in place,
// uncopied, while a command uses its list.
struct Page {
  TRawImageContainer raw{};
  Json::Value description;
  TDocumentPosition position{};
  TResultContainer records[3]{};
  TResultContainerList list{3, records};
  explicit Page(const cv::Mat& topDown) {
    cv::Mat stored;
    // Rows are stored bottom-up, while kAreas and the corners below count y downwards.
    cv::flip(topDown, stored, 0);
    raw = rawImageFromMat(stored, kPpm, kPpm);
    Json::Value& rects = description["document"]["graphicRects"];
    for (int i = 0; i < 3; ++i) {
      Json::Value e;
      e["fieldType"] = 209;
      e["number"] = i + 1;
      e["relRect"] = relRect(kAreas[i]);
      rects.append(e);
    }
    // The lower edge spans 1068 - 212 = 856 pixels but the upper one only 1050 - 230 = 820, which
    // gives the page a tilted outline.
    position.Width = 856;
    position.Height = 540;
    position.LeftBottom = POINT{212, 630};
    position.RightBottom = POINT{1068, 630};
    position.RightTop = POINT{1050, 90};
    position.LeftTop = POINT{230, 90};
    records[0] = TResultContainer{};
    records[0].result_type = 1;
    records[0].light = 6;
    records[0].buffer = reinterpret_cast<uint8_t*>(&raw);
    records[0].buf_length = sizeof(raw);
    records[1] = TResultContainer{};
    records[1].result_type = 63;
    // The buffer carries the address of the live Json::Value, not serialised text.
    records[1].buffer = reinterpret_cast<uint8_t*>(&description);
    records[1].buf_length = 8;
    records[2] = TResultContainer{};
    records[2].result_type = 85;
    records[2].buffer = reinterpret_cast<uint8_t*>(&position);
    records[2].buf_length = sizeof(position);
  }
  ~Page() { FreeRawImageBlocks(raw); }
};

void run(benchmark::State& state, bool lend) {
  cv::setNumThreads(1);
  Page neutral(frame(false));
  Page coloured(frame(true));
  choloestimation::CHoloEstimation module;
  module.process(205, nullptr, nullptr, nullptr, nullptr);
  choloestimation::FrameStore store;
  nlohmann::json element = nlohmann::json::object();
  TResultContainer lent[2]{};
  lent[0].result_type = lent[1].result_type = 64;
  lent[0].buf_length = lent[1].buf_length = 8;
  lent[0].buffer = reinterpret_cast<uint8_t*>(&store);
  lent[1].buffer = reinterpret_cast<uint8_t*>(&element);
  TResultContainerList storeList{1, &lent[0]}, elementList{1, &lent[1]};
  if (lend) {
    // The module receives addresses of run()'s locals, so both objects have to outlive the frame
    // loop.
    module.process(2669, &storeList, nullptr, nullptr, nullptr);
    module.process(2670, &elementList, nullptr, nullptr, nullptr);
  }
  int64_t frames = 0;
  int64_t failures = 0;
  double milliseconds = 0.0;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    Page& page = frames % 2 == 0 ? neutral : coloured;
    const auto start = std::chrono::steady_clock::now();
    if (module.process(2657, &page.list, nullptr, &out, nullptr) != 0) ++failures;
    // Only the process call is summed here, failed calls included. Clearing the store stays out of
    // ms_per_frame but counts in the library's own loop time.
    milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Emptying the store once it holds more than 64 entries bounds memory on long runs, and the
    // lent object keeps its address.
    if (lend && store.size() > 64) store.clear();
    ++frames;
  }
  state.counters["ms_per_frame"] = frames > 0 ? milliseconds / static_cast<double>(frames) : 0.0;
  // Read after the loop, this is the area count left by the last frame.
  state.counters["areas"] = static_cast<double>(module.areas().size());
  state.counters["failed_frames"] = static_cast<double>(failures);
}

void BM_HoloEstimationFrame(benchmark::State& state) { run(state, false); }
void BM_HoloEstimationFrameLent(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_HoloEstimationFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoloEstimationFrameLent)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
