#include "api/LibraryOptions.h"

#include <mutex>

namespace lumtar40 {

namespace {

std::mutex g_textMutex;
std::string g_processParams;
std::string g_extPortrait;

}  // namespace

LibraryOptions& LibOptions() {
  static LibraryOptions options;
  return options;
}

void ResetLibraryOptions() {
  LibraryOptions& o = LibOptions();
  o.stopOnMrz = false;
  o.addBorderToImage = false;
  o.cropStamps = false;
  o.highPerformanceVideodetection = false;
  o.mrzPreProcess = true;
  o.cropFixLeftBottom = false;
  o.targetPPM = 0;
  o.forceDeviceType = 0;
  o.imageQualityGlareThreshold = 0.3f;
  o.noImageFilters = false;
  o.videodetectionResultFormat = 0x10000;
  o.sensorInVideodetection = false;
  o.videodetectionCanReading = true;
}

std::string StoredProcessParams() {
  std::lock_guard<std::mutex> lock(g_textMutex);
  return g_processParams;
}

void SetStoredProcessParams(std::string text) {
  std::lock_guard<std::mutex> lock(g_textMutex);
  g_processParams = std::move(text);
}

std::string ExtPortraitSettings() {
  std::lock_guard<std::mutex> lock(g_textMutex);
  return g_extPortrait;
}

void SetExtPortraitSettings(std::string text) {
  std::lock_guard<std::mutex> lock(g_textMutex);
  g_extPortrait = std::move(text);
}

}  // namespace lumtar40
