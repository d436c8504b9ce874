// Processing parameters of a request, read from its "processParam" JSON: the
// scenario flag word, the processing options by code and the typed members.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

// The measurement system of a locale as the host platform reports it: 1 for
// the U.S. system, 0 for the metric one, -1 when the locale is unavailable.
// An empty name is the user's locale (LC_MEASUREMENT of the environment).
int32_t LocaleMeasurementSystem(const std::string& localeName = std::string());

// Bits of the scenario flag word.
namespace scenario_flags {
inline constexpr uint32_t kGraphics = 0x4;
inline constexpr uint32_t kImages = 0x8;
inline constexpr uint32_t kLocate = 0x10;
inline constexpr uint32_t kDocType = 0x20;
inline constexpr uint32_t kMrz = 0x40;
inline constexpr uint32_t kOcr = 0x80;
inline constexpr uint32_t kBarcode = 0x100;
inline constexpr uint32_t kAuthenticity = 0x200;
inline constexpr uint32_t kDetect = 0x8000;
inline constexpr uint32_t kImageQa = 0x10000;
inline constexpr uint32_t kFaceDetection = 0x40000;
}  // namespace scenario_flags

// The flag keys of "processParam" with the bits a true value sets, walked in
// ascending key order ("bankCard" and "rfid" stand in it with no bits).
std::map<std::string, uint32_t> getScenarioFlagKeys();

struct ProcessParams {
  std::map<int32_t, bool> options;
  std::string scenario = "Unknown";
  // Compact text of {"config": value} when "config" is an array.
  std::string config;
  // Compact text of {"authSafeModeSettings": value} when it is not null.
  std::string authSafeModeSettings;
  uint32_t scenarioFlags = 0;
  uint32_t processParamDisable = 0;
  uint64_t processAuth = 0;
  bool doCompressOutImages = false;
  bool doExtendProcessingMode = true;
  bool singleImageProcess = false;
  bool doDetectCan = false;
  bool doFlipYAxis = false;
  bool doLex = false;
  bool log = false;
  bool stopOnMrz = false;
  bool returnCroppedBarcode = false;
  bool parseBarcodes = true;
  // Output date mask of the lexical analysis ("dateFormat"); empty when
  // absent, then the user's short date format applies.
  std::string dateFormat;
  // 1 U.S. units, 0 metric ("measureSystem"; default: the user locale's).
  int32_t measureSystem = 0;
  // Analysis switches of the lexical analysis ("lexAnalysisDepth").
  int32_t lexAnalysisDepth = 0;
  // Months by which an MRZ expiry date is moved before it is compared with
  // today ("shiftExpiryDate"; 0 when absent).
  int32_t shiftExpiryDate = 0;
  // 0 none, 1 upper, 2 lower, 3 title case of result values ("convertCase").
  int32_t convertCase = 0;
  int32_t minimalHolderAge = 0;
  bool serializeContainers = true;
  bool debugSaveRFIDSession = false;
  int32_t barcodeParserType = 0;
  bool strictBarcodeDigitalSignatureCheck = false;
  bool codeConvertRusCodes = false;
  bool xmlResults = false;
  bool disableAuthResolutionFilter = false;
  bool splitNames = false;
  bool checkAuth = true;
  bool generateNumericCodes = false;
  bool selectLongestNames = true;
  bool strictDLCategoryExpiry = true;
  bool generateAlpha2Codes = false;
  // Database folder ("dbPath", UTF-8) and the JSON text of a per-request
  // stop list ("extendedStopList"); both empty when absent.
  std::string dbPath;
  std::string extendedStopList;
  std::vector<int32_t> documentIdList;
  std::vector<int32_t> fieldTypesFilter;
  std::vector<uint32_t> resultTypeOutput;

  // Initial values only.
  ProcessParams();
  // Parses a request text ({"processParam": {...}, ...}).
  explicit ProcessParams(const std::string& requestText);
  // Writes the request compactly and parses that text.
  explicit ProcessParams(const Json::Value& request);

  // Every member back to its initial value except `xmlResults` and
  // `processParamDisable`; the options and the three lists are kept.
  void reset();
  // Reads the request's "processParam"; never fails: what cannot be read
  // keeps its reset value (a member of another kind is logged by name).
  void parse(const std::string& requestText);

  bool isOptionEnabled(int32_t code) const;
  void setOption(int32_t code, bool value);
  // A name that is not a processing option has no effect.
  void setOptionByName(const std::string& name, bool value);
  void setScenarioFlag(uint32_t bits, bool on);
  // Adds the bits the set ones imply (in the extended mode) and returns the
  // new word.
  uint32_t updateScenarioFlags();
  bool hasWork() const;
  void setProcessAuth(uint64_t value);

  // The option of that name as the request gave it, or `absent` when the
  // request did not name it.
  bool flag(const std::string& name, bool absent) const;

  // Reads a "processParam" object itself (not the whole request).
  static ProcessParams fromJson(const Json::Value& processParam);
  // The same from the JSON text of a "processParam" object; defaults for an
  // unreadable text.
  static ProcessParams fromText(const std::string& text);
};

// True when "processParam" asks for "useFrameAsFilter" (a number counts as
// true when it is not 0).
bool isUseFrameAsFilterRequested(const Json::Value& request);
