// The re-check of a stored frame series: the context images the module
// exported to the caller's frame store and the caller's metadata of them,
// analysed again for the first colour-change element of the first frame.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holoestim/HoloEstimation.h"
#include "authenticity/holoestim/JsonNumbers.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Geometry.h"

namespace choloestimation {

namespace {

constexpr uint32_t kRawImageType = 1;
constexpr int32_t kColourChangeKind = 1;

// The horizontal resolution of the first raw image with a size; else that
// of the last raw image looked at.
int32_t seriesResolution(const TResultContainerList* input) {
  int32_t resolution = 0;
  for (uint32_t i = 0; i < input->Count && input->List != nullptr; ++i) {
    const TResultContainer& c = input->List[i];
    if (c.result_type != kRawImageType || c.buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (raw->bmi == nullptr) continue;
    resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
    if (raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) break;
  }
  return resolution;
}

// The largest side a reference crop is scaled to.
constexpr double kLargestReferenceSide = 4096.0;

}  // namespace

int32_t CHoloEstimation::processPatch(const TResultContainerList* input, TResultContainerList** output) {
  common::log::function_scope fs("CHoloEstimation: processPatch");
  if (input == nullptr || frameStore_ == nullptr || elementJson_ == nullptr || frameStore_->empty()) return 0;
  nlohmann::json& metadata = *elementJson_;
  if (metadata.is_null() || ((metadata.is_object() || metadata.is_array()) && metadata.empty())) return 0;
  if (!metadata.is_object() || !metadata.contains("frames")) return 0;
  // Read through a constant view: a lookup on the element itself would add
  // a null "objectsType" to the element that is handed on.
  const nlohmann::json& view = metadata;
  static const nlohmann::json kAbsent;
  const auto typesFound = view.find("objectsType");
  const nlohmann::json& types = typesFound != view.end() ? *typesFound : kAbsent;
  const nlohmann::json& frames = view.at("frames");
  if (!types.is_null() && !types.is_object()) {
    // A package from outside whose element kinds are no object: refused.
    fs.log(common::log::level::Error, "objectsType of the frame series is no object");
    return 2;
  }
  const nlohmann::json* first = nullptr;
  if (frames.is_object()) {
    const auto it = frames.find("0");
    if (it != frames.end() && it->is_object()) first = &*it;
  }
  std::string key;
  if (types.is_object() && first != nullptr) {
    for (auto it = types.begin(); it != types.end(); ++it) {
      if (it.value().is_number() && it.value() == kColourChangeKind && first->contains(it.key())) {
        key = it.key();
        break;
      }
    }
  }
  if (key.empty()) return 0;

  check_.Clear();
  freeRecords();
  states_.clear();
  states_.emplace_back();
  records_.assign(1, TAuthenticityImageElement{});
  TAuthenticityImageElement& record = records_.front();
  record.ElementResult = 2;
  record.ElementDiagnose = kVerdictSeriesNotConfirmed;
  check_.Reserve(1);
  check_.List[0] = &record;
  check_.Count = 1;
  check_.Result = 2;
  HoloElementState& state = states_.front();

  int32_t resolution = seriesResolution(input);
  fs.log("Frames count in patch Holo: {}", frameStore_->size());
  for (const auto& [index, stored] : *frameStore_) {
    if (stored.empty() || !frames.is_object()) continue;
    const auto frameIt = frames.find(std::to_string(index));
    if (frameIt == frames.end() || !frameIt->is_object() || !frameIt->contains(key)) continue;
    cv::Mat crop;
    try {
      const nlohmann::json& entry = (*frameIt)[key];
      if (entry.is_object() && entry.contains("resolution") && entry["resolution"].is_number())
        resolution = jsonNumber(entry["resolution"]);
      cv::Mat image;
      cv::flip(stored, image, 0);
      if (entry.is_object() && entry.contains("holoRectInArea")) {
        cv::Rect inArea;
        if (!jsonRect(entry["holoRectInArea"], inArea)) {
          fs.log(common::log::level::Warning, "frame {} of the series skipped: no hologram rectangle", index);
          continue;
        }
        inArea &= cv::Rect(0, 0, image.cols, image.rows);
        CropMat(image, crop, inArea);
        cv::Rect c;
        if (entry.contains("colorChangeRect") && record.Area.left == 0 && record.Area.top == 0 &&
            jsonRect(entry["colorChangeRect"], c)) {
          const TRect area{c.x + inArea.x, c.y + inArea.y, c.x + inArea.x + inArea.width,
                           c.y + inArea.y + inArea.height};
          if (area.top >= 0 && area.bottom > 0 && area.left >= 0 && area.right > 0) record.Area = area;
        }
      } else {
        CropMat(image, crop,
                cv::Rect(static_cast<int>(image.cols * 0.25), static_cast<int>(image.rows * 0.25),
                         static_cast<int>(image.cols * 0.5), static_cast<int>(image.rows * 0.5)));
      }
    } catch (const nlohmann::json::exception& e) {
      // An entry of the wrong shape only costs its frame.
      fs.log(common::log::level::Warning, "frame {} of the series skipped: {}", index, e.what());
      continue;
    }
    if (crop.empty()) continue;
    if (state.trackCount == 0) {
      // A resolution that would blow the crop up beyond reason is no
      // resolution of a real frame.
      if (resolution > 0) {
        const double scale = static_cast<double>(kNormalisedResolution) / resolution;
        if (crop.cols * scale > kLargestReferenceSide || crop.rows * scale > kLargestReferenceSide) continue;
        ResizeByRatio(crop, resolution, kNormalisedResolution);
        if (crop.empty()) continue;
      }
      if (state.allocate(crop.cols, crop.rows) != 0) continue;
      state.resolution = kNormalisedResolution;
      state.approveArea = approveAreaOf(crop.rows, crop.cols);
      bool glare = false;
      state.setReference(crop, glare);
      if (glare) fs.log("glares in image - init failed. Wait nex frame");
      continue;
    }
    cv::Mat resized;
    cv::resize(crop, resized, state.referenceColour.size(), 0, 0, cv::INTER_LINEAR);
    if (resized.empty() || resized.type() != CV_8UC3) continue;
    cv::cvtColor(resized, state.currentGrey, cv::COLOR_BGR2GRAY);
    if (state.currentGrey.empty()) continue;
    bool glare = false;
    if (hasGlare(state.currentGrey, 20, glare) != 0) continue;
    if (glare) {
      fs.log("checkHoloElement: Skipped Glare Image!");
      continue;
    }
    if (truncateAbove(state.currentGrey, static_cast<int32_t>((cv::mean(state.currentGrey)[0] + 250.0) * 0.5)) == 0) {
      state.measureColourChange(resized, coveragePercent_);
      fs.log("Holo approve percent: {}", state.percent);
    }
    if (state.verdict == kVerdictPass) {
      fs.log("Color change effect confirmed: {}", state.percent);
      record.ElementResult = 1;
      record.ElementDiagnose = kVerdictPass;
      if (state.percent >= 0 && state.percent <= 100) record.PercentValue = static_cast<uint32_t>(state.percent);
      break;
    }
  }
  if (state.verdict != kVerdictPass) {
    if (state.percent >= 0 && state.percent <= 100) record.PercentValue = static_cast<uint32_t>(state.percent);
    record.ElementResult = 0;
    record.ElementDiagnose = kVerdictSeriesNotConfirmed;
  }
  record.LightIndex = kLightWhiteFull;
  const cv::Mat ends[2] = {frameStore_->begin()->second, frameStore_->rbegin()->second};
  matToRawImageFlipped(record, ends, 2);
  analyseResult(output);
  return 0;
}

}  // namespace choloestimation
