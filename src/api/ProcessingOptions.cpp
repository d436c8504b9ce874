#include "api/ProcessingOptions.h"

#include "dochelpers/output_image_settings.h"

namespace lumtar40 {

namespace {

// Function-local: the load step may run before this file's globals are
// built.
struct DocumentType {
  std::mutex mutex;
  std::string text;
};
DocumentType& CurrentType() {
  static DocumentType type;
  return type;
}

constexpr std::array<DemosaicEntry, 14> kDemosaicDefaults{{
    {0x2, 5, 5}, {0x4, 5, 5}, {0x800000, 14, 14}, {0x8, 0, 0}, {0x10, 0, 0},
    {0x1000000, 0, 0}, {0x80, 4, 4}, {0x100, 0, 0}, {0x400, 4, 4}, {0x800, 4, 4},
    {0x200, 4, 4}, {0x6, 14, 14}, {0x18, 0, 0}, {0xC00, 4, 4},
}};

std::mutex g_demosaicMutex;

}  // namespace

ProcessingOptions& Options() {
  static ProcessingOptions options;
  return options;
}

void ResetProcessingOptions() {
  ProcessingOptions& o = Options();
  o.quickBoardingPass = false;
  o.waitForReadingComplete = false;
  o.quickMrz = false;
  o.videoResultBeep = false;
  o.lexAnalysisDepth = 0;
  o.getJpegImages = true;
  o.stopOnBadInputImage = false;
  o.videoDetectionLowSensibility = false;
  o.trustVideoDetectionResult = true;
  o.whiteVideo = false;
  o.trustDpi = false;
  o.useVideoDetection = false;
  o.videoDetectionDivider = 0;
  o.excludedCapabilities = 0;
  o.excludedAuthCapabilities = 0;
  o.reportMinorVersion = 3;
  o.noMrzReader = false;
}

void SetStartupOptions() {
  ProcessingOptions& o = Options();
  o.customDocTypeMode = false;
  o.authenticityCheckMode = 0;
  o.frequencyDivider = 1;
  o.checkResultHeight = 0;
  o.privateSaving = false;
  o.privateSavingMinDiskMiB = 0;
  o.sideLightCalibration = false;
  ResetProcessingOptions();
  SetCurrentDocumentType({});
  ImageFormats().Reset();
  ResetDemosaicTable();
}

std::string CurrentDocumentType() {
  std::lock_guard<std::mutex> lock(CurrentType().mutex);
  return CurrentType().text;
}

void SetCurrentDocumentType(std::string text) {
  std::lock_guard<std::mutex> lock(CurrentType().mutex);
  CurrentType().text = std::move(text);
}

void OutputFormats::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  formats_ = common::images::ImageFormatList();
  privateSavingIndex_ = 0;
  quality_ = 75;
  currentId_ = 0;
  // Images inside JSON results: JPEG at this quality until the host chooses.
  SetOutputImageSettings(1, quality_);
}

common::images::ImageFormatList OutputFormats::Active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return formats_;
}

size_t OutputFormats::ActiveIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return formats_.selected;
}

bool OutputFormats::Select(size_t index, bool& changed) {
  std::lock_guard<std::mutex> lock(mutex_);
  changed = false;
  if (index >= formats_.ids.size()) return false;
  if (index != formats_.selected) {
    formats_.selected = index;
    changed = true;
  }
  currentId_ = formats_.ids[formats_.selected];
  // The format the host chose goes for the images inside JSON results too.
  SetOutputImageSettings(currentId_, OutputImageQuality());
  return true;
}

int32_t OutputFormats::CompressionRatio() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return formats_.compression_level;
}

bool OutputFormats::SetCompressionRatio(uint32_t ratio, bool& changed) {
  std::lock_guard<std::mutex> lock(mutex_);
  changed = false;
  if (ratio > 10) return false;
  if (static_cast<int32_t>(ratio) != formats_.compression_level) {
    formats_.compression_level = static_cast<int32_t>(ratio);
    changed = true;
  }
  quality_ = 100 - 8 * static_cast<int32_t>(ratio);
  SetOutputImageSettings(OutputImageFormat(), quality_);
  return true;
}

int32_t OutputFormats::Quality() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return quality_;
}

size_t OutputFormats::PrivateSavingIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return privateSavingIndex_;
}

bool OutputFormats::SetPrivateSavingIndex(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= formats_.ids.size()) return false;
  privateSavingIndex_ = index;
  return true;
}

int32_t OutputFormats::CurrentOutputFormatId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentId_;
}

const char* OutputFormats::Extension(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= formats_.extensions.size()) return nullptr;
  // The table is never resized, so the text stays where it is.
  return formats_.extensions[index].c_str();
}

common::images::ImageFormatList OutputFormats::PrivateSaving() const {
  std::lock_guard<std::mutex> lock(mutex_);
  common::images::ImageFormatList list = formats_;
  list.selected = privateSavingIndex_;
  return list;
}

OutputFormats& ImageFormats() {
  static OutputFormats formats;
  return formats;
}

std::array<DemosaicEntry, 14>& DemosaicTable() {
  static std::array<DemosaicEntry, 14> table = kDemosaicDefaults;
  return table;
}

void ResetDemosaicTable() {
  std::lock_guard<std::mutex> lock(g_demosaicMutex);
  for (DemosaicEntry& e : DemosaicTable()) e.type = e.defaultType;
}

void SetDemosaicType(uint32_t light, int32_t type) {
  std::lock_guard<std::mutex> lock(g_demosaicMutex);
  for (DemosaicEntry& e : DemosaicTable())
    if (e.light == light) e.type = type;
}

}  // namespace lumtar40
