// The watch-list module over tests/data/watchlist/persons.db.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/AllowedRequestFolder.h"
#include "common/LogCapture.h"
#include "common/threads/RequestScope.h"
#include "face/DbBlacklist.h"
#include "results/records/database_check_records.h"
#include "results/records/verified_field_records.h"

namespace {

// Drives the watch-list module mainly through its process() commands and checks what comes back. A
// test writes JSON settings, sends them with 14200 or 205, wraps field texts in a Lexical and
// sends that list with 14202; the answer arrives through the two output pointers. The settings
// have to go first, because a search with no database open answers 4. Two tests go beneath the
// commands, to SqlCondition and convertDate. Row counts are also compared with the sqlite3 command
// line tool, so the expected numbers do not rest on the module alone.
std::string dataPath(const char* name) { return std::string(TAVRIN_TEST_DATA_DIR) + "/watchlist/" + name; }

// The settings of the module with the database and the filter given.
std::string settings(const std::string& filter, const std::string& request = "SELECT surname, given, birth, doc FROM persons",
                     const std::string& db = dataPath("persons.db")) {
  // The pieces are joined as raw text with no JSON escaping. The filter therefore has to be
  // complete JSON, while the request and the path must hold no double quotes or backslashes. With
  // the filter "{}" the text ends in "filter": {}}}, the last two braces closing "blacklist" and
  // the outer object.
  return R"({"blacklist": {"dbname": ")" + db + R"(", "request": ")" + request + R"(", "doLog": true, "filter": )" +
         filter + "}}";
}

// Lexical-analysis fields: type, MRZ text, visual text.
struct Field {
  uint16_t type;
  const char* mrz;
  const char* visual;
};

// Builds the input list of a search as a chain of raw pointers: holder_ to container_ to list_ to
// maps_ to the texts of the fields. All but the texts live in this object, so it must outlive the
// call that reads it, and a copy would still point into the original.
class Lexical {
 public:
  explicit Lexical(const std::vector<Field>& fields) {
    for (const Field& f : fields) {
      // Value initialisation zeroes every member that is not set below.
      TVerifiedFieldMap m{};
      m.wFieldType = f.type;
      // The record takes non-const pointers, hence the casts. The texts are not copied, and a
      // nullptr is passed on as it is for a field that lacks one of the two sources.
      m.Field_MRZ = const_cast<char*>(f.mrz);
      m.Field_Visual = const_cast<char*>(f.visual);
      maps_.push_back(m);
    }
    list_.Count = static_cast<uint32_t>(maps_.size());
    // Taken only after the loop, because push_back may move the elements and leave an earlier
    // pointer dangling.
    list_.pFieldMaps = maps_.data();
    container_.result_type = 15;
    // The length covers the list structure alone, not the field maps it points to.
    container_.buf_length = sizeof list_;
    container_.buffer = reinterpret_cast<uint8_t*>(&list_);
    holder_ = {1, &container_};
  }
  const TResultContainerList* list() const { return &holder_; }
  const TResultContainer* container() const { return &container_; }

 private:
  std::vector<TVerifiedFieldMap> maps_;
  TListVerifiedFields list_{};
  TResultContainer container_{};
  TResultContainerList holder_{};
};

// Gives the database record of an answer, or null unless the list holds exactly one container of
// type 28. Null and Count are tested before List[0] is touched. The result points into the
// container's buffer and is not a copy.
const TDatabaseCheckResult* databaseAnswer(TResultContainerList* out) {
  if (out == nullptr || out->Count != 1 || out->List[0].result_type != 28) return nullptr;
  return reinterpret_cast<const TDatabaseCheckResult*>(out->List[0].buffer);
}

// Rows the sqlite3 command line tool counts for the statement.
int cliCount(const std::string& where) {
  // The condition stands between double quotes on a shell command line. SQL literals in single
  // quotes pass through, but a double quote, a dollar sign or a backtick would be taken by the
  // shell.
  const std::string command = "sqlite3 -readonly '" + dataPath("persons.db") + "' \"SELECT count(*) FROM persons WHERE " +
                              where + "\"";
  // The deleter closes the pipe on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return -1;
  // Output that is not a number, as when the tool is absent, ends in -1. Cast to uint32_t by the
  // first test this becomes 4294967295, which equals none of the expected counts.
  int n = -1;
  if (std::fscanf(pipe.get(), "%d", &n) != 1) return -1;
  return n;
}

// Runs each filter from settings to answer. The record counts all matching rows while its JSON
// carries at most ten: the twelve SMITH rows give a recordsCount of 12 and 10 entries in "rows".
TEST(WatchList, RowsMatchedAndTheFirstTenReturned) {
  struct Case {
    const char* name;
    const char* filter;
    std::vector<Field> fields;
    uint32_t rows;
    size_t shown;
    // The WHERE clause that selects the same rows by hand. It shows what the filter amounts to:
    // "ivanov" is looked up as 'IVANOV', and a split value is searched whole as well as in its
    // pieces.
    const char* oracle;
  } cases[] = {
      {"three rows", R"({"parameter": "surname", "comparison": "= '%s'", "fieldType": 8})",
       {{8, "ivanov", nullptr}}, 3, 3, "surname = 'IVANOV'"},
      {"twelve rows, ten shown", R"({"parameter": "surname", "comparison": "= %s", "fieldType": 8})",
       {{8, "SMITH", "SMITH"}}, 12, 10, "surname = 'SMITH'"},
      {"pattern around the value", R"({"parameter": "surname", "comparison": "LIKE '%s%'", "fieldType": 8})",
       {{8, "ANNA", nullptr}}, 2, 2, "surname LIKE 'ANNA%'"},
      {"split at the separator", R"({"parameter": "surname", "comparison": "= '%s'", "fieldType": 8, "split": "-"})",
       {{8, "ANNA-MARIA", nullptr}}, 2, 2, "surname IN ('ANNA-MARIA', 'ANNA', 'MARIA')"},
      {"date written again", R"({"parameter": "birth", "comparison": "= '%s'", "fieldType": 5,
          "dateFormat": "%m/%d/%Y|%Y-%m-%d"})", {{5, "02/03/1980", nullptr}}, 1, 1, "birth = '1980-02-03'"},
      {"null accepted", R"({"parameter": "doc", "comparison": "= '%s'", "fieldType": 2, "canBeNull": true})",
       {{2, "R1", nullptr}}, 2, 2, "doc = 'R1' OR doc IS NULL"},
      {"group with an empty member", R"({"groupType": "AND", "conditions": [
          {"parameter": "surname", "comparison": "= '%s'", "fieldType": 8},
          {"parameter": "given", "comparison": "= '%s'", "fieldType": 9}]})",
       {{8, "PETROV", nullptr}}, 1, 1, "surname = 'PETROV'"},
      {"search and replace", R"({"parameter": "surname", "comparison": "= '%s'", "fieldType": 8, "search": "0",
          "replace": "O"})", {{8, "IVAN0V", nullptr}}, 3, 3, "surname = 'IVANOV'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new module for each case, so no settings carry over from the one before.
    dbblacklist::DbBlacklist module;
    ASSERT_EQ(module.process(14200, nullptr, settings(c.filter).c_str(), nullptr, nullptr), 0);
    Lexical lexical(c.fields);
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    ASSERT_EQ(module.process(14202, lexical.list(), nullptr, &out, &text), 0);
    const TDatabaseCheckResult* record = databaseAnswer(out);
    // Has to stop the test here, since the record is dereferenced from the next line on.
    ASSERT_NE(record, nullptr);
    // The unary plus hands the macro a temporary value instead of a reference to the record's
    // member.
    EXPECT_EQ(+record->recordsCount, c.rows);
    EXPECT_EQ(static_cast<uint32_t>(cliCount(c.oracle)), c.rows);
    Json::Value rows;
    ASSERT_TRUE(Json::Reader().parse(record->recordsJson, rows));
    EXPECT_EQ(rows["rows"].size(), c.shown);
    // Columns follow the order of the SELECT list, so surname comes first.
    EXPECT_EQ(rows["rows"][0]["columns"][0]["name"].asString(), "surname");
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("\"Count\""), std::string::npos);
    // The first and the last case search for IVANOV, the last one after replacing the 0 of
    // "IVAN0V" with O. The name must not show up in the statement text.
    EXPECT_EQ(std::string(record->sqlRequest).find("IVANOV"), std::string::npos) << "values are bound";
  }
}

// Checks the filter text and the values separately. Each placeholder has its value at the same
// position: "A B" split at the space gives three terms and the values "A B", "A", "B". A date that
// cannot be read is not dropped but bound as text, in upper case.
TEST(WatchList, FilterTermsAndBoundValues) {
  struct Case {
    const char* filter;
    std::vector<Field> fields;
    // Expected text without the outermost parentheses; empty when the condition yields no filter
    // at all.
    const char* text;
    std::vector<std::string> values;
  } cases[] = {
      // The same name in the MRZ and in the visual field is bound once.
      {R"({"parameter": "surname", "comparison": "= '%s'", "fieldType": 8})", {{8, "SMITH", "SMITH"}},
       R"(("surname" = ?))", {"SMITH"}},
      {R"({"parameter": "surname", "comparison": "= '%s'", "fieldType": 8, "split": " "})", {{8, "A B", nullptr}},
       R"(("surname" = ?) OR ("surname" = ?) OR ("surname" = ?))", {"A B", "A", "B"}},
      {R"({"parameter": "birth", "comparison": "= %s", "fieldType": 5, "dateFormat": "%d.%m.%Y"})",
       {{5, "05/31/2001", nullptr}}, R"(("birth" = ?))", {"31.05.2001"}},
      {R"({"parameter": "birth", "comparison": "= %s", "fieldType": 5, "dateFormat": "%m/%d/%Y|%Y-%m-%d"})",
       {{5, "not a date", nullptr}}, R"(("birth" = ?))", {"NOT A DATE"}},
      {R"({"parameter": "nosuch", "comparison": "= %s", "fieldType": 8})", {{8, "SMITH", nullptr}}, "", {}},
      {R"({"parameter": "surname", "comparison": "= %s", "fieldType": 8})", {{9, "SMITH", nullptr}}, "", {}},
  };
  // A parameter has to be one of these columns. "nosuch" is not, so its term disappears.
  const std::set<std::string> columns{"surname", "given", "birth", "doc"};
  for (const Case& c : cases) {
    dbblacklist::SqlCondition condition;
    Json::Value json;
    ASSERT_TRUE(Json::Reader().parse(c.filter, json));
    condition.FromJson(json);
    Lexical lexical(c.fields);
    std::string filter, error;
    std::vector<std::string> values;
    // A term left out for an unknown column or an absent field type is no error: the call still
    // returns true, with an empty filter and no values.
    ASSERT_TRUE(condition.BuildFilterString(lexical.container(), columns, filter, values, error)) << c.filter;
    // A filter that is not empty is wrapped once more, so ("surname" = ?) is expected as
    // (("surname" = ?)).
    EXPECT_EQ(filter, c.text[0] ? std::string("(") + c.text + ")" : std::string()) << c.filter;
    EXPECT_EQ(values, c.values) << c.filter;
  }
}

// A text that does not fit the input format comes back unchanged. "31/12/1999" fails because 31 is
// no month, and "12/31/1999x" because of the character left over after the date.
TEST(WatchList, DatesAgreeWithStrptimeAndStrftime) {
  // The answers of Python's datetime.strptime(...).strftime(...) for the
  // same texts and formats.
  struct Case {
    const char* value;
    // The part before the bar reads the value and the part after it writes the result. Without a
    // bar the whole format is for writing and the value is read as %m/%d/%Y; an empty format
    // writes %Y-%m-%d.
    const char* format;
    const char* expected;
  } cases[] = {{"12/31/1999", "%m/%d/%Y|%Y-%m-%d", "1999-12-31"}, {"12/31/1999", "", "1999-12-31"},
               {"12/31/1999", "%d%m%Y", "31121999"},           {"1999-12-31", "%Y-%m-%d|%d.%m.%y", "31.12.99"},
               {"31/12/1999", "%m/%d/%Y|%Y-%m-%d", "31/12/1999"}, {"12/31/1999x", "%Y", "12/31/1999x"}};
  for (const Case& c : cases) EXPECT_EQ(dbblacklist::convertDate(c.value, c.format), c.expected) << c.value;
}

// Separates three kinds of failure: a comparison refused at search time, settings that open no
// database, and a request that fails once it is run.
TEST(WatchList, RefusedComparisonsAndBadDatabases) {
  const char* refused[] = {"= '%s' OR 1=1 --", "; DROP TABLE persons; '%s'", "= '%s' || '%s'", "IN (%s)", "%s",
                           "= '%s", "LIKEX '%s'", "= '%s' UNION SELECT"};
  for (const char* comparison : refused) {
    dbblacklist::DbBlacklist module;
    tavrin_test::LogCapture log;  // after the module, whose constructor applies the log setting
    const std::string filter = R"({"parameter": "surname", "comparison": ")" + std::string(comparison) +
                               R"(", "fieldType": 8})";
    // The settings are accepted even with a bad comparison; it is the search that answers 2.
    ASSERT_EQ(module.process(14200, nullptr, settings(filter).c_str(), nullptr, nullptr), 0) << comparison;
    Lexical lexical({{8, "SMITH", nullptr}});
    TResultContainerList* out = nullptr;
    // Drops the lines logged by the settings, so that the count below concerns the search alone.
    log.take();
    EXPECT_EQ(module.process(14202, lexical.list(), nullptr, &out, nullptr), 2) << comparison;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(log.count("SQL request is"), 0u) << comparison;
  }
  struct Init {
    std::string json;
    int result;
    // Text expected in exactly one log line; an empty one skips that check.
    const char* message;
  } inits[] = {
      {settings("{}", "SELECT surname FROM persons", dataPath("not_a_database.db")), 2, "open error"},
      {settings("{}", "SELECT surname FROM persons", dataPath("missing.db")), 2, "open error"},
      {R"({"blacklist": {"request": "SELECT 1"}})", 2, "no 'dbname'"},
      {R"({"other": 1})", 2, "no 'blacklist' object in json"},
      {"not json", 2, ""},
  };
  for (const Init& i : inits) {
    dbblacklist::DbBlacklist module;
    tavrin_test::LogCapture log;
    EXPECT_EQ(module.process(14200, nullptr, i.json.c_str(), nullptr, nullptr), i.result) << i.json;
    if (i.message[0]) EXPECT_EQ(log.count(i.message), 1u) << i.json;
    EXPECT_FALSE(module.isOpen());
    Lexical lexical({{8, "SMITH", nullptr}});
    TResultContainerList* out = nullptr;
    // 4 means that no database is open, as distinct from the 2 of a search that was tried and
    // failed.
    EXPECT_EQ(module.process(14202, lexical.list(), nullptr, &out, nullptr), 4);
  }
  // A query that does not prepare answers 2, not "no match"; so does an
  // attempt to write through the read-only connection.
  for (const char* request : {"SELECT nosuch FROM persons", "", "DELETE FROM persons"}) {
    dbblacklist::DbBlacklist module;
    const std::string filter = R"({"parameter": "surname", "comparison": "= '%s'", "fieldType": 8})";
    // Succeeds for all three requests: opening the database does not try the statement out.
    ASSERT_EQ(module.process(205, nullptr, settings(filter, request).c_str(), nullptr, nullptr), 0);
    Lexical lexical({{8, "SMITH", nullptr}});
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    EXPECT_EQ(module.process(14202, lexical.list(), nullptr, &out, &text), 2) << request;
  }
  EXPECT_EQ(cliCount("surname = 'SMITH'"), 12) << "the database is unchanged";
}

// A host's custom request opens a database only inside the folders the host
// allows: the settings of its text (the start's 205 or 14200, however they
// reach the module) open a file there, named directly or by a way that
// stays inside; a file elsewhere, reached with ".." or through a link out of
// the folder opens nothing, with one log line, and the module answers as if
// no database were given. The host's own settings open every one of them.
TEST(WatchList, ACustomRequestOpensADatabaseOnlyInsideTheAllowedFolders) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folders.
  const fs::path scratch = fs::temp_directory_path() / ("watchlist-allowed-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch / "outside");
  // Lives to the end of the test. The copy on the next line needs the folder to exist already.
  const tavrin_test::AllowedRequestFolder allowed((scratch / "allowed").string());
  fs::copy_file(dataPath("persons.db"), scratch / "allowed" / "persons.db");
  fs::copy_file(dataPath("persons.db"), scratch / "outside" / "persons.db");
  // Makes a path that reads as if it were inside the allowed folder but leads out of it.
  fs::create_directory_symlink(scratch / "outside", scratch / "allowed" / "away");
  const std::string filter = R"({"parameter": "surname", "comparison": "= '%s'", "fieldType": 8})";
  const struct {
    std::string db;
    bool inside;
  } databases[] = {
      {(scratch / "allowed" / "persons.db").string(), true},
      {(scratch / "allowed" / "." / "sub" / ".." / "persons.db").string(), true},
      {(scratch / "outside" / "persons.db").string(), false},
      {(scratch / "allowed" / ".." / "outside" / "persons.db").string(), false},
      {(scratch / "allowed" / "away" / "persons.db").string(), false},
  };
  for (const auto& d : databases) {
    for (const int command : {205, 14200}) {
      for (const bool request : {true, false}) {
        // Outside a custom request all five paths open, including those beyond the folder.
        const bool opens = d.inside || !request;
        SCOPED_TRACE(d.db + ", " + std::to_string(command) + (request ? " within a custom request" : " from the host"));
        // The path through "sub/.." resolves only while "sub" exists.
        fs::create_directories(scratch / "allowed" / "sub");
        dbblacklist::DbBlacklist module;
        tavrin_test::LogCapture log;
        {
          // Engaged only for a custom request, and gone at the end of the block. The search
          // further down thus runs outside the scope, and its answer depends on what the settings
          // opened.
          std::optional<common::threads::RequestScope> scope;
          if (request) scope.emplace();
          EXPECT_EQ(module.process(command, nullptr, settings(filter, "SELECT surname, given, birth, doc FROM persons",
                                                               d.db).c_str(),
                                   nullptr, nullptr),
                    opens ? 0 : 2);
        }
        EXPECT_EQ(module.isOpen(), opens);
        // The log line carries the path as it was given, not its resolved form.
        EXPECT_EQ(log.count("blacklist.dbname \"" + d.db + "\" of a custom request is left out"), opens ? 0u : 1u);
        Lexical lexical({{8, "SMITH", nullptr}});
        TResultContainerList* out = nullptr;
        char* text = nullptr;
        EXPECT_EQ(module.process(14202, lexical.list(), nullptr, &out, &text), opens ? 0 : 4);
        if (opens) {
          ASSERT_NE(databaseAnswer(out), nullptr);
          EXPECT_EQ(databaseAnswer(out)->recordsCount, 12u);
        }
      }
    }
  }
  fs::remove_all(scratch);
}

// Takes one module through its whole life, so the order of the calls matters: each answer depends
// on the state left by the ones before.
TEST(WatchList, MissingInputsAndTheModuleLifecycle) {
  dbblacklist::DbBlacklist module;
  const std::string filter = R"({"parameter": "surname", "comparison": "= '%s'", "fieldType": 8})";
  // An unknown command answers 1, even before there are settings.
  EXPECT_EQ(module.process(999, nullptr, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(module.process(205, nullptr, settings(filter).c_str(), nullptr, nullptr), 0);
  Lexical lexical({{8, "SMITH", nullptr}});
  Lexical other({{3, "X", nullptr}});
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  EXPECT_EQ(module.process(14202, nullptr, nullptr, &out, &text), 2);
  // With no place to put the answer the search reports 2, like the missing and the empty input
  // list around it.
  EXPECT_EQ(module.process(14202, lexical.list(), nullptr, nullptr, nullptr), 2);
  TResultContainerList empty{};
  EXPECT_EQ(module.process(14202, &empty, nullptr, &out, &text), 2);
  // No field of the filter's type: nothing searched, the outputs untouched.
  EXPECT_EQ(module.process(14202, other.list(), nullptr, &out, &text), 0);
  // The pointer is shared by the searches above, so this also shows that the failed ones wrote
  // nothing to it.
  EXPECT_EQ(out, nullptr);
  // Closes the database; the search that worked on the same module before now answers 4.
  EXPECT_EQ(module.process(14201, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.process(14202, lexical.list(), nullptr, &out, &text), 4);
}

}  // namespace
