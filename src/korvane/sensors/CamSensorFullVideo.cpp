// The full-frame video document sensor: start and stop, the park handshake
// with its detection thread, the detection cycle and the command entry.
#include "korvane/sensors/CamSensorFullVideo.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "common/threads/ReplaceableThreadStarter.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/ImagingCommands.h"
#include "korvane/CameraTables.h"
#include "korvane/chips/VideoChip.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/videodetect/FullVideoSensor.h"
#include "korvane/sensors/ControllerCommands.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/named_objects.h"

namespace ci {

using hwdeviceqzt::CiLog;
using namespace controller;

namespace {


constexpr uint32_t kResultRawImage = 1;
constexpr uint32_t kResultDocumentPositionVD = 86;

constexpr int32_t kModuleStart = 1400;
constexpr int32_t kModuleStop = 1401;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The position a new sensor answers before any detection: centred at 0.5, 0.5 with angle and area
// 1. ClearPosition later leaves zeros instead, so the two can be told apart.
DocumentPositionRecord InitialPosition() {
  DocumentPositionRecord r{};
  r.corners[0] = 0.5f;
  r.corners[1] = 0.5f;
  r.angle = 1.0f;
  r.area = 1.0f;
  return r;
}

// Saturated difference a - b over `count` bytes into `out`.
void Subtract(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t count) {
  // Negative differences become 0 instead of wrapping: 200 - 50 gives 150, while 50 - 200 gives 0
  // and not 106. Each byte is read before it is written, so `out` may be the same buffer as `a` or
  // `b`; the callers rely on that.
  for (size_t i = 0; i < count; ++i) out[i] = a[i] > b[i] ? static_cast<uint8_t>(a[i] - b[i]) : 0;
}

// The rows of an 8-bit decoded image as W x H top-down bytes; false when the
// image is not an 8-bit image of that size.
bool DecodedToGrey(const TResultContainer* c, int32_t w, int32_t h, std::vector<uint8_t>& out) {
  if (!c || c->result_type != kResultRawImage || !c->buffer) return false;
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
  if (!raw->bmi || !raw->bits) return false;
  const BITMAPINFOHEADER& hd = raw->bmi->bmiHeader;
  const int32_t height = hd.biHeight < 0 ? -hd.biHeight : hd.biHeight;
  if (hd.biBitCount != 8 || hd.biWidth != w || height != h) return false;
  // Bitmap rows are padded to a multiple of four bytes: for w = 750, (6000 + 31) / 32 = 188 words,
  // so 752 bytes a row. The output is packed without that padding.
  const size_t stride = ((static_cast<size_t>(w) * 8 + 31) / 32) * 4;
  out.resize(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    // A positive biHeight means the rows are stored bottom-up: with h = 480, output row 0 is read
    // from stored row 479. A negative height is already top-down.
    const int32_t row = hd.biHeight < 0 ? y : h - 1 - y;
    std::memcpy(out.data() + static_cast<size_t>(y) * w, raw->bits + stride * row, w);
  }
  return true;
}

// The inverse of DecodedToGrey, with the same padding and row order. It checks nothing, so the
// container must be one that DecodedToGrey has accepted with the same `w` and `h`.
void GreyToDecoded(const uint8_t* grey, int32_t w, int32_t h, TResultContainer* c) {
  auto* raw = reinterpret_cast<TRawImageContainer*>(c->buffer);
  const BITMAPINFOHEADER& hd = raw->bmi->bmiHeader;
  const size_t stride = ((static_cast<size_t>(w) * 8 + 31) / 32) * 4;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t row = hd.biHeight < 0 ? y : h - 1 - y;
    std::memcpy(raw->bits + stride * row, grey + static_cast<size_t>(y) * w, w);
  }
}

// Decodes the length-prefixed JPEG in `buffer`; null when it does not give
// a raw image.
TResultContainer* DecodeJpeg(const uint8_t* buffer, uint32_t size) {
  if (!buffer || size < 4) return nullptr;
  uint32_t length = 0;
  std::memcpy(&length, buffer, 4);
  // The prefix comes from the frame data, so it is held against the buffer: of 100 bytes at most
  // 96 can be JPEG. An empty image is refused as well.
  if (length == 0 || length > size - 4) return nullptr;
  imaging::ImageDecodeRequest request{buffer + 4, length, 24};
  TResultContainer* out = nullptr;
  imaging::ImagingParamBlock block{&request, &out};
  if (imaging::ExecuteCommand(imaging::kCommandDecode, &block) != 0 || !out ||
      out->result_type != kResultRawImage)
    return nullptr;
  return out;
}

// Built at its first use and shared, so that a starter set through SetFullVideoThreadStarter is
// the one StartSensorThread goes through.
common::threads::ReplaceableThreadStarter<std::function<void()>>& Starter() {
  static common::threads::ReplaceableThreadStarter<std::function<void()>> s;
  return s;
}

std::thread StartSensorThread(std::function<void()> body) {
  return Starter().Start([](std::function<void()> b) { return std::thread(std::move(b)); }, std::move(body));
}

}  // namespace

// Takes effect for threads started afterwards; a detection thread that already runs is left as it
// is.
void SetFullVideoThreadStarter(FullVideoThreadStarter starter) { Starter().Replace(std::move(starter)); }

int32_t GetVideoDetectionDeviceCode(uint32_t, uint32_t) {
  // No reader model of this family has a tuned detection profile yet: the
  // module runs with its defaults.
  return 0;
}

// Prepares what stays the same in every undecoded frame passed to the callbacks; FrameCallbacks
// fills in width, height, image size and pixels. `raw_` and `list_` point into this very object,
// so a bytewise copy of it would refer to the first one.
CCamSensorFullVideo::CCamSensorFullVideo() : position_(InitialPosition()) {
  bitmap_.bmiHeader.biSize = 40;
  bitmap_.bmiHeader.biPlanes = 1;
  bitmap_.bmiHeader.biBitCount = 8;
  bitmap_.bmiHeader.biClrUsed = 256;
  bitmap_.bmiHeader.biClrImportant = 256;
  // An identity palette: index i shows as grey (i, i, i), so 8-bit pixel values can be used as
  // brightness directly.
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<BYTE>(i);
    bitmap_.bmiColors[i] = RGBQUAD{v, v, v, 0};
  }
  raw_.bmi = &bitmap_;
  list_.Count = 2;
  list_.List = containers_.data();
}

// The thread is joined before the event is closed, because Signal sets that event from the thread.
CCamSensorFullVideo::~CCamSensorFullVideo() {
  EndThread();
  korvane::ClosePassportEvent(event_);
}

// Wakes the thread from each place where it can wait (a timed wait, the park, a frame grab) and
// joins it. The caller must not hold the device lock, which the thread's own commands take, and
// must not be a callback, since those run on the thread to be joined. Without a thread the call
// does no harm.
void CCamSensorFullVideo::EndThread() {
  {
    std::lock_guard<std::mutex> g(enableMutex_);
    enabled_ = false;
  }
  enableSignal_.notify_all();
  {
    std::lock_guard<std::mutex> g(pauseMutex_);
    // `quit_` ends the park whatever `pause_` says; Park then answers false and ThreadMain leaves
    // its loop.
    quit_ = true;
    pause_ = false;
  }
  pauseSignal_.notify_all();
  suspendRequest_ = 1;
  if (frameWait_ && frameWait_->mutex && frameWait_->condition) {
    // The request is raised first and the signal given under the waiter's mutex, so that a thread
    // between its check and its wait does not miss it.
    std::lock_guard<std::mutex> g(*frameWait_->mutex);
    frameWait_->condition->notify_all();
  }
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread();
  suspendRequest_ = 0;
}

// The high byte of the version is the generation, the low byte the revision within it: 0x250C
// belongs to the list and 0x250B does not. Initialize stops the controller's own sensing on the
// listed versions.
bool CCamSensorFullVideo::HardwareSensor() const {
  const uint16_t v = version_;
  return (v >= 0x250C && v <= 0x25FF) || (v >= 0x2A01 && v <= 0x2AFF) || (v >= 0x2B03 && v <= 0x2BFF) ||
         (v >= 0x2C01 && v <= 0x2CFF) || (v >= 0x2F01 && v <= 0x2FFF) || (v >= 0x3001 && v <= 0x30FF) ||
         (v >= 0x3200 && v <= 0x32FF);
}

// The list of HardwareSensor without generation 0x2B, less five device types. A controller of
// version 0x2B03 is therefore stopped by Initialize but not started again by Uninitialize.
bool CCamSensorFullVideo::RestartsDetectionAtEnd() const {
  const uint16_t v = version_;
  const bool listed = (v >= 0x250C && v <= 0x25FF) || (v >= 0x2A01 && v <= 0x2AFF) ||
                      (v >= 0x2C01 && v <= 0x2CFF) || (v >= 0x2F01 && v <= 0x2FFF) ||
                      (v >= 0x3001 && v <= 0x30FF) || (v >= 0x3200 && v <= 0x32FF);
  const uint32_t t = deviceType_;
  return listed && t != 2 && t != 5 && t != 23 && t != 32 && t != 67;
}

// --- controller operations -------------------------------------------------

int32_t CCamSensorFullVideo::Command(uint8_t command, uint8_t argument, const char* name) {
  if (!lock_) return kSensorNoLock;
  // The lock is recursive, so that Calibrate and GetStateHardReal can hold it over a whole
  // sequence and still send their commands through here.
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!i2c_) return kSensorNoInterface;
  const uint8_t bytes[2] = {command, argument};
  const int32_t r = i2c_->Write(kControllerAddress, bytes, 2);
  if (r != 0) CiLog("CCamSensorFullVideo::{}: Error of send command", name);
  return r;
}

int32_t CCamSensorFullVideo::SwitchOn() {
  const int32_t r = Command(kSwitchOn, 0x00, "SwitchOn");
  // The wait follows a failed command too. Calibrate adds 150 ms of its own, so there the
  // controller gets 300 ms before the next request.
  SleepMs(150);
  return r;
}

int32_t CCamSensorFullVideo::ShutDown() { return Command(kShutDown, 0x00, "ShutDown"); }

int32_t CCamSensorFullVideo::StartSens() {
  const int32_t r = Command(kSense, 0x01, "StartSens");
  // The flag changes only when the controller took the command. After a failed start it stays
  // false, and Cycle tries again when it next needs the controller.
  if (r == 0) controllerStarted_ = true;
  return r;
}

int32_t CCamSensorFullVideo::StopSens() {
  const int32_t r = Command(kSense, 0x00, "StopSens");
  if (r == 0) controllerStarted_ = false;
  return r;
}

// Writes the request byte and reads the two-byte answer under one hold of the lock, so that no
// other command comes between them. `*state` is written only after a good read: on a bus error the
// caller keeps its earlier value, which matters in Cycle and ControllerStep, as they go on without
// looking at the result.
int32_t CCamSensorFullVideo::GetStateHardReal(int32_t* state) {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!i2c_) return kSensorNoInterface;
  const uint8_t request = kStateRequest;
  int32_t r = i2c_->Write(kControllerAddress, &request, 1);
  if (r != 0) {
    CiLog("CCamSensorFullVideo::GetStateHardReal: Error of send command");
    return r;
  }
  uint8_t bytes[2] = {};
  r = i2c_->Read(kControllerAddress, bytes, 2);
  if (r != 0) return r;
  *state = bytes[0] == kDocumentByte ? SS_DOCUMENT : SS_NO_DOCUMENT;
  const uint8_t g = static_cast<uint8_t>(version_ >> 8);
  // Only these three generations treat the byte as an error; for the others it passes as an
  // ordinary answer. `*state` has already been written at this point.
  if ((g == 0x2A || g == 0x2B || g == 0x2C) && bytes[0] == kNotCalibratedByte) {
    CiLog("CCamSensorFullVideo::GetStateHardReal: ERROR - QK61 or QR61 sensor is not calibrated!");
    return -26;
  }
  // The controller asks for a recalibration: it is shut down, given 300 ms, switched on and
  // calibrated by Calibrate, and given another 300 ms. Calibrate may come back into this method
  // for its document check. The device lock is held all the while, so other users of the reader
  // wait.
  if (bytes[0] == kRecalibrateByte) {
    r = ShutDown();
    if (r != 0) return r;
    SleepMs(300);
    r = Calibrate();
    if (r != 0) return r;
    SleepMs(300);
  }
  return 0;
}

int32_t CCamSensorFullVideo::Calibrate() {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = SwitchOn();
  if (r != 0) return r;
  SleepMs(150);
  const uint8_t g = static_cast<uint8_t>(version_ >> 8);
  // Generations 0x2A, 0x2C and 0x32 are done once switched on. The others get an explicit
  // calibration, for which the reader must be empty, so a document answers kDocumentInReader and
  // nothing is calibrated.
  if (g != 0x2A && g != 0x2C && g != 0x32) {
    int32_t state = 0;
    r = GetStateHardReal(&state);
    if (r != 0) return r;
    if (state == SS_DOCUMENT) {
      CiLog("CCamSensorFullVideo::Calibrate(): Need to remove document");
      return korvane::hw::kDocumentInReader;
    }
    r = Command(kCalibrateSens, 0x00, "CalibrateSens");
    if (r != 0) return r;
    SleepMs(100);
  }
  return 0;
}

int32_t CCamSensorFullVideo::DoTimerCmd(uint8_t command) {
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!transport_) return kSensorNoInterface;
  // The default stands unless the settings supply another value. The timeout travels in one byte,
  // so values up to 255 arrive unchanged, while 300 would go out as 44.
  uint32_t timeout = kDefaultTimeout;
  korvane::ReadWatchDogTimerTimeout(&timeout);
  const uint8_t bytes[3] = {kTimerCommand, command, static_cast<uint8_t>(timeout)};
  const int32_t r = transport_->SendCommand(bytes, 3, nullptr, 0);
  if (r != 0) CiLog("CCamSensorFullVideo::DoTimerCmd: Error of send command");
  return r;
}

int32_t CCamSensorFullVideo::Diode(uint32_t colour, uint8_t diode, uint8_t parameter) {
  if (!light_) return kSensorNoInterface;
  korvane::hw::IndicatorDiode record{colour, diode, parameter};
  return light_->ExecuteCommand(5, &record);
}

int32_t CCamSensorFullVideo::SetLights(int32_t mode) { return light_ ? light_->SetLight(mode, 255, true) : 0; }

// Asked anew at each use because the frame mode can change while the sensor runs. Buffers are
// sized in RunSensor, so Cycle compares the size again before it grabs a frame.
int32_t CCamSensorFullVideo::DetectionVideoMode() {
  int32_t mode = 0;
  if (chip_) chip_->GetVideoModeFor(frameMode_.load(), &mode);
  return mode;
}

// --- life ------------------------------------------------------------------

int32_t CCamSensorFullVideo::Initialize(korvane::hw::IReaderDevice* device, bool prepare) {
  hardwareOnly_ = false;
  if (!device) return korvane::hw::kBadArgument;
  korvane::hw::UsbDeviceCommon* usb = device->GetUsbDevice();
  if (!usb) {
    CiLog("CCamSensorFullVideo::Initialize: ERROR - USBDevice interface is nullptr");
    return kSensorNoInterface;
  }
  auto* chip = dynamic_cast<IVideoChip*>(device->GetVideoChip());
  if (!chip) {
    CiLog("CCamSensorFullVideo::Initialize: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  korvane::hw::ILight* light = device->GetLight(false);
  if (!light) {
    CiLog("CCamSensorFullVideo::Initialize: ERROR - Light interface is nullptr");
    return kSensorNoInterface;
  }
  auto* i2c = dynamic_cast<hwdeviceqzt::II2C*>(device->GetI2C());
  if (!i2c) {
    CiLog("CCamLight::Initialize: ERROR - I2C interface is nullptr");
    return kSensorNoInterface;
  }
  auto* transport = dynamic_cast<hwdeviceqzt::IUsbDevice*>(usb);
  // A reader whose USB object is not an IUsbDevice still works under the lock of the common
  // device; DoTimerCmd then answers kSensorNoInterface.
  std::recursive_mutex* lock = transport ? transport->GetLock() : &usb->DeviceLock();
  if (!lock) return kSensorNoLock;
  // A thread of an earlier start reads these; the sensor belongs to one
  // reader, so they only change from null to their value.
  if (lock_ != lock) lock_ = lock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (reader_ != device) reader_ = device;
  if (usb_ != usb) usb_ = usb;
  if (transport_ != transport) transport_ = transport;
  if (chip_ != chip) chip_ = chip;
  if (light_ != light) light_ = light;
  if (i2c_ != i2c) i2c_ = i2c;
  handle_ = usb_->GetHandle();

  uint32_t type = 0;
  int32_t r = device->ReadDeviceParam(4, &type);
  if (r != 0) return r;
  deviceType_ = type;
  r = light_->GetVersion(&version_, false);
  if (r != 0) return r;
  r = chip_->GetVersion(&chipVersion_, &chipSubVersion_);
  if (r != 0) {
    CiLog("CCamSensorFullVideo::PrepareThread: ERROR - GetVersion()");
    return r;
  }

  // The device type is set before the module starts. An error code from the start ends the
  // initialization with kModuleNotStarted, while an exception is only logged and the
  // initialization goes on.
  try {
    int32_t code = GetVideoDetectionDeviceCode(deviceType_, chipVersion_);
    fullvideosensor::processFunc(fullvideosensor::eVD_SetDeviceType, &code, nullptr, nullptr, nullptr, nullptr);
    char* out = nullptr;
    if (common::modularity::ModuleOrchestrator::Instance().Call(kModuleStart, nullptr, nullptr, nullptr, &out) != 0)
      return kModuleNotStarted;
  } catch (const std::exception&) {
    CiLog("CCamSensorFullVideo::Initialize() Exception cathced!");
  }

  // Needs `version_`, which was read from the light board above. A controller that cannot be
  // stopped fails the whole initialization.
  if (HardwareSensor()) {
    r = StopSens();
    if (r != 0) return r;
  }
  return prepare ? PrepareThread() : 0;
}

// Creates the presence event, binds the frame wait of the video chip and starts the thread. The
// event and the thread are kept if they exist already, so a second call adds neither. Initialize
// must have set the lock and the reader.
int32_t CCamSensorFullVideo::PrepareThread() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t result = 0;
  if (!event_.valid) {
    uint8_t plain = 0;
    reader_->GetPlainEventName(&plain);
    if (plain) {
      korvane::CreatePassportEvent(event_, nullptr);
    } else {
      // A GUID that cannot be read names the event with zeros.
      uint8_t guid[32] = {};
      // A failed read does not stop the preparation: the event and the thread are still made, and
      // the error is answered at the end.
      result = reader_->ReadDeviceParam(1, guid);
      if (result != 0) std::memset(guid, 0, sizeof(guid));
      korvane::CreatePassportEvent(event_, guid);
    }
    if (!event_.valid) CiLog("CCamSensorFullVideo::PrepareThread: Event DOCUMENT_PRESENCE_EVENT NOT created ");
  }
  void* shared = nullptr;
  // Gives the chip the address of `suspendRequest_` and takes its wait signal in return. Through
  // this pair StopSensor and EndThread can interrupt a frame grab, so it is set up before the
  // thread starts.
  chip_->BindFullVideoSensor(&suspendRequest_, &shared);
  frameWait_ = static_cast<FrameWaitSignal*>(shared);
  if (!thread_.joinable()) {
    {
      std::lock_guard<std::mutex> g(pauseMutex_);
      // The new thread must find `pause_` set: it then stops at its first park until RunSensor
      // lets it go.
      pause_ = true;
      quit_ = false;
    }
    {
      std::lock_guard<std::mutex> g(enableMutex_);
      enabled_ = true;
    }
    // Alive before it runs: a thread that ends at once clears it after.
    threadAlive_ = true;
    try {
      thread_ = StartSensorThread([this] { ThreadMain(); });
    } catch (const std::exception& e) {
      // No thread: the start is undone and answered, so that the sensor is
      // not run without its thread and a stop does not wait for a thread
      // that never parks.
      threadAlive_ = false;
      CiLog("CCamSensorFullVideo::PrepareThread: ERROR - the detection thread could not start: {}", e.what());
      return E_FAIL_RESULT;
    }
  }
  return result;
}

int32_t CCamSensorFullVideo::RunSensor() {
  if (!chip_) {
    CiLog("CCamSensorFullVideo::RunSensor: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Without this check a start would report success although nothing detects.
  if (!threadAlive_.load()) {
    CiLog("CCamSensorFullVideo::RunSensor: ERROR - the detection thread is not running");
    return E_FAIL_RESULT;
  }
  // A repeated start leaves a running detection alone and only attends to a pending watchdog
  // timer.
  if (!running_.load()) {
    const uint32_t zero = 0;
    int32_t r = reader_->WriteDeviceParam(11, &zero);
    if (r != 0) {
      CiLog("CCamSensorFullVideo: ERROR - could not set low bits");
      return r;
    }
    uint32_t jpeg = 0;
    chip_->ExecuteCommand(9, &jpeg);
    jpeg_ = jpeg != 0;
    const int32_t mode = DetectionVideoMode();
    int32_t w = 0, h = 0;
    uint32_t size = 0;
    korvane::GetVideoModeSize(mode, &w, &h, &size);
    // The buffers may be replaced here because `pause_` is still set, which keeps the thread from
    // getting past its park to a frame grab.
    if (frame_.size() != size) frame_.assign(size, 0);
    second_ = nullptr;
    secondSize_ = 0;
    // `secondSize_` stays 0 unless the chip supplies the buffer, and Cycle holds each unlit frame
    // against it before writing.
    if (size != 0 && chip_->GetFrameBuffer(&second_, size) == 0 && second_) secondSize_ = size;
    firstCycle_ = true;
    // A thread already waiting on the pause signal has passed the place where Park reads this
    // value, so it serves the 150 ms at its next park, before the first frame.
    waitTime_ = 150;
    if (assist_.load()) StartSens();
    {
      std::lock_guard<std::mutex> g(enableMutex_);
      // Must come before the thread is released: the last stop left the flag false, and with it
      // the timed waits would return at once.
      enabled_ = true;
    }
    enableSignal_.notify_all();
    running_ = true;
    {
      std::lock_guard<std::mutex> g(pauseMutex_);
      pause_ = false;
    }
    pauseSignal_.notify_all();
  }
  // StopSensor switched the watchdog off and left this mark; the timer resumes now that cycles
  // will reload it again.
  if (timerPending_.load()) {
    DoTimerCmd(kTimerStart);
    timerEnabled_ = true;
    timerPending_ = false;
  }
  return 0;
}

// Pauses the thread, cuts its waits short, and switches the lights off only once it has parked.
// The thread itself lives on for the next RunSensor. Do not call this from a sensor callback or
// with the device lock held: the wait for the park could then not end.
int32_t CCamSensorFullVideo::StopSensor() {
  if (!chip_) {
    CiLog("CCamSensorFullVideo::StopSensor: ERROR - VideoChip interface is nullptr");
    return kSensorNoInterface;
  }
  if (running_.load()) {
    {
      std::lock_guard<std::mutex> g(pauseMutex_);
      // Set before the waits are broken off, so that a thread coming out of one of them finds the
      // pause at its next check.
      pause_ = true;
    }
    pauseSignal_.notify_all();
    {
      std::lock_guard<std::mutex> g(enableMutex_);
      enabled_ = false;
    }
    enableSignal_.notify_all();
    suspendRequest_ = 1;
    if (frameWait_ && frameWait_->mutex && frameWait_->condition) {
      std::lock_guard<std::mutex> g(*frameWait_->mutex);
      frameWait_->condition->notify_all();
    }
    // The handshake: the thread parks before the lights go off. Without
    // the device lock, which the thread's own operations take.
    {
      std::unique_lock<std::mutex> g(suspendMutex_);
      // `threadAlive_` is part of the condition so that a thread that has ended, and will not park
      // again, does not hold up the stop.
      suspendSignal_.wait(g, [this] { return suspended_.load() != 0 || !threadAlive_.load(); });
    }
    // Lowered only after the park. Left raised, it would still ask the chip to break off the grabs
    // of the next run.
    suspendRequest_ = 0;
    if (frameWait_ && frameWait_->mutex && frameWait_->condition) {
      std::lock_guard<std::mutex> g(*frameWait_->mutex);
      frameWait_->condition->notify_all();
    }
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    SetLights(0);
    if (assist_.load()) StopSens();
    running_ = false;
  }
  if (timerEnabled_.load()) {
    // A parked thread sends no reloads, so the watchdog is stopped as well, and marked for
    // RunSensor to start again.
    DoTimerCmd(kTimerStop);
    timerEnabled_ = false;
    timerPending_ = true;
  }
  if (indicatorOff_.load() == 0) Diode(kColourIdle, 0, 0);
  return 0;
}

int32_t CCamSensorFullVideo::Uninitialize() {
  // The thread is ended and joined before the device lock is taken: its
  // controller requests and watchdog reloads take that lock.
  EndThread();
  // True when no Initialize got as far as the lock; there was then nothing to stop in the reader.
  if (!lock_) return kSensorNoLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  running_ = false;
  try {
    char* out = nullptr;
    common::modularity::ModuleOrchestrator::Instance().Call(kModuleStop, nullptr, nullptr, nullptr, &out);
  } catch (const std::exception&) {
    CiLog("CCamSensorFullVideo::Uninitialize() Exception cathced!");
  }
  korvane::ClosePassportEvent(event_);
  if (RestartsDetectionAtEnd()) {
    const int32_t r = StartSens();
    if (r != 0) return r;
  }
  // Comes after the join, when the detection thread can no longer be reading a decoded image.
  imaging::ReleaseAllAllocations();
  return 0;
}

// Answers the last state AnalyzeState reported, without asking the reader; GetAuxState does the
// same for the open or closed reader.
int32_t CCamSensorFullVideo::GetState(int32_t* state) {
  if (!state) return korvane::hw::kBadArgument;
  *state = lastState_.load();
  return 0;
}

int32_t CCamSensorFullVideo::GetAuxState(int32_t* state) {
  if (!state) return korvane::hw::kBadArgument;
  *state = readerOpen_.load();
  return 0;
}

DocumentPositionRecord CCamSensorFullVideo::Position() const {
  std::lock_guard<std::mutex> g(positionMutex_);
  return position_;
}

void CCamSensorFullVideo::ClearPosition() {
  std::lock_guard<std::mutex> g(positionMutex_);
  position_ = DocumentPositionRecord{};
}

void CCamSensorFullVideo::SetPositionRecord(const DocumentPositionRecord& record) {
  std::lock_guard<std::mutex> g(positionMutex_);
  position_ = record;
}

// What `data` must point to depends on the code: one byte for the indicator, timer and video
// codes, room for a whole DocumentPositionRecord for the position, a command record for the
// bounds, and a callback holder for the registrations. Unknown codes answer 0 and change nothing.
int32_t CCamSensorFullVideo::SwitchRFID(int32_t code, void* data) {
  if (!data) return korvane::hw::kBadArgument;
  auto* byte = static_cast<uint8_t*>(data);
  switch (code) {
    case SEN_INDICATOR_OFF: indicatorOff_ = *byte; return 0;
    case SEN_DOC_POSITION: {
      const DocumentPositionRecord p = Position();
      std::memcpy(data, &p, sizeof(p));
      return 0;
    }
    case SEN_DOC_BOUNDS: {
      const auto* record = static_cast<const DocBoundsCommand*>(data);
      return DocBoundsExecCommand(record->command, record->parameter, record->data);
    }
    // Only the value 1 switches the timer on; any other switches it off. Clearing the pending mark
    // keeps RunSensor from restarting a timer the host has just switched off.
    case SEN_SET_TIMER: {
      const bool enable = *byte == 1;
      DoTimerCmd(enable ? kTimerStart : kTimerStop);
      timerEnabled_ = enable;
      timerPending_ = false;
      return 0;
    }
    case SEN_GET_TIMER: *byte = timerEnabled_.load() ? 1 : 0; return 0;
    // The holder's address is kept, so the holder must outlive its use by the thread. As null
    // `data` is refused above, a host silences the reports by emptying the holder, not by passing
    // null.
    case SEN_SET_SENSORSTATE_CB: holder_ = static_cast<SensorCallbackHolder*>(data); return 0;
    case SEN_SET_VIDEOSENS_CB2:
      movingHolder_ = static_cast<SensorCallbackHolder*>(data);
      framesRegistered_ = true;
      return 0;
    case SEN_SET_VIDEOSENS_CB_ALL:
      everyFrameHolder_ = static_cast<SensorCallbackHolder*>(data);
      framesRegistered_ = true;
      return 0;
    case SEN_USES_VIDEO: *byte = 1; return 0;
    default: return 0;
  }
}

// --- the detection thread --------------------------------------------------

void CCamSensorFullVideo::WaitEnabled(int64_t ms) {
  std::unique_lock<std::mutex> g(enableMutex_);
  enableSignal_.wait_for(g, std::chrono::milliseconds(ms), [this] { return !enabled_; });
}

// An end of the thread counts as a pause, so that Cycle breaks off and reaches Park, which tells
// the two apart.
bool CCamSensorFullVideo::Paused() {
  std::lock_guard<std::mutex> g(pauseMutex_);
  return pause_ || quit_;
}

// The one place where the thread rests. It announces itself as parked, serves a pending delay,
// waits while paused, and answers false when the thread is to end.
bool CCamSensorFullVideo::Park(int point) {
  {
    std::lock_guard<std::mutex> g(suspendMutex_);
    // Announced before the delay below, so that a stop need not sit it out.
    suspended_.exchange(1);
  }
  suspendSignal_.notify_all();
  const int64_t wait = waitTime_.load();
  if (wait != 0) {
    if (point == 1)
      CiLog("CamFullVideoSensorThread:: Wait time1 {}", wait);
    else
      CiLog("CamFullVideoSensorThread:: Wait time2 {}", wait);
    WaitEnabled(wait);
    // Each delay is served once; later parks pass without one until somebody sets it again.
    waitTime_ = 0;
  }
  bool quit = false;
  {
    // Leaving the park under the pause mutex: a stop that set pause before
    // finds the thread still parked, one that comes later waits for the
    // next park.
    std::unique_lock<std::mutex> g(pauseMutex_);
    pauseSignal_.wait(g, [this] { return !pause_ || quit_; });
    quit = quit_;
    // The pause mutex is always taken before the suspend mutex here. Code that needs both must
    // keep this order, or the two sides can block each other.
    std::lock_guard<std::mutex> s(suspendMutex_);
    suspended_ = 0;
  }
  return !quit;
}

void CCamSensorFullVideo::ThreadMain() {
  WaitEnabled(1000);
  CiLog("CamFullVideoSensorThread: START");
  // State, wanted light and light-off flag live across the cycles, since a cycle often breaks off
  // halfway and the next one goes on from them.
  int32_t state = 0, needLight = 0, lightOffAfter = 0;
  Next next = Next::Top;
  while (next != Next::End) {
    // Only Next::Top passes the first park; Next::Pacing goes straight into the next cycle, which
    // has a park of its own.
    if (next == Next::Top && !Park(1)) break;
    next = Cycle(state, needLight, lightOffAfter);
  }
  CiLog("CamFullVideoSensorThread: END");
  running_ = false;
  {
    std::lock_guard<std::mutex> g(suspendMutex_);
    // Changed under the mutex StopSensor waits with, and then signalled, so that a stop waiting
    // for a park learns that none will come.
    threadAlive_ = false;
  }
  suspendSignal_.notify_all();
}

// One round: pace, report what is left over, park, ask the controller and the detection module,
// light and grab one or two frames, and evaluate them. Next::Top starts over through the park,
// Next::Pacing follows a completed round, and Next::End ends the thread.
CCamSensorFullVideo::Next CCamSensorFullVideo::Cycle(int32_t& S, int32_t& NL, int32_t& LOA) {
  // Pacing: without movement up to three 100 ms waits between frames.
  if (!pacingOff_.load()) {
    if (S == SS_MOVING) {
      // Movement resets the pacing. After it, quiet rounds wait 0, 100, 200 and then 300 ms each.
      waitsAllowed_ = 0;
    } else {
      while (waitsMade_ < waitsAllowed_) {
        ++waitsMade_;
        WaitEnabled(100);
      }
      if (waitsAllowed_ < 3) ++waitsAllowed_;
    }
    waitsMade_ = 0;
  }
  // Reports a state that an earlier round set but left unreported, such as a document the
  // controller saw between the two frames.
  if (AnalyzeState(S) == 1) {
    waitTime_ = 100;
    return Next::Top;
  }
  if (!Park(2)) return Next::End;

  // The chip calls are made here on the thread and not in RunSensor; the flag brings them back
  // after each new start.
  if (firstCycle_.load()) {
    const int32_t mode = DetectionVideoMode();
    chip_->SetVideoMode(mode);
    chip_->RestoreSettings(mode, kLightDetect, 1, 1);
    SleepMs(100);
    firstCycle_ = false;
  }
  DoTimerCmd(kTimerReload);

  const bool assist = assist_.load();
  // The controller is consulted only when the lamp is not left burning: either it goes off after
  // each frame, or it may stay on but the current light is 0.
  auto assistCheck = [&] { return assist && (LOA == 0 || (LOA == 1 && currentLight_.load() == 0)); };
  if (assistCheck()) {
    if (!controllerStarted_.load()) {
      StartSens();
      SleepMs(20);
    }
    GetStateHardReal(&controllerState_);
    // The controller's finding settles the matter without a frame. A document already known skips
    // the video detection; a new one loses the old position, which the controller cannot supply,
    // and is reported.
    if (controllerState_ == SS_DOCUMENT) {
      if (S == SS_DOCUMENT) {
        CiLog("CamFullVideoSensorThread:: Skip Videodetection");
        return Next::Top;
      }
      S = SS_DOCUMENT;
      ClearPosition();
      return ControllerStep(S);
    }
  }
  // The hardware-only mode acts together with the assist mode.
  if (hardwareOnly_.load() && assist) return ControllerStep(S);

  // Asks the module which light it wants and takes over the state and position it gives along with
  // that. False means the round is over, because the module failed or a document was just
  // reported. `r` starts at 1, so an exception counts as a failure.
  auto needLight = [&](int32_t& nl) -> bool {
    int32_t status = 0;
    DocumentPositionRecord pos{};
    int32_t r = 1;
    try {
      r = fullvideosensor::processFunc(fullvideosensor::eVD_GetNeedLight, &nl, &LOA, &status, &pos, nullptr);
    } catch (const std::exception&) {
      CiLog("CCamSensorFullVideo::IsDocumentAvailable Exception cathced!");
    }
    if (r != 0) {
      waitTime_ = 100;
      CiLog("CamFullVideoSensorThread:: NeedLight Alarm!!!, nRes = {:x}", static_cast<uint32_t>(r));
      return false;
    }
    S = SetDocumentPosition(status, pos, S);
    if (AnalyzeState(S) == 1) {
      waitTime_ = 100;
      return false;
    }
    return true;
  };
  if (!needLight(NL)) return Next::Top;

  // LM_IR and LM_IR_OFF_VD are wishes of the module, not light modes, and both use the detection
  // light; the second also asks for an unlit frame to subtract. Other values are passed on as the
  // light mode itself.
  int32_t light = NL;
  if (NL == fullvideosensor::LM_IR) {
    light = kLightDetect;
    // One frame only: a two-frame mode left from an earlier cycle would
    // subtract a stale unlit frame that this cycle never grabbed.
    twoFrame_ = false;
  } else if (NL == fullvideosensor::LM_IR_OFF_VD) {
    light = kLightDetect;
    twoFrame_ = true;
  } else {
    twoFrame_ = false;
  }
  currentLight_ = light;
  // The controller's sensing rests while the camera frames are taken; it is started again once the
  // frame has been evaluated.
  if (assist) StopSens();

  const int32_t mode = DetectionVideoMode();
  if (light_) {
    chip_->RestoreSettings(mode, light, 1, 1);
    SetLights(light);
    if (light != 0) {
      const uint32_t bit = light == 1 ? 1 : 0;
      reader_->WriteDeviceParam(11, &bit);
    }
  }
  // Checked between the slow steps so that a stop is answered soon. The lights may still be on
  // here; StopSensor switches them off after the park.
  if (Paused()) {
    CiLog("CamFullVideoSensorThread: suspend1");
    return Next::Top;
  }
  int32_t w = 0, h = 0;
  uint32_t size = 0;
  korvane::GetVideoModeSize(mode, &w, &h, &size);
  // The frame mode may have changed since RunSensor sized the buffer; a larger frame is refused
  // rather than written past its end.
  if (size == 0 || size > frame_.size() || chip_->GetRawFrame(frame_.data(), size) != 0) {
    CiLog("CamFullVideoSensorThread:: Could n't get frame1");
    return Next::Top;
  }
  if (Paused()) {
    CiLog("CamFullVideoSensorThread: suspend2");
    return Next::Top;
  }
  int32_t NL2 = NL;
  if (!needLight(NL2)) return Next::Top;
  // The module changed its mind during the grab, so the frame was taken under the wrong light. It
  // is dropped unevaluated and the next round starts with the new wish.
  if (NL2 != NL) {
    CiLog("CamFullVideoSensorThread:: break, new light needed");
    SetLights(0);
    NL = NL2;
    return Next::Top;
  }
  // The second frame is taken with the lights off, so that subtracting it leaves what the lamp
  // alone contributed. With the assist mode on, the dark interval also serves to ask the
  // controller.
  if (NL == fullvideosensor::LM_IR_OFF_VD && second_) {
    SetLights(0);
    if (assist) {
      StartSens();
      SleepMs(31);
      GetStateHardReal(&controllerState_);
      if (controllerState_ == SS_DOCUMENT && S != SS_DOCUMENT) {
        S = SS_DOCUMENT;
        ClearPosition();
        return Next::Top;
      }
      StopSens();
    }
    if (size > secondSize_ || chip_->GetRawFrame(second_, size) != 0) {
      CiLog("CamFullVideoSensorThread::Could n't get frame2");
      return Next::Top;
    }
  }
  // With the flag set the lamp stays lit into the next round, which spares switching it for each
  // frame.
  if (light_ && LOA == 0) SetLights(0);
  if (Paused()) {
    CiLog("CamFullVideoSensorThread: suspend3");
    return Next::Top;
  }
  S = IsDocumentAvailable(frame_.data(), NL, S);
  if (assistCheck() && !controllerStarted_.load()) {
    StartSens();
    SleepMs(20);
  }
  if (!assist) {
    if (AnalyzeState(S) == 1) {
      waitTime_ = 100;
      return Next::Top;
    }
    return Next::Pacing;
  }
  return ControllerStep(S);
}

// In hardware-only mode the controller's answer replaces the state. Otherwise it can only add a
// document, not take away one that the video detection found. Its answer has no geometry, so the
// stored position is cleared.
CCamSensorFullVideo::Next CCamSensorFullVideo::ControllerStep(int32_t& S) {
  GetStateHardReal(&controllerState_);
  if (hardwareOnly_.load()) {
    S = controllerState_;
    ClearPosition();
  } else if (controllerState_ == SS_DOCUMENT && S != SS_DOCUMENT) {
    S = SS_DOCUMENT;
    ClearPosition();
  }
  if (AnalyzeState(S) == 1) {
    waitTime_ = 100;
    return Next::Top;
  }
  return Next::Pacing;
}

// A registered holder replaces the event altogether: while its callback is empty, neither is used.
// The callback is read once into a local, so that a change between check and call cannot make it
// null.
void CCamSensorFullVideo::Signal(int32_t value, const char* callbackLog, const char* eventLog) {
  SensorCallbackHolder* holder = holder_.load();
  if (holder) {
    if (SensorCallback callback = holder->load()) {
      callback(handle_, KRVXCB_SENSOR, value, nullptr);
      CiLog(callbackLog, value);
    }
  } else {
    if (event_.handle) platform::named::Objects().setEvent(event_.handle);
    CiLog(eventLog);
  }
}

// Reports changes only, and answers 1 just for a change to a document: free to document gives 1,
// document to document 0, document to moving 0. The callers take 1 as a sign to pause before the
// next round.
int32_t CCamSensorFullVideo::AnalyzeState(int32_t S) {
  if (S == lastState_.load()) return 0;
  if (indicatorOff_.load() == 0 && (S == SS_NO_DOCUMENT || S == SS_DOCUMENT))
    Diode(S == SS_DOCUMENT ? kColourDocument : kColourFree, 0, 0);
  Signal(S, "CCamSensorFullVideo::AnalyzeState Run Callback sensor state = {}",
         "CCamSensorFullVideo::AnalyzeState: Set event");
  // Stored after the report, so a callback that calls GetState still gets the previous state.
  lastState_ = S;
  return S == SS_DOCUMENT ? 1 : 0;
}

// Stores the module's position and turns its status into a sensor state. A status without a
// counterpart updates the position but keeps the state; a detector that is not ready clears the
// position and counts as no document.
int32_t CCamSensorFullVideo::SetDocumentPosition(int32_t status, const DocumentPositionRecord& p, int32_t state) {
  if (status == eDocSt_NotReady) {
    ClearPosition();
    return SS_NO_DOCUMENT;
  }
  DocumentPositionRecord record = p;
  std::memset(record.reserved, 0, sizeof(record.reserved));
  SetPositionRecord(record);
  CiLog("CCamSensorFullVideo::IsDocumentAvailable: ({:5.3f}, {:5.3f}, {:5.3f}, {:5.3f}, {:5.3f}, {:5.3f}, {:5.3f}, "
        "{:5.3f}; {}, {:5.3f}); angle = {:5.3f}",
        p.corners[0], p.corners[1], p.corners[2], p.corners[3], p.corners[4], p.corners[5], p.corners[6],
        p.corners[7], p.docType, p.area, p.angle);
  switch (status) {
    case eDocSt_Ready: return SS_DOCUMENT;
    case eDocSt_MovingReady: return SS_MOVING;
    case eDocSt_UnknownDocPresent: return SS_INSIDE;
    default: return state;
  }
}

// Evaluates the grabbed frame and answers the new state. Any failure on the way, in decoding or in
// the module, answers the old state, so that one bad frame does not look like a removed document.
int32_t CCamSensorFullVideo::IsDocumentAvailable(uint8_t* frame, int32_t NL, int32_t state) {
  const int32_t mode = DetectionVideoMode();
  int32_t w = 0, h = 0;
  uint32_t size = 0;
  korvane::GetVideoModeSize(mode, &w, &h, &size);
  if (size == 0) return state;
  uint8_t* data = frame;
  TResultContainer* decoded = nullptr;
  if (jpeg_.load()) {
    // The compressed length is not known here, so the whole buffer is given as the limit and
    // DecodeJpeg takes the length from the prefix.
    decoded = DecodeJpeg(frame, static_cast<uint32_t>(frame_.size()));
    if (!decoded || !DecodedToGrey(decoded, w, h, jpegCopy_)) return state;
    if (twoFrame_) {
      // The next decode releases this one: keep a copy of it.
      TResultContainer* second = DecodeJpeg(second_, secondSize_);
      std::vector<uint8_t> secondGrey;
      if (!second || !DecodedToGrey(second, w, h, secondGrey)) return state;
      Subtract(jpegCopy_.data(), secondGrey.data(), secondGrey.data(), size);
      // The second decode's container is the one still alive: it carries to
      // the callbacks the lit frame or, with the difference asked for, the
      // difference, never the unlit frame it was decoded from.
      decoded = second;
      GreyToDecoded(differenceToCallback_.load() ? secondGrey.data() : jpegCopy_.data(), w, h, decoded);
      // Moves the difference into the member: `data` must stay valid after the local vector is
      // gone.
      jpegCopy_.swap(secondGrey);
    }
    data = jpegCopy_.data();
  } else if (twoFrame_ && second_) {
    // The difference overwrites the unlit frame in place, so `second_` has to be grabbed anew
    // before the next subtraction.
    Subtract(frame, second_, second_, size);
    data = second_;
  }

  int32_t status = 0, sleepTime = 0;
  DocumentPositionRecord pos{};
  fullvideosensor::VideoRawFrame descriptor{w, h, data, 7};
  int32_t light = NL;
  int32_t r = 1;
  try {
    r = fullvideosensor::processFunc(fullvideosensor::eVD_UpdateImage, &descriptor, &light, &status, &pos, &sleepTime);
  } catch (const std::exception&) {
    CiLog("CCamSensorFullVideo::IsDocumentAvailable Exception cathced!");
    r = 1;
  }
  if (r != 0) return state;
  lastStatus_ = status;

  int32_t open = 0;
  try {
    if (fullvideosensor::processFunc(fullvideosensor::eVD_IsReaderOpen, &open, nullptr, nullptr, nullptr, nullptr) ==
            0 &&
        open != readerOpen_.load()) {
      readerOpen_ = open;
      SensorCallbackHolder* holder = holder_.load();
      SensorCallback callback = holder ? holder->load() : nullptr;
      // Unlike Signal, this falls back to the event when a holder is registered but its callback
      // is empty.
      if (callback) {
        callback(handle_, KRVXCB_SENSOR, open != 0 ? SS_READER_OPEN : SS_READER_CLOSED, nullptr);
        CiLog("CSensorFullVideo: Run Callback SS_DOCUMENT_PRESENT");
      } else {
        if (event_.handle) platform::named::Objects().setEvent(event_.handle);
        CiLog("CSensorFullVideo: Set event SS_DOCUMENT_PRESENT");
      }
    }
  } catch (const std::exception&) {
    CiLog("CCamSensorFullVideo::IsDocumentAvailable Exception cathced!");
  }
  CiLog("CSensorFullVideo::IsDocumentAvailable: m_nCurrentDocResult = {}", status);
  state = SetDocumentPosition(status, pos, state);
  // For an undecoded frame the choice between the lit frame and the difference is made here; for a
  // JPEG it was made above, and the decoded container is used instead of these pixels.
  FrameCallbacks(status, differenceToCallback_.load() ? data : frame, w, h, decoded);
  return state;
}

void CCamSensorFullVideo::FrameCallbacks(int32_t status, uint8_t* pixels, int32_t w, int32_t h,
                                         TResultContainer* decoded) {
  SensorCallbackHolder* moving = movingHolder_.load();
  SensorCallbackHolder* every = everyFrameHolder_.load();
  // A host gets frames only when it has registered and a light is on, and then either for a moving
  // document or, with the every-frame holder, for each evaluated frame.
  if (!((status == eDocSt_MovingReady || every) && framesRegistered_.load() && currentLight_.load() != 0)) return;
  CiLog("CCamSensorFullVideo::IsDocumentAvailable: Prepare RawImage Container");
  TResultContainer& image = containers_[0];
  if (decoded) {
    // The container is copied, its pixel buffer is shared. The light and index set below change
    // the copy alone.
    image = *decoded;
  } else {
    BITMAPINFOHEADER& hd = bitmap_.bmiHeader;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biSizeImage = static_cast<DWORD>(((8 * w + 31) / 32) * 4 * h);
    // The pixels are lent, not copied; the next frame reuses the buffer, so a callback that wants
    // to keep them must take its own copy.
    raw_.bits = pixels;
    image = TResultContainer{};
    image.result_type = kResultRawImage;
    image.buf_length = sizeof(raw_);
    image.buffer = reinterpret_cast<uint8_t*>(&raw_);
  }
  const int32_t lightMode = currentLight_.load();
  image.light = lightMode == 2 || lightMode == 27 ? 24 : lightMode == 1 ? 6 : 0;
  image.list_idx = 0;
  TResultContainer& position = containers_[1];
  position = TResultContainer{};
  position.result_type = kResultDocumentPositionVD;
  position.buf_length = sizeof(DocumentPositionRecord);
  // The record is lent for the call; the thread is its only writer then.
  position.buffer = reinterpret_cast<uint8_t*>(&position_);
  list_.Count = 2;
  list_.List = containers_.data();
  // Called before the index is set below, so this holder gets index 0, while the every-frame
  // holder gets the status coded as 1, 2, 4 or 0. Both receive the same list, one after the other.
  if (status == eDocSt_MovingReady && moving) {
    if (SensorCallback callback = moving->load()) callback(handle_, KRVXCB_FVS, 0, &list_);
  }
  if (every) {
    if (SensorCallback callback = every->load()) {
      image.list_idx = status == eDocSt_Ready ? 1 : status == eDocSt_MovingReady ? 2
                       : status == eDocSt_UnknownDocPresent                      ? 4
                                                                                 : 0;
      callback(handle_, KRVXCB_FVS_ALL, 0, &list_);
    }
  }
}

}  // namespace ci
