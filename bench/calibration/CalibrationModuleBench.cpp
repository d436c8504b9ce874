// The calibration module's commands on the rendered 40 x 30 board: 12404 on
// a 2592 x 1944 colour page after a device calibration (the map build of the
// page size happens in the warm-up call, outside the timing), 12417 on the
// four 1296 x 972 planes of a raw frame after a zoom calibration, and one
// zoom calibration (calcResolution_Join through 12413).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/geometry/Calibration.h"
#include "calibration/geometry/CalibrationIni.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;

cv::Mat board() {
  static const cv::Mat image =
      cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/calibration/board40.png", cv::IMREAD_COLOR);
  return image;
}

bool loadSettings() {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/Calibration.ini", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return calibration::CCalibrationIni::instance().loadFromText(text.str()) == 0;
}

struct Raw {
  explicit Raw(const cv::Mat& m) { rawImageAssignFromMat(m, 0, &raw); }
  ~Raw() { FreeRawImageBlocks(raw); }
  TResultContainer container(uint32_t light, uint32_t type = 1) {
    TResultContainer c{};
    c.result_type = type;
    c.light = light;
    c.buf_length = sizeof raw;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    return c;
  }
  TRawImageContainer raw{nullptr, nullptr};
};

void BM_TransformPage(benchmark::State& state) {
  if (board().empty() || !loadSettings()) {
    state.SkipWithError("board or settings missing");
    return;
  }
  calibration::CCalibration module;
  Raw white(board()), infrared(board());
  RclHolder shots;
  shots.add(white.container(6));
  shots.add(infrared.container(0x18));
  if (module.process(12401, &shots.list(), "{\"deviceID\": 0}", nullptr, nullptr) != 0) {
    state.SkipWithError("calibration failed");
    return;
  }
  cv::Mat page;
  cv::resize(board(), page, cv::Size(2592, 1944), 0, 0, cv::INTER_LINEAR);
  Raw image(page);
  RclHolder input;
  input.add(image.container(6));
  TResultContainerList* out = nullptr;
  module.process(12404, &input.list(), nullptr, &out, nullptr);  // builds the page size's maps
  for (auto _ : state) {
    if (module.process(12404, &input.list(), nullptr, &out, nullptr) != 0) state.SkipWithError("12404 failed");
  }
}
BENCHMARK(BM_TransformPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// A zoom calibration of the board, its data loaded into the store of device 1.
bool calibrateZoom(calibration::CCalibration& module) {
  Raw image(board());
  RclHolder input;
  input.add(image.container(6));
  TResultContainerList* out = nullptr;
  if (module.process(12413, &input.list(), "{\"squareSize\": 2.0, \"zoomID\": 1000, \"devID\": 1}", &out,
                     nullptr) != 0 ||
      out == nullptr || out->Count == 0)
    return false;
  RclHolder data;
  data.add(out->List[0]);
  return module.process(12408, &data.list(), "{\"deviceId\": 1}", nullptr, nullptr) == 0;
}

void BM_ProcessRawFourPlanes(benchmark::State& state) {
  if (board().empty() || !loadSettings()) {
    state.SkipWithError("board or settings missing");
    return;
  }
  calibration::CCalibration module;
  if (!calibrateZoom(module)) {
    state.SkipWithError("zoom calibration failed");
    return;
  }
  cv::Mat grey, plane;
  cv::cvtColor(board(), grey, cv::COLOR_BGR2GRAY);
  cv::resize(grey, plane, cv::Size(1296, 972));
  Raw red(plane), green1(plane), green2(plane), blue(plane);
  RclHolder input;
  for (Raw* r : {&red, &green1, &green2, &blue}) input.add(r->container(6, 24));
  const char* json = "{\"zoomID\": 1000, \"devID\": 1, \"mode\": 3}";
  module.process(12417, &input.list(), json, nullptr, nullptr);  // prepares the maps of the size
  for (auto _ : state) {
    if (module.process(12417, &input.list(), json, nullptr, nullptr) != 0) state.SkipWithError("12417 failed");
  }
}
BENCHMARK(BM_ProcessRawFourPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZoomCalibration(benchmark::State& state) {
  if (board().empty() || !loadSettings()) {
    state.SkipWithError("board or settings missing");
    return;
  }
  for (auto _ : state) {
    calibration::CCalibration module;
    if (!calibrateZoom(module)) state.SkipWithError("zoom calibration failed");
  }
}
BENCHMARK(BM_ZoomCalibration)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
