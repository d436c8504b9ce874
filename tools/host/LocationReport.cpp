// The located documents and their types, as the library hands them out.
#include "LocationReport.h"

#include <string>

#include "LumtarLibrary.h"

namespace host {

namespace {

using nlohmann::json;

constexpr int32_t kDocumentPosition = 85;
constexpr int32_t kChosenDocumentType = 9;

json point(const json& p) {
  if (p.is_object()) return json::array({p.value("x", 0), p.value("y", 0)});
  if (p.is_array() && p.size() == 2) return p;
  return json::array({0, 0});
}

// The JSON objects of every result of the type.
std::vector<json> resultObjects(LumtarLibrary& lib, int32_t type, const char* key) {
  std::vector<json> out;
  const int32_t count = lib.ResultTypeAvailable(type);
  for (int32_t i = 0; i < count; ++i) {
    TResultContainer* c = lib.CheckResult(type, i, LUMTAR_OUTPUT_JSON, 0);
    if (!c || !c->XML_buffer || c->XML_length == 0) continue;
    json object = ResultObject(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length, key);
    if (object.is_object()) out.push_back(std::move(object));
  }
  return out;
}

}  // namespace

json ResultObject(const char* text, size_t length, const char* key) {
  const json result = json::parse(std::string(text, length), nullptr, false);
  if (!result.is_object()) return nullptr;
  if (result.contains(key) && result[key].is_object()) return result[key];
  // A result wrapped in a list of containers.
  for (const auto& [name, value] : result.items()) {
    (void)name;
    if (value.is_object() && value.contains(key) && value[key].is_object()) return value[key];
    if (value.is_array())
      for (const json& item : value)
        if (item.is_object() && item.contains(key) && item[key].is_object()) return item[key];
  }
  return nullptr;
}

json DocumentPositionsOfPage(LumtarLibrary& lib) {
  json positions = json::array();
  for (const json& p : resultObjects(lib, kDocumentPosition, "DocumentPosition")) {
    if (p.value("Width", 0) == 0 || p.value("Height", 0) == 0) continue;
    positions.push_back({{"format", p.value("docFormat", -1)},
                         {"corners",
                          {{"LeftTop", point(p.value("LeftTop", json()))},
                           {"RightTop", point(p.value("RightTop", json()))},
                           {"RightBottom", point(p.value("RightBottom", json()))},
                           {"LeftBottom", point(p.value("LeftBottom", json()))}}},
                         {"centre", point(p.value("Center", json()))},
                         {"width", p.value("Width", 0)},
                         {"height", p.value("Height", 0)},
                         {"angle", p.value("Angle", 0.0)},
                         {"dpi", p.value("Dpi", 0)}});
  }
  return positions;
}

json DocumentTypesOfPage(LumtarLibrary& lib) {
  json types = json::array();
  for (const json& c : resultObjects(lib, kChosenDocumentType, "OneCandidate")) {
    if (c.value("ID", 0) == 0) continue;
    types.push_back({{"id", c.value("ID", 0)},
                     {"name", c.value("DocumentName", std::string())},
                     {"p", c.value("P", 0.0)},
                     {"rotated180", c.value("Rotated180", 0)}});
  }
  return types;
}

}  // namespace host
