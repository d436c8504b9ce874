// The light-board controller: a microcontroller on the reader's I2C bus that
// switches the LED groups, indicator diodes, buzzer, filter and accumulator
// functions on two-byte commands.
#include <chrono>
#include <thread>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/lights/LightTime.h"
#include "korvane/reader/CamReaderDevice.h"
#include "korvane/reader/ReaderObjects.h"
#include "platform/power_supply.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

constexpr int32_t kNoInterface = -32;
constexpr int32_t kNoLock = -11;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The PC speaker stands in as a log line.
void Beep(int hertz, int ms) {
  CiLog("CCamLight::Beep: {} Hz, {} ms", hertz, ms);
  SleepMs(ms);
}

uint8_t FoldWhite(uint8_t m) {
  uint8_t r = 0;
  if (m & 0x03) r |= 0x02;
  if (m & 0x0C) r |= 0x01;
  if (m & 0x30) r |= 0x08;
  if (m & 0xC0) r |= 0x04;
  return r;
}

uint8_t FoldInfrared(uint8_t m) {
  uint8_t r = 0;
  if (m & 0x03) r |= 0x20;
  if (m & 0x0C) r |= 0x10;
  if (m & 0x30) r |= 0x80;
  if (m & 0xC0) r |= 0x40;
  return r;
}

}  // namespace

CCamLight::CCamLight() = default;

CCamLight::~CCamLight() {
  if (!lock_ || !i2c_) return;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  Send(0x00, 0x00);
}

void CCamLight::SetAuxHandle(korvane::hw::II2C* i2c) { i2c_ = i2c; }

int32_t CCamLight::Send(uint8_t command, uint8_t argument) {
  if (!i2c_) return korvane::hw::kBadArgument;
  const uint8_t bytes[2] = {command, argument};
  if (auto* bus = dynamic_cast<hwdeviceqzt::II2C*>(i2c_)) return bus->Write(boardAddress_, bytes, 2);
  return i2c_->ExecuteCommand(boardAddress_, bytes, 2, nullptr, 0);
}

int32_t CCamLight::Query(uint8_t command, uint8_t* out, uint32_t length) {
  if (!i2c_) return korvane::hw::kBadArgument;
  if (auto* bus = dynamic_cast<hwdeviceqzt::II2C*>(i2c_)) {
    const int32_t w = bus->Write(boardAddress_, &command, 1);
    const int32_t r = bus->Read(boardAddress_, out, length);
    return w != 0 ? w : r;
  }
  return i2c_->ExecuteCommand(boardAddress_, &command, 1, out, length);
}

int32_t CCamLight::Initialize(korvane::hw::IReaderDevice* device, const LightInitInfo* info) {
  if (!device || !info) return korvane::hw::kBadArgument;
  auto* usb = device->GetUsbDevice();
  if (!usb) {
    CiLog("CCamLight::Initialize: ERROR - USBDevice interface is NULL");
    return kNoInterface;
  }
  auto* i2c = device->GetI2C();
  if (!i2c) {
    CiLog("CCamLight::Initialize: ERROR - I2C interface is NULL");
    return kNoInterface;
  }
  auto* chip = device->GetVideoChip();
  if (!chip) {
    CiLog("CCamLight::Initialize: ERROR - VideoChip interface is NULL");
    return kNoInterface;
  }
  auto* reader = dynamic_cast<CCamReaderDevice*>(device);
  void* port = reader ? static_cast<void*>(reader->GetPort()) : nullptr;
  if (!port) {
    CiLog("CCamLight::Initialize: ERROR - Port interface is NULL");
    return kNoInterface;
  }
  usbDevice_ = usb;
  i2c_ = i2c;
  videoChip_ = chip;
  port_ = port;
  filterFitted_ = info->filterFitted;
  deviceType_ = static_cast<int32_t>(info->deviceType);
  deviceAbilities_ = info->deviceAbilities;
  diodeCount_ = deviceAbilities_ & 0x100000   ? 1
                : deviceAbilities_ & 0x200000 ? 2
                : deviceAbilities_ & 0x800000 ? 3
                : deviceAbilities_ & 0x400000 ? 4
                                              : 0;
  for (int k = 0; k < 4; ++k) {
    diodeColour_[k] = -1;
    diodeFrequency_[k] = 0;
  }
  lock_ = &usb->DeviceLock();
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = GetVersion(&boardVersion_, false);
  if (r != 0) return r;
  if (info->noSensor == 1) {
    r = SwitchOn();
    if (r != 0) return r;
  }
  if (deviceType_ == 58) {
    r = StopSens();
    if (r != 0) return r;
  }
  r = SetLight(LM_OFF, 0, false);
  if (r != 0) return r;
  filterState_ = 0;
  return SwitchFilter(1);
}

int32_t CCamLight::Action(int32_t mode, uint8_t m) {
  const bool v25 = In(0x2505, 0x25FF), v2D = In(0x2D01, 0x2DFF), v0E2A = In(0x0E00, 0x0EFF) || In(0x2A01, 0x2AFF);
  switch (mode) {
    case 1:
    case 39:
      if (v25) return SetWhiteGroup(0x0F);
      if (v2D) return SetWhiteGroup(m);
      if (In(0x2B03, 0x2BFF) || In(0x2C01, 0x2CFF) || In(0x2F00, 0x2FFF) || In(0x3101, 0x31FF)) return SetWhiteGroup(0);
      return SetWhiteGroup(0xFF);
    case 2:
    case 27:
      if (v25) return SetInfraredGroup(0xF0);
      if (v2D) return SetInfraredGroup(m);
      if (In(0x2B03, 0x2BFF) || In(0x2C01, 0x2CFF) || In(0x2F00, 0x2FFF) || In(0x3101, 0x31FF) ||
          In(0x3200, 0x32FF))
        return SetInfraredGroup(0);
      return SetInfraredGroup(0xFF);
    case 3:
    case 30:
      return Send(0x0B, deviceType_ == 30 ? m : 0x00);
    case 4:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
      return Send(0x0F, 0x03);
    case 5:
      return SetWhiteGroup(v0E2A ? 0x02 : v25 ? 0x0C : 0xF0);
    case 6:
      return SetWhiteGroup(v0E2A ? 0x01 : v25 ? 0x03 : 0x0F);
    case 7:
      if (In(0x2A01, 0x2AFF)) return SetWhiteGroup(0xFF);
      return SetWhiteGroup(v25 ? FoldWhite(m) : m);
    case 8:
      return SetInfraredGroup(v0E2A ? 0x02 : v25 ? 0xC0 : 0xF0);
    case 9:
      return SetInfraredGroup(v0E2A ? 0x01 : v25 ? 0x30 : 0x0F);
    case 10:
      if (In(0x2A01, 0x2AFF) || In(0x2C01, 0x2CFF) || In(0x3101, 0x31FF) || In(0x3200, 0x32FF))
        return SetInfraredGroup(0xFF);
      return SetInfraredGroup(v25 ? FoldInfrared(m) : m);
    case 11:
      return Send(0x0F, 0x02);
    case 12:
      return Send(0x0F, 0x01);
    case 13:
      return Send(0x0F, m);
    case 14:
      return v2D ? SetWhiteGroup(m) : Send(0x19, 0x00);
    case 15:
      return v2D ? SetInfraredGroup(m) : Send(0x18, 0x00);
    case 16:
      return Send(0x1A, 0x00);
    case 17:
      return Send(0x0C, 0x00);
    case 23:
    case 24:
    case 25:
    case 26: {
      const bool white = mode <= 24;
      const uint8_t half = mode == 23 || mode == 25 ? 0x01 : 0x02;
      if (In(0x2A01, 0x2AFF) || In(0x2C01, 0x2CFF) || In(0x2F00, 0x2FFF) || In(0x3001, 0x30FF) ||
          In(0x3101, 0x31FF))
        return white ? SetWhiteGroup(half) : SetInfraredGroup(half);
      if (v2D) return white ? SetWhiteGroup(m) : SetInfraredGroup(m);
      if (In(0x3200, 0x32FF)) return Send(white ? 0x02 : 0x03, half);
      return 0;
    }
    case 33:
      return Send(0x08, 0x01);
    case 34:
      return Send(0x08, 0x02);
    default:
      return Send(0x00, 0x00);
  }
}

int32_t CCamLight::SetLight(int32_t mode, uint8_t m, bool notify) {
  if (mode == currentMode_ && m == currentMask_) {
    CiLog("SetLight::SetLight: Skip light, the same Light = {0}({0:#02X}) Mask = {1:#02X}", mode, m);
    return 0;
  }
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  for (;;) {
    CiLog(boardAddress_ == kStandardAddress ? "CLight::SetLight: LightMode = {}, I2C address standard"
                                            : "CLight::SetLight: LightMode = {}, I2C address changed",
          mode);
    int32_t r = 0;
    bool tell = notify;
    if (mode == LM_FILTER) {
      if (filterFitted_ == 1)
        r = SwitchFilter(m != 0 ? 1 : 0);
      else
        tell = false;
    } else {
      r = Action(mode, m);
    }
    if (tell) TellLightTime(videoChip_, mode);
    if (r == 0) {
      retryCount_ = 0;
      currentMode_ = mode;
      currentMask_ = m;
      CiLog("CLight::SetLight: nRes = {}", r);
      return 0;
    }
    if (boardAddress_ == kStandardAddress) {
      boardAddress_ = kAlternativeAddress;
      CiLog("CLight::SetLight: CHANGE I2C address of Lights");
      continue;
    }
    if (retryCount_ >= 3) {
      CiLog("CLight::SetLight: Error of set lights");
      return r;
    }
    SleepMs(100);
    ++retryCount_;
    CiLog("CLight::SetLight: Error of set lights, try to set again!");
  }
}

int32_t CCamLight::GetVersion(uint16_t* out, bool force) {
  if (boardVersion_ != 0 && !force) {
    if (out) *out = boardVersion_;
    CiLog("CCamLight::GetVersion - {:x}", boardVersion_);
    return 0;
  }
  if (!lock_) return kNoLock;
  auto* bus = dynamic_cast<hwdeviceqzt::II2C*>(i2c_);
  if (!bus) return korvane::hw::kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (boardAddress_ != kStandardAddress) CiLog("CCamLight::GetVersion: I2C address changed");
  // A type-1 reader needs a board of major 0x25; a board that keeps
  // reporting another after the corrections fails the read.
  for (int corrections = 0;; ++corrections) {
    uint8_t bytes[2] = {0, 0};
    const uint8_t command = 0x11;
    const int32_t w = bus->Write(boardAddress_, &command, 1);
    const int32_t rd = bus->Read(boardAddress_, bytes, 2);
    if (w != 0 || rd != 0) {
      uint8_t probe[2] = {0, 0};
      const int32_t p = bus->ReadReg(kBootLoaderAddress, 4, probe, 2);
      if (p != 0) {
        CiLog("CCamLight::GetVersion: Error of get version lights3");
        return p;
      }
      CiLog("CCamLight::GetVersion: We are in bootlader mode, try to send command goto");
      const uint8_t go = 0x06;
      uint8_t answer = 0;
      bus->Write(kBootLoaderAddress, &go, 1);
      bus->Read(kBootLoaderAddress, &answer, 1);
      SleepMs(200);
      int32_t r = bus->Write(boardAddress_, &command, 1);
      if (r != 0) {
        CiLog("CCamLight::GetVersion: Error of get version lights");
        return r;
      }
      r = bus->Read(boardAddress_, bytes, 2);
      if (r != 0) {
        CiLog("CCamLight::GetVersion: Error of get version lights2");
        return r;
      }
    }
    const uint16_t version = static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
    if (deviceType_ != 1 || (version >> 8) == 0x25) {
      boardVersion_ = version;
      if (out) *out = boardVersion_;
      return 0;
    }
    if (corrections >= kMaxVersionCorrections) {
      CiLog("CCamLight::GetVersion: ERROR - the board keeps version {:x}", version);
      return -1;
    }
    SleepMs(200);
    CiLog("CCamLight::GetVersion: wrong version of lights {:x}, set board type 0x25", version);
    Send(0x30, 0x25);
    SleepMs(200);
  }
}

int32_t CCamLight::SetWhiteGroup(uint8_t value) {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = Send(0x01, value);
  if (boardVersion_ == 0x2503) SleepMs(15);
  return r;
}

int32_t CCamLight::SetInfraredGroup(uint8_t value) {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = Send(0x05, value);
  if (boardVersion_ == 0x2503) SleepMs(50);
  return r;
}

int32_t CCamLight::SwitchFilter(uint8_t state) {
  if (filterFitted_ == 0 || (state != 0) == (filterState_ != 0)) return 0;
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = Send(0x10, state != 0 ? 1 : 0);
  if (r != 0) return r;
  SleepMs(90);
  filterState_ = state;
  return 0;
}

int32_t CCamLight::ReadAccumulator(uint8_t* state, uint8_t* status) {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t bytes[2] = {0, 0};
  const int32_t r = Query(0x1D, bytes, 2);
  if (r != 0) return r;
  if (state) *state = bytes[0];
  if (status) *status = bytes[1];
  return 0;
}

int32_t CCamLight::SwitchExCharge(uint8_t on) {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = Send(0x1C, on);
  CiLog("CCamLight::SwitchExCharge: bEna = {}", on);
  return r;
}

int32_t CCamLight::SwitchKeyboardLight(uint8_t on) {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return Send(0x3C, on);
}

int32_t CCamLight::SwitchExternalLight(uint8_t on) {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return Send(0x3D, on);
}

int32_t CCamLight::SetPowerLimit(uint8_t on) {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return Send(0x43, on != 0 ? 1 : 0);
}

int32_t CCamLight::SwitchWithFallback(uint8_t command, const char* name) {
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Send(command, 0x00);
  if (r != 0 && boardAddress_ == kStandardAddress) {
    boardAddress_ = kAlternativeAddress;
    CiLog("CCamLight::{}: CHANGE I2C address of Lights", name);
    r = Send(command, 0x00);
  }
  if (r != 0) CiLog("CCamLight::{}: Error of send command", name);
  return r;
}

int32_t CCamLight::SwitchOn() {
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  const int32_t r = SwitchWithFallback(0x36, "SwitchOn");
  if (r == 0) SleepMs(150);
  return r;
}

int32_t CCamLight::StopSens() { return SwitchWithFallback(0x40, "StopSens"); }

int32_t CCamLight::DiodeColor(uint8_t diode, uint32_t colour, uint8_t frequency) {
  CiLog("CCamLight::DiodeColor: START");
  if (diodeCount_ == 0 || Major() == 0x2A) {
    CiLog("CCamLight::DiodeColor: Exit - Device without diodes");
    return 0;
  }
  if (diodeCount_ == 1 && diode == 1) {
    CiLog("CCamLight::DiodeColor: move diode #1 to #0, cause of only one diode in device");
    diode = 0;
  }
  if (diode + 1 > diodeCount_) {
    // Nothing is sent and nothing remembered: the diode keeps reading back
    // as never set.
    CiLog("CCamLight::DiodeColor: Exit - no such diode");
    return 0;
  }
  if (colour != 0 && static_cast<int32_t>(colour) == diodeColour_[diode] && frequency == diodeFrequency_[diode]) {
    CiLog("CCamLight::DiodeColor: Exit - mode is the same");
    return 0;
  }
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = 0;
  const bool known = colour >= 1 && colour <= 3;
  if (diode == 0) {
    if (Major() == 0x09) {
      r = Send(0x26, 0x00);
      if (r != 0) return r;
      SleepMs(10);
      diodeColour_[0] = -1;
      diodeFrequency_[0] = 0;
    }
    r = known ? Send(static_cast<uint8_t>(0x1F + colour), frequency) : Send(0x22, 0x00);
  } else if (diode == 1) {
    r = known ? Send(static_cast<uint8_t>(0x22 + colour), frequency) : Send(0x26, 0x00);
  } else {
    r = Send(0x2A, static_cast<uint8_t>(((diode + 1) << 4) | (known ? colour : 0)));
  }
  if (r != 0) return r;
  diodeColour_[diode] = static_cast<int32_t>(colour);
  diodeFrequency_[diode] = frequency;
  CiLog("CCamLight::DiodeColor: END({})", r);
  return 0;
}

int32_t CCamLight::ExecuteCommand(int32_t code, void* data) {
  if (code < 1 || code > 15) return korvane::hw::kBadArgument;
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  auto* bytes = static_cast<uint8_t*>(data);
  const bool needsData = code != LEC_PLAY_SOUND && code != LEC_RELEASE && code != LEC_GET_ACCUM_LAST;
  if (needsData && !data) return korvane::hw::kBadArgument;
  const bool limitBoard = In(0x2C10, 0x2CFF);
  switch (code) {
    case LEC_GET_LIGHT:
      *static_cast<int32_t*>(data) = currentMode_;
      return 0;
    case LEC_GET_ACCUM_STATE: {
      uint8_t state = 0, status = 0;
      int32_t r = 0;
      if (deviceType_ == 20 && bytes[1] != 0) {
        uint8_t answer[2] = {0, 0};
        r = Query(0x1F, answer, 2);
        if (r != 0) return r;
        bytes[0] = answer[0];
        return 0;
      }
      if (deviceType_ != 4 && deviceType_ != 8 && deviceType_ != 36 && deviceType_ != 20) {
        bytes[0] = 255;
        return 0;
      }
      r = ReadAccumulator(&state, &status);
      if (r != 0) return r;
      bytes[0] = state;
      if (deviceType_ != 36 || state > 40 || status != 0) return 0;
      platform::power::SYSTEM_POWER_STATUS power;
      if (!platform::power::GetSystemPowerStatus(&power)) return 0;
      const bool ac = power.ACLineStatus == 1;
      const int pc = power.BatteryLifePercent;
      const bool saver = power.SystemStatusFlag != 0;
      CiLog("CCamLight::ExecuteCommand: bACLine = {}, PC ACC = {}, Device ACC = {}, bPowerSaver = {}", ac, pc, state,
            saver);
      if (pc >= 50) return 0;
      const int d = pc - state;
      if (d > 5 && ac) return SwitchExCharge(0);
      if (d < -5 && !ac) return SwitchExCharge(1);
      return 0;
    }
    case LEC_SET_SOUND:
      soundEnabled_ = bytes[0];
      return 0;
    case LEC_PLAY_SOUND: {
      if (soundEnabled_ == 0) return 0;
      const uint8_t major = Major();
      if (major == 0x01 || major == 0x08 || major == 0x09 || major == 0x2A || major == 0x2B || In(0x2500, 0x2502) ||
          In(0x2C00, 0x2C02)) {
        Beep(500, 30);
        Beep(1000, 30);
        return 0;
      }
      const int32_t r = Send(0x2B, 0x00);
      SleepMs(100);
      return r;
    }
    case LEC_DIODE_COLOR: {
      const auto* d = static_cast<const korvane::hw::IndicatorDiode*>(data);
      return DiodeColor(d->diode, d->colour, d->frequency);
    }
    case LEC_SET_BOARD_TYPE:
      return Send(0x30, bytes[0]);
    case LEC_RELEASE:
    case LEC_GET_ACCUM_LAST:
      return 0;
    case LEC_KEYBOARD_LIGHT:
      return SwitchKeyboardLight(bytes[0] == 1 ? 1 : 0);
    case LEC_EXTERNAL_LIGHT:
      return SwitchExternalLight(bytes[0] == 1 ? 1 : 0);
    case LEC_GET_DIODE_COLOR: {
      auto* d = static_cast<korvane::hw::IndicatorDiode*>(data);
      if (d->diode > 3) return korvane::hw::kBadArgument;
      d->colour = static_cast<uint32_t>(diodeColour_[d->diode]);
      d->frequency = diodeFrequency_[d->diode];
      return 0;
    }
    case LEC_SET_POWER_LIMIT:
      if (!limitBoard) return korvane::hw::kNoSuchHardware;
      return SetPowerLimit(bytes[0]);
    case LEC_GET_POWER_LIMIT:
    case LEC_GET_BOARD_FLAG: {
      if (!limitBoard) return korvane::hw::kNoSuchHardware;
      uint8_t value = 0;
      const int32_t r = Query(code == LEC_GET_POWER_LIMIT ? 0x44 : 0x45, &value, 1);
      if (r != 0) return r;
      if (code == LEC_GET_POWER_LIMIT) {
        bytes[0] = value != 0 ? 1 : 0;
        CiLog("CCamLight::GetPowerLimit: bValue = {}", bytes[0]);
      } else {
        bytes[0] = value == 1 ? 1 : 0;
      }
      return 0;
    }
    case LEC_ACTION_IND_SPEED: {
      if (!i2c_) return korvane::hw::kBadArgument;
      const uint8_t out[3] = {0x2E, bytes[0], bytes[1]};
      int32_t r = 0;
      if (auto* bus = dynamic_cast<hwdeviceqzt::II2C*>(i2c_))
        r = bus->Write(boardAddress_, out, 3);
      else
        r = i2c_->ExecuteCommand(boardAddress_, out, 3, nullptr, 0);
      if (r != 0) CiLog("CCamLight::SetActionIndSpeed: Error of send command");
      return r;
    }
    default:
      return korvane::hw::kBadArgument;
  }
}

}  // namespace ci
