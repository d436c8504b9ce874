// The port-driven light controllers: lamps on I/O lines of the reader's USB
// controller, switched through the reader's port (FX2 port D, FX3 GPIO word).
#include <chrono>
#include <thread>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/lights/LightControllers.h"
#include "korvane/hw/lights/LightTime.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/reader/CamReaderDevice.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

constexpr int32_t kNoInterface = -32;
constexpr int32_t kNoLock = -11;
constexpr uint32_t kAllBits = 0xFFFFFFFF;
// Covers the same lines as layout A in CCamLightQK64::Write, so on that board a coaxial write also
// replaces any white or infrared light. It shares no bit with kDiodeMask, so lamp writes leave the
// indicator diode alone.
constexpr uint32_t kCoaxialMask = 0x1E40024;
constexpr uint32_t kDiodeMask = 0x180000;

// The PC speaker stands in as a log line.
void Tones() {
  // Each tone sleeps for its length, so the caller is blocked for about 60 ms in total.
  for (const int hertz : {500, 1000}) {
    CiLog("CCamLight::Beep: {} Hz, {} ms", hertz, 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

// Only a CCamReaderDevice can hand out a port; any other implementation yields null, which both
// Initialize methods report as kNoInterface.
IPort* PortOf(korvane::hw::IReaderDevice* device) {
  auto* reader = dynamic_cast<CCamReaderDevice*>(device);
  return reader ? reader->GetPort() : nullptr;
}

int32_t SetDirection(IPort* port, int32_t number, uint8_t value) {
  // The direction is passed as four bytes with the port's eight lines in the first one.
  const uint8_t direction[4] = {value, 0, 0, 0};
  return port->SetPortDirection(number, direction, kAllBits);
}

}  // namespace

// The first matching bit wins and the order is not numeric: 0x800000 is tested before 0x400000, so
// 0xC00000 gives 3 and 0x400000 alone gives 4. None of the four bits gives 0.
uint8_t DiodeCountOf(uint32_t a) {
  return a & 0x100000 ? 1 : a & 0x200000 ? 2 : a & 0x800000 ? 3 : a & 0x400000 ? 4 : 0;
}

// ---------------------------------------------------------------------------
// Three line layouts: A (version 0x0102, FX3 GPIO), B (types 32 and 67, FX3
// GPIO lines 4 and 5), C (port D).

CCamLightQK64::~CCamLightQK64() {
  // Both pointers are set by Initialize; an object that never got that far has no lines to switch.
  if (lock_ && port_) SwitchOff();
}

// All three interfaces are fetched into locals first, so a missing one leaves the members
// untouched. After that the order matters: port direction, then the version probe that uses it,
// then the first SetLight, whose Write picks its lines by the version found.
int32_t CCamLightQK64::Initialize(korvane::hw::IReaderDevice* device, const LightInitInfo* info) {
  if (!device || !info) return korvane::hw::kBadArgument;
  auto* usb = device->GetUsbDevice();
  auto* transport = dynamic_cast<hwdeviceqzt::IUsbDevice*>(usb);
  if (!transport) {
    CiLog("CCamLightQK64::Initialize: ERROR - USBDevice interface is NULL");
    return kNoInterface;
  }
  IPort* port = PortOf(device);
  if (!port) {
    CiLog("CCamLightQK64::Initialize: ERROR - Port interface is NULL");
    return kNoInterface;
  }
  auto* chip = device->GetVideoChip();
  if (!chip) {
    CiLog("CCamLightQK64::Initialize: ERROR - VideoChip interface is NULL");
    return kNoInterface;
  }
  usbDevice_ = transport;
  port_ = port;
  videoChip_ = chip;
  deviceType_ = static_cast<int32_t>(info->deviceType);
  deviceAbilities_ = info->deviceAbilities;
  diodeCount_ = DiodeCountOf(deviceAbilities_);
  lock_ = transport->GetLock();
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!usbDevice_->IsFx3()) SetDirection(port_, kPortD, 0xEC);
  const int32_t r = GetVersion(&boardVersion_, false);
  if (r != 0) return r;
  return SetLight(LM_OFF, 0, false);
}

// A stored version of 0 means not yet known; any other value is returned without touching the port
// unless force is set. Firmware family 33 is 0x0102 without a probe, and other FX3 readers keep
// the default 0x0100.
int32_t CCamLightQK64::GetVersion(uint16_t* out, bool force) {
  if (boardVersion_ != 0 && !force) {
    CiLog("CCamLightQK64::GetVersion - {:x}", boardVersion_);
    if (out) *out = boardVersion_;
    return 0;
  }
  if (!lock_ || !usbDevice_ || !port_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint16_t version = 0x0100;
  int32_t r = 0;
  if (usbDevice_->IsFirmwareFamily33()) {
    version = 0x0102;
  } else if (!usbDevice_->IsFx3()) {
    // Line 4 of port D follows line 2 on the boards with split halves.
    uint32_t lines = 0;
    port_->Write(kPortD, 0x04, 0x04);
    r = port_->Read(kPortD, &lines);
    if (r == 0 && (lines & 0x10)) {
      port_->Write(kPortD, 0x00, 0x04);
      r = port_->Read(kPortD, &lines);
      version = (lines & 0x10) ? 0x0100 : 0x0101;
    }
    // A failed read stores no layout: the next call probes the lines again
    // instead of keeping one the port never showed.
    if (r != 0) return r;
  }
  boardVersion_ = version;
  CiLog("CCamLightQK64::GetVersion - {:x}", boardVersion_);
  if (out) *out = boardVersion_;
  return r;
}

// One masked write both lights the wanted lamps and clears the others of the layout. The Switch
// value is the index into values, so the enum and all three tables must keep the same order.
int32_t CCamLightQK64::Write(Switch s) {
  struct Layout {
    int32_t port;
    uint32_t mask;
    uint32_t values[7];  // off, white, halves, infrared, halves
  };
  // A full group is the OR of its halves: white 0x1200000 | 0x1400000 = 0x1600000. Bit 0x1000000
  // is set in every entry, off included.
  static constexpr Layout kA{kPortGpio, 0x1E40024,
                             {0x1000000, 0x1600000, 0x1200000, 0x1400000, 0x1840000, 0x1040000, 0x1800000}};
  // This layout has one line per group, so the half entries repeat the full group's value.
  static constexpr Layout kB{kPortGpio, 0x30, {0x00, 0x10, 0x10, 0x10, 0x20, 0x20, 0x20}};
  static constexpr Layout kC{kPortD, 0xE8, {0x00, 0xC0, 0x40, 0x80, 0x28, 0x08, 0x20}};
  // The version is tested before the type, so a type 32 or 67 reader with version 0x0102 uses
  // layout A.
  const Layout& l = boardVersion_ == 0x0102                   ? kA
                    : (deviceType_ == 32 || deviceType_ == 67) ? kB
                                                               : kC;
  return port_->Write(l.port, l.values[static_cast<int>(s)], l.mask);
}

int32_t CCamLightQK64::SwitchOff() {
  CiLog("CCamLightQK64::SwitchOff: START ");
  if (!lock_ || !port_) return kNoLock;
  // SetLight calls this with the lock already held, which works because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamLightQK64::SwitchOff: got mutex ");
  return Write(Switch::Off);
}

int32_t CCamLightQK64::SetLight(int32_t mode, uint8_t m, bool notify) {
  // These readers get a success code before anything is written or recorded, so currentMode_ keeps
  // its earlier value.
  if (usbDevice_ && usbDevice_->IsFx3() && deviceType_ != 32 && deviceType_ != 67) {
    CiLog("CCamLightQK64::SetLight: skip light {} on this reader", mode);
    return 0;
  }
  if (mode == currentMode_ && m == currentMask_) {
    CiLog("CCamLightQK64::SetLight: the same light {} mask {:#x}", mode, m);
    return 0;
  }
  if (!lock_ || !port_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamLightQK64::SetLight: LightMode = {}, Mask = {:#x}", mode, m);
  // Without split halves a half mode lights its whole group, so mode 5 then gives the same light
  // as mode 1.
  const bool halves = HasHalves();
  int32_t r = 0;
  switch (mode) {
    case 1: case 7: case 39: r = Write(Switch::White); break;
    case 5: case 23: r = Write(halves ? Switch::WhiteHalf1 : Switch::White); break;
    case 6: case 24: r = Write(halves ? Switch::WhiteHalf2 : Switch::White); break;
    case 2: case 10: case 27: r = Write(Switch::Infrared); break;
    case 8: case 25: r = Write(halves ? Switch::InfraredHalf1 : Switch::Infrared); break;
    case 9: case 26: r = Write(halves ? Switch::InfraredHalf2 : Switch::Infrared); break;
    // Writing 0 under the mask also clears bit 0x1000000, which the layout A entries and the other
    // coaxial modes keep set. Other board versions write nothing and report success.
    case 3: case 30: r = boardVersion_ == 0x0102 ? port_->Write(kPortGpio, 0x0, kCoaxialMask) : 0; break;
    case 4: case 13: case 18: case 19: case 20: case 21: case 22:
      // Both coaxial lines, 0x04 and 0x20; modes 11 and 12 below light one each.
      r = port_->Write(kPortGpio, 0x1000024, kCoaxialMask);
      break;
    case 11: r = port_->Write(kPortGpio, 0x1000004, kCoaxialMask); break;
    case 12: r = port_->Write(kPortGpio, 0x1000020, kCoaxialMask); break;
    default: r = SwitchOff(); break;
  }
  if (notify) TellLightTime(videoChip_, mode);
  // A failed write leaves the old mode in place, so repeating the call reaches the port again.
  if (r == 0) {
    currentMode_ = mode;
    currentMask_ = m;
  }
  CiLog("CCamLightQK64::SetLight: nRes = {}", r);
  return r;
}

// The type behind data depends on the code: an int32_t for LEC_GET_LIGHT, one byte for the battery
// and sound codes, an IndicatorDiode for the diode codes. Codes that read or write through it are
// refused on null before the switch.
int32_t CCamLightQK64::ExecuteCommand(int32_t code, void* data) {
  auto* bytes = static_cast<uint8_t*>(data);
  const bool needsData = code == LEC_GET_LIGHT || code == LEC_GET_ACCUM_STATE || code == LEC_SET_SOUND ||
                         code == LEC_DIODE_COLOR || code == LEC_GET_DIODE_COLOR;
  if (needsData && !data) return korvane::hw::kBadArgument;
  switch (code) {
    case LEC_GET_LIGHT:
      *static_cast<int32_t*>(data) = currentMode_;
      return 0;
    case LEC_GET_ACCUM_STATE:
      // No battery is read here; the answer is the constant 255.
      bytes[0] = 255;
      return 0;
    case LEC_SET_SOUND:
      soundEnabled_ = bytes[0];
      return 0;
    case LEC_PLAY_SOUND: {
      if (!lock_) return kNoLock;
      // The lock is kept while the tones play, so other users of the device wait for them.
      std::lock_guard<std::recursive_mutex> guard(*lock_);
      if (soundEnabled_) Tones();
      return 0;
    }
    case LEC_DIODE_COLOR: {
      if (boardVersion_ != 0x0102) return 0;
      const auto* d = static_cast<const korvane::hw::IndicatorDiode*>(data);
      uint8_t diode = d->diode;
      const uint32_t colour = d->colour;
      CiLog("CCamLightQK64::DiodeColor: diode {}, colour {}", diode, colour);
      // A reader with a single diode accepts number 1 as another name for diode 0. Any other
      // number is ignored with a success code.
      if (diodeCount_ == 1 && diode == 1) diode = 0;
      if (diode != 0) return 0;
      if (static_cast<int32_t>(colour) == diodeColour_) {
        CiLog("CCamLightQK64::DiodeColor: Exit - mode is the same");
        return 0;
      }
      if (colour >= 1 && colour <= 3) {
        if (!lock_ || !port_) return kNoLock;
        std::lock_guard<std::recursive_mutex> guard(*lock_);
        // Two lines make three colours: 1 sets 0x100000, 2 sets 0x80000 and 3 sets both. The mask
        // covers both lines, so the previous colour is replaced in one write.
        static constexpr uint32_t kColours[4] = {0, 0x100000, 0x80000, 0x180000};
        port_->Write(kPortGpio, kColours[colour], kDiodeMask);
      }
      diodeColour_ = static_cast<int32_t>(colour);
      return 0;
    }
    case LEC_SET_BOARD_TYPE:
    case LEC_GET_ACCUM_LAST:
    case LEC_KEYBOARD_LIGHT:
    case LEC_EXTERNAL_LIGHT:
      // These codes are accepted without effect, while an unknown code is answered with
      // kBadArgument.
      return 0;
    case LEC_RELEASE: {
      if (!lock_ || !port_) return kNoLock;
      std::lock_guard<std::recursive_mutex> guard(*lock_);
      return port_->Write(kPortGpio, kDiodeMask, kDiodeMask);
    }
    case LEC_GET_DIODE_COLOR: {
      auto* d = static_cast<korvane::hw::IndicatorDiode*>(data);
      if (d->diode != 0) return korvane::hw::kBadArgument;
      // Answers from the stored members, not from the lines.
      d->colour = static_cast<uint32_t>(diodeColour_);
      d->frequency = diodeFrequency_;
      return 0;
    }
    default:
      return korvane::hw::kBadArgument;
  }
}

// ---------------------------------------------------------------------------

CCamLightVD64::~CCamLightVD64() {
  if (lock_ && port_) Lines(0, 0);
}

// Callers pass the value for both controllers and the chip decides which is used: GPIO lines under
// 0x30 on FX3, port D lines under 0xC0 otherwise. Each mask holds both groups, so lighting one
// puts out the other.
int32_t CCamLightVD64::Lines(uint32_t fx3Value, uint32_t fx2Value) {
  if (!lock_ || !port_ || !usbDevice_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (usbDevice_->IsFx3()) return port_->Write(kPortGpio, fx3Value, 0x30);
  return port_->Write(kPortD, fx2Value, 0xC0);
}

int32_t CCamLightVD64::Initialize(korvane::hw::IReaderDevice* device, const LightInitInfo* info) {
  if (!device || !info) return korvane::hw::kBadArgument;
  auto* transport = dynamic_cast<hwdeviceqzt::IUsbDevice*>(device->GetUsbDevice());
  if (!transport) {
    CiLog("CCamLightVD64::Initialize: ERROR - USBDevice interface is nullptr");
    return kNoInterface;
  }
  IPort* port = PortOf(device);
  if (!port) {
    CiLog("CCamLightVD64::Initialize: ERROR - Port interface is nullptr");
    return kNoInterface;
  }
  usbDevice_ = transport;
  port_ = port;
  deviceType_ = static_cast<int32_t>(info->deviceType);
  lock_ = transport->GetLock();
  if (!lock_) return kNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  GetVersion(&boardVersion_, false);
  if (!usbDevice_->IsFx3()) {
    // Makes outputs of the two lines that Lines writes, and so has to precede the first SetLight.
    // A failure is only logged and does not end the set-up.
    const int32_t d = SetDirection(port_, kPortD, 0xC0);
    CiLog("CCamLightVD64::Initialize: port direction nRes = {}", d);
  }
  const int32_t r = SetLight(LM_OFF, 0, false);
  CiLog("CCamLightVD64::Initialize: END({})", r);
  return r;
}

// The mask and the notify flag are ignored, and a repeated mode is written again. There are no
// halves here: modes 5 and 6 light the full white group, 8 and 9 the full infrared one. A mode
// without a case switches both off.
int32_t CCamLightVD64::SetLight(int32_t mode, uint8_t, bool) {
  int32_t r = 0;
  switch (mode) {
    case 1: case 5: case 6: case 7: r = Lines(0x20, 0x40); break;
    case 2: case 8: case 9: case 10: case 27: r = Lines(0x10, 0x80); break;
    default: r = Lines(0, 0); break;
  }
  CiLog("CCamLightVD64::SetLight: nRes = {}", r);
  if (r == 0) currentMode_ = mode;
  return r;
}

int32_t CCamLightVD64::GetVersion(uint16_t* out, bool) {
  // The version is a constant, so no lock or port is needed and force changes nothing.
  if (out) *out = kVersion;
  return 0;
}

int32_t CCamLightVD64::ExecuteCommand(int32_t code, void* data) {
  // The range test relies on the LEC codes running from LEC_GET_LIGHT to LEC_GET_DIODE_COLOR; a
  // code added outside those two would be refused here.
  if (code < LEC_GET_LIGHT || code > LEC_GET_DIODE_COLOR) return korvane::hw::kBadArgument;
  auto* bytes = static_cast<uint8_t*>(data);
  const bool needsData = code == LEC_GET_LIGHT || code == LEC_GET_ACCUM_STATE || code == LEC_SET_SOUND ||
                         code == LEC_GET_DIODE_COLOR;
  if (needsData && !data) return korvane::hw::kBadArgument;
  // Starts out owning nothing, so commands also work on an object that has no lock yet.
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  switch (code) {
    case LEC_GET_LIGHT: *static_cast<int32_t*>(data) = currentMode_; return 0;
    case LEC_GET_ACCUM_STATE: bytes[0] = 255; return 0;
    case LEC_SET_SOUND: soundEnabled_ = bytes[0]; return 0;
    case LEC_PLAY_SOUND:
      if (soundEnabled_) Tones();
      return 0;
    case LEC_GET_DIODE_COLOR: {
      auto* d = static_cast<korvane::hw::IndicatorDiode*>(data);
      // Colour and frequency are always reported as 0, whichever diode is asked for.
      d->colour = 0;
      d->frequency = 0;
      return 0;
    }
    // The remaining codes in the range, LEC_DIODE_COLOR among them, succeed without doing
    // anything.
    default: return 0;
  }
}

}  // namespace ci
