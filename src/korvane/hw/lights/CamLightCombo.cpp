// The combination light controller: the light board's white and infrared
// groups, and on boards 0x2C01-0x2CFF the coaxial, ultraviolet and half
// lights on seven GPIO lines of the FX3 controller.
#include <chrono>
#include <thread>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/lights/LightControllers.h"
#include "korvane/hw/lights/LightTime.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

constexpr int32_t kNoLock = -11;

}  // namespace

// Without a lock there was no successful set-up, so there is nothing to switch off; otherwise the
// GPIO lights go out under the device lock.
CCamLightCombo::~CCamLightCombo() {
  if (!lock_) return;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  Gpio(0);
}

// Boards outside the GPIO range answer 0, so callers can switch these lines without checking the
// board first. The mask confines the write to the light lines.
int32_t CCamLightCombo::Gpio(uint32_t value) {
  if (!GpioBoard()) return 0;
  auto* port = static_cast<IPort*>(port_);
  if (!port) return korvane::hw::kBadArgument;
  return port->Write(kPortGpio, value, kGpioMask);
}

void CCamLightCombo::BoardOff() { Send(0x00, 0x00); }

// Turns a mode into one light at a time: the board's groups are switched off before a GPIO light
// comes on, and the GPIO lines are cleared before a group does. The level that selects a group
// depends on the board range, 0x00 on some and 0xFF on the others.
int32_t CCamLightCombo::ComboAction(int32_t mode) {
  const bool whiteBoards = In(0x2B03, 0x2BFF) || In(0x2C01, 0x2CFF) || In(0x2F00, 0x2FFF) || In(0x3101, 0x31FF);
  switch (mode) {
    case 1:
    case 39:
      if (!whiteBoards) return SetWhiteGroup(0xFF);
      Gpio(0);
      return SetWhiteGroup(0x00);
    case 2:
    case 27:
      if (!whiteBoards && !In(0x3200, 0x32FF)) return SetInfraredGroup(0xFF);
      Gpio(0);
      return SetInfraredGroup(0x00);
    case 3:
    case 30:
      BoardOff();
      return Gpio(0x1800000);
    case 4:
    case 13:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
      BoardOff();
      // Both coaxial sides together: 0x480000 | 0x440000 = 0x4C0000, the values of modes 11 and
      // 12.
      return Gpio(0x4C0000);
    case 11:
      BoardOff();
      return Gpio(0x480000);
    case 12:
      BoardOff();
      return Gpio(0x440000);
    case 23:
    case 24:
    case 25:
    case 26: {
      if (!GpioBoard()) return 0;
      // Each half is 0x800000 plus one line of its own; mode 25 takes index 2, 0x900000.
      static constexpr uint32_t kHalves[4] = {0x840000, 0x880000, 0x900000, 0xA00000};
      BoardOff();
      return Gpio(kHalves[mode - 23]);
    }
    case 37:
    case 38:
      if (!GpioBoard()) return 0;
      BoardOff();
      return SetWhiteGroup(mode == 37 ? 0x01 : 0x02);
    default:
      BoardOff();
      return Gpio(0);
  }
}

// The first failure at the standard address moves to the alternative one and tries again at once,
// uncounted. Later failures wait 100 ms and count up to three, so a fresh count allows five
// attempts: one standard, four alternative. The device lock is held throughout, waits included.
int32_t CCamLightCombo::SetLight(int32_t mode, uint8_t m, bool notify) {
  if (mode == currentMode_ && m == currentMask_) {
    CiLog("CCamLightCombo::SetLight: Skip light, the same Light = {0}({0:#02X}) Mask = {1:#02X}", mode, m);
    return 0;
  }
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  for (;;) {
    CiLog(boardAddress_ == kStandardAddress ? "CCamLightCombo::SetLight: LightMode = {}, I2C address standard"
                                            : "CCamLightCombo::SetLight: LightMode = {}, I2C address changed",
          mode);
    const int32_t r = ComboAction(mode);
    if (notify) TellLightTime(videoChip_, mode);
    if (r == 0) {
      retryCount_ = 0;
      // Stored only on success, so a failed mode is not skipped as "the same" next time.
      currentMode_ = mode;
      currentMask_ = m;
      CiLog("CCamLightCombo::SetLight: nRes = {}", r);
      return 0;
    }
    if (boardAddress_ == kStandardAddress) {
      boardAddress_ = kAlternativeAddress;
      CiLog("CCamLightCombo::SetLight: CHANGE I2C address of Lights");
      continue;
    }
    if (retryCount_ >= 3) {
      CiLog("CCamLightCombo::SetLight: Error of set lights");
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ++retryCount_;
    CiLog("CCamLightCombo::SetLight: Error of set lights, try to set again!");
  }
}

}  // namespace ci
