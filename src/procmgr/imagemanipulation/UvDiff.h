// The torch scenario's clean page set: the white reference picture, an
// infrared picture aligned to it and an ultraviolet picture without the
// ambient light.
#pragma once

#include <array>
#include <cstdint>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "common/log/function_scope.h"
#include "results/rcl_holder.h"

namespace imagemanipulation {

// Slots of a page, by slot number.
enum UvDiffSlotIndex { eWhite_WExp = 0, eWhite_UvExp = 1, eUv_UvExp = 2, eIR_WExp = 3 };

struct UvDiffSlot {
  cv::Mat colour;
  cv::Mat grey;
  bool aligned = false;
  int32_t range = 0;
};

struct UvDiffSlotRow {
  int slot;
  uint32_t exposure;
  uint32_t light;
};
using UvDiffSlotTable = std::array<UvDiffSlotRow, 4>;
using UvDiffSlots = std::array<UvDiffSlot, 4>;

// The rows in their processing order.
const UvDiffSlotTable& uvDiffSlotTable();

// Result codes of replaceUVByDiff.
constexpr int32_t kUvDiffDone = 0;
constexpr int32_t kUvDiffUnsuitableLight = 2;
constexpr int32_t kUvDiffDullPaper = 3;
constexpr int32_t kUvDiffNotMade = 4;

// Replaces the pages' pictures by the clean set in `output` (cleared
// first); `border` is the fraction added around the document by the crop.
int32_t replaceUVByDiff(common::container::RclHolder& input, common::container::RclHolder& output, float border,
                        const Json::Value& imageInputParams);
void fillLightSlots(common::container::RclHolder& page, const UvDiffSlotTable& table, UvDiffSlots& slots,
                    uint32_t& pageIndex, uint32_t& listIndex, common::log::function_scope& log);
// 1 for bad input (a missing picture, or too little range at the
// ultraviolet exposure).
int computeSlotStatistics(UvDiffSlots& slots, const UvDiffSlotTable& table, const cv::Rect& document);
// Aligns the other slots onto the white reference; -1 when the white picture
// at the ultraviolet exposure cannot be registered.
int fixGeometry(UvDiffSlots& slots, float border, common::log::function_scope& log);
// Whether the transform keeps at least half of the document area inside the
// frame.
bool checkWarpedDocumentArea(const cv::Mat& transform, const cv::Mat& image, float border);

}  // namespace imagemanipulation

// Grey-level stretch of an infrared picture into `destination`: 0 done, 1 too
// little range (destination untouched) or an operation failed, -1 no range.
int normIRImage(const cv::Mat& source, cv::Mat& destination);
