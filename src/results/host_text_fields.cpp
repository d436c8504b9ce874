// Copy of text-field lists that the host allocated itself.
#include <cstring>
#include <stdexcept>

#include "results/record_memory.h"
#include "results/records/visual_field_records.h"

namespace {

// Far beyond any real document; a larger count is a broken record.
constexpr uint32_t kMaxHostFields = 10000;
constexpr int32_t kMaxHostLines = 1000;
constexpr uint32_t kMaxHostSymbols = 100000;
constexpr int32_t kMaxHostValueBytes = 1 << 20;

void CheckHostField(const TDocVisualExtendedField& field) {
  if (field.Buf_Text && (field.Buf_Length < 0 || field.Buf_Length > kMaxHostValueBytes))
    throw std::length_error("host text field value length out of range");
  if (!field.StringsResult) return;
  if (field.StringsCount < 0 || field.StringsCount > kMaxHostLines)
    throw std::length_error("host text field line count out of range");
  for (int32_t i = 0; i < field.StringsCount; ++i) {
    const TStringResultSDK& line = field.StringsResult[i];
    if (line.StringResult && line.SymbolsCount > kMaxHostSymbols)
      throw std::length_error("host text line symbol count out of range");
  }
}

}  // namespace

TDocVisualExtendedInfo* CopyHostDocVisualExtendedInfo(const TDocVisualExtendedInfo& source) {
  const uint32_t count = source.pArrayFields ? source.nFields : 0;
  if (count > kMaxHostFields) throw std::length_error("host text field count out of range");
  // Every count is checked first, so that a refused record leaves nothing half made.
  for (uint32_t i = 0; i < count; ++i) CheckHostField(source.pArrayFields[i]);

  auto* copy = new TDocVisualExtendedInfo();
  if (count == 0) return copy;
  try {
    copy->pArrayFields = results::NewArray<TDocVisualExtendedField>(count);
    copy->nFields = count;
    copy->nCapacity = count;
    // CopyFrom reads lines, symbols and the value by the field's own counts.
    for (uint32_t i = 0; i < count; ++i) copy->pArrayFields[i].CopyFrom(&source.pArrayFields[i]);
  } catch (...) {
    FreeDocVisualExtendedInfo(copy);
    throw;
  }
  return copy;
}
