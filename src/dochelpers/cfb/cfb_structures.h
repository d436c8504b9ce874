// Records of the compound-file reader: header, sector tables and directory.
//
// Compound files (Compound File Binary Format) carry data files of the
// library as named streams. Everything here is read-only and every number
// taken from a file is checked against the table or file it refers to.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ole {

// Special sector numbers of the allocation tables.
inline constexpr uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSector = 0xFFFFFFFF;

inline constexpr size_t kHeaderSize = 512;
inline constexpr uint32_t kMiniStreamCutoff = 4096;
inline constexpr size_t kHeaderDifatEntries = 109;

// The fields of the 512-byte header that the reader uses. A default header is
// the one of a reader that has not loaded a file.
struct FileHeader {
  std::array<uint8_t, 8> signature{};
  uint16_t sectorShift = 9;
  uint16_t miniSectorShift = 6;
  uint32_t numFatSectors = 0;
  uint32_t firstDirectorySector = 0;
  uint32_t miniStreamCutoff = kMiniStreamCutoff;
  uint32_t firstMiniFatSector = 0;
  uint32_t numMiniFatSectors = 0;
  uint32_t firstDifatSector = kEndOfChain;
  uint32_t numDifatSectors = 0;
  std::array<uint32_t, kHeaderDifatEntries> difat;

  FileHeader() { difat.fill(kFreeSector); }

  // Reads the fields from the first 512 bytes of a file.
  void Load(const uint8_t* bytes);
  bool HasSignature() const;
  // Cutoff 4096, at least one FAT sector, no DIFAT sectors unless there are
  // 109 FAT sectors or more, mini sectors not larger than sectors, and a
  // sector shift of 7 to 30.
  bool IsValid() const;
};

// An allocation table (FAT or mini FAT): the next-sector number of every sector.
class SectorTable {
 public:
  SectorTable() = default;
  explicit SectorTable(uint64_t sectorSize) : sectorSize_(sectorSize) {}

  // One little-endian 32-bit entry per 4 bytes.
  void Load(const std::string& bytes);
  // The chain that starts at `start`: empty when the start is outside the
  // table; it ends at an end or special marker, at a number outside the table,
  // or where it would visit a sector a second time (a loop in a damaged file).
  std::vector<uint32_t> Chain(uint32_t start) const;

  uint64_t SectorSize() const { return sectorSize_; }
  size_t Size() const { return entries_.size(); }

 private:
  uint64_t sectorSize_ = 512;
  std::vector<uint32_t> entries_;
};

struct DirectoryEntry {
  bool valid = false;
  std::string name;  // low bytes of the UTF-16 name
  bool storage = false;
  uint32_t size = 0;
  uint32_t start = kEndOfChain;
  uint32_t left = kFreeSector;
  uint32_t right = kFreeSector;
  uint32_t child = kFreeSector;
};

class DirectoryTree {
 public:
  // The tree of a reader without a file: one storage, the root "Root Entry".
  DirectoryTree();

  // One entry per 128 bytes of the directory stream.
  void Load(const std::string& bytes);
  // The entry of a path of names separated by "/" (a leading or trailing "/"
  // and empty parts are ignored; "/" alone is the root), or null. Names are
  // searched in the red-black tree of each storage: shorter names sort first,
  // names of equal length compare case-insensitively.
  const DirectoryEntry* Find(const std::string& path) const;

  const std::vector<DirectoryEntry>& Entries() const { return entries_; }

 private:
  const DirectoryEntry* FindChild(const DirectoryEntry& parent, const std::string& name) const;

  std::vector<DirectoryEntry> entries_;
};

}  // namespace ole
