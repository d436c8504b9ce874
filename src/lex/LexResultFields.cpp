// Virtual and composite fields, full-name splitting, CJK Latin names, name
// parts and letter case of the merged field list.
#include "lex/LexResultFields.h"

#include <algorithm>
#include <set>

#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "common/translit/Transliteration.h"
#include "lex/CLex.h"
#include "lex/LexRules.h"
#include "lex/LexTransliteration.h"

namespace Lex {

namespace {

bool isDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool inList(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The first field of the word, else the first whose field type is it.
const LexField* findWordOrType(const LexFieldList& list, int32_t word) {
  for (const LexField& f : list)
    if (f.fieldType == word) return &f;
  for (const LexField& f : list)
    if (FieldTypeOfWord(f.fieldType) == word) return &f;
  return nullptr;
}

std::string normalizedUtf8(const std::string& text) {
  std::u16string wide = UncheckedUtf8ToWStr(text);
  normalizeSpaces(wide);
  return UncheckedWStrToUtf8(wide);
}

void setText(FieldSourceValues& record, int32_t kind, const std::string& text) {
  record.SetValue(static_cast<uint32_t>(kind), text.data(), text.size());
}

}  // namespace

int32_t mergedSlotOf(int32_t kind) {
  switch (kind) {
    case lexsource::kMrz:
      return 0;
    case lexsource::kChip:
      return 1;
    case lexsource::kVisual:
      return 2;
    case lexsource::kBarcode:
      return 3;
    default:
      return -1;
  }
}

FieldSourceValues* findMergedRecord(LexDataMT& data, int32_t word) {
  for (FieldSourceValues& e : data.mergedFields.Entries())
    if (e.map.FieldType == static_cast<uint32_t>(word)) return &e;
  return nullptr;
}

bool isRightToLeftLcid(int32_t lcid) {
  static const std::set<int32_t> fixed = {1025, 1056, 1065, 1123, 2137, 2049, 3073, 4096, 4097, 5121, 6145};
  if (fixed.count(lcid)) return true;
  return lcid >= 7169 && lcid <= 16385 && (lcid & 0x3FF) == 1;
}

// ---------------------------------------------------------------- virtual

namespace process::loadField {

int32_t createResultVirtualFields(CLex& module, LexFieldList& list) {
  common::log::function_scope fs_("Lex::process::loadField::createResultVirtualFields");
  LexDataMT& data = module.data();
  const LexVirtualFieldTable& table = module.virtualFields;

  std::set<int32_t> lcids = {0};
  for (const FieldSourceValues& e : data.mergedFields.Entries()) lcids.insert(e.map.wLCID);
  const std::map<uint16_t, std::vector<int32_t>>* lcidTable = nullptr;
  for (int32_t l : lcids) {
    if (l == 0) continue;
    const auto it = table.find(l);
    if (it != table.end()) {
      lcidTable = &it->second;
      break;
    }
  }
  if (table.empty()) return -1;

  const LexField* surnameAndGiven = findWordOrType(list, 145);
  const LexField* secondGlue = findWordOrType(list, 670);
  bool glueNames = false;
  if (surnameAndGiven) glueNames = secondGlue ? true : hasCustomRule(data, "GLUE_NAMES");

  std::set<int32_t> compositeTypes;
  for (const auto& [key, text] : data.compositeFields) compositeTypes.insert(FieldTypeOfWord(key));

  // Without the base definitions the configuration is incomplete: the run
  // goes on without virtual fields (logged) rather than losing its results.
  const auto base = table.find(0);
  if (base == table.end()) {
    fs_.log("the virtual-field table has no base definitions");
    return -1;
  }
  const std::set<int32_t>& sources = module.config().supportedContainerTypes;
  const bool noFullNameParts = hasCustomRule(data, "NO_ADD_FN");

  for (int32_t lcid : lcids) {
    std::map<uint16_t, std::vector<int32_t>> definitions;
    if (lcidTable) {
      if (lcid == 0) {
        definitions = *lcidTable;
      } else {
        const auto own = table.find(lcid);
        definitions = own != table.end() ? own->second : *lcidTable;
      }
    }
    for (const auto& [target, parts] : base->second) definitions.emplace(target, parts);

    for (auto& [target, partsOfTarget] : definitions) {
      if (compositeTypes.count(target)) continue;
      std::vector<int32_t> parts = partsOfTarget;
      if (noFullNameParts) parts.erase(std::remove(parts.begin(), parts.end(), 129), parts.end());
      if (target == 25 && glueNames) parts.erase(std::remove(parts.begin(), parts.end(), 145), parts.end());
      const int32_t word = MakeFieldTypeWord(target, lcid);
      for (int32_t kind : sources) {
        const int32_t slot = mergedSlotOf(kind);
        if (slot < 0) continue;
        if (const FieldSourceValues* own = findMergedRecord(data, word))
          if (!own->GetValue(static_cast<uint32_t>(kind)).empty()) continue;
        std::string text;
        bool namePart = false;
        uint8_t statusByte = 0;
        for (int32_t part : parts) {
          const int32_t partWord = MakeFieldTypeWord(part, lcid);
          const FieldSourceValues* record = findMergedRecord(data, partWord);
          if (!record) continue;
          const std::string partText = record->GetValue(static_cast<uint32_t>(kind));
          if (partText.empty()) continue;
          if (kind == lexsource::kMrz && part == 78) continue;
          if (kind == lexsource::kVisual && inList(data.lowProbabilityWords, partWord))
            data.lowProbabilityWords.push_back(word);
          text += ' ';
          text += partText;
          if (target == 25 && (part == 8 || part == 9)) namePart = true;
          if (statusByte == 0) statusByte = record->map.Matrix[slot];
        }
        text = normalizedUtf8(text);
        if (text.empty() || (target == 25 && !namePart)) continue;
        FieldSourceValues& record = data.mergedFields.FindOrAdd(static_cast<uint32_t>(word));
        setText(record, kind, text);
        record.map.Matrix[slot] = statusByte;
        if (target == 25) {
          const FieldSourceValues* surname = findMergedRecord(data, 8);
          const FieldSourceValues* given = findMergedRecord(data, 9);
          if ((surname && surname->sourceFlags[slot] == 0) || (given && given->sourceFlags[slot] == 0))
            record.sourceFlags[slot] = 0;
        }
      }
    }
  }
  return 0;
}

}  // namespace process::loadField

// ---------------------------------------------------------------- composite

std::map<int32_t, std::string> parseAssembledFields(const std::string& text) {
  std::map<int32_t, std::string> result;
  if (text.size() <= 1) return result;
  const std::string body = text.substr(1, text.size() - 2);
  // "],[" and '@' both separate items.
  std::string inner;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body.compare(i, 3, "],[") == 0) {
      inner += '@';
      i += 2;
    } else {
      inner += body[i];
    }
  }
  for (const std::string& item : splitAt(inner, '@')) {
    const size_t colon = item.find(':');
    if (item.empty() || colon == std::string::npos) continue;
    const std::string key = item.substr(0, colon);
    std::string type = key;
    std::string lcid = "0";
    const size_t dash = key.find('-');
    if (dash != std::string::npos && dash != 0) {
      type = key.substr(0, dash);
      lcid = key.substr(dash + 1);
    }
    if (!isDigits(type) || !isDigits(lcid)) continue;
    const int32_t typeNumber = readLeadingInt(type);
    const std::string definition = item.substr(colon + 1);
    if (typeNumber == 0 || definition.empty()) continue;
    result.emplace(MakeFieldTypeWord(typeNumber, readLeadingInt(lcid)), definition);
  }
  return result;
}

std::vector<std::pair<int32_t, std::string>> parseCompositeDefinition(const std::string& definition) {
  std::vector<std::pair<int32_t, std::string>> parts;
  std::string rest = definition;
  while (!rest.empty()) {
    const size_t open = rest.find('{');
    const size_t close = rest.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open) break;
    const std::string reference = rest.substr(open + 1, close - open - 1);
    int32_t type = 0;
    int32_t lcid = 0;
    const size_t dash = reference.find('-');
    if (dash == std::string::npos) {
      if (!isDigits(reference)) return {};
      type = readLeadingInt(reference);
    } else {
      const std::string left = reference.substr(0, dash);
      const std::string right = reference.substr(dash + 1);
      if (!isDigits(left) || !isDigits(right)) return {};
      type = readLeadingInt(left);
      lcid = readLeadingInt(right);
    }
    rest = rest.substr(close + 1);
    const size_t next = rest.find('{');
    parts.emplace_back(MakeFieldTypeWord(type, lcid), next == std::string::npos ? std::string() : rest.substr(0, next));
  }
  return parts;
}

namespace process::loadField {

void assembleCompositeFields(CLex& module, common::container::RclHolder& holder, LexFieldList& list) {
  common::log::function_scope fs_("Lex::process::loadField::assembleCompositeFields");
  LexDataMT& data = module.data();
  if (data.compositeFields.empty()) return;
  const std::set<int32_t>& sources = module.config().supportedContainerTypes;
  const std::set<int32_t> translitTypes = transliterationTypes(module.config().root);

  for (const auto& [word, definition] : data.compositeFields) {
    const auto parts = parseCompositeDefinition(definition);
    if (parts.empty()) continue;
    for (int32_t kind : sources) {
      const int32_t slot = mergedSlotOf(kind);
      if (slot < 0) continue;
      if (const FieldSourceValues* own = findMergedRecord(data, word))
        if (!own->GetValue(static_cast<uint32_t>(kind)).empty()) continue;
      std::string text;
      const std::string* separator = nullptr;
      uint8_t statusByte = 0;
      for (size_t i = 0; i < parts.size(); ++i) {
        const FieldSourceValues* record = findMergedRecord(data, parts[i].first);
        if (!record) continue;
        const std::string partText = record->GetValue(static_cast<uint32_t>(kind));
        if (partText.empty()) continue;
        if (i != 0 && separator) text += *separator;
        text += partText;
        if (i + 1 == parts.size()) text += parts[i].second;
        separator = &parts[i].second;
        if (statusByte == 0) statusByte = record->map.Matrix[slot];
      }
      if (text.empty()) continue;
      FieldSourceValues& record = data.mergedFields.FindOrAdd(static_cast<uint32_t>(word));
      setText(record, kind, text);
      record.map.Matrix[slot] = statusByte;

      const int32_t lcid = LcidOfWord(word);
      const int32_t type = FieldTypeOfWord(word);
      if (lcid == 0 || !translitTypes.count(type) || findMergedRecord(data, type)) continue;
      std::u16string wide = UncheckedUtf8ToWStr(text);
      const std::string latin = transliterateValue(module, wide, holder, kind, list, lcid, type);
      if (!latin.empty()) setText(data.mergedFields.FindOrAdd(static_cast<uint32_t>(type)), kind, latin);
    }
  }
}

// ---------------------------------------------------------------- full names

namespace {

// Longest common substring of a and b; the first found scanning a.
std::u16string longestCommon(const std::u16string& a, const std::u16string& b) {
  size_t bestLength = 0;
  size_t bestEnd = 0;
  std::vector<size_t> previous(b.size() + 1, 0);
  std::vector<size_t> current(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : 0;
      if (current[j] > bestLength) {
        bestLength = current[j];
        bestEnd = i;
      }
    }
    std::swap(previous, current);
  }
  return a.substr(bestEnd - bestLength, bestLength);
}

std::string trimmedPart(const std::u16string& text) {
  std::string part = UncheckedWStrToUtf8(text);
  trimNonAlphanumericEnds(part);
  return part;
}

void setSplitPart(LexDataMT& data, int32_t word, int32_t kind, const std::string& text,
                  const FieldSourceValues& from) {
  if (text.empty()) return;
  const int32_t slot = mergedSlotOf(kind);
  const uint8_t status = from.map.Matrix[slot];
  const uint8_t flag = from.sourceFlags[slot];
  FieldSourceValues& record = data.mergedFields.FindOrAdd(static_cast<uint32_t>(word));
  setText(record, kind, text);
  record.map.Matrix[slot] = status;
  record.sourceFlags[slot] = flag;
}

}  // namespace

void splitFullNames(CLex& module) {
  common::log::function_scope fs_("Lex::process::loadField::splitFullNames");
  LexDataMT& data = module.data();
  const FieldSourceValues* r8 = findMergedRecord(data, 8);
  const FieldSourceValues* r9 = findMergedRecord(data, 9);
  if (!r8 || !r9) return;
  const std::u16string surname = UncheckedUtf8ToWStr(r8->GetValue(lexsource::kMrz));
  const std::u16string given = UncheckedUtf8ToWStr(r9->GetValue(lexsource::kMrz));
  if (surname.empty() || given.empty()) return;

  std::set<int32_t> lcids;
  for (const FieldSourceValues& e : data.mergedFields.Entries()) lcids.insert(e.map.wLCID);

  for (int32_t kind : module.config().supportedContainerTypes) {
    if (kind == lexsource::kMrz || mergedSlotOf(kind) < 0) continue;
    const auto kindText = [&](int32_t word) {
      const FieldSourceValues* r = findMergedRecord(data, word);
      return r ? r->GetValue(static_cast<uint32_t>(kind)) : std::string();
    };
    if (!kindText(8).empty() || !kindText(9).empty()) continue;
    const FieldSourceValues* r25 = findMergedRecord(data, 25);
    if (!r25 || r25->GetValue(static_cast<uint32_t>(kind)).empty()) continue;
    const std::u16string full = UncheckedUtf8ToWStr(r25->GetValue(static_cast<uint32_t>(kind)));

    std::u16string cleaned;
    for (char16_t c : full) {
      const char16_t upper = StringUtils::ToUpperWChar(c);
      cleaned.push_back(std::u16string(u"-.^,/\\").find(upper) != std::u16string::npos ? u' ' : upper);
    }
    const std::u16string h = longestCommon(cleaned, surname);
    const std::u16string d = longestCommon(cleaned, given);
    if (h.empty() || h.size() * 5 < surname.size() * 4) continue;

    std::vector<size_t> occurrences;
    for (size_t at = cleaned.find(h); at != std::u16string::npos; at = cleaned.find(h, at + h.size()))
      occurrences.push_back(at);
    size_t p = std::u16string::npos;
    if (occurrences.size() == 1) {
      p = occurrences.front();
    } else {
      for (size_t at : occurrences)
        if (at == 0) p = 0;
      if (p == std::u16string::npos)
        for (size_t at : occurrences)
          if (at + h.size() == cleaned.size()) {
            p = at;
            break;
          }
    }
    if (p == std::u16string::npos || d.empty()) continue;
    const size_t q = cleaned.find(d);
    if (q == std::u16string::npos) continue;

    size_t split = 0;
    int32_t firstWord = 8;
    int32_t secondWord = 9;
    if (p < q) {
      split = p + h.size() - (h.back() == u' ' ? 1 : 0);
      while (split + 1 < cleaned.size() && cleaned[split] != u' ') ++split;
    } else {
      split = p;
      for (size_t steps = 0; steps < p && cleaned[split] != u' '; ++steps) --split;
      firstWord = 9;
      secondWord = 8;
    }
    setSplitPart(data, firstWord, kind, trimmedPart(full.substr(0, split)), *findMergedRecord(data, 25));
    setSplitPart(data, secondWord, kind, trimmedPart(full.substr(split)), *findMergedRecord(data, 25));

    for (int32_t lcid : lcids) {
      if (lcid == 0 || isRightToLeftLcid(lcid) || !data.transliteratedLcids.count(lcid)) continue;
      const FieldSourceValues* national = findMergedRecord(data, MakeFieldTypeWord(25, lcid));
      if (!national) continue;
      const std::u16string t = UncheckedUtf8ToWStr(national->GetValue(static_cast<uint32_t>(kind)));
      if (t.empty() || !kindText(MakeFieldTypeWord(8, lcid)).empty() ||
          !kindText(MakeFieldTypeWord(9, lcid)).empty())
        continue;
      size_t at = split;
      if (at < t.size()) {
        while (at < t.size() && !(split < full.size() && t[at] == full[split])) ++at;
        if (at == t.size()) at = t.size() - 1;
      }
      const FieldSourceValues copy = *national;
      setSplitPart(data, MakeFieldTypeWord(firstWord, lcid), kind, trimmedPart(t.substr(0, std::min(at, t.size()))),
                   copy);
      setSplitPart(data, MakeFieldTypeWord(secondWord, lcid), kind,
                   trimmedPart(at < t.size() ? t.substr(at) : std::u16string()), copy);
    }
  }
}

// ---------------------------------------------------------------- finishing

void transliterateNoICAO(CLex& module) {
  common::log::function_scope fs_("Lex::process::loadField::transliterateNoICAO");
  LexDataMT& data = module.data();
  for (int32_t lcid : {2052, 1042, 1041}) {
    for (int32_t type : {8, 9, 25}) {
      const int32_t word = MakeFieldTypeWord(type, lcid);
      for (int32_t kind : module.config().supportedContainerTypes) {
        const FieldSourceValues* record = findMergedRecord(data, word);
        if (!record) continue;
        const std::string value = record->GetValue(static_cast<uint32_t>(kind));
        if (value.empty()) continue;
        if (findMergedRecord(data, type)) continue;
        std::u16string wide = UncheckedUtf8ToWStr(value);
        wide.erase(std::remove(wide.begin(), wide.end(), u'\0'), wide.end());
        const std::string latin = lcid == 2052 ? ChineseToLatin(wide) : KoreanJapaneseToLatin(wide, lcid);
        if (!latin.empty()) setText(data.mergedFields.FindOrAdd(static_cast<uint32_t>(type)), kind, latin);
      }
    }
  }
}

void splitNames(CLex& module) {
  common::log::function_scope fs_("Lex::process::loadField::splitNames");
  LexDataMT& data = module.data();
  const auto mrzOf = [&](int32_t word) {
    const FieldSourceValues* r = findMergedRecord(data, word);
    return r ? r->GetValue(lexsource::kMrz) : std::string();
  };
  const std::string surname = mrzOf(8);
  const std::string given = mrzOf(9);
  const std::string full = (!surname.empty() || !given.empty()) ? given + " " + surname : mrzOf(25);
  std::vector<std::string> words;
  for (const std::string& w : splitAt(full, ' '))
    if (!w.empty()) words.push_back(w);
  if (words.empty()) return;
  setText(data.mergedFields.FindOrAdd(650), lexsource::kMrz, words.back());
  if (words.size() == 1) {
    setText(data.mergedFields.FindOrAdd(645), lexsource::kMrz, words.front());
    return;
  }
  const int32_t targets[] = {645, 647, 648, 649};
  for (size_t i = 0; i + 1 < words.size() && i < 4; ++i)
    setText(data.mergedFields.FindOrAdd(static_cast<uint32_t>(targets[i])), lexsource::kMrz, words[i]);
}

}  // namespace process::loadField

void convertResultCase(CLex& module) {
  LexDataMT& data = module.data();
  for (FieldSourceValues& entry : data.mergedFields.Entries()) {
    const int32_t word = static_cast<int32_t>(entry.map.FieldType);
    const int32_t type = FieldTypeOfWord(word);
    if (module.config().fieldClasses.get(word) != 0 || type == 51 || type == 32 || type == 33 || type == 34) continue;
    for (int32_t kind : {lexsource::kMrz, lexsource::kVisual, lexsource::kBarcode, lexsource::kChip}) {
      std::string value = entry.GetValue(static_cast<uint32_t>(kind));
      if (value.empty() || isDigits(value)) continue;
      StringUtils::ChangeCaseForLcid(value, LcidOfWord(word), data.convertCase);
      setText(entry, kind, value);
    }
  }
}

}  // namespace Lex
