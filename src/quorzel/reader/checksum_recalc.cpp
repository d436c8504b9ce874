#include "quorzel/reader/checksum_recalc.h"

#include <cstring>

#include "quorzel/debug_log.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/print_quality.h"
#include "quorzel/formats/result_fields.h"
#include "quorzel/identifiers.h"
#include "quorzel/reader/module_options.h"
#include "results/records/visual_field_records.h"

namespace quorzel {

namespace {

constexpr uint32_t kTextResult = 3;
constexpr uint32_t kQualityResult = 7;
constexpr int32_t kMrzStringsField = 51;
constexpr int32_t kMrzTypeField = 35;

TDocMRZTestQuality g_quality{};
TResultContainer g_quality_container{};

// Writes the field's changed characters into the MRZ strings field.
void WriteBack(const TDocVisualExtendedField& field, TDocVisualExtendedField& mrz) {
  if (!field.Buf_Text || field.Buf_Length <= 0 || field.Buf_Text[0] == 0 || field.wLCID != 0) return;
  if (field.StringsCount < 1 || !field.StringsResult || mrz.StringsCount < 1 || !mrz.StringsResult) return;
  const TStringResultSDK& line = field.StringsResult[0];
  // The caller's text ends at its zero, and never beyond the buffer's size.
  const size_t length = strnlen(field.Buf_Text, static_cast<size_t>(field.Buf_Length));
  for (uint32_t j = 0; j < line.SymbolsCount && j < length; ++j) {
    TSymbolResult& symbol = line.StringResult[j];
    const int32_t value = symbol.PosSymbolInMRZ;
    const int32_t row = value / 100 - 1;
    const int32_t column = value % 100 - 1;
    if (row < 0 || value % 100 == 0) continue;
    const auto c = static_cast<uint8_t>(field.Buf_Text[j]);
    if (c == ' ' || c == symbol.ListOfCandidates[0].SymbolCode) continue;
    symbol.ListOfCandidates[0].SymbolCode = c;
    if (row < mrz.StringsCount && static_cast<uint32_t>(column) < mrz.StringsResult[row].SymbolsCount)
      mrz.StringsResult[row].StringResult[column].ListOfCandidates[0].SymbolCode = c;
    const int64_t p = static_cast<int64_t>(mrz.StringsResult[0].SymbolsCount) * row + column + row;
    if (mrz.Buf_Text && p < mrz.Buf_Length) mrz.Buf_Text[p] = static_cast<char>(c);
  }
}

// A caller's line that counts symbols must hold them: one without its
// symbol array makes the record unusable.
bool LinesHoldTheirSymbols(const TDocVisualExtendedInfo& list) {
  for (uint32_t i = 0; i < list.nFields; ++i) {
    const TDocVisualExtendedField& field = list.pArrayFields[i];
    if (!field.StringsResult) continue;
    for (int32_t l = 0; l < field.StringsCount; ++l)
      if (field.StringsResult[l].SymbolsCount > 0 && !field.StringsResult[l].StringResult) return false;
  }
  return true;
}

}  // namespace

TDocMRZTestQuality& ModuleQualityResult() { return g_quality; }

int32_t ReCalcCheckSums(TResultContainer* input, TResultContainer** output) {
  try {
    const int32_t doc_format = g_quality.DOC_FORMAT;
    InitDocMRZTestQuality(g_quality);
    g_quality.DOC_FORMAT = doc_format;
  } catch (...) {
    LogDebugMessage("  EXCEPT!!! in Clear Old Results...");
    return -5006;
  }
  if (!input || !output) return -5001;
  if (input->result_type != kTextResult || !input->buffer) return -5002;
  auto* list = reinterpret_cast<TDocVisualExtendedInfo*>(input->buffer);
  if (list->nFields < 1 || !list->pArrayFields || list->pArrayFields[0].wFieldType != kMrzStringsField) return -5002;
  if (!LinesHoldTheirSymbols(*list)) return -5002;
  g_quality_container = TResultContainer{kQualityResult, 0, sizeof(TDocMRZTestQuality),
                                         reinterpret_cast<uint8_t*>(&g_quality), 0, nullptr, 0, 0};
  *output = &g_quality_container;
  TDocVisualExtendedField& mrz = list->pArrayFields[0];
  const uint32_t index = mrz.FontLayerNumber;
  if (index >= ListMRZDescriptions.size()) return -5002;
  TMRZ_Options* format = ListMRZDescriptions[index].format.get();
  CurrentMRZFormat = format;
  for (uint32_t i = 1; i < list->nFields; ++i) {
    const TDocVisualExtendedField& field = list->pArrayFields[i];
    if (field.wFieldType == kMrzStringsField || field.wFieldType == kMrzTypeField) continue;
    WriteBack(field, mrz);
  }
    ReadCustomOptions(&kDefaultQualityOptions, Options().Resolution);
  MRZTestQualityFromIRImage50(nullptr, IppiSize{1280, 1024}, 1280, list, static_cast<int32_t>(index), &g_quality,
                              Options().Resolution);
  MarkConfirmedGeneratedFields(format, list, &g_quality);
  SetValidityFromTestQuality(&g_quality, list);
  return 0;
}

}  // namespace quorzel
