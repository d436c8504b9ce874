// The OV5640 camera-chip driver: one or two OV5640 sensors (device words
// 0x73C and 0x73D) behind the CX3 MIPI bridge. It brings the sensors up
// (base configuration, auto-focus firmware, PLL for raw output), switches
// the six video modes, converts exposures to sensor rows, restores the
// calibrated settings of a light, grabs frames either directly or from its
// own frame thread's double buffer, and answers its column of the chip
// command codes.
//
// Slots of `ci::IVideoChip` whose records are untyped carry these records:
// slot 29 (`GetRawFrames`) averages `count` frames into `buffers[0]`;
// slot 30 takes an `Ov5640ExposureSeries`, slot 34 an `Ov5640ColorMatrix`,
// slot 38 an `Ov5640Equalize`. Slots 8 and 9 reach the active camera: the
// register slots of `ci::IVideoChip` carry no camera number, so they take
// the camera last chosen with the camera-select command.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "korvane/CameraTables.h"
#include "korvane/chips/VideoChip.h"

namespace korvane::hw {
class IFirmware;
}
namespace cv {
class Mat;
}

namespace ci {

namespace ovcal {
struct FrameIo;
}  // namespace ovcal

class IPort;

// Record of slot 30: `steps` frames of halving exposure, each the average
// of `perStep` frames, merged into 16-bit values.
struct Ov5640ExposureSeries {
  uint16_t* out = nullptr;
  uint32_t length = 0;  // pixels
  uint8_t perStep = 0;
  uint8_t steps = 0;
};

// Record of slot 34: a colour-matrix register block (0x5380-0x538B) stored
// into the specific-calibration record of a settings entry.
struct Ov5640ColorMatrix {
  const uint8_t* bytes = nullptr;  // 12 bytes
  int32_t light = 0;
  int32_t videoMode = 0;
  uint8_t camera = 1;
};

// Record of slot 38.
struct Ov5640Equalize {
  uint8_t camera = 1;
  int32_t unused = 0;
  float* whiteRatio = nullptr;
  float* infraredRatio = nullptr;
};

// Record of slot 37: the photometry's fixed sensor values, its exposure
// and red and blue gains (in and out), its target level and percentile.
struct Ov5640Photometry {
  int32_t light = 0;
  int32_t videoMode = 7;
  uint8_t camera = 1;
  uint16_t analogGain = 0;
  uint16_t exposure = 0;
  uint16_t blue = 1024, red = 1024, green = 1024;
  uint16_t target = 200;
  float percentile = 97;
  uint8_t keepWhiteBalance = 0;
};

// The white balance's values (in and out).
struct Ov5640WbValues {
  uint16_t nExp = 0, nAnalogGain = 0, nRedGain = 1024, nGreenGain = 1024, nBlueGain = 1024;
};

// Record of slot 31: the ultraviolet balance of a light's entry.
struct Ov5640UvRequest {
  int32_t light = 3;
  int32_t videoMode = 7;
  uint8_t camera = 1;
  uint8_t module = 0;  // the ultraviolet light module: 0, 1 or 2
};

// One focus position of the reader's focus table.
struct FocusEntry {
  uint8_t nKind = 0;  // 1 white light, 2 infrared light
  uint8_t nCamera = 0;
  uint16_t nPosition = 0;
};

// One 80-byte record of the specific calibration.
#pragma pack(push, 1)
struct OvSpecificRecord {
  uint8_t nVideoMode;
  uint8_t nLightMode;
  uint8_t nCamera;
  uint8_t bGreenShading;
  uint8_t bColorShading;
  uint8_t bColorMatrix;
  uint8_t aGreenShading[36];
  uint8_t aColorShading[26];
  uint8_t aColorMatrix[12];
};
#pragma pack(pop)
static_assert(sizeof(OvSpecificRecord) == 80);

struct RestoreRequest {
  int32_t nVideoMode = 0;
  int32_t nLightMode = 0;
  int32_t nGainStep = 1;
  uint8_t nCamera = 1;
  bool operator==(const RestoreRequest&) const = default;
};

// Frame-rate history: stamp 0 at construction, the newest at `count`.
struct FrameTimes {
  uint32_t count = 0;
  int64_t stamp[50] = {};
  void Add(int64_t now);
  // Frames per second times 100, rounded up; 0 for an empty span.
  int64_t FpsTimes100() const;
};

// What the thread-mode frame judge decides for one attempt.
struct ThreadFrameVerdict {
  bool take = false;
  int64_t carry = 0;  // the next attempts' light-time correction
  const char* reason = "";
};
// The acceptance of a frame of the thread's buffer (times in ns, the rest in
// ms): it must have started after the light switch, at least one frame
// after it and after the last parameter change, and have seen the light for
// the exposure plus the read-out.
ThreadFrameVerdict JudgeThreadFrame(int64_t readStartNs, int64_t readEndNs, int64_t lightOnNs, int64_t paramTimeNs,
                                    int32_t exposure, int32_t vts, double rowTime, int32_t totalFrameTime,
                                    int64_t minParamTime, int64_t carry, int32_t attempt);

class CCamOV5640_2;
// The frame thread's body.
void OvFrameThread(CCamOV5640_2* self);

class CCamOV5640_2 : public CCamVideoChip {
 public:
  static constexpr uint16_t kCamera1 = 0x73C;
  static constexpr uint16_t kCamera2 = 0x73D;
  static constexpr int32_t kFrameAttempts = 20;
  static constexpr int32_t kDirectReadBound = 20;
  // The auto-focus firmware image in the firmware store.
  static constexpr const char* kAfFirmwareName = "ov5640-af.bin";
  static constexpr uint32_t kAfFirmwareBytes = 3875;

  CCamOV5640_2();
  ~CCamOV5640_2() override;

  // Interface operations.
  int32_t Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) override;
  int32_t Uninitialize() override;
  int32_t GetVersion(uint32_t* version1, uint32_t* version2) override;
  int32_t SetVideoMode(int32_t mode) override;
  int32_t GetVideoMode() override { return m_nVideoMode[0]; }
  int32_t GetRawFrame(uint8_t* buffer, uint32_t length) override;
  int32_t ReadReg(uint16_t reg, uint16_t* value) override;
  int32_t WriteReg(uint16_t reg, uint16_t value) override;
  int32_t ReadRegICP(uint16_t, uint16_t*) override { return 0; }
  int32_t WriteRegICP(uint16_t, uint16_t) override { return 0; }
  int32_t CalibrateV(void* step) override;
  int32_t RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gainStep, int32_t camera) override;
  int32_t FastCalibrateV(void*) override { return 0; }
  int32_t SetModeFlag(uint8_t) override { return 0; }
  int32_t GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) override;
  int32_t GetVideoModeFor(int32_t use, int32_t* mode) override;
  int32_t GetReadyFlag(uint8_t* count) override;  // the camera count
  int32_t ExecuteCommand(int32_t code, void* param) override;
  int32_t CalibrateFocus(void* best) override;
  int32_t LoadSettings(void* record) override;
  void DisableExtraMode() override { PauseFrameThread(); }
  void EnableExtraMode() override { ResumeFrameThread(); }
  int32_t BindFullVideoSensor(void* abortFlag, void** frameCondition) override;
  // `mask` is a `cv::Mat` (8-bit, the frame size of video mode 7).
  int32_t CalibrateSpecificCalibration(int32_t light, int32_t videoMode, int32_t camera, const void* mask) override;
  int32_t GetRawFrames(uint8_t** buffers, uint32_t length, uint32_t count) override;
  int32_t GetExposureSeries(void* record) override;
  int32_t CalibrateUVbalance(void* request) override;
  int32_t SetSpecificEntry(void* record) override;
  int32_t GetSpecificValues(void*) override { return -1; }
  int32_t SetSpecificValues(const void*) override { return -1; }
  int32_t CalibrateLinearPhotometry(void* record) override;
  int32_t EqualizeParameters(void* record) override;
  int32_t SetWindow(int32_t x, int32_t y, int32_t width, int32_t height) override;
  bool GetLightInitFlag() override { return false; }

  // The operations under their own names.
  int32_t RestoreSettings(const RestoreRequest& request);
  int32_t LoadSettings();
  int32_t GetAveragedFrame(uint8_t* buffer, uint32_t length, uint8_t count);
  int32_t GetExposureSeries(uint16_t* out, uint32_t length, uint8_t perStep, uint8_t steps);
  int32_t WriteColorCorrectionRegs(const uint8_t* bytes, int32_t light, int32_t videoMode, uint8_t camera);
  int32_t EqualizeParameters(uint8_t camera, float* whiteRatio, float* infraredRatio);
  int32_t RestoreISPRegs(uint8_t camera);

  // Calibration: the focus sweep (the best lens position), one analysed
  // raw frame, one step of the gain/exposure controller and the video
  // calibration of one light, video mode and camera.
  int32_t CalibrateFocus(uint16_t* best);
  int32_t GetFrameAndAnalyse(uint8_t* buffer, uint32_t length, int32_t width, int32_t height,
                             double* brightFraction, int32_t* average, int32_t* centre, int32_t* R, int32_t* Gr,
                             int32_t* B, int32_t* Gb, int32_t light);
  int32_t CalibrateBrightness(double tolerance, int32_t levelTarget, double brightTarget, int32_t level,
                              double brightFraction, uint16_t* gain, uint16_t* exposure, int32_t, int32_t,
                              uint8_t fixedGain, uint8_t* gainOnlyPhase);
  int32_t CalibrateV(int32_t light, int32_t videoMode, uint8_t camera);
  int32_t CalibrateLinearPhotometry(int32_t light, int32_t videoMode, uint8_t camera, const uint16_t* analogGain,
                                    uint16_t* exposure, uint16_t* blue, uint16_t* red, const uint16_t* green,
                                    uint16_t target, float percentile, bool keepWhiteBalance);
  int32_t CalibrateWB(int32_t light, int32_t videoMode, uint8_t camera, Ov5640WbValues& values, uint16_t target,
                      float percentile, bool keepWhiteBalance);
  // Binds a photometry search's exposure and frame calls to this camera.
  void BindPhotometryFrames(ovcal::FrameIo& io, uint16_t device, int cameraIndex, std::vector<uint8_t>& frame,
                            int32_t width, int32_t height);
  // The lens-shading steps measure under the entry just written at the
  // settings count; the mask (frame size, 1 marks the area) is prepared in
  // place by the green step and copied by the chromatic one.
  int32_t CalibrateGreenShading(int32_t light, int32_t videoMode, uint8_t camera, uint8_t matrix[36],
                                bool ultraviolet, cv::Mat mask);
  int32_t CalibrateChromaticShadingIterative(int32_t light, int32_t videoMode, uint8_t camera, uint8_t matrix[25],
                                             cv::Mat mask);
  int32_t CalibrateUVbalance(int32_t light, int32_t videoMode, uint8_t camera, uint8_t module);
  // The manufacturer's calibration of a light: the mode-7 entry and the
  // specific record of the same index, then the calibration tag.
  int32_t CalibrateSpecificCalibration(int32_t light, int32_t videoMode, uint8_t camera, cv::Mat mask);
  static constexpr uint32_t kManufacturerTag = 0x81000001u;
  static constexpr int kSpecificRecords = 38;
  // The controller's memory between steps.
  uint16_t BrightPrevGain() const { return m_nBrightPrevGain; }
  uint16_t BrightPrevExposure() const { return m_nBrightPrevExposure; }
  int32_t BrightPrevError() const { return m_nBrightPrevError; }
  void PauseFrameThread();
  void ResumeFrameThread();
  int32_t SensorReset();

  // Register layer.
  int32_t ovWriteReg(uint16_t device, uint16_t reg, const uint8_t* data, int32_t length);
  int32_t ovWriteReg(uint16_t device, uint16_t reg, uint8_t value) { return ovWriteReg(device, reg, &value, 1); }
  int32_t ovReadReg(uint16_t device, uint16_t reg, uint8_t* value);
  int32_t WriteI2CBig(uint16_t device, const uint8_t* buffer, uint32_t length);
  int32_t ovBaseConfig(uint16_t device);
  int32_t ovLoadAfFirmware(uint16_t device);
  int32_t ovSetAutoFocus(uint16_t device, uint8_t on);
  int32_t ovSetManualFocus(uint16_t device, uint16_t position);
  int32_t ovPowerDown(uint16_t device);
  int32_t ovPowerUp(uint16_t device);
  int32_t SetupDefaultPLLRAW(uint16_t device);
  int32_t SetCMXMode(uint16_t device, uint8_t mode);
  int32_t SetFlip(uint16_t device, int32_t mode);
  int32_t JpegControl(uint16_t device, uint8_t on);
  int32_t TestMode(uint16_t device, uint8_t on);
  int32_t cxGPIFLoad(int32_t image);
  int32_t cxMIPIConfig(const korvane::SensorInterfacePreset& preset);
  int32_t cxMIPIWakeUp();
  int32_t cxMIPISleep();

  // Video modes and exposure.
  int32_t SetupMode6(uint16_t device);
  int32_t SetupMode7(uint16_t device);
  int32_t SetupMode48(uint16_t device);
  int32_t SetupMode29(uint16_t device);
  int32_t SetupMode26(uint16_t device);
  int32_t SetupMode27(uint16_t device);
  void CalculateAndSaveTRow(uint16_t device);
  void CalcAndSetExpose(uint16_t device, int32_t exposure);
  int32_t CalcAndSetExposeDelay(uint16_t device, uint16_t rows);
  // Width, height and buffer bytes of a mode; false for another code.
  static bool ModeSize(int32_t mode, uint32_t* width, uint32_t* height, uint32_t* bytes);

  // Frame acquisition.
  int32_t GetRawFrameInternal(uint8_t* buffer, uint32_t length, bool waitForLight);

  // State seen by tests and the bench.
  uint8_t Shadow(uint16_t device, uint16_t reg) const;
  uint8_t IspCtrl(uint16_t device, int index) const { return m_ispCtrl[CameraIndex(device)][index]; }
  double RowTime(uint16_t device) const { return m_dRowTime[CameraIndex(device)]; }
  void SetRowTime(uint16_t device, double rowTime) { m_dRowTime[CameraIndex(device)] = rowTime; }
  uint16_t ModeVts() const { return m_modeVts; }
  int32_t Exposure(uint8_t camera) const { return m_nExposure[camera == 2 ? 1 : 0]; }
  int32_t ExposeDelay() const { return m_nExposeDelay; }
  int32_t Timeout() const { return m_nTimeout; }
  void SetTimeout(int32_t ms) { m_nTimeout = ms; }
  int32_t TotalFrameTime() const { return m_nTotalFrameTime; }
  uint32_t ExtraTimeout() const { return m_nExtraTimeout; }
  uint8_t CameraCount() const { return m_nCameraCount; }
  uint8_t ActiveCamera() const { return m_nActiveCamera; }
  uint8_t FreqDivider() const { return m_nFreqDivider; }
  void SetFreqDivider(uint8_t divider) { m_nFreqDivider = divider; }
  bool ThreadStarted() const { return m_bThreadStarted; }
  bool Playing() const { return m_bPlaying; }
  bool ThreadAllowed() const { return m_bThreadAllowed; }
  bool JpegMode() const { return m_bJpegMode; }
  int32_t IrFocusDelta(uint8_t camera) const { return m_nIrFocusDelta[camera == 2 ? 1 : 0]; }
  uint16_t Focus(uint8_t camera) const { return m_nFocus[camera == 2 ? 1 : 0]; }
  uint32_t FocusCount() const { return m_nFocusCount; }
  const FocusEntry* FocusTable() const { return m_focusTable; }
  int32_t BusWidth() const { return m_nBusWidth; }
  uint8_t JpegQuality() const { return m_nJpegQuality; }
  size_t FrameBufferBytes(int index) const;
  int32_t LastGrabResult() const { return m_nLastGrabResult; }
  uint32_t TotalBadFrames() const { return static_cast<uint32_t>(m_nTotalBadFrames); }
  uint8_t SimBadFrames() const { return m_nSimBadFrames; }

  static int CameraIndex(uint16_t device) { return device == kCamera1 ? 0 : 1; }
  static uint16_t DeviceOf(int32_t camera) { return camera == 2 ? kCamera2 : kCamera1; }

 private:
  friend void OvFrameThread(CCamOV5640_2* self);
  int32_t Write(uint16_t device, uint16_t reg, uint8_t value) { return ovWriteReg(device, reg, &value, 1); }
  int32_t WriteList(uint16_t device, const uint16_t (*list)[2], size_t count);
  // The photometry's sensor set-up: manual white balance, gain and colour
  // gains, 0x5000 and 0x4009, then the settling wait.
  int32_t PhotometrySetup(uint8_t camera, uint16_t gain, uint16_t red, uint16_t green, uint16_t blue, uint8_t isp);
  int32_t WriteModeTail(uint16_t device);
  int32_t SendBridge(const uint8_t* command, uint32_t length);
  void StartFrameThread();
  void StopFrameThread();
  void pause();
  void play();
  void RaiseDivider(bool fromThread);
  void FrameThread();
  bool Calibrated() const { return (SpecificVersion() & 0x80000000u) != 0; }
  const OvSpecificRecord* SpecificRecord(int index) const {
    return reinterpret_cast<const OvSpecificRecord*>(specificData_) + index;
  }
  OvSpecificRecord* SpecificRecord(int index) { return reinterpret_cast<OvSpecificRecord*>(specificData_) + index; }
  struct LightOn {
    int64_t time = 0;
    int32_t value = 0;
  };
  LightOn LightOnOf(int camera);
  int32_t ReadInstalledLights(uint32_t* mask);

  // Parts of the reader.
  IPort* m_pPort = nullptr;
  korvane::hw::IFirmware* m_pFirmware = nullptr;

  std::atomic<int32_t> m_nVideoMode[2] = {0, 0};
  int32_t m_nDeviceType = 0;
  uint8_t m_nHwVariant = 0;
  std::atomic<uint8_t> m_nFreqDivider{0};
  // Shadows of 0x3034-0x3037, 0x3108, 0x380A-0x380F, 0x3814, 0x3820, 0x3821.
  std::atomic<uint8_t> m_regShadow[2][16] = {};
  uint8_t m_ispCtrl[2][4] = {{0x00, 0x00, 0x08, 0x36}, {0x00, 0x00, 0x08, 0x36}};
  uint8_t m_savedIspCtrl[2][4] = {};
  FocusEntry m_focusTable[10] = {};
  uint32_t m_nFocusCount = 0;
  std::atomic<int32_t> m_nExposeDelay{70};
  std::atomic<int32_t> m_nTotalFrameTime{60};
  std::atomic<int32_t> m_nExposure[2] = {850, 850};
  int32_t m_nLastGain[2] = {0, 0};
  std::atomic<int64_t> m_tParamTime[2] = {0, 0};
  int64_t m_tReadStart = 0, m_tReadEnd = 0;
  std::atomic<int32_t> m_nTimeout{3000};
  uint32_t m_nExtraTimeout = 0;
  double m_dExposeCoeff = 1.4;
  std::atomic<uint8_t> m_nSimBadFrames{0};
  std::atomic<int32_t> m_nTotalBadFrames{0};
  std::atomic<uint8_t> m_bForceVideoMode{0};
  std::atomic<uint8_t> m_bModeSetByFrameThread{0};
  std::atomic<uint8_t> m_nActiveCamera{1};
  uint8_t m_bAutoFocus[2] = {0, 0};
  uint16_t m_nFocus[2] = {0, 0};
  uint16_t m_nBrightPrevGain = 0;
  uint16_t m_nBrightPrevExposure = 0;
  int32_t m_nBrightPrevError = 0;
  int32_t m_nBusWidth = -1;
  RestoreRequest m_lastRestore[2];
  int32_t m_nIrFocusDelta[2] = {0, 0};
  uint8_t m_nCameraCount = 1;
  std::mutex m_lightMutex;
  LightOn m_tLightOn[2];
  std::atomic<uint8_t> m_bJpegMode{0};
  uint8_t m_bTestMode = 0;
  uint8_t m_nJpegQuality = 0;
  uint8_t m_bJpegRegisterSet = 0;
  uint8_t m_nCmxMode[2] = {0xFF, 0xFF};
  std::atomic<double> m_dRowTime[2] = {20.0, 20.0};
  std::atomic<int32_t> m_nLastGrabResult{0};
  korvane::SensorInterfacePreset m_interfacePreset = {};
  std::atomic<uint16_t> m_modeVts{0};
  std::atomic<uint8_t> m_bForceBadFrame{0};
  int64_t m_tLastBadFrame = 0;
  uint32_t m_writesOk[2] = {0, 0};

  // The frame thread and its double buffer.
  std::vector<uint8_t> m_frameBuffer[2];
  uint32_t m_jpegLength[2] = {0, 0};
  uint8_t m_nLatestBuffer = 1;
  int64_t m_tBufferReadStart[2] = {0, 0}, m_tBufferReadEnd[2] = {0, 0};
  std::mutex m_bufferMutex;
  std::atomic<uint8_t*> m_pCancelFlag{nullptr};
  uint8_t m_bInternalCancel = 0;  // under m_frameMutex
  std::unique_ptr<std::thread> m_frameThread;
  std::mutex m_threadMutex;
  std::condition_variable m_pauseCond;
  uint8_t m_bPauseRequest = 0, m_bThreadWaiting = 0, m_bStopRequest = 0;
  std::mutex m_endMutex;
  std::condition_variable m_endCond;
  std::atomic<uint8_t> m_bThreadStarted{0};
  std::atomic<uint8_t> m_bPlaying{0};
  std::atomic<uint8_t> m_bThreadAllowed{1};
  std::mutex m_frameMutex;
  std::condition_variable m_frameCond;
  // What BindFullVideoSensor answers: the frame wait's mutex and condition,
  // laid out as the full-video sensor's FrameWaitSignal.
  struct FrameWait {
    std::mutex* mutex;
    std::condition_variable* condition;
  } m_frameWait{&m_frameMutex, &m_frameCond};
  uint8_t m_bFrameReady = 0;
  std::mutex m_timesMutex;  // the two histories
  FrameTimes m_grabTimes, m_copyTimes;
  void AddTime(FrameTimes& times);
  int32_t m_window[4] = {0, 0, 256, 64};
};

}  // namespace ci
