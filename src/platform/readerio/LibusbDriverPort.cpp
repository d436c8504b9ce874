// Camera driver port over libusb: the vendor-request block becomes a control
// transfer, the frame reads asynchronous bulk-IN transfers (up to 255 queued),
// the pipe reset a clear-halt of the frame endpoint, the abort a cancel.
#include "platform/readerio/LibusbDriverPort.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/reader_devices.h"
#include "platform/readerio/CameraDriverPort.h"

namespace platform::readerio {

uint32_t ErrorFromLibusb(int result) {
  // Non-negative results count as success because libusb transfer calls return a byte count, such
  // as 18, rather than 0.
  if (result >= 0) return kErrorSuccess;
  switch (result) {
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return kErrorFileNotFound;
    case LIBUSB_ERROR_BUSY:
      return kErrorBusy;
    case LIBUSB_ERROR_ACCESS:
      return 5;  // access denied
    case LIBUSB_ERROR_INVALID_PARAM:
      return kErrorInvalidParameter;
    default:
      return kErrorGenFailure;
  }
}

namespace {

// Compares two interface paths without regard to ASCII case and skips the first four characters,
// the "\\?\" prefix, so paths that differ just in the prefix still match. Paths shorter than that
// prefix match nothing.
bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.size() < 4) return false;
  for (size_t i = 4; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// One queued read. `done` is set from the libusb callback through a raw pointer, so the record
// must stay at one address while the transfer runs.
struct Transfer {
  libusb_transfer* transfer = nullptr;
  bool done = false;
};

// Owns the context, the open handle with interface 0 claimed, and the queued reads. Completions
// are noticed when ReadResult or EndRead handles libusb events; no thread of its own does this.
class LibusbPort : public CameraDriverPort {
 public:
  LibusbPort(libusb_context* context, libusb_device_handle* handle, std::string path)
      : context_(context), handle_(handle), path_(std::move(path)) {}
  ~LibusbPort() override {
    std::vector<int64_t> reads;
    // EndRead erases from reads_, so the numbers are gathered first rather than erasing under the
    // running loop.
    for (auto& [id, t] : reads_) reads.push_back(id);
    for (int64_t id : reads) EndRead(id);
    // Teardown runs in dependency order: the reads end while the handle is open, the interface is
    // released before the handle closes, and the context goes last.
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
    libusb_exit(context_);
  }

  bool IoControl(uint32_t code, const void* input, uint32_t inputLength, void* output, uint32_t outputLength,
                 uint32_t* returned) override {
    if (returned) *returned = 0;
    const auto* in = static_cast<const uint8_t*>(input);
    switch (code) {
      case kIoctlVendorRequest: {
        uint8_t setup[8];
        // This check also rejects a null block and lengths above 0xFFFF, so the indexing and the
        // 16-bit casts below lose nothing.
        if (!VendorSetupPacket(in, inputLength, outputLength, setup)) return Fail(kErrorInvalidParameter);
        const bool toDevice = in[1] != 0;
        // Little-endian pairs: bytes 0x34 0x12 at offsets 2 and 3 give the value 0x1234.
        const uint16_t value = static_cast<uint16_t>(in[2] | in[3] << 8), index = static_cast<uint16_t>(in[4] | in[5] << 8);
        // A write's data is copied because libusb takes a non-const buffer. A 10-byte write block
        // carries 10 - 6 = 4 data bytes; for a read the range is empty and the reply goes straight
        // to `output`.
        std::vector<uint8_t> data(toDevice ? in + kVendorBlockHeader : in, toDevice ? in + inputLength : in);
        unsigned char* buffer = toDevice ? data.data() : static_cast<unsigned char*>(output);
        const uint16_t length = static_cast<uint16_t>(toDevice ? data.size() : outputLength);
        const int r = libusb_control_transfer(handle_, setup[0], setup[1], value, index, buffer, length, kControlTimeoutMs);
        if (r < 0) return Fail(ErrorFromLibusb(r));
        // The count actually moved, which for a read can be less than the length asked for.
        if (returned) *returned = static_cast<uint32_t>(r);
        return true;
      }
      case kIoctlResetPipe:
        return Result(libusb_clear_halt(handle_, kFrameEndpoint));
      case kIoctlSetInterface:
        if (!in || inputLength < 2) return Fail(kErrorInvalidParameter);
        // Byte 1 is the alternate setting, applied to interface 0; byte 0 is not looked at.
        return Result(libusb_set_interface_alt_setting(handle_, 0, in[1]));
      case kIoctlAbortPipe:
        // Cancelling is asynchronous. The reads stay in the map and become done when later event
        // handling runs their callbacks, after which ReadResult reports kErrorOperationAborted.
        // Each still needs EndRead.
        for (auto& [id, t] : reads_)
          if (!t.done) libusb_cancel_transfer(t.transfer);
        return true;
      case kIoctlDriverVersion: {
        if (!output || outputLength < 6) return Fail(kErrorInvalidParameter);
        std::memcpy(output, kLibusbDriverVersion, 6);
        if (returned) *returned = 6;
        return true;
      }
      case kIoctlDeviceDescriptor: {
        if (!output || outputLength < 18) return Fail(kErrorInvalidParameter);
        libusb_device_descriptor d{};
        const int r = libusb_get_device_descriptor(libusb_get_device(handle_), &d);
        if (r < 0) return Fail(ErrorFromLibusb(r));
        std::memcpy(output, &d, 18);  // the descriptor's own little-endian layout
        if (returned) *returned = 18;
        return true;
      }
      case kIoctlDevicePath: {
        if (!output || outputLength == 0) return Fail(kErrorInvalidParameter);
        // Leaves room for the terminator and cuts a longer path: a 10-byte buffer receives 9
        // characters and a zero, and `returned` is 10.
        const size_t n = std::min<size_t>(path_.size(), outputLength - 1);
        std::memcpy(output, path_.data(), n);
        static_cast<char*>(output)[n] = 0;
        if (returned) *returned = static_cast<uint32_t>(n + 1);
        return true;
      }
      default:
        return Fail(kErrorInvalidParameter);
    }
  }

  // The buffer is handed to libusb without a copy, so the caller must keep it alive until the read
  // has completed or been ended.
  int64_t BeginRead(uint8_t* buffer, uint32_t length) override {
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (!t) return Fail(kErrorGenFailure), -1;
    const int64_t id = next_++;
    // The entry exists before the submit because the callback is given the address of its `done`
    // flag. std::map keeps that address valid while other reads are added or removed.
    reads_[id].transfer = t;
    // The last argument, 0, means no transfer timeout: a read stays queued until data, an error or
    // a cancel ends it.
    libusb_fill_bulk_transfer(t, handle_, kFrameEndpoint, buffer, static_cast<int>(length), &LibusbPort::Done,
                              &reads_[id].done, 0);
    const int r = libusb_submit_transfer(t);
    if (r < 0) {
      // A transfer that was not accepted gets no callback, so it can be freed and its entry
      // removed right away.
      libusb_free_transfer(t);
      reads_.erase(id);
      Fail(ErrorFromLibusb(r));
      return -1;
    }
    return id;
  }

  ReadState ReadResult(int64_t read, uint32_t waitMs, uint32_t* bytes) override {
    auto it = reads_.find(read);
    if (bytes) *bytes = 0;
    if (it == reads_.end()) return Fail(kErrorInvalidParameter), ReadState::Failed;
    // A fixed deadline on the steady clock keeps the total wait bounded, even when events of other
    // reads wake the loop several times.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!it->second.done) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // Splits microseconds into the two timeval fields: 1500000 left becomes 1 second and 500000
      // microseconds.
      timeval tv{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
      int completed = 0;
      libusb_handle_events_timeout_completed(context_, &tv, &completed);
    }
    libusb_transfer* t = it->second.transfer;
    if (bytes) *bytes = static_cast<uint32_t>(t->actual_length);
    // Pending also sets an error number, kErrorIoIncomplete, but the read stays queued and can be
    // asked about again.
    if (!it->second.done) return Fail(kErrorIoIncomplete), ReadState::Pending;
    switch (t->status) {
      case LIBUSB_TRANSFER_COMPLETED: return ReadState::Complete;
      case LIBUSB_TRANSFER_NO_DEVICE: Fail(kErrorFileNotFound); break;
      case LIBUSB_TRANSFER_CANCELLED: Fail(kErrorOperationAborted); break;
      default: Fail(kErrorGenFailure); break;
    }
    return ReadState::Failed;
  }

  void EndRead(int64_t read) override {
    auto it = reads_.find(read);
    if (it == reads_.end()) return;
    if (!it->second.done) {
      // A cancelled transfer still belongs to libusb until its callback has run, so events are
      // handled here for up to 100 rounds of at most 10 ms, about one second.
      libusb_cancel_transfer(it->second.transfer);
      for (int i = 0; i < 100 && !it->second.done; ++i) {
        timeval tv{0, 10000};
        libusb_handle_events_timeout_completed(context_, &tv, nullptr);
      }
    }
    if (it->second.done) libusb_free_transfer(it->second.transfer);  // else leaked rather than freed while queued
    reads_.erase(it);
  }

  // Meaningful just after a failed or pending call, since success does not reset the number.
  uint32_t LastError() const override { return error_; }

 private:
  static void LIBUSB_CALL Done(libusb_transfer* t) { *static_cast<bool*>(t->user_data) = true; }
  bool Fail(uint32_t error) {
    error_ = error;
    return false;
  }
  bool Result(int r) { return r < 0 ? Fail(ErrorFromLibusb(r)) : true; }

  libusb_context* context_;
  libusb_device_handle* handle_;
  std::string path_;
  std::map<int64_t, Transfer> reads_;
  int64_t next_ = 1;
  uint32_t error_ = 0;
};

}  // namespace

std::unique_ptr<CameraDriverPort> OpenLibusbCameraDriver(const std::string& path, uint32_t* error) {
  auto failed = [error](uint32_t e) {
    if (error) *error = e;
    return nullptr;
  };
  // The path's vendor ID (characters 12-15) selects the sysfs listing.
  if (path.size() < 25) return failed(kErrorFileNotFound);
  const uint16_t vid = static_cast<uint16_t>(std::strtoul(path.substr(12, 4).c_str(), nullptr, 16));
  const size_t open = path.rfind("#{");
  // Takes the text between "#{" and the closing brace, since the listing wants the class without
  // braces. The listing then builds its paths under the same class, so they can be compared with
  // `path`.
  const std::string guid = open == std::string::npos ? std::string() : path.substr(open + 2, path.size() - open - 3);
  devices::UsbInterfaceDevice found;
  bool have = false;
  for (const auto& d : devices::ListUsbDevicesOfVendor(vid, guid, std::string()))
    if (SamePath(d.path, path)) found = d, have = true;
  if (!have) return failed(kErrorFileNotFound);
  libusb_context* context = nullptr;
  if (libusb_init(&context) < 0) return failed(kErrorGenFailure);
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(context, &list);
  libusb_device_handle* handle = nullptr;
  int result = LIBUSB_ERROR_NOT_FOUND;
  for (ssize_t i = 0; i < n; ++i) {
    // Bus number and device address tie the sysfs entry to libusb's device, so two readers of the
    // same model are not confused.
    if (libusb_get_bus_number(list[i]) != found.busNumber || libusb_get_device_address(list[i]) != found.deviceAddress)
      continue;
    result = libusb_open(list[i], &handle);
    break;
  }
  // Drops the list's references to the devices; an opened handle keeps its own.
  if (list) libusb_free_device_list(list, 1);
  if (result == 0 && handle) {
    result = libusb_claim_interface(handle, 0);
    if (result < 0) libusb_close(handle);
  }
  // Covers no match, a failed open and a failed claim alike. With no match `result` is still
  // LIBUSB_ERROR_NOT_FOUND, which becomes kErrorFileNotFound.
  if (result < 0) {
    libusb_exit(context);
    return failed(ErrorFromLibusb(result));
  }
  if (error) *error = 0;
  return std::make_unique<LibusbPort>(context, handle, path);
}

}  // namespace platform::readerio
