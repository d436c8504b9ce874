// What a reader asks of the main object it serves: the reader list (the
// device callback finds its reader by device handle), the acquisition event
// set, notifications, document state changes, the images mutex and the page
// being read. The main object installs itself once; without a host the
// readers' events are dropped.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace common::container {
class RclHolder;
}
class SignalFlags;
class TReaderDevice;
class TScannedImagesList;
struct TScannedImage;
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
  // Waits for the notifications still on their way to the host (the object
  // that hands them over is about to go).
  virtual void FinishNotifications() {}
  // From here on a document-state change is ignored (the process is
  // ending): nothing goes to the host and the barcode scanner is left as it
  // is; then as FinishNotifications.
  virtual void CloseNotifications() {}
  // The disconnect watcher saw a reader unplugged: the host disconnects its
  // reader on the calling thread (flag 1: unplugged).
  virtual void DisconnectDevice(int32_t /*flag*/) {}
  // A removal notice registered for the device handle arrived: the host
  // queues it as a device-change message.
  virtual void DeviceRemovalNotice(uint64_t /*handle*/) {}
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
  // The ultraviolet exposure of the document type chosen so far for the
  // current document; false when none is chosen (the reader's own exposure
  // is used then).
  virtual bool ChosenUvExposure(int32_t& /*exposure*/) { return false; }
  // Settings of the host the own readers apply when connecting.
  virtual int32_t FrequencyDivider() { return 1; }
  // The reader thread mode the host's process parameters hold; false when
  // they hold none.
  virtual bool ThreadMode(uint32_t& /*mode*/) { return false; }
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

  // ---- the derived images after a shot ----
  // The colour- and distortion-compensation switches of the current request.
  virtual bool ColourCompensationSwitch() { return false; }
  virtual bool DistortionCompensationSwitch() { return false; }
  // True when the colour compensator's last initialisation was the full one
  // (with the reader's calibration).
  virtual bool ColourCompensatorFullyCalibrated() { return false; }
  // The process parameter that keeps the source frames of derived images.
  virtual bool NoImageFilters() { return false; }
  // True when the main object's light list holds the light.
  virtual bool LightListHas(uint32_t /*light*/) { return false; }
  // Adds the reader's device-type result of a page.
  virtual void AddDeviceTypeResult(TReaderDevice* /*reader*/, int32_t /*page*/) {}
  // The colour compensator's image work. Without one nothing is changed:
  // the subtraction answers false, the joins leave the output as it is.
  // `pictureWritten`, when given, tells whether the subtraction wrote the
  // image's picture (its answer does not: it is true on a module error too).
  virtual bool ImgSubtraction(TScannedImage* /*image*/, TScannedImage* /*background*/, bool /*compensation*/,
                              bool* pictureWritten = nullptr) {
    if (pictureWritten) *pictureWritten = false;
    return false;
  }
  virtual void MakeRGBFrom2Images(TScannedImage* /*first*/, TScannedImage* /*second*/, TScannedImage* /*out*/,
                                  bool /*compensation*/, uint32_t /*light*/, int32_t /*page*/) {}
  virtual bool MakeOVDImage(TScannedImage* /*first*/, TScannedImage* /*second*/, TScannedImage* /*out*/,
                            int32_t /*page*/) {
    return false;
  }
  // Demosaics the raw frames of one list index; false only without a list.
  virtual bool DemosaicPage(TScannedImagesList* list, bool /*compensation*/, int32_t /*page*/) {
    return list != nullptr;
  }
  // The colour compensator's analysis of the calibration frames of a set:
  // its white-object calibration image containers go into `output`; false
  // when it could not analyse them.
  virtual bool AnalyseCalibrationFrames(const TScannedImagesList* /*shots*/, int32_t /*set*/,
                                        common::container::RclHolder& /*output*/) {
    return false;
  }
  // The stored results of the current document of a result type, in store
  // order (the display summary reads them).
  virtual std::vector<const TResultContainer*> StoredResults(uint32_t /*resultType*/) { return {}; }
  // The containers of the image results list the host reads.
  virtual std::vector<const TResultContainer*> ImageResults() { return {}; }
  // The distortion correction of the working list; 0 on success.
  virtual int32_t CompensateDistortion(TScannedImagesList& /*list*/) { return 0; }
  // The field of view of the current reader's camera through the distortion
  // model (left, top, right, bottom, relative; 0 where the model wrote
  // nothing), after the reader's calibration was handed to it. False when
  // the distortion compensator is not active or not calibrated.
  virtual bool DistortionFieldOfView(float (&/*view*/)[4]) { return false; }
  // The resolution (pixels per metre) the distortion model gives frames of
  // that size; 0 when it cannot tell.
  virtual int32_t DistortionResolution(int32_t /*width*/, int32_t /*height*/) { return 0; }
};

namespace reader_hooks {
// Installs (null: removes) the host.
void SetHost(TReaderHost* host);
TReaderHost* Host();
}  // namespace reader_hooks
