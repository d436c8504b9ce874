#include "devices/ReaderDevice.h"

#include <atomic>
#include <chrono>

#include "common/log/logger.h"

namespace reader_hooks {

namespace {
std::atomic<VideoTick> g_tick{nullptr};
std::atomic<FrameHandler> g_frames{nullptr};
}  // namespace

void SetVideoTick(VideoTick tick) { g_tick = tick; }
void SetFrameHandler(FrameHandler handler) { g_frames = handler; }

void DeliverFrame(const TVideoFrameEvent* event, TReaderDevice* reader, const TVideoDetectionData* detection) {
  if (FrameHandler handler = g_frames.load()) handler(event, reader, detection);
}

}  // namespace reader_hooks

namespace {

constexpr int32_t kNullOutput = -19618;
constexpr int32_t kClearDisplay = 2;
constexpr auto kVideoPeriod = std::chrono::milliseconds(10);

uint32_t HighestBit(uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t bit = 0x80000000u;
  while ((mask & bit) == 0) bit >>= 1;
  return bit;
}

}  // namespace

TReaderDevice::~TReaderDevice() { CloseReaderThreads(); }

bool TReaderDevice::StartReaderThreads() {
  if ((GetPowerFlags() & reader_feature::kVideoDetection) == 0) return true;
  CloseReaderThreads();
  std::lock_guard<std::mutex> lock(threadMutex_);
  stopVideo_ = false;
  videoThread_ = std::thread([this] { VideoDetectionThread(); });
  return true;
}

void TReaderDevice::VideoDetectionThread() {
  std::unique_lock<std::mutex> lock(threadMutex_);
  while (!stopVideo_) {
    const auto next = std::chrono::steady_clock::now() + kVideoPeriod;
    lock.unlock();
    if (reader_hooks::VideoTick tick = reader_hooks::g_tick.load()) tick();
    lock.lock();
    threadWake_.wait_until(lock, next, [this] { return stopVideo_; });
  }
}

void TReaderDevice::CloseReaderThreads() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    stopVideo_ = true;
    if (videoThread_.joinable() && videoThread_.get_id() == std::this_thread::get_id()) {
      common::log::get_logger()->log("::CloseThread", common::log::level::Info, "self-closing thread.");
      return;
    }
    thread = std::move(videoThread_);
  }
  threadWake_.notify_all();
  if (thread.joinable()) thread.join();
}

bool TReaderDevice::VideoThreadRunning() const {
  std::lock_guard<std::mutex> lock(threadMutex_);
  return videoThread_.joinable();
}

void TReaderDevice::Disconnect(bool /*unplugged*/) {
  auto logger = common::log::get_logger();
  if ((GetDeviceFlags() & reader_feature::kDisplay) != 0 && !ClearDisplay())
    logger->log("TReaderDevice", common::log::level::Error, "display clear error!");
  logger->log("TReaderDevice", common::log::level::Info, "stopping videodetection thread");
  CloseReaderThreads();
  connectedMark = false;
  currentImages.Clear();
}

bool TReaderDevice::SetAcquisitionMode(int32_t mode) {
  if (mode == -1) return false;
  acquisitionMode = mode;
  return true;
}

int32_t TReaderDevice::GetLED(uint32_t* out) {
  if (!out) return kNullOutput;
  return ExecuteControlCommand(reader_control::kGetLed, out);
}

uint32_t TReaderDevice::GetMaxResolutionMode() const { return HighestBit(videoModeMask); }

uint32_t TReaderDevice::GetMinResolutionMode() const { return videoModeMask & (~videoModeMask + 1); }

void TReaderDevice::SetDeviceLog(bool on) {
  deviceLog_ = on;
  int32_t level = on ? 1 : 0;
  ExecuteControlCommand(reader_control::kSetLog, &level);
}

bool TReaderDevice::ClearDisplay() {
  if ((GetDeviceFlags() & reader_feature::kDisplay) == 0) return false;
  TDisplayBlock block{kClearDisplay, 0, nullptr, nullptr};
  const int32_t answer = ExecuteControlCommand(reader_control::kDisplayCommand, &block);
  displayContent = 0;
  return answer == 0;
}
