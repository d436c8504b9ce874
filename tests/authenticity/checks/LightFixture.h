// Fixtures of the light-check tests: page images of one light from top-down
// matrices, MRZ results with symbol boxes, portrait graphics, byte arrays,
// document descriptions and the container list that holds them.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"
#include "results/records/authenticity_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace lighttest {

// A raw image of one light: the matrix is drawn top row first and stored
// bottom row first, as page images are.
struct PageImage {
  PageImage(const cv::Mat& topDown, uint32_t light, int32_t ppm, uint32_t page = 0) {
    cv::Mat stored;
    cv::flip(topDown, stored, 0);
    rawImageAssignFromMat(stored, ppm, &image);
    container.result_type = 1;
    container.light = light;
    container.buf_length = sizeof image;
    container.buffer = reinterpret_cast<uint8_t*>(&image);
    container.page_idx = page;
  }
  ~PageImage() { FreeRawImageBlocks(image); }
  PageImage(const PageImage&) = delete;
  PageImage& operator=(const PageImage&) = delete;
  TRawImageContainer image{};
  TResultContainer container{};
};

// An MRZ reading result: one strings field (51) with one line of symbol
// boxes per entry (left, top, right, bottom in top-down pixels).
struct MrzResult {
  MrzResult(const std::vector<std::vector<TRect>>& lines, TRect fieldRect, uint32_t page = 0) {
    symbols.resize(lines.size());
    strings.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      for (const TRect& r : lines[i]) {
        TSymbolResult s{};
        s.SymbolRect = r;
        symbols[i].push_back(s);
      }
      strings[i] = TStringResultSDK{};
      strings[i].SymbolsCount = static_cast<uint32_t>(symbols[i].size());
      strings[i].StringResult = symbols[i].empty() ? nullptr : symbols[i].data();
    }
    field = TDocVisualExtendedField{};
    field.FieldType = 51;
    field.FieldRect = fieldRect;
    field.StringsCount = static_cast<int32_t>(strings.size());
    field.StringsResult = strings.empty() ? nullptr : strings.data();
    info.nFields = 1;
    info.pArrayFields = &field;
    info.nCapacity = 1;
    container.result_type = 3;
    container.buf_length = sizeof info;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
    container.page_idx = page;
  }
  MrzResult(const MrzResult&) = delete;
  std::vector<std::vector<TSymbolResult>> symbols;
  std::vector<TStringResultSDK> strings;
  TDocVisualExtendedField field{};
  TDocVisualExtendedInfo info{};
  TResultContainer container{};
};

// A graphics result with the portrait field (201) at the top-down rectangle.
struct PortraitResult {
  explicit PortraitResult(TRect rect) {
    field.FieldType = kGraphicFieldPortrait;
    field.FieldRect = rect;
    info.nFields = 1;
    info.pArrayFields = &field;
    container.result_type = 6;
    container.buf_length = sizeof info;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  TDocGraphicField field{};
  TDocGraphicsInfo info{};
  TResultContainer container{};
};

// A byte array container (64) over bytes the fixture keeps.
struct ByteArray {
  explicit ByteArray(std::vector<uint8_t> b) : bytes(std::move(b)) {
    container.result_type = 64;
    container.buf_length = static_cast<uint32_t>(bytes.size());
    container.buffer = bytes.empty() ? nullptr : bytes.data();
  }
  template <typename T>
  static std::vector<uint8_t> of(const T& value) {
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
  }
  std::vector<uint8_t> bytes;
  TResultContainer container{};
};

// A document description container (63) over a JSON value the test keeps.
inline TResultContainer descriptionContainer(const Json::Value& description) {
  TResultContainer c{};
  c.result_type = 63;
  c.buf_length = sizeof(Json::Value);
  c.buffer = reinterpret_cast<uint8_t*>(const_cast<Json::Value*>(&description));
  return c;
}

// A container list over copies of the records.
struct List {
  void add(const TResultContainer& c) {
    records.push_back(c);
    list.Count = static_cast<uint32_t>(records.size());
    list.List = records.data();
  }
  const TResultContainerList* get() { return &list; }
  std::vector<TResultContainer> records;
  TResultContainerList list{0, nullptr};
};

// "l,t,r,b" of a top-down pixel rectangle on a page H rows high, in units of
// 1e-9 m counted upward from the bottom edge, at `ppm` pixels per metre.
inline std::string relRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t H, int32_t ppm) {
  // Columns half a pixel more and heights above the bottom half a pixel
  // less, so that the truncations of the pixel conversion (columns directly,
  // rows after turning with the page height) land on the pixel meant.
  auto column = [ppm](int64_t px) { return (2 * px + 1) * 1000000000LL / (2LL * ppm); };
  auto height = [ppm](int64_t px) { return (2 * px - 1) * 1000000000LL / (2LL * ppm); };
  return std::to_string(column(left)) + "," + std::to_string(height(H - top)) + "," + std::to_string(column(right)) +
         "," + std::to_string(height(H - bottom));
}

// The first authenticity check of type `type` in an output list.
inline const TAuthenticityCheckResult* findCheck(const TResultContainerList* list, int32_t type) {
  for (uint32_t i = 0; list && i < list->Count; ++i) {
    if (list->List[i].result_type != 20 || !list->List[i].buffer) continue;
    const auto* l = reinterpret_cast<const TAuthenticityCheckList*>(list->List[i].buffer);
    for (int32_t k = 0; k < l->Count; ++k)
      if (l->List[k] && l->List[k]->Type == type) return l->List[k];
  }
  return nullptr;
}
}  // namespace lighttest
