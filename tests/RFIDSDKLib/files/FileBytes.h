// Building chip files in tests: DER elements from tag, value and children,
// and data-file objects of an application.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/results/rfid_session_files.h"

namespace chipfiles {

// The parsed content of a file (the pointer sits unaligned in the packed
// record: copied out).
inline void* ParsedOf(const TRFIDDataFile* file) {
  void* parsed = nullptr;
  std::memcpy(&parsed, reinterpret_cast<const uint8_t*>(file) + offsetof(TRFIDDataFile, ParsedData), sizeof parsed);
  return parsed;
}

using Bytes = std::vector<uint8_t>;

// The value of a text or byte field of a result record (fields read into
// locals: the records are packed).
inline std::string TextOf(const RFIDStringData& field) {
  const char* data = field.Data;
  const uint32_t length = field.Length;
  return data != nullptr ? std::string(data, length) : std::string();
}
inline Bytes BytesOf(const RFIDBinaryData& field) {
  const uint8_t* data = field.Data;
  const uint32_t length = field.Length;
  return data != nullptr ? Bytes(data, data + length) : Bytes();
}

inline Bytes Tlv(uint32_t tag, const Bytes& value) {
  Bytes out;
  if (tag > 0xFFFFFF) out.push_back(static_cast<uint8_t>(tag >> 24));
  if (tag > 0xFFFF) out.push_back(static_cast<uint8_t>(tag >> 16));
  if (tag > 0xFF) out.push_back(static_cast<uint8_t>(tag >> 8));
  out.push_back(static_cast<uint8_t>(tag));
  const size_t n = value.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A file of the type in an application of the type (0: a root file), read
// and ready to parse; the application outlives the file.
struct FileFixture {
  TRFIDApplication application{};
  TRFIDDataFile* file = nullptr;

  FileFixture(uint32_t fileType, uint32_t applicationType) {
    RFIDFiles_Install();
    application.Type = applicationType;
    file = TRFIDDataFile_New(fileType, applicationType != 0 ? &application : nullptr);
    file->ReadingStatus = 1;
  }
  ~FileFixture() {
    TRFIDDataFile_Free(file);
    TRFIDApplication_Release(&application);
  }
  void Parse(const Bytes& bytes) { file->Parse(bytes.data(), bytes.size(), 1); }

  static std::vector<uint32_t> Codes(const RFIDList* list) {
    std::vector<uint32_t> codes;
    for (uint32_t i = 0; list != nullptr && i < list->Count; ++i) codes.push_back(static_cast<uint32_t>(list->Items[i]));
    return codes;
  }
  std::vector<uint32_t> Errors() const { return Codes(file->Notifications); }
  std::vector<uint32_t> Findings() const { return Codes(file->ParsingNotifications); }
  std::string Version(const RFIDBinaryData& data) const {
    return data.Data != nullptr ? std::string(reinterpret_cast<const char*>(data.Data), data.Length) : std::string();
  }
};

}  // namespace chipfiles
