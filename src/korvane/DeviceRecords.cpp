/*
 * Keeps the opened readers in records that several threads can look up, fill and close at the same
 * time. A record copies its reader, path and GUID in and out under its own lock, while the
 * registry's mutex covers the list and the open count. FindByPath takes a record's lock while it
 * holds the registry's, so a record method must not call the registry with its own lock held.
 * Registry and Values hand out the one shared instance of each store.
 */
#include "korvane/DeviceRecords.h"

#include <algorithm>
#include <cstring>

namespace korvane {

std::shared_ptr<hw::IReaderDevice> ReaderFXDevice::Reader() const {
  std::lock_guard<std::mutex> lock(state_);
  return reader_;
}

void ReaderFXDevice::SetReader(std::shared_ptr<hw::IReaderDevice> reader) {
  // Declared before the locked block so that it is destroyed after the lock is gone: if this was
  // the last reference, the reader's destructor runs without state_ held.
  std::shared_ptr<hw::IReaderDevice> old;
  {
    std::lock_guard<std::mutex> lock(state_);
    old = std::move(reader_);
    reader_ = std::move(reader);
  }
  // The old reader is released outside the lock.
}

std::string ReaderFXDevice::Path() const {
  std::lock_guard<std::mutex> lock(state_);
  return std::string(path_, strnlen(path_, sizeof path_));
}

void ReaderFXDevice::SetPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_);
  std::memset(path_, 0, sizeof path_);
  // At most 255 bytes are copied over the zeroed array, so the last byte stays zero; a path of 300
  // characters keeps its first 255.
  std::memcpy(path_, path.data(), std::min(path.size(), sizeof path_ - 1));
}

void ReaderFXDevice::Guid(uint8_t out[16]) const {
  std::lock_guard<std::mutex> lock(state_);
  std::memcpy(out, guid_, 16);
}

void ReaderFXDevice::SetGuid(const uint8_t guid[16]) {
  std::lock_guard<std::mutex> lock(state_);
  std::memcpy(guid_, guid, 16);
}

void ReaderFXDevice::Reset() {
  // Each setter locks for itself, so another thread can see a half-cleared record, such as a
  // closed handle with the reader still set.
  SetOpened(false);
  SetHandle(kClosedHandle);
  SetReader(nullptr);
  abilities = 0;
  deviceType = 0;
  chipId = 0;
  secondChipId = 0;
  lightVersion = 0;
  serialNumber = 0;
  frequencyDivider = 0;
  fullFrameVideoSensor = 0;
  jpegMode = 0;
  const uint8_t zero[16] = {};
  SetGuid(zero);
}

DeviceRegistry::DeviceRegistry() : main_(std::make_shared<ReaderFXDevice>()) {}

DevicePtr DeviceRegistry::Find(uint8_t lockMode, uint64_t handle) const {
  if (lockMode == 1) return main_;
  std::lock_guard<std::mutex> lock(mutex_);
  DevicePtr found;
  for (const DevicePtr& record : list_) {
    if (record->Handle() == handle) {
      found = record;
      break;
    }
  }
  // Runs after the list search, so the main record wins when both match. A main record has handle
  // 0 before its first opening and kClosedHandle after Reset, and neither may match here.
  if (handle != 0 && handle != kClosedHandle && main_->Handle() == handle) found = main_;
  return found;
}

DevicePtr DeviceRegistry::FindByPath(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  DevicePtr found;
  for (const DevicePtr& record : list_) {
    if (record->Path() == path) {
      found = record;
      break;
    }
  }
  if (main_->Path() == path) found = main_;
  return found;
}

void DeviceRegistry::Append(DevicePtr record) {
  std::lock_guard<std::mutex> lock(mutex_);
  list_.push_back(std::move(record));
}

DevicePtr DeviceRegistry::RemoveByHandle(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    if ((*it)->Handle() == handle) {
      // The reference is copied before the erase, which destroys the list's own and invalidates
      // the iterator.
      DevicePtr removed = *it;
      list_.erase(it);
      return removed;
    }
  }
  return nullptr;
}

std::vector<DevicePtr> DeviceRegistry::List() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return list_;
}

std::vector<DevicePtr> DeviceRegistry::TakeList() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<DevicePtr> out;
  // Emptying and handing over happen under one lock, so a record appended meanwhile lands either
  // in the result or in the new list.
  out.swap(list_);
  return out;
}

void DeviceRegistry::IncrementOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++openCount_;
}

void DeviceRegistry::DecrementOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (openCount_ > 0) --openCount_;
}

uint8_t DeviceRegistry::OpenCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openCount_;
}

DeviceRegistry& Registry() {
  static DeviceRegistry registry;
  return registry;
}

DevicePtr FindReaderDevice(uint8_t lockMode, uint64_t handle) { return Registry().Find(lockMode, handle); }

DevicePtr FindReaderDeviceByPath(const std::string& path) { return Registry().FindByPath(path); }

std::vector<int32_t> LibraryValues::RegisteredTypes() const {
  std::lock_guard<std::mutex> lock(typesMutex_);
  return registeredTypes_;
}

bool LibraryValues::IsRegistered(int32_t type) const {
  std::lock_guard<std::mutex> lock(typesMutex_);
  return std::find(registeredTypes_.begin(), registeredTypes_.end(), type) != registeredTypes_.end();
}

void LibraryValues::Register(int32_t type) {
  std::lock_guard<std::mutex> lock(typesMutex_);
  // Search and insertion share one lock, so two threads registering the same type cannot both add
  // it.
  if (std::find(registeredTypes_.begin(), registeredTypes_.end(), type) == registeredTypes_.end())
    registeredTypes_.push_back(type);
}

void LibraryValues::ClearRegistered() {
  std::lock_guard<std::mutex> lock(typesMutex_);
  registeredTypes_.clear();
}

LibraryValues& Values() {
  static LibraryValues values;
  return values;
}

}  // namespace korvane
