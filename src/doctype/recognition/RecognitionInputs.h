// Reading the recognition's inputs: containers of a list and the MRZ's
// fields.
#pragma once

#include <cstring>
#include <string>

#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace recpass::inputs {

inline constexpr uint32_t kMrzResult = 3;

// The list's first container of the type, or null.
inline const TResultContainer* firstOfType(const TResultContainerList* list, uint32_t type) {
  if (list == nullptr || list->List == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == type) return &list->List[i];
  return nullptr;
}

// The text of the first field of the type in the list's first MRZ result
// (its mask into `mask` when given); empty without one.
inline std::string mrzField(const TResultContainerList* list, uint16_t type, std::string* mask = nullptr) {
  const TResultContainer* c = firstOfType(list, kMrzResult);
  if (c == nullptr || c->buffer == nullptr) return {};
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  for (uint32_t i = 0; info->pArrayFields != nullptr && i < info->nFields; ++i) {
    const TDocVisualExtendedField& f = info->pArrayFields[i];
    if (f.wFieldType != type) continue;
    if (mask != nullptr) *mask = f.FieldMask != nullptr ? f.FieldMask : "";
    if (f.Buf_Text == nullptr || f.Buf_Length <= 0) return {};
    return std::string(f.Buf_Text, strnlen(f.Buf_Text, static_cast<size_t>(f.Buf_Length)));
  }
  return {};
}

}  // namespace recpass::inputs
