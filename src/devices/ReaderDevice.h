// The base of every reader family: what the main object asks of a reader.
//
// A family overrides what its hardware offers; the base answers as a
// reader that offers nothing (no lights, no LED, no control commands), so
// that the main object's operations run against any reader without
// special cases.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/ScannedImages.h"
#include "results/result_container.h"

// Reader kinds (families).
namespace reader_kind {
inline constexpr int32_t kOwn = 2;      // the own readers driven through Korvane
inline constexpr int32_t kVirtual = 3;  // images given by the host
}  // namespace reader_kind

// Feature flag bits of GetDeviceFlags.
namespace reader_feature {
inline constexpr uint32_t kBattery = 0x1;
inline constexpr uint32_t kVideoDetection = 0x4;
inline constexpr uint32_t kDistortionCalibration = 0x100;
inline constexpr uint32_t kDisplay = 0x4000;
inline constexpr uint32_t kColourCompensation = 0x10000;
inline constexpr uint32_t kFaceService = 0x400000;
inline constexpr uint32_t kUserData = 0x1000000;
}  // namespace reader_feature

// Control codes of the reader libraries used by the base.
namespace reader_control {
inline constexpr int32_t kSetLog = 20;
inline constexpr int32_t kDisplayCommand = 60;
inline constexpr int32_t kGetLed = 70;
}  // namespace reader_control

// The parameter of the display command.
struct TDisplayBlock {
  int32_t operation;
  int32_t length;
  void* buffer;
  int32_t* answerLength;
};

// One event of live video as a reader hands it over: kind 1 is a frame, with
// the frame's light and its bitmap (information block and bits).
struct TVideoFrameEvent {
  int32_t kind;
  uint32_t light;
  const TRawImageContainer* frame;
};
inline constexpr int32_t kVideoEventFrame = 1;

// What the reader found of a document in the frame: corners as fractions of
// the frame width and height (x0, y0 ... x3, y3), value A, score, value B.
struct TVideoDetectionData {
  float corners[8];
  int32_t valueA;
  float score;
  int32_t valueB;
};

class TReaderDevice;

// The main library's handlers that reader threads call: the video tick (the
// per-frame processing, about every 10 ms while a reader streams) and the
// frame copy. Set once by the main library; null handlers are skipped.
namespace reader_hooks {
using VideoTick = void (*)();
using FrameHandler = void (*)(const TVideoFrameEvent* event, TReaderDevice* reader,
                              const TVideoDetectionData* detection);
void SetVideoTick(VideoTick tick);
void SetFrameHandler(FrameHandler handler);
void DeliverFrame(const TVideoFrameEvent* event, TReaderDevice* reader, const TVideoDetectionData* detection);
}  // namespace reader_hooks

class TReaderDevice {
 public:
  explicit TReaderDevice(int32_t kind) : kind_(kind) {}
  // Stops the reader's threads.
  virtual ~TReaderDevice();
  TReaderDevice(const TReaderDevice&) = delete;
  TReaderDevice& operator=(const TReaderDevice&) = delete;

  int32_t Kind() const { return kind_; }

  // True when connected.
  virtual bool Connect() { return false; }
  // Starts the reader's threads after a successful connection: readers that
  // detect documents in video get the video thread.
  virtual bool StartReaderThreads();
  // The base part stops the reader's threads; families call it from theirs.
  virtual void Disconnect(bool unplugged);
  // -1 is refused (false) and changes nothing.
  virtual bool SetAcquisitionMode(int32_t mode);
  virtual bool IsDocumentAvailable() { return false; }
  // The battery status value; -1 without one.
  virtual int32_t GetBatteryStatus() { return -1; }
  // Shoots the lights into the working list; 0 on success.
  virtual int32_t AcquireImages(int32_t /*mode*/, const std::vector<uint32_t>& /*lights*/, int32_t /*variant*/,
                                int32_t /*flag*/) {
    return -1;
  }
  // Switches lights; the reader's code (54 without a control library).
  virtual int32_t TurnLightOn(uint32_t /*lightMask*/) { return 54; }
  // Applies an LED word; the reader's code.
  virtual int32_t SetLED(const uint32_t* /*led*/) { return -1; }
  // The LED state into `out`; -19618 for a null output.
  virtual int32_t GetLED(uint32_t* out);
  virtual int32_t Beep() { return -1; }
  // The reader's own calibration; 0 on success.
  virtual int32_t Calibration() { return 0; }
  // Highest and lowest bit of the supported video-mode mask (0 without one).
  virtual uint32_t GetMaxResolutionMode() const;
  virtual uint32_t GetMinResolutionMode() const;
  // The feature flag word.
  virtual uint32_t GetDeviceFlags() const { return 0; }
  // The power flags (0x1: battery; 0x4: the reader detects documents in video).
  virtual uint32_t GetPowerFlags() const { return 0; }
  // Switches the document sensor.
  virtual int32_t EnableSensor(bool /*on*/) { return -1; }
  // With 1 the calibration files are deleted too.
  virtual void ClearCalibrationData(int32_t /*deleteFiles*/) {}
  // Stores calibration data: target 2 files from the shots (with an index),
  // target 3 the reader's memory (bytes); 0 on success.
  virtual int32_t StoreCalibrationData(int32_t /*target*/, const TScannedImagesList* /*shots*/, int32_t /*index*/,
                                       const uint8_t* /*bytes*/, size_t /*length*/) {
    return -1;
  }
  // The thread mode (camera stream status); 0 on success.
  virtual int32_t GetThreadMode(uint32_t* mode) {
    if (mode) *mode = 0;
    return 0;
  }
  virtual int32_t SetThreadMode(uint32_t /*mode*/) { return 0; }
  virtual std::string GetDeviceModelName() const { return deviceTypeName; }
  // Resolution in pixels per metre of an acquisition mode.
  virtual int32_t GetDPI(int32_t /*mode*/) const { return ResolutionPpm(); }
  // Sends a control code through the reader library's entry point; -1 when
  // no entry point is bound.
  virtual int32_t ExecuteControlCommand(int32_t /*code*/, void* /*parameter*/) { return -1; }
  virtual std::vector<uint32_t> GetSupportedLights() const { return {}; }
  // True when the reader refuses the wait-for-reading-complete option.
  virtual bool ReadingCompleteQuery() const { return true; }
  // Stores the switch and hands it to the reader library.
  virtual void SetDeviceLog(bool on);
  bool DeviceLog() const { return deviceLog_; }
  // The device-information container, or null.
  virtual TResultContainer* DeviceInfoContainer() { return nullptr; }
  // Clears the display of a reader that has one (display command 60 with
  // operation 2) and its content marker; true when the command answered 0.
  virtual bool ClearDisplay();
  // A new document on the display: the same clearing.
  virtual bool NewDocument() { return ClearDisplay(); }
  virtual void ShowResultOnDisplay() {}
  // Power management of the own readers; other readers have none.
  virtual void SetApmMode(bool /*on*/) {}
  virtual void SetVideodetectionParams(bool /*reload*/) {}
  // Processing of the shots the reader took (the reader's own conversions).
  virtual void ProcessAquiredImages() {}
  // Document-location settings for readers that detect documents in video.
  virtual int32_t SetDocumentLocationSettings(int32_t /*settings*/, intptr_t /*output*/) { return -1; }
  // True while the reader's device handle is open.
  virtual bool IsDeviceOpen() const { return false; }
  virtual bool IsDocumentPresent() const { return false; }
  // Resolution of the current acquisition mode in pixels per metre.
  virtual int32_t ResolutionPpm() const { return 0; }
  // Empties both video frame buffers.
  virtual void ResetFrameBuffers() {}
  // The tests behind the automatic choice of readers.
  virtual bool IsPairFirstUnit() const { return false; }
  virtual bool IsPairSecondUnit() const { return false; }
  virtual bool IsCompanionReader() const { return companion; }
  virtual bool IsSoloReader() const { return false; }
  // True when frames are small enough to skip colour compensation.
  virtual bool IsSmallFrame() const { return false; }
  // True when the reader shoots infrared for the colour calibration.
  virtual bool PassesInfraredShotTest() const { return false; }
  // True while the reader's video thread runs.
  bool VideoThreadRunning() const;

  // Values the main object reads.
  intptr_t deviceHandle = 0;
  uint32_t deviceType = 0;
  uint32_t deviceNumber = 0;
  std::string deviceTypeName;
  std::string labelNumber;
  uint32_t optionWord = 0;
  int32_t bayerPattern = 0;
  bool selectionMark = false;
  bool companion = false;
  // Lights offered besides the supported ones.
  std::vector<uint32_t> extraLights;
  // (page of the main object, page as the reader numbers it).
  std::vector<std::pair<int32_t, int32_t>> pageTable;

  // Acquisition state.
  uint32_t videoModeMask = 0;     // supported video (resolution) modes, a bit each
  int32_t acquisitionMode = 0;    // the mode in use
  uint8_t defaultModeByte = 0;
  uint8_t currentModeByte = 0;
  int32_t lightMode = 0;
  int32_t frequencyDivider = -1;
  int32_t storedFrequencyDivider = -1;  // the divider the reader asks for on connection
  int32_t calibrationFrequencyDivider = -1;
  uint32_t driverVersion = 0;
  uint32_t flipMode = 0;
  int32_t videoScale = 1;
  int32_t compatibilityMode = 0;
  int16_t lowLight[2] = {0, 0};
  bool connectedMark = false;
  bool calibrationFlag = false;
  int32_t calibrationPhase = 0;
  bool calibrationShotMode = false;
  bool colourCompensationMark = false;
  bool colourShotMark = false;
  bool extraLightsMark = false;
  bool twoCalibrationSets = false;
  int32_t jpegState = 0;
  bool glareCapable = false;
  bool glareCompensation = false;
  bool smartUvCapable = false;
  bool smartUv = false;
  bool rotateResultImages = true;
  int32_t displayContent = 0;
  // The lights the reader works with after connection.
  std::vector<uint32_t> lights;

  TScannedImagesList currentImages;
  TScannedImagesList previousImages;

  // Stops the reader's threads; from one of them the thread is left to end.
  void CloseReaderThreads();

 private:
  void VideoDetectionThread();

  int32_t kind_;
  bool deviceLog_ = false;
  mutable std::mutex threadMutex_;
  std::condition_variable threadWake_;
  bool stopVideo_ = false;
  std::thread videoThread_;
};

// The reader that stands for images given by the host.
class TVirtualDevice : public TReaderDevice {
 public:
  TVirtualDevice() : TReaderDevice(reader_kind::kVirtual) {}
  // True when the virtual reader may stand as the only reader.
  virtual bool IsConnectable() const { return false; }
};
