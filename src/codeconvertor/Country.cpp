// The parser base: the parse-and-mask sequence and the mask step.
#include "codeconvertor/Country.h"

#include <cstring>

#include "common/log/function_scope.h"

namespace codeconvertor {

// Runs a payload through the virtual parse step and then fits the resulting fields to a table of
// per-type rules. The lookup returns the first entry of a field type, or null, and the mask step
// uses it to drop, keep or mask each field. Masks are applied only after a successful parse, and
// the return code tells which step failed.
const FieldTableEntry* FieldTable::find(int32_t fieldType) const {
  for (const auto& entry : entries)
    if (entry.fieldType == fieldType) return &entry;
  return nullptr;
}

int CCountry::check(const std::string&) { return -1; }

void CCountry::reset(const std::string&) {
  signatureAlgorithm.clear();
  signature.clear();
  signerCertificate.clear();
  signedData.clear();
}

int CCountry::parseData(const std::string& payload, TDocVisualExtendedInfo& fields, const FieldTable& table) {
  common::log::function_scope fs("CodeConvertor::BarCodeConvert_Process::processBarcode::parseData");
  common::log::function_scope_guard guard(fs);
  parseError.clear();
  if (parse(payload, fields) != 0) {
    fs.log("Error parse data");
    if (!parseError.empty()) fs.log("refused: {}", parseError);
    return kParseDataFailed;
  }
  if (applyFieldMasks(fields, table) != 0) {
    fs.log("Error set mask");
    return kSetMaskFailed;
  }
  return 0;
}

int CCountry::applyFieldMasks(TDocVisualExtendedInfo& fields, const FieldTable& table) {
  uint32_t index = 0;
  // The index moves on only when a field stays. After a removal the same position is examined
  // again, as it then holds the next field.
  while (index < fields.nFields) {
    TDocVisualExtendedField& field = fields.pArrayFields[index];
    const int32_t length = field.Buf_Text != nullptr ? field.Buf_Length : 0;
    if (length <= 1) {
      fields.RemoveField(static_cast<int32_t>(index));
      continue;
    }
    if (field.FieldMask != nullptr && field.FieldMask[0] != '\0') {
      ++index;
      continue;
    }
    const FieldTableEntry* entry = table.find(field.wFieldType);
    if (entry == nullptr) {
      ++index;
      continue;
    }
    if (entry->keep == 0) {
      fields.RemoveField(static_cast<int32_t>(index));
      continue;
    }
    std::string mask = entry->mask;
    // The first mask character is repeated once per text character, up to the first NUL or the
    // buffer length: five characters of text give five copies.
    if (entry->repeatMask != 0 && field.Buf_Text != nullptr) {
      const size_t count = strnlen(field.Buf_Text, static_cast<size_t>(length));
      mask = entry->mask.empty() ? std::string() : std::string(count, entry->mask[0]);
    }
    field.SetFieldMask(mask.c_str());
    ++index;
  }
  return 0;
}

}  // namespace codeconvertor
