// Read-only compound-file reader over a file or over bytes in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "dochelpers/cfb/cfb_structures.h"

namespace ole {

// An input stream over bytes that stay owned by the caller and must outlive it.
class MemoryInputStream : public std::istream {
 public:
  MemoryInputStream(const char* data, size_t size);

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer(const char* data, size_t size);

   protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  };
  Buffer buffer_;
};

// Load status of a reader.
enum StorageStatus : int {
  StorageLoaded = 0,
  StorageNotOpened = 1,
  StorageNotCompound = 2,
  StorageDamaged = 3,
};

class StorageReader {
 public:
  // Reads the file at `path` (opened when loading).
  explicit StorageReader(const std::filesystem::path& path);
  // Reads a stream that the caller keeps alive as long as the reader.
  explicit StorageReader(std::istream& stream);

  // Reads header, allocation tables and directory. 0 loaded, 1 the source
  // could not be opened, 2 not a compound file, 3 a damaged compound file.
  int Load();
  int Status() const { return status_; }

  // Directory entry of a "/"-separated path, or null.
  const DirectoryEntry* FindEntry(const std::string& path) const { return directory_.Find(path); }
  const FileHeader& Header() const { return header_; }
  const DirectoryTree& Directory() const { return directory_; }

 private:
  friend class StreamReader;

  // Appends up to `count` bytes from `offset`, cut at the end of the file;
  // returns the number appended.
  size_t AppendAt(uint64_t offset, size_t count, std::string& out);
  // Reads up to `count` bytes from `offset` into `dest`, cut at the end of the file.
  size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count);
  // Whole sectors in list order, at most `maximum` bytes.
  std::string ReadSectors(const std::vector<uint32_t>& sectors, uint64_t maximum);
  // Up to `count` bytes of mini sector `miniSector` from `inner` on.
  size_t ReadMini(uint32_t miniSector, uint64_t inner, uint8_t* dest, size_t count);
  uint64_t SectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) * sectorSize_; }

  std::filesystem::path path_;
  std::unique_ptr<std::ifstream> file_;
  std::istream* stream_ = nullptr;
  uint64_t fileSize_ = 0;
  int status_ = StorageNotOpened;
  FileHeader header_;
  uint64_t sectorSize_ = 512;
  uint64_t miniSectorSize_ = 64;
  SectorTable fat_;
  SectorTable miniFat_;
  DirectoryTree directory_;
  std::vector<uint32_t> miniStreamSectors_;
  std::vector<uint32_t> fatSectors_;
};

// One stream of a loaded reader.
class StreamReader {
 public:
  StreamReader(StorageReader& reader, const DirectoryEntry& entry);
  // Reads up to `maximum` bytes from `position`; returns the count read.
  uint64_t Read(uint64_t position, uint8_t* buffer, uint64_t maximum);

 private:
  StorageReader& reader_;
  uint64_t size_;
  bool small_;
  std::vector<uint32_t> chain_;
};

// The whole stream of that name from a loaded reader, read in 1024-byte
// pieces; empty when the reader is not loaded, the name is empty, missing or
// names a storage.
std::string ReadWholeStream(StorageReader& reader, const std::string& name);

// The stream of that name from a compound file held in memory (no copy of
// the bytes is made); empty when there is none.
std::string ReadStreamFromBuffer(const uint8_t* data, size_t size, const std::string& name);

}  // namespace ole

// The stream `name` of the compound file in `bytes`, through a reader of its
// own; `output` is empty when there is none.
void ReadStreamFromMemory(const std::string& bytes, const std::string& name, std::string& output);
