#include "korvane/sensors/CamSensorQKx8M.h"

#include <cstring>
#include <thread>

#include "korvane/chips/VideoChip.h"
#include "korvane/hw/HwLog.h"
#include "korvane/sensors/ControllerCommands.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

constexpr PollingConstants kPolling{"SensorThread", std::chrono::milliseconds(2500), std::chrono::milliseconds(500),
                                    std::chrono::milliseconds(100), true, 1, 2, 0};

}  // namespace

CCamSensorQKx8M::CCamSensorQKx8M() : frame_(kWindowBytes, 0) {}

CCamSensorQKx8M::~CCamSensorQKx8M() { EndThread(); }

const PollingConstants& CCamSensorQKx8M::Polling() const { return kPolling; }

int32_t CCamSensorQKx8M::Initialize(korvane::hw::IReaderDevice* device, bool prepare) {
  if (!device) {
    CiLog("CCamSensorQKx8M::Initialize: ERROR - IReader interface is nullptr");
    return korvane::hw::kBadArgument;
  }
  korvane::hw::UsbDeviceCommon* usb = device->GetUsbDevice();
  if (!usb) {
    CiLog("CCamSensorQKx8M::Initialize: ERROR - IUSBDevice interface is nullptr");
    return kSensorNoInterface;
  }
  auto* chip = dynamic_cast<IVideoChip*>(device->GetVideoChip());
  if (!chip) {
    CiLog("CCamSensorQKx8M::Initialize: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  korvane::hw::ILight* light = device->GetLight(false);
  if (!light) {
    CiLog("CCamSensorQKx8M::Initialize: ERROR - Light interface is nullptr");
    return kSensorNoInterface;
  }
  std::recursive_mutex* lock = LockOf(usb);
  if (!lock) return kSensorNoLock;
  if (lock_ != lock) lock_ = lock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  reader_ = device;
  usb_ = usb;
  videoChip_ = chip;
  light_ = light;
  uint32_t id = 0;
  videoChip_->GetVersion(&id, nullptr);
  return prepare ? PrepareThread() : 0;
}

int32_t CCamSensorQKx8M::PrepareThread() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = CreateEvent("CCamSensorQKx8M");
  if (r != 0) return r;
  if (!HasThread()) {
    r = Calibrate();
    if (r != 0) {
      CiLog("CCamSensorQKx8M::PrepareThread: ERROR - Could not callibrate sensor");
      return r;
    }
    StartThread();
  }
  return 0;
}

int32_t CCamSensorQKx8M::Calibrate() {
  if (frame_.empty()) {
    CiLog("CCamSensorQKx8M::Calibrate: ERROR - Could not allocate memory for videobuffer");
    return -1;
  }
  if (!videoChip_) {
    CiLog("CCamSensorQKx8M::Calibrate: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t tenBits = 0;
  reader_->WriteDeviceParam(11, &tenBits);
  int32_t r = videoChip_->SetVideoMode(VM_XGA);
  if (r != 0) {
    CiLog("CCamSensorQKx8M::Calibrate: ERROR set video mode XGA  = {}", r);
    return r;
  }
  r = videoChip_->RestoreSettings(VM_XGA, 2, 1, 0);
  if (r != 0) {
    CiLog("CCamSensorQKx8M::Calibrate: ERROR restore settings XGA  = {}", r);
    return r;
  }
  light_->SetLight(2, 0xFF, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<uint8_t> xga(kXgaBytes);
  r = videoChip_->GetRawFrame(xga.data(), kXgaBytes);
  if (r != 0) {
    CiLog("CSensorQKx8M::Calibrate: ERROR get frame = {}", r);
    return r;
  }
  const cv::Mat frame(768, 1024, CV_8UC1, xga.data());
  const cv::Mat templ(kWindowTemplateHeight, kTemplateWidth, CV_8UC1, const_cast<uint8_t*>(WindowStripeTemplate()));
  const cv::Point at = FindStripeTarget(frame, templ);
  targetX_ = at.x;
  targetY_ = at.y;
  CiLog("CCamSensorQKx8M::Calibrate: xmax = {}, ymax = {}", at.x, at.y);
  r = videoChip_->SetWindow(2 * at.x, 2 * at.y, 256, 64);
  if (r != 0) {
    CiLog("CCamSensorQKx8M::Calibrate: ERROR set window = {}", r);
    return r;
  }
  r = videoChip_->SetVideoMode(VM_VDQK64);
  if (r != 0) {
    CiLog("CCamSensorQKx8M::Calibrate: ERROR - SetVideoMode(VM_VDQK64)");
    return r;
  }
  r = videoChip_->RestoreSettings(VM_XGA, 2, 1, 0);
  if (r != 0) {
    CiLog("CCamSensorQKx8M::Calibrate: ERROR restore settings XGA = {}", r);
    return r;
  }
  std::memset(frame_.data(), 0, frame_.size());
  r = videoChip_->GetRawFrame(frame_.data(), kWindowBytes);
  if (r != 0) {
    CiLog("CCamSensorQKx8M::Calibrate: ERROR - GetRawFrame {}", r);
    return r;
  }
  const cv::Mat window(64, 256, CV_8UC1, frame_.data());
  if (StripesHidden(window, kWindowStripes)) return korvane::hw::kDocumentInReader;
  light_->SetLight(0, 0xFF, true);
  return 0;
}

int32_t CCamSensorQKx8M::GetStateReal(int32_t* out) {
  if (frame_.empty()) {
    CiLog("CSensorQKx8M::GetStateReal: ERROR - Could not allocate memory for videobuffer");
    return kSensorNoBuffer;
  }
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  historyIndex_ = historyIndex_ == 0 ? 1 : 0;
  light_->SetLight(2, 0xFF, true);
  const int32_t r = videoChip_->GetRawFrame(frame_.data(), kWindowBytes);
  if (r != 0) {
    CiLog("CSensorQKx8M::GetStateReal ERROR - GetRawFrame = {}", r);
    return r;
  }
  light_->SetLight(0, 0xFF, true);
  const cv::Mat window(64, 256, CV_8UC1, frame_.data());
  history_[historyIndex_] = StripesHidden(window, kWindowStripes) ? 1 : 0;
  *out = history_[0] == 1 && history_[1] == 1 ? SS_DOCUMENT : SS_NO_DOCUMENT;
  return 0;
}

int32_t CCamSensorQKx8M::RunSensor() {
  if (!videoChip_) {
    CiLog("CCamSensorQKx8M::RunSensor: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!running_.load()) {
    const uint8_t tenBits = 0;
    reader_->WriteDeviceParam(11, &tenBits);
    if (videoChip_->SetVideoMode(VM_VDQK64) != 0) CiLog("CCamSensorQKx8M::RunSensor: ERROR - SetVideoMode(VM_VD)");
    videoChip_->RestoreSettings(VM_XGA, 2, 1, 0);
    Resume();
    running_ = true;
  }
  return 0;
}

int32_t CCamSensorQKx8M::StopSensor() {
  if (!videoChip_) {
    CiLog("CCamSensorQKx8M::StopSensor: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (running_.load()) {
    running_ = false;
    Pause();
    light_->SetLight(0, 0xFF, true);
    if (indicatorOff_.load() == 0) Diode(controller::kColourIdle, 0, 0);
  }
  return 0;
}

int32_t CCamSensorQKx8M::Uninitialize() {
  // The thread is joined without the device lock: a sample it runs takes
  // that lock.
  EndThread();
  return 0;
}

int32_t CCamSensorQKx8M::SwitchRFID(int32_t code, void* data) {
  if (!data) return korvane::hw::kBadArgument;
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  auto* byte = static_cast<uint8_t*>(data);
  switch (code) {
    case SEN_INDICATOR_OFF: indicatorOff_ = *byte; return 0;
    case SEN_DOC_POSITION: return kSensorNoPosition;
    case SEN_SET_SENSORSTATE_CB: holder_ = static_cast<SensorCallbackHolder*>(data); return 0;
    case SEN_USES_VIDEO: *byte = 1; return 0;
    default: return 0;
  }
}

}  // namespace ci
