// The reader object of the camera driver's readers: one object holding, by
// value, every hardware object any reader model of the family can have.
// `Initialize` reads the reader's identity (firmware version, device type,
// abilities, camera-chip identifiers) and chooses which member serves as the
// reader's video chip, light controller, document sensor, memory, I2C bus
// and firmware; the getters hand out those members, never owned by the
// caller. The parameter operations read and write one memory record each
// (or reach the port, the chip and the I2C bus); the dispatchers map the
// numbered device parameters onto them; the calibration runs drive the chip
// and the lights.
#pragma once

#include <cstdint>
#include <mutex>

#include "korvane/chips/DeclaredChips.h"
#include "korvane/chips/VideoChip.h"
#include "korvane/hw/ReaderHardware.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/bus/OakI2C.h"
#include "korvane/hw/bus/Temperature.h"
#include "korvane/hw/usb/Firmware.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "korvane/reader/ReaderObjects.h"

namespace ci {

// Answers of the reader object.
inline constexpr int32_t kSensorRunning = -34;
inline constexpr int32_t kNoLensShading = -49;

// The record `RestoreSettings` hands to the chip.
struct RestoreSettingsRecord {
  uint32_t videoMode;
  uint32_t lightMode;
  uint32_t gain;
  uint8_t flag;
};

// ColorMatrixQuery, the chip's colour-matrix query, is in VideoChip.h.

// Parameter 29's block: the colour request and the flags.
struct ColorMatrixParam {
  uint8_t* request;
  uint32_t flags;
};
// Offsets inside the colour request.
inline constexpr size_t kColorRequestSelector = 4;
inline constexpr size_t kColorRequestLight = 16;
inline constexpr size_t kColorRequestMatrix = 44;

// Parameter 2's record.
struct HighLevelRecord {
  uint8_t* data;
  uint32_t length;
};

// The product identifiers of the readers with a focus drive.
bool IsAutofocusProductId(uint16_t pid);
// The lamp mask of a calibration step: on the two-camera readers (type 30)
// the lamps of the camera being calibrated, else all.
uint8_t CalibrationLightMask(uint32_t deviceType, uint32_t light, uint32_t camera);
// Whether the pixel-width mode applies to the reader.
bool TenBitModeApplies(uint32_t deviceType, uint32_t chipVersion);

class CCamReaderDevice : public korvane::hw::IReaderDevice {
 public:
  CCamReaderDevice();
  // The sensors' polling threads end before the members they use go.
  ~CCamReaderDevice() override;
  CCamReaderDevice(const CCamReaderDevice&) = delete;
  CCamReaderDevice& operator=(const CCamReaderDevice&) = delete;

  korvane::hw::UsbDeviceCommon* GetUsbDevice() override { return &usbDevice_; }
  korvane::hw::IFirmware* GetFirmware() override { return currentFirmware_; }
  korvane::hw::ILight* GetLightController(bool force) override;
  korvane::hw::ISensor* GetSensor(bool force) override;
  IPort* GetPort() override { return currentPort_; }
  korvane::hw::II2C* GetI2C() override;
  korvane::hw::IVideoChip* GetVideoChip() override { return currentVideoChip_; }
  korvane::hw::IMemory* GetMemory() override { return currentMemory_; }
  korvane::hw::IDisplay* GetDisplay() override;
  int32_t Initialize(const korvane::hw::InitializeRequest& request) override;
  int32_t UnInitialize() override;
  int32_t SetLog(uint8_t enable) override;
  int32_t ReadDeviceParam(int32_t code, void* data) override;
  int32_t WriteDeviceParam(int32_t code, const void* data) override;
  // Writes 1: a calibration is settled as soon as it returns.
  int32_t GetInterfaceKind(uint32_t* out) override;
  int32_t IsCalibrationSettled(uint32_t* out) { return GetInterfaceKind(out); }
  int32_t Calibrate(const korvane::hw::CALIBRATION_CONFIG& request) override;
  int32_t Calibrate(const korvane::hw::CALIBRATION_CONFIG* request);
  int32_t FastCalibrate(const uint8_t* record);
  int32_t GetPlainEventName(uint8_t* out) override;
  int32_t AcquisitionHook() { return 0; }
  int32_t RestoreSettings(uint32_t videoMode, uint32_t lightMode, uint32_t gain, uint8_t flag);
  // Entries of 4 bytes: light, camera, little-endian 16-bit focus value.
  int32_t CalibrateReaderFocus(bool fromTable, uint8_t count, const uint8_t* entries);
  // The command layer's form: measure (a = 0) or keep the stored table.
  int32_t CalibrateReaderFocus(int32_t a, int32_t b, int32_t) override {
    return CalibrateReaderFocus(a != 0, static_cast<uint8_t>(b), nullptr);
  }

  // The parameter operations.
  int32_t GetGUIDAndTime(uint8_t* guid, uint8_t* time);
  int32_t SetGUIDAndTime(const uint8_t* guid, const uint8_t* time);
  int32_t GetDeviceType(uint32_t* out);
  int32_t SetDeviceType(uint32_t type);
  int32_t GDA(uint32_t* out);
  int32_t SetDeviceAbilities(uint32_t abilities);
  int32_t RUD(uint8_t* out);
  int32_t WriteUserData(const uint8_t* data);
  int32_t GetInstalledLights(uint32_t* out);
  int32_t SetInstalledLights(uint32_t lights);
  int32_t ReadDeviceSerial(uint64_t* out);
  int32_t WriteDeviceSerial(const uint64_t* serial);
  int32_t ReadDeviceSerialNew(uint8_t* out);
  int32_t WriteDeviceSerialNew(const uint8_t* text);
  int32_t ReadDeviceDisplayType(uint16_t* out);
  int32_t WriteDeviceDisplayType(const uint16_t* type);
  int32_t ReadTouchCalibrationData(uint8_t* out);
  int32_t WriteTouchCalibrationData(const uint8_t* data);
  int32_t ReadInstalledLightsRFS(uint32_t* out);
  int32_t WriteInstalledLightsRFS(uint32_t lights);
  int32_t ReadMagneticData(uint32_t* out);
  int32_t WriteMagneticData(uint32_t value);
  int32_t ReadSpecificData(uint8_t* out);
  int32_t WriteSpecificData(const uint8_t* data);
  int32_t ReadLSCStatus(uint32_t* out);
  int32_t WriteLSCStatus(const uint32_t* status);
  int32_t ReadLSCData(uint8_t* out);
  int32_t WriteLSCData(const uint8_t* data);
  int32_t ReadSpecialCalibrationVersion(uint32_t* out);
  int32_t ReadLensType(uint32_t* out);
  int32_t WriteLensType(const uint32_t* type);
  int32_t ReadSpectrometerSN(char* out);
  int32_t WriteSpectrometerSN(const char* text);
  int32_t ReadSpectrometerType(uint8_t* out);
  int32_t WriteSpectrometerType(const uint8_t* type);
  int32_t WriteHighLevelSettings(const uint8_t* data, uint32_t length);
  int32_t ReadHighLevelSettings(uint8_t* buffer, uint32_t length);
  int32_t ReadHighLevelSettingsStatus(uint8_t* time);
  int32_t ClearHighLevelSettingsStatus();
  int32_t Set10Bits(uint8_t mode);
  int32_t Get10Bits(uint32_t* bit);
  uint16_t GetDevicePID();
  int32_t ReadColorCorrectionMat(const ColorMatrixParam* param);
  int32_t InitializeQP68();

  // The identity read at the last `Initialize`.
  uint32_t DeviceType() const { return deviceType_; }
  uint32_t DeviceAbilities() const { return deviceAbilities_; }
  uint32_t ChipId1() const { return chipId1_; }
  uint32_t ChipId2() const { return chipId2_; }
  bool OakActive() const { return oakActive_ != 0; }
  uint8_t ChipFlag() const { return chipFlag_; }
  uint8_t FrequencyDivider() const { return chipRecord_[8]; }
  bool IsBaseChip(const korvane::hw::IVideoChip* chip) const { return chip == &baseChip_; }
  // Which member the selection chose, for the tests of the selection tables.
  const char* VideoChipName() const;
  const char* LightName() const;
  const char* SensorName() const;

 private:
  hwdeviceqzt::IMemory& Memory() { return *currentMemory_; }
  void SelectVideoChip();
  int32_t SelectLightAndSensor(bool useFullFrameVideoSensor);
  int32_t ReadDispatch(int32_t code, void* data, bool* endLine);
  int32_t WriteDispatch(int32_t code, const void* data, bool* endLine);
  int32_t MemoryRead(const char* name, int32_t record, uint8_t* buffer, uint32_t length);
  // Reads a record of up to 32 bytes; an erased record reads as zeros.
  int32_t MemoryReadBlankAsZero(const char* name, int32_t record, void* out, uint32_t length);
  int32_t MemoryWrite(const char* name, int32_t record, const uint8_t* data, uint32_t length);
  int32_t LscLength(uint8_t header[4], uint32_t* length, const char* name);
  int32_t SetLight(int32_t mode, uint8_t mask);
  int32_t ChipCommand(int32_t code, void* data);
  // Pauses the chip's frame thread found allowed for a run, and allows it
  // again however the run ends.
  class FrameThreadPause;

  std::recursive_mutex* deviceLock_ = nullptr;
  hwdeviceqzt::UsbDeviceCommon usbDevice_;
  // The buses, the memories and the port lines come before the chips, the
  // lights and the sensors: members are destroyed in the reverse order, and
  // a light's destructor switches it off through the port or the bus, a
  // chip's or a sensor's ends a thread that may still use them.
  hwdeviceqzt::CCamI2C i2c_;
  COakI2C oakI2C_;
  hwdeviceqzt::CCamMemoryI2C memoryI2C_;
  hwdeviceqzt::CCamMemorySPI memorySPI_;
  hwdeviceqzt::IMemory* currentMemory_ = nullptr;
  CCamPort port_;
  IPort* currentPort_ = nullptr;
  hwdeviceqzt::IFirmware* currentFirmware_ = nullptr;
  CCamFirmware firmware_;
  CCamFirmwareFX3 firmwareFX3_;
  CCamVideoChip baseChip_;
  CCamAR1335 chipAR1335_;
  CCamAR1335_2 chipAR1335_2_;
  CCamAR0522 chipAR0522_;
  CCamAR1820HS chipAR1820HS_;
  CCamMT9T001 chipMT9T001_;
  CCamMT9P031 chipMT9P031_;
  CCamMT9J003 chipMT9J003_;
  CCamMT9F002 chipMT9F002_;
  CCamOV5640_2 chipOV5640_;
  IVideoChip* currentVideoChip_ = nullptr;
  CCamLight baseLight_;
  CCamLightQK64 lightQK64_;
  CCamLightVD64 lightVD64_;
  CCamLightQR61 lightQR61_;
  CCamLightCombo lightCombo_;
  ILight* currentLight_ = nullptr;
  CCamSensor baseSensor_;
  CCamSensorFullVideo sensorFullVideo_;
  CCamSensorVD64 sensorVD64_;
  CCamSensorQKx8M sensorQKx8M_;
  CCamSensorQP68 sensorQP68_;
  CamSensorGPIO sensorGPIO_;
  ISensor* currentSensor_ = nullptr;
  CCamTemperature temperature_;
  CCamDisplay display_;
  int32_t lightsEnabled_ = 0;
  int32_t sensorEnabled_ = 0;
  int32_t displayPresent_ = 0;
  int32_t fullInit_ = 0;
  uint32_t deviceType_ = 0;
  uint32_t chipId1_ = 0;
  uint32_t chipId2_ = 0;
  uint32_t deviceAbilities_ = 0;
  uint8_t tenBitMode_ = 0;
  uint8_t chipFlag_ = 0;
  uint8_t isFX3_ = 0;
  uint8_t guidCached_ = 0;
  uint8_t plainEventName_ = 0;
  uint8_t oakActive_ = 0;
  uint8_t cachedGuid_[16] = {};
  uint8_t cachedTime_[16] = {};
  uint32_t displayType_ = 0;
  // {device type, abilities, frequency divider, only-enumerate, feature flag}.
  uint8_t chipRecord_[11] = {};
};

}  // namespace ci
