/*
 * Runs the polling thread that the document sensors share and reports each change of state through
 * a callback or a named event. ThreadMain asks the derived class for its timing and samples, and
 * compares each result with lastState_. Two locks divide the work: the device lock covers hardware
 * access, while threadMutex_ guards only the pause and quit flags. A thread starts paused, samples
 * between Resume and Pause, and is joined by EndThread.
 */
#include "korvane/sensors/FamilySensor.h"

#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "platform/named_objects.h"

namespace ci {

using hwdeviceqzt::CiLog;

// Derived destructors call EndThread themselves, because the thread uses their virtual methods and
// members, which no longer exist when this destructor runs.
FamilySensor::~FamilySensor() { EndThread(); }

int32_t FamilySensor::GetState(int32_t* state) {
  if (!state) return korvane::hw::kBadArgument;
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  *state = lastState_.load();
  return 0;
}

int32_t FamilySensor::GetAuxState(int32_t* state) {
  if (!state) return korvane::hw::kBadArgument;
  *state = 0;
  return 0;
}

bool FamilySensor::HasThread() const { return thread_.joinable(); }

// `usb` must not be null. A device without the IUsbDevice interface supplies its own lock and
// leaves transport_ null.
std::recursive_mutex* FamilySensor::LockOf(korvane::hw::UsbDeviceCommon* usb) {
  auto* transport = dynamic_cast<hwdeviceqzt::IUsbDevice*>(usb);
  transport_ = transport;
  return transport ? transport->GetLock() : &usb->DeviceLock();
}

// Needs reader_ to be set. An event that cannot be created is only logged, since states can still
// be reported through a callback.
int32_t FamilySensor::CreateEvent(const char* className) {
  if (event_.valid) return 0;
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
  if (!event_.valid) CiLog("{}::PrepareThread: Event DOCUMENT_PRESENCE_EVENT NOT created ", className);
  return 0;
}

// The flags are set before the thread exists, so it cannot see old values. Callers check HasThread
// first: assigning over a joinable std::thread ends the program.
void FamilySensor::StartThread() {
  {
    std::lock_guard<std::mutex> control(threadMutex_);
    pause_ = true;
    quit_ = false;
  }
  thread_ = std::thread(&FamilySensor::ThreadMain, this);
}

// Clearing the pause and notifying wakes the thread from any of its waits. It must not be called
// on the polling thread, which cannot join itself. The event is closed after the join because the
// thread may signal it until then.
void FamilySensor::EndThread() {
  {
    std::lock_guard<std::mutex> control(threadMutex_);
    quit_ = true;
    pause_ = false;
  }
  threadSignal_.notify_all();
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread();
  korvane::ClosePassportEvent(event_);
}

void FamilySensor::Resume() {
  {
    std::lock_guard<std::mutex> control(threadMutex_);
    pause_ = false;
  }
  threadSignal_.notify_all();
}

void FamilySensor::Pause() {
  {
    std::lock_guard<std::mutex> control(threadMutex_);
    pause_ = true;
  }
  threadSignal_.notify_all();
}

bool FamilySensor::Paused() {
  std::lock_guard<std::mutex> control(threadMutex_);
  return pause_ || quit_;
}

int32_t FamilySensor::Diode(uint32_t colour, uint8_t diode, uint8_t parameter) {
  if (!light_) return kSensorNoInterface;
  korvane::hw::IndicatorDiode record{colour, diode, parameter};
  return light_->ExecuteCommand(5, &record);
}

// A registered holder takes precedence over the event: even if it contains no callback, the event
// is not set.
void FamilySensor::Notify(int32_t state, uint64_t handle, const char* callbackLog, const char* eventLog) {
  SensorCallbackHolder* holder = holder_.load();
  if (holder) {
    if (SensorCallback callback = holder->load()) {
      CiLog("{} ({})", callbackLog, state);
      callback(handle, KRVXCB_SENSOR, state, nullptr);
    }
  } else if (event_.handle) {
    CiLog("{} ({})", eventLog, state);
    platform::named::Objects().setEvent(event_.handle);
  }
}

// Only quitting cuts the period short; a pause followed by a resume within it does not bring the
// next sample forward. Once the period is over, a paused thread blocks here until it is resumed or
// ended.
bool FamilySensor::WaitForNextRound(std::chrono::milliseconds period) {
  std::unique_lock<std::mutex> control(threadMutex_);
  if (threadSignal_.wait_for(control, period, [this] { return quit_; })) return false;
  threadSignal_.wait(control, [this] { return quit_ || !pause_; });
  return !quit_;
}

void FamilySensor::ThreadMain() {
  const PollingConstants& c = Polling();
  CiLog("{}: START", c.threadName);
  bool go = true;
  {
    std::unique_lock<std::mutex> control(threadMutex_);
    go = !threadSignal_.wait_for(control, c.startDelay, [this] { return quit_; });
  }
  const uint64_t handle = usb_ ? usb_->GetHandle() : 0;
  if (go) {
    std::unique_lock<std::mutex> control(threadMutex_);
    threadSignal_.wait(control, [this] { return quit_ || !pause_; });
    go = !quit_;
  }
  while (go) {
    std::chrono::milliseconds period = c.idlePeriod;
    // A busy device costs this round instead of blocking the thread, and the next attempt follows
    // after the idle period.
    std::unique_lock<std::recursive_mutex> device(*lock_, std::try_to_lock);
    // A stop that took the lock before this round is obeyed at once.
    if (device.owns_lock() && !Paused()) {
      BeforeSample();
      int32_t state = lastState_.load();
      const int32_t r = GetStateReal(&state);
      // The device lock is released before anything is reported, so the callback runs without this
      // thread holding it.
      device.unlock();
      if (r != 0) {
        CiLog("{}: GetStateReal error = {:#X}", c.threadName, static_cast<uint32_t>(r));
      } else {
        if (state == SS_DOCUMENT) {
          colour_ = c.colourPresent;
          period = c.presentPeriod;
        } else if (state == SS_NO_DOCUMENT) {
          colour_ = c.colourFree;
        } else if (state == SS_INSIDE && c.colourInside != 0) {
          colour_ = c.colourInside;
        } else {
          CiLog("{}: unexpected state {}", c.threadName, state);
        }
        // A state logged as unexpected is still reported if it differs, with the colour left
        // unchanged. The diode is skipped when the device is busy and is not tried again until the
        // next change.
        if (state != lastState_.load()) {
          if (c.indicator && indicatorOff_.load() == 0) {
            std::unique_lock<std::recursive_mutex> diode(*lock_, std::try_to_lock);
            if (diode.owns_lock()) Diode(colour_, 0, 0);
          }
          std::string callbackLog = std::string(c.threadName) + ": Run Callback";
          std::string eventLog = std::string(c.threadName) + ": Set event";
          Notify(state, handle, callbackLog.c_str(), eventLog.c_str());
          // The state is stored after the notification, so GetState called from within the
          // callback still returns the previous one.
          lastState_ = state;
        }
      }
    } else if (device.owns_lock()) {
      device.unlock();
    }
    go = WaitForNextRound(period);
  }
  CiLog("{}: END", c.threadName);
  // Clearing the flag lets RunSensor work again after a new thread has been prepared.
  running_ = false;
}

}  // namespace ci
