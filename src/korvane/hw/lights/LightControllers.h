// The light controllers of the reader types whose lamps do not all sit on
// the light board: the combination controller (light board plus seven FX3
// GPIO lines), the two port-driven controllers (lamps on the USB
// controller's port D or GPIO word) and the expander controller (lamps on an
// 8-line I2C I/O expander beside a light board that keeps the diodes and
// accumulators).
#pragma once

#include <cstdint>
#include <mutex>

#include "korvane/reader/ReaderObjects.h"

namespace hwdeviceqzt {
class IUsbDevice;
}

namespace ci {

class IPort;

// The light board for the white and infrared groups; coaxial, ultraviolet
// and half lights on FX3 GPIO lines 18 to 24 of boards 0x2C01-0x2CFF.
class CCamLightCombo : public CCamLight {
 public:
  static constexpr uint32_t kGpioMask = 0x1FC0000;

  CCamLightCombo() = default;
  ~CCamLightCombo() override;

  int32_t SetLight(int32_t mode, uint8_t mask, bool notify) override;

 private:
  bool GpioBoard() const { return In(0x2C01, 0x2CFF); }
  // The GPIO lines under the mask; nothing (and success) off a GPIO board.
  int32_t Gpio(uint32_t value);
  void BoardOff();
  int32_t ComboAction(int32_t mode);
};

// Lamps on port D of an FX2 reader or on the FX3 GPIO word, in one of three
// line layouts chosen by the version the port probe finds.
class CCamLightQK64 : public ILight {
 public:
  CCamLightQK64() = default;
  ~CCamLightQK64() override;
  CCamLightQK64(const CCamLightQK64&) = delete;
  CCamLightQK64& operator=(const CCamLightQK64&) = delete;

  int32_t Initialize(korvane::hw::IReaderDevice* device, const LightInitInfo* info) override;
  int32_t SetLight(int32_t mode, uint8_t mask, bool notify) override;
  int32_t GetVersion(uint16_t* version, bool force) override;
  int32_t ExecuteCommand(int32_t code, void* data) override;
  void SetLock(std::recursive_mutex* lock) override { lock_ = lock; }
  void SetAuxHandle(korvane::hw::II2C*) override {}

  int32_t SwitchOff();

 private:
  enum class Switch { Off, White, WhiteHalf1, WhiteHalf2, Infrared, InfraredHalf1, InfraredHalf2 };
  int32_t Write(Switch s);
  bool HasHalves() const { return boardVersion_ == 0x0101 || boardVersion_ == 0x0102; }

  std::recursive_mutex* lock_ = nullptr;
  hwdeviceqzt::IUsbDevice* usbDevice_ = nullptr;
  int32_t deviceType_ = 0;
  uint32_t deviceAbilities_ = 0;
  uint8_t diodeCount_ = 0;
  IPort* port_ = nullptr;
  uint16_t boardVersion_ = 0;
  int32_t currentMode_ = 0;
  uint8_t currentMask_ = 0;
  uint8_t soundEnabled_ = 1;
  korvane::hw::IVideoChip* videoChip_ = nullptr;
  int32_t diodeColour_ = -1;
  uint8_t diodeFrequency_ = 0;
};

// White and infrared lamps on two lines: FX3 GPIO (mask 0x30) or FX2 port D
// (mask 0xC0).
class CCamLightVD64 : public ILight {
 public:
  static constexpr uint16_t kVersion = 0xCCCC;

  CCamLightVD64() = default;
  ~CCamLightVD64() override;
  CCamLightVD64(const CCamLightVD64&) = delete;
  CCamLightVD64& operator=(const CCamLightVD64&) = delete;

  int32_t Initialize(korvane::hw::IReaderDevice* device, const LightInitInfo* info) override;
  int32_t SetLight(int32_t mode, uint8_t mask, bool notify) override;
  int32_t GetVersion(uint16_t* version, bool force) override;
  int32_t ExecuteCommand(int32_t code, void* data) override;
  void SetLock(std::recursive_mutex* lock) override { lock_ = lock; }
  void SetAuxHandle(korvane::hw::II2C*) override {}

 private:
  int32_t Lines(uint32_t fx3Value, uint32_t fx2Value);

  std::recursive_mutex* lock_ = nullptr;
  hwdeviceqzt::IUsbDevice* usbDevice_ = nullptr;
  IPort* port_ = nullptr;
  int32_t deviceType_ = 0;
  uint16_t boardVersion_ = kVersion;
  int32_t currentMode_ = 0;
  uint8_t soundEnabled_ = 1;
};

// Lamps on the output port of an 8-line I2C expander; version, diodes,
// board type and accumulators on a light board of major version 0x2B.
class CCamLightQR61 : public ILight {
 public:
  static constexpr uint16_t kStandardAddress = 0x0422;
  static constexpr uint16_t kAlternativeAddress = 0x0C22;
  static constexpr uint16_t kExpanderAddress = 0x0020;

  CCamLightQR61() = default;
  ~CCamLightQR61() override;
  CCamLightQR61(const CCamLightQR61&) = delete;
  CCamLightQR61& operator=(const CCamLightQR61&) = delete;

  int32_t Initialize(korvane::hw::IReaderDevice* device, const LightInitInfo* info) override;
  int32_t SetLight(int32_t mode, uint8_t mask, bool notify) override;
  int32_t GetVersion(uint16_t* version, bool force) override;
  int32_t ExecuteCommand(int32_t code, void* data) override;
  void SetLock(std::recursive_mutex* lock) override { lock_ = lock; }
  void SetAuxHandle(korvane::hw::II2C* i2c) override { i2c_ = i2c; }

  int32_t SetDefault();
  int32_t ShutDown();
  int32_t DiodeColor(uint8_t diode, uint32_t colour, uint8_t frequency);
  int32_t ReadAccumulator(uint8_t* state);

  // The expander's output value of a light mode on this board.
  uint8_t OutputValue(int32_t mode) const;
  uint16_t BoardAddress() const { return boardAddress_; }

 private:
  int32_t Send(uint16_t address, uint8_t first, uint8_t second);
  int32_t Query(uint8_t command, uint8_t* out, uint32_t length);
  bool NewBoard() const { return boardVersion_ >= 0x2B06; }

  std::recursive_mutex* lock_ = nullptr;
  korvane::hw::UsbDeviceCommon* usbDevice_ = nullptr;
  korvane::hw::II2C* i2c_ = nullptr;
  korvane::hw::IVideoChip* videoChip_ = nullptr;
  int32_t deviceType_ = 0;
  uint32_t deviceAbilities_ = 0;
  uint8_t diodeCount_ = 0;
  uint16_t boardVersion_ = 0;
  int32_t currentMode_ = 0;
  uint8_t soundEnabled_ = 1;
  int32_t diodeColour_[4] = {-1, -1, -1, -1};
  uint8_t diodeFrequency_[4] = {0, 0, 0, 0};
  uint16_t boardAddress_ = kStandardAddress;
  uint16_t expanderAddress_ = kExpanderAddress;
  uint8_t lastAccum0_ = 255;
  uint8_t lastAccum1_ = 255;
};

// The indicator diode count of the ability bits.
uint8_t DiodeCountOf(uint32_t abilities);

}  // namespace ci
