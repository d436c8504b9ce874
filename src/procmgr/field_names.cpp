// Names of field types and languages, and field look-ups.
#include "procmgr/field_names.h"

#include <json/json.h>
#include <utility>

#include <charconv>

#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"
#include "procmgr/container_queries.h"

namespace {

using NameMap = std::map<int32_t, std::string>;

const char kUnknown[] = "<unknown>";

std::string lookUp(common::resources::CachedTable<NameMap>& table, const char* file, const char* section,
                   int32_t code) {
  // An empty table is filled again on the next call, so a file that appears
  // later is read then.
  const NameMap& names = table.get([&](NameMap& map) {
    std::string text;
    readConfigFileText(nullptr, file, text);
    if (!text.empty()) map = FieldNamesFromJson(text, section);
  });
  const auto found = names.find(code);
  return found != names.end() ? found->second : kUnknown;
}

// Check-digit field types and their checksum field types, pair by pair.
constexpr int32_t kCheckDigitPairs[21][2] = {
    {81, 41},   {82, 42},   {55, 54},   {80, 40},   {84, 44},   {376, 375}, {86, 46},
    {150, 153}, {151, 154}, {152, 155}, {467, 466}, {195, 194}, {85, 45},   {83, 43},
    {361, 360}, {156, 157}, {148, 149}, {88, 48},   {87, 47},   {198, 197}, {89, 49}};

}  // namespace

NameMap FieldNamesFromJson(const std::string& text, const std::string& section) {
  NameMap names;
  Json::Value root;
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), root) != 0 || !root.isObject()) return names;
  const Json::Value& table = section.empty() ? root : std::as_const(root)[section];
  if (!table.isObject()) return names;
  for (const std::string& member : table.getMemberNames()) {
    int32_t code = 0;
    const auto result = std::from_chars(member.data(), member.data() + member.size(), code);
    if (result.ec != std::errc() || result.ptr != member.data() + member.size()) continue;
    const Json::Value& name = table[member];
    if (name.isString()) names[code] = name.asString();
  }
  return names;
}

std::string getTextFieldName(int32_t fieldType) {
  return lookUp(common::resources::instance().tables.textFieldNames, "TextFieldName.json", "TextFieldName",
                fieldType);
}

std::string getGraphicFieldName(int32_t graphicFieldType) {
  return lookUp(common::resources::instance().tables.graphicFieldNames, "TextFieldName.json", "GraphicFieldName",
                graphicFieldType);
}

std::string getSourceName(int32_t resultType) {
  switch (resultType) {
    case 1: case 2: case 6: case 16: case 17: case 27: return "VISUAL";
    case 3: case 7: return "MRZ";
    case 5: case 18: case 19: return "BARCODE";
    case 25: case 26: return "MAGNETIC";
    case 29: case 38: return "FINGERPRINT";
    case 32: return "LIVE";
    case 35: return "EXTERNAL";
    default: return resultType >= 101 && resultType <= 105 ? "RFID" : "UNKNOWN";
  }
}

std::string getLcidName(int32_t lcid) {
  return lookUp(common::resources::instance().tables.lcidNames, "LcidName.json", "", lcid);
}

bool isFieldTypeInFixedSets(int32_t fieldType) {
  for (const auto& pair : kCheckDigitPairs)
    if (pair[0] == fieldType || pair[1] == fieldType) return true;
  return false;
}

TDocVisualExtendedField* findTextFieldByType(const TDocVisualExtendedInfo* info, uint32_t fieldType) {
  if (info == nullptr || info->pArrayFields == nullptr) return nullptr;
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].FieldType == fieldType) return &info->pArrayFields[i];
  return nullptr;
}

std::vector<TDocVisualExtendedField*> findTextFieldsByType(const TDocVisualExtendedInfo* info, uint32_t fieldType) {
  std::vector<TDocVisualExtendedField*> fields;
  if (info == nullptr || info->pArrayFields == nullptr) return fields;
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].FieldType == fieldType) fields.push_back(&info->pArrayFields[i]);
  return fields;
}

std::string getFieldTextByType(const TDocVisualExtendedInfo* info, uint32_t fieldType) {
  const TDocVisualExtendedField* field = findTextFieldByType(info, fieldType);
  return field != nullptr && field->Buf_Text != nullptr ? std::string(field->Buf_Text) : std::string();
}

std::vector<TDocGraphicField*> graphicFieldPointers(const TDocGraphicsInfo* info) {
  std::vector<TDocGraphicField*> fields;
  if (info == nullptr || info->pArrayFields == nullptr) return fields;
  for (uint32_t i = 0; i < info->nFields; ++i) fields.push_back(&info->pArrayFields[i]);
  return fields;
}

TDocGraphicField* findPortraitGraphicField(const TResultContainerList* list) {
  constexpr uint32_t kGraphics = 6;
  constexpr int32_t kPortrait = 201;
  const uint8_t* buffer = rclhelp::findContainerBufferInList(list, kGraphics);
  for (TDocGraphicField* field : graphicFieldPointers(reinterpret_cast<const TDocGraphicsInfo*>(buffer)))
    if (field->FieldType == kPortrait) return field;
  return nullptr;
}

std::vector<TDocGraphicField> mergeGraphicFields(const std::vector<TDocGraphicField*>& additional,
                                                 const std::vector<TDocGraphicField*>& base) {
  std::vector<TDocGraphicField> merged;
  for (const TDocGraphicField* field : base)
    if (field != nullptr) merged.push_back(*field);
  for (const TDocGraphicField* extra : additional) {
    if (extra == nullptr) continue;
    bool matched = false;
    for (const TDocGraphicField* field : base)
      if (field != nullptr && field->FieldType == extra->FieldType &&
          rclhelp::isRectOverlapping(field->FieldRect, extra->FieldRect, 0.5))
        matched = true;
    if (!matched) merged.push_back(*extra);
  }
  return merged;
}

TVerifiedFieldMap* findVerifiedFieldMap(const TListVerifiedFields* list, uint32_t fieldType) {
  if (list == nullptr || list->pFieldMaps == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->pFieldMaps[i].FieldType == fieldType) return &list->pFieldMaps[i];
  return nullptr;
}

std::string getVerifiedFieldBarcodeText(const TListVerifiedFields* list, uint32_t fieldType) {
  const TVerifiedFieldMap* map = findVerifiedFieldMap(list, fieldType);
  return map != nullptr && map->Field_Barcode != nullptr ? std::string(map->Field_Barcode) : std::string();
}
