// The overall status and the Images result of the document.
#include "SummaryResults.h"

#include <string>

#include "LocationReport.h"
#include "LumtarLibrary.h"

namespace host {

namespace {

using nlohmann::json;

constexpr int32_t kStatus = 33;
constexpr int32_t kImages = 37;

json firstObject(LumtarLibrary& lib, int32_t type, const char* key) {
  TResultContainer* c = lib.CheckResult(type, 0, LUMTAR_OUTPUT_JSON, 0);
  if (!c || !c->XML_buffer || c->XML_length == 0) return nullptr;
  return ResultObject(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length, key);
}

// Bytes of the JPEG a base64 text holds (padding counted off).
size_t base64Bytes(const std::string& text) {
  size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  return text.size() / 4 * 3 - padding;
}

}  // namespace

json StatusOfDocument(LumtarLibrary& lib) {
  const json status = firstObject(lib, kStatus, "Status");
  if (!status.is_object()) return nullptr;
  return json{{"overall", status.value("overallStatus", 2)},
              {"optical", status.value("optical", 2)},
              {"mrz", status.contains("detailsOptical") ? status["detailsOptical"].value("mrz", 2) : 2},
              {"rfid", status.value("rfid", 2)},
              {"portrait", status.value("portrait", 2)},
              {"stopList", status.value("stopList", 2)}};
}

json ImagesOfDocument(LumtarLibrary& lib) {
  json out = json::array();
  const json images = firstObject(lib, kImages, "Images");
  if (!images.is_object() || !images.contains("fieldList") || !images["fieldList"].is_array()) return out;
  for (const json& field : images["fieldList"]) {
    json entry{{"fieldType", field.value("fieldType", 0)}, {"name", field.value("fieldName", std::string())},
               {"values", json::array()}};
    if (field.contains("valueList") && field["valueList"].is_array())
      for (const json& value : field["valueList"])
        entry["values"].push_back({{"source", value.value("source", std::string())},
                                   {"page", value.value("pageIndex", 0)},
                                   {"light", value.value("lightIndex", 0)},
                                   {"jpegBytes", base64Bytes(value.value("value", std::string()))}});
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace host
