// Shared helpers of the calibration module tests: the shipped settings, raw
// image containers over matrices, and result containers.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <opencv2/core/mat.hpp>

#include "calibration/geometry/CalibrationIni.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"
#include "results/result_container.h"

inline std::string shippedSettingsText() {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/Calibration.ini", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shipped settings with one more device type that uses the 40 x 30
// target section.
inline std::string settingsWithDevice(const std::string& key) {
  std::string text = shippedSettingsText();
  const std::string anchor = "\"0x00000001\": \"resolution\"";
  const size_t at = text.find(anchor);
  if (at != std::string::npos) text.insert(at + anchor.size(), ",\n    \"" + key + "\": \"target40x30\"");
  return text;
}

// Loads the shipped settings for the test and drops them afterwards.
struct ShippedSettings {
  explicit ShippedSettings(const std::string& text = shippedSettingsText()) {
    calibration::CCalibrationIni::instance().reset();
    ok = calibration::CCalibrationIni::instance().loadFromText(text) == 0;
  }
  ~ShippedSettings() { calibration::CCalibrationIni::instance().reset(); }
  bool ok = false;
};

// A raw image container owning a copy of the matrix.
struct OwnedRaw {
  explicit OwnedRaw(const cv::Mat& m, int32_t ppm = 0) { rawImageAssignFromMat(m, ppm, &raw); }
  ~OwnedRaw() { FreeRawImageBlocks(raw); }
  OwnedRaw(const OwnedRaw&) = delete;
  OwnedRaw& operator=(const OwnedRaw&) = delete;
  cv::Mat view() { return matViewOfRawImage(&raw); }
  TResultContainer container(uint32_t light, uint32_t listIndex = 0, uint32_t page = 0) {
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = sizeof(TRawImageContainer);
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    c.list_idx = listIndex;
    c.page_idx = page;
    return c;
  }
  TRawImageContainer raw{nullptr, nullptr};
};

inline TResultContainer bytesContainer(uint32_t type, void* data, size_t length, uint32_t page = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = static_cast<uint32_t>(length);
  c.buffer = static_cast<uint8_t*>(data);
  c.page_idx = page;
  return c;
}
