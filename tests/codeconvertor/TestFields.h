// Helpers of the payload parser tests: field codes, payloads of fixed-position
// fields, and field look-ups by type and LCID.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "results/records/visual_field_records.h"

namespace codeconvertor_test {

// The field types the parser tests look fields up by (the vocabulary's codes).
inline constexpr uint32_t kDocClass = 0, kState = 1, kNumber = 2, kDocNumber = 2, kExpiry = 3, kIssue = 4,
                          kBirth = 5, kPlaceOfBirth = 6, kPersonal = 7, kSurname = 8, kGiven = 9, kMother = 10,
                          kNationality = 11, kSex = 12, kHeight = 13, kAddress = 17, kDlClass = 20,
                          kRestriction = 22, kAuthority = 24, kName = 25, kFullName = 25, kNationalityCode = 26,
                          kPassport = 27, kPlaceOfIssue = 39, kOther = 50, kRegNumber = 57, kPlace = 69,
                          kValidFrom = 101, kFather = 129, kMiddle = 146, kMarital = 160, kNotes = 162,
                          kBooklet = 165, kSerial = 168, kBlood = 180, kReference = 193, kIdentifier = 288,
                          kPhone = 342, kBIssue = 384, kBExpiry = 385, kBText = 386, kCText = 392, kUrl = 584;

// LCIDs of the fields' languages.
inline constexpr uint32_t kFrench = 1036, kRussian = 1049, kSpanishColombia = 9226, kEnglishPhilippines = 13321;

// What ValueOf gives for a field that is missing or has no text.
inline const std::string kNone = "<none>";

// The bytes of a test data file (empty when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// <text> cut or padded with blanks to <width>.
inline std::string Pad(const std::string& text, size_t width) {
  return (text + std::string(width, ' ')).substr(0, width);
}

// <length> characters of <filler> with each text of <parts> at its offset.
inline std::string Placed(size_t length, const std::vector<std::pair<size_t, std::string>>& parts, char filler = ' ') {
  std::string s(length, filler);
  for (const auto& [at, text] : parts) s.replace(at, text.size(), text);
  return s;
}

// Owns a field list and frees it.
struct FieldList {
  TDocVisualExtendedInfo info{};
  ~FieldList() { info.Clear(); }
  TDocVisualExtendedInfo* operator->() { return &info; }
  TDocVisualExtendedInfo& operator*() { return info; }
};

inline std::string ValueOf(const TDocVisualExtendedInfo& list, uint32_t type, uint32_t lcid = 0) {
  const TDocVisualExtendedField* f = list.FindField((lcid << 16) | type);
  return f != nullptr && f->Buf_Text != nullptr ? std::string(f->Buf_Text) : kNone;
}

inline std::string MaskAt(const TDocVisualExtendedInfo& list, uint32_t index) {
  const TDocVisualExtendedField* f = list.GetField(static_cast<int32_t>(index));
  return f != nullptr && f->FieldMask != nullptr ? std::string(f->FieldMask) : kNone;
}

}  // namespace codeconvertor_test
