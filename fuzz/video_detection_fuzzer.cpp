// The video document detection on arbitrary input: the first bytes give a
// small frame's size, kind and resolution, the rest its pixels for the
// detector and the rectangle finder; the same bytes as text go to the full-
// frame video sensor's settings, device-type and update-image commands.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "korvane/videodetect/FullVideoSensor.h"

namespace {

fullvideosensor::FullVideoSensor& Sensor() {
  static fullvideosensor::FullVideoSensor* sensor = [] {
    auto* s = new fullvideosensor::FullVideoSensor();
    s->process(fullvideosensor::kCmdInit, nullptr, nullptr, nullptr, nullptr);
    return s;
  }();
  return *sensor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fullvideosensor;
  if (size < 5) return 0;
  const int cols = 1 + data[0] % 96, rows = 1 + data[1] % 96;
  const int32_t type = data[2] % 5;
  const int32_t ppm = 200 + data[3] * 100;
  const int32_t mode = data[4] % 10;
  std::vector<uint8_t> pixels(static_cast<size_t>(cols) * rows, 0);
  for (size_t i = 0; i < pixels.size() && 5 + i < size; ++i) pixels[i] = data[5 + i];
  const cv::Mat frame(rows, cols, CV_8UC1, pixels.data());

  VideoDetection detector;
  detector.m_ppm = ppm;
  detector.detectMode = mode;
  detector.waitingTimeMs = 0;
  detector.detectOnlyFormattedDoc = data[4] & 1;
  for (int i = 0; i < 3; ++i) {
    detector.analyzeFrame(frame, frame, i == 1 ? eIM_ImageDiffIR : type);
    VideoDetectionState state;
    detector.getState(state);
  }
  cv::Mat binary;
  cv::threshold(frame, binary, 127, 255, cv::THRESH_BINARY);
  DocumentDetect finder;
  finder.detectOnlyFormattedDoc = data[4] & 1;
  finder.contourMode = data[4] >> 6;
  finder.updatePixelTwins(ppm);
  cv::RotatedRect rect;
  DocumentPosition position;
  bool matched = false;
  finder.analyzeContour(binary, ppm, rect, position, matched);

  const std::string text(reinterpret_cast<const char*>(data) + 5, size - 5);
  FullVideoSensor& sensor = Sensor();
  char* reply = nullptr;
  // The sensor reads as many bytes a pixel as the frame's format takes.
  const int32_t format = 1 + data[2] % 8;
  std::vector<uint8_t> framePixels(pixels.size() * VideoFrameChannels(format), 0);
  for (size_t i = 0; i < framePixels.size() && 5 + i < size; ++i) framePixels[i] = data[5 + i];
  const VideoRawFrame raw{cols, rows, framePixels.data(), format};
  for (int command : {kCmdSetDetectMode, kCmdSetDeviceType, kCmdUpdateImage, kCmdGetNeedLight}) {
    try {
      sensor.process(command, reinterpret_cast<const TResultContainerList*>(&raw), text.c_str(), nullptr, &reply);
    } catch (const std::exception&) {
      // Type errors of the settings leave the command as the orchestrator
      // would catch them.
    }
  }
  return 0;
}
