// Address separators and the split of addresses by mask patterns.
#include "lex/rules/LexAddressRules.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <map>
#include <cstring>

#include "dochelpers/masks/field_mask.h"
#include "lex/LexRules.h"
#include "lex/rules/LexGeneration.h"
#include "common/text/UtfConvert.h"
#include "results/sub_fields.h"

namespace Lex {
namespace {

constexpr int32_t kMaskFunctionParseMask = 19;
constexpr int32_t kFtAddress = 17;

void replaceAll(std::u16string& text, const std::u16string& from, const std::u16string& to) {
  for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool classicLetter(char16_t c) { return c < 128 && std::isalpha(static_cast<unsigned char>(c)); }

struct SubFieldClasses {
  int32_t fieldType = 0;
  std::vector<char> classes;
  std::u16string special;
};

// The sub-field of a caption; false when the table has none.
bool findSubField(const std::string& caption, SubFieldClasses& out) {
  const size_t count = SubFieldsTable::Count();
  const TOCR_VisualSubField* entries = SubFieldsTable::Entries();
  for (size_t i = 0; i < count && entries; ++i) {
    const TOCR_VisualSubField& entry = entries[i];
    if (caption != std::string(entry.sfName, strnlen(entry.sfName, sizeof entry.sfName))) continue;
    out.fieldType = static_cast<int32_t>(entry.sfFieldType & 0xFFFF);
    for (const TAlphabet_Part& part : entry.sfAlphabet.Parts)
      if (part.apName > 1 && part.apName < 128) out.classes.push_back(static_cast<char>(part.apName));
    out.special = TAlphabets::OtherSymbols(entry.sfAlphabet);
    return true;
  }
  return false;
}

bool matchesClass(char cls, char16_t c, const std::u16string& special) {
  const auto w = static_cast<wint_t>(c);
  switch (cls) {
    case 'C':
      return std::iswupper(w) || c == u'\u1E9E' || c == u'\u00DF';
    case 'W':
      return std::iswupper(w) || std::iswdigit(w);
    case 'D':
      return std::iswdigit(w);
    case 'c':
      return std::iswlower(w);
    case 's':
      return true;
    case 'S':
      return special.find(c) != std::u16string::npos;
    default:
      return false;
  }
}

struct Candidate {
  std::vector<std::u16string> parts;
  std::vector<int32_t> keys;
  std::vector<std::string> names;
};

bool matchPattern(const std::u16string& text, const std::string& pattern, int32_t lcid, Candidate& candidate) {
  std::vector<std::string> pieces;
  std::vector<int32_t> kinds;
  SplitMaskPieces(pattern, pieces, kinds);
  std::vector<SubFieldClasses> fields;
  size_t placeholders = 0;
  std::u16string rest = text;
  size_t position = 0;
  bool cutting = true;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    if (kinds[i] != 0) {
      ++placeholders;
      candidate.names.push_back(pieces[i]);
      SubFieldClasses found;
      if (findSubField(pieces[i], found)) fields.push_back(std::move(found));
      continue;
    }
    if (last || !cutting) continue;
    const std::u16string separator = UncheckedUtf8ToWStr(pieces[i]);
    if (separator.empty() || position >= text.size()) {
      cutting = false;
      continue;
    }
    const size_t at = text.find(separator, position);
    if (at == std::u16string::npos) {
      cutting = false;
      continue;
    }
    candidate.parts.push_back(text.substr(position, at - position));
    position = at + 1;
  }
  if (position < text.size()) candidate.parts.push_back(text.substr(position));
  if (placeholders != candidate.parts.size() || placeholders != fields.size()) return false;
  if (fields.size() == 1 && fields[0].fieldType == 0) return false;
  bool matched = false;
  for (size_t i = 0; i < candidate.parts.size(); ++i) {
    for (char16_t c : candidate.parts[i]) {
      if (c == u' ') continue;
      const auto& classes = fields[i].classes;
      const bool fits = std::any_of(classes.begin(), classes.end(),
                                    [&](char cls) { return matchesClass(cls, c, fields[i].special); });
      if (fits) matched = true;
      else if (!(classes.empty() && matched)) return false;
    }
    if (!matched) return false;
  }
  for (const SubFieldClasses& f : fields) candidate.keys.push_back(MakeFieldTypeWord(f.fieldType, lcid));
  return true;
}

void breakTie(std::vector<Candidate>& candidates) {
  const Candidate& first = candidates.front();
  for (size_t j = 1; j < candidates.size(); ++j) {
    const Candidate& other = candidates[j];
    const size_t n = std::min(first.names.size(), other.names.size());
    for (size_t i = 0; i + 1 < n; ++i) {
      if (first.names[i] == other.names[i] || first.names[i + 1] != other.names[i + 1]) continue;
      const bool firstLonger = first.names[i] == first.names[i + 1] &&
                               first.parts[i + 1].size() > 0.4 * static_cast<double>(first.parts[i].size());
      const bool otherShorter = other.names[i] == other.names[i + 1] &&
                                other.parts[i + 1].size() < other.parts[i].size() &&
                                other.parts[i + 1].size() < 0.4 * static_cast<double>(other.parts[i].size());
      if (firstLonger || otherShorter) {
        Candidate winner = other;
        candidates.assign(1, std::move(winner));
        return;
      }
    }
  }
}

void mergeSameKeys(Candidate& candidate) {
  std::map<int32_t, int32_t> counts;
  for (int32_t key : candidate.keys) ++counts[key];
  for (const auto& [key, count] : counts) {
    if (count < 2) continue;
    size_t first = std::find(candidate.keys.begin(), candidate.keys.end(), key) - candidate.keys.begin();
    for (size_t i = candidate.keys.size(); i-- > first + 1;) {
      if (candidate.keys[i] != key) continue;
      candidate.keys.erase(candidate.keys.begin() + static_cast<std::ptrdiff_t>(i));
      candidate.parts.erase(candidate.parts.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The later parts in their order after the first one.
  }
}

void trimEnds(std::u16string& text) {
  const auto trimmed = [](char16_t c) { return c < 128 && !std::isalnum(static_cast<unsigned char>(c)); };
  while (!text.empty() && trimmed(text.front())) text.erase(0, 1);
  while (!text.empty() && trimmed(text.back())) text.pop_back();
}

}  // namespace

void normaliseAddressSeparators(std::u16string& text) {
  if (std::count(text.begin(), text.end(), u',') > 1)
    for (size_t i = 1; i + 1 < text.size(); ++i)
      if (text[i] == u'^' && classicLetter(text[i - 1]) && classicLetter(text[i + 1])) text[i] = u' ';
  if (!text.empty()) {
    const char16_t last = text.back();
    const bool letter = last < 128 && std::isalpha(static_cast<unsigned char>(last));
    if (!letter && !std::isdigit(static_cast<unsigned char>(last & 0xFF))) text.pop_back();
  }
  replaceAll(text, u".^", u",");
  replaceAll(text, u",^", u",");
  replaceAll(text, u"^", u",");
  replaceAll(text, u",", u"^");
}

void splitAddressByMask(LexFieldTable& table, bool gbrNumberRule) {
  const int32_t found = findEntry(table, kFtAddress);
  if (found < 0) return;
  const std::vector<LexFieldValue> values = table[static_cast<size_t>(found)].values;
  for (const LexFieldValue& value : values) {
    if (value.containerType != lexsource::kVisual) continue;
    const std::string argument = getMaskFunctionArgument(value.mask, kMaskFunctionParseMask);
    if (argument.empty()) continue;
    std::u16string text = value.text;
    if (gbrNumberRule) normaliseAddressSeparators(text);
    const int32_t lcid = value.sourceField ? value.sourceField->wLCID : 0;
    std::vector<Candidate> candidates;
    size_t start = 0;
    while (start <= argument.size()) {
      const size_t bar = argument.find('|', start);
      const std::string pattern = argument.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      Candidate candidate;
      if (matchPattern(text, pattern, lcid, candidate)) candidates.push_back(std::move(candidate));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    if (candidates.empty()) continue;
    if (candidates.size() > 1) {
      size_t most = 0;
      for (const Candidate& c : candidates) most = std::max(most, c.parts.size());
      candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                      [&](const Candidate& c) { return c.parts.size() != most; }),
                       candidates.end());
      if (candidates.size() > 1) breakTie(candidates);
    }
    Candidate& chosen = candidates.front();
    // Parts of one key are joined into the first one, in their order.
    for (size_t i = 0; i < chosen.keys.size(); ++i)
      for (size_t j = i + 1; j < chosen.keys.size(); ++j)
        if (chosen.keys[j] == chosen.keys[i]) chosen.parts[i] += u" " + chosen.parts[j];
    mergeSameKeys(chosen);
    for (size_t i = 0; i < chosen.parts.size(); ++i) {
      std::u16string part = chosen.parts[i];
      trimEnds(part);
      table.addValueFrom(chosen.keys[i], value.sourceField, value, part, "{TEXT}");
    }
  }
}

}  // namespace Lex
