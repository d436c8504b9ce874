// Zip resource archives cached by path.
#include "common/resources/ArchiveCache.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/files/FilesystemUtils.h"
#include "results/codecs/zip_archive.h"

namespace common::resources {
namespace {

struct ArchiveCacheState {
  std::mutex mutex;
  // Keyed by path, compared as file-system paths; each archive owns a copy
  // of the file's bytes and its parsed directory.
  std::map<std::filesystem::path, std::unique_ptr<ZipArchive>> archives;
};

ArchiveCacheState& Cache() {
  static ArchiveCacheState state;
  return state;
}

// The archive's bytes copied out of a read-only mapping and parsed; null
// when the file cannot be mapped or is empty.
std::unique_ptr<ZipArchive> ReadArchive(const std::u16string& archivePath) {
  size_t size = 0;
  const void* view = FilesystemUtils::MapFileReadOnly(archivePath, size);
  if (view == nullptr || size == 0) {
    FilesystemUtils::UnmapFile(view, size);
    return nullptr;
  }
  std::unique_ptr<ZipArchive> archive;
  try {
    archive = std::make_unique<ZipArchive>(view, size);
  } catch (const std::range_error&) {
    // A truncated directory: cached as an archive without entries, so it is
    // not read again until the cache is emptied.
    archive = std::make_unique<ZipArchive>(nullptr, 0);
  }
  FilesystemUtils::UnmapFile(view, size);
  return archive;
}

// The unpacked bytes of the entry of exactly that name, copied: the caller
// holds the cache's lock, which another thread may take to empty the cache
// as soon as it is released.
std::string ExtractEntry(ZipArchive& archive, const std::string& entryName) {
  for (ZipArchiveEntry& entry : archive.entries()) {
    if (entry.name != entryName) continue;
    entry.Extract();
    return entry.isExtracted ? entry.extracted : std::string();
  }
  return {};
}

}  // namespace

std::string findInZipArchive(const std::u16string& archivePath, const std::string& entryName) {
  ArchiveCacheState& cache = Cache();
  const std::filesystem::path key(archivePath);
  std::unique_ptr<ZipArchive> fresh;
  for (bool read = false;; read = true) {
    {
      std::lock_guard<std::mutex> lock(cache.mutex);
      // The archive read below is entered and searched under one lock, so a
      // clear in between cannot make it look absent.
      if (fresh) cache.archives.try_emplace(key, std::move(fresh));
      auto found = cache.archives.find(key);
      if (found != cache.archives.end()) return ExtractEntry(*found->second, entryName);
    }
    if (read) return {};
    // Read without the lock: other archives stay searchable meanwhile.
    fresh = ReadArchive(archivePath);
    if (fresh == nullptr) return {};
  }
}

void clearArchiveCache() {
  ArchiveCacheState& cache = Cache();
  std::map<std::filesystem::path, std::unique_ptr<ZipArchive>> dropped;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    dropped.swap(cache.archives);
  }
  // The archives are freed outside the lock.
}

}  // namespace common::resources
