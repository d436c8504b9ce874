// The library options the host sets through process parameters (the
// "processParameters" object and two top-level keys), the stored process
// parameters handed to every module, and the settings texts kept for the
// bindings that read them. Process-wide; values are written whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace lumtar40 {

struct LibraryOptions {
  std::atomic<bool> stopOnMrz{false};
  std::atomic<bool> addBorderToImage{false};
  std::atomic<bool> cropStamps{false};
  std::atomic<bool> highPerformanceVideodetection{false};
  std::atomic<bool> mrzPreProcess{true};
  std::atomic<bool> cropFixLeftBottom{false};
  // Kept across resets once set.
  std::atomic<bool> threadModeSet{false};
  std::atomic<uint32_t> threadMode{0};
  std::atomic<uint64_t> targetPPM{0};
  std::atomic<uint32_t> forceDeviceType{0};
  std::atomic<float> imageQualityGlareThreshold{0.3f};
  std::atomic<bool> noImageFilters{false};
  std::atomic<uint32_t> videodetectionResultFormat{0x10000};
  std::atomic<bool> sensorInVideodetection{false};
  std::atomic<bool> videodetectionCanReading{true};
};

LibraryOptions& LibOptions();
// Every option but the thread mode takes its default.
void ResetLibraryOptions();

// The stored process parameters: compact JSON {"processParam": {...}} or
// empty.
std::string StoredProcessParams();
void SetStoredProcessParams(std::string text);

// Settings objects kept as compact JSON text for the bindings that use them.
std::string ExtPortraitSettings();
void SetExtPortraitSettings(std::string text);

}  // namespace lumtar40
