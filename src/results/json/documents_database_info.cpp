// Reading the documents-database description.
#include "results/json/documents_database_info.h"

#include "common/resources/DataFiles.h"

void readDocumentsDatabaseInfo(const std::map<std::string, std::string>& keys, Json::Value& output) {
  const Json::Value cached = getDocumentsDatabaseInfo(false);
  if (cached.isNull()) return;
  const Json::Value& database = cached["documets_database"];
  if (!database.isObject()) return;
  Json::Value info(Json::objectValue);
  for (const auto& [source, target] : keys) {
    const Json::Value& value = database[source];
    info[target] = value.isConvertibleTo(Json::stringValue) && !value.isNull() ? value.asString() : "";
  }
  output = info;
}
