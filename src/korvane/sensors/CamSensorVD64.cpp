/*
 * Judges from camera frames whether a striped target is covered and so whether a document lies on
 * the glass. Initialize sets the video mode and locates the target with the light on; the base
 * class's thread then calls GetStateReal, which grabs a new frame and tests the rectangle at the
 * stored position. That position is valid only for the mode it was found in, so RunSensor sets the
 * same mode again before sampling resumes. Frame grabs and light changes happen under the device
 * lock.
 */
#include "korvane/sensors/CamSensorVD64.h"

#include "korvane/chips/VideoChip.h"
#include "korvane/hw/HwLog.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

constexpr PollingConstants kPolling{"CamSensorVD64Thread", std::chrono::milliseconds(3000),
                                    std::chrono::milliseconds(500), std::chrono::milliseconds(300), false, 1, 2, 0};

}  // namespace

// The buffer holds one byte per pixel, 1536 x 500 = 768000 bytes, and is allocated once so that
// samples can reuse it.
CCamSensorVD64::CCamSensorVD64() : frame_(kFrameBytes) {}

CCamSensorVD64::~CCamSensorVD64() { EndThread(); }

const PollingConstants& CCamSensorVD64::Polling() const { return kPolling; }

// Nothing is assigned until the interfaces and the lock have been found. After that the order
// matters: the mode and its settings must be in force before FindTarget grabs its frame, and
// calibration in PrepareThread needs the position FindTarget stores.
int32_t CCamSensorVD64::Initialize(korvane::hw::IReaderDevice* device, bool prepare) {
  if (!device) return korvane::hw::kBadArgument;
  korvane::hw::UsbDeviceCommon* usb = device->GetUsbDevice();
  if (!usb) {
    CiLog("CCamSensorVD64::Initialize: ERROR - IUSBDevice interface is nullptr");
    return kSensorNoInterface;
  }
  auto* chip = dynamic_cast<IVideoChip*>(device->GetVideoChip());
  if (!chip) {
    CiLog("CCamSensorVD64::Initialize: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  korvane::hw::ILight* light = device->GetLight(false);
  if (!light) {
    CiLog("CCamSensorVD64::Initialize: ERROR - Light interface is nullptr");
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
  int32_t r = videoChip_->SetVideoMode(VM_RVD64);
  if (r != 0) {
    CiLog("CCamSensorVD64::PrepareThread: ERROR - SetVideoMode(VM_RVD64)");
    return r;
  }
  r = videoChip_->RestoreSettings(VM_RVD64, 2, 1, 1);
  if (r != 0) return r;
  r = FindTarget();
  if (r != 0) {
    CiLog("CCamSensorVD64::FindTarget: Could not find target and set video frame");
    return r;
  }
  return prepare ? PrepareThread() : 0;
}

int32_t CCamSensorVD64::FindTarget() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  light_->SetLight(2, 0xFF, true);
  // The search uses a buffer of its own, so frame_ keeps the last sample. The cv::Mat objects
  // below only wrap existing memory, which must therefore outlive them; their constructor takes a
  // non-const pointer, hence the cast on the template.
  std::vector<uint8_t> grab(kFrameBytes);
  const int32_t r = videoChip_->GetRawFrame(grab.data(), kFrameBytes);
  if (r != 0) {
    CiLog("CCamSensorVD64::FindTarget: ERROR get frame  = {}", r);
    return r;
  }
  const cv::Mat frame(kHeight, kWidth, CV_8UC1, grab.data());
  const cv::Mat templ(kWideTemplateHeight, kTemplateWidth, CV_8UC1, const_cast<uint8_t*>(WideStripeTemplate()));
  const cv::Point at = FindStripeTarget(frame, templ);
  // The point is used as the upper left corner of the rectangle that TestTarget cuts out.
  targetX_ = at.x;
  targetY_ = at.y;
  light_->SetLight(0, 0xFF, true);
  return 0;
}

// Calibration comes before the thread, so if it fails no thread exists and the next call
// calibrates again.
int32_t CCamSensorVD64::PrepareThread() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = CreateEvent("CCamSensorVD64");
  if (r != 0) return r;
  if (!HasThread()) {
    r = Calibrate();
    if (r != 0) {
      CiLog("CCamSensorVD64::PrepareThread: ERROR - Could not callibrate sensor");
      return r;
    }
    StartThread();
  }
  return 0;
}

// The rectangle is a view into frame_, not a copy. It must lie wholly inside the frame, because
// OpenCV throws otherwise: with a 256 x 128 rectangle, x may be at most 1280 and y at most 372.
bool CCamSensorVD64::TestTarget() {
  const cv::Mat frame(kHeight, kWidth, CV_8UC1, frame_.data());
  return StripesHidden(frame(cv::Rect(targetX_, targetY_, kTemplateWidth, kWideTemplateHeight)), kWideStripes);
}

int32_t CCamSensorVD64::Calibrate() {
  if (frame_.empty()) {
    CiLog("CCamSensorVD64::Calibrate: ERROR - Could not allocate memory for videobuffer");
    return kSensorNoBuffer;
  }
  if (!videoChip_) {
    CiLog("CCamSensorVD64::Calibrate: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  light_->SetLight(2, 0xFF, true);
  const int32_t r = videoChip_->GetRawFrame(frame_.data(), kFrameBytes);
  if (r != 0) {
    CiLog("CCamSensorVD64::Calibrate: ERROR - GetRawFrame {}", r);
    return r;
  }
  light_->SetLight(0, 0xFF, true);
  // Hidden stripes at this point mean the glass is not free. The code returned is non-zero, so
  // PrepareThread treats it as a failure and starts no thread.
  return TestTarget() ? korvane::hw::kDocumentInReader : 0;
}

int32_t CCamSensorVD64::GetStateReal(int32_t* out) {
  if (frame_.empty()) {
    CiLog("CCamSensorVD64::GetStateReal: ERROR - Could not allocate memory for videobuffer");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  light_->SetLight(2, 0xFF, true);
  // The index alternates between two slots, so the history holds the latest two results. From the
  // initial zeros, hidden, hidden, visible gives {0,1}, {1,1}, {1,0}, which reports no document,
  // document, no document.
  historyIndex_ = historyIndex_ == 0 ? 1 : 0;
  const int32_t r = videoChip_->GetRawFrame(frame_.data(), kFrameBytes);
  if (r != 0) {
    CiLog("CCamSensorVD64::GetStateReal ERROR - GetRawFrame = {}", r);
    return r;
  }
  light_->SetLight(0, 0xFF, true);
  history_[historyIndex_] = TestTarget() ? 1 : 0;
  *out = history_[0] == 1 && history_[1] == 1 ? SS_DOCUMENT : SS_NO_DOCUMENT;
  return 0;
}

int32_t CCamSensorVD64::RunSensor() {
  // The video chip and the device lock are bound together by Initialize, so
  // a sensor without a chip has no lock either: it answers that, rather
  // than 0, so that a caller does not take a sensor that cannot sample for
  // a running one.
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!running_.load()) {
    if (!videoChip_) {
      CiLog("CCamSensorVD64::RunSensor: ERROR - VideoChip interface is nullptr");
      return 0;
    }
    int32_t r = videoChip_->SetVideoMode(VM_RVD64);
    if (r != 0) return r;
    r = videoChip_->RestoreSettings(VM_RVD64, 2, 1, 1);
    if (r != 0) return r;
    // The sensor counts as running only once the camera is ready; if the chip refuses the mode or
    // the settings, the thread stays paused and the call can be repeated.
    running_ = true;
    Resume();
  }
  return 0;
}

int32_t CCamSensorVD64::StopSensor() {
  // This test also covers the lock, because Initialize sets lock_ before videoChip_. The video
  // mode is left as it is.
  if (!videoChip_) {
    CiLog("CCamSensorVD64::StopSensor: ERROR - VideoChip interface is nullptr");
    return korvane::hw::kBadArgument;
  }
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (running_.load()) {
    running_ = false;
    Pause();
  }
  return 0;
}

int32_t CCamSensorVD64::Uninitialize() {
  // The thread is joined without the device lock: its state callback runs
  // on the thread and may call back into the device, which takes that lock.
  EndThread();
  return 0;
}

// The lock is optional here so that a callback can be registered before Initialize has supplied
// one. The holder is kept by pointer and must outlive its use by the polling thread.
int32_t CCamSensorVD64::SwitchRFID(int32_t code, void* data) {
  if (!data) return korvane::hw::kBadArgument;
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  switch (code) {
    case SEN_DOC_POSITION: return kSensorNoPosition;
    case SEN_SET_SENSORSTATE_CB: holder_ = static_cast<SensorCallbackHolder*>(data); return 0;
    case SEN_USES_VIDEO: *static_cast<uint8_t*>(data) = 1; return 0;
    default: return 0;
  }
}

}  // namespace ci
