// Field-type names and the default name of text fields.
#include "results/field_type_names.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "results/records/visual_field_records.h"

namespace {

struct FieldTypeEntry {
  int32_t code;
  const char* name;
};

constexpr FieldTypeEntry kFieldTypes[] = {
#include "results/field_type_names.inc"
};

}  // namespace

std::string FieldTypeName(int32_t fieldType) {
  auto it = std::lower_bound(std::begin(kFieldTypes), std::end(kFieldTypes), fieldType,
                             [](const FieldTypeEntry& e, int32_t code) { return e.code < code; });
  if (it != std::end(kFieldTypes) && it->code == fieldType) return it->name;
  return std::to_string(fieldType);
}

std::string Get_FieldName_ByFieldType(int32_t fieldType) {
  if (fieldType == 464) return "MRZ Strings ICAO for RFID";
  std::string name = FieldTypeName(fieldType);
  if (name.rfind("ft_", 0) == 0) name.erase(0, 3);
  std::replace(name.begin(), name.end(), '_', ' ');
  if (strcasecmp(name.c_str(), "Surname And Given Names") == 0) return "Surname & Given Names";
  if (strcasecmp(name.c_str(), "FinalCheckDigit") == 0) return "Final Checkdigit";
  return name;
}

// An empty name takes the built-in name of the field type: the result model
// sits below the processing manager, whose name table comes from a data file
// that need not be installed.
void setFieldTypeAndName(TDocVisualExtendedField& field, uint32_t fieldType,
                         const std::string& name) {
  field.FieldType = fieldType;
  std::string text = name.empty() ? Get_FieldName_ByFieldType(static_cast<int32_t>(fieldType & 0xFFFF)) : name;
  size_t length = std::min(text.size(), sizeof field.FieldName - 1);
  std::memcpy(field.FieldName, text.data(), length);
  std::memset(field.FieldName + length, 0, sizeof field.FieldName - length);
}
