// Feeds arbitrary field masks (as a document description or the host would
// give them) through the mask language of text recognition: the option
// block, the HARD rule, normalisation, the brace notation, every alternative
// parsed into elements with their symbol sets and derived values, and the
// normalisation that collects language lists. The sub-field table is the
// one shipped in the source tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/text/UtfConvert.h"
#include "dochelpers/masks/field_mask.h"
#include "imseg/MaskLanguage.h"
#include "imseg/MaskNormalization.h"
#include "imseg/MaskVariant.h"
#include "imseg/SymbolTables.h"
#include "results/sub_fields.h"

namespace {

struct Setup {
  Setup() {
    std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/data/SubFields.json");
    std::stringstream text;
    text << in.rdbuf();
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    LoadSubFieldsFromJsonText(text.str());
    SubFieldsTable::Complete();
    Json::Value lcids, unicodes;
    std::istringstream(R"({"1049": [1040, 1072, 1105], "1033": [65, 97], "1058": [1040, 1169]})") >> lcids;
    std::istringstream(R"({"default": [8, 0], "1040": [1, 0], "1072": [2, 0], "65": [1, 0], "97": [2, 0]})") >>
        unicodes;
    imseg::loadSymbolSettings(unicodes, lcids, tables);
  }
  imseg::SymbolsIndexMap tables;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size > 4096) return 0;
  std::string mask(reinterpret_cast<const char*>(data), size);
  TDocFieldDesc description{};
  description.wFieldType = static_cast<uint16_t>(size % 40);
  description.wLCID = size % 2 ? 1049 : 1033;
  description.m_Alphabet.Parts[2].apName = 68;
  std::memcpy(description.m_Alphabet.Parts[2].apValues, "0123456789", 11);

  std::string withHard = mask;
  imseg::addHardOption(withHard, description.wFieldType, size % 3 == 0);
  std::map<int32_t, std::string> options;
  ParseMaskFunctionList(withHard, options);
  imseg::optionCall(options, imseg::kOptionRotateText);
  imseg::outputMaskOption(options);

  std::set<int64_t> lcids;
  imseg::normalizeMaskText(Utf8ToWStr(withHard), lcids);

  // Every alternative as field preparation reads it.
  size_t start = 0;
  for (;;) {
    const size_t bar = withHard.find('|', start);
    std::string alternative = withHard.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    std::string expanded;
    std::vector<int32_t> positions;
    std::map<int32_t, std::string> tokens;
    ExpandMaskNotation(alternative, expanded, positions, tokens);
    std::vector<char> text(expanded.begin(), expanded.end());
    imseg::normaliseMaskText(text);
    imseg::MaskVariant variant;
    if (variant.parse(std::string(text.begin(), text.end()), description, positions, tokens) == 0) {
      variant.buildSymbolSets(description, setup.tables, size % 2 == 0);
      for (imseg::MaskElement& element : variant.elements) {
        TSymbolResult result{};
        result.ListOfCandidates[0].SymbolCode = static_cast<uint32_t>(element.text.empty() ? 0 : element.text[0]);
        element.results.assign(element.text.size() % 5, result);
      }
      variant.buildWordSegments();
      imseg::chooseElementLanguages(setup.tables, variant);
      std::vector<char> pattern;
      variant.buildTypePattern(pattern);
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return 0;
}
