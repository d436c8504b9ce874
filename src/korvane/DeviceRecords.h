// The device records of the reader library, their registry and the values
// the whole library shares (device callback, registered callback types and
// two switches).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvane/hw/ReaderHardware.h"

namespace korvane {

// The host's device callback: device handle, event code, value, data.
using KRVXCallback = void (*)(uint64_t device, uint32_t event, int32_t value, void* data);

inline constexpr uint64_t kClosedHandle = ~uint64_t{0};

// One opened reader. The barrier mutex is the dispatcher's; the other
// fields are guarded by the record's own state lock, so that lookups on
// other threads read them safely while an opening or a close runs.
class ReaderFXDevice {
 public:
  ReaderFXDevice() = default;
  ReaderFXDevice(const ReaderFXDevice&) = delete;
  ReaderFXDevice& operator=(const ReaderFXDevice&) = delete;

  uint64_t Handle() const { return handle_.load(); }
  void SetHandle(uint64_t handle) { handle_.store(handle); }
  bool Opened() const { return opened_.load() != 0; }
  void SetOpened(bool opened) { opened_.store(opened ? 1 : 0); }
  std::shared_ptr<hw::IReaderDevice> Reader() const;
  void SetReader(std::shared_ptr<hw::IReaderDevice> reader);
  std::string Path() const;
  // Keeps at most 255 characters.
  void SetPath(const std::string& path);

  // The dispatcher's barrier.
  std::mutex mutex;

  // Values read at opening; written by the opening and close commands.
  std::atomic<uint32_t> abilities{0};
  std::atomic<uint32_t> deviceType{0};
  std::atomic<uint32_t> chipId{0};
  std::atomic<uint32_t> secondChipId{0};
  std::atomic<uint32_t> lightVersion{0};
  std::atomic<uint32_t> serialNumber{0};
  std::atomic<int32_t> frequencyDivider{0};
  std::atomic<uint8_t> fullFrameVideoSensor{0};
  std::atomic<uint8_t> jpegMode{0};
  // The device GUID as stored in the device; all zero when unknown.
  void Guid(uint8_t out[16]) const;
  void SetGuid(const uint8_t guid[16]);
  // Clears every field a close clears (the path stays).
  void Reset();

 private:
  std::atomic<uint64_t> handle_{0};
  std::atomic<uint8_t> opened_{0};
  mutable std::mutex state_;
  std::shared_ptr<hw::IReaderDevice> reader_;
  uint8_t guid_[16] = {};
  char path_[256] = {};
};

using DevicePtr = std::shared_ptr<ReaderFXDevice>;

// The main record, the further records in opening order and the count of
// open readers, under one mutex: lookups hand out shared references, so a
// record outlives its removal until its last user drops it.
class DeviceRegistry {
 public:
  DeviceRegistry();
  DevicePtr Main() const { return main_; }
  // Lock mode 1: the main record. Otherwise the first listed record with the
  // handle, or the main record when its handle matches and is neither 0 nor
  // all ones.
  DevicePtr Find(uint8_t lockMode, uint64_t handle) const;
  // Exact, case-sensitive comparison; the main record wins a tie.
  DevicePtr FindByPath(const std::string& path) const;
  void Append(DevicePtr record);
  // Removes the first listed record with the handle; the main record stays.
  DevicePtr RemoveByHandle(uint64_t handle);
  std::vector<DevicePtr> List() const;
  std::vector<DevicePtr> TakeList();
  void IncrementOpen();
  void DecrementOpen();
  uint8_t OpenCount() const;

 private:
  mutable std::mutex mutex_;
  const DevicePtr main_;
  std::vector<DevicePtr> list_;
  uint8_t openCount_ = 0;
};

DeviceRegistry& Registry();

DevicePtr FindReaderDevice(uint8_t lockMode, uint64_t handle);
DevicePtr FindReaderDeviceByPath(const std::string& path);

// The library-wide values.
struct LibraryValues {
  // The sensors are handed this variable's address and always call its
  // current value.
  std::atomic<KRVXCallback> deviceCallback{nullptr};
  std::atomic<KRVXCallback> framesCallback{nullptr};
  std::atomic<uint8_t> namedEvents{0};
  std::atomic<uint8_t> useFullFrameVideoSensor{0};

  // Registered callback types in registration order, without repetitions.
  std::vector<int32_t> RegisteredTypes() const;
  bool IsRegistered(int32_t type) const;
  void Register(int32_t type);
  void ClearRegistered();

 private:
  mutable std::mutex typesMutex_;
  std::vector<int32_t> registeredTypes_;
};

LibraryValues& Values();

}  // namespace korvane
