// Helpers of the module's tests: the built image-primitive libraries bound
// in this process, the rendered test pages, and raw-image containers over
// bottom-up pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/images/image_formats.h"
#include "support/BuiltPrimitives.h"
#include "support/GzipPnm.h"
#include "quorzel/ipp_binding.h"
#include "quorzel/module_paths.h"
#include "quorzel/mrz_records.h"
#include "quorzel/record_memory.h"

namespace halvorex_test {

using test_support::BindBuiltPrimitives;

#define HX_REQUIRE_PRIMITIVES() \
  if (!::halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built"

// A rendered page: gzip-compressed binary PGM or PPM, top row first; PPM
// samples come back as blue, green, red.
inline cv::Mat LoadPage(const std::string& name) {
  return test_support::LoadGzipPnm(std::string(TAVRIN_TEST_DATA_DIR) + "/halvorex/" + name);
}

// A raw image in the modules' form: a bottom-up copy of a top-down matrix
// with its header, freed with the object.
struct RawImage {
  TRawImageContainer raw{nullptr, nullptr};
  RawImage(const cv::Mat& topDown, int32_t pelsPerMeter = 0) {
    const int bits = topDown.channels() == 3 ? 24 : 8;
    if (bits == 8)
      quorzel::CreateGray8Header(raw.bmi, topDown.rows, topDown.cols);
    else
      quorzel::CreateRGB24Header(raw.bmi, topDown.rows, topDown.cols);
    raw.bmi->bmiHeader.biXPelsPerMeter = pelsPerMeter;
    raw.bmi->bmiHeader.biYPelsPerMeter = pelsPerMeter;
    const int stride = static_cast<int>(raw.bmi->bmiHeader.biSizeImage / topDown.rows);
    raw.bits = static_cast<uint8_t*>(quorzel::AllocRecordMemory(raw.bmi->bmiHeader.biSizeImage));
    for (int y = 0; y < topDown.rows; ++y)
      std::memcpy(raw.bits + size_t(topDown.rows - 1 - y) * stride, topDown.ptr(y), topDown.cols * topDown.elemSize());
  }
  ~RawImage() { quorzel::FreeRawImage(&raw); }
  RawImage(const RawImage&) = delete;
  RawImage& operator=(const RawImage&) = delete;
  int stride() const { return static_cast<int>(raw.bmi->bmiHeader.biSizeImage / raw.bmi->bmiHeader.biHeight); }
};

// A container list built up case by case.
struct Containers {
  std::vector<TResultContainer> items;
  TResultContainerList list{0, nullptr};
  void Add(uint32_t type, uint32_t light, void* buffer) {
    TResultContainer c{};
    c.result_type = type;
    c.light = light;
    c.buffer = static_cast<uint8_t*>(buffer);
    items.push_back(c);
    list.Count = static_cast<uint32_t>(items.size());
    list.List = items.data();
  }
  TResultContainerList* get() { return &list; }
};

// An MRZ text result with a field of type 51 whose lines have the given
// symbol boxes.
struct MrzResult {
  std::vector<std::vector<TSymbolResult>> symbols;
  std::vector<TStringResultSDK> lines;
  TDocVisualExtendedField field{};
  TDocVisualExtendedInfo info{};
  explicit MrzResult(const std::vector<std::vector<TRect>>& boxes, uint16_t fieldType = 51) {
    for (const auto& row : boxes) {
      std::vector<TSymbolResult> s(row.size());
      for (size_t i = 0; i < row.size(); ++i) s[i].SymbolRect = row[i];
      symbols.push_back(std::move(s));
    }
    for (auto& s : symbols) {
      TStringResultSDK line{};
      line.SymbolsCount = static_cast<uint32_t>(s.size());
      line.StringResult = s.data();
      lines.push_back(line);
    }
    field.wFieldType = fieldType;
    field.FieldRect = TRect{1, 2, 3, 4};
    field.StringsCount = static_cast<int32_t>(lines.size());
    field.StringsResult = lines.data();
    info.nFields = 1;
    info.pArrayFields = &field;
  }
};

// The boxes of the rendered infrared page, per line.
inline std::vector<std::vector<TRect>> LoadBoxes(const std::string& name, int lineCount) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/halvorex/" + name);
  std::string line;
  for (int i = 0; i < lineCount; ++i) std::getline(in, line);
  std::vector<std::vector<TRect>> out;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::vector<TRect> row;
    TRect r;
    while (s >> r.left >> r.top >> r.right >> r.bottom) row.push_back(r);
    out.push_back(row);
  }
  return out;
}

}  // namespace halvorex_test
