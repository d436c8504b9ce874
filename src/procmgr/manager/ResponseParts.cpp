#include "procmgr/manager/ResponseParts.h"

#include <fmt/format.h>
#include <utility>

#include "common/log/writers.h"
#include "common/text/StringUtils.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/ProcessingOptions.h"
#include "results/codecs/base64.h"

namespace procmgr {

std::string getProcessParamFlagName(int32_t code) {
  // The table is a map ordered by name, so the first match is the smallest.
  for (const auto& [name, value] : getProcessParamFlagTable())
    if (value == code) return name;
  return std::string();
}

Json::Value makeSessionLogJson(int32_t command, bool wanted) {
  if (!wanted || command == 12101) return Json::Value();
  std::string text;
  common::log::get_buffered_writer()->get_text(text);
  Json::Value result;
  if (text.empty()) return result;
  const std::string deflated = ZlibCompressString(text, 9);
  Base64Encoder encoder(deflated);
  result["log"] = encoder.Result();
  return result;
}

namespace {

int64_t intOf(const Json::Value& object, const char* key, int64_t fallback) {
  if (!object.isObject() || !object.isMember(key) || !object[key].isInt64()) return fallback;
  return object[key].asInt64();
}

void addRoi(Json::Value& issue, const Json::Value& rect) {
  if (rect.isNull()) return;
  if (!std::as_const(issue)["roi"].isArray()) issue["roi"] = Json::Value(Json::arrayValue);
  issue["roi"].append(rect);
}

}  // namespace

void buildIssuesPages(const Json::Value& results, Json::Value& answer) {
  using rclhelp::jsonValueByPath;
  std::map<int64_t, int64_t> documentIds;
  for (int page = 0; page < 100; ++page) {
    const Json::Value& id = jsonValueByPath(results, fmt::format("ContainerList|List|result_type=9,page_idx={}|OneCandidate|ID", page));
    if (id.isNull()) break;
    documentIds[page] = id.isInt64() ? id.asInt64() : 0;
  }
  std::map<int64_t, Json::Value> issues;
  auto add = [&issues](int64_t page, const Json::Value& issue) {
    if (!issues[page].isArray()) issues[page] = Json::Value(Json::arrayValue);
    issues[page].append(issue);
  };
  const Json::Value& fields = jsonValueByPath(results, "ContainerList|List|result_type=36|Text|fieldList");
  if (fields.isArray()) {
    for (const Json::Value& field : fields) {
      if (!field.isObject() || intOf(field, "status", 1) == 1) continue;
      Json::Value base(Json::objectValue);
      base["subType"] = field["lcid"];
      base["type"] = field["fieldType"];
      base["diagnose"] = field["validityStatus"];
      const Json::Value& values = field["valueList"];
      if (intOf(field, "comparisonStatus", 1) == 0) {
        Json::Value issue = base;
        issue["containerType"] = 36;
        issue["roi"] = Json::Value(Json::arrayValue);
        if (values.isArray())
          for (const Json::Value& v : values)
            if (v.isObject() && v.isMember("fieldRect")) issue["roi"].append(v["fieldRect"]);
        add(0, issue);
      }
      if (intOf(field, "validityStatus", 1) == 0 && values.isArray()) {
        for (const Json::Value& w : values) {
          if (!w.isObject() || intOf(w, "originalValidity", 1) == 1) continue;
          Json::Value issue = base;
          issue["containerType"] = w["containerType"];
          if (intOf(w, "containerType", 0) == 17) {
            const Json::Value& id = jsonValueByPath(
                results, fmt::format("ContainerList|List|result_type=17|DocVisualExtendedInfo|pArrayFields|FieldType={}|Reserved2",
                                     intOf(field, "fieldType", 0)));
            if (!id.isNull()) issue["id"] = id;
          }
          if (w.isMember("fieldRect")) addRoi(issue, w["fieldRect"]);
          add(intOf(w, "pageIndex", 0), issue);
        }
      }
    }
  }
  for (int page = 0; page < 100; ++page) {
    const Json::Value& checks = jsonValueByPath(results, fmt::format("ContainerList|List|result_type=30,page_idx={}|ImageQualityCheckList|List", page));
    if (checks.isNull()) break;
    if (!checks.isArray()) continue;
    for (const Json::Value& check : checks) {
      if (!check.isObject() || intOf(check, "result", 1) == 1) continue;
      Json::Value issue(Json::objectValue);
      issue["containerType"] = 30;
      issue["type"] = check["type"];
      issue["subType"] = check["featureType"];
      const Json::Value& areas = jsonValueByPath(check, "areas|List");
      if (!areas.isNull()) issue["roi"] = areas;
      add(page, issue);
    }
  }
  for (int page = 0; page < 100; ++page) {
    const Json::Value& checks = jsonValueByPath(results, fmt::format("ContainerList|List|result_type=20,page_idx={}|AuthenticityCheckList|List", page));
    if (checks.isNull()) break;
    if (!checks.isArray()) continue;
    for (const Json::Value& check : checks) {
      if (!check.isObject() || intOf(check, "Result", 1) == 1 || !check["List"].isArray()) continue;
      for (const Json::Value& g : check["List"]) {
        if (!g.isObject()) continue;
        Json::Value issue(Json::objectValue);
        issue["containerType"] = 20;
        issue["type"] = g["Type"];
        issue["subType"] = g["ElementType"];
        issue["diagnose"] = g["ElementDiagnose"];
        if (g.isMember("ElementID")) issue["id"] = g["ElementID"];
        if (g.isMember("Area")) addRoi(issue, g["Area"]);
        if (g.isMember("ElementRect")) addRoi(issue, g["ElementRect"]);
        add(page, issue);
      }
    }
  }
  const Json::Value& controls =
      jsonValueByPath(results, "ContainerList|List|result_type=104|TDocBinaryInfo|RFID_BINARY_DATA|RFID_Session_Data|AccessControls");
  if (controls.isArray()) {
    for (const Json::Value& control : controls) {
      if (!control.isObject()) continue;
      const Json::Value& code = control["Status"];
      const uint32_t status = code.isUInt() ? code.asUInt() : code.isInt() ? static_cast<uint32_t>(code.asInt()) : 1u;
      if (status == 1 || status == 0x83000000u || status == 0x80010002u) continue;
      Json::Value issue(Json::objectValue);
      issue["containerType"] = 104;
      issue["type"] = control["Type"];
      issue["docId"] = static_cast<Json::Int64>(documentIds.count(0) ? documentIds[0] : 0);
      add(0, issue);
    }
  }
  for (auto& [page, list] : issues) {
    Json::Value entry(Json::objectValue);
    entry["page_idx"] = static_cast<Json::Int64>(page);
    if (documentIds.count(page) && documentIds[page] != 0) entry["document_id"] = static_cast<Json::Int64>(documentIds[page]);
    entry["issues"] = list;
    if (!std::as_const(answer)["pages"].isArray()) answer["pages"] = Json::Value(Json::arrayValue);
    answer["pages"].append(entry);
  }
}

}  // namespace procmgr
