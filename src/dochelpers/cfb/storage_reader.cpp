// Read-only compound-file reader.
#include "dochelpers/cfb/storage_reader.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace ole {

MemoryInputStream::Buffer::Buffer(const char* data, size_t size) {
  char* p = const_cast<char*>(data);  // read-only: the get area is never written
  setg(p, p, p + size);
}

std::streambuf::pos_type MemoryInputStream::Buffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                            std::ios_base::openmode which) {
  if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
  off_type base = 0;
  if (dir == std::ios_base::cur)
    base = gptr() - eback();
  else if (dir == std::ios_base::end)
    base = egptr() - eback();
  const off_type target = base + off;
  if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

std::streambuf::pos_type MemoryInputStream::Buffer::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

MemoryInputStream::MemoryInputStream(const char* data, size_t size) : std::istream(nullptr), buffer_(data, size) {
  rdbuf(&buffer_);
}

StorageReader::StorageReader(const std::filesystem::path& path) : path_(path) {}

StorageReader::StorageReader(std::istream& stream) : stream_(&stream) {}

size_t StorageReader::ReadAt(uint64_t offset, uint8_t* dest, size_t count) {
  if (stream_ == nullptr || offset >= fileSize_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, fileSize_ - offset));
  if (count == 0) return 0;
  stream_->clear();
  stream_->seekg(static_cast<std::streamoff>(offset));
  if (!*stream_) return 0;
  stream_->read(reinterpret_cast<char*>(dest), static_cast<std::streamsize>(count));
  return static_cast<size_t>(stream_->gcount());
}

size_t StorageReader::AppendAt(uint64_t offset, size_t count, std::string& out) {
  if (offset >= fileSize_) return 0;
  // Never allocate more than the file can still give.
  count = static_cast<size_t>(std::min<uint64_t>(count, fileSize_ - offset));
  const size_t before = out.size();
  out.resize(before + count);
  const size_t got = ReadAt(offset, reinterpret_cast<uint8_t*>(out.data() + before), count);
  out.resize(before + got);
  return got;
}

std::string StorageReader::ReadSectors(const std::vector<uint32_t>& sectors, uint64_t maximum) {
  std::string out;
  for (uint32_t sector : sectors) {
    if (out.size() >= maximum) break;
    const uint64_t wanted = std::min<uint64_t>(sectorSize_, maximum - out.size());
    AppendAt(SectorOffset(sector), static_cast<size_t>(wanted), out);
  }
  return out;
}

size_t StorageReader::ReadMini(uint32_t miniSector, uint64_t inner, uint8_t* dest, size_t count) {
  const uint64_t position = uint64_t{miniSector} * miniSectorSize_;
  const uint64_t index = position / sectorSize_;
  if (index >= miniStreamSectors_.size()) return 0;
  const uint64_t offset = SectorOffset(miniStreamSectors_[index]) + position % sectorSize_ + inner;
  return ReadAt(offset, dest, count);
}

int StorageReader::Load() {
  status_ = StorageNotOpened;
  if (stream_ == nullptr || file_ != nullptr) {
    file_ = std::make_unique<std::ifstream>(path_, std::ios::binary);
    if (!file_->is_open()) {
      file_.reset();
      stream_ = nullptr;
      return status_;
    }
    stream_ = file_.get();
  }
  stream_->clear();
  stream_->seekg(0, std::ios::end);
  const std::streamoff end = stream_->tellg();
  fileSize_ = end > 0 ? static_cast<uint64_t>(end) : 0;

  status_ = StorageNotCompound;
  uint8_t raw[kHeaderSize];
  if (ReadAt(0, raw, kHeaderSize) != kHeaderSize) return status_;
  header_.Load(raw);
  if (!header_.HasSignature()) return status_;
  status_ = StorageDamaged;
  if (!header_.IsValid()) return status_;

  sectorSize_ = uint64_t{1} << header_.sectorShift;
  miniSectorSize_ = uint64_t{1} << header_.miniSectorShift;
  // Every FAT and DIFAT sector is a sector of the file: larger counts can only
  // come from a damaged header and would make the reader loop or allocate for
  // sectors that do not exist.
  const uint64_t sectorsInFile = (fileSize_ + sectorSize_ - 1) / sectorSize_;
  if (header_.numFatSectors > sectorsInFile || header_.numDifatSectors > sectorsInFile) return status_;

  fatSectors_.assign(header_.difat.begin(),
                     header_.difat.begin() + std::min<size_t>(header_.numFatSectors, kHeaderDifatEntries));
  if (header_.numFatSectors > kHeaderDifatEntries && header_.numDifatSectors != 0) {
    const size_t perSector = static_cast<size_t>(sectorSize_ / 4);
    std::unordered_set<uint32_t> visited;
    uint32_t next = header_.firstDifatSector;
    for (uint32_t d = 0; d < header_.numDifatSectors && fatSectors_.size() < header_.numFatSectors; ++d) {
      if (!visited.insert(next).second) break;
      std::string block;
      if (AppendAt(SectorOffset(next), static_cast<size_t>(sectorSize_), block) != sectorSize_) break;
      const auto* p = reinterpret_cast<const uint8_t*>(block.data());
      auto entry = [p](size_t i) {
        return uint32_t{p[4 * i]} | (uint32_t{p[4 * i + 1]} << 8) | (uint32_t{p[4 * i + 2]} << 16) |
               (uint32_t{p[4 * i + 3]} << 24);
      };
      // The last entry of a DIFAT sector names the next DIFAT sector.
      for (size_t i = 0; i + 1 < perSector && fatSectors_.size() < header_.numFatSectors; ++i)
        fatSectors_.push_back(entry(i));
      next = entry(perSector - 1);
    }
  }

  fat_ = SectorTable(sectorSize_);
  fat_.Load(ReadSectors(fatSectors_, uint64_t{header_.numFatSectors} * sectorSize_));

  const std::vector<uint32_t> miniFatChain = fat_.Chain(header_.firstMiniFatSector);
  miniFat_ = SectorTable(miniSectorSize_);
  miniFat_.Load(ReadSectors(miniFatChain, miniFatChain.size() * sectorSize_));

  const std::vector<uint32_t> directoryChain = fat_.Chain(header_.firstDirectorySector);
  directory_.Load(ReadSectors(directoryChain, directoryChain.size() * sectorSize_));

  miniStreamSectors_.clear();
  if (!directory_.Entries().empty()) miniStreamSectors_ = fat_.Chain(directory_.Entries()[0].start);

  status_ = StorageLoaded;
  return status_;
}

StreamReader::StreamReader(StorageReader& reader, const DirectoryEntry& entry)
    : reader_(reader), size_(entry.size), small_(entry.size < kMiniStreamCutoff) {
  chain_ = small_ ? reader.miniFat_.Chain(entry.start) : reader.fat_.Chain(entry.start);
}

uint64_t StreamReader::Read(uint64_t position, uint8_t* buffer, uint64_t maximum) {
  if (buffer == nullptr || position >= size_) return 0;
  maximum = std::min(maximum, size_ - position);
  const uint64_t unit = small_ ? reader_.miniSectorSize_ : reader_.sectorSize_;
  uint64_t index = position / unit;
  uint64_t inner = position % unit;
  uint64_t done = 0;
  while (done < maximum && index < chain_.size()) {
    const size_t count = static_cast<size_t>(std::min(unit - inner, maximum - done));
    const uint32_t sector = chain_[static_cast<size_t>(index)];
    done += small_ ? reader_.ReadMini(sector, inner, buffer + done, count)
                   : reader_.ReadAt(reader_.SectorOffset(sector) + inner, buffer + done, count);
    ++index;
    inner = 0;
  }
  return done;
}

std::string ReadWholeStream(StorageReader& reader, const std::string& name) {
  std::string out;
  if (reader.Status() != StorageLoaded || name.empty()) return out;
  const DirectoryEntry* entry = reader.FindEntry(name);
  if (entry == nullptr || entry->storage) return out;
  StreamReader stream(reader, *entry);
  uint8_t piece[1024];
  uint64_t position = 0;
  for (;;) {
    const uint64_t got = stream.Read(position, piece, sizeof(piece));
    out.append(reinterpret_cast<const char*>(piece), static_cast<size_t>(got));
    position += got;
    if (got < sizeof(piece)) break;
  }
  return out;
}

std::string ReadStreamFromBuffer(const uint8_t* data, size_t size, const std::string& name) {
  if (data == nullptr || size == 0) return {};
  MemoryInputStream stream(reinterpret_cast<const char*>(data), size);
  StorageReader reader(stream);
  reader.Load();
  return ReadWholeStream(reader, name);
}

}  // namespace ole

void ReadStreamFromMemory(const std::string& bytes, const std::string& name, std::string& output) {
  output = ole::ReadStreamFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name);
}
