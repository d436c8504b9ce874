// The image-quality module: rates a page image with one network a command
// and answers one image-quality check list (result type 30). The focus,
// glare, handwriting, device-focus and colourness networks load as groups
// on 106/205; the moire, stamp, electronic-device and occlusion networks on
// their first use. 206 releases every network.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "face/quality/QualityNetworks.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/records/image_quality_records.h"

namespace common::container {
class RclHolder;
}

class ImageQuality : public moduleprocessgl::IProcessFunction {
 public:
  ImageQuality();
  ~ImageQuality() override;
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Loads the base, advanced and device groups where a holder is not ready;
  // 0, or 2 when the base group is not ready afterwards.
  int32_t init();
  // Loads one holder when it is not ready; 0 when it is ready afterwards.
  int32_t init(nuvex::DnnHolder& holder);
  // Every holder released; the networks load again on their next use.
  void releaseNetworks();

  nuvex::imagequality_mobile_focus::MobileFocus mobileFocus;
  nuvex::imagequality_glares::GlaresDetector glaresDetector;
  nuvex::imagequality_hw_classifier::HandwrittenClassifier handwritten;
  nuvex::imagequality_colorness::ColornessNN colorness;
  nuvex::imagequality_device_focus::DeviceFocus deviceFocus;
  nuvex::imagequality_moire::Moire moire;
  nuvex::imagequality_moire_classifier_document::CMoireClassifierDocNN documentMoire;
  nuvex::imagequality_electronic_device::ElectronicDeviceClassifier electronicDevice;
  nuvex::imagequality_stamps_classifier::RussianStampsClassifier stamps;
  nuvex::imagequality_document_occlusion::CDocOcclusionNN occlusion;

  float glaresDetectionThreshold = 0.045f;
  float docOcclusionThreshold = 0.005f;

 private:
  int32_t runCommand(int command, const TResultContainerList* working, const Json::Value& params,
                     bool wantsOutput, int32_t& checkResult);
  int32_t checkOcclusion(const TResultContainerList* working, const Json::Value& params, bool wantsOutput,
                         int32_t& checkResult);
  void recordCheck(int32_t type, int32_t result, float mean, float stdDev, int32_t probability);
  void recordGlareCheck(int32_t result, const std::vector<cv::Rect>& rects, int32_t probability);
  void buildResult();

  std::unique_ptr<common::container::RclHolder> output_;
  TImageQualityCheck check_{};
  std::vector<TRect> glareRects_;
  bool checkRecorded_ = false;
};
