#include "quorzel/reader/strings_parser.h"

#include <json/json.h>
#include <utility>

#include <algorithm>
#include <memory>
#include <string>

#include "quorzel/debug_log.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/print_quality.h"
#include "quorzel/formats/result_fields.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/identifiers.h"
#include "quorzel/reader/checksum_recalc.h"
#include "quorzel/reader/format_selection.h"
#include "quorzel/reader/icao_rfid_lines.h"
#include "quorzel/reader/module_options.h"
#include "quorzel/record_memory.h"

namespace quorzel {

namespace {

constexpr uint32_t kTextResult = 3;
constexpr uint32_t kQualityResult = 7;
constexpr uint32_t kProcessParams = 47;
constexpr int32_t kMrzStringsField = 51;
constexpr int32_t kShiftLimit = 480;

TDocVisualExtendedInfo g_text{};
TResultContainer g_entries[2]{};
TResultContainerList g_output{0, g_entries};

void ClearText(TDocVisualExtendedInfo& info) {
  info.nFields = std::max(info.nFields, info.nCapacity);
  ClearVisualExtendedInfo(&info);
  info.nCapacity = 0;
}

int32_t JsonIntValue(const Json::Value& object, const char* key, int32_t fallback) {
  if (!object.isObject() || !object.isMember(key) || !object[key].isNumeric()) return fallback;
  const Json::Value& v = object[key];
  if (!v.isInt64()) return 0;
  const int64_t n = v.asInt64();
  if (n > 2147483647LL || n < -2147483647LL) return 0;
  return static_cast<int32_t>(n);
}

struct CopyDeleter {
  void operator()(TDocVisualExtendedInfo* info) const {
    ClearText(*info);
    delete info;
  }
};

}  // namespace

TDocVisualExtendedInfo& ModuleTextResult() { return g_text; }
TResultContainerList& ModuleOutputList() { return g_output; }

TResultContainerList* ResetModuleOutput() {
  ClearText(g_text);
  InitDocMRZTestQuality(ModuleQualityResult());
  g_entries[0] = TResultContainer{kTextResult, 0, 12, reinterpret_cast<uint8_t*>(&g_text), 0, nullptr, 0, 0};
  g_entries[1] = TResultContainer{kQualityResult, 0, sizeof(TDocMRZTestQuality),
                                  reinterpret_cast<uint8_t*>(&ModuleQualityResult()), 0, nullptr, 0, 0};
  g_output = TResultContainerList{2, g_entries};
  return &g_output;
}

int32_t ReadShiftExpiryDate(const TResultContainerList* list) {
  const TResultContainer* c = list ? FindContainerByType(kProcessParams, list) : nullptr;
  if (!c || !c->buffer) return 0;
  const char* text = reinterpret_cast<const char*>(c->buffer);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  if (!reader->parse(text, text + c->buf_length, &root, nullptr) || !root.isObject()) return 0;
  const Json::Value& params = std::as_const(root)["processParam"];
  if (!params.isObject()) return 0;
  return std::clamp(JsonIntValue(params, "shiftExpiryDate", 0), -kShiftLimit, kShiftLimit);
}

int32_t ParserStringsResult(const TResultContainerList* input, TResultContainerList** output) {
  LogDebugMessage("  Start QUORZEL_ParserStringsResult()");
  TResultContainerList* out = ResetModuleOutput();
  if (!output) return -5001;
  *output = out;
  auto finish = [](int32_t code) {
    LogDebugMessage("  Finished QUORZEL_ParserStringsResult()");
    return code;
  };
  if (!input) return finish(-5001);
  ShiftExpiryDate = ReadShiftExpiryDate(input);
  const TResultContainer* entry = FindContainerByType(kTextResult, input);
  if (!entry || !entry->buffer) return finish(-5001);
  std::unique_ptr<TDocVisualExtendedInfo, CopyDeleter> copy(new TDocVisualExtendedInfo{});
  CopyVisualExtendedInfo(reinterpret_cast<const TDocVisualExtendedInfo*>(entry->buffer), copy.get());
  TDocVisualExtendedField* mrz = nullptr;
  for (uint32_t i = 0; i < copy->nFields && !mrz; ++i)
    if (copy->pArrayFields[i].wFieldType == kMrzStringsField) mrz = &copy->pArrayFields[i];
  if (!mrz) return finish(-5002);
  int32_t index = -1;
  int32_t code = GetFormatMRZbyStrings(copy.get(), &ListMRZDescriptions, &index);
  if (code != 0) return finish(code);
  if (index < 0 || static_cast<size_t>(index) >= ListMRZDescriptions.size()) return finish(0);
  TMRZ_Options* format = ListMRZDescriptions[static_cast<size_t>(index)].format.get();
  code = SetMemForResultByFormat(&g_text, format);
  if (code != 0) return finish(code);
  TDocVisualExtendedField& record = g_text.pArrayFields[0];
  mrz->FieldIndx = record.FieldIndx;
  CopyVisualField(mrz, &record);
  if (Options().CorrectOCRbyTypeMRZ) {
    for (const NamedField& nf : format->ListFields) {
      const TField_Options* f = nf.field.get();
      if (!f) continue;
      const int32_t t = f->TypeField;
      if (IsDateFieldType(t) || f->CheckDigit || t == 3 || t == 4 || t == 5 || t == 101 || t == 102)
        f->foFieldSemanticCorrection(&record, 'O', '0');
      else if (t == 0 || t == 1 || t == 8 || t == 9 || t == 26)
        f->foFieldSemanticCorrection(&record, '0', 'O');
    }
    for (size_t i = 0; i < format->ListFields.size(); ++i) {
      const TField_Options* f = format->ListFields[i].field.get();
      if (f && IsDateFieldType(f->TypeField)) format->moFieldDateCorrection(&record, static_cast<int32_t>(i));
    }
    format->moFieldFinalCheckSumCorrection(&record);
  }
  record.FontLayerNumber = static_cast<uint16_t>(index);
  record.Reserved2 = static_cast<uint32_t>(format->diDocType);
  code = Field0_ParserByFormat(&g_text, format);
  TDocMRZTestQuality& quality = ModuleQualityResult();
  ReadCustomOptions(&kDefaultQualityOptions, 251);
  MRZTestQualityFromStrings(&g_text, index, &quality);
  SetBuffTexts(&g_text);
  MarkConfirmedGeneratedFields(format, &g_text, &quality);
  SetValidityFromTestQuality(&quality, &g_text);
  // The chip-access lines are an addition: when they cannot be added, the
  // parsed fields and the parse's answer stay as the parsing gave them.
  SetField_MRZ_Strings_With_Correct_CheckSums(&quality, &g_text);
  return finish(code);
}

}  // namespace quorzel
