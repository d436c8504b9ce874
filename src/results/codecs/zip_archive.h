// In-memory zip archives (PKWARE APPNOTE layout, little-endian numbers).
//
// ZipArchive parses a whole archive once (end record, central directory,
// local headers), checks that they agree and lists its entries, each
// extracted on demand. ZipReader::ReadEntry is a lighter scanner that walks
// the local headers from the start of a buffer and extracts the first entry
// whose name matches, ignoring case. Deflated data is inflated with zlib as
// raw deflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of a parsed archive. Name, comment and data point into the
// archive's own copy of the bytes and live as long as the archive.
class ZipArchiveEntry {
 public:
  enum Status : int32_t { Ok = 0, UnsupportedMethod = 1, InflateFailed = 2 };

  // Extracts the bytes once; a failure leaves the entry unextracted, so a
  // later call tries again.
  void Extract();

  std::string_view name;
  std::string_view comment;
  const uint8_t* data = nullptr;
  size_t compressedSize = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t uncompressedSize = 0;
  uint32_t crc32 = 0;
  uint32_t externalAttributes = 0;
  uint16_t versionMadeBy = 0;
  uint16_t versionNeeded = 0;
  uint16_t modificationTime = 0;
  uint16_t modificationDate = 0;
  uint16_t internalAttributes = 0;
  Status status = Ok;
  std::string extracted;
  bool isExtracted = false;
};

class ZipArchive {
 public:
  enum Status : int32_t {
    Ok = 0,
    TooShort = 1,         // 21 bytes or fewer
    NoEndRecord = 2,
    WrongSignature = 3,
    DirectoryMismatch = 5,  // central directory and local headers disagree
  };

  // Copies the bytes and parses them. Truncated structures throw
  // std::range_error ("Read sequence size too long", "Map sequence size too
  // long").
  ZipArchive(const void* data, size_t length);
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Does nothing once parsed; otherwise sets the status and, on success, the
  // entries.
  void Parse();

  Status status() const { return status_; }
  bool parsed() const { return parsed_; }
  std::vector<ZipArchiveEntry>& entries() { return entries_; }
  const std::vector<ZipArchiveEntry>& entries() const { return entries_; }
  std::string_view comment() const { return comment_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<ZipArchiveEntry> entries_;
  std::string_view comment_;
  bool parsed_ = false;
  Status status_ = Ok;
};

namespace ZipReader {
// Empties `output` and fills it with the bytes of the first entry whose name
// matches `name` (both upper-cased); leaves it empty when none does, the
// buffer ends or a header runs past it.
void ReadEntry(const void* buffer, size_t size, const std::string& name, std::string& output);
}  // namespace ZipReader

// The inflated bytes of a raw deflate stream, reserving `expectedSize` first;
// empty on any failure.
std::string InflateRawToString(const void* data, size_t size, size_t expectedSize);
