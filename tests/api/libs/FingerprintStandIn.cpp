// A fingerprint module library for the fingerprint command tests. Every
// command it receives is appended as a line ("<command> <input types>") to
// the file named by TAVRIN_FINGERPRINT_JOURNAL, so the journal outlives the
// library's unloading. The command's JSON parameters script it:
//   "fail": [codes]      commands that answer 1;
//   "noOutput": [codes]  commands that answer 0 without an output list;
//   "fields": n          fingerprint fields of a scan (default 2), their
//                        type and place taken from "first" (default 1);
//   "noMatch": true      the search answers an empty list;
//   "page": n            the page index of the scan's or comparison's
//                        container (default 0);
//   "check": n           the type of the comparison's check (default 0x1000).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <json/json.h>

#include "common/export.h"
#include "results/records/authenticity_records.h"
#include "results/records/database_check_records.h"
#include "results/records/graphic_records.h"
#include "results/result_container.h"

namespace {

void Append(const std::string& line) {
  const char* path = std::getenv("TAVRIN_FINGERPRINT_JOURNAL");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

bool Listed(const Json::Value& script, const char* key, int command) {
  const Json::Value& list = script[key];
  if (!list.isArray()) return false;
  for (const Json::Value& v : list)
    if (v.isInt() && v.asInt() == command) return true;
  return false;
}

// The outputs, owned by the library until its next call.
// Every fingerprint field holds the same small grey image.
BITMAPINFO g_fingerBitmap{};
uint8_t g_fingerPixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
TDocGraphicField g_fields[8];
TDocGraphicsInfo g_graphics{0, g_fields};
TAuthenticityCheckResult g_check{};
TAuthenticityCheckResult* g_checks[1] = {&g_check};
TAuthenticityCheckList g_comparison{1, g_checks};
char g_records[] = "[{\"id\":1}]";
TDatabaseCheckResult g_database{1, g_records, nullptr, nullptr};
TResultContainer g_output{};
TResultContainerList g_list{0, &g_output};

}  // namespace

TAVRIN_EXPORT int isCommandSupported(int command) { return command >= 2901 && command <= 2905 ? 1 : 0; }

TAVRIN_EXPORT int processgl(int command, const TResultContainerList* input, const char* json,
                            TResultContainerList** output, char** /*outputText*/) {
  std::string line = std::to_string(command);
  for (uint32_t i = 0; input && input->List && i < input->Count; ++i)
    line += (i ? "," : " ") + std::to_string(input->List[i].result_type);
  Append(line);
  if (command < 2901 || command > 2905) return 0;
  Json::Value script;
  if (json && *json) Json::Reader().parse(json, script);
  if (Listed(script, "fail", command)) return 1;
  if (Listed(script, "noOutput", command) || !output) return 0;
  g_output = TResultContainer{};
  g_output.page_idx = script["page"].isInt() ? static_cast<uint32_t>(script["page"].asInt()) : 0;
  g_list.Count = 1;
  if (command == 2902) {
    const int fields = script["fields"].isInt() ? script["fields"].asInt() : 2;
    const int first = script["first"].isInt() ? script["first"].asInt() : 1;
    g_graphics.nFields = static_cast<uint32_t>(fields < 0 ? 0 : fields > 8 ? 8 : fields);
    for (uint32_t i = 0; i < g_graphics.nFields; ++i) {
      g_fields[i] = TDocGraphicField{};
      g_fields[i].FieldType = 300 + first + static_cast<int32_t>(i);
      const int32_t x = 100 * (first + static_cast<int32_t>(i));
      g_fields[i].FieldRect = TRect{x, 0, x + 50, 50};
      std::snprintf(g_fields[i].FieldName, sizeof g_fields[i].FieldName, "finger %d", first + static_cast<int>(i));
      g_fingerBitmap.bmiHeader.biSize = 40;
      g_fingerBitmap.bmiHeader.biWidth = 4;
      g_fingerBitmap.bmiHeader.biHeight = 2;
      g_fingerBitmap.bmiHeader.biPlanes = 1;
      g_fingerBitmap.bmiHeader.biBitCount = 8;
      g_fingerBitmap.bmiHeader.biSizeImage = sizeof g_fingerPixels;
      g_fields[i].image = TRawImageContainer{&g_fingerBitmap, g_fingerPixels};
    }
    g_output.result_type = 38;
    g_output.buf_length = sizeof g_graphics;
    g_output.buffer = reinterpret_cast<uint8_t*>(&g_graphics);
  } else if (command == 2903) {
    g_check = TAuthenticityCheckResult{script["check"].isInt() ? script["check"].asInt() : 0x1000, 1, 0, nullptr};
    g_output.result_type = 39;
    g_output.buf_length = sizeof g_comparison;
    g_output.buffer = reinterpret_cast<uint8_t*>(&g_comparison);
  } else if (command == 2905) {
    if (script["noMatch"].asBool()) g_list.Count = 0;
    g_output.result_type = 41;
    g_output.buf_length = sizeof g_database;
    g_output.buffer = reinterpret_cast<uint8_t*>(&g_database);
  } else {
    return 0;  // connect and disconnect give no output
  }
  *output = &g_list;
  return 0;
}
