// The answer to the processing manager's request for database information.
#include <cstdlib>
#include <string>

#include "common/resources/DataFiles.h"
#include "common/resources/DatabaseCheck.h"
#include "common/resources/DatabaseUpdate.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/codecs/zip_archive.h"

namespace common::resources {
namespace {

// Answered by the document-type recognition module: a look-up in the
// document database. Its answer 1 means that no such module is registered.
constexpr int kDocumentTypeLookupCommand = 2510;

const Json::Value& Member(const Json::Value& object, const char* name) {
  static const Json::Value null;
  return object.isObject() && object.isMember(name) ? object[name] : null;
}

std::string StringMember(const Json::Value& object, const char* name) {
  const Json::Value& value = Member(object, name);
  return value.isString() ? value.asString() : std::string();
}

// The document list: the array of "docList.json" inside "docList.dat", or an
// empty array. Nothing is written when "docList.dat" is missing.
void FillDocumentList(Json::Value& answer) {
  std::string archive;
  readConfigFileText(nullptr, "docList.dat", archive);
  if (archive.empty()) return;
  std::string text;
  ZipReader::ReadEntry(archive.data(), archive.size(), "docList.json", text);
  Json::Value list;
  parseJsonBuffer(text.data(), text.size(), list);
  answer["docList"] = list.isArray() ? list : Json::Value(Json::arrayValue);
}

// The offered version with the highest compatible core version that this
// library supports (the first of equals); null when there is none.
const Json::Value* ChooseVersion(const Json::Value& versions) {
  const Json::Value* chosen = nullptr;
  if (!versions.isArray()) return chosen;
  for (const Json::Value& entry : versions) {
    const std::string core = StringMember(entry, "compatibleCoreVersion");
    if (core.empty() || isVersionLess(kCoreVersion, core)) continue;
    if (chosen == nullptr || isVersionLess(StringMember(*chosen, "compatibleCoreVersion"), core)) chosen = &entry;
  }
  return chosen;
}

}  // namespace

void fillDatabaseInfo(const Json::Value& request, Json::Value& answer) {
  common::dbupdate::updateDB();

  const Json::Value& docList = Member(request, "docList");
  if (docList.isBool() && docList.asBool()) {
    FillDocumentList(answer);
    return;
  }

  Json::Value result(Json::objectValue);
  result["downloadDbJson"] = false;
  if (common::modularity::CallModuleCommand(kDocumentTypeLookupCommand, nullptr, nullptr, nullptr, nullptr) == 1) {
    answer = result;
    return;
  }

  std::string current = getDbJsonValue("version");
  const std::string minimum = std::to_string(kMinDatabaseVersion);
  if (request.isObject() && request.isMember("versions")) {
    if (current.empty()) current.assign(1, '0');
    const Json::Value* chosen = ChooseVersion(request["versions"]);
    if (chosen != nullptr) {
      const std::string version = StringMember(*chosen, "version");
      if (isVersionLess(current, version) && (isVersionLess(minimum, version) || minimum == version))
        result = *chosen;
    }
    answer = result;
    return;
  }
  if (current.empty() || std::strtoll(current.c_str(), nullptr, 10) < kMinDatabaseVersion)
    result["downloadDbJson"] = true;
  answer = result;
}

}  // namespace common::resources
