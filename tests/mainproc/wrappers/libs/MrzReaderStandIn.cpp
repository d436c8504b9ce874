// A stand-in MRZ reader library for the MRZ reader wrapper tests. It exports
// the reader's entry points; every call is appended as a line to the file
// named by TAVRIN_MRZ_STANDIN_JOURNAL. Its answers come from environment
// variables read at each call:
//   TAVRIN_MRZ_STANDIN_CONNECT   answer of the connection (default 0)
//   TAVRIN_MRZ_STANDIN_CODE      answer of the read (default 0)
//   TAVRIN_MRZ_STANDIN_FORMAT    document format the read writes back (unset: unchanged)
//   TAVRIN_MRZ_STANDIN_QUALITY_FORMAT  DOC_FORMAT of the quality result (unset:
//                                the format as the read leaves it)
//   TAVRIN_MRZ_STANDIN_LINES     the MRZ lines of the text result
//   TAVRIN_MRZ_STANDIN_TYPE      the MRZ type text of the text result
//   TAVRIN_MRZ_STANDIN_CHECKSUMS CHECK_SUMS of the quality result (default 1)
//   TAVRIN_MRZ_STANDIN_VISA      status of the visa bounds (default 0)
//   TAVRIN_MRZ_STANDIN_PROBABILITY  when set, the lines' symbols, each its
//                                character with this probability; after it
//                                ",AT=P" items give the symbol at index AT
//                                of the lines' text (the "^" between lines
//                                counted) probability P instead, and each
//                                "/CQ" after it a further candidate, the
//                                character C with probability Q
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/export.h"
#include "results/record_memory.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace {

void Append(const std::string& line) {
  const char* path = std::getenv("TAVRIN_MRZ_STANDIN_JOURNAL");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

int Env(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

std::string EnvText(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// The library's own output, valid until the next read.
// Arrays inside records carry their count (the result model's rule); made
// at the first read, released when the library is unloaded.
TDocVisualExtendedField* g_fields = nullptr;

// The symbols of the lines (TAVRIN_MRZ_STANDIN_PROBABILITY), owned here.
std::vector<std::vector<TSymbolResult>> g_symbols;
std::vector<TStringResultSDK> g_strings;

__attribute__((destructor)) void ReleaseFields() {
  if (g_fields) g_fields[0].StringsResult = nullptr, g_fields[0].StringsCount = 0;
  results::DeleteArray(g_fields);
  g_fields = nullptr;
}
TDocVisualExtendedInfo g_text{};
std::string g_lines;
std::string g_type;
TDocMRZTestQuality g_quality{};
TResultContainer g_output[2];
TResultContainerList g_list{2, g_output};
TDocMRZTestQuality g_recheck{};
TResultContainer g_recheckContainer{};

void SetField(TDocVisualExtendedField& field, uint32_t type, std::string& text) {
  std::memset(static_cast<void*>(&field), 0, sizeof field);
  field.FieldType = type;
  field.FieldRect = TRect{10, 20, 300, 60};
  std::snprintf(field.FieldName, sizeof field.FieldName, "field %u", type);
  field.Buf_Text = text.data();
  field.Buf_Length = static_cast<int32_t>(text.size() + 1);
}

std::string Types(const TResultContainerList* list, int32_t* paramsLength) {
  std::string types;
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
    types += (types.empty() ? "" : ",") + std::to_string(list->List[i].result_type);
    if (list->List[i].result_type == 47) *paramsLength = static_cast<int32_t>(list->List[i].buf_length);
  }
  return types;
}

int32_t Read(TResultContainerList* input, int32_t* format, const int32_t* params, TResultContainerList** output,
             const char* entry) {
  int32_t paramsLength = -1;
  const std::string types = Types(input, &paramsLength);
  std::string line = std::string(entry) + " format=" + std::to_string(format ? *format : -99) + " input=" + types +
                     " paramslen=" + std::to_string(paramsLength) + " params=";
  if (params) {
    for (int i = 0; i < 7; ++i) line += (i ? "," : "") + std::to_string(params[i]);
  } else {
    line += "null";
  }
  Append(line);
  if (format && std::getenv("TAVRIN_MRZ_STANDIN_FORMAT")) *format = Env("TAVRIN_MRZ_STANDIN_FORMAT", 3);
  if (!g_fields) g_fields = results::NewArray<TDocVisualExtendedField>(2);
  g_lines = EnvText("TAVRIN_MRZ_STANDIN_LINES", "P<UTOERIKSSON<<ANNA<MARIA");
  g_type = EnvText("TAVRIN_MRZ_STANDIN_TYPE", "TD3");
  SetField(g_fields[0], 51, g_lines);
  if (const char* p = std::getenv("TAVRIN_MRZ_STANDIN_PROBABILITY")) {
    g_symbols.clear();
    g_strings.clear();
    size_t from = 0;
    while (from <= g_lines.size()) {
      const size_t to = std::min(g_lines.find('^', from), g_lines.size());
      g_symbols.emplace_back();
      for (size_t i = from; i < to; ++i) {
        TSymbolResult symbol{};
        symbol.CandidatesCount = 1;
        symbol.ListOfCandidates[0].SymbolCode = static_cast<uint8_t>(g_lines[i]);
        symbol.ListOfCandidates[0].SymbolProbability = static_cast<uint32_t>(std::atoi(p));
        for (const char* item = std::strchr(p, ','); item; item = std::strchr(item + 1, ','))
          if (static_cast<size_t>(std::atoi(item + 1)) == i)
            if (const char* value = std::strchr(item, '=')) {
              symbol.ListOfCandidates[0].SymbolProbability = static_cast<uint32_t>(std::atoi(value + 1));
              const char* end = std::strchr(value, ',');
              for (const char* more = std::strchr(value, '/'); more && (!end || more < end) && more[1] &&
                                                               symbol.CandidatesCount < 4;
                   more = std::strchr(more + 1, '/')) {
                TSymbolCandidate& next = symbol.ListOfCandidates[symbol.CandidatesCount++];
                next.SymbolCode = static_cast<uint8_t>(more[1]);
                next.SymbolProbability = static_cast<uint32_t>(std::atoi(more + 2));
              }
            }
        g_symbols.back().push_back(symbol);
      }
      from = to + 1;
    }
    for (auto& line : g_symbols) {
      TStringResultSDK string{};
      string.SymbolsCount = static_cast<uint32_t>(line.size());
      string.StringResult = line.data();
      g_strings.push_back(string);
    }
    g_fields[0].StringsCount = static_cast<int32_t>(g_strings.size());
    g_fields[0].StringsResult = g_strings.data();
  }
  SetField(g_fields[1], 35, g_type);
  g_text.nFields = 2;
  g_text.nCapacity = 2;
  g_text.pArrayFields = g_fields;
  std::memset(static_cast<void*>(&g_quality), 0, sizeof g_quality);
  g_quality.DOC_FORMAT = Env("TAVRIN_MRZ_STANDIN_QUALITY_FORMAT", format ? *format : 3);
  g_quality.TEXTUAL_FILLING = 1;
  g_quality.CHECK_SUMS = Env("TAVRIN_MRZ_STANDIN_CHECKSUMS", 1);
  g_quality.StrCount = 1;
  g_quality.Strings[0].StringBorders = TRect{1, 2, 3, 4};
  g_quality.Strings[0].SymbolsCount = 2;
  g_quality.Strings[0].SymbolsEstimations[0].SymbolBounds = TRect{5, 6, 7, 8};
  g_output[0] = TResultContainer{3, 0, 12, reinterpret_cast<uint8_t*>(&g_text), 0, nullptr, 0, 0};
  g_output[1] = TResultContainer{7, 0, sizeof g_quality, reinterpret_cast<uint8_t*>(&g_quality), 0, nullptr, 0, 0};
  if (output) *output = &g_list;
  return Env("TAVRIN_MRZ_STANDIN_CODE", 0);
}

}  // namespace

TAVRIN_EXPORT int processgl(int command, const void*, const char* json, void**, char**) {
  Append("processgl " + std::to_string(command) + (json ? std::string(" ") + json : std::string(" null")));
  return 0;
}

TAVRIN_EXPORT int32_t _SetLogFunction(void* callback) {
  Append(std::string("log ") + (callback ? "set" : "null"));
  return 0;
}

TAVRIN_EXPORT int32_t _SetNotifyFunction(void* callback) {
  Append(std::string("notify ") + (callback ? "set" : "null"));
  return 0;
}

TAVRIN_EXPORT int32_t QUORZEL_Connect(int32_t deviceType) {
  Append("connect " + std::to_string(deviceType));
  return Env("TAVRIN_MRZ_STANDIN_CONNECT", 0);
}

TAVRIN_EXPORT int32_t QUORZEL_Read_SDK(TResultContainerList* input, int32_t* format, const int32_t* params,
                                       int32_t reserved, TResultContainerList** output) {
  return reserved == 0 ? Read(input, format, params, output, "read_sdk") : -5006;
}

TAVRIN_EXPORT int32_t QUORZEL_GetDocBoundsByMRZ(TResultContainerList* images, TResultContainerList* mrz,
                                                int32_t* status, int32_t* bounds) {
  int32_t unused = -1;
  Append("bounds input=" + Types(images, &unused) + " mrz=" + Types(mrz, &unused));
  if (status) *status = Env("TAVRIN_MRZ_STANDIN_VISA", 0);
  if (bounds) {
    bounds[0] = 11;
    bounds[1] = 22;
    bounds[2] = 333;
    bounds[3] = 444;
  }
  return 0;
}

TAVRIN_EXPORT int32_t QUORZEL_ReCalcCheckSums(TResultContainer* input, TResultContainer** output) {
  Append("recalc type=" + std::to_string(input ? input->result_type : 0));
  std::memset(static_cast<void*>(&g_recheck), 0, sizeof g_recheck);
  g_recheck.CHECK_SUMS = 1;
  g_recheck.DOC_FORMAT = 2;
  g_recheckContainer = TResultContainer{7, 0, sizeof g_recheck, reinterpret_cast<uint8_t*>(&g_recheck), 0, nullptr, 0, 99};
  if (output) *output = &g_recheckContainer;
  return 0;
}
