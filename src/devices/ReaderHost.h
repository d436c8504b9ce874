// What a reader asks of the main object it serves: the reader list (the
// device callback finds its reader by device handle), the acquisition event
// set, notifications, document state changes, the images mutex and the page
// being read. The main object installs itself once; without a host the
// readers' events are dropped.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class SignalFlags;
class TReaderDevice;
struct TResultContainer;
struct TResultContainerList;

// The host's options for the reader's live-video detection.
struct VideoDetectionOptions {
  bool lowSensibility = false;
  bool quickBoardingPass = false;
  bool whiteVideo = false;
  bool sensorInVideodetection = false;
  bool highPerformance = false;
  // The host's video-detection frame divider (0: not set).
  int32_t divider = 0;
};

class TReaderHost {
 public:
  virtual ~TReaderHost() = default;
  // The reader of the host's list with that device handle, or null.
  virtual TReaderDevice* FindReaderByHandle(uint64_t handle) = 0;
  // The acquisition event set of shots.
  virtual SignalFlags& AcquisitionEvents() = 0;
  virtual void Notification(int64_t code, int64_t value) = 0;
  // A document was placed or removed on the reader.
  virtual void UpdateDocumentStatus(int32_t state, TReaderDevice* reader) = 0;
  // The reader was unplugged: the host disconnects it on its own thread.
  virtual void DeviceDetached(TReaderDevice* reader) = 0;
  // A live-video frame with the document position the reader found (null
  // when none).
  virtual void VideoFrame(const TResultContainer* /*frame*/, TReaderDevice* /*reader*/, const void* /*position*/) {}
  // Results the reader made itself (a non-empty list of containers by value):
  // each goes to the host's result callback with its XML text.
  virtual void ContainerList(TResultContainerList* /*list*/, TReaderDevice* /*reader*/) {}
  // The reader's video detection reports a document state (0: none).
  virtual void VideoDetectionState(int32_t /*state*/) {}
  // The lights the reader pre-processed after a shot.
  virtual void SetImagesPreProcessedState(uint64_t /*mask*/) {}
  virtual std::recursive_mutex& ImagesMutex() = 0;
  // The page index being read (for records not yet numbered).
  virtual int32_t CurrentPage() { return 0; }
  // Settings of the host the own readers apply when connecting.
  virtual int32_t FrequencyDivider() { return 1; }
  virtual bool UseVideoDetection() { return false; }
  virtual void SetUseVideoDetection(bool /*on*/) {}
  virtual VideoDetectionOptions DetectionOptions() { return {}; }
  virtual void SetLastDeviceError(int32_t /*code*/) {}
  virtual uint8_t DeviceLogLevel() { return 0; }
  // The folder under which the readers' calibration folders live.
  virtual std::string CalibrationRoot() { return {}; }
  // True while the colour compensator is active (the OFF frames and split
  // lights of a scan depend on it).
  virtual bool ColourCompensatorActive() { return false; }
  virtual bool ColourCalibrationLoaded() { return false; }
  // True while the barcode-scanner wrapper is active.
  virtual bool BarcodeScannerActive() { return false; }
  // The flags of the current Process request.
  virtual uint32_t ProcessFlags() { return 0; }
  virtual bool TrustVideoDetection() { return true; }
  // Around shots and calibration: the reader is busy (true) or free again.
  virtual void ReaderBusy(bool /*busy*/) {}
};

namespace reader_hooks {
// Installs (null: removes) the host.
void SetHost(TReaderHost* host);
TReaderHost* Host();
}  // namespace reader_hooks
