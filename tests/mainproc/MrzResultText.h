// The MRZ lines that a text result delivered to the application holds, as
// the main object's reader tests compare them.
#pragma once

#include <cstdint>
#include <string>

#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace mainproc_test {

// The MRZ lines of a text result, joined by '^'; empty without them.
inline std::string MrzLines(const TResultContainer* c) {
  if (!c || !c->buffer) return {};
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == 51 && info->pArrayFields[i].Buf_Text) return info->pArrayFields[i].Buf_Text;
  return {};
}

}  // namespace mainproc_test
