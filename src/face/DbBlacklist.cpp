/*
 * Looks up a document's text fields in an SQLite watch list. Init reads the settings, a query and
 * a tree of conditions, and opens the database; search then has the tree turn the lexical fields
 * into a WHERE text with placeholders and a parallel list of values, runs the query and packs the
 * match count and first rows into a result container. Placeholders and values must stay in the
 * same order throughout, since binding goes by position. The result list and its JSON text belong
 * to the module, and the pointers handed out last until a later search replaces them or Close
 * runs.
 */
#include "face/DbBlacklist.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>

#include <boost/algorithm/string/case_conv.hpp>
#include <json/json.h>

#include "common/config/TavrinConfig.h"
#include "common/files/RequestFolders.h"
#include "common/log/function_scope.h"
#include "doctype/TextPieces.h"
#include "procmgr/json_utils.h"
#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/json/container_list_json.h"
#include "results/records/database_check_records.h"
#include "results/records/verified_field_records.h"

namespace lvl = common::log::level;
using common::container::RclHolder;

namespace dbblacklist {
namespace {

constexpr uint32_t kLexical = 15;
constexpr uint32_t kDatabaseCheck = 28;
// Matches beyond this number still count in recordsCount but are left out of the JSON rows.
constexpr int kShownRows = 10;

// The object test comes first because jsoncpp does not accept a member lookup by name on an array,
// a number or a string.
std::string stringMember(const Json::Value& v, const char* key) {
  return v.isObject() && v[key].isString() ? v[key].asString() : std::string();
}

bool depersonalised() { return common::log::get_logger()->depersonalize.load(); }

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// A column name cannot be bound as a value, so it goes into the SQL text quoted, with inner quotes
// doubled: a"b becomes "a""b".
std::string quoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Counts without overlap. The piece must not be empty, or the search would never advance.
size_t countOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

}  // namespace

void SqlCondition::FromJson(const Json::Value& value) {
  if (!value.isObject()) return;
  groupType = stringMember(value, "groupType");
  if (value["conditions"].isArray()) {
    // Cleared first, so reading into a used condition replaces its members instead of adding to
    // them.
    conditions.clear();
    for (const Json::Value& member : value["conditions"]) {
      SqlCondition c;
      c.FromJson(member);
      conditions.push_back(std::move(c));
    }
  }
  parameter = stringMember(value, "parameter");
  comparison = stringMember(value, "comparison");
  fieldType = value["fieldType"].isInt() ? value["fieldType"].asInt() : 0;
  canBeNull = value["canBeNull"].isBool() && value["canBeNull"].asBool();
  search = stringMember(value, "search");
  replace = stringMember(value, "replace");
  split = stringMember(value, "split");
  dateFormat = stringMember(value, "dateFormat");
}

// Splits a comparison such as LIKE '%s%' into operator and pattern. For column name and value
// IVANOV it adds ("name" LIKE ?) to the filter and IVANOV% to the values. Only an operator from
// the fixed list reaches the SQL text; the pattern travels in the bound value. A refused
// comparison returns false before filter or values change.
bool appendFilterTerm(std::string& filter, std::vector<std::string>& values, const std::string& column,
                      const std::string& comparison, const std::string& value, bool canBeNull) {
  // The first match wins, so longer operators stand before their own beginnings: with "<" ahead of
  // "<=", the "=" would be left over in the operand.
  static const char* const kOperators[] = {"NOT LIKE", "LIKE", "GLOB", "==", "!=", "<>", "<=", ">=", "=", "<", ">"};
  const std::string text = trim(comparison);
  const std::string upper = boost::algorithm::to_upper_copy(text);
  std::string op;
  for (const char* candidate : kOperators) {
    const std::string c(candidate);
    if (upper.compare(0, c.size(), c) == 0) {
      op = c;
      break;
    }
  }
  if (op.empty()) return false;
  const bool word = std::isalpha(static_cast<unsigned char>(op[0])) != 0;
  // A word operator needs white space after it, so "LIKEX %s" is refused, while "=%s" is fine.
  if (word && text.size() > op.size() && !std::isspace(static_cast<unsigned char>(text[op.size()]))) return false;
  const std::string operand = trim(text.substr(op.size()));
  std::string prefix, suffix;
  if (operand == "%s") {
    // The bare placeholder.
  } else if (operand.size() >= 4 && operand.front() == '\'' && operand.back() == '\'') {
    const std::string inner = operand.substr(1, operand.size() - 2);
    // Exactly one placeholder and no inner quote are allowed. In '%%s%' the placeholder is found
    // at position 1, which leaves "%" as prefix and "%" as suffix.
    if (countOf(inner, "%s") != 1 || inner.find('\'') != std::string::npos) return false;
    const size_t at = inner.find("%s");
    prefix = inner.substr(0, at);
    suffix = inner.substr(at + 2);
  } else {
    return false;
  }
  if (!filter.empty()) filter += " OR ";
  std::string term = "(" + quoteIdentifier(column) + " " + op + " ?)";
  if (canBeNull) term = "(" + term + " OR (" + quoteIdentifier(column) + " IS NULL))";
  filter += term;
  // One value for the one question mark just added; this keeps the n-th value with the n-th
  // placeholder.
  values.push_back(prefix + value + suffix);
  return true;
}

// The format is "input|output", or the output alone. With "%d.%m.%Y|%Y-%m-%d", 31.12.2020 becomes
// 2020-12-31.
std::string convertDate(const std::string& value, const std::string& dateFormat) {
  std::string input = "%m/%d/%Y", output = "%Y-%m-%d";
  const std::vector<std::string> parts = splitByString(dateFormat, "|");
  if (parts.size() >= 2) {
    input = parts[0];
    output = parts[1];
  } else if (parts.size() == 1 && !parts[0].empty()) {
    output = parts[0];
  }
  std::tm tm{};
  const char* end = strptime(value.c_str(), input.c_str(), &tm);
  // The whole value must fit the input format; with text left over it is returned unconverted.
  if (end == nullptr || *end != '\0') return value;
  char buffer[256];
  const size_t n = std::strftime(buffer, sizeof buffer, output.c_str(), &tm);
  // strftime gives 0 when the result does not fit, and the buffer's content is then not defined.
  if (n == 0) return value;
  return std::string(buffer, n);
}

// A condition with a groupType joins the filters of its members; one without compares a single
// field with a single column. True with an empty filter means there is nothing to search by, and
// false only that a comparison was refused, with the reason in error.
bool SqlCondition::BuildFilterString(const TResultContainer* lexical, const std::set<std::string>& columns,
                                     std::string& filter, std::vector<std::string>& values,
                                     std::string& error) const {
  common::log::function_scope fs("SqlCondition::BuildFilterString()");
  filter.clear();
  values.clear();
  if (lexical == nullptr || lexical->result_type != kLexical || lexical->buffer == nullptr) return true;
  if (!groupType.empty()) {
    std::vector<std::string> pieces;
    for (const SqlCondition& member : conditions) {
      std::string piece;
      std::vector<std::string> memberValues;
      if (!member.BuildFilterString(lexical, columns, piece, memberValues, error)) return false;
      // A member without a usable field drops out instead of failing the group, so an AND of a
      // name and an absent date searches by the name alone.
      if (piece.empty()) continue;
      pieces.push_back("(" + piece + ")");
      values.insert(values.end(), memberValues.begin(), memberValues.end());
    }
    if (pieces.empty()) return true;
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) joined += (i ? " " + groupType + " " : std::string()) + pieces[i];
    filter = "(" + joined + ")";
    return true;
  }
  if (columns.count(parameter) == 0) return true;
  const auto& list = *reinterpret_cast<const TListVerifiedFields*>(lexical->buffer);
  std::vector<std::string> taken;
  std::string terms;
  for (uint32_t i = 0; list.pFieldMaps != nullptr && i < list.Count; ++i) {
    const TVerifiedFieldMap& field = list.pFieldMaps[i];
    // The range test matters because the cast wraps: 65541 would become 5 and match another field
    // type.
    if (field.wFieldType != static_cast<uint16_t>(fieldType) || fieldType < 0 || fieldType > 0xffff) continue;
    for (const char* source : {field.Field_RFID, field.Field_MRZ, field.Field_Barcode, field.Field_Visual}) {
      if (source == nullptr || *source == '\0') continue;
      std::string text(source);
      // A source whose text is contained in an earlier one adds nothing: after "IVANOV PETR" from
      // the chip, "IVANOV" from the MRZ is skipped. In the reverse order both are kept. The
      // comparison uses the texts as read, before any conversion.
      const bool seen = std::any_of(taken.begin(), taken.end(),
                                    [&](const std::string& t) { return t.find(text) != std::string::npos; });
      if (seen) continue;
      taken.push_back(text);
      if (!dateFormat.empty()) {
        try {
          text = convertDate(text, dateFormat);
        } catch (const std::exception& e) {
          if (depersonalised())
            fs.log("Date format conversion error.");
          else
            fs.log("Date format conversion error: {}", e.what());
        }
      }
      if (!search.empty()) {
        // The search goes on behind the inserted text, so replacing "A" with "AA" comes to an end.
        for (size_t at = text.find(search); at != std::string::npos; at = text.find(search, at + replace.size()))
          text.replace(at, search.size(), replace);
      }
      // The replacement above sees the original letter case, while the split below sees upper
      // case. SQLite's "=" and GLOB tell cases apart by default, so the database has to hold
      // upper-case text for them to match.
      boost::algorithm::to_upper(text);
      // The whole text is searched as well as its parts: "ANNA MARIA" split at the blank gives
      // three alternatives joined by OR.
      std::vector<std::string> pieces{text};
      if (!split.empty())
        for (const std::string& p : splitByString(text, split)) pieces.push_back(p);
      for (const std::string& p : pieces) {
        if (!appendFilterTerm(terms, values, parameter, comparison, p, canBeNull)) {
          error = "comparison not accepted: " + comparison;
          values.clear();
          return false;
        }
      }
    }
  }
  if (!terms.empty()) filter = "(" + terms + ")";
  return true;
}

bool DbBlacklistSettings::FromJson(const Json::Value& value) {
  dbname = stringMember(value, "dbname");
  request = stringMember(value, "request");
  doLog = value.isObject() && value["doLog"].isBool() && value["doLog"].asBool();
  filter = SqlCondition();
  if (value.isObject()) filter.FromJson(value["filter"]);
  return !dbname.empty() && !request.empty();
}

DbBlacklist::DbBlacklist() : IProcessFunction({14202, 14200, 14201, 205, 206}) {
  // Callable with a request's data: 14201 closes the database and reads
  // nothing; 14202 reads the lexical result (15) of the list (or of the
  // text as a JSON container list) and leaves a list of its own; 14200
  // reads its settings from the text and opens the database "dbname" names
  // read-only, within a custom request only inside the folders the host
  // allows (Init), so that the processing's start-up reaches it there too.
  DeclareCallable({14200, 14201, 14202});
  common::log::apply_debug_view_setting();
}

DbBlacklist::~DbBlacklist() { Close(); }

// Also ends the life of the list and text that search handed out. SQLite refuses to close a
// connection with unfinalized statements, so Init and search finalize theirs before they return.
// May be called again when nothing is open.
void DbBlacklist::Close() {
  if (db_ != nullptr) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
  output_.reset();
  outputText_.clear();
  outputText_.shrink_to_fit();
}

// A text that is no settings object (not JSON, or without "blacklist") is
// refused before anything is closed: an open database stays open with its
// settings. Settings that are read close the database first, so a failure
// from there on leaves the module closed.
bool DbBlacklist::Init(const char* json) {
  const Json::Value value = rclhelp::jsonFromCString(json);
  if (!value.isObject()) return false;
  common::log::function_scope fs("DbBlacklist::Init()");
  common::log::function_scope_guard guard(fs);
  if (!value["blacklist"].isObject()) {
    fs.log("no 'blacklist' object in json");
    return false;
  }
  Close();
  settings_ = DbBlacklistSettings();
  settings_.FromJson(value["blacklist"]);
  if (settings_.dbname.empty()) {
    fs.log("no 'dbname'");
    return false;
  }
  // A host's custom request, whose text the host may have passed on unread,
  // opens a database only inside the folders the host allows.
  const std::string dbname = common::files::requestNamedPath(settings_.dbname, "blacklist.dbname");
  if (dbname.empty()) {
    settings_ = DbBlacklistSettings();
    return false;
  }
  settings_.dbname = dbname;
  fs.log("'dbname': '{}'", settings_.dbname);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(settings_.dbname.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    // Opening is lazy: a file that is no database fails at its first read.
    sqlite3_stmt* probe = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr);
    if (rc == SQLITE_OK) {
      // A count yields one row even for an empty database, so any other answer is taken as a
      // failure.
      const int step = sqlite3_step(probe);
      if (step != SQLITE_ROW) rc = step;
    }
    sqlite3_finalize(probe);
  }
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It supplies the message and must
    // then be closed.
    if (db != nullptr) {
      fs.log("open error: {} '{}'", sqlite3_errcode(db), sqlite3_errmsg(db));
      sqlite3_close(db);
    }
    return false;
  }
  // Set only after the probe has succeeded; search takes a non-null handle as an open database.
  db_ = db;
  fs.log("loaded OK");
  return true;
}

int DbBlacklist::process(int command, const TResultContainerList* input, const char* json,
                         TResultContainerList** output, char** outputText) {
  if (command != 14202 && command != 14200 && command != 14201 && command != 205 && command != 206) return 1;
  common::log::function_scope fs("DbBlacklist::process()");
  common::log::function_scope_guard guard(fs);
  switch (command) {
    case 205:
    case 14200:
      return Init(json) ? 0 : 2;
    case 206:
    case 14201:
      Close();
      return 0;
    default:
      return search(input, json, output, outputText);
  }
}

int32_t DbBlacklist::search(const TResultContainerList* input, const char* json, TResultContainerList** output,
                            char** outputText) {
  common::log::function_scope fs("DbBlacklist::process()");
  if (db_ == nullptr) {
    fs.log("not open");
    return 4;
  }
  if ((input == nullptr && json == nullptr) || (output == nullptr && outputText == nullptr)) return 2;
  RclHolder holder;
  if (input != nullptr) holder.addReferencesFromList(input);
  // The JSON text is read only when the list brought no container; clear drops whatever a failed
  // parse may have left.
  if (holder.list().Count == 0 && json != nullptr && !JsonToContainerList(json, holder)) holder.clear();
  const TResultContainer* lexical = nullptr;
  for (TResultContainer* c : holder.findByType(kLexical))
    if (c->buffer != nullptr) {
      lexical = c;
      break;
    }
  if (lexical == nullptr) {
    fs.log("no lex container");
    return 2;
  }
  // The columns the query reports, so that a condition can name only them.
  // A query that does not prepare answers 2 with no record, rather than an
  // empty check record that would read as "no person matched".
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, settings_.request.c_str(), -1, &statement, nullptr) != SQLITE_OK ||
      statement == nullptr) {
    fs.log(lvl::Error, "SQL request does not prepare: {}", sqlite3_errmsg(db_));
    sqlite3_finalize(statement);
    return 2;
  }
  if (!sqlite3_stmt_readonly(statement)) {
    // The connection is read-only anyway; a query that would write is not
    // run at all.
    fs.log(lvl::Error, "the watch-list query would change the database");
    sqlite3_finalize(statement);
    return 2;
  }
  // SQLite can take an unknown name in double quotes for a string literal instead of reporting an
  // error, so names are checked against this set beforehand.
  std::set<std::string> columns;
  for (int i = 0; i < sqlite3_column_count(statement); ++i)
    if (const char* name = sqlite3_column_name(statement, i)) columns.insert(name);
  sqlite3_finalize(statement);
  std::string filter, error;
  std::vector<std::string> values;
  if (!settings_.filter.BuildFilterString(lexical, columns, filter, values, error)) {
    fs.log(lvl::Error, "{}", error);
    return 2;
  }
  // Without a condition the bare query would return every row as a match, so it is not run. The
  // answer is 0, but the output pointers are not written.
  if (filter.empty()) {
    fs.log("empty filter. Search cancelled.");
    return 0;
  }
  // The configured query must end where a WHERE can follow. "SELECT name FROM persons" with one
  // condition becomes: SELECT name FROM persons WHERE (("name" = ?)).
  const std::string sql = settings_.request + " WHERE " + filter;
  if (!depersonalised()) fs.log("SQL request is: {}", sql);
  statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || statement == nullptr) {
    fs.log(lvl::Error, "SQL request does not prepare: {}", sqlite3_errmsg(db_));
    sqlite3_finalize(statement);
    return 2;
  }
  // SQLite numbers its parameters from 1, hence i + 1.
  for (size_t i = 0; i < values.size(); ++i)
    sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].c_str(), static_cast<int>(values[i].size()),
                      SQLITE_TRANSIENT);
  uint32_t count = 0;
  Json::Value rows(Json::arrayValue);
  int step = SQLITE_ROW;
  // Runs through all matches to get the full count: 25 matches give a count of 25 and ten rows.
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    ++count;
    if (count > kShownRows) continue;
    Json::Value row(Json::objectValue);
    row["columns"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      Json::Value column(Json::objectValue);
      const char* name = sqlite3_column_name(statement, i);
      const unsigned char* text = sqlite3_column_text(statement, i);
      column["name"] = name != nullptr ? name : "";
      column["value"] = text != nullptr ? reinterpret_cast<const char*>(text) : "";
      row["columns"].append(column);
    }
    rows.append(row);
  }
  sqlite3_finalize(statement);
  // Rows read before an error are discarded, as a partial count would pass for the whole result.
  if (step != SQLITE_DONE) {
    fs.log(lvl::Error, "SQL request failed: {}", sqlite3_errmsg(db_));
    return 2;
  }
  Json::Value answer(Json::objectValue);
  // No match gives null for the rows, not an empty array.
  answer["rows"] = count > 0 ? rows : Json::Value();
  const std::string recordsJson = rclhelp::jsonToCompactString(answer);
  // The record borrows the buffers of recordsJson and sql, so both must outlive the
  // copyResultContainer call below.
  TDatabaseCheckResult record{};
  record.recordsCount = count;
  record.recordsJson = const_cast<char*>(recordsJson.c_str());
  record.sqlRequest = const_cast<char*>(sql.c_str());
  record.recordsXml = nullptr;
  TResultContainer source{};
  source.result_type = kDatabaseCheck;
  source.buf_length = 28;
  source.buffer = reinterpret_cast<uint8_t*>(&record);
  RclHolder& out = common::container::EnsureRclHolder(output_);
  // From here on, pointers from an earlier search are no longer valid.
  out.clear();
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  out.addOwned(copy);
  if (output != nullptr) *output = &out.list();
  outputText_ = ContainerListToJson(out.list());
  if (outputText != nullptr) *outputText = outputText_.data();
  return 0;
}

}  // namespace dbblacklist
