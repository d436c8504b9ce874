// The hologram estimation module over arbitrary texts: the text as the
// request (and description) of two frames, then as the metadata of a stored
// series re-checked with 2671.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "authenticity/holoestim/HoloEstimation.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  cv::Mat image(60, 80, CV_8UC3, cv::Scalar(90, 140, 200));
  image(cv::Rect(10, 10, 30, 20)).setTo(cv::Scalar(20, 250, 30));
  TRawImageContainer raw = rawImageFromMat(image, 5000, 5000);
  TResultContainer record{};
  record.result_type = 1;
  record.light = 6;
  record.buffer = reinterpret_cast<uint8_t*>(&raw);
  record.buf_length = sizeof(raw);
  TResultContainerList list{1, &record};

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
  module.process(2669, &storeList, nullptr, nullptr, nullptr);
  module.process(2670, &elementList, nullptr, nullptr, nullptr);
  for (int i = 0; i < 2; ++i) {
    TResultContainerList* out = nullptr;
    module.process(2657, &list, text.c_str(), &out, nullptr);
  }
  TResultContainerList* out = nullptr;
  module.process(2658, nullptr, nullptr, &out, nullptr);

  nlohmann::json metadata = nlohmann::json::parse(text, nullptr, false);
  if (!metadata.is_discarded()) {
    element = metadata;
    store[0] = image.clone();
    store[1] = image.clone();
    module.process(2671, &list, nullptr, &out, nullptr);
  }
  FreeRawImageBlocks(raw);
  return 0;
}
