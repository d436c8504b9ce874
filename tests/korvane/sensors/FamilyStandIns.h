// Stand-ins of the reader objects the family sensors use: a reader with
// its USB transport (watchdog commands logged), a light controller (lights
// and diodes logged), an I2C bus and a port in front of the board's
// document-sensor models, and a camera chip whose frames the board's stripe
// target renders. One journal keeps the order of everything sent.
#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvane/chips/VideoChip.h"
#include "korvane/hw/ReaderHardware.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "platform/simreader/DocumentSensors.h"

namespace family_test {

namespace sb = platform::simboard;

// What reached the hardware, in order ("i2c 35 00", "timer 0", "light 2").
struct Journal {
  // The polling thread adds lines while the test reads, so the three methods below all take this
  // lock.
  std::mutex mutex;
  std::vector<std::string> lines;
  void Add(std::string line) {
    std::lock_guard<std::mutex> g(mutex);
    lines.push_back(std::move(line));
  }
  // Returns a copy: the sequence stays fixed for the caller while a running sensor goes on adding
  // to the journal.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(mutex);
    return lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mutex);
    lines.clear();
  }
};

// Two digits per byte with a space between them and none at the ends: the bytes 0x35 and 0x00 give
// "35 00", and a length of 0 gives an empty string.
inline std::string Hex(const uint8_t* b, uint32_t n) {
  std::string s;
  // Exactly a space, two digits and the terminating zero.
  char part[4];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(part, sizeof part, i ? " %02X" : "%02X", b[i]);
    s += part;
  }
  return s;
}

class Transport : public korvane::hw::UsbDeviceCommon, public hwdeviceqzt::IUsbDevice {
 public:
  explicit Transport(Journal& journal) : journal_(journal) {}
  int32_t Open(const char*, uint8_t) override { return 0; }
  int32_t Close() override { return 0; }
  int32_t GetInfo(int32_t, void*) override { return -2; }
  uint64_t GetHandle() const override { return 0x1234; }
  bool IsNewerFamily() const override { return false; }
  std::recursive_mutex& DeviceLock() override { return lock_; }
  int32_t VendorRequest(uint16_t) override { return 0; }
  int32_t Initialize(const char*, bool) override { return 0; }
  int32_t UnInitialize() override { return 0; }
  // Only commands of three bytes starting with 0x2E leave a line, with the second byte as the
  // number: 2E 02 xx becomes "timer 2". Others succeed without a trace, and the reply buffer is
  // never filled.
  int32_t SendCommand(const uint8_t* command, uint32_t length, uint8_t*, uint32_t) override {
    if (length == 3 && command[0] == 0x2E) journal_.Add("timer " + std::to_string(command[1]));
    return 0;
  }
  int32_t GetParam(int32_t, void*) override { return 0; }
  int32_t SetParam(int32_t, const void*) override { return 0; }
  int32_t Reserved() override { return 0; }
  // The same mutex as DeviceLock(), so code locking through either interface shuts out the other.
  // It is recursive, so one thread may hold it through both.
  std::recursive_mutex* GetLock() override { return &lock_; }
  bool IsFx3() const override { return true; }
  bool IsFirmwareFamily33() const override { return true; }
  int32_t AsyncReadFile(uint8_t*, uint32_t, bool) override { return -1; }
  int32_t GetResultsBlocked(uint32_t, uint32_t*) override { return -1; }
  hwdeviceqzt::HWDevice* GetHWDevice() override { return nullptr; }

 private:
  Journal& journal_;
  std::recursive_mutex lock_;
};

class Light : public korvane::hw::ILight {
 public:
  explicit Light(Journal& journal) : journal_(journal) {}
  // Besides the journal line the mode is kept in lastMode, which lets a test check the light's
  // present state without searching the journal.
  int32_t SetLight(int32_t mode, uint8_t, bool) override {
    journal_.Add("light " + std::to_string(mode));
    lastMode = mode;
    return 0;
  }
  int32_t GetVersion(uint16_t* out, bool) override {
    *out = version;
    return 0;
  }
  int32_t ExecuteCommand(int32_t code, void* record) override {
    // For this code the record is an IndicatorDiode. For any other code the first two bytes are
    // logged as hex, so the record must be non-null and at least two bytes long: code 15 with 10
    // 02 gives "light command 15 10 02".
    if (code == 5) {
      const auto* d = static_cast<const korvane::hw::IndicatorDiode*>(record);
      journal_.Add("diode " + std::to_string(d->diode) + " " + std::to_string(d->colour));
    } else {
      journal_.Add("light command " + std::to_string(code) + " " + Hex(static_cast<const uint8_t*>(record), 2));
    }
    return 0;
  }
  void SetLock(std::recursive_mutex*) override {}
  void SetAuxHandle(korvane::hw::II2C*) override {}

  // Sent to the sensor through GetVersion; a test that needs another version sets it before
  // Initialize.
  uint16_t version = 0x2D10;
  // Stays -1 until the first SetLight, which tells "not called yet" from mode 0, lights off.
  int32_t lastMode = -1;

 private:
  Journal& journal_;
};

// The bus with the card-motor controller at 0x0422 only.
class Bus : public hwdeviceqzt::II2C {
 public:
  Bus(Journal& journal, std::shared_ptr<sb::Qp68Controller> chip) : journal_(journal), chip_(std::move(chip)) {}
  // The calls that answer -1 have no model behind them and leave no line in the journal.
  int32_t ExecuteCommand(uint16_t, const uint8_t*, uint32_t, uint8_t*, uint32_t) override { return -1; }
  int32_t Initialize(hwdeviceqzt::IUsbDevice*) override { return 0; }
  int32_t WriteReg(uint16_t, uint16_t, const uint8_t*, uint32_t) override { return -1; }
  // The line is added before the address and the chip are checked, so the journal also shows
  // writes that then fail with -12.
  int32_t Write(uint16_t device, const uint8_t* data, uint32_t length) override {
    journal_.Add("i2c " + Hex(data, length));
    return device == 0x0422 && chip_->Write(-1, data, length) ? 0 : -12;
  }
  int32_t ReadReg(uint16_t, uint16_t, uint8_t*, uint32_t) override { return -1; }
  // A read shorter than asked for counts as a failure. Reads are not logged: an "i2c" line stands
  // for a write only.
  int32_t Read(uint16_t device, uint8_t* buffer, uint32_t length) override {
    return device == 0x0422 && chip_->Read(-1, buffer, length) == length ? 0 : -12;
  }
  int32_t WriteBig(uint16_t, const uint8_t*, uint32_t) override { return -1; }
  int32_t SendRaw(uint32_t, const uint8_t*) override { return -1; }

 private:
  Journal& journal_;
  std::shared_ptr<sb::Qp68Controller> chip_;
};

// The FX3 GPIO word with the optical signal on bit 7.
class Port : public ci::IPort {
 public:
  Port(Journal& journal, sb::GpioOpticalSignal& signal) : journal_(journal), signal_(signal) {}
  int32_t Initialize(hwdeviceqzt::IUsbDevice*, const uint32_t*) override { return 0; }
  int32_t SetPortDirection(int32_t port, const uint8_t* direction, uint32_t mask) override {
    journal_.Add("direction " + std::to_string(port) + " " + std::to_string(direction[0]) + " " +
                 std::to_string(mask));
    return 0;
  }
  // Returns the word as the test set it; the optical signal plays no part here and shows only
  // through WriteRead.
  int32_t Read(int32_t port, uint32_t* value) override {
    journal_.Add("read " + std::to_string(port));
    *value = word;
    return 0;
  }
  // The value is only logged and does not change word. With failWrites set the line is still
  // added, so the attempt stays visible.
  int32_t Write(int32_t port, uint32_t value, uint32_t mask) override {
    journal_.Add("write " + std::to_string(port) + " " + std::to_string(value) + " " + std::to_string(mask));
    return failWrites ? -12 : 0;
  }
  // The signal model works out the answer from the present word. The result goes to the caller
  // alone and is not stored back.
  int32_t WriteRead(int32_t port, uint32_t value, uint32_t* result, uint32_t mask) override {
    journal_.Add("strobe " + std::to_string(port) + " " + std::to_string(value) + " " + std::to_string(mask));
    *result = signal_.Strobe(word);
    return 0;
  }

  uint32_t word = 0;
  bool failWrites = false;

 private:
  Journal& journal_;
  sb::GpioOpticalSignal& signal_;
};

// A camera chip whose frames the stripe target renders.
class Camera : public ci::CCamVideoChip {
 public:
  Camera(Journal& journal, sb::StripeTarget& target) : journal_(journal), target_(target) {}
  // The id pointer may be null, and the second output is left as it was.
  int32_t GetVersion(uint32_t* id, uint32_t*) override {
    if (id) *id = 0x1621;
    return 0;
  }
  int32_t SetVideoMode(int32_t mode) override {
    journal_.Add("mode " + std::to_string(mode));
    return 0;
  }
  int32_t RestoreSettings(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int32_t SetWindow(int32_t x, int32_t y, int32_t w, int32_t h) override {
    journal_.Add("window " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                 std::to_string(h));
    // Only the origin is kept, for the next Render. Width and height end in the journal; the model
    // gets the buffer size instead.
    wx_ = x, wy_ = y;
    return 0;
  }
  // The forced failure and a frame the model cannot render give the same -36, so a sensor sees no
  // difference between them.
  int32_t GetRawFrame(uint8_t* buffer, uint32_t size) override {
    if (failFrames) return -36;
    return target_.Render(size, wx_, wy_, buffer) ? 0 : -36;
  }
  bool failFrames = false;

 private:
  Journal& journal_;
  sb::StripeTarget& target_;
  // Frames start at the origin until a window is set, which is what a search before the first
  // SetWindow gets.
  int32_t wx_ = 0, wy_ = 0;
};

class Reader : public korvane::hw::IReaderDevice {
 public:
  Reader(Transport* usb, Light* light, korvane::hw::II2C* i2c, korvane::hw::IVideoChip* chip, ci::IPort* port)
      : usb_(usb), light_(light), i2c_(i2c), chip_(chip), port_(port) {}
  korvane::hw::UsbDeviceCommon* GetUsbDevice() override { return usb_; }
  korvane::hw::IFirmware* GetFirmware() override { return nullptr; }
  korvane::hw::ILight* GetLightController(bool) override { return light_; }
  korvane::hw::ISensor* GetSensor(bool) override { return nullptr; }
  korvane::hw::II2C* GetI2C() override { return i2c_; }
  korvane::hw::IVideoChip* GetVideoChip() override { return chip_; }
  korvane::hw::IMemory* GetMemory() override { return nullptr; }
  korvane::hw::IDisplay* GetDisplay() override { return nullptr; }
  ci::IPort* GetPort() override { return port_; }
  int32_t Initialize(const korvane::hw::InitializeRequest&) override { return -15; }
  int32_t UnInitialize() override { return 0; }
  int32_t SetLog(uint8_t) override { return 0; }
  // Parameter 4 copies four bytes, so out must have room for them. Other numbers answer -15 and
  // leave out untouched.
  int32_t ReadDeviceParam(int32_t number, void* out) override {
    if (number == 4) {
      std::memcpy(out, &deviceType, 4);
      return 0;
    }
    return -15;
  }
  int32_t WriteDeviceParam(int32_t, const void*) override { return 0; }
  int32_t GetInterfaceKind(uint32_t*) override { return -15; }
  int32_t Calibrate(const korvane::hw::CALIBRATION_CONFIG&) override { return -15; }
  int32_t CalibrateReaderFocus(int32_t, int32_t, int32_t) override { return -15; }

  // Read at the moment of the call, so a test can still change it between building the reader and
  // initializing the sensor.
  uint32_t deviceType = 30;

 private:
  Transport* usb_;
  Light* light_;
  korvane::hw::II2C* i2c_;
  korvane::hw::IVideoChip* chip_;
  ci::IPort* port_;
};

}  // namespace family_test
