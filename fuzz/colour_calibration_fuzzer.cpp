// A packed colour calibration of any bytes through the compensation of a
// small raw frame in both generations, and the same bytes as settings text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "authenticity/config/ConfigFile.h"
#include "calibration/colour/ColorCompensation.h"
#include "calibration/colour/ColourSettings.h"
#include "calibration/colour/RawImageHelpers.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

namespace cc = colorcompensation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cc::CColorCompensation module;
  std::vector<uint8_t> packed(data, data + size);
  // Most inputs should reach the map readers: the size field is made right
  // when the first byte asks for it.
  if (size >= 4 && (data[0] & 1)) {
    const uint32_t n = static_cast<uint32_t>(size);
    std::memcpy(packed.data(), &n, 4);
  }
  cv::Mat mosaic(6, 4, CV_8U, cv::Scalar(90));
  TRawImageContainer frame{nullptr, nullptr};
  cc::matToRawImage(mosaic, &frame);
  for (uint32_t version : {0u, 0x80000000u}) {
    TDeviceTypeInfo device{};
    device.devType = 0xD662115;
    device.resultLightType = 6;
    device.bayerMatrix = 2;
    device.execLightCompensation = device.execColorCompensation = 1;
    device.calibrationVersion = version;
    common::container::RclHolder in;
    TResultContainer c{};
    c.result_type = cc::kBayer;
    c.light = 6;
    c.buffer = reinterpret_cast<uint8_t*>(&frame);
    c.buf_length = sizeof frame;
    in.add(c);
    c = TResultContainer{};
    c.result_type = cc::kColorCalibrationInfo;
    c.light = 6;
    c.buffer = packed.empty() ? nullptr : packed.data();
    c.buf_length = static_cast<uint32_t>(packed.size());
    in.add(c);
    c = TResultContainer{};
    c.result_type = cc::kDeviceType;
    c.buffer = reinterpret_cast<uint8_t*>(&device);
    c.buf_length = sizeof device;
    in.add(c);
    TResultContainerList* out = nullptr;
    module.process(1901, &in.list(), nullptr, &out, nullptr);
  }
  FreeRawImageBlocks(frame);
  try {
    cc::ColorCompensationSettings settings;
    cc::readColorCompensationText(settings, 0xD812115,
                                  std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const authconfig::ConfigFileError&) {
  }
  return 0;
}
