#include "korvane/hw/usb/UsbDeviceCommon.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cctype>
#include <string>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/DriverDevices.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "platform/readerio/CameraDriverPort.h"
#include "platform/registry.h"

namespace hwdeviceqzt {

namespace rio = platform::readerio;

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

bool IsAmdProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return false;
  char a[13] = {}, b[13] = {};
  std::memcpy(a, &ebx, 4);
  std::memcpy(a + 4, &edx, 4);
  std::memcpy(a + 8, &ecx, 4);
  std::memcpy(b, &ebx, 4);
  std::memcpy(b + 4, &ecx, 4);
  std::memcpy(b + 8, &edx, 4);
  return std::strcmp(a, "AuthenticAMD") == 0 || std::strcmp(b, "AuthenticAMD") == 0;
#else
  return false;
#endif
}

bool IsOsVersionAtLeast(uint32_t) { return true; }

bool WatchdogEnabledInRegistry() {
  namespace reg = platform::registry;
  reg::Key key;
  if (reg::Key::Open(reg::Hive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\QztCamera", key) !=
      reg::ERROR_SUCCESS)
    return false;
  uint32_t value = 0, size = sizeof value, type = 0;
  if (key.GetValue(u"UseWatchDogTimer", reg::RRF_RT_REG_DWORD, &type, &value, &size) != reg::ERROR_SUCCESS) return false;
  return value != 0;
}

UsbDeviceCommon::~UsbDeviceCommon() { hw_.Close(); }

int32_t UsbDeviceCommon::Initialize(const char* path, bool controlInterface) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  amdProcessor_ = IsAmdProcessor();
  controlInterface_ = controlInterface;
  watchdogOff_ = !WatchdogEnabledInRegistry();
  if (path && *path) {
    // A path of the driver's form names its vendor ID after "vid_". A path
    // that names none, or another vendor's, is refused before anything is
    // opened: the open would otherwise reach a device that is no reader and
    // carry on with product ID 0.
    std::string upper = path;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const size_t at = upper.find("VID_");
    if (at == std::string::npos) {
      CiLog("UsbDeviceCommon::Initialize: ERROR - no vendor ID in the path '{}'", path);
      return kBadArgument;
    }
    const uint16_t vid = PathNumber(upper, at + 4);
    if (vid != ReaderVendorId) {
      CiLog("UsbDeviceCommon::Initialize: ERROR - vendor ID {:04X} of '{}' is not a reader's", vid, path);
      return kBadArgument;
    }
  }
  OpenCapabilities caps;
  const int32_t opened = hw_.Open(path, &caps, controlInterface);
  if (opened != 0) return opened;
  chunkSize_ = IsOsVersionAtLeast(1) ? 4096 : 1024;
  nonEhciHostClass_ = caps.connectionClass == 3;
  uint8_t speed = 0;
  uint32_t got = 0;
  if (Vendor(0xB4, false, 0, 0, nullptr, 0, &speed, 1, &got) != 0) return kDriverCallFailed;
  speedCode_ = speed;
  uint8_t word[2] = {};
  if (Vendor(0xA8, false, 0, 0, nullptr, 0, word, 2, &got) != 0) return kDriverCallFailed;
  firmwareWord_ = static_cast<uint16_t>(word[0] | word[1] << 8);
  firmwareFamily33_ = (firmwareWord_ >> 8) == 0x33;
  productId_ = caps.productId;
  capA2_ = caps.capA2;
  capBoardInfo_ = caps.capBoardInfo;
  capFx3Extras_ = caps.capFx3Extras;
  capParam11_ = caps.capParam11;
  capBulkWrite_ = caps.capBulkWrite;
  needsCoolDown_ = caps.needsCoolDown;
  capGpioCombined_ = caps.capGpioCombined;
  isFx3_ = productId_ >= 0xE200 && productId_ <= 0xE3FF;
  CiLog("UsbDeviceCommon::Initialize: PID {:04X}, firmware {:04X}, speed {}, connection class {}", productId_,
        firmwareWord_, speedCode_, caps.connectionClass);
  return 0;
}

int32_t UsbDeviceCommon::UnInitialize() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  hw_.Close();
  productId_ = 0;
  speedCode_ = 0;
  isFx3_ = false;
  firmwareFamily33_ = false;
  firmwareWord_ = 0;
  nonEhciHostClass_ = false;
  amdProcessor_ = false;
  controlInterface_ = false;
  watchdogOff_ = true;
  return 0;
}

int32_t UsbDeviceCommon::Vendor(uint8_t request, bool write, uint16_t value, uint16_t index, const uint8_t* data,
                                uint32_t dataLength, uint8_t* out, uint32_t outLength, uint32_t* got) {
  *got = 0;
  if (static_cast<uint64_t>(dataLength) + rio::kVendorBlockHeader > 0xFFFF || outLength > 0xFFFF) {
    CiLog("UsbDeviceCommon::SendCommand: ERROR - request 0x{:02X} of {} bytes does not fit 16 bits", request,
          write ? dataLength : outLength);
    return kBadArgument;
  }
  std::vector<uint8_t> block(rio::kVendorBlockHeader + (write ? dataLength : 0));
  block[0] = request;
  block[1] = write ? 1 : 0;
  block[2] = static_cast<uint8_t>(value);
  block[3] = static_cast<uint8_t>(value >> 8);
  block[4] = static_cast<uint8_t>(index);
  block[5] = static_cast<uint8_t>(index >> 8);
  if (write && dataLength) std::memcpy(block.data() + rio::kVendorBlockHeader, data, dataLength);
  return hw_.DeviceIoControlHWVendor(block.data(), static_cast<uint32_t>(block.size()), write ? nullptr : out,
                                     write ? 0 : outLength, got)
             ? 0
             : kDriverCallFailed;
}

int32_t UsbDeviceCommon::ReadChecked(uint8_t request, uint16_t value, uint16_t index, uint8_t* out, uint32_t length,
                                     int32_t* status) {
  uint32_t got = 0;
  const int32_t r = Vendor(request, false, value, index, nullptr, 0, out, length, &got);
  if (r != 0) return r;
  if (got == 0 && length != 0) return kDriverCallFailed;
  if (got < length && *status == 0) {
    // The reader's status byte; a zero there would read as success.
    *status = out[0] != 0 ? out[0] : kDriverCallFailed;
  }
  return 0;
}

int32_t UsbDeviceCommon::SendCommand(const uint8_t* command, uint32_t commandLength, uint8_t* output,
                                     uint32_t outputLength) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!command || commandLength == 0) return kBadArgument;
  return Command(command, commandLength, output, outputLength);
}

int32_t UsbDeviceCommon::Command(const uint8_t* c, uint32_t n, uint8_t* out, uint32_t outLength) {
  uint32_t got = 0;
  const uint8_t code = c[0];
  auto need = [&](uint32_t bytes) { return n >= bytes; };
  switch (code) {
    case 0x10:
    case 0x12:
    case 0x23: {
      // The register read (0x10) carries a device word and an index; the
      // other two reads only their 16-bit start.
      if (!need(code == 0x10 ? 5 : 3) || (!out && outLength)) return kBadArgument;
      if (out) std::memset(out, 0, outLength);
      if (code == 0x12) {
        int32_t status = 0;
        const int32_t r = ReadChecked(0xA6, Be16(c + 1), 0, out, outLength, &status);
        return r != 0 ? r : status;
      }
      const uint32_t piece = code == 0x10 ? 1024 : chunkSize_;
      const uint32_t step = code == 0x10 ? 1024 : chunkSize_ / 256;
      const uint16_t value = code == 0x10 ? Be16(c + 1) : 0;
      const uint32_t first = code == 0x10 ? Be16(c + 3) : Be16(c + 1);
      const uint64_t pieces = (static_cast<uint64_t>(outLength) + piece - 1) / piece;
      if (pieces > 0 && first + (pieces - 1) * step > 0xFFFF) {
        CiLog("UsbDeviceCommon::SendCommand: ERROR - command 0x{:02X} of {} bytes runs past index 0xFFFF", code, outLength);
        return kBadArgument;
      }
      int32_t status = 0;
      for (uint64_t k = 0; k < pieces; ++k) {
        const uint32_t at = static_cast<uint32_t>(k * piece);
        const uint32_t length = std::min(piece, outLength - at);
        const int32_t r = ReadChecked(code == 0x10 ? 0xA1 : 0xB5, value, static_cast<uint16_t>(first + k * step),
                                      out + at, length, &status);
        if (r != 0) return r;
      }
      return status;
    }
    case 0x11:
    case 0x13:
    case 0x24:
    case 0x29: {
      const uint32_t header = code == 0x13 || code == 0x29 ? 3 : 5;
      if (n <= header) return kBadArgument;
      const uint8_t* data = c + header;
      const uint32_t length = n - header;
      const uint32_t piece = code == 0x24 ? chunkSize_ : 64;
      const uint32_t pieces = (length + piece - 1) / piece;
      const uint32_t first = code == 0x24 ? Be16(c + 1) : code == 0x11 ? Be16(c + 3) : 0;
      const uint32_t step = code == 0x24 ? chunkSize_ / 256 : code == 0x11 ? 64 : 0;
      if (first + static_cast<uint64_t>(pieces - 1) * step > 0xFFFF) {
        CiLog("UsbDeviceCommon::SendCommand: ERROR - command 0x{:02X} of {} bytes runs past index 0xFFFF", code, length);
        return kBadArgument;
      }
      const uint8_t request = code == 0x11 ? 0xA1 : code == 0x13 ? 0xA6 : code == 0x24 ? 0xB5 : 0xBB;
      const uint16_t value = code == 0x24 ? 0 : Be16(c + 1);
      for (uint32_t k = 0; k < pieces; ++k) {
        const uint32_t at = k * piece;
        const uint16_t index = code == 0x29 ? (k + 1 == pieces ? 1 : 0) : static_cast<uint16_t>(first + k * step);
        const int32_t r = Vendor(request, true, value, index, data + at, std::min(piece, length - at), nullptr, 0, &got);
        if (r != 0) return r;
      }
      return 0;
    }
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17: {
      if (!out || outLength == 0 || !need(2)) return kBadArgument;
      const uint8_t request = code == 0x14 || code == 0x16 ? 0xA7 : 0xA9;
      const uint16_t index = code >= 0x16 ? 1 : 0;
      if (c[1] == 1) return Vendor(request, false, 0, index, nullptr, 0, out, 1, &got);
      return Vendor(request, true, out[0], index, nullptr, 0, nullptr, 0, &got);
    }
    case 0x18:
      return Vendor(0xA4, true, 0, 0, nullptr, 0, nullptr, 0, &got) == 0 ? 0 : kFifoOrRegisterFailed;
    case 0x19:
      return Vendor(0xA5, true, 0, 0, nullptr, 0, nullptr, 0, &got);
    case 0x1A: {
      if (hw_.Handle() == kInvalidHandle) return kBadArgument;
      const uint8_t pipe = hw_.DriverBelow(10, 5, 1) ? 0 : n == 2 ? c[1] : 0;
      return hw_.AbortPipe(pipe);
    }
    case 0x1B: {
      if (!capA2_) return kRegisterReadNotSupported;
      if (!out || outLength == 0 || !need(5)) return kBadArgument;
      const int32_t r = Vendor(0xA2, false, Be16(c + 3), Be16(c + 1), nullptr, 0, out, outLength, &got);
      return r == kDriverCallFailed ? kFifoOrRegisterFailed : r;
    }
    case 0x1C: {
      if (!capA2_) return kNotSupportedByDriver;
      if (n <= 5) return kBadArgument;
      const int32_t r = Vendor(0xA2, true, Be16(c + 3), Be16(c + 1), c + 5, n - 5, nullptr, 0, &got);
      return r == kDriverCallFailed ? kFifoOrRegisterFailed : r;
    }
    case 0x1E:
      return hw_.InterruptsControl(0, false);
    case 0x1F:
      return Vendor(0xB1, true, 0, 0, nullptr, 0, nullptr, 0, &got);
    case 0x20:
    case 0x21: {
      if (!need(2) || !out) return kBadArgument;
      const uint16_t index = code == 0x21 ? 1 : 0;
      if (c[1] == 1) {
        if (outLength < 4) return kBadArgument;
        // The block carries 8 zero data bytes in the read form too.
        uint8_t block[14] = {0xB8, 0, 0, 0, static_cast<uint8_t>(index), 0};
        return hw_.DeviceIoControlHWVendor(block, sizeof block, out, 4, &got) ? 0 : kDriverCallFailed;
      }
      if (outLength < 8) return kBadArgument;
      return Vendor(0xB8, true, 0, index, out, 8, nullptr, 0, &got);
    }
    case 0x22: {
      if (!need(2)) return kBadArgument;
      if (c[1] == 0xD8) {
        if (!need(3)) return kBadArgument;
        const int32_t r = Vendor(0xB7, true, 0xD8, c[2], nullptr, 0, nullptr, 0, &got);
        if (r == 0 && needsCoolDown_) Pause(350);
        return r;
      }
      if (!out || outLength == 0) return kBadArgument;
      return Vendor(0xB7, false, c[1], 0, nullptr, 0, out, 1, &got);
    }
    case 0x26:
      return ReInit();
    case 0x27: {
      if (!need(2) || c[1] == 2 || c[1] == 3 || !out || outLength == 0) return kBadArgument;
      const int32_t r = Vendor(0xBA, false, c[1], 0, nullptr, 0, out, outLength, &got);
      if (r != 0) return r;
      return got == outLength ? 0 : kDriverCallFailed;
    }
    case 0x28:
      if (!need(2)) return kBadArgument;
      return Vendor(0xBA, true, c[1], 0, c + 2, n - 2, nullptr, 0, &got);
    case 0x2B:
      if (!need(2)) return kBadArgument;
      if (!capFx3Extras_) return kNotSupportedByDriver;
      if (!isFx3_) return 0;
      return Vendor(0xBD, true, 0, 0, c + 1, 1, nullptr, 0, &got);
    case 0x2E:
      if (!need(3)) return kBadArgument;
      if (watchdogOff_ || !capFx3Extras_ || !firmwareFamily33_) return 0;
      return Vendor(0xBE, true, c[1], c[2], nullptr, 0, nullptr, 0, &got);
    case 0x30:
      if (!isFx3_ || !need(3)) return kBadArgument;
      if (!capBoardInfo_) return kNotSupportedByDriver;
      if (out && outLength) return Vendor(0xBC, false, 0, c[2], nullptr, 0, out, outLength, &got);
      return Vendor(0xBC, true, c[1], c[2], nullptr, 0, nullptr, 0, &got);
    case 0x31:
      if (!capBulkWrite_ || n < 2) return 0;
      return Vendor(0xBF, true, 0, 0, c + 1, n - 1, nullptr, 0, &got);
    case 0x32:
      return PortWriteRead(c, n, out, outLength);
    case 0x33:
      return DeviceReset(c, n);
    default:
      CiLog("UsbDeviceCommon::SendCommand: ERROR - unknown command 0x{:02X}", code);
      return kBadArgument;
  }
}

int32_t UsbDeviceCommon::PortWriteRead(const uint8_t* c, uint32_t n, uint8_t* out, uint32_t outLength) {
  if (n < 9 || !out || outLength < 4) return kBadArgument;
  uint32_t got = 0;
  if (capGpioCombined_) {
    if (Vendor(0xC1, true, 0, 100, c + 1, 8, nullptr, 0, &got) != 0) CiLogAt(1, "WRSPortGPIOFX3, Write error");
    return Vendor(0xC1, false, 0, 100, nullptr, 0, out, 4, &got) == 0 ? 0 : kDriverCallFailed;
  }
  if (Vendor(0xB8, true, 0, 0, c + 1, 8, nullptr, 0, &got) != 0) CiLogAt(1, "WRSPortGPIOFX3, RWPortGPIOFX3 write error");
  Pause(1);
  uint8_t block[14] = {0xB8, 0, 0, 0, 0, 0};
  return hw_.DeviceIoControlHWVendor(block, sizeof block, out, 4, &got) ? 0 : kDriverCallFailed;
}

int32_t UsbDeviceCommon::DeviceReset(const uint8_t* c, uint32_t n) {
  if (n < 2) return kBadArgument;
  if (c[1] == 0) return 0;
  uint32_t got = 0;
  if ((firmwareWord_ >> 8) == 0x3F) {
    if (!capA2_) return kNoRegisterAccessForReset;
    uint8_t reg[4] = {};
    const int32_t read = Vendor(0xA2, false, 0, 0xE005, nullptr, 0, reg, 4, &got) == 0 ? 0 : kFifoOrRegisterFailed;
    reg[3] = static_cast<uint8_t>(reg[3] & 0x7F);
    const int32_t write = Vendor(0xA2, true, 0, 0xE005, reg, 4, nullptr, 0, &got) == 0 ? 0 : kFifoOrRegisterFailed;
    return read | write;
  }
  return Vendor(0xB3, true, 0, 0, nullptr, 0, nullptr, 0, &got);
}

int32_t UsbDeviceCommon::VendorRequest(uint16_t request) {
  const uint8_t command[2] = {static_cast<uint8_t>(request & 0xFF), static_cast<uint8_t>(request >> 8)};
  return SendCommand(command, 2, nullptr, 0);
}

int32_t UsbDeviceCommon::ReInit() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int32_t r = 0;
  if (!hw_.IsFx3()) {
    if (!controlInterface_) return 0;
    r = hw_.SetInterfaceHW(altSetting_);
    if (r == kNotSupportedByDriver && altSetting_ >= 4) {
      altSetting_ = 3;
      r = hw_.SetInterfaceHW(altSetting_);
    }
    CiLog("UsbDeviceCommon::ReInit: Set interface {}, nRes = {:x}", altSetting_, r);
    if (r != 0) return r;
  }
  if (controlInterface_) {
    r = hw_.ResetPipeHW();
    if (r == 0) Pause(20);
  }
  return r;
}

int32_t UsbDeviceCommon::GetParam(int32_t id, void* out) {
  if (!out || id < 1 || id > 13) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto* b = static_cast<uint8_t*>(out);
  uint32_t got = 0;
  switch (id) {
    case 1:
      // Exactly three 16-bit values: major, minor, build.
      std::memcpy(out, hw_.DriverVersion(), 6);
      return 0;
    case 2:
      std::memcpy(out, &productId_, 2);
      return 0;
    case 3: {
      uint8_t word[2] = {};
      if (Vendor(0xA8, false, 0, 0, nullptr, 0, word, 2, &got) != 0 || got != 2) return kDriverCallFailed;
      firmwareWord_ = static_cast<uint16_t>(word[0] | word[1] << 8);
      std::memcpy(out, &firmwareWord_, 2);
      return 0;
    }
    case 4: {
      uint32_t count = 0;
      const int32_t r = CountDriverDevices(&count);
      if (r != 0) return r;
      std::memcpy(out, &count, 4);
      return 0;
    }
    case 5:
      *b = nonEhciHostClass_ ? 1 : 0;
      return 0;
    case 6:
      *b = speedCode_;
      return 0;
    case 7: {
      struct DescriptionRecord {
        char* text;
        uint32_t* length;
      };
      DescriptionRecord record{};
      std::memcpy(&record, out, sizeof record);
      return GetDeviceDescription(&hw_, record.text, record.length);
    }
    case 8: {
      uint16_t values[2] = {0, 0};
      if (isFx3_) {
        if (!capBoardInfo_) return kNotSupportedByDriver;
        uint8_t raw[4] = {};
        if (Vendor(0xB9, false, 0, 0, nullptr, 0, raw, 4, &got) != 0) return kDriverCallFailed;
        values[0] = Be16(raw);
        values[1] = Be16(raw + 2);
      }
      std::memcpy(out, values, 4);
      return 0;
    }
    case 9:
      if (capFx3Extras_ && isFx3_) return Vendor(0xA3, false, 0, 0, nullptr, 0, b, 1, &got);
      *b = 0x20;
      return 0;
    case 10:
      *b = amdProcessor_ ? 1 : 0;
      return 0;
    case 11:
      *b = capParam11_ ? 1 : 0;
      return 0;
    case 12:
      std::memcpy(out, &altSetting_, 4);
      return 0;
    default:  // 13
      *b = capBoardInfo_ ? 1 : 0;
      return 0;
  }
}

int32_t UsbDeviceCommon::SetParam(int32_t id, const void* in) {
  if (!in || id < 1 || id > 13) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (id == 5) {
    nonEhciHostClass_ = *static_cast<const uint8_t*>(in) != 0;
    if (altSetting_ == 1) altSetting_ = 3;
    return 0;
  }
  if (id == 12) {
    std::memcpy(&altSetting_, in, 4);
    const int32_t r = ReInit();
    Pause(50);
    return r;
  }
  return kBadArgument;
}

int32_t UsbDeviceCommon::AsyncReadFile(uint8_t* buffer, uint32_t size, bool single) {
  return hw_.AsyncReadFile(buffer, size, single);
}

int32_t UsbDeviceCommon::GetResultsBlocked(uint32_t timeoutMs, uint32_t* bytes) {
  return hw_.GetResultsBlocked(timeoutMs, bytes);
}

}  // namespace hwdeviceqzt
