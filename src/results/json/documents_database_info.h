// The documents-database description ("db.json") as transaction data.
#pragma once

#include <map>
#include <string>

#include <json/value.h>

// For every pair of `keys` (key of "db.json" -> output name) sets the output
// member to the key's text (empty when missing); leaves `output` as it is
// when the data file is missing or is not a JSON object.
void readDocumentsDatabaseInfo(const std::map<std::string, std::string>& keys, Json::Value& output);
