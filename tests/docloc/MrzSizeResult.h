#pragma once
// The MRZ read of a page as its text result holds the size type: one
// field 35 ("ID-1", "ID-3", ...) in a type-3 container over records it owns.
#include <string>

#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace docloc_test {

struct MrzSizeResult {
  explicit MrzSizeResult(std::string sizeType) : text(std::move(sizeType)) {
    field.FieldType = 35;
    field.Buf_Text = text.data();
    field.Buf_Length = static_cast<int32_t>(text.size());
    info.nFields = 1;
    info.pArrayFields = &field;
    container.result_type = 3;
    container.buf_length = sizeof info;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  MrzSizeResult(const MrzSizeResult&) = delete;
  MrzSizeResult& operator=(const MrzSizeResult&) = delete;

  std::string text;
  TDocVisualExtendedField field{};
  TDocVisualExtendedInfo info{};
  TResultContainer container{};
};

}  // namespace docloc_test
