// Reading the text fields of a document description.
#include "dochelpers/fields/field_description.h"

#include <json/json.h>

#include <cmath>
#include <cstring>
#include <string>

#include "dochelpers/fields/rel_rect.h"
#include "results/record_memory.h"
#include "results/result_operations.h"

namespace {

void copyText(char (&target)[256], const std::string& text) {
  const size_t n = std::min(text.size(), sizeof target - 1);
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

// The mask with the block of mask functions that the four flags ask for.
std::string fieldMask(const Json::Value& field) {
  std::string mask = field["mask"].asString();
  struct Flag {
    const char* key;
    bool byDefault;
    const char* code;
  };
  static constexpr Flag kFlags[] = {
      {"removeBackground", false, "CBR"},
      {"useDNN", true, "DNN"},
      {"removeValue", false, "FRV"},
      {"lowContrastText", false, "LCT"},
  };
  for (const Flag& flag : kFlags)
    if (field.get(flag.key, flag.byDefault).asBool()) MergeTextWithMarker(flag.code, mask);
  return mask;
}

bool droppedByFilter(const Json::Value& field, const TextFieldDescription& d, const TextFieldFilter* filter) {
  if (filter == nullptr) return false;
  const bool statusOk = filter->statusMask == -1 || (filter->statusMask & d.status) != 0;
  const bool numberOk = filter->docID == -1 || filter->docID == d.docID;
  if (!statusOk || !numberOk) return true;
  if (field.get("isForMLI", false).asBool() != filter->wantMLI) return true;
  const bool uvSecurity = (d.m_lightType & 0x80) != 0 && field.get("isForSecurity", false).asBool();
  return uvSecurity && !filter->wantUvSecurity;
}

// True for a field number that is an integer or absent (field 0); a number
// written as text, a fraction or any other value is none.
bool isFieldNumber(const Json::Value& value) { return value.isNull() || value.isInt() || value.isUInt(); }

int32_t asInt32(const Json::Value& value) {
  // Large positive numbers (document numbers are unsigned) keep their bits.
  if (value.isUInt() && !value.isInt()) return static_cast<int32_t>(value.asUInt());
  return value.asInt();
}

}  // namespace

bool ParseTextFieldDescription(const Json::Value& field, TextFieldDescription& d, const TextFieldFilter* filter,
                               bool requiredToResult) {
  d.status = static_cast<uint16_t>(field.isMember("status") ? field["status"].asInt() : 1);
  d.docID = asInt32(field["number"]);
  d.m_lightType = field["lightType"].asUInt();
  float rect[4] = {d.m_RelRegion.left, d.m_RelRegion.top, d.m_RelRegion.right, d.m_RelRegion.bottom};
  ParseRelRect(field["relRect"], rect);
  d.m_RelRegion = TRectF{rect[0], rect[1], rect[2], rect[3]};
  d.wFieldType = static_cast<uint16_t>(field["fieldType"].asInt());
  d.wLCID = static_cast<uint16_t>(field["lcid"].asInt());
  const std::string caption = field["caption"].asString();
  if (!caption.empty()) copyText(d.m_pName, caption);

  copyText(d.m_Mask, fieldMask(field));

  d.InComparison = field["inComparison"].asInt();
  if (field.isMember("outputCase")) d.postProcessing = static_cast<uint16_t>(field["outputCase"].asInt());
  ParseAlphabet(field["alphabet"], d.m_Alphabet);

  TSubFieldVocabularies vocabularies{};
  ParseVocabularyIds(field["vocabularies"], vocabularies);
  d.m_VocCount = vocabularies.m_VocCount;
  for (uint32_t i = 0; i < vocabularies.m_VocCount; ++i)
    d.m_VocIDList[i] = static_cast<uint32_t>(vocabularies.m_VocIDList[i]);

  d.m_Font.m_layer = field["fontLayer"].asInt();
  d.m_Font.m_LCID = static_cast<uint16_t>(field["lcid"].asInt());
  d.m_Font.m_Incline = field["inclined"].asInt();
  d.m_Font.m_LongSpace = static_cast<uint16_t>(field["longSpaces"].asInt());
  d.m_Font.m_Type = field["fontType"].asInt();
  d.m_Font.m_VarHeight = static_cast<uint8_t>(field["varHeight"].asInt());

  if (field.isMember("h")) {
    d.m_Font.m_HeightRel = static_cast<float>(field["h"].asFloat() / 1e9);
  } else {
    float height[4] = {0, 0, 0, 0};
    ParseRelRect(field["heightRect"], height);
    d.m_Font.m_HeightRel = std::fabs(height[1] - height[3]);
  }

  TFieldPreprocParams& p = d.m_ProcParams;
  p.Orientation = static_cast<float>(field["orientation"].asInt());
  p.Mirror_flip = static_cast<uint32_t>(field["mirror"].asInt());
  p.TypeResultColor = static_cast<uint32_t>(field["colorType"].asInt());
  p.Median_Execute = field["medianFilter"].asBool() ? 1 : 0;
  p.Blur_Level = static_cast<uint32_t>(field["blur"].asInt());
  p.Sharpness_Level = static_cast<uint32_t>(field["sharpness"].asInt());
  p.brightness = static_cast<uint32_t>(field["brightness"].asInt());
  p.contrast = static_cast<uint32_t>(field["contrast"].asInt());
  p.RemoveLines = static_cast<uint16_t>(field["linesFilter"].asInt());
  p.AutoSwitchIRtoWHITE = static_cast<uint16_t>(field["autoSwitchIrToWhite"].asInt());
  p.IRtoWHITEThreshold = static_cast<uint16_t>(field["irToWhiteThreshold"].asInt());
  p.Layer = static_cast<uint32_t>(field["layer"].asInt());
  p.Positive = static_cast<uint32_t>(field["negative"].asInt()) ^ 1u;

  const bool optional = field.get("optional", false).asBool();
  const bool forSecurity = field.get("isForSecurity", false).asBool();
  d.m_Font.m_emptyFieldToResult = static_cast<uint8_t>(((!optional && requiredToResult) || forSecurity) ? 1 : 0);

  return droppedByFilter(field, d, filter);
}

// An element whose "number" is no integer has no number to be found by: it
// is left out and the other fields are read. Any other wrongly typed member
// raises the JSON library's error out of here, with m_nFields not yet set;
// the callers then log it and go on without the description's fields.
int32_t ParseFieldTextRects(const Json::Value& document, DocumentDescription& description,
                            const TextFieldFilter* filter, bool requiredToResult) {
  description.m_DocID = asInt32(document["number"]);
  const Json::Value& rects = document["textRects"];
  const Json::ArrayIndex count = rects.size();
  description.m_pFields = results::NewArray<TDocFieldDesc>(count);
  int32_t kept = 0;
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    if (rects[i].isObject() && !isFieldNumber(rects[i]["number"])) continue;
    TDocFieldDesc& record = description.m_pFields[kept];
    std::memset(&record, 0, sizeof record);
    if (!ParseTextFieldDescription(rects[i], record, filter, requiredToResult)) ++kept;
  }
  // A dropped last record must not leave a half-read field behind the kept ones.
  if (static_cast<Json::ArrayIndex>(kept) < count) std::memset(&description.m_pFields[kept], 0, sizeof(TDocFieldDesc));
  description.m_nFields = kept;
  return 0;
}
