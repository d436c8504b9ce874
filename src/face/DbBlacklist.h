// The watch-list module: checks a document against a local SQLite database
// opened read-only. The fields of the document's lexical analysis, chosen
// and converted by the configured conditions, are bound as values of a
// filter appended to the configured query; the matching rows come back as a
// database-check result (result type 28).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder_slot.h"

struct sqlite3;

namespace dbblacklist {

// One condition of the filter: a group joining its members with groupType,
// or a leaf comparing one column with the values of one lexical field type.
struct SqlCondition {
  std::string groupType;
  std::vector<SqlCondition> conditions;
  std::string parameter;
  std::string comparison;
  int32_t fieldType = 0;
  bool canBeNull = false;
  std::string search;
  std::string replace;
  std::string split;
  std::string dateFormat;

  void FromJson(const Json::Value& value);
  // The filter of this condition over the lexical-analysis container, with
  // the values to bind in order; `columns` are the names the query reports
  // (a leaf on another column adds nothing). False, with the reason in
  // `error`, when a comparison is not one the module accepts.
  bool BuildFilterString(const TResultContainer* lexical, const std::set<std::string>& columns,
                         std::string& filter, std::vector<std::string>& values, std::string& error) const;
};

// One term "(column <operator> ?)" appended to the filter (joined by "OR"),
// with the value, framed by the literal text of the template around its
// placeholder, appended to `values`. The template is an operator (=, ==,
// !=, <>, <, <=, >, >=, LIKE, NOT LIKE, GLOB) followed by %s or a quoted
// literal holding one %s; anything else gives false and adds nothing.
bool appendFilterTerm(std::string& filter, std::vector<std::string>& values, const std::string& column,
                      const std::string& comparison, const std::string& value, bool canBeNull);

// The value read with the input format and written with the output format
// ("input|output", or the output alone after "%m/%d/%Y"; "%Y-%m-%d" by
// default); the value unchanged when it does not read as a date.
std::string convertDate(const std::string& value, const std::string& dateFormat);

struct DbBlacklistSettings {
  std::string dbname;
  std::string request;
  bool doLog = false;
  SqlCondition filter;
  bool FromJson(const Json::Value& value);
};

class DbBlacklist : public moduleprocessgl::IProcessFunction {
 public:
  DbBlacklist();
  ~DbBlacklist() override;
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  bool Init(const char* json);
  void Close();
  bool isOpen() const { return db_ != nullptr; }

 private:
  int32_t search(const TResultContainerList* input, const char* json, TResultContainerList** output,
                 char** outputText);

  DbBlacklistSettings settings_;
  sqlite3* db_ = nullptr;
  common::container::RclHolderSlot output_;
  std::string outputText_;
};

}  // namespace dbblacklist
