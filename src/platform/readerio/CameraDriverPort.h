// The camera driver as the reader transport sees it: one opened reader, the
// driver's I/O controls and its overlapped frame reads, with the driver's
// error numbers. Two backends open a port: libusb on a real reader, and the
// simulated board of the tests, which takes the place of libusb when it is
// installed as the opener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::readerio {

// Error numbers of the driver calls.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;     // the device is gone
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorGenFailure = 31;      // transfer or pipe failure
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBusy = 170;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kErrorIoIncomplete = 996;   // an overlapped read still running

// The driver's I/O control codes.
inline constexpr uint32_t kIoctlResetPipe = 0x222008;
inline constexpr uint32_t kIoctlVendorRequest = 0x22200C;
inline constexpr uint32_t kIoctlSetInterface = 0x222011;
inline constexpr uint32_t kIoctlAbortPipe = 0x222014;
inline constexpr uint32_t kIoctlDriverVersion = 0x222018;
inline constexpr uint32_t kIoctlDeviceDescriptor = 0x222020;
inline constexpr uint32_t kIoctlDevicePath = 0x222024;

// The vendor-request block of kIoctlVendorRequest: request, direction (0 to
// the host, 1 to the device), value and index little-endian, then the data
// of a write.
inline constexpr uint32_t kVendorBlockHeader = 6;

// The 8-byte control setup packet of a vendor-request block whose read
// length is `readLength`: bmRequestType 0xC0 for reads, 0x40 for writes.
// False for a block shorter than its header or a length beyond 16 bits.
bool VendorSetupPacket(const uint8_t* block, uint32_t blockLength, uint32_t readLength, uint8_t setup[8]);

// How an overlapped read stands.
enum class ReadState { Complete, Pending, Failed };

class CameraDriverPort {
 public:
  virtual ~CameraDriverPort() = default;
  // One synchronous I/O control; false with LastError() on failure.
  virtual bool IoControl(uint32_t code, const void* input, uint32_t inputLength, void* output,
                         uint32_t outputLength, uint32_t* returned) = 0;
  // Queues one overlapped read of the frame endpoint into `buffer`; the
  // read's number, or -1 with LastError().
  virtual int64_t BeginRead(uint8_t* buffer, uint32_t length) = 0;
  // The state of a queued read after waiting up to `waitMs` (0: no wait);
  // `bytes` is the count so far. Failed sets LastError().
  virtual ReadState ReadResult(int64_t read, uint32_t waitMs, uint32_t* bytes) = 0;
  // Forgets a read, cancelling it when it still runs.
  virtual void EndRead(int64_t read) = 0;
  virtual uint32_t LastError() const = 0;
};

// Opens the reader of a device-interface path; null with `error` set.
using CameraDriverOpener = std::function<std::unique_ptr<CameraDriverPort>(const std::string& path, uint32_t* error)>;

// Opens through the installed opener (libusb unless another one was set).
std::unique_ptr<CameraDriverPort> OpenCameraDriver(const std::string& path, uint32_t* error);
// Installs an opener; an empty one puts libusb back.
void SetCameraDriverOpener(CameraDriverOpener opener);

// The libusb backend's opener.
std::unique_ptr<CameraDriverPort> OpenLibusbCameraDriver(const std::string& path, uint32_t* error);

// The driver version the libusb backend reports (major, minor, build).
inline constexpr uint16_t kLibusbDriverVersion[3] = {10, 5, 10};

}  // namespace platform::readerio
