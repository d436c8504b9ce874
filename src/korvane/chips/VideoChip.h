// The camera-chip interface of the reader hardware and its base class: the
// defaults of every operation, the chip identification, the FIFO and port
// commands, the table of calibrated video settings and the manufacturer's
// specific calibration, both kept in the reader's memory. The camera-chip
// drivers derive from `ci::CCamVideoChip` and override what they do.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "korvane/hw/ReaderHardware.h"

namespace hwdeviceqzt {
class IUsbDevice;
class II2C;
class IMemory;
}  // namespace hwdeviceqzt

namespace ci {

class ChipClock;

// The 49 operations in slot order. The ones whose records belong to the
// drivers take them as untyped records here.
class IVideoChip : public korvane::hw::IVideoChip {
 public:
  virtual int32_t Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) = 0;  // 0
  virtual int32_t Uninitialize() = 0;                                                          // 1
  // 2 GetVersion, 3 SetVideoMode, 4 GetVideoMode, 5 GetRawFrame: the command
  // interface's slots.
  virtual int32_t ReadRegs(void* block) = 0;                                 // 6
  virtual int32_t WriteRegs(const void* triples) = 0;                        // 7
  virtual int32_t ReadReg(uint16_t reg, uint16_t* value) = 0;                // 8
  virtual int32_t WriteReg(uint16_t reg, uint16_t value) = 0;                // 9
  virtual int32_t ReadRegICP(uint16_t reg, uint16_t* value) = 0;             // 10
  virtual int32_t WriteRegICP(uint16_t reg, uint16_t value) = 0;             // 11
  virtual int32_t CalibrateV(void* record) = 0;                              // 12 (Calibrate)
  // 13 RestoreSettings: the command interface's slot.
  virtual int32_t ClearSettings() = 0;                                       // 14
  virtual int32_t SaveSettingsV() = 0;                                       // 15
  virtual int32_t FastCalibrateV(void* record) = 0;                          // 16
  virtual int32_t SetModeFlag(uint8_t flag) = 0;                             // 17
  virtual int32_t GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) = 0;  // 18 (GetFrameStatistics)
  virtual int32_t GetVideoModeFor(int32_t use, int32_t* mode) = 0;           // 19 (GetVideoModeForSize)
  virtual int32_t GetReadyFlag(uint8_t* flag) = 0;                           // 20
  // 21 ExecuteCommand: the command interface's slot.
  virtual int32_t CalibrateFocus(void* record) = 0;                          // 22
  virtual int32_t LoadSettings(void* record) = 0;                            // 23 (the driver's own)
  virtual int32_t GetFrameBuffer(uint8_t** buffer, uint32_t size) = 0;       // 24
  virtual void DisableExtraMode() = 0;                                       // 25
  virtual void EnableExtraMode() = 0;                                        // 26
  virtual int32_t BindFullVideoSensor(void* sensorState, void** shared) = 0;  // 27
  virtual int32_t CalibrateSpecificCalibration(int32_t a, int32_t b, int32_t c, const void* image) = 0;  // 28
  virtual int32_t GetRawFrames(uint8_t** buffers, uint32_t length, uint32_t count) = 0;  // 29
  virtual int32_t GetExposureSeries(void* record) = 0;                       // 30
  virtual int32_t CalibrateUVbalance(void* record) = 0;                      // 31
  virtual int32_t ClearSecificCalibration() = 0;                             // 32
  virtual int32_t SaveSpecificCalibration() = 0;                             // 33
  virtual int32_t SetSpecificEntry(void* record) = 0;                        // 34
  virtual int32_t GetSpecificValues(void* record) = 0;                       // 35 (GetColorCorrectionMat)
  virtual int32_t SetSpecificValues(const void* record) = 0;                 // 36 (SetColorCorrectionMat)
  virtual int32_t CalibrateLinearPhotometry(void* record) = 0;               // 37
  virtual int32_t EqualizeParameters(void* record) = 0;                      // 38
  virtual int32_t Reserved39() = 0;                                          // 39-44: no operation
  virtual int32_t Reserved40() = 0;
  virtual int32_t Reserved41() = 0;
  virtual int32_t Reserved42() = 0;
  virtual int32_t Reserved43() = 0;
  virtual int32_t Reserved44() = 0;
  virtual void Reserved45() = 0;                                             // 45-46: no operation
  virtual void Reserved46() = 0;
  virtual int32_t SetWindow(int32_t x, int32_t y, int32_t width, int32_t height) = 0;  // 47
  virtual bool GetLightInitFlag() = 0;                                       // 48
};

// What the chip's colour-matrix query (slot 35) gets: the light, the
// 48-byte output, the caller's flags and the variant (1 or 2).
struct ColorMatrixQuery {
  uint32_t light;
  uint8_t* matrix;
  uint32_t flags;
  const uint32_t* variant;
};

// One calibrated setting: the keys video mode, light mode and level, the
// gain (0..87), the four colour gains and the exposure in 100 µs.
struct SettingsRow {
  uint32_t videoMode = 0;
  uint32_t lightMode = 0;
  uint16_t gain = 0;
  uint16_t blue = 0, red = 0, greenBlue = 0, greenRed = 0;
  uint16_t exposure = 0;
  uint16_t level = 0;
};

inline constexpr uint32_t kSettingsRows = 60;
inline constexpr uint32_t kSpecificDataBytes = 3040;

class CCamVideoChip : public IVideoChip {
 public:
  static constexpr uint16_t kProbeAddresses[8] = {0x045D, 0x0448, 0x0510, 0x073C, 0x0737, 0x0536, 0x073C, 0x0536};
  static constexpr uint16_t kSensorAddresses[3] = {0x0737, 0x0536, 0x0536};

  CCamVideoChip() = default;
  ~CCamVideoChip() override = default;

  int32_t Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) override;
  int32_t Uninitialize() override { return 0; }
  int32_t GetVersion(uint32_t* version, uint32_t* sensorId) override;
  int32_t SetVideoMode(int32_t) override { return 0; }
  int32_t GetVideoMode() override { return 0; }
  int32_t GetRawFrame(uint8_t*, uint32_t) override { return 0; }
  int32_t ReadRegs(void*) override { return 0; }
  int32_t WriteRegs(const void*) override { return 0; }
  int32_t ReadReg(uint16_t, uint16_t*) override { return -1; }
  int32_t WriteReg(uint16_t, uint16_t) override { return -1; }
  int32_t ReadRegICP(uint16_t, uint16_t*) override { return 0; }
  int32_t WriteRegICP(uint16_t, uint16_t) override { return 0; }
  int32_t CalibrateV(void*) override { return -1; }
  int32_t RestoreSettings(int32_t, int32_t, int32_t, int32_t) override { return -1; }
  int32_t ClearSettings() override;
  int32_t SaveSettingsV() override;
  int32_t FastCalibrateV(void*) override { return -1; }
  int32_t SetModeFlag(uint8_t) override { return 0; }
  int32_t GetFrameCounters(uint32_t*, uint32_t*, uint32_t*) override { return -1; }
  int32_t GetVideoModeFor(int32_t, int32_t*) override { return -1; }
  int32_t GetReadyFlag(uint8_t* flag) override;
  int32_t ExecuteCommand(int32_t, void*) override { return -1; }
  // The drivers' noise switch; the base chip has none.
  int32_t SetProtectNoise(bool) override { return korvane::hw::kNotAvailable; }
  int32_t CalibrateFocus(void*) override { return -1; }
  int32_t LoadSettings(void*) override { return -1; }
  int32_t GetFrameBuffer(uint8_t** buffer, uint32_t size) override;
  void DisableExtraMode() override {}
  void EnableExtraMode() override {}
  int32_t BindFullVideoSensor(void*, void** shared) override;
  int32_t CalibrateSpecificCalibration(int32_t, int32_t, int32_t, const void*) override { return -1; }
  int32_t GetRawFrames(uint8_t**, uint32_t, uint32_t) override { return 0; }
  int32_t GetExposureSeries(void*) override { return -1; }
  int32_t CalibrateUVbalance(void*) override { return -1; }
  int32_t ClearSecificCalibration() override;
  int32_t SaveSpecificCalibration() override;
  int32_t SetSpecificEntry(void*) override { return -1; }
  int32_t GetSpecificValues(void*) override { return -1; }
  int32_t SetSpecificValues(const void*) override { return -1; }
  int32_t CalibrateLinearPhotometry(void*) override { return -1; }
  int32_t EqualizeParameters(void*) override { return -1; }
  int32_t Reserved39() override { return 0; }
  int32_t Reserved40() override { return 0; }
  int32_t Reserved41() override { return 0; }
  int32_t Reserved42() override { return 0; }
  int32_t Reserved43() override { return 0; }
  int32_t Reserved44() override { return 0; }
  void Reserved45() override {}
  void Reserved46() override {}
  int32_t SetWindow(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  bool GetLightInitFlag() override { return true; }

  // The transport commands of the chip.
  int32_t StartFifo();
  int32_t StopFifo();
  int32_t AbortRead();
  int32_t DisableInterrupts();
  int32_t ReInitialize();
  int32_t EOFCommand(bool on);
  int32_t RWPortFX3(uint32_t* value, bool read, uint32_t mask);
  int32_t RWDirPortFX3(uint32_t value, uint32_t mask);
  // The settings table from the block table (three pages of 20 entries).
  int32_t LoadSettings();
  int32_t LoadSpecificCalibration();
  // The first row of that video mode and light (and level, when given).
  bool FindSettingsRow(uint32_t videoMode, uint32_t lightKind, uint32_t* index, const uint16_t* level = nullptr) const;
  // The first row stored under exactly this video mode and light code (and
  // level, when given): the lookup above without its folding of the light.
  bool FindStoredRow(uint32_t videoMode, uint32_t light, uint32_t* index, const uint16_t* level = nullptr) const;

  // The table and the specific calibration as they stand.
  SettingsRow* Settings() { return settings_; }
  uint64_t SettingsCount() const { return settingsCount_; }
  void SetSettingsCount(uint64_t count) { settingsCount_ = count > kSettingsRows ? kSettingsRows : count; }
  uint32_t SpecificVersion() const { return specificVersion_; }
  void SetSpecificVersion(uint32_t version) { specificVersion_ = version; }
  uint8_t* SpecificData() { return specificData_; }
  uint8_t InitFlag() const { return initFlag_; }

  // The clock the driver times and waits with: the steady clock unless a
  // test hands in another (null restores the steady clock).
  void SetClock(ChipClock* clock) { clock_ = clock; }
  ChipClock& Clock();

 protected:
  std::recursive_mutex* lock_ = nullptr;
  hwdeviceqzt::IUsbDevice* usb_ = nullptr;
  hwdeviceqzt::IMemory* memory_ = nullptr;
  hwdeviceqzt::II2C* i2c_ = nullptr;
  korvane::hw::IReaderDevice* reader_ = nullptr;
  SettingsRow settings_[kSettingsRows] = {};
  uint64_t settingsCount_ = 0;
  std::vector<uint8_t> frameBuffer_;
  uint8_t specificData_[kSpecificDataBytes] = {};
  uint32_t specificVersion_ = 0;
  uint8_t initFlag_ = 0;
  ChipClock* clock_ = nullptr;

 private:
  int32_t Send(const uint8_t* command, uint32_t length, const char* name);
};

}  // namespace ci
