// Whole-archive zip parsing and entry extraction.
#include "results/codecs/zip_archive.h"

#include <zlib.h>

#include <cstring>
#include <optional>

#include "results/codecs/zip_byte_reader.h"

namespace {

constexpr uint32_t kLocalHeader = 0x04034B50;
constexpr uint32_t kCentralHeader = 0x02014B50;
constexpr uint32_t kEndRecord = 0x06054B50;
constexpr uint32_t kDataDescriptor = 0x08074B50;
constexpr size_t kEndRecordSize = 22;
// Deflate cannot expand data by more than about 1032:1; a larger claimed
// size is refused before anything is allocated for it.
constexpr uint64_t kMaxDeflateRatio = 1032;

struct ExtraField {
  uint16_t id;
  uint16_t size;
  const uint8_t* data;
};

struct EndRecord {
  uint16_t disk, directoryDisk, entriesOnDisk, totalEntries;
  uint32_t directorySize, directoryOffset;
  std::string_view comment;
  size_t position;
};

struct CentralHeader {
  uint16_t versionMadeBy, versionNeeded, flags, method, time, date;
  uint32_t crc32, compressedSize, uncompressedSize;
  uint16_t diskStart, internalAttributes;
  uint32_t externalAttributes, localOffset;
  std::string_view name, comment;
  std::vector<ExtraField> extras;
  size_t position, end;
  const uint8_t* data = nullptr;
};

struct LocalHeader {
  uint16_t versionNeeded, flags, method, time, date;
  uint32_t crc32, compressedSize, uncompressedSize;
  std::string_view name;
  std::vector<ExtraField> extras;
};

std::string_view MapText(ZipByteReader& r, size_t n) {
  const uint8_t* at = r.Map(n);
  return std::string_view(reinterpret_cast<const char*>(at), n);
}

std::vector<ExtraField> ReadExtras(ZipByteReader& r, size_t length) {
  ZipByteReader extra(r.Map(length), length);
  std::vector<ExtraField> fields;
  while (!extra.atEnd()) {
    ExtraField f{};
    f.id = extra.U16();
    f.size = extra.U16();
    f.data = extra.Map(f.size);
    fields.push_back(f);
  }
  return fields;
}

int ReadEndOfCentralDirectory(ZipByteReader& r, EndRecord& e) {
  e.position = r.position();
  if (int rc = r.Signature(kEndRecord)) return rc;
  e.disk = r.U16();
  e.directoryDisk = r.U16();
  e.entriesOnDisk = r.U16();
  e.totalEntries = r.U16();
  e.directorySize = r.U32();
  e.directoryOffset = r.U32();
  uint16_t commentLength = r.U16();
  e.comment = MapText(r, commentLength);
  return 0;
}

int ReadCentralDirectoryHeader(ZipByteReader& r, CentralHeader& h) {
  h.position = r.position();
  if (int rc = r.Signature(kCentralHeader)) return rc;
  h.versionMadeBy = r.U16();
  h.versionNeeded = r.U16();
  h.flags = r.U16();
  h.method = r.U16();
  h.time = r.U16();
  h.date = r.U16();
  h.crc32 = r.U32();
  h.compressedSize = r.U32();
  h.uncompressedSize = r.U32();
  uint16_t nameLength = r.U16();
  uint16_t extraLength = r.U16();
  uint16_t commentLength = r.U16();
  h.diskStart = r.U16();
  h.internalAttributes = r.U16();
  h.externalAttributes = r.U32();
  h.localOffset = r.U32();
  h.name = MapText(r, nameLength);
  h.extras = ReadExtras(r, extraLength);
  h.comment = MapText(r, commentLength);
  h.end = r.position();
  return 0;
}

int ReadLocalFileHeader(ZipByteReader& r, LocalHeader& h) {
  if (int rc = r.Signature(kLocalHeader)) return rc;
  h.versionNeeded = r.U16();
  h.flags = r.U16();
  h.method = r.U16();
  h.time = r.U16();
  h.date = r.U16();
  h.crc32 = r.U32();
  h.compressedSize = r.U32();
  h.uncompressedSize = r.U32();
  uint16_t nameLength = r.U16();
  uint16_t extraLength = r.U16();
  h.name = MapText(r, nameLength);
  h.extras = ReadExtras(r, extraLength);
  return 0;
}

std::optional<size_t> FindEndRecord(const std::vector<uint8_t>& bytes) {
  for (size_t i = bytes.size() - kEndRecordSize + 1; i-- > 0;) {
    uint32_t v = static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8) |
                 (static_cast<uint32_t>(bytes[i + 2]) << 16) |
                 (static_cast<uint32_t>(bytes[i + 3]) << 24);
    if (v == kEndRecord) return i;
  }
  return std::nullopt;
}

// Skips the data descriptor that follows the data of an entry written as a
// stream (flag bit 3), with or without its signature. A zero CRC-32 and size
// in the local header alone are not taken as its sign: an empty file has
// both and no descriptor, and skipping 16 bytes after it would land inside
// the next local header.
void SkipDataDescriptor(ZipByteReader& r, const LocalHeader& local) {
  bool streamed = (local.flags & 0x8) != 0;
  bool signed_ = r.remaining() >= 16 && r.Signature(kDataDescriptor) == 0;
  if (signed_) {
    r.seek(r.position() + 12);
    return;
  }
  if (streamed && r.remaining() >= 12) r.seek(r.position() + 12);
}

}  // namespace

ZipArchive::ZipArchive(const void* data, size_t length) {
  if (data && length) {
    auto* from = static_cast<const uint8_t*>(data);
    bytes_.assign(from, from + length);
  }
  entries_.clear();
  Parse();
}

void ZipArchive::Parse() {
  if (parsed_) return;
  if (bytes_.size() <= 21) {
    status_ = TooShort;
    return;
  }
  std::optional<size_t> endAt = FindEndRecord(bytes_);
  if (!endAt) {
    status_ = NoEndRecord;
    return;
  }
  ZipByteReader whole(bytes_.data(), bytes_.size());
  whole.seek(*endAt);
  EndRecord end{};
  if (ReadEndOfCentralDirectory(whole, end) != 0) {
    status_ = WrongSignature;
    return;
  }

  std::vector<CentralHeader> headers;
  if (end.directorySize != 0) {
    if (end.directorySize > end.position) throw std::range_error("Map sequence size too long");
    ZipByteReader directory(bytes_.data() + end.position - end.directorySize, end.directorySize);
    while (!directory.atEnd()) {
      CentralHeader h{};
      if (ReadCentralDirectoryHeader(directory, h) != 0) {
        status_ = WrongSignature;
        return;
      }
      headers.push_back(std::move(h));
    }
  }
  if (headers.size() != end.totalEntries) {
    status_ = DirectoryMismatch;
    return;
  }

  // The archive's start follows from the end record, so bytes put in front
  // of it (a self-extracting stub) do not matter.
  uint64_t before = uint64_t{end.directorySize} + end.directoryOffset;
  if (before > end.position) throw std::range_error("Map sequence size too long");
  size_t archiveStart = end.position - static_cast<size_t>(before);
  ZipByteReader locals(bytes_.data() + archiveStart, end.directoryOffset);
  size_t localCount = 0;
  while (!locals.atEnd()) {
    LocalHeader local{};
    if (ReadLocalFileHeader(locals, local) != 0) {
      status_ = WrongSignature;
      return;
    }
    CentralHeader* match = nullptr;
    for (CentralHeader& h : headers)
      if (h.name == local.name) {
        match = &h;
        break;
      }
    if (!match) {
      status_ = DirectoryMismatch;
      return;
    }
    match->data = locals.Map(match->compressedSize);
    SkipDataDescriptor(locals, local);
    ++localCount;
  }
  if (localCount != headers.size()) {
    status_ = DirectoryMismatch;
    return;
  }

  comment_ = end.comment;
  entries_.clear();
  entries_.reserve(headers.size());
  for (const CentralHeader& h : headers) {
    ZipArchiveEntry e;
    e.name = h.name;
    e.comment = h.comment;
    e.data = h.data;
    e.compressedSize = h.data ? h.compressedSize : 0;
    e.flags = h.flags;
    e.method = h.method;
    e.uncompressedSize = h.uncompressedSize;
    e.crc32 = h.crc32;
    e.externalAttributes = h.externalAttributes;
    e.versionMadeBy = h.versionMadeBy;
    e.versionNeeded = h.versionNeeded;
    e.modificationTime = h.time;
    e.modificationDate = h.date;
    e.internalAttributes = h.internalAttributes;
    entries_.push_back(std::move(e));
  }
  parsed_ = true;
  status_ = Ok;
}

void ZipArchiveEntry::Extract() {
  if (isExtracted) return;
  status = Ok;
  extracted.clear();
  if (uncompressedSize == 0) {
    isExtracted = true;
    return;
  }
  // Sizes the data cannot account for are refused before anything is
  // allocated for them: no data at all, a stored entry whose two sizes
  // differ, or more than deflate can expand the data to.
  if (method != 0 && method != 8) {
    status = compressedSize == 0 ? InflateFailed : UnsupportedMethod;
    return;
  }
  bool plausible = compressedSize != 0 &&
                   (method == 0 ? uncompressedSize == compressedSize
                                : uncompressedSize <= compressedSize * kMaxDeflateRatio + 64);
  if (!plausible) {
    status = InflateFailed;
    return;
  }
  extracted.assign(uncompressedSize, '\0');
  if (method == 0) {
    std::memcpy(extracted.data(), data, extracted.size());
  } else {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
      status = InflateFailed;
    } else {
      stream.next_in = const_cast<Bytef*>(data);
      stream.avail_in = static_cast<uInt>(compressedSize);
      stream.next_out = reinterpret_cast<Bytef*>(extracted.data());
      stream.avail_out = static_cast<uInt>(extracted.size());
      int rc = inflate(&stream, Z_FINISH);
      if (rc != Z_STREAM_END && rc != Z_OK) status = InflateFailed;
      inflateEnd(&stream);
    }
  }
  if (status != Ok) {
    extracted.clear();
    return;
  }
  isExtracted = true;
}
