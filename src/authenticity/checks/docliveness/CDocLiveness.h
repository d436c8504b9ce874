// The document-liveness check: signs that a page image does not show the
// physical document. Editing or scanning software in the image's Exif data,
// flat screen bands around the uncropped page, barcodes pasted digitally
// into the picture and, on request, a network verdict each become one
// element of a check of type 0x200000 (Liveness).
//
// Commands: 205, 206, 14801 and 14802 reset (networks released); 14803
// checks a page (2 for an empty input, else 0; the findings are only in the
// output, which stays the module's until its next command). Others: 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "authenticity/checks/docliveness/DocLivenessNN.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/geometry_records.h"

class CDocLiveness : public moduleprocessgl::IProcessFunction {
 public:
  CDocLiveness();
  ~CDocLiveness() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Reads "auth/dlData.dat"; true when it gave a non-empty JSON value.
  bool loadLiveData();
  // 238 (editing software), 2 (scanner software) or 0.
  int32_t checkExifSoftware(common::container::RclHolder& input);
  void checkByNN(common::container::RclHolder& input);

  common::container::RclHolder output;
  std::string outputText;
  nuvex::DocLivenessNN docLivenessNN;
  nuvex::CDocLivenessWorldNN worldNN;
  Json::Value liveData;
  std::vector<int64_t> docsList;
  bool strictSecurityChecks = false;

 private:
  void reset();
  void handOut(TResultContainerList** outputList, char** text);
};

namespace DocLiveness {

inline constexpr int32_t kLivenessCheck = 0x200000;

// One element (light White_Full) in its own liveness check, merged into the
// output's Authenticity container of the page. The image, when given, is a
// top-down crop stored in the element as rows bottom-up.
void addElement(common::container::RclHolder& output, uint16_t type, uint16_t result, uint16_t diagnose,
                uint32_t page, const TRect* area = nullptr, const cv::Mat* crop = nullptr, int32_t ppm = 0);
// True when any container of the output, of any page, holds a liveness
// check whose result is 0.
bool hasFailedCheck(common::container::RclHolder& output);

// Flat bands of an electronic screen around the uncropped page.
void checkBackground(common::container::RclHolder& input, common::container::RclHolder& output);
// Barcodes pasted into the picture on a background of their own.
void checkBarcodeBackground(common::container::RclHolder& input, common::container::RclHolder& output);

// The tests behind them, on stored-order planes.
bool bordersLookNatural(const cv::Mat& plane);
int32_t edgeBandsLookNatural(const std::vector<cv::Mat>& planes);
// The upper tail level of a 256-bin histogram with tail count t.
int32_t upperTailLevel(const cv::Mat& plane, int64_t t);
// 1 detected (element added), 0 not, -1 undecided. The rectangle is
// clipped to the image.
int32_t isBarcodeInserted(const cv::Mat& white, int32_t ppm, cv::Rect barcode,
                          common::container::RclHolder& output);

}  // namespace DocLiveness
