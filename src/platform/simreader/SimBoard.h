// The simulated reader board: the USB controller (FX2 or FX3) and its
// firmware as the camera driver would reach them. It decodes the vendor
// requests, carries an I2C bus of pluggable chip models, the ports and GPIO
// lines, a memory of pages and device registers, and a frame source for the
// queued frame reads; it injects faults, attaches and detaches itself with a
// sysfs tree, and logs every request. Installed as the camera driver opener,
// it takes libusb's place; it also plays the I2C bridge board over HID.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/readerio/CameraDriverPort.h"
#include "platform/readerio/HidBridge.h"

namespace platform::simboard {

// A chip on the board's I2C bus. Reads answer the bytes delivered (fewer
// than asked is a short transfer).
class SpiFlash;

class I2cChip {
 public:
  virtual ~I2cChip() = default;
  // `reg` is absent (< 0) for the register-less forms.
  virtual uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) = 0;
  virtual bool Write(int32_t reg, const uint8_t* data, uint32_t length) = 0;
};

// A chip of byte registers with a 16-bit address that advances per byte
// (EEPROMs, sensors); a register-less transfer continues at the last address.
class RegisterChip : public I2cChip {
 public:
  explicit RegisterChip(uint32_t size = 0x10000, uint8_t blank = 0xFF) : bytes_(size, blank) {}
  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t at_ = 0;
};

// A frame source that renders what the board's frame reads deliver (a
// sensor model): each queued read is filled when the driver collects it,
// so the sensor's state at that moment (streaming, exposure) counts.
class FrameSource {
 public:
  // DeviceFailed: the USB stack's general failure (the alternate interface
  // must change).
  enum class Outcome { Complete, Pending, Failed, DeviceFailed };
  virtual ~FrameSource() = default;
  // Fills one read of `length` bytes; `bytes` gets the count delivered.
  virtual Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) = 0;
  // A frame trigger or a FIFO start: the next read begins a new frame.
  virtual void Restart() = 0;
};

// A model that takes some vendor requests before the board does (a bridge
// chip between the controller and the sensors). `handled` false leaves the
// request to the board.
class VendorHook {
 public:
  virtual ~VendorHook() = default;
  virtual bool Vendor(uint8_t request, bool write, uint16_t value, uint16_t index, const uint8_t* data,
                      uint32_t length, bool* handled) = 0;
};

struct BoardConfig {
  bool fx3 = false;
  uint16_t vendorId = 0x04B4;
  uint16_t productId = 0xE015;
  uint16_t release = 0x0100;   // bcdDevice
  uint16_t driver[3] = {10, 5, 10};
  uint8_t speed = 2;           // answer of request 0xB4
  uint16_t firmwareWord = 0x3301;
  uint8_t request0xA3 = 0x20;
  uint8_t boardInfo[4] = {0, 1, 0, 2};  // answer of request 0xB9
  std::string serial;          // instance text of the path (else the port name)
  std::string product = "Simulated reader";
  std::string port = "2-1";    // the device's name under the bus
  std::string hostDriver = "ehci-pci";
  std::string classGuid = "6a986b4e-3afb-4c5c-8bad-b89c7d64cad4";
  uint32_t flashBytes = 0x80000;  // the SPI flash behind the controller
};

// Faults to inject, counted in vendor requests (1 = the first one after the
// setting) and in queued frame reads.
struct Faults {
  uint32_t failRequest = 0;        // that request fails with failError
  uint32_t failError = readerio::kErrorGenFailure;
  uint32_t shortRequest = 0;       // that read request delivers shortBytes
  uint32_t shortBytes = 0;
  uint32_t timeoutRead = 0;        // that queued read never completes
  uint32_t failRead = 0;           // that queued read fails with failError
  uint32_t disconnectAfter = 0;    // after that many requests the device is gone
  uint32_t staleHidAnswers = 0;    // bridge reads first answer that many old reports
  uint32_t newerHidAnswers = 0;    // bridge reads answer with a later message number
  bool hidWriteTimeout = false;
};

// One request as the board saw it.
struct Request {
  uint32_t ioctl = 0;
  uint8_t setup[8] = {};  // vendor requests only
  std::vector<uint8_t> data;
};

class Board : public std::enable_shared_from_this<Board> {
 public:
  explicit Board(BoardConfig config);

  const BoardConfig& Config() const { return config_; }
  // The device-interface path (set by Attach, else made from the config).
  std::string Path() const;

  void AddChip(uint8_t address, std::shared_ptr<I2cChip> chip);
  // A chip answering one whole device word only (options byte included);
  // it takes precedence over a chip at the word's 7-bit address.
  void AddChipAtWord(uint16_t word, std::shared_ptr<I2cChip> chip);
  // The frame source: queued reads take bytes of this image in turn,
  // starting again at its beginning when a frame trigger (request 0xB1) or a
  // FIFO start arrives.
  void SetFrame(std::vector<uint8_t> frame);
  // Takes the frame image's place while set (null: the image again).
  void SetFrameSource(std::shared_ptr<FrameSource> source);
  std::shared_ptr<FrameSource> Source() const;
  void SetFaults(const Faults& faults);
  // The model that sees the vendor requests first (null: none).
  void SetVendorHook(std::shared_ptr<VendorHook> hook);

  // Writes the device's folders under `sysfsRoot` (devices/ and the
  // bus/usb/devices link) and posts its arrival; Detach removes them, marks
  // the device gone and posts its removal.
  bool Attach(const std::string& sysfsRoot, int busNumber, int deviceNumber);
  void Detach();
  bool Gone() const;

  // The request log, and the journal file each request is appended to
  // (none by default).
  std::vector<Request> Log() const;
  void ClearLog();
  void SetJournal(const std::string& file);

  // Line states.
  uint8_t PortD() const;
  uint8_t PortA() const;
  uint32_t Gpio() const;
  // The GPIO output lines as last written, readable from inside a request
  // the board is serving (what a chip model sees of the lines).
  uint32_t GpioLines() const { return gpioLines_.load(); }
  uint32_t GpioDirection() const;
  void SetPortA(uint8_t value);
  // GPIO input lines: the bits of `mask` read as `value` whatever is written.
  void SetGpioInputs(uint32_t mask, uint32_t value);
  // Wires port D line `to` to line `from`: a written byte reads back with
  // line `to` equal to line `from` (the probe of a port-driven light layout).
  void SetPortDFollower(int from, int to);
  // Where the bulk writes (request 0xBF) go: a chip that takes them as
  // register-less writes, or none.
  void SetBulkReceiver(std::shared_ptr<I2cChip> chip);
  uint16_t InterruptParam() const;
  uint8_t AltSetting() const;
  bool FifoRunning() const;
  // The SPI flash the controller's flash requests (0xB5 pages, 0xB7
  // signature and sector erase) reach.
  SpiFlash& Flash() { return *flash_; }
  std::map<uint16_t, uint32_t>& Registers() { return registers_; }

  std::unique_ptr<readerio::CameraDriverPort> Open(uint32_t* error);

 private:
  friend class BoardPort;
  // The driver calls; false sets `error`.
  bool Call(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
            uint32_t* returned, uint32_t* error);
  bool Vendor(const uint8_t* block, uint32_t blockLength, uint8_t* out, uint32_t outLength, uint32_t* returned);
  uint32_t TakeFrame(uint8_t* out, uint32_t length);
  void Journal(const Request& r);

  mutable std::mutex mutex_;
  BoardConfig config_;
  Faults faults_;
  uint32_t requests_ = 0;
  uint32_t reads_ = 0;
  bool gone_ = false;
  std::map<uint8_t, std::shared_ptr<I2cChip>> chips_;
  std::map<uint16_t, std::shared_ptr<I2cChip>> wordChips_;
  std::vector<uint8_t> frame_;
  size_t frameAt_ = 0;
  std::shared_ptr<FrameSource> source_;
  std::shared_ptr<VendorHook> hook_;
  uint8_t portD_ = 0, portA_ = 0, dirD_ = 0, dirA_ = 0;
  uint32_t gpio_ = 0, gpioDir_ = 0;
  std::atomic<uint32_t> gpioLines_{0};
  uint32_t gpioInputMask_ = 0, gpioInputs_ = 0;
  uint16_t intParam_ = 0;
  uint8_t alt_ = 0;
  bool fifo_ = false;
  std::shared_ptr<SpiFlash> flash_;
  std::map<uint16_t, uint32_t> registers_;
  std::vector<Request> log_;
  std::string journal_;
  std::string sysfsRoot_, sysfsDir_, busLink_;

 public:
  // The bridge side: reports answered by the board's I2C bus.
  int HidWrite(const uint8_t* report, size_t length);
  int HidRead(uint8_t* report, size_t length);

 private:
  uint8_t hidMessage_ = 0;
  int followFrom_ = -1, followTo_ = -1;
  std::shared_ptr<I2cChip> bulk_;
  std::vector<uint8_t> hidAnswer_;
};

// The boards the camera driver opener and the HID loader serve, by path.
void InstallBoards(const std::vector<std::shared_ptr<Board>>& boards);
void RemoveBoards();
std::shared_ptr<Board> FindBoard(const std::string& path);
// A board served beside the installed ones until it is removed (a test
// double's own boards); InstallBoards and RemoveBoards leave it alone.
void AddBoard(std::shared_ptr<Board> board);
void RemoveBoard(const std::shared_ptr<Board>& board);

// Installs a HID library whose bridge (vendor 0x1B67, product 0x0013) is
// `bridge`, or none at all; `missingEntry` names an entry point it lacks.
void InstallHidBridge(std::shared_ptr<Board> bridge, const std::string& missingEntry = std::string());

// Boards of the reader entries of a "simreader.json" that carry a "board"
// object: {"chip": "FX2"|"FX3", "release": 256, "pid": 58133, "serial":
// "...", "speed": 2, "firmware": 13057, "driver": [10,5,10], "chips":
// [{"address": 81, "size": 65536}], "frame": "<file>", "eeprom": 2,
// "eepromImage": "<file>", "flashBytes": 524288, "flashImage": "<file>",
// "temperature": 25.0, "sensor": "MT9F002" or "MT9J003" (a sensor model at
// 0x10 whose scene is the settings' page image; "MT9P031" and "MT9T001" at
// 0x48 and 0x5D), "AR1820HS" (at 0x37), "AR0522" or "AR1335" (a sensor
// behind the image co-processor, "actuator": false for a silent focus
// actuator) or "OV5640" (with "cameras": 1 or 2, behind the CX3 bridge
// model), "lightBoard": {"version":
// 9477, "word": 1058} (a light board whose document sensor follows the
// reader entry's "document"), "display": "FT800", "virtualClock": true (read
// by the test build of the reader library: the camera driver of the
// reader object over this board waits on a virtual clock)}; without a frame
// file the settings' "page" image, in grey at "frameWidth" x "frameHeight"
// (the page's own size by default), is the frame. Attached under
// `sysfsRoot` in order (an empty root: not attached); each board's requests
// go to the journal beside the settings.
std::vector<std::shared_ptr<Board>> LoadBoards(const std::string& settingsFile, const std::string& sysfsRoot);

}  // namespace platform::simboard
