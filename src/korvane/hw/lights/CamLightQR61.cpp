// The expander light controller: lamps on the output port of an 8-line I2C
// I/O expander; the light board beside it (major version 0x2B) keeps the
// version, the indicator diodes, the board type and two accumulators.
#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/lights/LightControllers.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

constexpr int32_t kNoInterface = -32;
constexpr int32_t kNoLock = -11;
constexpr int32_t kWrongBoard = -1;

// Expander registers.
constexpr uint8_t kDirection = 0x00;
constexpr uint8_t kInterruptEnable = 0x02;
constexpr uint8_t kConfiguration = 0x05;
constexpr uint8_t kPullUps = 0x06;
constexpr uint8_t kInterruptFlags = 0x07;
constexpr uint8_t kOutputPort = 0x09;

}  // namespace

CCamLightQR61::~CCamLightQR61() {
  if (!lock_ || !i2c_) return;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  Send(expanderAddress_, kOutputPort, OutputValue(LM_OFF));
}

int32_t CCamLightQR61::Send(uint16_t address, uint8_t first, uint8_t second) {
  if (!i2c_) return korvane::hw::kBadArgument;
  const uint8_t bytes[2] = {first, second};
  if (auto* bus = dynamic_cast<hwdeviceqzt::II2C*>(i2c_)) return bus->Write(address, bytes, 2);
  return i2c_->ExecuteCommand(address, bytes, 2, nullptr, 0);
}

int32_t CCamLightQR61::Query(uint8_t command, uint8_t* out, uint32_t length) {
  if (!i2c_) return korvane::hw::kBadArgument;
  if (auto* bus = dynamic_cast<hwdeviceqzt::II2C*>(i2c_)) {
    const int32_t w = bus->Write(boardAddress_, &command, 1);
    if (w != 0) return w;
    return bus->Read(boardAddress_, out, length);
  }
  return i2c_->ExecuteCommand(boardAddress_, &command, 1, out, length);
}

uint8_t CCamLightQR61::OutputValue(int32_t mode) const {
  struct Values {
    uint8_t oldBoard, newBoard;
  };
  Values v{0xE0, 0x00};
  switch (mode) {
    case 1: v = {0xD1, 0x31}; break;
    case 2: case 27: v = {0xB1, 0x51}; break;
    case 3: case 30: v = {0x60, 0x80}; break;
    case 4: case 13: case 18: case 19: case 20: case 21: case 22: v = {0x06, 0x06}; break;
    case 5: case 23: v = {0xD0, 0x30}; break;
    case 6: case 24: v = {0xC1, 0x21}; break;
    case 8: case 25: v = {0xB0, 0x50}; break;
    case 9: case 26: v = {0xA1, 0x41}; break;
    case 11: v = {0x02, 0x02}; break;
    case 12: v = {0x04, 0x04}; break;
    default: break;
  }
  return NewBoard() ? v.newBoard : v.oldBoard;
}

int32_t CCamLightQR61::Initialize(korvane::hw::IReaderDevice* device, const LightInitInfo* info) {
  if (!device || !info) return korvane::hw::kBadArgument;
  deviceType_ = static_cast<int32_t>(info->deviceType);
  deviceAbilities_ = info->deviceAbilities;
  diodeCount_ = DiodeCountOf(deviceAbilities_);
  auto* usb = device->GetUsbDevice();
  if (!usb) {
    CiLog("CCamLightQR61::Initialize: ERROR - USBDevice interface is NULL");
    return kNoInterface;
  }
  auto* i2c = device->GetI2C();
  if (!i2c) {
    CiLog("CCamLightQR61::Initialize: ERROR - I2C interface is NULL");
    return kNoInterface;
  }
  auto* chip = device->GetVideoChip();
  if (!chip) {
    CiLog("CCamLightQR61::Initialize: ERROR - VideoChip interface is NULL");
    return kNoInterface;
  }
  usbDevice_ = usb;
  i2c_ = i2c;
  videoChip_ = chip;
  diodeColour_[0] = diodeColour_[1] = -1;
  for (uint8_t& f : diodeFrequency_) f = 0;
  lock_ = &usb->DeviceLock();
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = GetVersion(&boardVersion_, false);
  if (r != 0) return r;
  CiLog("CCamLightQR61::Initialize(): GetVersion - {:x}", boardVersion_);
  if ((boardVersion_ >> 8) != 0x2B) {
    r = ShutDown();
    if (r != 0) return r;
    r = GetVersion(&boardVersion_, true);
    if (r != 0) return r;
    CiLog("CCamLightQR61::Initialize(): GetVersion 2 time - {:x}", boardVersion_);
    if ((boardVersion_ >> 8) != 0x2B) return kWrongBoard;
  }
  r = SetDefault();
  if (r != 0) return r;
  return SetLight(LM_OFF, 0, false);
}

int32_t CCamLightQR61::SetDefault() {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t steps[6][2] = {{kOutputPort, OutputValue(LM_OFF)}, {kInterruptEnable, 0x00}, {kConfiguration, 0x30},
                               {kPullUps, 0x00},     {kInterruptFlags, 0x00},           {kDirection, 0x00}};
  for (const auto& s : steps)
    if (const int32_t r = Send(expanderAddress_, s[0], s[1]); r != 0) return r;
  return 0;
}

int32_t CCamLightQR61::ShutDown() {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Send(boardAddress_, 0x35, 0x00);
  if (r != 0 && boardAddress_ == kStandardAddress) {
    boardAddress_ = kAlternativeAddress;
    CiLog("CCamSensor::ShutDown: CHANGE I2C address of Lights");
    r = Send(boardAddress_, 0x35, 0x00);
  }
  if (r != 0) CiLog("CCamSensor::ShutDown: Error of send command");
  return r;
}

int32_t CCamLightQR61::SetLight(int32_t mode, uint8_t, bool) {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog(boardAddress_ == kStandardAddress ? "CCamLightQR61::SetLight: LightMode = {}, I2C address standart"
                                          : "CCamLightQR61::SetLight: LightMode = {}, I2C address changed",
        mode);
  const int32_t r = Send(expanderAddress_, kOutputPort, OutputValue(mode));
  // The mode asked for is the current one whether or not the expander took
  // it: this controller has no retry that could still bring it about.
  currentMode_ = mode;
  CiLog("CCamLightQR61::SetLight: nRes = {}", r);
  return r;
}

int32_t CCamLightQR61::GetVersion(uint16_t* out, bool force) {
  if (boardAddress_ != kStandardAddress) CiLog("CCamLightQR61::GetVersion: I2C address changed");
  if (boardVersion_ != 0 && !force) {
    CiLog("CCamLightQR61::GetVersion - {:x}", boardVersion_);
    if (out) *out = boardVersion_;
    return 0;
  }
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t bytes[2] = {0, 0};
  const int32_t r = Query(0x11, bytes, 2);
  if (r != 0) {
    CiLog("CCamLightQR61::GetVersion: Error of get version lights");
    return r;
  }
  boardVersion_ = static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
  if (out) *out = boardVersion_;
  return 0;
}

int32_t CCamLightQR61::ReadAccumulator(uint8_t* state) {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t bytes[2] = {0, 0};
  const int32_t r = Query(0x1D, bytes, 2);
  if (r == 0 && state) *state = bytes[0];
  return r;
}

int32_t CCamLightQR61::DiodeColor(uint8_t diode, uint32_t colour, uint8_t frequency) {
  CiLog("CCamLightQR61::DiodeColor: START");
  if (diodeCount_ == 1 && diode == 1) {
    CiLog("CCamLight::DiodeColor: move diode #1 to #0, cause of only one diode in device");
    diode = 0;
  }
  if (diode != 0 && diode != 2) return 0;
  if (static_cast<int32_t>(colour) == diodeColour_[diode] && frequency == diodeFrequency_[diode]) {
    CiLog("CCamLightQR61::DiodeColor: Exit - mode is the same");
    return 0;
  }
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = 0;
  if (diode == 0) {
    if (frequency != 0) {
      r = Send(boardAddress_, 0x26, 0x00);
      if (r != 0) return r;
      diodeColour_[0] = -1;
      diodeFrequency_[0] = 0;
    }
    if (colour == 0)
      r = Send(boardAddress_, 0x26, frequency);
    else if (colour <= 3)
      r = Send(boardAddress_, static_cast<uint8_t>(0x1F + colour), frequency);
    else
      r = Send(boardAddress_, 0x22, 0x00);
  } else {
    if (colour != 1 && colour != 2) return 0;
    r = Send(boardAddress_, colour == 1 ? 0x28 : 0x29, frequency);
  }
  if (r != 0) return r;
  diodeColour_[diode] = static_cast<int32_t>(colour);
  diodeFrequency_[diode] = frequency;
  CiLog("CCamLightQR61::DiodeColor: END({})", r);
  return 0;
}

int32_t CCamLightQR61::ExecuteCommand(int32_t code, void* data) {
  if (code < LEC_GET_LIGHT || code > LEC_GET_DIODE_COLOR) return korvane::hw::kBadArgument;
  auto* bytes = static_cast<uint8_t*>(data);
  const bool noData = code == LEC_PLAY_SOUND || code == LEC_RELEASE || code == LEC_KEYBOARD_LIGHT ||
                      code == LEC_EXTERNAL_LIGHT;
  if (!noData && !data) return korvane::hw::kBadArgument;
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  switch (code) {
    case LEC_GET_LIGHT:
      *static_cast<int32_t*>(data) = currentMode_;
      return 0;
    case LEC_GET_ACCUM_STATE: {
      const bool second = deviceType_ == 20 && bytes[1] != 0;
      if (!second && deviceType_ != 4 && deviceType_ != 8 && deviceType_ != 20) {
        bytes[0] = 255;
        return 0;
      }
      uint8_t answer[2] = {0, 0};
      const int32_t r = second ? Query(0x1F, answer, 2) : ReadAccumulator(answer);
      // A failed read keeps the level last reported rather than taking the
      // caller's untouched byte, which the display would show as a level.
      if (r != 0) return r;
      bytes[0] = answer[0];
      (second ? lastAccum1_ : lastAccum0_) = bytes[0];
      return 0;
    }
    case LEC_SET_SOUND:
      soundEnabled_ = bytes[0];
      return 0;
    case LEC_DIODE_COLOR: {
      const auto* d = static_cast<const korvane::hw::IndicatorDiode*>(data);
      return DiodeColor(d->diode, d->colour, d->frequency);
    }
    case LEC_SET_BOARD_TYPE:
      return Send(boardAddress_, 0x30, bytes[0]);
    case LEC_GET_ACCUM_LAST:
      bytes[0] = bytes[1] != 0 ? lastAccum1_ : lastAccum0_;
      return 0;
    case LEC_GET_DIODE_COLOR: {
      auto* d = static_cast<korvane::hw::IndicatorDiode*>(data);
      if (d->diode > 3) return korvane::hw::kBadArgument;
      d->colour = static_cast<uint32_t>(diodeColour_[d->diode]);
      d->frequency = diodeFrequency_[d->diode];
      return 0;
    }
    default:  // sound, release, keyboard and external light: nothing on this reader
      return 0;
  }
}

}  // namespace ci
