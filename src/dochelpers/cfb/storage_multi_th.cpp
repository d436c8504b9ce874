// The process's one compound-file archive reader.
#include "dochelpers/cfb/storage_multi_th.h"

#include <filesystem>

#include "common/files/FileUtils.h"
#include "common/log/function_scope.h"

namespace ole {

void StorageMultiTh::init(const std::u16string& archivePath) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ole::StorageMultiTh::init");
  std::lock_guard<std::mutex> lock(mutex_);
  if (reader_ != nullptr) return;
  const std::filesystem::path path(archivePath);
  if (!diskMode_) {
    const uint64_t size = std::filesystem::file_size(path);
    if (size < kInMemoryArchiveLimit) {
      memory_.clear();
      ReadFileToString(path, memory_);
      memoryStream_ = std::make_unique<MemoryInputStream>(memory_.data(), memory_.size());
      reader_ = std::make_unique<StorageReader>(*memoryStream_);
      // Kept open whatever the status: a bad archive is not read again.
      reader_->Load();
      return;
    }
  }
  auto reader = std::make_unique<StorageReader>(path);
  if (reader->Load() == StorageLoaded) reader_ = std::move(reader);
}

void StorageMultiTh::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  reader_.reset();
  memoryStream_.reset();
  std::string().swap(memory_);
}

bool StorageMultiTh::IsOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reader_ != nullptr;
}

std::string StorageMultiTh::ReadStream(const std::string& name) {
  if (reader_ == nullptr) return {};
  return ReadWholeStream(*reader_, name);
}

StorageMultiTh& ProcessStorage() {
  static StorageMultiTh storage;
  return storage;
}

}  // namespace ole
