// Helpers of the payload parser tests: field look-ups by type and LCID.
#pragma once

#include <string>

#include "results/records/visual_field_records.h"

namespace codeconvertor_test {

// Owns a field list and frees it.
struct FieldList {
  TDocVisualExtendedInfo info{};
  ~FieldList() { info.Clear(); }
  TDocVisualExtendedInfo* operator->() { return &info; }
  TDocVisualExtendedInfo& operator*() { return info; }
};

inline std::string ValueOf(const TDocVisualExtendedInfo& list, uint32_t type, uint32_t lcid = 0) {
  const TDocVisualExtendedField* f = list.FindField((lcid << 16) | type);
  return f != nullptr && f->Buf_Text != nullptr ? std::string(f->Buf_Text) : std::string("<none>");
}

inline std::string MaskAt(const TDocVisualExtendedInfo& list, uint32_t index) {
  const TDocVisualExtendedField* f = list.GetField(static_cast<int32_t>(index));
  return f != nullptr && f->FieldMask != nullptr ? std::string(f->FieldMask) : std::string("<none>");
}

}  // namespace codeconvertor_test
