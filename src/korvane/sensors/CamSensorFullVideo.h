// The document sensor of the readers that find the document on full camera
// frames. A thread of its own grabs frames under the light the
// video-detection module asks for, hands them to the module, reports each
// change of the document state (state callback, presence event, indicator
// diode), keeps the detected document position and lends every processed
// frame with its position to the host's frame callbacks. The optical sensor
// of the light controller can assist the video (assist mode) or decide alone
// (hardware-only mode). The detection settings are set through the
// document-bounds command.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "korvane/LibrarySettings.h"
#include "korvane/hw/ReaderHardware.h"
#include "korvane/sensors/Sensor.h"
#include "platform/wintypes.h"
#include "results/result_container.h"

namespace hwdeviceqzt {
class II2C;
class IUsbDevice;
}  // namespace hwdeviceqzt

namespace ci {

class IVideoChip;

// The document position the sensor keeps (48 bytes, little-endian): four
// corners, the angle, the area, the document type.
struct DocumentPositionRecord {
  float corners[8];
  float angle;
  float area;
  int32_t docType;
  uint8_t reserved[4];
};
static_assert(sizeof(DocumentPositionRecord) == 48);

// The record of the document-bounds command (sensor command 4).
struct DocBoundsCommand {
  int32_t command;
  int32_t parameter;
  void* data;
};

// The codes of the document-bounds command.
enum DocBoundsCode : int32_t {
  eBSP_DetectOnlyFormattedDoc = 0,
  eBSP_SetDetectMode = 5,
  eBSP_SetVideodetectionFrameMode = 6,
  eBSP_SensorInVideoDetection = 7,
  eBSP_SetDifferencePic2CB = 17,
  eBSP_VideoControl = 18,
  eBSP_SetFieldOfView = 19,
  eBSP_SetDevicePPM = 20,
  eBSP_SetHighPerformanceVideodetection = 21,
};

// What a chip driver that waits for frames gets from the sensor
// (`BindFullVideoSensor`): the sensor hands it the suspend-request byte, a
// `std::atomic<uint8_t>`; the driver answers a `FrameWaitSignal` it
// notifies, or none. A driver ends its wait for a frame when the byte is set
// and the signal is notified.
struct FrameWaitSignal {
  std::mutex* mutex;
  std::condition_variable* condition;
};

// The detection statuses of the video-detection module.
enum VideoDocStatus : int32_t {
  eDocSt_NotReady = 0,
  eDocSt_Ready = 11,
  eDocSt_MovingReady = 12,
  eDocSt_UnknownDocPresent = 13,
};

// The module's reader-model code of a device type and camera chip; 0 for a
// pair the module does not know (it then keeps its default settings).
int32_t GetVideoDetectionDeviceCode(uint32_t deviceType, uint32_t chipVersion);

inline constexpr int32_t kModuleNotStarted = -23;
inline constexpr int32_t E_FAIL_RESULT = static_cast<int32_t>(0x80004005u);

// How the sensor's detection thread is started (the thread's body given);
// replaceable so that a start whose thread cannot be made can be exercised.
// Null: a plain thread.
using FullVideoThreadStarter = std::function<std::thread(std::function<void()>)>;
void SetFullVideoThreadStarter(FullVideoThreadStarter starter);

class CCamSensorFullVideo : public ISensor {
 public:
  CCamSensorFullVideo();
  ~CCamSensorFullVideo() override;
  CCamSensorFullVideo(const CCamSensorFullVideo&) = delete;
  CCamSensorFullVideo& operator=(const CCamSensorFullVideo&) = delete;

  int32_t Initialize(korvane::hw::IReaderDevice* device, bool prepare) override;
  int32_t Uninitialize() override;
  int32_t RunSensor() override;
  int32_t StopSensor() override;
  int32_t ReloadTimer() override { return 0; }
  bool IsRunning() override { return running_.load(); }
  int32_t GetState(int32_t* state) override;
  int32_t GetAuxState(int32_t* state) override;
  // The command entry (codes of `SensorCommand`).
  int32_t SwitchRFID(int32_t code, void* data) override;

  // The settings entry of the document-bounds command.
  int32_t DocBoundsExecCommand(int32_t command, int32_t parameter, void* data);

  // Ends and joins the detection thread without the device lock.
  void EndThread();

  // The controller's sensor commands at 0x0422, each under the device lock.
  int32_t SwitchOn();
  int32_t ShutDown();
  int32_t StartSens();
  int32_t StopSens();
  int32_t Calibrate();
  int32_t GetStateHardReal(int32_t* state);

  // What tests and the reader object read back.
  DocumentPositionRecord Position() const;
  int32_t FrameMode() const { return frameMode_.load(); }
  bool AssistMode() const { return assist_.load(); }
  bool HardwareOnly() const { return hardwareOnly_.load(); }
  bool DifferenceToCallback() const { return differenceToCallback_.load(); }
  bool PacingOff() const { return pacingOff_.load(); }
  bool ControllerStarted() const { return controllerStarted_.load(); }
  bool HasThread() const { return thread_.joinable(); }
  int32_t CurrentLightMode() const { return currentLight_.load(); }
  int32_t LastDetectionStatus() const { return lastStatus_.load(); }
  bool TimerEnabled() const { return timerEnabled_.load(); }
  bool TimerPending() const { return timerPending_.load(); }

  static constexpr uint16_t kControllerAddress = 0x0422;
  static constexpr int32_t kLightDetect = 27;

 private:
  enum class Next { Top, Pacing, End };

  bool HardwareSensor() const;
  bool RestartsDetectionAtEnd() const;
  int32_t PrepareThread();
  int32_t DoTimerCmd(uint8_t command);
  int32_t Command(uint8_t command, uint8_t argument, const char* name);
  int32_t Diode(uint32_t colour, uint8_t diode, uint8_t parameter);
  int32_t SetLights(int32_t mode);
  int32_t DetectionVideoMode();
  void ClearPosition();
  void SetPositionRecord(const DocumentPositionRecord& record);
  void Signal(int32_t value, const char* callbackLog, const char* eventLog);

  void ThreadMain();
  Next Cycle(int32_t& state, int32_t& needLight, int32_t& lightOffAfter);
  Next ControllerStep(int32_t& state);
  bool Park(int point);
  // Waits up to `ms` on the enable condition; ends at once when the sensor
  // is disabled.
  void WaitEnabled(int64_t ms);
  bool Paused();
  int32_t AnalyzeState(int32_t state);
  int32_t SetDocumentPosition(int32_t status, const DocumentPositionRecord& position, int32_t state);
  int32_t IsDocumentAvailable(uint8_t* frame, int32_t needLight, int32_t state);
  void FrameCallbacks(int32_t status, uint8_t* pixels, int32_t width, int32_t height,
                      TResultContainer* decoded);

  // Host links and bound objects.
  std::atomic<SensorCallbackHolder*> holder_{nullptr};
  std::atomic<SensorCallbackHolder*> movingHolder_{nullptr};
  std::atomic<SensorCallbackHolder*> everyFrameHolder_{nullptr};
  std::atomic<bool> framesRegistered_{false};
  std::recursive_mutex* lock_ = nullptr;
  korvane::hw::UsbDeviceCommon* usb_ = nullptr;
  hwdeviceqzt::IUsbDevice* transport_ = nullptr;
  korvane::hw::IReaderDevice* reader_ = nullptr;
  korvane::hw::ILight* light_ = nullptr;
  hwdeviceqzt::II2C* i2c_ = nullptr;
  IVideoChip* chip_ = nullptr;
  uint64_t handle_ = 0;

  // Identity.
  uint16_t version_ = 0;
  uint32_t deviceType_ = 0;
  uint32_t chipVersion_ = 0, chipSubVersion_ = 0;

  // Reported state.
  std::atomic<int32_t> lastState_{0};
  std::atomic<int32_t> lastStatus_{0};
  std::atomic<int32_t> readerOpen_{0};
  std::atomic<bool> running_{false};
  std::atomic<uint8_t> indicatorOff_{0};
  korvane::PassportEvent event_;
  std::atomic<bool> timerEnabled_{false};
  std::atomic<bool> timerPending_{false};

  // The document position, shared by the thread and the command entry.
  mutable std::mutex positionMutex_;
  DocumentPositionRecord position_{};

  // Detection settings.
  std::atomic<int32_t> frameMode_{0};
  std::atomic<bool> assist_{false};
  std::atomic<bool> controllerStarted_{false};
  std::atomic<bool> hardwareOnly_{false};
  std::atomic<bool> differenceToCallback_{true};
  std::atomic<bool> pacingOff_{false};
  std::atomic<bool> jpeg_{false};
  std::atomic<int32_t> currentLight_{0};
  bool twoFrame_ = false;
  std::atomic<bool> firstCycle_{false};
  std::atomic<int64_t> waitTime_{0};
  int32_t controllerState_ = 0;

  // Frames.
  std::vector<uint8_t> frame_;
  uint8_t* second_ = nullptr;
  uint32_t secondSize_ = 0;
  std::vector<uint8_t> jpegCopy_;

  // Frame-callback containers, filled again for every frame.
  BITMAPINFO bitmap_{};
  TRawImageContainer raw_{};
  std::array<TResultContainer, 2> containers_{};
  TResultContainerList list_{};

  // Thread control.
  std::thread thread_;
  std::mutex pauseMutex_;
  std::condition_variable pauseSignal_;
  bool pause_ = false;
  bool quit_ = false;
  std::mutex suspendMutex_;
  std::condition_variable suspendSignal_;
  std::atomic<uint8_t> suspended_{0};
  std::atomic<bool> threadAlive_{false};
  std::mutex enableMutex_;
  std::condition_variable enableSignal_;
  bool enabled_ = true;
  std::atomic<uint8_t> suspendRequest_{0};
  FrameWaitSignal* frameWait_ = nullptr;

  // Pacing (detection thread only).
  uint32_t waitsMade_ = 0;
  uint32_t waitsAllowed_ = 0;
};

}  // namespace ci
