#include "korvane/hw/usb/HWDevice.h"

#include <algorithm>
#include <new>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/DriverDevices.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace hwdeviceqzt {

namespace rio = platform::readerio;

namespace {

struct HandleTable {
  std::mutex mutex;
  std::map<uint64_t, std::string> paths;
  uint64_t next = 0x1000;
};

HandleTable& Handles() {
  // Never destroyed: objects that end at unload still reach it. It lives in
  // the library's own storage rather than on the heap, so unloading the
  // library leaves nothing allocated behind.
  alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
  static HandleTable* table = new (storage) HandleTable;
  return *table;
}

}  // namespace

std::vector<uint64_t> HandlesOpenOn(const std::string& path) {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  std::vector<uint64_t> out;
  for (const auto& [handle, p] : Handles().paths)
    if (SamePath(p, path)) out.push_back(handle);
  return out;
}

bool VersionBelow(const uint16_t v[3], uint16_t major, uint16_t minor, uint16_t build) {
  if (v[0] != major) return v[0] < major;
  if (v[1] != minor) return v[1] < minor;
  return v[2] < build;
}

HWDevice::~HWDevice() { Close(); }

bool HWDevice::DriverBelow(uint16_t major, uint16_t minor, uint16_t build) const {
  return VersionBelow(driverVersion_, major, minor, build);
}

bool HWDevice::Ioctl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                     uint32_t* returned) {
  if (!port_) return false;
  const bool ok = port_->IoControl(code, in, inLength, out, outLength, returned);
  lastError_ = ok ? 0 : port_->LastError();
  return ok;
}

bool HWDevice::Vendor1(uint8_t request, uint8_t* out, uint32_t length) {
  const uint8_t block[rio::kVendorBlockHeader] = {request, 0, 0, 0, 0, 0};
  uint32_t got = 0;
  return DeviceIoControlHWVendor(block, sizeof block, out, length, &got);
}

void HWDevice::Close() {
  for (const PendingRead& r : pendingReads_)
    if (port_ && r.id >= 0) port_->EndRead(r.id);
  pendingReads_.clear();
  port_.reset();
  if (handle_ != kInvalidHandle) {
    std::lock_guard<std::mutex> lock(Handles().mutex);
    Handles().paths.erase(handle_);
  }
  handle_ = kInvalidHandle;
  std::memset(driverVersion_, 0, sizeof driverVersion_);
  std::memset(devicePath_, 0, sizeof devicePath_);
  connected_ = false;
}

int32_t HWDevice::Open(const char* path, OpenCapabilities* caps, bool controlInterface) {
  Close();
  OpenCapabilities c;
  std::string target = path ? path : "";
  if (target.empty()) {
    uint32_t count = 0;
    DriverDeviceList list{};
    uint8_t listed = 0;
    if (CountDriverDevices(&count) != 0 || count == 0 || EnumerateDriverDevices(&list, &listed, true) != 0 ||
        listed == 0)
      return kNoReader;
    // The first listed reader that is counted.
    for (uint8_t i = 0; i < listed && target.empty(); ++i)
      if (list.productIds[i] != kUncountedPidA && list.productIds[i] != kUncountedPidB)
        target.assign(list.paths[i], strnlen(list.paths[i], 255));
    if (target.empty()) return kNoReader;
  }
  uint32_t error = 0;
  port_ = rio::OpenCameraDriver(target, &error);
  if (!port_) {
    lastError_ = error;
    CiLog("HWDevice::Open: could not open '{}', error {}", target, error);
    return 0;  // still closed: the caller's next step fails
  }
  std::strncpy(devicePath_, target.c_str(), sizeof devicePath_ - 1);
  {
    std::lock_guard<std::mutex> lock(Handles().mutex);
    handle_ = Handles().next++;
    Handles().paths[handle_] = target;
  }
  connected_ = true;  // the driver calls of the open need it; cleared on failure
  auto fail = [this](int32_t code) {
    Close();
    return code;
  };
  uint8_t version[6] = {};
  uint32_t got = 0;
  if (!Ioctl(rio::kIoctlDriverVersion, nullptr, 0, version, 6, &got) || got < 6) return fail(kDriverCallFailed);
  for (int i = 0; i < 3; ++i) driverVersion_[i] = static_cast<uint16_t>(version[2 * i] | version[2 * i + 1] << 8);
  uint8_t descriptor[18] = {};
  if (!Ioctl(rio::kIoctlDeviceDescriptor, nullptr, 0, descriptor, 18, &got) || got < 18)
    return fail(kDriverCallFailed);
  const uint16_t vid = static_cast<uint16_t>(descriptor[8] | descriptor[9] << 8);
  c.productId = vid == ReaderVendorId ? static_cast<uint16_t>(descriptor[10] | descriptor[11] << 8) : 0;
  isFx3_ = c.productId >= 0xE200 && c.productId <= 0xE3FF;
  uint8_t speed = 2;
  if (!Vendor1(0xB4, &speed, 1)) return fail(kDriverCallFailed);
  speedCode_ = speed;
  const bool fx3Old = isFx3_ && DriverBelow(10, 5, 3);
  c.capA2 = !fx3Old;
  c.capBoardInfo = isFx3_ && !DriverBelow(10, 4, 0);
  c.capFx3Extras = !(isFx3_ && DriverBelow(10, 5, 1));
  c.capParam11 = c.capFx3Extras;
  c.capBulkWrite = !DriverBelow(10, 5, 4);
  c.needsCoolDown = DriverBelow(10, 5, 5);
  c.capGpioCombined = !DriverBelow(10, 5, 10);
  if (!isFx3_) {
    if (devicePath_[0] == 0) {
      char text[256] = {};
      if (!Ioctl(rio::kIoctlDevicePath, nullptr, 0, text, sizeof text, &got)) return fail(kFifoOrRegisterFailed);
      std::strncpy(devicePath_, text, sizeof devicePath_ - 1);
    }
    if (devicePath_[0] != 0) {
      std::string lower = devicePath_;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      const int32_t check = CheckEhciHost(lower, &hostNotEhci_);
      if (check != 0) return fail(check);
    } else {
      hostNotEhci_ = true;
    }
    c.connectionClass = hostNotEhci_ ? 3 : 4;
  } else {
    c.connectionClass = speed == 2 ? 2 : speed == 4 ? 1 : 0;
    if (!DriverBelow(10, 5, 1)) {
      uint8_t extra = 0;
      if (!Vendor1(0xA3, &extra, 1)) return fail(kDriverCallFailed);
    }
  }
  if (controlInterface) InterruptsControl(0, false);
  if (caps) *caps = c;
  return 0;
}

bool HWDevice::DeviceIoControlHWVendor(const uint8_t* block, uint32_t blockLength, uint8_t* output,
                                       uint32_t outputLength, uint32_t* returned) {
  if (returned) *returned = 0;
  if (handle_ == kInvalidHandle || !port_) return false;
  if (!connected_) {
    HwLog("HWDevice::DeviceIoControlHWVendor: Device disconnected");
    return false;
  }
  const bool ok = Ioctl(rio::kIoctlVendorRequest, block, blockLength, output, outputLength, returned);
  if (!ok && (lastError_ == rio::kErrorFileNotFound || lastError_ == rio::kErrorBusy)) connected_ = false;
  return ok;
}

int32_t HWDevice::SetInterfaceHW(int32_t setting) {
  if (handle_ == kInvalidHandle) return kBadArgument;
  if (DriverBelow(10, 5, 4) && setting >= 4) return kNotSupportedByDriver;
  if (!connected_) {
    HwLog("HWDevice::SetInterfaceHW: Device disconnected");
    return 0;
  }
  if (isFx3_) return 0;
  const uint8_t in[2] = {0, static_cast<uint8_t>(setting)};
  uint32_t got = 0;
  return Ioctl(rio::kIoctlSetInterface, in, 2, nullptr, 0, &got) ? 0 : kDriverCallFailed;
}

int32_t HWDevice::ResetPipeHW() {
  if (handle_ == kInvalidHandle) return kBadArgument;
  if (!connected_) {
    HwLog("HWDevice::ResetPipeHW: Device disconnected");
    return 0;
  }
  const uint8_t zero = 0;
  uint32_t got = 0;
  return Ioctl(rio::kIoctlResetPipe, &zero, 1, nullptr, 0, &got) ? 0 : kDriverCallFailed;
}

int32_t HWDevice::AbortPipe(uint8_t pipe) {
  if (handle_ == kInvalidHandle) return kBadArgument;
  if (!connected_) {
    HwLog("HWDevice::ResetPipeHW: Device disconnected");
    return 0;
  }
  uint32_t got = 0;
  if (Ioctl(rio::kIoctlAbortPipe, &pipe, 1, nullptr, 0, &got)) return 0;
  if (lastError_ == rio::kErrorFileNotFound) connected_ = false;
  return kDriverCallFailed;
}

namespace {

uint32_t PieceSize(uint32_t size) {
  switch (size) {
    case 3145728: return 393216;
    case 921600: return 307200;
    case 2359296:
    case 589824: return 294912;
    case 2073600: return 138240;
    case 2211840: return 276480;
    case 2150400: return 307200;
    case 786432: return 393216;
    default: return 384000;
  }
}

}  // namespace

int32_t HWDevice::AsyncReadFile(uint8_t* buffer, uint32_t size, bool single) {
  if (handle_ == kInvalidHandle || !port_) return kBadArgument;
  if (!connected_) {
    HwLog("HWDevice::AsyncReadFile: Device disconnected");
    return kFailure;
  }
  if (!buffer || size == 0 || (single && size <= 4)) {
    CiLog("HWDevice::AsyncReadFile: ERROR - no buffer or a frame of {} bytes", size);
    return kBadArgument;
  }
  std::vector<std::pair<uint32_t, uint32_t>> reads;  // offset, length
  if (single) {
    uint32_t length = size - 4;
    if (speedCode_ != 4 && length > 3072000) length = 1945600;
    reads.emplace_back(0, length);
  } else {
    const uint32_t piece = size == 3145728 ? 393216 : size > 3000000 ? 384000 : PieceSize(size);
    const uint64_t count = (static_cast<uint64_t>(size) + piece - 1) / piece;
    if (count > kMaxQueuedReads) {
      CiLog("HWDevice::AsyncReadFile: ERROR - a frame of {} bytes needs {} reads", size, count);
      return kBadArgument;
    }
    for (uint32_t offset = 0; offset < size; offset += piece) reads.emplace_back(offset, std::min(piece, size - offset));
  }
  if (pendingReads_.size() + reads.size() > kMaxQueuedReads) {
    CiLog("HWDevice::AsyncReadFile: ERROR - {} reads queued already", pendingReads_.size());
    return kBadArgument;
  }
  if (!isFx3_) {
    uint64_t total = 0;
    for (const auto& r : reads) total += r.second;
    const uint32_t packet = hostNotEhci_ ? 512 : 1024;
    const auto remainder = static_cast<uint16_t>(total % packet);
    if (remainder != intParam_) InterruptsControl(remainder, true);
  }
  for (const auto& [offset, length] : reads) {
    PendingRead r;
    r.id = port_->BeginRead(buffer + offset, length);
    if (r.id < 0) r.error = port_->LastError();
    pendingReads_.push_back(r);
  }
  return 0;
}

int32_t HWDevice::GetResultsBlocked(uint32_t timeoutMs, uint32_t* bytes) {
  if (bytes) *bytes = 0;
  if (!connected_) {
    HwLog("HWDevice::GetResultsBlocked: Device disconnected");
    for (const PendingRead& r : pendingReads_)
      if (port_ && r.id >= 0) port_->EndRead(r.id);
    pendingReads_.clear();
    return kDisconnected;
  }
  uint64_t total = 0;
  bool bad = false;
  uint32_t lastReadError = 0;
  for (size_t i = 0; i < pendingReads_.size(); ++i) {
    const PendingRead& r = pendingReads_[i];
    uint32_t got = 0;
    if (r.id < 0 || !port_) {
      lastReadError = r.error;
      bad = true;
      HwLog("HWDevice::GetRawFrameInternal: Bad frame fp={}, all {}, last read {}", i, pendingReads_.size(), 0);
      break;
    }
    rio::ReadState state = port_->ReadResult(r.id, 0, &got);
    if (state == rio::ReadState::Pending) state = port_->ReadResult(r.id, timeoutMs, &got);
    if (state == rio::ReadState::Complete) {
      total += got;
      continue;
    }
    if (state == rio::ReadState::Failed) {
      lastReadError = port_->LastError();
      if (lastReadError == rio::kErrorFileNotFound) connected_ = false;
    }
    HwLog("HWDevice::GetRawFrameInternal: Bad frame fp={}, all {}, last read {}", i, pendingReads_.size(), got);
    bad = true;
    break;
  }
  for (const PendingRead& r : pendingReads_)
    if (port_ && r.id >= 0) port_->EndRead(r.id);
  pendingReads_.clear();
  if (bytes) *bytes = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  if (lastReadError == rio::kErrorGenFailure) return kDeviceFailure;
  return bad ? kBadFrame : 0;
}

int32_t HWDevice::InterruptsControl(uint16_t intParam, bool startFifo) {
  HwLog("HWDevice::InterruptsControl: INTparam={}, bStartFifo {}", intParam, startFifo);
  if (handle_ == kInvalidHandle || !port_) return kBadArgument;
  if (isFx3_) return 0;
  uint32_t got = 0;
  if (connected_) {
    const uint8_t stop[6] = {0xA5, 1, 0, 0, 0, 0};
    DeviceIoControlHWVendor(stop, 6, nullptr, 0, &got);
  } else {
    HwLog("HWDevice::StopFifo: Device disconnected");
  }
  // Sent to the driver directly, connected or not.
  const uint8_t interrupt[6] = {0xB6, 1, static_cast<uint8_t>(intParam != 0 ? 1 : 0), 0,
                                static_cast<uint8_t>(intParam & 0xFF), static_cast<uint8_t>(intParam >> 8)};
  if (!Ioctl(rio::kIoctlVendorRequest, interrupt, 6, nullptr, 0, &got)) return kDriverCallFailed;
  intParam_ = intParam;
  if (!startFifo) return 0;
  if (!connected_) {
    HwLog("HWDevice::StartFifo: Device disconnected");
    return kDisconnected;
  }
  const uint8_t start[6] = {0xA4, 1, 0, 0, 0, 0};
  if (!DeviceIoControlHWVendor(start, 6, nullptr, 0, &got)) return kFifoOrRegisterFailed;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}

}  // namespace hwdeviceqzt
