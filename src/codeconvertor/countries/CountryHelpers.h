// Small field-list steps shared by the country parsers.
#pragma once

#include <cstdint>
#include <string>

#include "codeconvertor/ConfigFiles.h"
#include "results/records/visual_field_records.h"

namespace codeconvertor {

// The first field of exactly this FieldType (LCID in the high half) whose
// value is not empty, or null.
inline TDocVisualExtendedField* FirstWithValue(TDocVisualExtendedInfo& fields, uint32_t type) {
  for (uint32_t i = 0; i < fields.nFields; ++i) {
    TDocVisualExtendedField& f = fields.pArrayFields[i];
    if (f.FieldType == type && f.Buf_Text != nullptr && f.Buf_Text[0] != '\0') return &f;
  }
  return nullptr;
}

// The value of the first field of that type with one, or empty.
inline std::string FirstValue(TDocVisualExtendedInfo& fields, uint32_t type) {
  TDocVisualExtendedField* f = FirstWithValue(fields, type);
  return f != nullptr ? std::string(f->Buf_Text) : std::string();
}

// Index of the first decimal digit at `from` or later, or npos.
inline size_t FindDigit(const std::string& text, size_t from = 0) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] >= '0' && text[i] <= '9') return i;
  return std::string::npos;
}

// A value of the "ParserSettings" section of the published configuration
// (hosts of verification addresses), or empty.
inline std::string ParserSetting(const char* name) {
  const auto settings = PublishedCodeConvertorSettings();
  return settings != nullptr ? settings->sectionValue("ParserSettings", name) : std::string();
}

}  // namespace codeconvertor
