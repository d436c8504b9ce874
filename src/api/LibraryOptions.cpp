/*
 * Keeps one process-wide set of atomic options and, apart from it, two settings texts that share a
 * single mutex.
 */
#include "api/LibraryOptions.h"

#include <mutex>

namespace lumtar40 {

namespace {

// Function-local: the load step may run before this file's globals are
// built.
struct Texts {
  std::mutex mutex;
  std::string processParams;
  std::string extPortrait;
};
Texts& Stored() {
  static Texts texts;
  return texts;
}

}  // namespace

LibraryOptions& LibOptions() {
  static LibraryOptions options;
  return options;
}

// Each store is atomic but the group is not, so a concurrent reader may see some options reset and
// others not yet. The values repeat the struct's initialisers; change a default in both places.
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
  std::lock_guard<std::mutex> lock(Stored().mutex);
  // The copy is made before the lock is released, so a later set cannot alter the caller's text.
  return Stored().processParams;
}

void SetStoredProcessParams(std::string text) {
  std::lock_guard<std::mutex> lock(Stored().mutex);
  Stored().processParams = std::move(text);
}

std::string ExtPortraitSettings() {
  std::lock_guard<std::mutex> lock(Stored().mutex);
  return Stored().extPortrait;
}

void SetExtPortraitSettings(std::string text) {
  std::lock_guard<std::mutex> lock(Stored().mutex);
  Stored().extPortrait = std::move(text);
}

}  // namespace lumtar40
