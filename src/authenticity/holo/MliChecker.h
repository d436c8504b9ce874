// The multiple laser image check: an area whose portrait or text shows at
// some viewing angles and not at others. Every frame's area is cut from the
// page image; the face-detection module (401, 402 for the mobile network)
// tells whether a portrait is there and the text-recognition module (321)
// whether the element's expected text is there; the element is confirmed
// once both appearance and disappearance were seen often enough. The same
// counting runs over a stored package's crops (checkPatch).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include "authenticity/holo/DocLivenessPack.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/result_container.h"

// A module command through the orchestrator: (command, input, parameters,
// output) -> code.
using MliModuleCall = std::function<int(int, const TResultContainerList*, const char*, TResultContainerList**)>;

// The text-recognition input of one area: the area on a black page-sized
// canvas (a raw image it owns) and references to the other containers.
struct MliTextInput {
  MliTextInput() = default;
  MliTextInput(const MliTextInput&) = delete;
  MliTextInput& operator=(const MliTextInput&) = delete;
  ~MliTextInput();
  TRawImageContainer canvas{};
  common::container::RclHolder holder;
};

class CMLIChecker {
 public:
  // `bestFace` and `bestProbability` receive the best face of the element
  // (exported as the element's face graphic).
  CMLIChecker(MliModuleCall call, cv::Mat& bestFace, float& bestProbability)
      : call_(std::move(call)), bestFace_(bestFace), bestProbability_(bestProbability) {}

  // One frame of one element: 0, or -1 without a page image.
  int32_t checkFrame(const TResultContainerList* list, nlohmann::json& state,
                     const std::map<int32_t, std::string>& texts, TAuthenticityImageElement& record, bool lastFrame,
                     const nlohmann::json& flags, DocLivenessPack& pack);
  // The widened element area of the page image (a view): 0 or -1.
  int32_t getElementArea(const TResultContainerList* list, const nlohmann::json& state, cv::Mat& area,
                         TAuthenticityImageElement& record, nlohmann::json* meta);
  void checkFace(const cv::Mat& area, nlohmann::json& state, nlohmann::json* meta, bool& improved, bool flip);
  // 0, or -1 for an empty list.
  int32_t checkText(const TResultContainerList* list, const std::map<int32_t, std::string>& texts,
                    nlohmann::json& state, nlohmann::json* meta);
  void confirmChange(const nlohmann::json& state, TAuthenticityImageElement& record);
  // The stored crops of one element: 0, or -1 for bad input or a text input
  // that cannot be built.
  int32_t checkPatch(const TResultContainerList* list, const FrameSeries& frames, int32_t element,
                     const std::map<int32_t, std::string>& texts, const nlohmann::json& framesMeta,
                     TAuthenticityImageElement& record);
  static void makeTextInput(const TResultContainerList* list, const cv::Mat& area, const nlohmann::json& meta,
                            MliTextInput& out);
  // A recognised date as day, month (two digits each, when not 0) and the
  // year's last two digits; the year alone for the mask "{YEAR}"; empty when
  // the text does not parse. Text and mask untouched when either is empty.
  static void normalizeMliDateText(std::string& text, const std::string& mask, int32_t lcid);
  // The text of the first field of `type` in the first MRZ (3) or visual
  // (17) text result, dates normalised; empty when absent or holding "?".
  static int32_t getMliExpectedText(const TResultContainerList* list, int32_t type, std::string& text);

  int32_t faceThreshold = 90;
  int32_t minFaceFrames = 2;
  int32_t minTextFrames = 2;

 private:
  MliModuleCall call_;
  cv::Mat& bestFace_;
  float& bestProbability_;
};
