// The symbols each element of a mask variant may hold, and the choice of one
// language for elements that list alternatives.
#include <algorithm>
#include <cstring>
#include <set>

#include <json/value.h>

#include "common/text/UtfConvert.h"
#include "imseg/MaskVariant.h"
#include "imseg/SymbolTables.h"
#include "modularity/CharacterTables.h"

namespace imseg {

namespace {

constexpr int kCapitals = 0, kSmall = 1, kDigits = 2, kSpecial = 3;

bool present(const TAlphabet_Part& part) { return part.apName != 0; }

std::u16string partCodes(const TAlphabet_Part& part) {
  return Utf8ToWStr(std::string(part.apValues, strnlen(part.apValues, sizeof part.apValues)));
}

// Capital letters, small letters and digits with their default texts.
const TAlphabets& defaultAlphabet() {
  static const TAlphabets alphabet = [] {
    TAlphabets a{};
    Json::Value value(Json::objectValue);
    value["67"] = "67";
    value["99"] = "99";
    value["68"] = "68";
    ParseAlphabet(value, a);
    return a;
  }();
  return alphabet;
}

void appendPresentParts(const TAlphabets& alphabet, std::vector<int32_t>& codes) {
  for (const TAlphabet_Part& part : alphabet.Parts)
    if (present(part))
      for (char16_t c : partCodes(part)) codes.push_back(c);
}

void setFlags(const TAlphabets& alphabet, bool (&flags)[4]) {
  for (int i = 0; i < 4; ++i) flags[i] = flags[i] || present(alphabet.Parts[i]);
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void buildElementSymbols(MaskElement& element, const TDocFieldDesc& description, const SymbolsIndexMap& tables,
                         bool matchTextFieldMask) {
  const TOCR_VisualSubField* subField = element.subField;
  TAlphabets local{};
  if (!matchTextFieldMask && subField && subField->sfEnumCount != 1) local = defaultAlphabet();

  if (!subField) {
    std::set<int32_t> distinct;
    for (char c : element.text)
      if (c != ' ') distinct.insert(static_cast<unsigned char>(c));
    element.symbols.codes.assign(distinct.begin(), distinct.end());
    return;
  }
  if (subField->sfEnumCount != 0) {
    element.symbols.codes.clear();
    appendPresentParts(subField->sfAlphabet, element.symbols.codes);
    appendPresentParts(local, element.symbols.codes);
    return;
  }

  bool flags[4] = {false, false, false, false};
  std::vector<uint16_t> working;
  const std::string definition = element.definition();
  if (definition == "TEXT" || definition == "WORD" || definition == "STRING" || definition == "STRINGS" ||
      definition == "s") {
    setFlags(description.m_Alphabet, flags);
    if (present(description.m_Alphabet.Parts[kSpecial]))
      for (char16_t c : partCodes(description.m_Alphabet.Parts[kSpecial])) element.symbols.special.push_back(c);
    if (definition != "WORD") working.push_back(u' ');
    if (definition == "STRINGS") working.push_back(u'^');
  }
  setFlags(subField->sfAlphabet, flags);
  setFlags(local, flags);
  if (present(subField->sfAlphabet.Parts[kSpecial]))
    for (char16_t c : partCodes(subField->sfAlphabet.Parts[kSpecial])) element.symbols.special.push_back(c);
  working.insert(working.end(), element.symbols.special.begin(), element.symbols.special.end());

  const std::vector<int32_t> languages = element.lcids.empty() ? std::vector<int32_t>{0} : element.lcids;
  const std::string name(subField->sfName, strnlen(subField->sfName, sizeof subField->sfName));
  if (!contains(name, "_ARABIC") && !contains(name, "_FARSI")) {
    const int32_t mask = (flags[kCapitals] ? 1 : 0) | (flags[kSmall] ? 2 : 0) | (flags[kDigits] ? 4 : 0);
    for (int32_t lcid : languages) {
      std::vector<int32_t> alphabet;
      tables.info.getAlphabet(lcid, alphabet);
      std::vector<uint16_t> taken;
      for (int32_t code : alphabet)
        if (tables.unicodeInfo.primaryFlags(code) & mask) taken.push_back(static_cast<uint16_t>(code));
      element.symbols.byLanguage.emplace(lcid, taken);
      working.insert(working.end(), taken.begin(), taken.end());
      if (mask & 4) appendDigits(working, lcid);
    }
  } else {
    for (int32_t lcid : languages) appendDigits(working, lcid);
  }
  element.symbols.codes.assign(working.begin(), working.end());
}

}  // namespace

void appendDigits(std::vector<uint16_t>& symbols, int32_t lcid) {
  for (char16_t digit : common::modularity::GetDigitAlphabetForLcid(lcid)) symbols.push_back(digit);
}

void MaskVariant::buildSymbolSets(const TDocFieldDesc& description, const SymbolsIndexMap& symbolInfo,
                                  bool matchTextFieldMask) {
  for (MaskElement& element : elements) {
    buildElementSymbols(element, description, symbolInfo, matchTextFieldMask);
    symbols.codes.insert(symbols.codes.end(), element.symbols.codes.begin(), element.symbols.codes.end());
  }
}

void chooseElementLanguages(const SymbolsIndexMap& tables, MaskVariant& variant) {
  for (MaskElement& element : variant.elements) {
    if (element.lcids.size() < 2 || element.languagesJoined) continue;
    const size_t n = element.lcids.size();
    std::vector<std::vector<int32_t>> alphabets(n);
    std::vector<std::set<int32_t>> indices(n);
    for (size_t k = 0; k < n; ++k) {
      tables.info.getAlphabet(element.lcids[k], alphabets[k]);
      for (int32_t code : alphabets[k]) indices[k].insert(tables.indexOf(code));
    }
    std::vector<std::set<int32_t>> own(n);
    for (size_t k = 0; k < n; ++k) {
      for (int32_t code : alphabets[k]) {
        const int32_t index = tables.indexOf(code);
        bool elsewhere = false;
        for (size_t j = 0; j < n && !elsewhere; ++j) elsewhere = j != k && indices[j].count(index) != 0;
        if (!elsewhere) own[k].insert(code);
      }
    }
    std::vector<int32_t> counts(n, 0);
    for (const TSymbolResult& result : element.results) {
      const auto code = static_cast<int32_t>(result.ListOfCandidates[0].SymbolCode);
      for (size_t k = 0; k < n; ++k) counts[k] += own[k].count(code) ? 1 : 0;
    }
    size_t winner = 0;
    for (size_t k = 1; k < n; ++k)
      if (counts[k] > counts[winner]) winner = k;
    std::swap(element.lcids[0], element.lcids[winner]);
    // An element whose symbols do not come from its languages' alphabets (a
    // value list, language digits) has no per-language list to narrow to:
    // its symbols stay, else every candidate would be filtered out of it.
    const auto chosenList = element.symbols.byLanguage.find(element.lcids[0]);
    if (chosenList == element.symbols.byLanguage.end()) continue;
    const std::vector<uint16_t>& chosen = chosenList->second;
    element.symbols.codes.assign(chosen.begin(), chosen.end());
    element.symbols.codes.insert(element.symbols.codes.end(), element.symbols.special.begin(),
                                 element.symbols.special.end());
  }
}

}  // namespace imseg
