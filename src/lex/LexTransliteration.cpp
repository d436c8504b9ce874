// Latin values of national-script values.
#include "lex/LexTransliteration.h"

#include <algorithm>

#include "common/locale/LcidLocale.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "common/translit/Transliteration.h"
#include "lex/CLex.h"
#include "lex/LexRules.h"
#include "procmgr/container_queries.h"
#include "results/rcl_holder.h"

namespace Lex {

std::set<int32_t> transliterationTypes(const Json::Value& root) {
  std::set<int32_t> types;
  for (int32_t t : readIntList(root, "TransliterationRules", "types"))
    if (t != 0) types.insert(t);
  return types;
}

int32_t codePageOfLcid(int32_t lcid) { return GetCodePageForLcid(lcid); }

bool isArabicScriptLcid(int32_t lcid) {
  static const std::set<int32_t> fixed = {1025, 1056, 1065, 1123, 2049, 2137, 3073, 4096, 4097, 5121, 6145};
  if (fixed.count(lcid)) return true;
  return lcid >= 7169 && lcid <= 16385 && (lcid - 7169) % 1024 == 0;
}

int32_t hasAmbiguousTransliteration(const TDocVisualExtendedField* field) {
  if (!field) return -1;
  for (int32_t l = 0; l < field->StringsCount && field->StringsResult; ++l) {
    const TStringResultSDK& line = field->StringsResult[l];
    for (uint32_t s = 0; s < line.SymbolsCount && line.StringResult; ++s) {
      const TSymbolResult& symbol = line.StringResult[s];
      if (symbol.CandidatesCount < 2) continue;
      const TSymbolCandidate& first = symbol.ListOfCandidates[0];
      const TSymbolCandidate& second = symbol.ListOfCandidates[1];
      if (first.SymbolProbability == 0 || second.SymbolProbability == 0) continue;
      const int64_t gap = static_cast<int64_t>(first.SymbolProbability) - second.SymbolProbability;
      if (gap >= 3 || gap <= -3) continue;
      const std::string a = IcaoTransliterate(field->wLCID, std::u16string(1, static_cast<char16_t>(first.SymbolCode)));
      const std::string b =
          IcaoTransliterate(field->wLCID, std::u16string(1, static_cast<char16_t>(second.SymbolCode)));
      if (a.size() != b.size()) return 1;
    }
  }
  return 0;
}

int32_t replaceAllOccurrences(std::u16string& text, const std::u16string& searched, const std::u16string& replacement) {
  if (searched.empty()) return 0;
  int32_t count = 0;
  for (size_t at = text.find(searched); at != std::u16string::npos;
       at = text.find(searched, at + replacement.size())) {
    text.replace(at, searched.size(), replacement);
    ++count;
  }
  return count;
}

std::map<char16_t, std::u16string> getCustomTransliterationMap(CLex& module, common::container::RclHolder& holder) {
  LexDataJson& config = module.config();
  if (config.customTransliteration.empty()) config.readCustomTransliterationRules();
  std::map<char16_t, std::u16string> result;
  const std::vector<int32_t> chosen = rclhelp::getChosenDocumentIds(holder);
  for (const auto& rules : config.customTransliteration) {
    const auto& ids = rules.first;
    const bool named = std::any_of(chosen.begin(), chosen.end(),
                                   [&](int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
    if (!named) continue;
    for (const auto& [c, replacement] : rules.second) result.emplace(c, replacement);
  }
  return result;
}

void excludeDependentVirtualFields(CLex& module, LexFieldList& list, int32_t lcid, int32_t fieldType) {
  const LexVirtualFieldTable& table = module.virtualFields;
  auto it = table.find(lcid);
  if (it == table.end()) it = table.find(0);
  if (it == table.end()) return;
  for (const auto& [target, parts] : it->second) {
    if (std::find(parts.begin(), parts.end(), fieldType) == parts.end()) continue;
    for (LexField& field : list) {
      if (FieldTypeOfWord(field.fieldType) != target) continue;
      for (LexFieldValue& v : field.values)
        if (v.sourceField) v.sourceField->InComparison = 0;
    }
  }
}

void resolveExcludedCharacters(CLex& module, LexFieldList& list, const std::map<int32_t, std::vector<int32_t>>& excluded,
                               int32_t lcid, int32_t fieldType, std::u16string& text, int32_t kind) {
  const auto codes = excluded.find(lcid);
  if (codes == excluded.end()) return;
  LexFieldValue* reference = nullptr;
  LexField* latin = list.find(fieldType);
  for (int32_t source : {lexsource::kMrz, lexsource::kChip, lexsource::kBarcode}) {
    if (source == kind || !latin) continue;
    for (LexFieldValue& v : latin->values) {
      if (v.containerType != source) continue;
      if (!v.text.empty()) reference = &v;
      break;
    }
    if (reference) break;
  }
  if (!reference) return;
  for (char16_t& c : text) c = StringUtils::ToUpperForLcid(c, lcid);
  std::u16string ref = reference->text;
  for (char16_t& c : ref) c = StringUtils::ToUpperForLcid(c, 0);
  if (ref.empty()) return;

  for (size_t k = 0; k < text.size(); ++k) {
    const int32_t low = text[k] & 0xFF;
    if (std::find(codes->second.begin(), codes->second.end(), low) == codes->second.end()) continue;
    // Beyond the end of the reference no span can be taken: the character
    // stays.
    if (k >= ref.size()) continue;
    std::u16string span;
    if (k + 1 == text.size()) {
      span = ref.substr(k);
    } else {
      std::u16string copy = text;
      std::u16string context;
      size_t start = k + 1;
      size_t n = k + 1;
      while (n < copy.size() && copy[n] < 128) ++n;
      bool built = false;
      if (n == k + 1) {
        context = UncheckedUtf8ToWStr(IcaoTransliterate(lcid, std::u16string(1, copy[k + 1])));
        start = k + 2;
        built = !context.empty();
        if (!built) {
          // A letter with no Latin spelling stays at the head of the
          // context: the Latin reference never holds it, so the excluded
          // character is left as read rather than given a span whose end
          // nothing in the reference marks.
          size_t m = k + 2;
          while (m < copy.size() && copy[m] < 128) ++m;
          context = copy.substr(k + 1, (m == copy.size() - 1 ? m + 1 : m) - (k + 1));
          built = true;
          start = k + 1;
        }
      }
      if (!built) {
        if (n >= copy.size()) context = copy.substr(k + 1);
        else context = copy.substr(k + 1, (n == copy.size() - 1 ? n + 1 : n) - (k + 1));
        start = k + 1;
      }
      start = std::min(start, ref.size() - 1);
      size_t found = ref.find(context, start);
      const size_t again = ref.find(context, start + 1 < ref.size() ? start + 1 : start);
      if (found != std::u16string::npos && again != std::u16string::npos && again == found + 1 &&
          ref[found] == ref[again])
        found = again;
      if (found == std::u16string::npos || found < k) continue;
      span = ref.substr(k, found - k);
    }
    if (span.find(u' ') != std::u16string::npos) {
      if (reference->sourceField) reference->sourceField->InComparison = 0;
      excludeDependentVirtualFields(module, list, lcid, fieldType);
      continue;
    }
    // The walk goes on after the replaced character, in the changed text.
    if (span.size() <= 3) text.replace(k, 1, span);
  }
}

std::string transliterateValue(CLex& module, std::u16string& text, common::container::RclHolder& holder, int32_t kind,
                               LexFieldList& list, int32_t lcid, int32_t fieldType) {
  for (const auto& [c, replacement] : getCustomTransliterationMap(module, holder))
    replaceAllOccurrences(text, std::u16string(1, c), replacement);
  resolveExcludedCharacters(module, list, module.config().excludeLcidsRules, lcid, fieldType, text, kind);
  return IcaoTransliterate(lcid, text);
}

namespace {

bool acceptedCodePage(int32_t cp) {
  return cp == 1250 || cp == 1251 || cp == 1252 || cp == 1253 || cp == 1254 || cp == 1256 || cp == 1257 ||
         cp == 1258;
}

bool hasRule(const LexFieldValue& v, const char* name) {
  return std::find(v.rules.begin(), v.rules.end(), name) != v.rules.end();
}

bool holdsSource(const LexFieldList& list, int32_t word, int32_t kind) {
  for (const LexField& f : list)
    if (f.fieldType == word)
      return std::any_of(f.values.begin(), f.values.end(), [&](const LexFieldValue& v) { return v.containerType == kind; });
  return false;
}

bool fieldExists(const LexFieldList& list, int32_t word) {
  return std::any_of(list.begin(), list.end(), [&](const LexField& f) { return f.fieldType == word; });
}

}  // namespace

int32_t transliterateFields(CLex& module, LexFieldList& list, bool needCyrillicConversion,
                            common::container::RclHolder& holder) {
  LexDataMT& data = module.data();
  const bool quiet = common::log::get_logger()->depersonalize.load();
  std::set<int32_t> types = transliterationTypes(module.config().root);
  for (const LexField& f : list)
    if (!f.values.empty() && f.values.front().sourceField && f.values.front().sourceField->wLCID == 1026) {
      types.insert({76, 77, 69});
      break;
    }
  const std::vector<int32_t> excludedLcids = readIntList(module.config().root, "TransliterationRules", "lcids");

  for (size_t index = 0; index < list.size(); ++index) {
    if (list[index].fieldType <= 0xFFFF) continue;
    const std::vector<LexFieldValue> values = list[index].values;
    const int32_t lcid = LcidOfWord(list[index].fieldType);
    const int32_t type = FieldTypeOfWord(list[index].fieldType);
    for (const LexFieldValue& value : values) {
      if (value.containerType == lexsource::kChip || holdsSource(list, type, value.containerType)) continue;
      const int32_t codePage = codePageOfLcid(lcid);
      bool flagged = false;
      if (codePage == 1251 && hasRule(value, "TRANSLITERATE")) {
        flagged = true;
      } else {
        if (codePage == -1) continue;
        flagged = needCyrillicConversion;
      }
      if (!acceptedCodePage(codePage)) continue;
      if (codePage == 1251 && !flagged) continue;
      if (codePage == 1254 && lcid != 1055) continue;
      if (codePage == 1258 && lcid != 1066) continue;
      if (data.cyrillicConversion == 0) {
        if (value.containerType == lexsource::kMrz || !flagged) continue;
      }
      if (std::find(excludedLcids.begin(), excludedLcids.end(), lcid) != excludedLcids.end()) continue;
      if (type == 25 && value.sourceField && isArabicScriptLcid(value.sourceField->wLCID) &&
          (holdsSource(list, 8, value.containerType) || holdsSource(list, 9, value.containerType)))
        continue;
      if (flagged && codePage == 1251 && lcid != 1049 && lcid != 1026 && fieldExists(list, type)) continue;
      data.transliteratedLcids.insert(lcid);

      std::string latin;
      if (types.count(type) || hasRule(value, "TRANSLITERATE")) {
        const int32_t ambiguous = hasAmbiguousTransliteration(value.sourceField);
        auto& low = data.lowProbabilityWords;
        if (ambiguous != 0) {
          low.push_back(type);
        } else if (std::find(low.begin(), low.end(), list[index].fieldType) != low.end() ||
                   std::find(low.begin(), low.end(), type) != low.end()) {
          low.push_back(type);
        }
        std::u16string wide = value.text;
        latin = transliterateValue(module, wide, holder, value.containerType, list, lcid, type);
        {
          common::log::function_scope fs_("Lex");
          if (quiet) fs_.log("Field {} ICAO convertion result: {}", type, "<removed>");
          else fs_.log("Field {} ICAO convertion result: {}", type, latin);
        }
        std::u16string upper = UncheckedUtf8ToWStr(latin);
        for (char16_t& c : upper) c = StringUtils::ToUpperWChar(c);
        normalizeSpaces(upper);
        latin = UncheckedWStrToUtf8(upper);
      } else if (type == 15 && lcid == 3084) {
        latin = translateEyesColor(UncheckedWStrToUtf8(value.text), module.config());
      }
      if (latin.empty()) continue;

      data.ownedTextFields.emplace_back(new TDocVisualExtendedField{});
      TDocVisualExtendedField* record = data.ownedTextFields.back().get();
      record->InComparison = value.sourceField ? value.sourceField->InComparison : 1;
      if (lcid == 1026 || codePage == 1256 || (lcid == 3084 && type == 15 && latin == "Pers")) record->InComparison = 0;
      if (value.sourceField) record->FieldRect = value.sourceField->FieldRect;
      const size_t at = LexField::findOrAdd(list, type);
      LexFieldValue& added = list[at].addValue(value.containerType, value.pageIndex, record);
      added.text = UncheckedUtf8ToWStr(latin);
      std::string mask = value.sourceField && value.sourceField->FieldMask ? value.sourceField->FieldMask : value.mask;
      const std::string rules = getMaskFunctionArgument(mask, 21);
      if (!rules.empty()) added.rules = splitAt(rules, '|');
      added.mask = mask.empty() ? "{TEXT}" : mask;
    }
  }
  return 0;
}

}  // namespace Lex
