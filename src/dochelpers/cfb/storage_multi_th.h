// The process's one compound-file archive reader, shared by every thread that
// extracts data files from the resource archive.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dochelpers/cfb/storage_reader.h"

namespace ole {

// Archives below this size are read into memory when opened.
inline constexpr uint64_t kInMemoryArchiveLimit = 0x4600000;

// Opens the archive once and serves stream reads under one mutex. Closed by
// the database update and by the end of the processing manager's
// initialisation, which also sets the disk mode so that later openings read
// from the file instead of keeping the archive in memory.
class StorageMultiTh {
 public:
  StorageMultiTh() = default;
  StorageMultiTh(const StorageMultiTh&) = delete;
  StorageMultiTh& operator=(const StorageMultiTh&) = delete;

  // Opens the archive unless a reader is open already (the path of later
  // calls is not compared). Outside disk mode an archive below 70 MiB is read
  // into memory and stays open whatever its load status; otherwise the
  // reader works on the file and is kept only when it loaded. Raises
  // std::filesystem::filesystem_error when the archive's size cannot be read.
  void init(const std::u16string& archivePath);
  // Drops the reader and the memory copy.
  void close();
  // The whole stream of that name, or empty. Call with Mutex() held.
  std::string ReadStream(const std::string& name);

  std::mutex& Mutex() { return mutex_; }
  // True while a reader is open (also one whose archive failed to load).
  bool IsOpen();
  void SetDiskMode(bool on) { diskMode_ = on; }
  bool DiskMode() const { return diskMode_; }

 private:
  std::mutex mutex_;
  std::unique_ptr<StorageReader> reader_;
  std::string memory_;
  std::unique_ptr<MemoryInputStream> memoryStream_;
  std::atomic<bool> diskMode_{false};
};

// The process-wide reader of the resource archive.
StorageMultiTh& ProcessStorage();

}  // namespace ole
