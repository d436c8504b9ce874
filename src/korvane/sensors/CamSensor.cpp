// The document sensor inside the light-board controller.
#include "korvane/sensors/CamSensor.h"

#include <cstring>

#include "korvane/chips/VideoChip.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/sensors/ControllerCommands.h"
#include "platform/named_objects.h"

namespace ci {

using hwdeviceqzt::CiLog;
using namespace controller;

namespace {

constexpr int32_t kFailure = -1;

template <typename T>
void Bind(T*& member, T* value) {
  if (member != value) member = value;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool SkipsDocumentCheck(int32_t type) {
  for (const int32_t t : {17, 20, 21, 34, 36, 53, 54, 56, 57, 58, 68})
    if (t == type) return true;
  return false;
}

}  // namespace

CCamSensor::CCamSensor() = default;

CCamSensor::~CCamSensor() {
  EndPolling();
  korvane::ClosePassportEvent(event_);
}

void CCamSensor::EndPolling() {
  {
    std::lock_guard<std::mutex> guard(threadMutex_);
    quit_ = true;
    pause_ = false;
  }
  threadSignal_.notify_all();
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread();
}

bool CCamSensor::HasThread() const { return thread_.joinable(); }

void CCamSensor::SetHostRequestHandler(HostRequestHandler handler) {
  std::lock_guard<std::mutex> guard(handlerMutex_);
  handler_ = std::move(handler);
}

bool CCamSensor::HardwareSensor() const {
  const uint16_t v = version_;
  return (v >= 0x250C && v <= 0x25FF) || (v >= 0x2A01 && v <= 0x2AFF) || (v >= 0x2B03 && v <= 0x2BFF) ||
         (v >= 0x2C01 && v <= 0x2CFF) || (v >= 0x2F01 && v <= 0x2FFF) || (v >= 0x3001 && v <= 0x30FF) ||
         (v >= 0x3200 && v <= 0x32FF);
}

bool CCamSensor::EarlyController() const { return version_ >= 0x2500 && version_ <= 0x2504; }

bool CCamSensor::ReportsDisabled() const {
  return (Generation() == 0x2B && version_ >= 0x2B05) || (Generation() == 0x32 && version_ >= 0x32A2);
}

int32_t CCamSensor::CommandAt(uint16_t address, uint8_t command, uint8_t argument) {
  if (!i2c_) return kSensorNoInterface;
  const uint8_t bytes[2] = {command, argument};
  return i2c_->Write(address, bytes, 2);
}

int32_t CCamSensor::Command(uint8_t command, uint8_t argument, const char* name, bool fallback) {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = CommandAt(address_.load(), command, argument);
  if (r != 0 && fallback && address_.load() == kStandardAddress && i2c_) {
    CiLog("CCamSensor::{}: CHANGE I2C address of Lights", name);
    address_ = kAlternativeAddress;
    r = CommandAt(kAlternativeAddress, command, argument);
  }
  if (r != 0) CiLog("CCamSensor::{}: Error of send command", name);
  return r;
}

int32_t CCamSensor::ShutDown() { return Command(kShutDown, 0x00, "ShutDown", true); }

int32_t CCamSensor::SwitchOn() {
  const int32_t r = Command(kSwitchOn, 0x00, "SwitchOn", true);
  SleepMs(150);
  return r;
}

int32_t CCamSensor::CalibrateSens() { return Command(kCalibrateSens, 0x00, "CalibrateSens", true); }

int32_t CCamSensor::CalibrateReflectionSensor() {
  const int32_t r = Command(kCalibrateReflection, 0x00, "CalibrateReflectionSensor", false);
  SleepMs(200);
  return r;
}

int32_t CCamSensor::StopSens() { return Command(kSense, 0x00, "StopSens", true); }
int32_t CCamSensor::StartSens() { return Command(kSense, 0x01, "StartSens", true); }
int32_t CCamSensor::LightsOff() { return Command(kLightsOff, 0x00, "LightsOff", true); }

int32_t CCamSensor::Diode(uint32_t colour, uint8_t diode, uint8_t parameter) {
  if (!light_) return kSensorNoInterface;
  korvane::hw::IndicatorDiode record{colour, diode, parameter};
  return light_->ExecuteCommand(5, &record);
}

int32_t CCamSensor::DoTimerCmd(uint8_t command) {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!transport_) return kSensorNoInterface;
  uint32_t timeout = kDefaultTimeout;
  korvane::ReadWatchDogTimerTimeout(&timeout);
  const uint8_t bytes[3] = {kTimerCommand, command, static_cast<uint8_t>(timeout)};
  const int32_t r = transport_->SendCommand(bytes, 3, nullptr, 0);
  if (r != 0) CiLog("CCamSensor::DoTimerCmd: Error of send command");
  return r;
}

int32_t CCamSensor::Initialize(korvane::hw::IReaderDevice* device, bool prepare) {
  if (!device) return korvane::hw::kBadArgument;
  korvane::hw::UsbDeviceCommon* usb = device->GetUsbDevice();
  if (!usb) {
    CiLog("CamSensor::Initialize: ERROR - USBDevice interface is nullptr");
    return kSensorNoInterface;
  }
  korvane::hw::ILight* light = device->GetLight(false);
  if (!light) {
    CiLog("CamSensor::Initialize: ERROR - Light interface is nullptr");
    return kSensorNoInterface;
  }
  auto* chip = dynamic_cast<IVideoChip*>(device->GetVideoChip());
  if (!chip) {
    CiLog("CamSensor::Initialize: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  auto* transport = dynamic_cast<hwdeviceqzt::IUsbDevice*>(usb);
  std::recursive_mutex* lock = transport ? transport->GetLock() : &usb->DeviceLock();
  if (!lock) return kSensorNoLock;
  // The polling thread of an earlier start may be running: what it reads
  // is written under the lock, and only when it changes (the sensor belongs
  // to one reader, whose lock never changes).
  if (lock_ != lock) lock_ = lock;

  std::lock_guard<std::recursive_mutex> guard(*lock_);
  Bind(reader_, device);
  Bind(usb_, usb);
  Bind(light_, light);
  Bind(videoChip_, chip);
  Bind(transport_, transport);
  uint32_t type = 0;
  int32_t r = device->ReadDeviceParam(4, &type);
  if (r != 0) {
    CiLog(" CCamSensor::Initialize: Could not get device type");
    return r;
  }
  deviceType_ = static_cast<int32_t>(type);
  auto* i2c = dynamic_cast<hwdeviceqzt::II2C*>(device->GetI2C());
  if (!i2c) {
    CiLog("CamSensor::Initialize: ERROR - I2C interface is nullptr");
    return kSensorNoInterface;
  }
  Bind(i2c_, i2c);

  r = light_->GetVersion(&version_, false);
  if (r != 0) return r;
  if (version_ < 0x0100) {
    r = ShutDown();
    if (r != 0) return r;
    r = light_->GetVersion(&version_, true);
    if (r != 0) return r;
    if (version_ < 0x0100) return kFailure;
  }

  if (prepare) {
    r = PrepareThread();
    if (r != 0) return r;
  }

  r = StopSens();
  if (r != 0) return r;
  if (indicatorOff_.load() == 0) {
    Diode(kColourIdle, 0, 0);
    Diode(0, 1, 0);
  }
  return 0;
}

int32_t CCamSensor::PrepareThread() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!event_.valid) {
    uint8_t plain = 0;
    reader_->GetPlainEventName(&plain);
    if (plain) {
      korvane::CreatePassportEvent(event_, nullptr);
    } else {
      uint8_t guidAndTime[32] = {};
      const int32_t r = reader_->ReadDeviceParam(1, guidAndTime);
      if (r != 0) return r;
      korvane::CreatePassportEvent(event_, guidAndTime);
    }
    if (!event_.valid) CiLog("CSensor::PrepareThread: Event DOCUMENT_PRESENCE_EVENT NOT created ");
  }
  if (!thread_.joinable()) {
    int32_t r = Calibrate();
    if (r != 0) {
      CiLog("CSensor::PrepareThread: ERROR - Could not callibrate sensor");
      return r;
    }
    r = LightsOff();
    if (r != 0) {
      CiLog("CSensor::PrepareThread: ERROR - Could not light off");
      return r;
    }
    {
      std::lock_guard<std::mutex> control(threadMutex_);
      pause_ = true;
      quit_ = false;
    }
    thread_ = std::thread(&CCamSensor::ThreadMain, this);
  }
  return 0;
}

int32_t CCamSensor::Calibrate() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = SwitchOn();
  if (r != 0) return r;
  SleepMs(150);
  // The listed types only skip the look at the glass: their sensor is
  // calibrated like every other, since that is what this call is for.
  if (!SkipsDocumentCheck(deviceType_)) {
    int32_t state = 0;
    r = GetStateReal(&state);
    if (r != 0) return r;
    if (state == SS_DOCUMENT && !(deviceType_ == 1 && version_ > 0x250C)) {
      CiLog("CSensor::Calibrate(): Need to remove document");
      return korvane::hw::kDocumentInReader;
    }
  }
  r = CalibrateSens();
  if (r != 0) return r;
  SleepMs(100);
  return 0;
}

int32_t CCamSensor::GetStateReal(int32_t* out) {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!i2c_) return kSensorNoInterface;
  const uint8_t request = kStateRequest;
  int32_t r = i2c_->Write(address_.load(), &request, 1);
  if (r != 0 && address_.load() == kStandardAddress) {
    CiLog("CCamSensor::GetStateReal: CHANGE I2C address of Lights");
    address_ = kAlternativeAddress;
    r = i2c_->Write(kAlternativeAddress, &request, 1);
  }
  if (r != 0) {
    CiLog("CCamSensor::GetStateReal: Error of send command");
    return r;
  }
  uint8_t bytes[2] = {};
  r = i2c_->Read(address_.load(), bytes, 2);
  if (r != 0) return r;

  if (ReportsDisabled() && bytes[1] == 0) {
    CiLog("CSensor::GetStateReal: Sensor disabled - trying to enable it!");
    StartSens();
    return 0;
  }
  *out = bytes[0] == kDocumentByte ? SS_DOCUMENT : SS_NO_DOCUMENT;
  const uint8_t g = Generation();
  if ((g == 0x2A || g == 0x2B || g == 0x2C) && bytes[0] == kNotCalibratedByte) {
    CiLog("CSensor::GetStateReal: ERROR - QK61 or QR61 sensor is not calibrated!");
    return kSensorNotCalibrated;
  }
  if (deviceType_ == 20) HandleHostRequest(bytes[0]);
  if (bytes[0] == kRecalibrateByte) {
    if (recalibrating_) {
      // The controller asks again while its last request is being served:
      // noted, not followed, so the requests cannot nest without end.
      CiLog("CSensor::GetStateReal: recalibration asked during recalibration - not followed");
      return 0;
    }
    recalibrating_ = true;
    r = ShutDown();
    if (r == 0) {
      SleepMs(300);
      r = Calibrate();
      if (r == 0) SleepMs(300);
    }
    recalibrating_ = false;
    if (r != 0) return r;
  }
  return 0;
}

void CCamSensor::HandleHostRequest(uint8_t request) {
  const bool wifi = request == static_cast<uint8_t>(HostRequest::RestoreWiFi);
  const bool power = request == static_cast<uint8_t>(HostRequest::PowerOff);
  if ((!wifi && !power) || (wifi && version_ < 0x2B21)) {
    lastRequest_ = 0;
    return;
  }
  // The controller repeats its request until it is acknowledged; the host
  // is asked once each time it appears.
  if (request == lastRequest_) return;
  lastRequest_ = request;
  CiLog(wifi ? "CSensor::GetStateReal: Command 3B captured!" : "CSensor::GetStateReal: Command FA captured!");
  HostRequestHandler handler;
  {
    std::lock_guard<std::mutex> guard(handlerMutex_);
    handler = handler_;
  }
  const HostRequest what = wifi ? HostRequest::RestoreWiFi : HostRequest::PowerOff;
  if (!handler || !handler(what)) {
    CiLog("CSensor::GetStateReal: request {:#X} not taken by the host", request);
    return;
  }
  if (wifi) {
    if (CommandAt(address_.load(), kRestoreWiFiOk, 0x00) != 0)
      CiLog("CCamSensor::RestoreWiFiOk: Error of send command");
    Diode(2, 2, 0x55);
    // The diode goes back after five seconds, at a later poll: the lock is
    // not held for the wait.
    requestDiodeOn_ = true;
    requestDiodeOff_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  } else {
    Diode(0, 0, 0);
    SleepMs(300);
    Diode(1, 2, 0x55);
    SleepMs(300);
    if (version_ >= 0x2B20 && CommandAt(address_.load(), kShutDownPcPower, 0x00) != 0)
      CiLog("CCamSensor::ShutDownPCPower: Error of send command");
  }
}

int32_t CCamSensor::RunSensor() {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = 0;
  if (!running_.load()) {
    if (HardwareSensor()) {
      r = StartSens();
      if (r != 0) return r;
      r = videoChip_->SetModeFlag(1);
    } else if (EarlyController()) {
      r = LightsOff();
      SleepMs(30);
      if (r != 0) return r;
    }
    {
      std::lock_guard<std::mutex> control(threadMutex_);
      pause_ = false;
    }
    threadSignal_.notify_all();
    running_ = true;
  }
  if (timerPending_.load()) {
    DoTimerCmd(kTimerStart);
    timerEnabled_ = true;
    timerPending_ = false;
  }
  return r;
}

int32_t CCamSensor::StopSensor() {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = 0;
  if (running_.load()) {
    running_ = false;
    {
      std::lock_guard<std::mutex> control(threadMutex_);
      pause_ = true;
    }
    threadSignal_.notify_all();
    if (HardwareSensor()) {
      r = StopSens();
      if (r != 0) return r;
      r = videoChip_->SetModeFlag(0);
    }
  }
  if (timerEnabled_.load()) {
    DoTimerCmd(kTimerStop);
    timerEnabled_ = false;
    timerPending_ = true;
  }
  if (indicatorOff_.load() == 0) Diode(kColourIdle, 0, 0);
  return r;
}

int32_t CCamSensor::Uninitialize() {
  EndPolling();
  korvane::ClosePassportEvent(event_);
  if (timerEnabled_.load()) DoTimerCmd(kTimerStop);
  return ShutDown();
}

int32_t CCamSensor::GetState(int32_t* state) {
  if (!state) return korvane::hw::kBadArgument;
  *state = lastState_.load();
  return 0;
}

int32_t CCamSensor::GetAuxState(int32_t* state) {
  if (!state) return korvane::hw::kBadArgument;
  *state = 0;
  return 0;
}

int32_t CCamSensor::SwitchRFID(bool on) {
  if (version_ < 0x32A3 || version_ > 0x32FF) return 0;
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = CommandAt(kStandardAddress, kRfid, on ? 0x01 : 0x00);
  if (r != 0) CiLog("CCamSensor::SwitchRFID: Error of send command");
  return r;
}

int32_t CCamSensor::SwitchRFID(int32_t code, void* data) {
  if (!data) return korvane::hw::kBadArgument;
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  auto* byte = static_cast<uint8_t*>(data);
  switch (code) {
    case SEN_INDICATOR_OFF:
      indicatorOff_ = *byte;
      return 0;
    case SEN_DOC_POSITION:
      return kNoDocumentPosition;
    case SEN_CALIBRATE_REFLECTION:
      return CalibrateReflectionSensor();
    case SEN_SET_TIMER: {
      const bool enable = *byte == 1;
      DoTimerCmd(enable ? kTimerStart : kTimerStop);
      timerEnabled_ = enable;
      timerPending_ = false;
      return 0;
    }
    case SEN_GET_TIMER:
      *byte = timerEnabled_.load() ? 1 : 0;
      return 0;
    case SEN_SET_SENSORSTATE_CB:
      holder_ = static_cast<SensorCallbackHolder*>(data);
      return 0;
    case SEN_USES_VIDEO:
      *byte = 0;
      return 0;
    case SC_SWITCH_RFID:
      return SwitchRFID(*byte != 0);
    default:
      return 0;
  }
}

bool CCamSensor::WaitForNextRound(std::chrono::milliseconds period) {
  std::unique_lock<std::mutex> control(threadMutex_);
  if (threadSignal_.wait_for(control, period, [this] { return quit_; })) return false;
  threadSignal_.wait(control, [this] { return quit_ || !pause_; });
  return !quit_;
}

void CCamSensor::ThreadMain() {
  bool go = true;
  {
    std::unique_lock<std::mutex> control(threadMutex_);
    go = !threadSignal_.wait_for(control, kStartDelay, [this] { return quit_; });
  }
  const uint64_t handle = usb_->GetHandle();
  if (go) {
    std::unique_lock<std::mutex> control(threadMutex_);
    threadSignal_.wait(control, [this] { return quit_ || !pause_; });
    go = !quit_;
  }
  while (go) {
    std::chrono::milliseconds period = kBusyPeriod;
    std::unique_lock<std::recursive_mutex> device(*lock_, std::try_to_lock);
    bool paused = false;
    if (device.owns_lock()) {
      // A stop that took the lock before this round is obeyed at once.
      std::lock_guard<std::mutex> control(threadMutex_);
      paused = pause_ || quit_;
    }
    if (device.owns_lock() && !paused) {
      DoTimerCmd(kTimerReload);
      int32_t state = lastState_.load();
      const int32_t r = GetStateReal(&state);
      if (requestDiodeOn_ && std::chrono::steady_clock::now() >= requestDiodeOff_) {
        Diode(2, 2, 0);
        requestDiodeOn_ = false;
      }
      device.unlock();
      if (r != 0) {
        CiLog("SensorThread: GetStateReal error = {:#X}", static_cast<uint32_t>(r));
      } else {
        period = state == SS_DOCUMENT ? kDocumentPeriod : kFreePeriod;
        if (state != lastState_.load()) {
          if (indicatorOff_.load() == 0) {
            std::unique_lock<std::recursive_mutex> diode(*lock_, std::try_to_lock);
            if (diode.owns_lock()) Diode(state == SS_DOCUMENT ? kColourDocument : kColourFree, 0, 0);
          }
          // The new state is stored first: a host that asks for it when
          // told (or woken by the event) reads the state it was told of.
          lastState_ = state;
          SensorCallbackHolder* holder = holder_.load();
          if (holder) {
            if (SensorCallback callback = holder->load()) callback(handle, KRVXCB_SENSOR, state, nullptr);
          } else if (event_.handle) {
            platform::named::Objects().setEvent(event_.handle);
          }
        }
      }
    } else if (device.owns_lock()) {
      device.unlock();
    }
    go = WaitForNextRound(period);
  }
  CiLog("SensorThread: END");
  running_ = false;
}

}  // namespace ci
