// The process-wide state of the main library that every exported call
// reads: the initialised flag, the one main object, the host's callbacks,
// the cancel flag, the host-image list, the folders fixed at load, and the
// flags kept beside the main object.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "results/result_container.h"

class Lumtar40;

namespace lumtar40 {

using ResultCallback = void (*)(const TResultContainer* result, int32_t* postAction,
                                int32_t* postActionParameter);
using NotificationCallback = void (*)(int64_t code, int64_t value);

struct LibraryState {
  std::atomic<bool> initialised{false};
  std::atomic<int32_t> lastInitResult{0};
  std::atomic<bool> reducedCapability{false};
  // Set when the load step failed (no application-data folder): the library
  // then refuses to initialise.
  std::atomic<bool> loadFailed{false};

  std::atomic<ResultCallback> resultCallback{nullptr};
  std::atomic<NotificationCallback> notificationCallback{nullptr};

  // Asks a running processing or acquisition to give up.
  std::atomic<uint8_t> cancel{0};

  // The images handed in by the host-image command.
  std::mutex hostImagesMutex;
  std::vector<uint8_t> hostImages;

  // Fixed at load.
  std::string libraryPath;
  std::u16string archiveFolder;
  std::u16string calibrationFolder;
  std::u16string productVersion;

  // Handles of the crypto and TLS libraries loaded by _Initialize.
  void* cryptoLibrary = nullptr;
  void* tlsLibrary = nullptr;

  // Beside the main object.
  std::atomic<int32_t> lastErrorCode{0};
  std::atomic<uint32_t> capabilities{0};
  // The authenticity capabilities as last computed.
  std::atomic<uint32_t> authCapabilities{0};
  // Features that processing and the visual OCR library add to the readers'.
  std::atomic<uint32_t> processingFeatures{0};
  // Set by a disconnection so that a running acquisition or calibration ends.
  std::atomic<bool> acquisitionAbort{false};
  // Distortion and colour compensation switches of the dispatcher.
  std::atomic<bool> distortionCompensation{true};
  std::atomic<bool> colourCompensation{true};
  std::atomic<bool> readerUnplugged{false};
  std::atomic<bool> readerLogFlag{false};
  std::atomic<bool> specialDocumentMode{false};
  std::atomic<uint32_t> processingFlags{0};
  // The light of the image being saved; 0 outside saving.
  std::atomic<uint32_t> currentLight{0};
};

LibraryState& State();

// The main object, or null. Set and cleared only under the API lock.
Lumtar40* MainObject();
void SetMainObject(Lumtar40* object);

// The library's recursive API lock.
std::recursive_mutex& ApiMutex();

// Held shared by the calls that use the main object without the API lock
// (the result queries and the lock-free commands), exclusively by _Free
// while it deletes the object.
std::shared_mutex& ObjectLifetimeMutex();

// The main object for a call made without the API lock, kept alive for the
// life of this value.
class ObjectAccess {
 public:
  ObjectAccess() : lock_(ObjectLifetimeMutex()), object_(MainObject()) {}
  Lumtar40* get() const { return object_; }

 private:
  std::shared_lock<std::shared_mutex> lock_;
  Lumtar40* object_;
};

}  // namespace lumtar40
