/*
 * Runs a reader through a control library bound at run time and passes what the reader reports on
 * to the host object. Commands go out through ExecuteControlCommand; events come back through
 * CommonCallback, or from polling threads when the library does not register the detach or sensor
 * event. StartReaderThreads follows a successful connection, and DisconnectBase undoes both.
 * deviceMutex_ is held while connecting, starting threads and in DisconnectBase; threadMutex_
 * guards the thread slots and stop flags and is not held during a join.
 */
#include "devices/ReaderDevice.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/system/SystemInfo.h"
#include "common/text/UtfConvert.h"
#include "devices/ReaderLock.h"
#include "modularity/ApiLock.h"
#include "platform/guid.h"
#include "platform/named_objects.h"
#include "results/text_values.h"
#include "common/threads/ReplaceableThreadStarter.h"
#include "common/threads/ThreadName.h"

namespace reader_hooks {

namespace {
// Atomic because reader and library threads read these while the main library may set or clear
// them.
std::atomic<VideoTick> g_tick{nullptr};
std::atomic<FrameHandler> g_frames{nullptr};
std::atomic<TReaderHost*> g_host{nullptr};
}  // namespace

void SetVideoTick(VideoTick tick) { g_tick = tick; }
void SetFrameHandler(FrameHandler handler) { g_frames = handler; }
void SetHost(TReaderHost* host) { g_host = host; }
TReaderHost* Host() { return g_host.load(); }

void DeliverFrame(const TVideoFrameEvent* event, TReaderDevice* reader, const TVideoDetectionData* detection) {
  // The pointer is loaded once, so the test and the call see the same handler even if it is
  // replaced in between.
  if (FrameHandler handler = g_frames.load()) handler(event, reader, detection);
}

}  // namespace reader_hooks

namespace {

namespace lvl = common::log::level;
constexpr int32_t kClearDisplay = 2;
constexpr auto kVideoPeriod = std::chrono::milliseconds(10);

// Shifts a single bit down from the top until it meets the mask: 0x2C gives 0x20. Zero is answered
// first, as the loop would not end for it.
uint32_t HighestBit(uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t bit = 0x80000000u;
  while ((mask & bit) == 0) bit >>= 1;
  return bit;
}

}  // namespace

int32_t CalibrationProgressCallback(int32_t progress) {
  // Halved and cut to seven bits: 200 reaches the host as 100, 256 as 0.
  if (TReaderHost* host = reader_hooks::Host()) host->Notification(9, (progress >> 1) & 0x7F);
  return 1;
}

int32_t OwnReaderCalibrationProgress(int32_t progress, int32_t /*lightModeCount*/) {
  return CalibrationProgressCallback(progress);
}

TReaderDevice::TReaderDevice(int32_t kind) : kind_(kind) {
  symbols_.add(rdrPassport_, "RdrPassport").add(rdrPassportDevice_, "RdrPassportDevice", true);
  symbols_.error.connect([](std::string_view name, dll_helper::result_code code) {
    common::log::get_logger()->log("TReaderDevice", lvl::Error, "Control symbol '{}' resolve error {}", name,
                                   dll_helper::to_string(code));
  });
}

TReaderDevice::~TReaderDevice() {
  // Threads go first, since the sensor thread may be inside a library call. Closing the descriptor
  // at the end also gives up a lock still held.
  CloseReaderThreads();
  UnloadControlLibrary();
  if (lockFile_ >= 0) ::close(lockFile_);
}

bool TReaderDevice::loadDll(const std::string& path) {
  auto logger = common::log::get_logger();
  logger->log("TReaderDevice", lvl::Info, "Loading control library '{}'", path);
  const std::u16string name = Utf8ToWStr(path);
  if (name != library_.file_name()) {
    library_.unload();
    library_.set_file_name(name);
  }
  const dll_helper::result_code loaded = library_.load();
  if (loaded != dll_helper::result_code_value::all_good) {
    logger->log("TReaderDevice", lvl::Error, "Loading failed with error: {}", dll_helper::to_string(loaded));
    return false;
  }
  const dll_helper::result_code bound = symbols_.bind(library_);
  logger->log("TReaderDevice", lvl::Info, "Control library symbols resolving: {} ({})", dll_helper::to_string(bound),
              static_cast<int32_t>(bound.value()));
  return bound == dll_helper::result_code_value::all_good;
}

void TReaderDevice::UnloadControlLibrary() {
  library_.unload();
  // With both pointers null, HasControlLibrary turns false and later commands answer -1 instead of
  // jumping into unloaded code.
  rdrPassport_ = nullptr;
  rdrPassportDevice_ = nullptr;
}

int32_t TReaderDevice::ExecuteControlCommand(int32_t code, void* parameter) {
  if (rdrPassportDevice_) return rdrPassportDevice_(code, parameter, static_cast<uint64_t>(deviceHandle));
  if (rdrPassport_) return rdrPassport_(code, parameter);
  return -1;
}

void TReaderDevice::SetCommonCallback() {
  // The callback is a static function without an object pointer, so CommonCallback finds the
  // reader again by its handle. A refusal is logged and goes no further.
  const int32_t answer =
      ExecuteControlCommand(reader_control::kSetCallback, reinterpret_cast<void*>(&TReaderDevice::CommonCallback));
  common::log::get_logger()->log("TReaderDevice", lvl::Info, "callback {} ({})", answer == 0 ? "set" : "not set",
                                 answer);
}

std::vector<uint32_t> TReaderDevice::GetExtraLights() const {
  TReaderHost* host = reader_hooks::Host();
  const bool video = host && host->UseVideoDetection();
  const auto listed = [this](uint32_t light) {
    // Whole list entries are compared, not bits: an entry 8 or 16 does not count as 24, so the
    // extra light is still offered.
    return std::find(supportedLights.begin(), supportedLights.end(), static_cast<int32_t>(light)) !=
           supportedLights.end();
  };
  if (IsModelGroupC() && !video && !listed(0x1000000u) && !listed(24u)) return {0x1000000u};
  return {};
}

std::vector<uint32_t> TReaderDevice::GetSupportedLights() const {
  std::vector<uint32_t> out(supportedLights.begin(), supportedLights.end());
  for (uint32_t light : GetExtraLights()) out.push_back(light);
  return out;
}

void TReaderDevice::UpdateAvailableLights() {
  // The extra lights are offered too: the main object accepts a request for
  // them as for any supported light, so the host is told of them.
  lights = GetSupportedLights();
  std::vector<uint32_t> components{1, 0x20000, 0x40000, 0x400, 0x800, 16, 8};
  if (IsModelGroupK()) {
    components.push_back(4);
    components.push_back(2);
  }
  // An exact match is needed, so combined lights stay: from 2, 6, 8 and 24, a group K reader keeps
  // 6 and 24, another reader keeps 2, 6 and 24.
  std::erase_if(lights, [&](uint32_t light) {
    return std::find(components.begin(), components.end(), light) != components.end();
  });
}

std::string TReaderDevice::GetDeviceModelName() const {
  return deviceTypeName.empty() ? WStrToUtf8(DeviceModelName(deviceType)) : deviceTypeName;
}

bool TReaderDevice::ConnectBase() {
  std::lock_guard<std::recursive_mutex> lock(deviceMutex_);
  // One process at a time owns a reader: the lock file of ReaderLock.h,
  // held with flock, stands for the named semaphore of the reader's GUID.
  bool locked = sharedAccess;
  if (!locked) {
    if (lockFile_ < 0) lockFile_ = OpenReaderLock(identityGuid);
    // LOCK_NB makes a reader owned by another process fail at once instead of waiting. lockHeld_
    // lets a repeated connect pass without asking again.
    locked = lockHeld_ || (lockFile_ >= 0 && ::flock(lockFile_, LOCK_EX | LOCK_NB) == 0);
    if (locked) lockHeld_ = true;
  }
  if (!locked) {
    common::log::get_logger()->log("TReaderDevice::Connect", lvl::Error, "Device semaphore global lock is failed");
  } else {
    infraredOffRequest = false;
    resolutionPpm = ResolutionAtWidth(0);
    // The highest bit of the mode mask becomes the mode in use; the call also sets resolutionPpm
    // for that mode's width.
    SetAcquisitionMode(static_cast<int32_t>(GetMaxResolutionMode()));
  }
  ClearDisplay();
  return locked;
}

void TReaderDevice::DisconnectBase(bool /*unplugged*/) {
  std::lock_guard<std::recursive_mutex> lock(deviceMutex_);
  auto logger = common::log::get_logger();
  if (!ClearDisplay() && (GetDeviceFlags() & reader_feature::kDisplay) != 0)
    logger->log("TReaderDevice", lvl::Error, "display clear error!");
  if (lockHeld_ && lockFile_ >= 0) {
    ::flock(lockFile_, LOCK_UN);
    lockHeld_ = false;
  }
  // From here to the unload the order matters: the library must still be loaded to take back its
  // callback, and the sensor thread, which sends commands through it, must be joined before its
  // code goes.
  ExecuteControlCommand(reader_control::kSetCallback, nullptr);
  CloseReaderThreads();
  connectedMark = false;
  logger->log("TReaderDevice", lvl::Info, "FreeLibrary");
  UnloadControlLibrary();
  if (TReaderHost* host = reader_hooks::Host()) {
    // The host's image mutex is taken inside the device mutex; other code that needs both must
    // keep that order to avoid a deadlock.
    std::lock_guard<std::recursive_mutex> images(host->ImagesMutex());
    currentImages.Clear();
  } else {
    currentImages.Clear();
  }
  // The reader-memory record is read anew after reconnecting: the reader may
  // have been calibrated meanwhile; the video-detection frame divider is set
  // anew after connecting.
  DropCalibrationRecord();
  videoScale = 0;
  logger->log("TReaderDevice", lvl::Info, "~~~~~ Reader device Init_CalibrationData deleted");
}

void TReaderDevice::Disconnect(bool unplugged) {
  // A held lock is reason enough for the full path, even without a library, because DisconnectBase
  // releases it. Readers with neither take the shorter path below.
  if (HasControlLibrary() || lockHeld_) {
    DisconnectBase(unplugged);
    return;
  }
  auto logger = common::log::get_logger();
  if ((GetDeviceFlags() & reader_feature::kDisplay) != 0 && !ClearDisplay())
    logger->log("TReaderDevice", lvl::Error, "display clear error!");
  logger->log("TReaderDevice", lvl::Info, "stopping videodetection thread");
  CloseReaderThreads();
  connectedMark = false;
  currentImages.Clear();
  DropCalibrationRecord();
  videoScale = 0;
}

bool TReaderDevice::SetAcquisitionMode(int32_t mode) {
  if (mode == -1) return false;
  acquisitionMode = mode;
  // AcquisitionWidth reads acquisitionMode, so the new mode has to be stored first.
  resolutionPpm = ResolutionAtWidth(AcquisitionWidth());
  return true;
}

int32_t TReaderDevice::AcquisitionWidth() const {
  return ResolutionModeWidth(static_cast<uint32_t>(acquisitionMode), GetMaxResolutionMode(), deviceType);
}

int32_t TReaderDevice::GetBatteryStatus() {
  if ((deviceFlags & reader_feature::kBattery) == 0) return -1;
  // Starts at 0, which is what the caller gets when the command writes nothing; -1 is kept for
  // readers without the battery flag.
  uint8_t status = 0;
  ExecuteControlCommand(reader_control::kGetStateUps, &status);
  return status;
}

int32_t TReaderDevice::TurnLightOn(uint32_t lightMask) {
  int32_t light = static_cast<int32_t>(lightMask);
  return ExecuteControlCommand(reader_control::kSetLight, &light) < 0 ? 54 : 0;
}

int32_t TReaderDevice::GetLED(uint32_t* out) {
  if (!out) return reader_control::kMissingParameter;
  return ExecuteControlCommand(reader_control::kGetLed, out);
}

uint32_t TReaderDevice::GetMaxResolutionMode() const { return HighestBit(videoModeMask); }

// A value and its two's complement share just the lowest set bit: 0x2C and 0xFFFFFFD4 have 0x04 in
// common. A zero mask gives 0.
uint32_t TReaderDevice::GetMinResolutionMode() const { return videoModeMask & (~videoModeMask + 1); }

void TReaderDevice::SetDeviceLog(bool on) {
  deviceLog_ = on;
  // logLevel is kept besides the switch because GetDevicesListExt takes it from a template reader.
  logLevel = on ? 1 : 0;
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

// ---- threads ---------------------------------------------------------------

bool TReaderDevice::Register(int32_t type) {
  if (!HasControlLibrary()) return false;
  // An answer of 0 means the library accepts to report this event through CommonCallback. For the
  // detach and sensor events anything else makes StartReaderThreads start a polling thread.
  return ExecuteControlCommand(reader_control::kRegisterForCallback, &type) == 0;
}

namespace {

common::threads::ReplaceableThreadStarter<std::function<void()>>& Starter() {
  static common::threads::ReplaceableThreadStarter<std::function<void()>> s;
  return s;
}

std::thread StartThread(std::function<void()> body) {
  return Starter().Start([](std::function<void()> b) { return std::thread(std::move(b)); }, std::move(body));
}

}  // namespace

void reader_hooks::SetThreadStarter(ThreadStarter starter) { Starter().Replace(std::move(starter)); }

bool TReaderDevice::StartReaderThreads() {
  std::lock_guard<std::recursive_mutex> device(deviceMutex_);
  // A thread that cannot be made closes those already started: the reader
  // is left without threads and the caller sees false.
  try {
    if (!HasControlLibrary()) {
      // A reader without a control library reports nothing but its video.
      if ((GetPowerFlags() & reader_feature::kVideoDetection) == 0) return true;
      // The old thread is joined before its slot is filled, because assigning to a joinable
      // std::thread ends the process. StopThread locks threadMutex_ itself, so the lock is taken
      // afterwards.
      CloseReaderThreads();
      std::lock_guard<std::mutex> lock(threadMutex_);
      stopVideo_ = false;
      videoThread_ = StartThread([this] {
        common::threads::NameThisThread("tv-video");
        VideoDetectionThread();
      });
      return true;
    }
    if (!Register(static_cast<int32_t>(reader_event::kDetached))) {
      StopThread(watcherThread_, stopWatcher_);
      std::lock_guard<std::mutex> lock(threadMutex_);
      // StopThread leaves the flag true, and the new thread would end at once without this reset.
      // The mutex is held until the slot is filled, so the thread's loop waits for that.
      stopWatcher_ = false;
      watcherThread_ = StartThread([this] {
        common::threads::NameThisThread("tv-watcher");
        WatcherThread();
      });
    }
    if (Register(static_cast<int32_t>(reader_event::kFrameArrived))) frameCallbackRegistered = true;
    // Group E, the second unit of a pair, stops here with the detach and frame events: no sensor,
    // video or container-list registration.
    if (IsModelGroupE()) return true;
    if (!Register(static_cast<int32_t>(reader_event::kSensor))) {
      StopThread(sensorThread_, stopSensor_);
      std::lock_guard<std::mutex> lock(threadMutex_);
      stopSensor_ = false;
      sensorThread_ = StartThread([this] {
        common::threads::NameThisThread("tv-sensor");
        SensorThread();
      });
    }
    if (HasVideoDetection()) {
      // The fuller event is asked for first, since its frames also carry the document state; the
      // plain one is the fallback. The video thread starts even if both are refused.
      if (!Register(static_cast<int32_t>(reader_event::kVideoFrameAll)))
        Register(static_cast<int32_t>(reader_event::kVideoFrame));
      StopThread(videoThread_, stopVideo_);
      std::lock_guard<std::mutex> lock(threadMutex_);
      stopVideo_ = false;
      videoThread_ = StartThread([this] {
        common::threads::NameThisThread("tv-video");
        VideoDetectionThread();
      });
    }
    Register(static_cast<int32_t>(reader_event::kContainerList));
    return true;
  } catch (const std::system_error& e) {
    common::log::get_logger()->log("TReaderDevice", lvl::Error, "reader threads not started: {}", e.what());
    CloseReaderThreads();
    return false;
  }
}

void TReaderDevice::VideoDetectionThread() {
  std::unique_lock<std::mutex> lock(threadMutex_);
  while (!stopVideo_) {
    // The deadline is set before the tick, so the tick's own time counts: after a 4 ms tick about
    // 6 ms are waited, after one of 10 ms or more nothing.
    const auto next = std::chrono::steady_clock::now() + kVideoPeriod;
    lock.unlock();
    if (reader_hooks::VideoTick tick = reader_hooks::g_tick.load()) tick();
    lock.lock();
    // threadWake_ is shared by the reader's threads; the predicate sends this one back to waiting
    // when the wake-up was meant for another.
    threadWake_.wait_until(lock, next, [this] { return stopVideo_; });
  }
}

std::string TReaderDevice::DocumentEventName() const {
  const GUID guid = platform::GuidFromDisplayBytes(deviceGuid);
  return platform::ReaderEventName(&guid);
}

// Without the sensor callback the document events are watched: the plain
// one of every reader and the reader's own.
void TReaderDevice::SensorThread() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::internalReaderProcess");
  const std::string ownName = DocumentEventName();
  platform::named::NamedEvent plain("RdrPassUSBEvent_Passport");
  platform::named::NamedEvent own(ownName.c_str());
  std::unique_lock<std::mutex> lock(threadMutex_);
  while (!stopSensor_) {
    // Both events are polled with the mutex free, so StopThread can set the flag during a wait. If
    // both fire, ReportDocumentState drops the second report of an unchanged state.
    lock.unlock();
    if (plain.Wait(5)) {
      fs_.log("~~~~~ ReaderThreadFunc: old event captured");
      ReportDocumentState();
      fs_.log("~~~~~ ReaderThreadFunc: old event captured (end)");
    }
    if (own.Wait(5)) {
      fs_.log("~~~~~ ReaderThreadFunc: new event captured: {}", ownName);
      ReportDocumentState();
      fs_.log("~~~~~ ReaderThreadFunc: new event captured (end): {}", ownName);
    }
    lock.lock();
    threadWake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopSensor_; });
  }
}

// Without the detach callback the disconnection event is watched: when a
// reader is unplugged the main object disconnects on this thread, which
// then ends (the disconnection leaves this thread's own slot to it).
void TReaderDevice::WatcherThread() {
  platform::named::NamedEvent disconnected("RdrPassUSBEvent_DeviceDisconnected");
  std::unique_lock<std::mutex> lock(threadMutex_);
  while (!stopWatcher_) {
    lock.unlock();
    const bool signalled = disconnected.Wait(10);
    lock.lock();
    // The flag is looked at again under the mutex: if a stop was asked for during the wait, no
    // disconnection is started from here.
    if (signalled && !stopWatcher_) {
      lock.unlock();
      disconnected.Close();
      // Called without threadMutex_, because disconnecting comes back to StopThread, which locks
      // it.
      if (TReaderHost* host = reader_hooks::Host()) host->DisconnectDevice(1);
      return;
    }
  }
}

void TReaderDevice::ReportDocumentState() {
  // Connecting and disconnecting hold the device mutex while they stop this
  // thread: a busy mutex skips this round instead of blocking the join.
  std::unique_lock<std::recursive_mutex> device(deviceMutex_, std::try_to_lock);
  if (!device.owns_lock()) return;
  const int32_t present = IsDocumentAvailable() ? 1 : 0;
  // presenceNotified_ starts at -1, so the first round reports even an absent document; after that
  // the host hears of changes.
  if (present == presenceNotified_) return;
  presenceNotified_ = present;
  if (TReaderHost* host = reader_hooks::Host()) host->Notification(2, present);
}

bool TReaderDevice::IsDocumentAvailable() {
  if (!connectedMark) return false;
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::IsDocumentAvailable");
  int32_t status = 0;
  const int32_t answer = ExecuteControlCommand(reader_control::kGetStatus, &status);
  if (answer != 0) fs_.log(lvl::Error, "error: {}", answer);
  fs_.log("document available: {}", status != 0);
  return status != 0;
}

void TReaderDevice::StopThread(std::thread& thread, bool& stop) {
  std::thread taken;
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    // The flag is set even for an empty slot or the calling thread itself. A thread cannot join
    // itself, so it then stays in its slot and ends by the flag; a later call from another thread
    // joins it.
    stop = true;
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      common::log::get_logger()->log("::CloseThread", lvl::Info, "self-closing thread.");
      return;
    }
    // Moved out under the mutex and joined without it: the thread loops need threadMutex_ to see
    // the flag, so a join under it could wait forever.
    taken = std::move(thread);
  }
  threadWake_.notify_all();
  taken.join();
}

void TReaderDevice::CloseReaderThreads() {
  auto logger = common::log::get_logger();
  logger->log("TReaderDevice", lvl::Info, "stopping document sensor thread");
  StopThread(sensorThread_, stopSensor_);
  logger->log("TReaderDevice", lvl::Info, "stopping videodetection thread");
  StopThread(videoThread_, stopVideo_);
  logger->log("TReaderDevice", lvl::Info, "stopping device disconnect thread");
  StopThread(watcherThread_, stopWatcher_);
}

bool TReaderDevice::VideoThreadRunning() const {
  std::lock_guard<std::mutex> lock(threadMutex_);
  return videoThread_.joinable();
}

bool TReaderDevice::SensorThreadRunning() const {
  std::lock_guard<std::mutex> lock(threadMutex_);
  return sensorThread_.joinable();
}

bool TReaderDevice::WatcherThreadRunning() const {
  std::lock_guard<std::mutex> lock(threadMutex_);
  return watcherThread_.joinable();
}

// ---- device events ---------------------------------------------------------

namespace {

// The frame and document position of a video event's data.
const TResultContainer* PickFrame(void* data, const void** position) {
  *position = nullptr;
  const auto* single = static_cast<const TResultContainer*>(data);
  // The data may be one container or a list. It is taken as one container when it has type 1 and a
  // buffer value large enough to be an address.
  if (single->result_type == 1 && reinterpret_cast<uintptr_t>(single->buffer) >= 256) return single;
  uint32_t count = 0;
  std::memcpy(&count, data, 4);
  // The own readers' library hands a TResultContainerList: its array holds
  // the containers themselves (the frame and the document position), not
  // pointers to them. Reading its records as pointers would dereference the
  // first container's type and light words.
  const TResultContainer* list = nullptr;
  std::memcpy(&list, static_cast<uint8_t*>(data) + 4, sizeof list);
  if (count == 0 || reinterpret_cast<uintptr_t>(list) <= 256) return nullptr;
  const TResultContainer* frame = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const TResultContainer* c = &list[i];
    // With several frames in the list the last one is used. Without a frame null is returned, and
    // CommonCallback drops the event even if a position was found.
    if (c->result_type == 1) frame = c;
    // A position record too short to read is taken as none.
    if (c->result_type == 86 && c->buf_length >= sizeof(TVideoDetectionData)) *position = c->buffer;
  }
  return frame;
}

}  // namespace

void TReaderDevice::CommonCallback(uint64_t handle, uint32_t type, int32_t index, void* data) {
  TAVRIN_FUNCTION_SCOPE_NAMED("::CommonCallback");
  TReaderHost* host = reader_hooks::Host();
  if (!host) {
    fs_.log(lvl::Error, "No Lumtar40 object");
    return;
  }
  TReaderDevice* reader = host->FindReaderByHandle(handle);
  if (!reader) return;
  // The library's reader-callback lock, built at start-up with the API lock.
  std::lock_guard<std::recursive_mutex> lock(common::modularity::ReaderCallbackMutex());
  // The object let the reader libraries go meanwhile (the process is ending).
  if (reader_hooks::Host() != host) return;
  fs_.log("device handle: {}", handle);
  switch (type) {
    case reader_event::kSensor:
      fs_.log("type: KRVXCB_SENSOR");
      host->UpdateDocumentStatus(index, reader);
      break;
    case reader_event::kVideoFrame:
    case reader_event::kVideoFrameAll: {
      fs_.log(type == reader_event::kVideoFrame ? "type: KRVXCB_FVS" : "type: KRVXCB_FVS_ALL");
      if (!reader->connectedMark || !data) break;
      const void* position = nullptr;
      const TResultContainer* frame = PickFrame(data, &position);
      if (!frame) break;
      if (type == reader_event::kVideoFrameAll) {
        // In the fuller event the frame's list_idx holds the document state, so the status is
        // updated before the frame itself is handed over.
        const auto state = static_cast<int32_t>(frame->list_idx);
        host->UpdateDocumentStatus(state, reader);
        host->VideoDetectionState(state);
      }
      host->VideoFrame(frame, reader, position);
      break;
    }
    case reader_event::kDetached:
      fs_.log("type: KRVXCB_USBDEATTACH");
      host->DeviceDetached(reader);
      break;
    case reader_event::kAttached:
      fs_.log("type: KRVXCB_USBATTACH");
      break;
    case reader_event::kContainerList: {
      fs_.log("type: KRVXCB_CONTAINER_LIST");
      auto* list = static_cast<TResultContainerList*>(data);
      if (!reader->connectedMark || !list || list->Count == 0 || !list->List) break;
      host->ContainerList(list, reader);
      break;
    }
    case reader_event::kFrameArrived:
      fs_.log("type: KRVXCB_GETFRAMES");
      reader->FrameArrived(index, host->AcquisitionEvents());
      break;
    default:
      fs_.log("unhandled event type: {}", type);
      break;
  }
}

int32_t TReaderDevice::FramesForLight(uint32_t light) const {
  // Group J readers with flag 0x100 shoot two frames whatever the light. For other readers the low
  // bits are tested as a mask but the high values as a whole: flag 0x100 doubles lights 2, 4 and
  // 6, while light 128 needs flag 0x400.
  if ((deviceFlags & 0x100) && IsModelGroupJ()) return 2;
  if ((deviceFlags & 0x100) && (light == 0x800000 || (light & 6))) return 2;
  if ((deviceFlags & 0x200) && (light == 0x1000000 || (light & 0x18))) return 2;
  if ((deviceFlags & 0x400) && light == 128) return 2;
  return 1;
}

void TReaderDevice::FrameArrived(int32_t index, SignalFlags& events) {
  if (index == 0) events.Set(acquisition_event::kFirstFrame);
  std::vector<uint32_t> expanded;
  for (size_t i = 0; i < requestedFrameLights.size(); ++i) {
    uint32_t light = static_cast<uint32_t>(requestedFrameLights[i]);
    // A zero entry takes over the light before it, with the same frame count, and so keeps that
    // light pending. Requested lights 24, 0, 6 at one frame a light become 24, 24, 6.
    if (light == 0 && i > 0) light = static_cast<uint32_t>(requestedFrameLights[i - 1]);
    for (int32_t f = FramesForLight(light); f > 0; --f) expanded.push_back(light);
  }
  const auto n = static_cast<int64_t>(expanded.size());
  const int64_t k = static_cast<int64_t>(index) + 1;
  // The last frame, or an index past it, sets all three flags, requested or not, so a wait on any
  // of them ends. An empty request gets here with index 0.
  if (k >= n) {
    events.Set(acquisition_event::kInfraredDone);
    events.Set(acquisition_event::kWhiteDone);
    events.Set(acquisition_event::kUltravioletDone);
    return;
  }
  bool infrared = false, white = false, ultraviolet = false;
  for (uint32_t light : expanded) {
    infrared |= (light & 0x1000018u) != 0;
    white |= (light & 0x4800006u) != 0;
    ultraviolet |= (light & 0x80u) != 0;
  }
  int64_t start = k;
  // k is the next frame to come. When its light is 0, the frame just arrived is counted as pending
  // too, so its group is not reported done yet.
  if (expanded[static_cast<size_t>(k)] == 0 && k >= 1) start = index;
  bool infraredPending = false, whitePending = false, ultravioletPending = false;
  for (int64_t j = start; j < n; ++j) {
    const uint32_t light = expanded[static_cast<size_t>(j)];
    infraredPending |= (light & 0x1000018u) != 0;
    whitePending |= (light & 0x4C00006u) != 0;
    ultravioletPending |= (light & 0x80u) != 0 || light == 0;
  }
  // A group is done when it was requested and no pending frame belongs to it. With 24, 24, 6,
  // index 0 reports no group, index 1 reports infrared, and index 2 takes the early return with
  // all three. Later frames may set a flag again.
  if (infrared && !infraredPending) events.Set(acquisition_event::kInfraredDone);
  if (white && !whitePending) events.Set(acquisition_event::kWhiteDone);
  if (ultraviolet && !ultravioletPending) events.Set(acquisition_event::kUltravioletDone);
}
