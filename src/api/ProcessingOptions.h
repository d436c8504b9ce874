// The process-wide processing options of the main library: values the option
// commands set and processing, video mode and the result export read, the
// output image formats and the demosaic table. Every value is written whole
// (atomically), so the reader and processing threads read them without a
// lock; the texts and the format table are guarded by a mutex of their own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/images/image_formats.h"

namespace lumtar40 {

struct DemosaicEntry {
  uint32_t light;
  int32_t type;
  int32_t defaultType;
};

struct ProcessingOptions {
  // Not reset by ResetProcessingOptions.
  std::atomic<bool> customDocTypeMode{false};
  std::atomic<uint32_t> authenticityCheckMode{0};
  std::atomic<int32_t> frequencyDivider{1};
  std::atomic<int32_t> checkResultHeight{0};
  std::atomic<bool> privateSaving{false};
  std::atomic<int32_t> privateSavingMinDiskMiB{0};
  std::atomic<bool> sideLightCalibration{false};

  // Reset by ResetProcessingOptions.
  std::atomic<bool> quickBoardingPass{false};
  std::atomic<bool> waitForReadingComplete{false};
  std::atomic<bool> quickMrz{false};
  std::atomic<bool> videoResultBeep{false};
  std::atomic<int32_t> lexAnalysisDepth{0};
  std::atomic<bool> getJpegImages{true};
  std::atomic<bool> stopOnBadInputImage{false};
  std::atomic<bool> videoDetectionLowSensibility{false};
  std::atomic<bool> trustVideoDetectionResult{true};
  std::atomic<bool> whiteVideo{false};
  std::atomic<bool> trustDpi{false};
  std::atomic<bool> useVideoDetection{false};
  std::atomic<int32_t> videoDetectionDivider{0};
  std::atomic<uint32_t> excludedCapabilities{0};
  std::atomic<uint32_t> excludedAuthCapabilities{0};
  std::atomic<int32_t> reportMinorVersion{3};
  std::atomic<bool> noMrzReader{false};
};

ProcessingOptions& Options();
// Sets every value marked reset to its default.
void ResetProcessingOptions();
// Every option, the output formats and the demosaic table take their
// start-up values (the library's load step).
void SetStartupOptions();

// The current document type text (at most 255 characters are handed out).
std::string CurrentDocumentType();
void SetCurrentDocumentType(std::string text);

// Output image formats: the fixed table with the active entry and the
// compression ratio, the private-saving format and the lossy quality.
class OutputFormats {
 public:
  static constexpr size_t kCount = 8;

  // The start-up table: BMP active, ratio 5, quality 75.
  void Reset();

  // A copy of the table with the active format selected.
  common::images::ImageFormatList Active() const;
  size_t ActiveIndex() const;
  // False for an index not below the count. `changed` tells whether the
  // active entry changed.
  bool Select(size_t index, bool& changed);
  int32_t CompressionRatio() const;
  // False for a ratio above 10. Sets the quality to 100 - 8 x ratio.
  bool SetCompressionRatio(uint32_t ratio, bool& changed);
  int32_t Quality() const;
  size_t PrivateSavingIndex() const;
  bool SetPrivateSavingIndex(size_t index);
  // The identifier of the active format, set by every selection.
  int32_t CurrentOutputFormatId() const;
  // The file extension of a format (".bmp" ...); null for an index out of range.
  const char* Extension(size_t index) const;
  // The table with the private-saving format selected.
  common::images::ImageFormatList PrivateSaving() const;

 private:
  mutable std::mutex mutex_;
  common::images::ImageFormatList formats_;
  size_t privateSavingIndex_ = 0;
  int32_t quality_ = 75;
  int32_t currentId_ = 0;
};

OutputFormats& ImageFormats();

// The demosaic table of the readers: light code, type in use, default.
std::array<DemosaicEntry, 14>& DemosaicTable();
// Every entry takes its default.
void ResetDemosaicTable();
// Every entry of that light takes `type`.
void SetDemosaicType(uint32_t light, int32_t type);

}  // namespace lumtar40
