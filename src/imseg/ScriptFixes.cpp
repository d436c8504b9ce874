#include "imseg/ScriptFixes.h"
#include "imseg/MaskNormalization.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "common/text/UtfConvert.h"
#include "imseg/FieldValues.h"
#include "imseg/JamoTools.h"
#include "modularity/CharacterTables.h"

namespace imseg {
namespace {

constexpr char16_t kTehMarbuta = 0x0629;

bool isLatinLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7);
}

// Greek and Cyrillic, the scripts whose letters the Latin ones resemble.
bool isGreekOrCyrillic(char16_t c) { return c >= 0x0370 && c <= 0x04FF; }

bool isUpperCase(char16_t c) { return lowerCase(c) != c; }

// The Latin letter of c's look-alike group with c's case; 0 when none.
char16_t latinLookAlike(char16_t c) {
  const auto group = common::modularity::FindLookAlikeGroup(c);
  if (!group) return 0;
  for (char16_t member : common::modularity::LookAlikeGroups()[*group])
    if (isLatinLetter(member) && isUpperCase(member) == isUpperCase(c)) return member;
  return 0;
}

bool separatesWords(char16_t c) {
  return c == u' ' || c == u'^' || common::modularity::TextPunctuation().count(c) != 0;
}

void replaceAll(std::u16string& text, const std::u16string& from, const std::u16string& to) {
  for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::u16string fixUrduLetterForms(const std::u16string& text) {
  static const std::map<char16_t, char16_t> kForms = {
      {0x0643, 0x06A9}, {0x0647, 0x06C1}, {0x0649, 0x06CC}, {0x064A, 0x06CC}};
  std::u16string out;
  out.reserve(text.size());
  const std::vector<std::u16string> lines = splitWide(text, u'^');
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l) out.push_back(u'^');
    const std::vector<std::u16string> words = splitWide(lines[l], u' ');
    for (size_t w = 0; w < words.size(); ++w) {
      if (w) out.push_back(u' ');
      std::u16string word = words[w];
      for (size_t k = 0; k + 1 < word.size(); ++k) {
        const auto form = kForms.find(word[k]);
        if (form != kForms.end()) word[k] = form->second;
      }
      out += word;
    }
  }
  return out;
}

std::u16string fixTehMarbuta(const std::u16string& text) {
  if (text.find(kTehMarbuta) == std::u16string::npos) return text;
  const std::u16string t(1, kTehMarbuta);
  std::u16string out = text;
  if (out.size() >= 2 && out[0] == kTehMarbuta && out[1] == u' ') out.erase(0, 2);
  if (out.size() >= 2 && out[out.size() - 2] == u' ' && out.back() == kTehMarbuta) out.replace(out.size() - 2, 2, t);
  replaceAll(out, u" " + t + u" ", t + u" ");
  replaceAll(out, u" " + t + u"^", t + u"^");
  replaceAll(out, u"^" + t + u" ", u"^");
  return out;
}

std::u16string joinKoreanJamos(const std::u16string& text) {
  const std::u16string joined = ImSegLib::jamotools().joinJamos(text);
  return joined.empty() ? text : joined;
}

std::u16string fixLatinNameStart(const std::u16string& text) {
  struct Rule {
    std::u16string pattern;
    std::optional<std::u16string> replacement;
  };
  static const std::vector<Rule> kRules = {{u"la ", std::nullopt}, {u"l", u"I"}, {u"AI ", u"Al "}, {u"Ai ", u"Al "}};
  const auto& separators = common::modularity::TextPunctuation();
  std::u16string out = text;
  for (size_t at = 0; at < out.size(); ++at) {
    if (at != 0 && !separators.count(out[at - 1])) continue;
    for (const Rule& rule : kRules) {
      if (out.compare(at, rule.pattern.size(), rule.pattern) != 0) continue;
      if (rule.replacement) out.replace(at, rule.pattern.size(), *rule.replacement);
      break;
    }
  }
  return out;
}

void fixBelarusianByRussian(TDocVisualExtendedInfo& fields) {
  struct Row {
    char16_t russian;
    std::u16string replacement;
    char16_t belarusian;
  };
  static const std::vector<Row> kRows = {{0x044C, u"\u044C\u0456", 0x044B}, {0x042C, u"\u042C\u0406", 0x042B}};
  if (!fields.pArrayFields) return;
  for (uint32_t b = 0; b < fields.nFields; ++b) {
    TDocVisualExtendedField& belarusian = fields.pArrayFields[b];
    if (belarusian.wLCID != 1059 || !belarusian.Buf_Text) continue;
    for (uint32_t r = 0; r < fields.nFields; ++r) {
      const TDocVisualExtendedField& russian = fields.pArrayFields[r];
      if (russian.wLCID != 1049 || !russian.Buf_Text || russian.wFieldType != belarusian.wFieldType) continue;
      std::u16string bText = Utf8ToWStr(std::string(belarusian.Buf_Text));
      const std::u16string rText = Utf8ToWStr(std::string(russian.Buf_Text));
      for (const Row& row : kRows) {
        const size_t u = bText.find(row.belarusian);
        const size_t w = rText.find(row.russian);
        if (u == std::u16string::npos || w == std::u16string::npos) continue;
        if ((u > w ? u - w : w - u) >= 3) continue;
        bText.replace(u, 1, row.replacement);
        const std::string value = UncheckedWStrToUtf8(bText);
        belarusian.SetValueBuffer(value.data(), static_cast<int32_t>(value.size()));
        belarusian.Buf_Length = static_cast<int32_t>(value.size()) + 1;
        break;
      }
    }
  }
}

int32_t takeLatinLookAlikesInLatinWords(TStringResultSDK& line) {
  if (line.StringResult == nullptr) return 0;
  const auto code = [&](uint32_t i) {
    const TSymbolResult& s = line.StringResult[i];
    const uint32_t c = s.ListOfCandidates[0].SymbolCode;
    return c <= 0xFFFF ? static_cast<char16_t>(c) : char16_t{0};
  };
  int32_t changed = 0;
  uint32_t start = 0;
  while (start < line.SymbolsCount) {
    if (separatesWords(code(start))) {
      ++start;
      continue;
    }
    uint32_t end = start;
    bool latin = false, foreign = false;
    for (; end < line.SymbolsCount && !separatesWords(code(end)); ++end) {
      const char16_t c = code(end);
      // A Latin letter the other scripts have too says nothing.
      const auto group = common::modularity::FindLookAlikeGroup(c);
      const bool shared = group && std::any_of(common::modularity::LookAlikeGroups()[*group].begin(),
                                               common::modularity::LookAlikeGroups()[*group].end(), isGreekOrCyrillic);
      if (isLatinLetter(c) && !shared) latin = true;
      if (isGreekOrCyrillic(c) && latinLookAlike(c) == 0) foreign = true;
    }
    for (uint32_t i = start; latin && !foreign && i < end; ++i) {
      const char16_t c = code(i);
      if (!isGreekOrCyrillic(c)) continue;
      const char16_t wanted = latinLookAlike(c);
      TSymbolResult& s = line.StringResult[i];
      uint32_t at = 0;
      const uint32_t count = std::min<uint32_t>(s.CandidatesCount, 4);
      while (at < count && s.ListOfCandidates[at].SymbolCode != wanted) ++at;
      if (at < count)
        std::swap(s.ListOfCandidates[0], s.ListOfCandidates[at]);
      else
        s.ListOfCandidates[0].SymbolCode = wanted;
      ++changed;
    }
    start = end;
  }
  return changed;
}

}  // namespace imseg
