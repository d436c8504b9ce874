// The document locator's configuration: the detection parameters of each
// work mode, the device-to-mode table, the process modes of the image
// preparation, the general settings and the format groups, read from one
// JSON text ("Bounds.json", else "Bounds.ini").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "docloc/pipeline/FormatCatalogue.h"

namespace docloc {

struct BoundsModeParams {
  uint8_t ThresholdBin = 50;
  int32_t ContourType = 2;
  int32_t WorkW = 512;
  int32_t WorkDPI = 3000;
  float AverContour = 1.0f;
  float FullDocDiffReady = 0.02f;
  int32_t RemoveBorderLine = 1;
  bool OnlyDocFromIni = false;
  bool PerspectiveTr = false;
  float AngleRange = 3.0f;
  bool FullImageAnalyzeOff = false;
  int32_t ROIFlag = 0;
  int32_t ROIX1 = 0, ROIY1 = 0, ROIX2 = 0, ROIY2 = 0;
  float DocDeviation = 0.05f;
  float DocDeviationLast = 0;
  float MinLenghtLineForDetect = 5.0f;
  float MinLinesLengthForContour = 80.0f;
  float LineDistForUnion = 1.0f;
  float MinProbByProportion = 0.9f;
  float MinProbBySize = 0.9f;
  float MinProbBySizeCalcProb = 0.85f;
  bool FullDocumentDetectOnly = false;
  float FullDocumentDetectDevMax = 0;
  float kMinDocSizebyWHImg = 0.3f;
  float kMinSideSize = 0.9f;
  float LineHelpStart = 0.85f;
  float LineHelpStop = 0.95f;
  int32_t MultiPages = 0;
  int32_t CheckWithBorder = 0;
  int32_t UseVDAsMainResult = 0;
  int32_t UseMRZForFilterCandidate = 0;
  int32_t UseMRZForFilterCandidate2 = 0;
  bool UseMRZForCrop = false;
  int32_t UseFreeIntAngle = 0;
  int32_t MaxDevIntAngleForRectObj = 0;
  float CalcProb_LINE_CONTOUR = 3.0f;
  float CalcProb_LINE_INSIDE = 14.0f;
  float CalcProb_MRD_DIST_2 = 10.0f;
  float CalcProb_MRD_DIST_4 = 2.0f;
  bool CalcProb_changingDPI = false;
  float CalcProb_changingDPI_MinProbBySize = 0;
  std::vector<std::string> ActiveGroups;
  std::vector<std::u16string> Process;
  // Set by no key.
  float percentWeightA = 3.0f, percentWeightB = 3.0f;
  float minSideCoverageNoBorder = 0.1f, minSideCoverageWithBorder = 0.2f;
  float workScale = 1.0f;
  int32_t minimumDocumentArea = 0;  // work pixels; 0 for no limit
};

// Reads the keys present in `object` over the block; throws Json::LogicError
// for a value the reader cannot convert.
void readModeParams(const Json::Value& object, BoundsModeParams& params);

struct BoundsProcessMode {
  float KLineLenFilter = 1.0f;
  int32_t ProcessType = 0;
  std::vector<int32_t> imgType;
  std::vector<uint32_t> imgAlg;
};

// Image kinds (`eBPI_*`) and preparation steps (`eBP_*`) by name; -1 and 0
// for an unknown name.
int32_t imageKindCode(const std::string& name);
uint32_t preparationStepCode(const std::string& name);

struct BoundsMainSettings {
  std::vector<int32_t> useDnnForDevices;
  int32_t SaveImage = 0;
  bool GenerateTestSample = false;
  int32_t deviceIDDebug = 0;
  bool isNeedUpdateDPI = false;
};

struct BoundsConfiguration {
  std::map<int32_t, std::string> deviceModes;
  BoundsModeParams defaultBlock;
  std::vector<std::pair<std::string, BoundsModeParams>> workModes;
  std::map<std::u16string, BoundsProcessMode> processModes;
  std::string currentModeName;
  BoundsModeParams current;
  BoundsMainSettings main;
  Json::Value mainOverrides{Json::objectValue};

  // The first work mode of the name, else the default block.
  const BoundsModeParams& lookup(const std::string& name) const;
  // The work-mode name of a device type; empty when it has none.
  std::string modeOfDevice(int32_t deviceType) const;
  // Reads the parsed document; the format groups go into the catalogue.
  void read(const Json::Value& root, FormatCatalogue& catalogue);
};

// Detection variants of the request's "checkVariants".
enum BoundsCheckVariant : int32_t {
  kCheckFull = 1,
  kCheckFullSplit2 = 2,
  kCheckBasicOne = 3,
  kCheckBasicOneBig = 4,
  kCheckBasic = 5,
  kCheckMrz = 6,
  kCheckId1x2 = 7,
  kCheckId1x2Best = 8,
  kCheckMultiDocs = 9,
  kCheckId3x2 = 10,
  kCheckId3x2Best = 11,
  kCheckId3x2Series = 12,
  kCheckId3x2One = 13,
  kCheckId3x2Split2Series = 14,
  kCheckId3x2Split2 = 15,
  kCheckReadyForBestProb = 16,
};

// "Unknown" for a code without a name.
const char* checkVariantName(int32_t code);
// 0 for an unknown name.
int32_t checkVariantCode(const std::string& name);
// The document format a variant is made for: 2, 0, or 3 (any).
int32_t checkVariantPageClass(int32_t code);
const std::vector<int32_t>& twoPageCheckVariants();
// The codes of a comma-separated list of names, unknown names skipped.
std::vector<int32_t> parseCheckVariants(const std::string& text);

}  // namespace docloc
