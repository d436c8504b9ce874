// Reading the documents-database description.
#include "results/json/documents_database_info.h"

#include "common/resources/DataFiles.h"

void readDocumentsDatabaseInfo(const std::map<std::string, std::string>& keys, Json::Value& output) {
  const Json::Value cached = getDocumentsDatabaseInfo(false);
  if (cached.isNull()) return;
  // The cache holds the parsed file under "documets_database"; the file
  // itself keeps the description there or at its top level.
  const Json::Value& file = cached["documets_database"];
  if (!file.isObject()) return;
  Json::Value info(Json::objectValue);
  for (const auto& [source, target] : keys) {
    const Json::Value& value = dbJsonMember(file, source.c_str());
    info[target] = value.isConvertibleTo(Json::stringValue) && !value.isNull() ? value.asString() : "";
  }
  output = info;
}
