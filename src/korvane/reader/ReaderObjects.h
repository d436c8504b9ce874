// The light controllers, document-presence sensors and the touch display a
// reader object holds: their interfaces with the set-up slots the reader
// object calls, the light initialisation record, and the light modes and
// light commands the reader object uses.
#pragma once

#include <cstdint>
#include <mutex>

#include "korvane/hw/ReaderHardware.h"
#include "korvane/sensors/CamSensor.h"
#include "korvane/sensors/CamSensorFullVideo.h"
#include "korvane/sensors/CamSensorGPIO.h"
#include "korvane/sensors/CamSensorQKx8M.h"
#include "korvane/sensors/CamSensorQP68.h"
#include "korvane/sensors/CamSensorVD64.h"
#include "korvane/sensors/Sensor.h"

namespace ci {

inline constexpr int32_t kPartNotBuilt = -1;

// What the reader object tells a light controller at initialisation.
struct LightInitInfo {
  uint32_t deviceType = 0;
  uint32_t deviceAbilities = 0;
  uint8_t chipFlag = 0;
  uint8_t filterFitted = 0;
  uint8_t noSensor = 0;
};

// The named light modes; the others are plain numbers (1 to 39), and 128
// switches the filter (mask 0 out, non-zero in).
enum LightMode : int32_t {
  LM_OFF = 0,
  LM_WHITE = 1,
  LM_IR = 2,
  LM_BOTOM_OFF = 16,
  LM_IR_OFF_VD = 31,
  LM_FILTER = 128,
};

// The light commands every controller takes.
enum LightCommand : int32_t {
  LEC_GET_LIGHT = 1,
  LEC_GET_ACCUM_STATE = 2,
  LEC_SET_SOUND = 3,
  LEC_PLAY_SOUND = 4,
  LEC_DIODE_COLOR = 5,
  LEC_SET_BOARD_TYPE = 6,
  LEC_RELEASE = 7,
  LEC_GET_ACCUM_LAST = 8,
  LEC_KEYBOARD_LIGHT = 9,
  LEC_EXTERNAL_LIGHT = 10,
  LEC_GET_DIODE_COLOR = 11,
  LEC_SET_POWER_LIMIT = 12,
  LEC_GET_POWER_LIMIT = 13,
  LEC_GET_BOARD_FLAG = 14,
  LEC_ACTION_IND_SPEED = 15,
};

class ILight : public korvane::hw::ILight {
 public:
  virtual int32_t Initialize(korvane::hw::IReaderDevice* device, const LightInitInfo* info) = 0;
};

class IDisplay : public korvane::hw::IDisplay {
 public:
  virtual int32_t Initialize(korvane::hw::IReaderDevice* device, uint32_t displayType) = 0;
  virtual int32_t Uninitialize() = 0;
};

// The light-board controller of most reader types and the others.
class CCamLight : public ILight {
 public:
  CCamLight();
  ~CCamLight() override;
  CCamLight(const CCamLight&) = delete;
  CCamLight& operator=(const CCamLight&) = delete;

  int32_t Initialize(korvane::hw::IReaderDevice* device, const LightInitInfo* info) override;
  int32_t SetLight(int32_t mode, uint8_t mask, bool notify) override;
  int32_t GetVersion(uint16_t* version, bool force) override;
  int32_t ExecuteCommand(int32_t code, void* data) override;
  void SetLock(std::recursive_mutex* lock) override { lock_ = lock; }
  void SetAuxHandle(korvane::hw::II2C* i2c) override;

  // The board operations, each under the lock; the I2C result.
  int32_t SetWhiteGroup(uint8_t value);
  int32_t SetInfraredGroup(uint8_t value);
  int32_t SwitchFilter(uint8_t state);
  int32_t ReadAccumulator(uint8_t* state, uint8_t* status);
  int32_t SwitchExCharge(uint8_t on);
  int32_t SwitchKeyboardLight(uint8_t on);
  int32_t SwitchExternalLight(uint8_t on);
  int32_t SetPowerLimit(uint8_t on);
  int32_t SwitchOn();
  int32_t StopSens();
  int32_t DiodeColor(uint8_t diode, uint32_t colour, uint8_t frequency);

  uint16_t BoardAddress() const { return boardAddress_; }
  uint8_t RetryCount() const { return retryCount_; }

  // The board's device words: standard, alternative, boot loader.
  static constexpr uint16_t kStandardAddress = 0x0422;
  static constexpr uint16_t kAlternativeAddress = 0x0C22;
  static constexpr uint16_t kBootLoaderAddress = 0x0423;
  // Version corrections of a type-1 reader before the read gives up.
  static constexpr int kMaxVersionCorrections = 3;

 protected:
  int32_t Send(uint8_t command, uint8_t argument);
  int32_t Query(uint8_t command, uint8_t* out, uint32_t length);
  int32_t Action(int32_t mode, uint8_t mask);
  int32_t SwitchWithFallback(uint8_t command, const char* name);
  uint8_t Major() const { return static_cast<uint8_t>(boardVersion_ >> 8); }
  bool In(uint16_t low, uint16_t high) const { return boardVersion_ >= low && boardVersion_ <= high; }

  std::recursive_mutex* lock_ = nullptr;
  korvane::hw::UsbDeviceCommon* usbDevice_ = nullptr;
  korvane::hw::II2C* i2c_ = nullptr;
  korvane::hw::IVideoChip* videoChip_ = nullptr;
  int32_t deviceType_ = 0;
  void* port_ = nullptr;
  uint32_t deviceAbilities_ = 0;
  uint8_t diodeCount_ = 0;
  uint16_t boardVersion_ = 0;
  uint8_t filterState_ = 0;
  int32_t currentMode_ = 0;
  uint8_t currentMask_ = 0;
  uint8_t filterFitted_ = 0;
  uint8_t soundEnabled_ = 1;
  int32_t diodeColour_[4] = {-1, -1, -1, -1};
  uint8_t diodeFrequency_[4] = {0, 0, 0, 0};
  uint16_t boardAddress_ = kStandardAddress;
  uint8_t retryCount_ = 0;
};


}  // namespace ci

// The light controllers of the port-driven, expander and combination
// readers, and the touch display.
#include "korvane/hw/display/CamDisplay.h"
#include "korvane/hw/lights/LightControllers.h"
