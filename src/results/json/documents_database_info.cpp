// Reading the documents-database description.
#include "results/json/documents_database_info.h"

#include <memory>

#include <json/reader.h>

#include "common/resources/DataFiles.h"

void readDocumentsDatabaseInfo(const std::map<std::string, std::string>& keys, Json::Value& output) {
  std::string text;
  readConfigFile("db.json", text);
  if (text.empty()) return;
  Json::Value database;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &database, &errors) ||
      !database.isObject())
    return;
  Json::Value info(Json::objectValue);
  for (const auto& [source, target] : keys) {
    const Json::Value& value = database[source];
    info[target] = value.isConvertibleTo(Json::stringValue) && !value.isNull() ? value.asString() : "";
  }
  output = info;
}
