// Feeds arbitrary MRZ text (lines separated by '^' or a line feed) to the
// two readers of given MRZ strings: the MRZ reader module's parse against
// the formats of "quorzel.ini", and the MRZ error corrector against its
// format descriptions. Both load the formats shipped in the source tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/files/FilePathCallback.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/reader/strings_parser.h"
#include "quorzel/record_memory.h"

namespace {

// The data files (the country tables of the corrections) come from the
// source tree, as a host's file-path function would give them.
void DataFilePath(const char* name, char* buffer) {
  std::snprintf(buffer, kFilePathBufferSize, "%s/data/%s", TAVRIN_SOURCE_DIR, name);
}

bool LoadFormats() {
  SetFilePathFunction(&DataFilePath);
  quorzel::LoadMRZDescriptionsFrom(std::string(TAVRIN_SOURCE_DIR) + "/src/quorzel/formats/quorzel.ini");
  auto holder = mrz_error_corrector::MrzCorrectorInfo::instance();
  mrz_error_corrector::MrzCorrectorInfo::init(*holder, std::string(TAVRIN_SOURCE_DIR) + "/data/mrz_formats.json");
  return true;
}

// One text result holding an MRZ strings field of the lines, every symbol
// certain, in the module's record memory.
void FillMrzField(TDocVisualExtendedInfo& info, const std::vector<std::string>& lines) {
  info.pArrayFields = static_cast<TDocVisualExtendedField*>(quorzel::AllocRecordMemory(sizeof(TDocVisualExtendedField)));
  info.nFields = info.nCapacity = 1;
  TDocVisualExtendedField& field = info.pArrayFields[0];
  field.wFieldType = 51;
  field.StringsCount = static_cast<int32_t>(lines.size());
  field.StringsResult = static_cast<TStringResultSDK*>(quorzel::AllocRecordMemory(lines.size() * sizeof(TStringResultSDK)));
  for (size_t l = 0; l < lines.size(); ++l) {
    TStringResultSDK& line = field.StringsResult[l];
    line.SymbolsCount = static_cast<uint32_t>(lines[l].size());
    line.StringResult = static_cast<TSymbolResult*>(quorzel::AllocRecordMemory((lines[l].size() + 1) * sizeof(TSymbolResult)));
    for (size_t k = 0; k < lines[l].size(); ++k) {
      TSymbolResult& s = line.StringResult[k];
      const int32_t x = 10 + static_cast<int32_t>(k) * 12, y = 100 + static_cast<int32_t>(l) * 40;
      s.SymbolRect = TRect{x, y, x + 10, y + 20};
      s.CandidatesCount = 1;
      s.ListOfCandidates[0].SymbolCode = static_cast<unsigned char>(lines[l][k]);
      s.ListOfCandidates[0].SymbolProbability = 95;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool loaded = LoadFormats();
  (void)loaded;
  // Three lines of at most 44 characters and their separators are the
  // longest MRZ; longer inputs add nothing but time.
  if (size > 160) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  mrz_error_corrector::createMrzTextResult(text);

  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '^' || c == '\n') {
      if (lines.size() == 3) break;
      lines.emplace_back();
    } else if (lines.back().size() < 48) {
      lines.back() += c;
    }
  }
  TDocVisualExtendedInfo info{};
  FillMrzField(info, lines);
  TResultContainer entry{3, 0, 12, reinterpret_cast<uint8_t*>(&info), 0, nullptr, 0, 0};
  TResultContainerList input{1, &entry};
  TResultContainerList* output = nullptr;
  quorzel::ParserStringsResult(&input, &output);
  quorzel::ResetModuleOutput();
  info.nFields = info.nFields > info.nCapacity ? info.nFields : info.nCapacity;
  quorzel::ClearVisualExtendedInfo(&info);
  return 0;
}
