// The hologram estimation module: decides over the video frames of one
// document whether the hologram areas of its description show the colour
// change of a real hologram, and reports one authenticity check of type
// 0x80000 with one element per area.
//
// Commands: 205 and 2651 (start-up state), 2653 (reset: forget the document
// and the lent frame store and element JSON), 2654 (publish the result),
// 2656 and 2657 (one frame), 2658 (end of the document's detection), 2669
// and 2670 (lend the frame store and the element JSON), 2671 (re-check of a
// stored frame series), 12205 and 12209 (drop the per-area states). 2650,
// 2652, 2655 and 2665-2668 do nothing and answer -1; codes outside the list
// answer -301.
//
// 2669 and 2670 are internal commands between the library's modules: the
// first container of the input list must be a type-64 container of length 8
// whose buffer is the address of the caller's object (a FrameStore for 2669,
// an nlohmann::json value for 2670); anything else answers 2 and keeps the
// pointer held. The caller keeps the objects alive and unchanged by others
// until it sends 2653 or new pointers.
//
// One caller at a time. The output list stays owned by the module until its
// next command that publishes a result.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <json/value.h>
#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include "authenticity/holoestim/HoloElementState.h"
#include "authenticity/holoestim/ViewCoverage.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/rcl_holder_slot.h"
#include "results/records/authenticity_records.h"

namespace choloestimation {

// Frame index -> image (8-bit, three channels, top-down rows).
using FrameStore = std::map<int32_t, cv::Mat>;

inline constexpr int32_t kHologramCheckType = 0x80000;
inline constexpr int32_t kMaxHoloAreas = 50;
inline constexpr uint32_t kLightWhiteFull = 6;

// A hologram area of the description, in units of 1e-9 metre: a left, c
// right, b upper and d lower edge (b above d).
struct HoloAreaRecord {
  int32_t relRect[4] = {0, 0, 0, 0};
  int32_t fieldType = 209;
  int32_t number = 0;
};

class CHoloEstimation : public moduleprocessgl::IProcessFunction {
 public:
  CHoloEstimation();
  ~CHoloEstimation() override;
  CHoloEstimation(const CHoloEstimation&) = delete;
  CHoloEstimation& operator=(const CHoloEstimation&) = delete;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // --- state read by tests and the benchmark ---
  const std::vector<HoloAreaRecord>& areas() const { return areas_; }
  const std::vector<HoloElementState>& elementStates() const { return states_; }
  const std::vector<TAuthenticityImageElement>& records() const { return records_; }
  const TAuthenticityCheckResult& checkResult() const { return check_; }
  const ViewCoverage& coverage() const { return coverage_; }
  int32_t coveragePercent() const { return coveragePercent_; }
  void setCoveragePercent(int32_t percent) { coveragePercent_ = percent; }
  int32_t frameCounter() const { return frameCounter_; }
  int32_t missingFieldCounter() const { return missingFieldCounter_; }
  int32_t resolution() const { return resolution_; }
  bool documentStarted() const { return documentStarted_; }
  bool resultPending() const { return resultPending_; }
  cv::Size poseImageSize() const { return poseImageSize_; }
  cv::Point bindOffset() const { return bindOffset_; }
  const FrameStore* frameStore() const { return frameStore_; }
  const nlohmann::json* elementJson() const { return elementJson_; }

 private:
  // --- commands ---
  int32_t init();
  int32_t resetDocument();
  // Publishes the check; true when the analysis is ready.
  bool analyseResult(TResultContainerList** output);
  int32_t processFrame(const TResultContainerList* input, const char* json, TResultContainerList** output);
  int32_t endDetection(TResultContainerList** output);
  int32_t setLentPointer(const TResultContainerList* input, void** target);
  int32_t processPatch(const TResultContainerList* input, TResultContainerList** output);

  // --- frame flow ---
  int32_t setJsonData(const Json::Value& description);
  int32_t setupElements();
  int32_t getFrameImage(common::container::RclHolder& holder);
  void readBindOffset(common::container::RclHolder& holder);
  int32_t updateViewCoverage(common::container::RclHolder& holder);

  // --- one area ---
  int32_t initHoloElement(size_t index);
  int32_t checkHoloElement(size_t index);
  void exportFrame(size_t index, const cv::Rect& crop, int32_t percent, bool roundWidth);
  bool areaUsable(size_t index) const;

  void freeRecords();

  std::vector<HoloAreaRecord> areas_;
  bool documentStarted_ = false;
  bool hologramFieldPresent_ = false;
  int32_t resolution_ = 0;
  cv::Mat frame_;
  cv::Size poseImageSize_{0, 0};
  cv::Point bindOffset_{0, 0};
  int32_t frameCounter_ = 0;
  int32_t missingFieldCounter_ = 0;
  bool resultPending_ = false;
  std::vector<HoloElementState> states_;
  std::vector<TAuthenticityImageElement> records_;
  TAuthenticityCheckResult check_{0, 0, 0, nullptr};
  common::container::RclHolderSlot results_;
  ViewCoverage coverage_;
  int32_t coveragePercent_ = 0;
  FrameStore* frameStore_ = nullptr;
  nlohmann::json* elementJson_ = nullptr;
};

}  // namespace choloestimation
