// De-personalisation rules read from JSON: for which country and document
// which text fields, graphic fields and image areas are hidden in the
// results. The rules come as the elements of a request's "dePersonalize"
// (or "toHide") array; each element is read with JsonToDePersonalizeRule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "results/records/geometry_records.h"

// An image area to hide, in the coordinates of the document format it names.
struct TDePersonalizeArea {
  uint32_t format = 0;
  TRect area{};
};

struct TDePersonalizeRule {
  std::string country;
  std::string doc;
  int32_t docId = 0;
  bool allTextFields = false;
  std::vector<uint32_t> textFieldTypes;
  bool allGraphicFields = false;
  std::vector<uint32_t> graphicFieldTypes;
  std::vector<TDePersonalizeArea> areas;
};

// For a non-empty object, reads the members present into the rule (lists
// are replaced, ill-typed list elements count as 0); anything else leaves the
// rule as it is.
void JsonToDePersonalizeRule(const rapidjson::Value& value, TDePersonalizeRule& rule);
// Empties the list, then appends one area per element of the object's
// "areas" array: "format" and "area" from a non-empty object, an all-zero
// area from any other element.
void ReadDePersonalizeAreas(const rapidjson::Value& object, std::vector<TDePersonalizeArea>& areas);
