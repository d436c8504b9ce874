// A stand-in watch-list database library "dbBlacklist" for the wrapper
// tests. _Init takes the settings text (a JSON object whose "lastNames" lists
// the names on the list) and answers 1 when it holds at least one name;
// _GetCountByLastName counts the surname fields (type 8) of a lexical result
// whose visual or MRZ value is on the list and answers a database-check
// container. Calls are appended to the file named by
// TAVRIN_BLACKLIST_STANDIN_JOURNAL.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "common/export.h"
#include "results/records/database_check_records.h"
#include "results/records/verified_field_records.h"
#include "results/result_container.h"

namespace {

void Append(const std::string& line) {
  const char* path = std::getenv("TAVRIN_BLACKLIST_STANDIN_JOURNAL");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

std::set<std::string> g_names;
TDatabaseCheckResult g_result{};
TResultContainer g_container{};

// The quoted texts inside the "lastNames" array.
void ReadNames(const std::string& text) {
  g_names.clear();
  const size_t key = text.find("\"lastNames\"");
  if (key == std::string::npos) return;
  const size_t open = text.find('[', key);
  const size_t close = text.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return;
  size_t at = open;
  while (true) {
    const size_t begin = text.find('"', at + 1);
    if (begin == std::string::npos || begin > close) break;
    const size_t end = text.find('"', begin + 1);
    if (end == std::string::npos || end > close) break;
    g_names.insert(text.substr(begin + 1, end - begin - 1));
    at = end;
  }
}

}  // namespace

TAVRIN_EXPORT int32_t _Init(const char* settings) {
  Append(std::string("init ") + (settings ? "text" : "null"));
  ReadNames(settings ? settings : "");
  return g_names.empty() ? 0 : 1;
}

TAVRIN_EXPORT TResultContainer* _GetCountByLastName(TResultContainer* lexical) {
  Append(std::string("count ") + (lexical ? std::to_string(lexical->result_type) : "null"));
  uint32_t found = 0;
  if (lexical && lexical->buffer) {
    const auto* list = reinterpret_cast<const TListVerifiedFields*>(lexical->buffer);
    for (uint32_t i = 0; list->pFieldMaps && i < list->Count; ++i) {
      const TVerifiedFieldMap& field = list->pFieldMaps[i];
      if (field.wFieldType != 8) continue;
      for (const char* value : {field.Field_Visual, field.Field_MRZ})
        if (value && g_names.count(value)) {
          ++found;
          break;
        }
    }
  }
  g_result = TDatabaseCheckResult{found, nullptr, nullptr, nullptr};
  g_container = TResultContainer{28, 0, sizeof g_result, reinterpret_cast<uint8_t*>(&g_result), 0, nullptr, 0, 0};
  return &g_container;
}
