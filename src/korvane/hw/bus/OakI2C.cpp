#include "korvane/hw/bus/OakI2C.h"

#include <cstring>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using hwdeviceqzt::CiLog;
using hwdeviceqzt::CiLogAt;
namespace rio = platform::readerio;

namespace {

constexpr const char* kEntries[] = {"HidD_GetHidGuid",  "HidD_GetManufacturerString", "HidD_GetProductString",
                                    "HidD_GetFeature",  "HidD_SetFeature",            "HidD_GetAttributes",
                                    "HidD_SetOutputReport"};
constexpr int32_t kTimedOutError = 0x5B4;  // the system's "timeout" error number
constexpr int kMaxStale = 60;

}  // namespace

COakI2C::~COakI2C() { Close(); }

void COakI2C::Close() {
  device_.reset();
  library_.reset();
  ready_ = false;
}

int32_t COakI2C::Initialize(hwdeviceqzt::IUsbDevice* usb) {
  if (!usb) return hwdeviceqzt::kBadArgument;
  usb_ = usb;
  return InitializeOak();
}

int32_t COakI2C::InitializeOak() {
  std::lock_guard<std::mutex> guard(lock_);
  Close();
  library_ = rio::LoadHidLibrary();
  if (!library_) {
    CiLogAt(1, "COakI2C::InitializeOak: Couldn't load HID library");
    return kBridgeMissing;
  }
  for (const char* entry : kEntries) {
    if (!library_->HasEntry(entry)) {
      CiLogAt(1, "COakI2C::InitializeOak: Couldn't load Fun {}!", entry);
      library_.reset();
      return kBridgeMissing;
    }
  }
  for (const rio::HidDeviceEntry& d : library_->Enumerate()) {
    CiLogAt(4, "COakI2C::InitializeOak: Oak device VID:{:04X}, PID:{:04X}", d.vendorId, d.productId);
    if (d.vendorId != kOakVendorId || d.productId != kOakProductId) continue;
    device_ = library_->Open(d.path);
    if (!device_) continue;
    CiLog("COakI2C::InitializeOak: Device found!");
    CiLog("COakI2C::InitializeOak: Init Oak I2C");
    message_ = 0;
    ready_ = true;
    return 0;
  }
  CiLogAt(4, "COakI2C::InitializeOak: Can't find Oak sensor");
  library_.reset();
  return kBridgeMissing;
}

int COakI2C::Transfer(bool write, uint8_t* report, size_t length, const char* timeoutLine) {
  const int r = write ? device_->Write(report, length, kOakWaitMs) : device_->Read(report, length, kOakWaitMs);
  if (r == rio::kHidTimedOut) {
    if (timeoutLine) CiLog(timeoutLine, kTimedOutError);
    device_->Cancel();
  }
  return r;
}

int32_t COakI2C::Write(uint16_t device, const uint8_t* data, uint32_t length) {
  if (!ready_) return kBridgeNotReady;
  if (!data || length > 5) return hwdeviceqzt::kBadArgument;
  std::lock_guard<std::mutex> guard(lock_);
  uint8_t report[13] = {0x00, 0xFF, 0xFF, 0x00, message_, 0x08, static_cast<uint8_t>(device & 0xFF),
                        static_cast<uint8_t>(length)};
  std::memcpy(report + 8, data, length);
  const int r = Transfer(true, report, sizeof report, "COakI2C::Write: TimeOut Error = {:#08X}");
  // A write that timed out or failed did not reach the bridge: say so.
  return r == rio::kHidDone ? 0 : hwdeviceqzt::kDriverCallFailed;
}

int32_t COakI2C::Read(uint16_t device, uint8_t* buffer, uint32_t length) {
  if (!ready_) return kBridgeNotReady;
  if (!buffer || length > 4) return hwdeviceqzt::kBadArgument;
  std::lock_guard<std::mutex> guard(lock_);
  int stale = 0;
  bool reread = false;
  for (;;) {
    ++message_;
    uint8_t request[13] = {0x00, 0xFF, 0xFF, 0x00, message_, 0x0C, static_cast<uint8_t>(device & 0xFF),
                           static_cast<uint8_t>(length)};
    Transfer(true, request, sizeof request, nullptr);
    for (;;) {
      uint8_t input[33] = {};
      Transfer(false, input, sizeof input, "COakI2C::Read:get TimeOut Error = {:#08X}");
      const uint8_t m = message_, r = input[4];
      const bool old = m > r || (m <= 5 && r >= 250);
      if (old) {
        CiLog("COakI2C::Read:Resend Read MsgId,  MsgId={:#02x}, InR4={:#02x}", m, r);
        if (++stale > kMaxStale) return kBridgeStale;
        continue;
      }
      if (r != m) {
        // The board answered a later request: the counter follows it, so
        // the next request is newer than anything the board has answered.
        CiLog("COakI2C::Read:Error MsgId,  MsgId={:#02x}, InR4={:#02x}", m, r);
        message_ = static_cast<uint8_t>(r + 1);
      }
      if (r == m || reread) {
        std::memcpy(buffer, input + 6, length);
        return 0;
      }
      CiLog("COakI2C::Read:reRead");
      reread = true;
      break;  // a fresh request
    }
  }
}

}  // namespace ci
