// The field position corrector: where the portrait photo really lies on the
// page (command 1500, one photo-position record, result type 99) and the
// photo-embedding authenticity check (command 1600, check type 512): photo
// embedding type and replacement, faces in their fields, landmark
// positions, head pose and laser ink.
//
// Commands: 205, 1501 and 1601 answer 0 and load nothing; 206 resets and
// releases both networks; 1602 stores the expected embedding type from the
// first byte of one container's buffer; 13504 sets the database folder;
// other codes answer 1. -10302 answers missing input, missing page images
// or a page that cannot be measured. Output lists stay the module's until
// the same command runs again.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "face/PhotoSearch.h"
#include "face/PortraitNets.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/photo_position_records.h"

namespace common::modularity {
class ModuleOrchestrator;
}

// Binds a face that carries no field yet to the portrait field (201, 210,
// 212) of the description that holds more than half of it: 0 bound or left
// as it was (already bound, no resolution, no description), 1 no field.
int32_t bindFaceToPortraitField(common::container::RclHolder& holder, TFaceDetectionItem& face,
                                const Json::Value* description = nullptr);

namespace fieldposcorrector {

inline constexpr int32_t kPhotoEmbedCheck = 512;
inline constexpr int32_t kNoInput = -10302;

// A record's rectangle (a host's may hold any int) with its edges held
// within one page size beyond the page (width x height) on each side: the
// sides, areas and scaled edges taken of it then stay in range. A rectangle
// on the page, or reaching less than a page beyond it, keeps its edges.
TRect heldNearPage(const TRect& r, int32_t width, int32_t height);

struct FaceFieldEntry {
  int32_t number = 0;
  int32_t kind = 0;  // 0 face present, 1 face absent
  TRect relRect{0, 0, 0, 0};
  int32_t layer = 0;
  int32_t lightType = 0;
};

struct PageImages {
  cv::Mat white, infrared, ultraviolet;  // top-down rows
  int32_t whitePpm = 0, infraredPpm = 0, ultravioletPpm = 0;
};

struct EmbedEstimateParams {
  int32_t irLow = 15, irHigh = 20;
  int32_t darkUv = 20;
  int32_t uvLowDifference = 5, uvHighDifference = 25;
  int32_t uvBright = 120;
  int32_t uvMinimum = 40;
};

class CFieldPosCorrector : public moduleprocessgl::IProcessFunction {
 public:
  CFieldPosCorrector();
  explicit CFieldPosCorrector(common::modularity::ModuleOrchestrator& orchestrator);
  ~CFieldPosCorrector() override;
  CFieldPosCorrector(const CFieldPosCorrector&) = delete;
  CFieldPosCorrector& operator=(const CFieldPosCorrector&) = delete;

  int process(int command, const TResultContainerList* input, const char* text, TResultContainerList** output,
              char** outputText) override;
  void reset();

  // Page images: white with its fall-backs, infrared and ultraviolet when
  // wanted; -1 without white image, with sizes or resolutions that differ.
  int32_t loadPageImages(const TResultContainerList* input, const std::vector<int32_t>& lights, PageImages& images);
  bool isSpecialDocument(common::container::RclHolder& page) const;
  // Reduces the copies to at most 8 pixels per millimetre (m_workScale).
  void scaleToWorkingResolution(PageImages& images);

  // Command 1500 for one page: 0, or -10302.
  int32_t findPhotoPosition(common::container::RclHolder& page, const TRect& field, int32_t layer);
  void rejectBorderPositions(TRect& rect, int32_t& flags) const;
  void checkLeftMargin(const cv::Mat& white, TRect& rect, int32_t& flags) const;
  // Top and bottom rows of the periodic line pattern along the photo's top
  // and bottom (full-resolution white image, p pixels per millimetre).
  void findWaveLineRows(const cv::Mat& white, double p, int32_t& top, int32_t& bottom) const;
  static bool matchWaveRow(const cv::Mat& row, double p, const cv::Mat& templ);

  // Command 1600 steps.
  void checkPhotoElement(common::container::RclHolder& page);
  cv::Rect findFaceInPhoto(common::container::RclHolder& page, const cv::Rect& box) const;
  // q: 0 occluded, 1 not occluded; unchanged without a mask.
  void checkDocOcclusion(common::container::RclHolder& page, const cv::Rect& box, const cv::Rect& face, int32_t& q);
  void checkPhotoReplacement(common::container::RclHolder& page, const cv::Mat& white, int32_t& q);
  static bool isResolutionTooLow(common::container::RclHolder& page);
  int32_t estimatePhotoEmbedType(const PageImages& images, double p, const TRect& rect,
                                 const EmbedEstimateParams& params = EmbedEstimateParams());
  std::vector<FaceFieldEntry> readFaceFieldEntries(const Json::Value& description) const;
  int32_t checkFaceFields(common::container::RclHolder& page, const Json::Value& description);
  void readLandmarkEntries(const Json::Value& description, std::vector<Json::Value>& landmarks,
                           std::vector<Json::Value>& headpose) const;
  void checkFaceGeometry(common::container::RclHolder& page, const Json::Value& description);
  static int32_t compareLandmarks(const Json::Value& entry, const std::array<cv::Point2d, 2>& measured);
  void readHolderAge(const TResultContainerList* input);

  // State between and during commands, readable by tests.
  double m_pixelsPerMetre = 0;
  double m_pixelsPerMm = 0;
  float m_workScale = 1;
  TRect m_photoRect{0, 0, 0, 0};
  TRect m_scaledPhotoRect{0, 0, 0, 0};
  int32_t m_specialDocument = 0;
  int32_t m_photoEmbedType = 0;
  bool m_replacementCheck = false;
  bool m_checkPhotoEmbedType = false;
  bool m_strictSecurityChecks = false;
  int32_t m_age = -1, m_ageAtIssue = -1;
  std::set<int32_t> m_pageLights;
  TAuthenticityCheckResult m_embedCheck{0, 2, 0, nullptr};
  TAuthenticityElement m_photoElement{};
  TAuthenticityElement m_lasInkElement{};
  std::deque<TAuthenticityElement> m_faceElements;
  std::deque<TAuthenticityElement> m_presentElements, m_absentElements;
  TPhotoPosition m_photoPosition{};
  common::container::RclHolder m_positionResults;
  common::container::RclHolder m_embedResults;
  CReplacePhotoMex m_replacePhotoNet;
  CHeadposeChecker m_headposeChecker;
  // The corner finder of the photo position correction (its latest result
  // is the one merged).
  PhotoCornerFinder m_cornerFinder;

 private:
  int32_t processPhotoPosition(const TResultContainerList* input, TResultContainerList** output);
  int32_t processPhotoEmbedding(const TResultContainerList* input, const char* text, TResultContainerList** output);
  void refreshFaces(common::container::RclHolder& page, const Json::Value& description);
  void appendToCheck(TAuthenticityElement& element);
  int callModule(int command, const TResultContainerList* input, const char* text, TResultContainerList** output,
                 char** outputText = nullptr);

  common::modularity::ModuleOrchestrator* orchestrator_;
  Json::Value processParams_;
};

}  // namespace fieldposcorrector
