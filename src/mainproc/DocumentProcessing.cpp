// The document processing operations of the main object: cropping a list
// to its document position goes through the document location wrapper.
#include "api/ApiCodes.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "mainproc/FunctionalLibraries.h"

#include <cmath>
#include <vector>

#include "results/records/document_position_records.h"

void Lumtar40::CropToDocumentPosition(TResultContainerPointersList& list) {
  common::log::function_scope fs_("Lumtar40::CropToDocumentPosition");
  // The records are handed by value: the location module crops the images
  // their buffers point at, so the list's own containers see the document.
  std::vector<TResultContainer> records;
  for (uint32_t i = 0; list.List != nullptr && i < list.Count; ++i)
    if (list.List[i] != nullptr) records.push_back(*list.List[i]);
  if (records.empty()) return;
  // A position known by its corners only (the reader's video detection)
  // is cropped along them: its size is that of its sides.
  TDocumentPosition corners{};
  for (TResultContainer& c : records) {
    if (c.result_type != 85 || c.buffer == nullptr) continue;
    corners = readDocumentPosition(c.buffer, c.buf_length);
    const auto side = [](POINT a, POINT b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); };
    const double w = (side(corners.LeftTop, corners.RightTop) + side(corners.LeftBottom, corners.RightBottom)) / 2;
    const double h = (side(corners.LeftTop, corners.LeftBottom) + side(corners.RightTop, corners.RightBottom)) / 2;
    // The record's size is kept unless it is missing or, for a turned
    // crop, contradicts the corners (the detection names the frame's size).
    const bool sizeless = corners.Width == 0 || corners.Height == 0;
    const bool contradicts = corners.PerspectiveTr == 0 &&
                             (std::abs(corners.Width - w) > 0.1 * w || std::abs(corners.Height - h) > 0.1 * h);
    if (sizeless || contradicts) {
      if (w >= 1 && h >= 1) {
        corners.Width = static_cast<int32_t>(std::lround(w));
        corners.Height = static_cast<int32_t>(std::lround(h));
        corners.PerspectiveTr = 1;
        c.buffer = reinterpret_cast<uint8_t*>(&corners);
        c.buf_length = sizeof(corners);
      }
    }
    break;
  }
  const TResultContainerList flat{static_cast<uint32_t>(records.size()), records.data()};
  const int32_t code = lumtar::Wrappers().bounds.CropRotateDocument(&flat, nullptr);
  if (code != 0) {
    fs_.log(common::log::level::Warning, "the images were not cropped to the document ({})", code);
    return;
  }
  for (const TResultContainer& c : records)
    if (c.result_type == 1 && c.buffer != nullptr) {
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
      if (raw->bmi != nullptr)
        fs_.log("the images were cropped to {} x {}", raw->bmi->bmiHeader.biWidth, raw->bmi->bmiHeader.biHeight);
      break;
    }
}

