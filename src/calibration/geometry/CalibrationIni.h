// Calibration settings: the process-wide "Calibration.ini" document (JSON)
// and the two records filled from it per device type.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <json/value.h>

struct TResultContainerList;

namespace calibration {

// Answer of the settings load when no settings file was ever read.
constexpr int32_t kNoSettingsFile = -15016;

struct CalibrationSettings {
  int32_t colorMode = 3;
  int32_t imageCutting = 0;
  int32_t adjustment = 0;
  int32_t onlyCut = 0;
  bool reserved = false;
  bool fullFrameNeed = false;
  int32_t saveDataMode = 0;
  int32_t alignmentRes = 0;
  int32_t oneRes = 0;
  int32_t threadCount = 0;
  int32_t cameraCount = 1;
};

struct SizeWH {
  float W = 0.0f;
  float H = 0.0f;
};
struct CountWH {
  int32_t W = 0;
  int32_t H = 0;
};
struct PointXY {
  int32_t X = 0;
  int32_t Y = 0;
};
struct CountLTRB {
  int32_t L = 0, T = 0, R = 0, B = 0;
};
struct FractionLTRB {
  float L = 0.0f, T = 0.0f, R = 0.0f, B = 0.0f;
};

struct SearchSettings {
  bool loaded = false;
  float resolutionCenter = 0.0f;
  float resolution = 0.0f;
  float resolutionOut = 0.0f;
  PointXY posPointBaseOut;
  SizeWH squareSizeWH;
  CountWH squareNumberWH;
  int32_t squareAlignment = 0;
  CountLTRB squareNumberAddLTRB;
  FractionLTRB squareNumberAddCLTRB;
  int32_t adjustment = 0;
  float changeRegion = 0.0f;
  float primaryMask = 0.0f;
  float probPrimarySearch = 0.0f;
  float probToAdmitCv = 0.0f;
  float maxDiffPrimAndCv = 0.0f;
  float cvMask = 0.0f;
  float filtrADeviation = 0.0f;
  float filtrBDeviation = 0.0f;
  CountWH filtrBKPolynWH;
  int32_t aprAMaxDistance = 0;
  int32_t aprANumPassage = 0;
  CountWH aprBKPolynomWH;
  float aprBThreshold = 0.0f;
};

// "0x" and the device type as eight upper-case hexadecimal digits.
std::string deviceTypeKey(int32_t deviceType);

class CCalibrationIni {
 public:
  static CCalibrationIni& instance();

  // Reads "Calibration.ini": through the host's configuration-file request
  // unless `dataFolderOnly`, else (or when that gives nothing) from the data
  // folder. 0 once any read has succeeded, else kNoSettingsFile.
  int32_t loadSettingsFile(const TResultContainerList* input, bool dataFolderOnly);
  // Parses a settings text; on success it replaces the document. Answers as
  // loadSettingsFile.
  int32_t loadFromText(const std::string& text);

  bool initSettings(int32_t deviceType, CalibrationSettings& out) const;
  bool initSearchSettings(int32_t deviceType, SearchSettings& out) const;
  bool readSettings(const std::string& name, CalibrationSettings& out, const std::string& parent) const;
  bool readSearchSettings(const std::string& name, SearchSettings& out, const std::string& parent) const;

  bool saveImageCalibr() const;
  bool loaded() const;

  // Drops the document and both flags (for a fresh start in tests).
  void reset();

 private:
  CCalibrationIni() = default;
  std::string sectionOf(int32_t deviceType) const;

  mutable std::mutex mutex_;
  bool saveImageCalibr_ = false;
  bool loaded_ = false;
  Json::Value document_;
};

}  // namespace calibration
