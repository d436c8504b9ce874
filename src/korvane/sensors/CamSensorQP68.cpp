/*
 * Turns the readings of an I2C controller into document states and carries out its motor, antenna
 * and watchdog commands. Initialize binds the device's interfaces and, when asked to prepare,
 * starts the base class's polling thread, which stays paused until RunSensor. From then on the
 * thread calls GetStateReal for each sample, while callers reach the other operations directly or
 * through the codes of SwitchRFID. Both sides share the bus, so an exchange holds the recursive
 * device lock, which lets a locked method call Send or Query again.
 */
#include "korvane/sensors/CamSensorQP68.h"

#include <cstring>
#include <thread>

#include "korvane/chips/VideoChip.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/sensors/ControllerCommands.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

constexpr PollingConstants kPolling{"SensorQP68Thread", std::chrono::milliseconds(1500),
                                    std::chrono::milliseconds(450), std::chrono::milliseconds(250), true, 1, 2, 3};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

CCamSensorQP68::CCamSensorQP68() : lastReload_(std::chrono::steady_clock::now()) {}

CCamSensorQP68::~CCamSensorQP68() { EndThread(); }

const PollingConstants& CCamSensorQP68::Polling() const { return kPolling; }

// Testing i2c_ is enough here: Initialize sets lock_ before i2c_, so a bound bus implies a lock to
// take.
int32_t CCamSensorQP68::Send(const uint8_t* bytes, uint32_t count, const char* name) {
  if (!i2c_) return kSensorNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = i2c_->Write(kAddress, bytes, count);
  if (r != 0) CiLog("CCamSensorQP68::{}: Error of send command", name);
  return r;
}

// The lock is held across the wait as well, so no other command can slip in between the query and
// its reply. On an error the contents of `reply` are not to be used.
int32_t CCamSensorQP68::Query(uint8_t command, int waitMs, uint8_t reply[2], const char* name,
                              const char* readError) {
  if (!i2c_) return kSensorNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = i2c_->Write(kAddress, &command, 1);
  if (r != 0) {
    CiLog("CCamSensorQP68::{}: Error of send command", name);
    return r;
  }
  SleepMs(waitMs);
  r = i2c_->Read(kAddress, reply, 2);
  if (r != 0) CiLog("CCamSensorQP68::{}: {}", name, readError);
  return r;
}

// The 150 ms pause follows a failed send too. Send has released its own lock by then, so the
// device is blocked during the pause only if the caller holds the lock.
int32_t CCamSensorQP68::InitSensor() {
  const uint8_t b[2] = {0x36, 0x00};
  const int32_t r = Send(b, 2, "InitSensor");
  SleepMs(150);
  return r;
}

int32_t CCamSensorQP68::ShutDown() {
  const uint8_t b[2] = {0x35, 0x00};
  return Send(b, 2, "ShutDown");
}

int32_t CCamSensorQP68::StartSens() {
  const uint8_t b[2] = {0x40, 0x01};
  return Send(b, 2, "StartSens");
}

int32_t CCamSensorQP68::StopSens() {
  const uint8_t b[2] = {0x40, 0x00};
  return Send(b, 2, "StopSens");
}

int32_t CCamSensorQP68::CalibrateReflectionSensor() {
  const uint8_t b[2] = {0x2F, 0x00};
  const int32_t r = Send(b, 2, "CalibrateReflectionSensor");
  SleepMs(200);
  return r;
}

int32_t CCamSensorQP68::ResetMotorCounter() {
  const uint8_t b[2] = {0x38, 0x00};
  return Send(b, 2, "ResetMotorCounter");
}

// The timeout travels high byte first: 300 is 0x012C and goes out as 0x01, 0x2C.
int32_t CCamSensorQP68::SetMotorTimeout(uint16_t timeout) {
  const uint8_t b[3] = {0x39, static_cast<uint8_t>(timeout >> 8), static_cast<uint8_t>(timeout)};
  return Send(b, 3, "SetMotorTimeout");
}

int32_t CCamSensorQP68::SwitchRFID(uint8_t value) {
  const uint8_t b[2] = {0x3E, value};
  return Send(b, 2, "SwitchRFID");
}

// The reply is high byte first, so 0x01, 0x2C gives 300. On failure `out` keeps the caller's
// value, unlike in GetMotor, which clears it beforehand.
int32_t CCamSensorQP68::GetMotorCounter(uint16_t* out) {
  uint8_t reply[2] = {};
  const int32_t r = Query(0x37, 5, reply, "GetMotorCounter", "Error of read command");
  if (r != 0) return r;
  *out = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
  return 0;
}

int32_t CCamSensorQP68::GetMotorTimeout(uint16_t* out) {
  uint8_t reply[2] = {};
  const int32_t r = Query(0x3A, 5, reply, "GetMotorTimeout", "Error of read command");
  if (r != 0) return r;
  *out = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
  return 0;
}

// Only a second reply byte of exactly 1 counts as on; other values read as 0, and so does a failed
// query, because `out` is cleared first.
int32_t CCamSensorQP68::GetMotor(uint8_t* out) {
  *out = 0;
  uint8_t reply[2] = {};
  const int32_t r = Query(0x32, 5, reply, "GetMotor", "Error of send command");
  if (r != 0) return r;
  *out = reply[1] == 1 ? 1 : 0;
  return 0;
}

// Any non-zero state means 1. The call blocks and keeps the device lock throughout: 150 ms after
// switching to 1, then up to 50 polls of at least 10 ms each, so about 650 ms or more if the motor
// does not confirm. Only a failed send or query makes it return an error.
int32_t CCamSensorQP68::MotorCtrl(uint8_t state) {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t wanted = state ? 1 : 0;
  const uint8_t b[2] = {0x12, wanted};
  int32_t r = Send(b, 2, "MotorCtrl");
  if (r != 0) return r;
  SleepMs(wanted ? 150 : 110);
  bool confirmed = false;
  for (int i = 0; i < kMotorPolls && !confirmed; ++i) {
    uint8_t reply[2] = {};
    r = Query(0x32, 5, reply, "MotorCtrl", "Error of send command");
    if (r != 0) return r;
    CiLog("CCamSensorQP68::MotorCtrl: motor state {:#x} {:#x}", reply[0], reply[1]);
    SleepMs(5);
    confirmed = reply[1] == wanted;
  }
  // The polls only wait for the motor: one that does not confirm in time
  // is taken as moved all the same.
  if (!confirmed) CiLog("CCamSensorQP68::MotorCtrl: motor did not confirm state {} after {} polls", wanted, kMotorPolls);
  // While sampling is stopped the polling thread reports nothing, so the new state is stored and
  // announced from here. The callback then runs on the caller's thread with the device lock held.
  if (wanted == 1 && !running_.load()) {
    lastState_ = SS_INSIDE;
    Notify(SS_INSIDE, usb_ ? usb_->GetHandle() : 0, "CCamSensorQP68::MotorCtrl:: Run Callback SS_DOCUMENT_INSIDE",
           "CCamSensorQP68::MotorCtrl:: Set event SS_DOCUMENT_INSIDE");
  }
  return 0;
}

// The timeout is read afresh for each command, so a changed setting takes effect with the next
// one; the default of 60 goes out as 0x3C. This command uses the USB transport rather than I2C,
// and LockOf leaves transport_ null for a device that does not offer that interface.
int32_t CCamSensorQP68::DoTimerCmd(uint8_t command) {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!transport_) return kSensorNoInterface;
  korvane::ReadWatchDogTimerTimeout(&timeout_);
  if (command == 1)
    CiLog("CCamSensorQP68::DoTimerCmd: command {}, timeout {}", command, timeout_);
  else
    CiLog("CCamSensorQP68::DoTimerCmd: command {}", command);
  const uint8_t bytes[3] = {0x2E, command, static_cast<uint8_t>(timeout_)};
  const int32_t r = transport_->SendCommand(bytes, 3, nullptr, 0);
  if (r != 0) CiLog("CCamSensorQP68::DoTimerCmd: Error of send command");
  return r;
}

int32_t CCamSensorQP68::ReloadTimer() {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const auto now = std::chrono::steady_clock::now();
  // The threshold is the timeout's fifth taken as milliseconds (12 ms for
  // the default 60 s): well inside the timeout, whatever the caller's pace.
  const auto threshold = std::chrono::milliseconds(static_cast<int64_t>(timeout_) / 5);
  // Calls that come within the threshold of the last reload cost no transfer. lastReload_ advances
  // even when the command fails, so a retry waits for the threshold as well.
  if (now - lastReload_ <= threshold) return 0;
  const int32_t r = DoTimerCmd(2);
  lastReload_ = now;
  return r;
}

// The interfaces are all checked before the members are assigned, so a missing one leaves an
// earlier binding in place. The lock must be known before the first transfer, which is why it is
// set ahead of the rest.
int32_t CCamSensorQP68::Initialize(korvane::hw::IReaderDevice* device, bool prepare) {
  if (!device) return korvane::hw::kBadArgument;
  korvane::hw::UsbDeviceCommon* usb = device->GetUsbDevice();
  if (!usb) {
    CiLog("CCamSensorQP68::Initialize: ERROR - USBDevice interface is nullptr");
    return kSensorNoInterface;
  }
  korvane::hw::ILight* light = device->GetLight(false);
  if (!light) {
    CiLog("CCamSensorQP68::Initialize: ERROR - Light interface is nullptr");
    return kSensorNoInterface;
  }
  IPort* port = device->GetPort();
  if (!port) {
    CiLog("CCamSensorQP68::Initialize: ERROR - Port interface is nullptr");
    return kSensorNoInterface;
  }
  auto* i2c = dynamic_cast<hwdeviceqzt::II2C*>(device->GetI2C());
  if (!i2c) {
    CiLog("CamSensor::Initialize: ERROR - I2C interface is nullptr");
    return kSensorNoInterface;
  }
  if (!device->GetVideoChip()) {
    CiLog("CamSensor::Initialize: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  std::recursive_mutex* lock = LockOf(usb);
  if (!lock) return kSensorNoLock;
  if (lock_ != lock) lock_ = lock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  reader_ = device;
  usb_ = usb;
  light_ = light;
  port_ = port;
  i2c_ = i2c;
  uint32_t type = 0;
  int32_t r = device->ReadDeviceParam(4, &type);
  if (r != 0) {
    CiLog(" CCamSensorQP68::Initialize: Could not get device type");
    return r;
  }
  r = light_->GetVersion(&version_, false);
  if (r != 0) return r;
  CiLog("CCamSensorQP68::Initialize: controller version {:#X}", version_);
  if (prepare) {
    // It is fine to start the thread this early: it begins paused and takes no sample before
    // RunSensor resumes it.
    r = PrepareThread();
    if (r != 0) return r;
  }
  // The high byte of the version selects the controller generation and the full word the feature
  // level: 0x2D0C has the motor counter and timeout read below but not the speed command, 0x2D0F
  // has both.
  const bool gen2D = (version_ >> 8) == 0x2D;
  if (indicatorOff_.load() == 0) {
    Diode(controller::kColourIdle, 0, 0);
    Diode(0, 1, 0);
    if (gen2D && version_ >= 0x2D0F) {
      // The speed 528 as the light command takes it: low byte first.
      uint8_t speed[2] = {0x10, 0x02};
      light_->ExecuteCommand(15, speed);
    }
  }
  if (gen2D && version_ >= 0x2D0C) {
    uint16_t counter = 0, timeout = 0;
    // Both values serve the log only. A failed read leaves its 0 in place and does not fail the
    // initialization.
    GetMotorCounter(&counter);
    GetMotorTimeout(&timeout);
    CiLog("CamSensor::Initialize(): Card motor counter - {}", counter);
    CiLog("CamSensor::Initialize(): Card motor timeout - {}", timeout);
  }
  return 0;
}

// Starting the thread is the last step, so after a failed command HasThread stays false and the
// next call goes through the whole preparation again. With a thread already there the controller
// is left as it is.
int32_t CCamSensorQP68::PrepareThread() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = CreateEvent("CCamSensorQP68");
  if (r != 0) return r;
  if (!HasThread()) {
    r = InitSensor();
    if (r != 0) {
      CiLog("CCamSensorQP68::PrepareThread: ERROR - Could not InitSensor");
      return r;
    }
    const uint8_t off[2] = {0x00, 0x00};
    r = Send(off, 2, "CalibrateSens");
    if (r != 0) {
      CiLog("CCamSensorQP68::PrepareThread: ERROR - Could not light off");
      return r;
    }
    StartThread();
  }
  return 0;
}

// `out` first receives the last known state, so a round that the gate bit skips counts as no
// change.
int32_t CCamSensorQP68::GetStateReal(int32_t* out) {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  *out = lastState_.load();
  uint32_t gpio = 0;
  port_->Read(kPortGpio, &gpio);
  // firstPoll_ is cleared only after a complete exchange, so the gate is ignored until the
  // controller has answered once and there is a real state to keep.
  if ((gpio & kGateBit) && !firstPoll_) return 0;
  uint8_t b[2] = {}, m[2] = {};
  const uint8_t stateQuery = 0x07, motorQuery = 0x32;
  int32_t r = i2c_->Write(kAddress, &stateQuery, 1);
  if (r != 0) {
    CiLog("CCamSensorQP68::GetStateReal: Error of send command");
    return r;
  }
  SleepMs(2);
  r = i2c_->Read(kAddress, b, 2);
  if (r != 0) return r;
  CiLog("CCamSensorQP68::GetStateReal: buf[0]={:#02x}, buf[1]={:#02x}", b[0], b[1]);
  r = i2c_->Write(kAddress, &motorQuery, 1);
  if (r == 0) {
    SleepMs(2);
    r = i2c_->Read(kAddress, m, 2);
  }
  if (r != 0) {
    CiLog("CCamSensorQP68::GetStateReal: Error of send command");
    return r;
  }
  // The replies combine as follows: 0x0D, 3 is a document while the motor byte is 0 but inside
  // once it is 1; 0x0D, 1 is inside whatever the motor does; 0x0D, 2 is a document only with motor
  // byte 0. Everything else, such as 0x0D, 2 with motor byte 1, stays no document.
  int32_t state = SS_NO_DOCUMENT;
  if (b[0] == 0x0D && b[1] == 3 && m[1] == 0)
    state = SS_DOCUMENT;
  else if (b[0] == 0x0D && b[1] == 1)
    state = SS_INSIDE;
  else if (b[1] == 3 && m[1] == 1)
    state = SS_INSIDE;
  else if (b[0] == 0x0D && b[1] == 2 && m[1] == 0)
    state = SS_DOCUMENT;
  *out = state;
  firstPoll_ = false;
  // A first byte of 0x36 asks for a restart of the sensor. It takes at least 750 ms with the lock
  // held (300, 150 inside InitSensor, 300), and if a command fails, the error makes the polling
  // thread discard the state found above.
  if (b[0] == 0x36) {
    r = ShutDown();
    if (r != 0) return r;
    SleepMs(300);
    r = InitSensor();
    if (r != 0) return r;
    SleepMs(300);
  }
  return 0;
}

// The thread is resumed whatever StartSens returns; its result only goes to the caller. A second
// call while running sends nothing and returns 0.
int32_t CCamSensorQP68::RunSensor() {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (running_.load()) return 0;
  const int32_t r = StartSens();
  running_ = true;
  Resume();
  return r;
}

// Taking the lock waits for a sample in progress. Because the pause is set before the lock is
// released, the thread cannot begin another exchange after the stop command.
int32_t CCamSensorQP68::StopSensor() {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!running_.load()) return 0;
  running_ = false;
  Pause();
  const int32_t r = StopSens();
  if (indicatorOff_.load() == 0) Diode(controller::kColourIdle, 0, 0);
  return r;
}

// The thread is joined before the lock is taken, since its callback may need that lock. The
// watchdog is stopped only if SEN_SET_TIMER had switched it on.
int32_t CCamSensorQP68::Uninitialize() {
  EndThread();
  if (!lock_) return 0;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (timerEnabled_.load()) DoTimerCmd(0);
  const int32_t a = ShutDown();
  const int32_t b = StopSens();
  const int32_t c = MotorCtrl(1);
  // All three commands run even if an earlier one fails. The combined value is 0 only when all
  // succeeded; otherwise it may mix several codes and should be tested only against 0.
  return a | b | c;
}

int32_t CCamSensorQP68::GetState(int32_t* state) {
  if (!state) return korvane::hw::kBadArgument;
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  *state = lastState_.load();
  CiLog("CCamSensorQP68::GetState: {}", *state);
  return 0;
}

// What `data` must point to depends on the code: a uint16_t for 14, 16 and 17, a callback holder
// for SEN_SET_SENSORSTATE_CB, a byte for the others that use it. It must be non-null even where it
// is ignored, and an unknown code also answers 0.
int32_t CCamSensorQP68::SwitchRFID(int32_t code, void* data) {
  if (!data) return korvane::hw::kBadArgument;
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  auto* byte = static_cast<uint8_t*>(data);
  switch (code) {
    case SEN_INDICATOR_OFF: indicatorOff_ = *byte; return 0;
    case SEN_DOC_POSITION: return kSensorNoPosition;
    case SEN_CALIBRATE_REFLECTION: return CalibrateReflectionSensor();
    case 6: return MotorCtrl(*byte);
    case 7: return GetMotor(byte);
    case SEN_SET_TIMER:
      DoTimerCmd(*byte == 1 ? 1 : 0);
      timerEnabled_ = *byte == 1;
      return 0;
    case SEN_GET_TIMER: *byte = timerEnabled_.load() ? 1 : 0; return 0;
    // Only the pointer is kept, so the holder must live as long as the sensor may report through
    // it.
    case SEN_SET_SENSORSTATE_CB: holder_ = static_cast<SensorCallbackHolder*>(data); return 0;
    case SEN_USES_VIDEO: *byte = 0; return 0;
    case 14: return GetMotorCounter(static_cast<uint16_t*>(data));
    case 15: return ResetMotorCounter();
    case 16: {
      uint16_t timeout = 0;
      // Copying the bytes avoids assuming that the caller's pointer is aligned for a uint16_t.
      std::memcpy(&timeout, data, 2);
      return SetMotorTimeout(timeout);
    }
    case 17: return GetMotorTimeout(static_cast<uint16_t*>(data));
    case SC_SWITCH_RFID: return SwitchRFID(*byte);
    default: return 0;
  }
}

}  // namespace ci
