/*
 * Plays a USB reader board towards code that talks to a camera driver, a HID bridge or a sysfs
 * tree. Driver calls pass through a BoardPort to Board::Call, which counts, logs and journals
 * them, applies the configured faults and sends vendor requests on to chips, port lines, GPIO,
 * flash or frame control. Frame reads are begun in one call and collected in another, and a frame
 * source fills its reads only at collection. The board's mutex guards its state, while a separate
 * lock guards the list of installed boards that device paths are looked up in. LoadBoards builds
 * boards from a settings file, and Attach and Detach announce them as plugged in or removed.
 */
#include "platform/simreader/SimBoard.h"

#include "platform/simreader/BoardLighting.h"
#include "platform/simreader/SimOv5640.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "platform/readerio/DeviceMonitor.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/BoardSensors.h"
#include "platform/simreader/SimArSensor.h"
#include "platform/simreader/BoardSettings.h"
#include "platform/simreader/Ft800.h"
#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimAr1820.h"
#include "platform/simreader/SimMt9Parallel.h"

namespace platform::simboard {

namespace fs = std::filesystem;
using namespace platform::readerio;

// Keeps an address pointer between transfers: a negative reg continues from it, and it wraps at
// the end of the store. With 0x100 bytes, four bytes from 0xFE come from 0xFE, 0xFF, 0x00 and
// 0x01. The store must not be empty, since its size is the divisor.
uint32_t RegisterChip::Read(int32_t reg, uint8_t* out, uint32_t length) {
  if (reg >= 0) at_ = static_cast<uint32_t>(reg);
  for (uint32_t i = 0; i < length; ++i) out[i] = bytes_[(at_ + i) % bytes_.size()];
  at_ = (at_ + length) % bytes_.size();
  return length;
}

// A write without data but with a register only moves the pointer, which is how a later read with
// reg -1 gets its start.
bool RegisterChip::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  if (reg >= 0) at_ = static_cast<uint32_t>(reg);
  for (uint32_t i = 0; i < length; ++i) bytes_[(at_ + i) % bytes_.size()] = data[i];
  at_ = (at_ + length) % bytes_.size();
  return true;
}

// The flash size is taken from config_ because the parameter has been moved from by then; config_
// therefore has to be initialised before flash_.
Board::Board(BoardConfig config)
    : config_(std::move(config)), flash_(std::make_shared<SpiFlash>(config_.flashBytes)) {}

namespace {

std::string Hex4(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, so the character goes through unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, as 0x80 and above would otherwise be
// shifted into the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::string Board::Path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string instance = config_.serial.empty() ? config_.port : config_.serial;
  return "\\\\?\\usb#vid_" + Hex4(config_.vendorId) + "&pid_" + Hex4(config_.productId) + "#" + Lower(instance) +
         "#{" + config_.classGuid + "}";
}

void Board::AddChip(uint8_t address, std::shared_ptr<I2cChip> chip) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the low seven bits count, and a chip already at that address is replaced.
  chips_[address & 0x7F] = std::move(chip);
}

void Board::AddChipAtWord(uint16_t word, std::shared_ptr<I2cChip> chip) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Keyed by the full 16-bit word; Vendor looks here before it tries the 7-bit address.
  wordChips_[word] = std::move(chip);
}

void Board::SetFrame(std::vector<uint8_t> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  frame_ = std::move(frame);
  frameAt_ = 0;
}

void Board::SetFrameSource(std::shared_ptr<FrameSource> source) {
  std::lock_guard<std::mutex> lock(mutex_);
  source_ = std::move(source);
}

std::shared_ptr<FrameSource> Board::Source() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return source_;
}

void Board::SetVendorHook(std::shared_ptr<VendorHook> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

void Board::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = faults;
  // Both counters start over, so the request and read numbers in the faults count from 1 after
  // this call. A board that is already gone stays gone.
  requests_ = 0;
  reads_ = 0;
}

bool Board::Gone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gone_;
}

std::vector<Request> Board::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void Board::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

void Board::SetJournal(const std::string& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  journal_ = file;
}

uint8_t Board::PortD() const { std::lock_guard<std::mutex> l(mutex_); return portD_; }
uint8_t Board::PortA() const { std::lock_guard<std::mutex> l(mutex_); return portA_; }
uint32_t Board::Gpio() const { std::lock_guard<std::mutex> l(mutex_); return gpio_; }
uint32_t Board::GpioDirection() const { std::lock_guard<std::mutex> l(mutex_); return gpioDir_; }
void Board::SetPortA(uint8_t value) { std::lock_guard<std::mutex> l(mutex_); portA_ = value; }
// For the bits in mask, a GPIO read returns these levels in place of what was last written; the
// other bits read back as written.
void Board::SetGpioInputs(uint32_t mask, uint32_t value) {
  std::lock_guard<std::mutex> l(mutex_);
  gpioInputMask_ = mask;
  gpioInputs_ = value;
}
void Board::SetPortDFollower(int from, int to) {
  std::lock_guard<std::mutex> l(mutex_);
  // Masking maps every argument to a bit number from 0 to 7, so a follower can be changed by this
  // call but not switched off.
  followFrom_ = from & 7;
  followTo_ = to & 7;
}
void Board::SetBulkReceiver(std::shared_ptr<I2cChip> chip) {
  std::lock_guard<std::mutex> l(mutex_);
  bulk_ = std::move(chip);
}
uint16_t Board::InterruptParam() const { std::lock_guard<std::mutex> l(mutex_); return intParam_; }
uint8_t Board::AltSetting() const { std::lock_guard<std::mutex> l(mutex_); return alt_; }
bool Board::FifoRunning() const { std::lock_guard<std::mutex> l(mutex_); return fifo_; }

// Called by Call with the mutex held.
void Board::Journal(const Request& r) {
  if (journal_.empty()) return;
  char line[128];
  int n = std::snprintf(line, sizeof line, "board %s ioctl %06X", config_.port.c_str(), r.ioctl);
  // snprintf returns the length it wanted to write, so n is checked against the buffer before it
  // is used as an offset. The setup words are stored low byte first and printed high byte first.
  if (r.ioctl == kIoctlVendorRequest && n > 0 && n < static_cast<int>(sizeof line))
    n += std::snprintf(line + n, sizeof line - n, " setup %02X %02X %02X%02X %02X%02X %02X%02X", r.setup[0], r.setup[1],
                       r.setup[3], r.setup[2], r.setup[5], r.setup[4], r.setup[7], r.setup[6]);
  AppendJournal(journal_, std::string(line) + " data " + std::to_string(r.data.size()));
}

// Both result pointers must be valid. A request is counted and logged before any fault is applied,
// so the log also holds the requests that failed. Inside the switch, a break means failure with
// kErrorGenFailure, and success returns directly.
bool Board::Call(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
                 uint32_t* returned, uint32_t* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  *returned = 0;
  *error = kErrorSuccess;
  ++requests_;
  // With disconnectAfter = 3, requests 1 to 3 are served and the fourth and all later ones find
  // the board gone.
  if (faults_.disconnectAfter != 0 && requests_ > faults_.disconnectAfter) gone_ = true;
  Request r;
  r.ioctl = code;
  if (code == kIoctlVendorRequest) VendorSetupPacket(in, inLength, outLength, r.setup);
  // For a vendor request the log keeps the header apart as a setup packet, and data holds only
  // what follows it.
  if (in && inLength > (code == kIoctlVendorRequest ? kVendorBlockHeader : 0))
    r.data.assign(in + (code == kIoctlVendorRequest ? kVendorBlockHeader : 0), in + inLength);
  log_.push_back(r);
  Journal(r);
  if (gone_) {
    *error = kErrorFileNotFound;
    return false;
  }
  // The counter is at least 1 here, so a failRequest of 0 matches nothing. A failure with
  // kErrorFileNotFound also removes the board, so that later requests fail as well.
  if (faults_.failRequest == requests_) {
    *error = faults_.failError;
    if (faults_.failError == kErrorFileNotFound) gone_ = true;
    return false;
  }
  switch (code) {
    case kIoctlVendorRequest: {
      if (!in || inLength < kVendorBlockHeader) break;
      if (!Vendor(in, inLength, out, outLength, returned)) break;
      // Applies to reads only. The buffer is already filled; just the reported count is lowered,
      // and it is never raised.
      if (faults_.shortRequest == requests_ && in[1] == 0) *returned = std::min(*returned, faults_.shortBytes);
      return true;
    }
    case kIoctlResetPipe:
      return true;
    case kIoctlSetInterface:
      if (!in || inLength < 2) break;
      alt_ = in[1];
      return true;
    case kIoctlAbortPipe:
      return true;
    case kIoctlDriverVersion:
      if (!out || outLength < 6) break;
      std::memcpy(out, config_.driver, 6);
      *returned = 6;
      return true;
    case kIoctlDeviceDescriptor: {
      if (!out || outLength < 18) break;
      uint8_t d[18] = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64};
      // The identifiers go in low byte first: 0x04B4 is stored as 0xB4, 0x04.
      d[8] = static_cast<uint8_t>(config_.vendorId);
      d[9] = static_cast<uint8_t>(config_.vendorId >> 8);
      d[10] = static_cast<uint8_t>(config_.productId);
      d[11] = static_cast<uint8_t>(config_.productId >> 8);
      d[12] = static_cast<uint8_t>(config_.release);
      d[13] = static_cast<uint8_t>(config_.release >> 8);
      d[17] = 1;
      std::memcpy(out, d, 18);
      *returned = 18;
      return true;
    }
    case kIoctlDevicePath: {
      if (!out || outLength == 0) break;
      // Repeats what Path does, because Path would lock mutex_ a second time. The two must give
      // the same text, or a path obtained here would not open the board.
      const std::string instance = config_.serial.empty() ? config_.port : config_.serial;
      const std::string path = "\\\\?\\usb#vid_" + Hex4(config_.vendorId) + "&pid_" + Hex4(config_.productId) + "#" +
                               Lower(instance) + "#{" + config_.classGuid + "}";
      // A small buffer gets a cut path, but always a terminating zero, which the returned count
      // includes.
      const size_t n = std::min<size_t>(path.size(), outLength - 1);
      std::memcpy(out, path.data(), n);
      out[n] = 0;
      *returned = static_cast<uint32_t>(n + 1);
      return true;
    }
    default:
      break;
  }
  *error = kErrorGenFailure;
  return false;
}

// Runs with the mutex held, on a block that Call has found to be at least a header long. Byte 0 is
// the request, byte 1 is nonzero for a write, then value and index follow low byte first, and data
// comes after the header. Returning false becomes kErrorGenFailure in Call.
bool Board::Vendor(const uint8_t* block, uint32_t blockLength, uint8_t* out, uint32_t outLength, uint32_t* returned) {
  const uint8_t request = block[0];
  const bool write = block[1] != 0;
  const uint16_t value = Le16(block + 2), index = Le16(block + 4);
  const uint8_t* data = block + kVendorBlockHeader;
  const uint32_t dataLength = blockLength - kVendorBlockHeader;
  // From here on a read with a nonzero length has a buffer, which the answers below rely on.
  if (!write && outLength > 0 && !out) return false;
  auto answer = [&](const uint8_t* bytes, uint32_t n) {
    // A caller that asks for less gets the first bytes, and the returned count says how many.
    const uint32_t m = std::min(n, outLength);
    if (m) std::memcpy(out, bytes, m);
    *returned = m;
    return true;
  };
  // A word registered with AddChipAtWord wins; otherwise 0x0136 reaches the chip at 0x36.
  auto chip = [&](uint16_t device) -> I2cChip* {
    if (auto w = wordChips_.find(device); w != wordChips_.end()) return w->second.get();
    auto it = chips_.find(device & 0x7F);
    return it == chips_.end() ? nullptr : it->second.get();
  };
  // The hook sees each request before the built-in handling and can take it over. It runs under
  // the board's mutex, so it must not call the board's locking methods, and a read it handles
  // returns 0 bytes.
  if (hook_) {
    bool handled = false;
    const bool ok = hook_->Vendor(request, write, value, index, data, dataLength, &handled);
    if (handled) return ok;
  }
  switch (request) {
    case 0xA1:
    case 0xA6:
    case 0xBB: {
      I2cChip* c = chip(value);
      if (!c) return false;
      // Only 0xA1 carries a register address; the other two continue at the chip's own pointer.
      const int32_t reg = request == 0xA1 ? index : -1;
      if (write) return c->Write(reg, data, dataLength);
      *returned = c->Read(reg, out, outLength);
      return true;
    }
    case 0xBF:
      // Without a receiver the data is dropped and the write still succeeds; a read fails.
      if (write && bulk_) return bulk_->Write(-1, data, dataLength);
      return write;
    case 0xA7:
    case 0xA9: {
      // Index 0 selects the port's levels and any other index its direction; the new contents come
      // in the low byte of value, not in the data.
      uint8_t& line = request == 0xA7 ? (index ? dirD_ : portD_) : (index ? dirA_ : portA_);
      if (write) {
        line = static_cast<uint8_t>(value);
        // Copies one written bit onto another. With a follower from bit 2 to bit 5, writing 0x04
        // stores 0x24, and writing 0x20 stores 0x00.
        if (request == 0xA7 && index == 0 && followFrom_ >= 0) {
          const uint8_t bit = static_cast<uint8_t>(1u << followTo_);
          line = static_cast<uint8_t>((line & ~bit) | (((line >> followFrom_) & 1) << followTo_));
        }
        return true;
      }
      return answer(&line, 1);
    }
    case 0xB8:
    case 0xC1: {
      if (request == 0xC1 && index != 100) return false;
      // Direction is reached only through 0xB8 with index 1; all other accepted combinations work
      // on the levels.
      uint32_t& word = request == 0xB8 && index == 1 ? gpioDir_ : gpio_;
      if (write) {
        if (dataLength < 8) return false;
        const uint32_t v = Le32(data), mask = Le32(data + 4);
        // The data holds a value and then a mask, and bits outside the mask keep their state:
        // levels of 0x8 with value 0x3 and mask 0x1 become 0x9.
        word = (word & ~mask) | (v & mask);
        // gpioLines_ follows the levels only; a change of direction leaves it alone.
        if (&word == &gpio_) gpioLines_.store(gpio_);
        return true;
      }
      uint8_t bytes[4];
      // Input levels are mixed in when the levels are read and do not change gpio_. The direction
      // word reads back as written.
      PutLe32(bytes, &word == &gpio_ ? (word & ~gpioInputMask_) | (gpioInputs_ & gpioInputMask_) : word);
      return answer(bytes, 4);
    }
    case 0xA4:
      // Starting the FIFO also rewinds the stored frame and restarts the source, so that the next
      // read begins at a frame's first byte.
      fifo_ = true;
      frameAt_ = 0;
      if (source_) source_->Restart();
      return write;
    case 0xA5:
      fifo_ = false;
      return write;
    case 0xB6:
      intParam_ = index;
      return write;
    case 0xB1:
      // The same rewind as at a FIFO start, but fifo_ keeps its state.
      frameAt_ = 0;
      if (source_) source_->Restart();
      return write;
    case 0xB4:
      return answer(&config_.speed, 1);
    case 0xA8: {
      const uint8_t bytes[2] = {static_cast<uint8_t>(config_.firmwareWord), static_cast<uint8_t>(config_.firmwareWord >> 8)};
      return answer(bytes, 2);
    }
    case 0xA3:
      return answer(&config_.request0xA3, 1);
    case 0xB9:
      return answer(config_.boardInfo, 4);
    case 0xB5: {
      if (write) return flash_->Program(index, data, dataLength);
      if (!flash_->ReadPages(index, out, outLength)) return false;
      *returned = outLength;
      return true;
    }
    case 0xB7: {
      if (write) return value == 0xD8 && flash_->EraseSector(index);
      // The signature is refused while the flash reports itself powered off.
      if (value != 0xAB || flash_->PowerOff()) return false;
      const uint8_t signature = flash_->Signature();
      return answer(&signature, 1);
    }
    case 0xA2: {
      if (write) {
        if (dataLength < 4) return false;
        registers_[index] = Le32(data);
        return true;
      }
      uint8_t bytes[4];
      // Looking up an index that was never written creates it with 0, so it reads as four zero
      // bytes.
      PutLe32(bytes, registers_[index]);
      return answer(bytes, 4);
    }
    case 0xB3:
    case 0xBA:
    case 0xBC:
    case 0xBD:
    case 0xBE: {
      // These requests have no state behind them: writes are accepted and dropped, and reads give
      // zeros of the full length asked for.
      if (write) return true;
      std::vector<uint8_t> zeros(outLength, 0);
      return answer(zeros.data(), outLength);
    }
    default:
      return false;
  }
}

// Always fills the whole length, repeating the frame as needed. A 100-byte frame read with length
// 250 gives two full copies and 50 bytes, and the next read goes on at byte 50. Without a frame
// the bytes are zeros. The caller holds the board's mutex.
uint32_t Board::TakeFrame(uint8_t* out, uint32_t length) {
  if (frame_.empty()) {
    std::memset(out, 0, length);
    return length;
  }
  uint32_t done = 0;
  while (done < length) {
    if (frameAt_ >= frame_.size()) frameAt_ = 0;
    const size_t n = std::min<size_t>(length - done, frame_.size() - frameAt_);
    std::memcpy(out + done, frame_.data() + frameAt_, n);
    frameAt_ += n;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

// The camera driver port of one board.
class BoardPort : public CameraDriverPort {
 public:
  // Each opened port has its own reads and last error but shares the board, which it keeps alive.
  // Those members have no lock of their own, so calls on one port have to be serialised by its
  // user.
  explicit BoardPort(std::shared_ptr<Board> board) : board_(std::move(board)) {}
  bool IoControl(uint32_t code, const void* input, uint32_t inputLength, void* output, uint32_t outputLength,
                 uint32_t* returned) override {
    uint32_t got = 0;
    const bool ok = board_->Call(code, static_cast<const uint8_t*>(input), inputLength, static_cast<uint8_t*>(output),
                                 outputLength, &got, &error_);
    if (returned) *returned = got;
    return ok;
  }
  // The first matching case decides the read: board gone, injected failure, injected timeout,
  // frame source, stored frame. A stored frame is copied at once, whereas for a source the buffer
  // must stay valid until the read has been collected.
  int64_t BeginRead(uint8_t* buffer, uint32_t length) override {
    Read r;
    {
      std::lock_guard<std::mutex> lock(board_->mutex_);
      ++board_->reads_;
      if (board_->gone_) {
        r.state = ReadState::Failed;
        r.error = kErrorFileNotFound;
      } else if (board_->faults_.failRead == board_->reads_) {
        r.state = ReadState::Failed;
        r.error = board_->faults_.failError;
      } else if (board_->faults_.timeoutRead == board_->reads_) {
        // Never completes, since only deferred reads are asked again. It reports half the length
        // as received but leaves the buffer untouched.
        r.state = ReadState::Pending;
        r.bytes = length / 2;
      } else if (board_->source_) {
        // Nothing is rendered yet, so the source is not called under the board's mutex.
        r.state = ReadState::Pending;
        r.deferred = true;
        r.buffer = buffer;
        r.length = length;
      } else {
        r.bytes = board_->TakeFrame(buffer, length);
        r.state = ReadState::Complete;
      }
    }
    // Numbers start at 1 and are not reused within a port, so an ended read cannot be mistaken for
    // a later one.
    const int64_t id = next_++;
    reads_[id] = r;
    return id;
  }
  // Answers at once, whatever timeout is passed. The read stays known until EndRead, so a finished
  // result can be asked for again.
  ReadState ReadResult(int64_t read, uint32_t, uint32_t* bytes) override {
    auto it = reads_.find(read);
    if (bytes) *bytes = 0;
    if (it == reads_.end()) {
      error_ = kErrorInvalidParameter;
      return ReadState::Failed;
    }
    if (it->second.deferred) {
      // The source renders the read now; a pending outcome is asked again.
      const std::shared_ptr<FrameSource> source = board_->Source();
      const FrameSource::Outcome o =
          source ? source->Deliver(it->second.buffer, it->second.length, &it->second.bytes) : FrameSource::Outcome::Pending;
      if (o != FrameSource::Outcome::Pending) {
        // Once settled the outcome is kept, and the source is not asked to fill this buffer again.
        it->second.deferred = false;
        it->second.state = o == FrameSource::Outcome::Complete ? ReadState::Complete : ReadState::Failed;
        if (o == FrameSource::Outcome::Failed) it->second.error = kErrorOperationAborted;
        if (o == FrameSource::Outcome::DeviceFailed) it->second.error = kErrorGenFailure;
      }
    }
    if (bytes) *bytes = it->second.bytes;
    if (it->second.state == ReadState::Failed) error_ = it->second.error;
    // A pending read leaves the error that overlapped I/O gives for an unfinished transfer.
    if (it->second.state == ReadState::Pending) error_ = kErrorIoIncomplete;
    return it->second.state;
  }
  void EndRead(int64_t read) override { reads_.erase(read); }
  uint32_t LastError() const override { return error_; }

 private:
  struct Read {
    ReadState state = ReadState::Complete;
    uint32_t bytes = 0;
    uint32_t error = 0;
    bool deferred = false;  // filled by the frame source when collected
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
  };
  std::shared_ptr<Board> board_;
  std::map<int64_t, Read> reads_;
  int64_t next_ = 1;
  uint32_t error_ = 0;
};

// A detached board cannot be opened, though ports opened earlier still exist and get
// kErrorFileNotFound. The board must be owned by a shared_ptr, as shared_from_this needs one.
std::unique_ptr<CameraDriverPort> Board::Open(uint32_t* error) {
  if (Gone()) {
    if (error) *error = kErrorFileNotFound;
    return nullptr;
  }
  if (error) *error = 0;
  return std::make_unique<BoardPort>(shared_from_this());
}

// Builds the part of a sysfs tree that describes the board, then announces it. Bus 2 with port 2-1
// gives devices/pci0000:00/0000:00:02.0/usb2/2-1, linked from bus/usb/devices/2-1.
bool Board::Attach(const std::string& sysfsRoot, int busNumber, int deviceNumber) {
  std::error_code ec;
  char controller[32];
  std::snprintf(controller, sizeof controller, "0000:00:%02x.0", busNumber & 0xFF);
  const fs::path root = sysfsRoot;
  const fs::path ctrl = root / "devices" / "pci0000:00" / controller;
  const fs::path hub = ctrl / ("usb" + std::to_string(busNumber));
  const fs::path dir = hub / config_.port;
  fs::create_directories(dir, ec);
  fs::create_directories(root / "bus" / "pci" / "drivers" / config_.hostDriver, ec);
  fs::create_directories(root / "bus" / "usb" / "devices", ec);
  // Boards on one bus share the controller, so an existing driver link is kept. The links are
  // relative, which lets the tree lie under any root.
  if (!fs::exists(ctrl / "driver", ec) && !fs::is_symlink(ctrl / "driver", ec))
    fs::create_symlink(fs::path("../../../bus/pci/drivers") / config_.hostDriver, ctrl / "driver", ec);
  auto put = [](const fs::path& file, const std::string& text) { std::ofstream(file) << text << '\n'; };
  put(hub / "idVendor", "1d6b");
  put(hub / "idProduct", "0002");
  put(hub / "busnum", std::to_string(busNumber));
  put(hub / "devnum", "1");
  put(dir / "idVendor", Hex4(config_.vendorId));
  put(dir / "idProduct", Hex4(config_.productId));
  put(dir / "bcdDevice", Hex4(config_.release));
  // A board without a serial number gets no serial file at all, rather than an empty one.
  if (!config_.serial.empty()) put(dir / "serial", config_.serial);
  put(dir / "product", config_.product);
  put(dir / "busnum", std::to_string(busNumber));
  put(dir / "devnum", std::to_string(deviceNumber));
  const fs::path link = root / "bus" / "usb" / "devices" / config_.port;
  // create_symlink fails on an existing name, so a link left from an earlier attachment is removed
  // first.
  fs::remove(link, ec);
  fs::create_symlink(fs::path("../../../devices/pci0000:00") / controller / hub.filename() / config_.port, link, ec);
  // Each filesystem call resets ec, so this tests the creation of the device link alone.
  if (ec) return false;
  const fs::path hubLink = root / "bus" / "usb" / "devices" / hub.filename();
  if (!fs::is_symlink(hubLink, ec)) fs::create_symlink(fs::path("../../../devices/pci0000:00") / controller / hub.filename(), hubLink, ec);
  {
    // The lock covers only these fields and is released before Path takes it again. Clearing gone_
    // lets a detached board be plugged in anew.
    std::lock_guard<std::mutex> lock(mutex_);
    sysfsRoot_ = sysfsRoot;
    sysfsDir_ = dir.string();
    busLink_ = link.string();
    gone_ = false;
  }
  DeviceChange change;
  change.arrival = true;
  change.hardwareId = "USB\\VID_" + Hex4(config_.vendorId) + "&PID_" + Hex4(config_.productId) + "&REV_" + Hex4(config_.release);
  // Hex4 writes lower-case digits; the identifier is raised as a whole to the form
  // USB\VID_04B4&PID_E015&REV_0100.
  for (char& c : change.hardwareId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  change.description = config_.product;
  change.path = Path();
  change.sysfsDir = dir.string();
  // Posted after the tree is complete, so whoever handles the arrival can already read the
  // device's files.
  PostDeviceChange(change);
  return true;
}

void Board::Detach() {
  std::string dir, link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // From here on requests and new reads fail, before any file disappears. The names are moved
    // out under the lock, so a second Detach deletes nothing, though it still posts a removal.
    gone_ = true;
    dir = sysfsDir_;
    link = busLink_;
    sysfsDir_.clear();
    busLink_.clear();
  }
  std::error_code ec;
  if (!link.empty()) fs::remove(link, ec);
  // Only the device's own directory goes; the hub and controller may serve other boards.
  if (!dir.empty()) fs::remove_all(dir, ec);
  DeviceChange change;
  change.arrival = false;
  change.hardwareId = "USB\\VID_" + Hex4(config_.vendorId) + "&PID_" + Hex4(config_.productId) + "&REV_" + Hex4(config_.release);
  for (char& c : change.hardwareId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  change.description = config_.product;
  change.path = Path();
  change.sysfsDir = dir;
  PostDeviceChange(change);
}

// Carries one bridge command to a chip and prepares the answer for HidRead. The 13 bytes required
// are the 8 before the payload plus the 5 data bytes a write can carry at most. A timeout is
// reported before anything is logged or executed.
int Board::HidWrite(const uint8_t* report, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (faults_.hidWriteTimeout) return kHidTimedOut;
  if (!report || length < 13) return kHidFailed;
  Request r;
  r.ioctl = 0;
  r.data.assign(report, report + length);
  log_.push_back(r);
  const uint8_t message = report[4], command = report[5], address = report[6], n = report[7];
  auto it = chips_.find(address & 0x7F);
  // Each accepted command gets a fresh zeroed answer with its message number, so a read from an
  // address without a chip returns zeros.
  hidAnswer_.assign(33, 0);
  hidAnswer_[4] = message;
  hidMessage_ = message;
  if (command == 0x08) {
    if (it != chips_.end()) it->second->Write(-1, report + 8, std::min<uint8_t>(n, 5));
  } else if (command == 0x0C && it != chips_.end()) {
    // The chip's data starts at byte 6, and the limit of 27 keeps it inside the 33-byte answer.
    it->second->Read(-1, hidAnswer_.data() + 6, std::min<uint8_t>(n, 27));
  }
  return kHidDone;
}

int Board::HidRead(uint8_t* report, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!report || length < 33) return kHidFailed;
  // Works on a copy: after the injected wrong answers are used up, the next read delivers the true
  // one. Stale answers are spent before newer ones.
  std::vector<uint8_t> answer = hidAnswer_.empty() ? std::vector<uint8_t>(33, 0) : hidAnswer_;
  if (faults_.staleHidAnswers > 0) {
    --faults_.staleHidAnswers;
    // An answer to an earlier request; right after the counter wrapped that
    // is a number near 255.
    answer[4] = hidMessage_ <= 5 ? static_cast<uint8_t>(251) : static_cast<uint8_t>(hidMessage_ - 1);
    std::fill(answer.begin() + 6, answer.end(), 0xEE);
  } else if (faults_.newerHidAnswers > 0) {
    --faults_.newerHidAnswers;
    // The number wraps at 8 bits, so after message 254 the answer carries 1.
    answer[4] = static_cast<uint8_t>(hidMessage_ + 3);
  }
  std::memcpy(report, answer.data(), 33);
  return kHidDone;
}

namespace {

struct Installed {
  std::mutex mutex;
  std::vector<std::shared_ptr<Board>> boards;
  // Boards added one at a time; InstallBoards and RemoveBoards leave them.
  std::vector<std::shared_ptr<Board>> added;
};

void InstallOpener() {
  // The board is looked up at each open, so changes to the installed lists take effect without
  // setting the opener again.
  SetCameraDriverOpener([](const std::string& path, uint32_t* error) -> std::unique_ptr<CameraDriverPort> {
    if (std::shared_ptr<Board> board = FindBoard(path)) return board->Open(error);
    if (error) *error = kErrorFileNotFound;
    return nullptr;
  });
}

Installed& TheInstalled() {
  // Created at first use, so it is ready no matter which code asks first.
  static Installed installed;
  return installed;
}

bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.size() < 4) return false;
  for (size_t i = 4; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Passes reports straight to a board. The board answers at once, so the timeouts are ignored and
// Cancel has nothing to interrupt.
class BridgeHandle : public HidDevice {
 public:
  explicit BridgeHandle(std::shared_ptr<Board> board) : board_(std::move(board)) {}
  int Write(const uint8_t* report, size_t length, uint32_t) override { return board_->HidWrite(report, length); }
  int Read(uint8_t* report, size_t length, uint32_t) override { return board_->HidRead(report, length); }
  void Cancel() override {}

 private:
  std::shared_ptr<Board> board_;
};

class BridgeLibrary : public HidLibrary {
 public:
  BridgeLibrary(std::shared_ptr<Board> bridge, std::string missing) : bridge_(std::move(bridge)), missing_(std::move(missing)) {}
  // Reports a single named entry point as absent, which imitates a library that lacks it.
  bool HasEntry(const std::string& name) const override { return name != missing_; }
  std::vector<HidDeviceEntry> Enumerate() override {
    // The keyboard is listed even when there is no bridge, so a caller has to pick its device by
    // the identifiers.
    std::vector<HidDeviceEntry> out = {{"/dev/hidraw-sim-keyboard", 0x046D, 0xC31C}};
    if (bridge_) out.push_back({"/dev/hidraw-sim-bridge", 0x1B67, 0x0013});
    return out;
  }
  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    if (path == "/dev/hidraw-sim-bridge" && bridge_) return std::make_unique<BridgeHandle>(bridge_);
    // Backed by a default board of its own, so reports sent to the keyboard reach no chip of the
    // bridge.
    if (path == "/dev/hidraw-sim-keyboard") return std::make_unique<BridgeHandle>(std::make_shared<Board>(BoardConfig{}));
    return nullptr;
  }

 private:
  std::shared_ptr<Board> bridge_;
  std::string missing_;
};

}  // namespace

// Replaces the whole installed list; boards from AddBoard stay beside it.
void InstallBoards(const std::vector<std::shared_ptr<Board>>& boards) {
  {
    std::lock_guard<std::mutex> lock(TheInstalled().mutex);
    TheInstalled().boards = boards;
  }
  InstallOpener();
}

void RemoveBoards() {
  bool keepOpener = false;
  {
    std::lock_guard<std::mutex> lock(TheInstalled().mutex);
    TheInstalled().boards.clear();
    // The opener has to stay while boards from AddBoard remain, or those could no longer be
    // opened. The HID loader is cleared in either case.
    keepOpener = !TheInstalled().added.empty();
  }
  if (!keepOpener) SetCameraDriverOpener(nullptr);
  SetHidLibraryLoader(nullptr);
}

void AddBoard(std::shared_ptr<Board> board) {
  if (!board) return;
  {
    std::lock_guard<std::mutex> lock(TheInstalled().mutex);
    TheInstalled().added.push_back(std::move(board));
  }
  InstallOpener();
}

void RemoveBoard(const std::shared_ptr<Board>& board) {
  bool none = false;
  {
    std::lock_guard<std::mutex> lock(TheInstalled().mutex);
    auto& added = TheInstalled().added;
    added.erase(std::remove(added.begin(), added.end(), board), added.end());
    // The opener goes only when both lists are empty.
    none = added.empty() && TheInstalled().boards.empty();
  }
  if (none) SetCameraDriverOpener(nullptr);
}

// Boards from InstallBoards come first and win if two have the same path. Path locks each board
// while the list is locked, so code that holds a board's mutex must not call this.
std::shared_ptr<Board> FindBoard(const std::string& path) {
  std::lock_guard<std::mutex> lock(TheInstalled().mutex);
  for (const auto* list : {&TheInstalled().boards, &TheInstalled().added})
    for (const auto& board : *list)
      if (SamePath(board->Path(), path)) return board;
  return nullptr;
}

void InstallHidBridge(std::shared_ptr<Board> bridge, const std::string& missingEntry) {
  // No bridge together with "*" stands for a system without the HID library: the loader returns
  // null. Any other text names the one entry to leave out.
  if (!bridge && missingEntry == "*") {
    SetHidLibraryLoader([]() -> std::unique_ptr<HidLibrary> { return nullptr; });
    return;
  }
  SetHidLibraryLoader([bridge, missingEntry]() -> std::unique_ptr<HidLibrary> {
    return std::make_unique<BridgeLibrary>(bridge, missingEntry);
  });
}

// Creates one board for each reader entry that has a "board" object and returns them in file order
// without installing them. A settings file without a "readers" array gives an empty list.
std::vector<std::shared_ptr<Board>> LoadBoards(const std::string& settingsFile, const std::string& sysfsRoot) {
  std::vector<std::shared_ptr<Board>> boards;
  const nlohmann::json settings = ReadSettings(settingsFile);
  const fs::path folder = fs::path(settingsFile).parent_path();
  if (!settings.contains("readers") || !settings["readers"].is_array()) return boards;
  // Device number 1 belongs to the hub that Attach writes, so boards start at 2.
  int device = 2;
  size_t index = 0;
  for (const auto& reader : settings["readers"]) {
    // The position in the settings array, which counts entries without a board too. The document
    // sensor below looks its entry up by it, so it must not be replaced by the board's number.
    const size_t entry = index++;
    if (!reader.contains("board") || !reader["board"].is_object()) continue;
    const auto& b = reader["board"];
    BoardConfig c;
    c.fx3 = b.value("chip", std::string("FX2")) == "FX3";
    c.vendorId = static_cast<uint16_t>(b.value("vid", 0x04B4));
    c.productId = static_cast<uint16_t>(b.value("pid", c.fx3 ? 0xE215 : 0xE015));
    c.release = static_cast<uint16_t>(b.value("release", 0x0100));
    c.speed = static_cast<uint8_t>(b.value("speed", c.fx3 ? 4 : 2));
    c.firmwareWord = static_cast<uint16_t>(b.value("firmware", 0x3301));
    c.serial = b.value("serial", std::string());
    c.product = reader.value("description", c.product);
    // The first board gets port 2-1 by default and the second 2-2, which keeps their paths apart
    // when they have no serial numbers.
    c.port = b.value("port", "2-" + std::to_string(device - 1));
    c.hostDriver = b.value("hostDriver", std::string(c.fx3 ? "xhci_hcd" : "ehci-pci"));
    if (b.contains("driver") && b["driver"].is_array() && b["driver"].size() == 3)
      for (int i = 0; i < 3; ++i) c.driver[i] = b["driver"][i].get<uint16_t>();
    // Held between 64 KiB and 4 MiB, with 512 KiB as the default.
    c.flashBytes = static_cast<uint32_t>(std::clamp<int64_t>(SettingNumber(b, "flashBytes", 0x80000), 0x10000, 0x400000));
    auto board = std::make_shared<Board>(c);
    // The memories and the probe: "eeprom" 1 or 2 halves with an
    // "eepromImage" (the halves' bytes in order), a "flashImage" from byte
    // 0, and a temperature probe reading "temperature" degrees.
    auto image = [&](const char* key) {
      std::vector<uint8_t> bytes;
      if (!b.contains(key) || !b[key].is_string()) return bytes;
      const std::string name = b[key].get<std::string>();
      // Only a plain name in the settings file's folder is opened. Any other name gives no bytes,
      // just as a missing file does.
      if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return bytes;
      std::ifstream f(folder / name, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(f), {});
      return bytes;
    };
    // The high-level block the simulated control library keeps in its
    // memory file for the reader's serial number: the same bytes in record
    // 9, marked valid in record 7.
    // The block is dated by the file's write time, as the control library
    // dates it: the record-8 time stamp (eight little-endian 16-bit fields).
    std::vector<uint8_t> highLevel, stamp;
    if (reader.contains("serial") && reader["serial"].is_number_unsigned()) {
      const fs::path file = folder / MemoryFileName(reader["serial"].get<uint32_t>());
      std::ifstream f(file, std::ios::binary);
      highLevel.assign(std::istreambuf_iterator<char>(f), {});
      struct stat st {};
      // Without a block there is no time stamp either, and each use below copes with the two being
      // empty.
      if (!highLevel.empty() && ::stat(file.c_str(), &st) == 0) {
        std::tm utc{};
        gmtime_r(&st.st_mtime, &utc);
        // The weekday stands between month and day. Every field is stored low byte first, so the
        // year 2024 (0x07E8) becomes 0xE8, 0x07.
        const int fields[8] = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_wday, utc.tm_mday,
                               utc.tm_hour,        utc.tm_min,     utc.tm_sec,  0};
        for (int v : fields) {
          stamp.push_back(static_cast<uint8_t>(v));
          stamp.push_back(static_cast<uint8_t>(v >> 8));
        }
      }
    }
    if (b.contains("eeprom") && b["eeprom"].is_number_integer()) {
      const Eeprom e = AddEeprom(*board, b["eeprom"].get<int>() >= 2);
      const auto bytes = image("eepromImage");
      // Each half holds 0x10000 bytes; the image fills the first and then the second, and what
      // exceeds them is ignored.
      const size_t first = std::min<size_t>(bytes.size(), 0x10000);
      std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first), e.first->Bytes().begin());
      if (e.second && bytes.size() > 0x10000) {
        const size_t second = std::min<size_t>(bytes.size() - 0x10000, 0x10000);
        std::copy(bytes.begin() + 0x10000, bytes.begin() + 0x10000 + static_cast<std::ptrdiff_t>(second),
                  e.second->Bytes().begin());
      }
      if (!highLevel.empty()) {
        // Laid over the image, so the block wins where they overlap. It runs from 0x2000 to at
        // most 0xFF00 of the first half and goes on at 0 in the second: of 0xE000 bytes, the last
        // 0x100 land there. The limit of 0x1DE00 ends the second part at 0xFF00 as well.
        const size_t first = std::min<size_t>(highLevel.size(), 0xDF00);
        std::copy(highLevel.begin(), highLevel.begin() + static_cast<std::ptrdiff_t>(first), e.first->Bytes().begin() + 0x2000);
        if (e.second && highLevel.size() > first)
          std::copy(highLevel.begin() + static_cast<std::ptrdiff_t>(first),
                    highLevel.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(highLevel.size(), 0x1DE00)),
                    e.second->Bytes().begin());
        e.first->Bytes()[0x1FF4] = 1;
        std::copy(stamp.begin(), stamp.end(), e.first->Bytes().begin() + 0x1BF0);
      }
    }
    {
      auto bytes = image("flashImage");
      if (bytes.size() > c.flashBytes) bytes.resize(c.flashBytes);
      if (!bytes.empty()) board->Flash().SetBytes(0, bytes);
      // On an FX3 board the block goes to flash too, after the flash image so that it wins. It is
      // left out unless it ends before the flash does: with 0x80000 bytes it must be shorter than
      // 0x4FB00. The valid mark is at 0x30000 and the stamp directly behind it.
      if (c.fx3 && !highLevel.empty() && 0x30500 + highLevel.size() < c.flashBytes) {
        board->Flash().SetBytes(0x30500, highLevel);
        board->Flash().SetBytes(0x30000, {1});
        if (!stamp.empty()) board->Flash().SetBytes(0x30001, stamp);
      }
    }
    if (b.contains("temperature") && b["temperature"].is_number())
      board->AddChip(0x49, std::make_shared<Tmp75>(b["temperature"].get<double>()));
    // Plain register memories, 64 KiB at 0x51 unless stated. They are added after the parts above
    // and replace one that has the same 7-bit address.
    if (b.contains("chips") && b["chips"].is_array())
      for (const auto& chip : b["chips"])
        board->AddChip(static_cast<uint8_t>(chip.value("address", 0x51)),
                       std::make_shared<RegisterChip>(chip.value("size", 0x10000u)));
    // Raw frame bytes take precedence over the page image. Either is replayed only while the board
    // has no frame source, because BeginRead prefers the source.
    if (b.contains("frame") && b["frame"].is_string()) {
      std::ifstream f(folder / b["frame"].get<std::string>(), std::ios::binary);
      board->SetFrame(std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}));
    } else if (settings.contains("page") && settings["page"].is_string()) {
      // The reader's page image, in grey at the board's frame size.
      PageImage page;
      if (ReadNetpbm((folder / settings["page"].get<std::string>()).string(), page)) {
        const int width = static_cast<int>(SettingNumber(b, "frameWidth", page.width));
        const int height = static_cast<int>(SettingNumber(b, "frameHeight", page.height));
        if (width > 0 && height > 0 && width <= 20000 && height <= 20000) board->SetFrame(GreyFrame(page, width, height));
      }
    }
    // The reader's page image, in grey, is a sensor model's scene.
    const auto ShowPage = [&](auto& sensor) {
      PageImage page;
      if (settings.contains("page") && settings["page"].is_string() &&
          ReadNetpbm((folder / settings["page"].get<std::string>()).string(), page))
        sensor.SetScene(GreyFrame(page, page.width, page.height), static_cast<uint32_t>(page.width),
                        static_cast<uint32_t>(page.height));
    };
    // A camera sensor model ("MT9F002", "MT9J003", "MT9P031", "MT9T001",
    // "AR0522", "AR1335" or "AR1820HS") takes the frame source's place.
    // The OV5640 and AR sensors that may take the light of the lamps lit.
    std::vector<std::shared_ptr<SimOv5640>> lampLitOv;
    std::shared_ptr<SimArSensor> lampLitAr;
    if (b.contains("sensor") && b["sensor"].is_string()) {
      const std::string kind = b["sensor"].get<std::string>();
      if (kind == "MT9F002" || kind == "MT9J003") {
        auto sensor = AddMicronSensor(*board, kind == "MT9F002" ? MicronKind::MT9F002 : MicronKind::MT9J003);
        ShowPage(*sensor);
      }
      // An AR sensor behind the image co-processor ("actuator": false
      // leaves its focus actuator silent).
      if (kind == "AR0522" || kind == "AR1335") {
        auto parts = AddArSensor(*board, kind == "AR0522" ? ArKind::AR0522 : ArKind::AR1335, b.value("actuator", true));
        ShowPage(*parts.sensor);
        // The sensor writes to the same journal file as the board; the name tells the cameras'
        // lines apart.
        parts.sensor->SetJournal((folder / kJournalFile).string(), "1");
        lampLitAr = parts.sensor;
      }
      if (kind == "MT9P031" || kind == "MT9T001") {
        auto sensor = AddMt9Parallel(*board, kind == "MT9P031" ? Mt9Kind::MT9P031 : Mt9Kind::MT9T001);
        ShowPage(*sensor);
      }
      if (kind == "AR1820HS") ShowPage(*AddAr1820Sensor(*board));
    }
    // One or two OV5640 sensors behind the CX3 bridge ("sensor": "OV5640",
    // "cameras": 2 for the second one); the page image is their scene.
    if (b.value("sensor", std::string()) == "OV5640") {
      const Ov5640Board ov = AddOv5640(*board, b.value("cameras", 1) == 2);
      PageImage page;
      if (settings.contains("page") && settings["page"].is_string() &&
          ReadNetpbm((folder / settings["page"].get<std::string>()).string(), page)) {
        // The second camera is null on a board with one.
        for (const auto& camera : {ov.camera1, ov.camera2})
          if (camera)
            camera->SetScene(GreyFrame(page, page.width, page.height), static_cast<uint32_t>(page.width),
                             static_cast<uint32_t>(page.height));
      }
      ov.camera1->SetJournal((folder / kJournalFile).string(), "1");
      if (ov.camera2) ov.camera2->SetJournal((folder / kJournalFile).string(), "2");
      for (const auto& camera : {ov.camera1, ov.camera2})
        if (camera) lampLitOv.push_back(camera);
    }
    // The light board with its optical document sensor: the sensor sees a
    // document while the reader's entry in the settings file says
    // "document": 1 at the moment of the state request (so a test places
    // and takes the document by rewriting the settings, as for the
    // simulated control library).
    std::shared_ptr<LightBoard> lampBoard;
    if (b.contains("lightBoard") && b["lightBoard"].is_object()) {
      const auto& l = b["lightBoard"];
      auto lights = lampBoard = std::make_shared<LightBoard>(static_cast<uint16_t>(SettingNumber(l, "version", 0x2C10)),
                                                 static_cast<uint16_t>(SettingNumber(l, "word", 0x0422)));
      lights->Attach(*board);
      // The callback outlives this loop, so it holds copies of the file name and the entry's
      // position. It reads the file afresh on every request, and an entry that has vanished counts
      // as no document.
      lights->SetSensorStateSource([file = settingsFile, entry]() -> uint8_t {
        const nlohmann::json now = ReadSettings(file);
        if (!now.contains("readers") || !now["readers"].is_array() || entry >= now["readers"].size()) return 0x00;
        return SettingNumber(now["readers"][entry], "document", 0) == 1 ? 0x0D : 0x00;
      });
    }
    // "lampLight": true has the camera sensors see the casts of the lamps
    // lit; without it they keep the neutral light.
    if (b.value("lampLight", false)) {
      for (const auto& camera : lampLitOv) FeedLampLight(board, lampBoard, *camera);
      if (lampLitAr) FeedLampLight(board, lampBoard, *lampLitAr);
    }
    // The touch display's controller ("display": "FT800"); what it shows
    // goes to the journal too.
    if (b.value("display", std::string()) == "FT800") Ft800::AddTo(*board)->SetJournal((folder / kJournalFile).string());
    board->SetJournal((folder / kJournalFile).string());
    const int bus = b.value("bus", 2);
    // Comes last because it announces the arrival, when the board's chips, frames and journal are
    // in place. Without a sysfs root the board is built but not announced.
    if (!sysfsRoot.empty()) board->Attach(sysfsRoot, bus, device);
    ++device;
    boards.push_back(board);
  }
  return boards;
}

}  // namespace platform::simboard
