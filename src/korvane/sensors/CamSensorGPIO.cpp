#include "korvane/sensors/CamSensorGPIO.h"

#include <thread>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/CamPort.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

constexpr PollingConstants kPolling{"SensorThread", std::chrono::milliseconds(1500), std::chrono::milliseconds(450),
                                    std::chrono::milliseconds(300), false, 1, 2, 0};
constexpr uint32_t kLine0 = 1;
constexpr uint32_t kSignalBit = 1u << 7;

}  // namespace

CamSensorGPIO::~CamSensorGPIO() { EndThread(); }

const PollingConstants& CamSensorGPIO::Polling() const { return kPolling; }

int32_t CamSensorGPIO::Initialize(korvane::hw::IReaderDevice* device, bool prepare) {
  if (!device) return korvane::hw::kBadArgument;
  korvane::hw::UsbDeviceCommon* usb = device->GetUsbDevice();
  if (!usb) {
    CiLog("CamSensorGPIO::Initialize: ERROR - USBDevice interface is nullptr");
    return kSensorNoInterface;
  }
  korvane::hw::ILight* light = device->GetLight(false);
  if (!light) {
    CiLog("CamSensorGPIO::Initialize: ERROR - Light interface is nullptr");
    return kSensorNoInterface;
  }
  IPort* port = device->GetPort();
  if (!port) {
    CiLog("CamSensorGPIO::Initialize: ERROR - Port interface is nullptr");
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
  const int32_t r = device->ReadDeviceParam(4, &deviceType_);
  if (r != 0) {
    CiLog(" CamSensorGPIO::Initialize: Could not get device type");
    return r;
  }
  return prepare ? PrepareThread() : 0;
}

int32_t CamSensorGPIO::PrepareThread() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = CreateEvent("CamSensorGPIO");
  if (r != 0) return r;
  if (HasThread()) return 0;
  r = light_->SetLight(0, 0xFF, true);
  if (r != 0) {
    CiLog("CamSensorGPIO::PrepareThread: ERROR - Could not light off");
    return r;
  }
  int32_t result = 0;
  if (Served()) {
    const uint8_t out[4] = {1, 0, 0, 0};  // the direction word, low byte first
    if (port_->SetPortDirection(kPortGpio, out, kLine0) != 0)
      CiLog("CamSensorGPIO::PrepareThread: ERROR - Could not SetPortDirection");
    result = port_->Write(kPortGpio, 0, kLine0);
  }
  StartThread();
  return result;
}

int32_t CamSensorGPIO::GetStateReal(int32_t* out) {
  if (!Served()) return 0;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int count = 0;
  int32_t last = 0;
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    uint32_t word = 0;
    port_->WriteRead(kPortGpio, 1, &word, kLine0);
    last = port_->Write(kPortGpio, 0, kLine0);
    if (!(word & kSignalBit)) ++count;
  }
  const int32_t state = lastState_.load();
  if (count == 3 && state == SS_NO_DOCUMENT) {
    *out = SS_DOCUMENT;
    CiLog("CamSensorGPIO::GetStateReal: Present docPresent({})", count);
  } else if (count == 0 && state == SS_DOCUMENT) {
    *out = SS_NO_DOCUMENT;
    CiLog("CamSensorGPIO::GetStateReal: Absent docPresent({})", count);
  } else {
    *out = state;
    CiLog("CamSensorGPIO::GetStateReal: Same docPresent({})", count);
  }
  return last;
}

int32_t CamSensorGPIO::RunSensor() {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!running_.load()) {
    Resume();
    running_ = true;
  }
  return 0;
}

int32_t CamSensorGPIO::StopSensor() {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (running_.load()) {
    running_ = false;
    Pause();
  }
  return 0;
}

int32_t CamSensorGPIO::Uninitialize() {
  EndThread();
  if (!Served() || !port_) return 0;
  const uint8_t in[4] = {0, 0, 0, 0};
  return port_->SetPortDirection(kPortGpio, in, kLine0);
}

int32_t CamSensorGPIO::SwitchRFID(int32_t code, void* data) {
  if (!data) return korvane::hw::kBadArgument;
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  switch (code) {
    case SEN_DOC_POSITION: return kSensorNoPosition;
    case SEN_SET_SENSORSTATE_CB: holder_ = static_cast<SensorCallbackHolder*>(data); return 0;
    case SEN_USES_VIDEO: *static_cast<uint8_t*>(data) = 0; return 0;
    default: return 0;
  }
}

}  // namespace ci
