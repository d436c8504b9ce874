// De-personalisation rules from JSON.
#include "results/json/depersonalize_rule_json.h"

#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"

using namespace results::json;

void ReadDePersonalizeAreas(const Value& object, std::vector<TDePersonalizeArea>& areas) {
  areas.clear();
  const Value& array = Member(object, "areas");
  if (!array.IsArray()) return;
  areas.reserve(array.Size());
  for (const Value& element : array.GetArray()) {
    TDePersonalizeArea area;
    if (IsFilledObject(element)) {
      ReadU32(element, "format", area.format);
      const Value& rect = Member(element, "area");
      if (rect.IsObject()) ReadRect(rect, area.area);
    }
    areas.push_back(area);
  }
}

void JsonToDePersonalizeRule(const Value& value, TDePersonalizeRule& rule) {
  if (!IsFilledObject(value)) return;
  ReadStringMember(value, "country", rule.country);
  ReadStringMember(value, "doc", rule.doc);
  ReadI32(value, "docId", rule.docId);
  ReadFlag(value, "allTextFields", rule.allTextFields);
  ReadFlag(value, "allGraphicFields", rule.allGraphicFields);
  ReadUInt32VectorMember(value, "textFieldTypes", rule.textFieldTypes);
  ReadUInt32VectorMember(value, "graphicFieldTypes", rule.graphicFieldTypes);
  ReadDePersonalizeAreas(value, rule.areas);
}
