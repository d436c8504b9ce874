// Registration stamp and Belarusian place-of-birth parsers.
#include "lex/rules/LexRussianStamp.h"

#include <cwctype>

#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"

namespace Lex {
namespace {

constexpr int32_t kRussian = 1049;

const std::vector<std::u16string>& listOf(const std::map<std::string, std::vector<std::u16string>>& lists,
                                          const char* name) {
  static const std::vector<std::u16string> kEmpty;
  const auto it = lists.find(name);
  return it == lists.end() ? kEmpty : it->second;
}

bool has(const std::u16string& text, const std::u16string& what) { return text.find(what) != std::u16string::npos; }

// Removes every occurrence of the keyword when the line starts with it.
void dropLeadingKeyword(std::u16string& line, const std::u16string& keyword, int32_t position) {
  if (position == 0 && !keyword.empty()) line = StringUtils::ReplaceAll(line, keyword, u"");
}

std::vector<std::u16string> splitLines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(u'^', start);
    lines.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) return lines;
    start = at + 1;
  }
}

bool isDigit(char16_t c) { return std::iswdigit(static_cast<wint_t>(c)) != 0; }

// True when the date had its four digits (stored unless the field exists).
bool storeDate(LexFieldTable& table, const std::u16string& line, int32_t keywordAt) {
  const size_t from = static_cast<size_t>(keywordAt);
  int32_t digits = 0;
  for (size_t j = from; j < line.size(); ++j) {
    if (!isDigit(line[j])) continue;
    if (++digits < 4) continue;
    const size_t start = keywordAt == 2 ? 0 : from - 3;
    storeAddressPart(table, 70, line.substr(start, j - from + 4));
    return true;
  }
  return false;
}

// The house, building and flat parts; false when the line names none.
bool storeHouseParts(LexFieldTable& table, const std::u16string& line, const LexDataJson& lexData) {
  std::u16string houseWord, buildingWord, flatWord;
  const int32_t h = findKeyword(line, listOf(lexData.russiaStamp, "house"), houseWord);
  const int32_t b = findKeyword(line, listOf(lexData.russiaStamp, "building"), buildingWord);
  const int32_t f = findKeyword(line, listOf(lexData.russiaStamp, "flat"), flatWord);
  if (h < 0 && b < 0 && f < 0) return false;
  const auto part = [&](int32_t from, int32_t to) {
    return line.substr(static_cast<size_t>(from), to < 0 || to < from ? std::u16string::npos : static_cast<size_t>(to - from));
  };
  if (h >= 0) {
    std::u16string house = (b < 0 && f < 0) ? line : part(h, b >= 0 ? b : f);
    storeAddressPart(table, 67, StringUtils::ReplaceAll(house, houseWord, u""));
  }
  if (b >= 0) storeAddressPart(table, 66, StringUtils::ReplaceAll(part(b, f), buildingWord, u""));
  if (f >= 0) storeAddressPart(table, 68, StringUtils::ReplaceAll(part(f, -1), flatWord, u""));
  return true;
}

size_t wordCount(const std::u16string& line) {
  size_t count = 0;
  bool inWord = false;
  for (char16_t c : line) {
    if (c == u' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++count;
    }
  }
  return count;
}

void storeAuthority(LexFieldTable& table, std::vector<std::u16string>& lines, size_t from) {
  const std::u16string last = StringUtils::ToUpperStringForLcid(lines.back(), kRussian);
  bool codeFromLast = false;
  const size_t s = last.find(u'-');
  if (last.size() >= 7 && s != std::u16string::npos && s >= 3 && s + 3 < last.size() && isDigit(last[s - 1]) &&
      isDigit(last[s - 2])) {
    storeAddressPart(table, 73, last.substr(s - 3, 7));
    codeFromLast = true;
  }
  std::u16string authority;
  const size_t end = codeFromLast ? lines.size() - 1 : lines.size();
  for (size_t i = from; i < end; ++i) authority += StringUtils::ToUpperStringForLcid(lines[i], kRussian) + u" ";
  storeAddressPart(table, 24, authority);
}

void parseStamp(LexFieldTable& table, const LexDataJson& lexData, const std::u16string& text) {
  std::vector<std::u16string> lines = splitLines(text);
  if (lines.size() < 2) return;
  const std::u16string registered = UncheckedUtf8ToWStr("ЗАРЕГИСТРИРОВАН");
  const std::u16string federal = UncheckedUtf8ToWStr("ФЕДЕРАЛ");
  const std::u16string service = UncheckedUtf8ToWStr("УФМС");
  const std::u16string lane = UncheckedUtf8ToWStr("ПЕР");
  const auto& lists = lexData.russiaStamp;
  int32_t level = 0;
  bool dateFound = false;
  bool streetFound = false;
  for (size_t u = 0; u < lines.size(); ++u) {
    if (lines[u].empty()) continue;
    lines[u] = StringUtils::ToUpperStringForLcid(lines[u], kRussian);
    std::u16string line = lines[u];
    if (has(line, registered)) continue;
    const size_t lanePos = line.find(lane);
    const bool hasService = has(line, service);
    std::u16string keyword;
    if (!dateFound) {
      const int32_t at = findKeyword(line, listOf(lists, "dates"), keyword);
      if (at >= 0) {
        if (at > 1) {
          if (storeDate(table, line, at)) {
            level = 1;
            dateFound = true;
          }
        }
        continue;
      }
    }
    if (level <= 5) {
      int32_t at = findKeyword(line, listOf(lists, "region"), keyword);
      if (at >= 0) {
        dropLeadingKeyword(line, keyword, at);
        if (level < 2) {
          storeAddressPart(table, 65, line);
          level = 2;
        }
        continue;
      }
      at = hasService ? -1 : findKeyword(line, listOf(lists, "city"), keyword);
      if (at >= 0) {
        if (level == 0 && static_cast<size_t>(at) + keyword.size() >= line.size()) continue;
        dropLeadingKeyword(line, keyword, at);
        if (level < 5) {
          storeAddressPart(table, 77, line);
          level = 3;
        }
        continue;
      }
      at = findKeyword(line, listOf(lists, "district"), keyword);
      if (at >= 0) {
        dropLeadingKeyword(line, keyword, at);
        if (level < 4) {
          storeAddressPart(table, 64, line);
          level = 4;
        }
        continue;
      }
    }
    int32_t at = has(line, federal) ? -1 : findKeyword(line, listOf(lists, "village"), keyword);
    if (at >= 0) {
      dropLeadingKeyword(line, keyword, at);
      if (level < 5) {
        storeAddressPart(table, 77, line);
        level = 5;
      }
      continue;
    }
    bool houseStep = true;
    if (!streetFound && (at = findKeyword(line, listOf(lists, "street"), keyword)) >= 0) {
      // "ПЕР" opening a longer word is no lane: the line may hold house parts.
      const bool laneWord = lanePos != std::u16string::npos && lanePos >= 1 && lanePos + lane.size() + 2 <= line.size() &&
                            static_cast<size_t>(at) == lanePos;
      const char16_t next = laneWord ? line[lanePos + lane.size()] : u' ';
      if (!(laneWord && next != u' ' && next != u':' && next != u'.')) {
        houseStep = false;
        dropLeadingKeyword(line, keyword, at);
        if (level <= 5) {
          storeAddressPart(table, 76, line);
          level = 6;
          streetFound = true;
        }
      }
    }
    if (!houseStep) continue;
    if (level < 7 && storeHouseParts(table, line, lexData)) {
      level = 7;
      continue;
    }
    if (wordCount(line) == 1 && !has(line, u".") && !has(line, u":") && u >= 1 && u <= lines.size() / 2) {
      if (table.size() >= 2 && !table.back().values.empty()) {
        LexFieldValue& last = table.back().values.front();
        size_t first = line.find_first_not_of(u' ');
        last.text += u" " + line.substr(first, line.find_last_not_of(u' ') - first + 1);
      }
      continue;
    }
    if (u > 3 || hasService) {
      storeAuthority(table, lines, u);
      return;
    }
  }
}

int32_t placeType(const std::u16string& word, const LexDataJson& lexData) {
  static const std::pair<const char*, int32_t> kTypes[] = {
      {"country", 263}, {"region", 262}, {"district", 74}, {"city", 261}, {"village", 261}};
  for (const auto& [name, type] : kTypes)
    for (const std::u16string& keyword : listOf(lexData.placeOfBirthBelarus, name))
      if (keyword == word) return type;
  for (const std::u16string& keyword : lexData.placeOfBirthBelarusAll)
    if (keyword == word) return 261;
  return 0;
}

void splitPlace(LexFieldTable& table, const LexDataJson& lexData, const std::u16string& text) {
  size_t partStart = 0;
  int32_t partType = 0;
  const auto store = [&](size_t end, int32_t type) {
    std::u16string part = text.substr(partStart, end - partStart);
    const size_t first = part.find_first_not_of(u' ');
    if (type != 0 && first != std::u16string::npos) storeAddressPart(table, type, part.substr(first));
  };
  size_t wordStart = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    const char16_t c = end ? u'\0' : text[i];
    if (!end && c != u'/' && c != u',' && c != u' ') continue;
    if (i > wordStart) {
      const int32_t type = placeType(text.substr(wordStart, i - wordStart), lexData);
      if (type != 0) {
        if (partType == 0) {
          partType = type;
        } else {
          store(wordStart, partType);
          partStart = wordStart;
          partType = type;
        }
      }
    }
    wordStart = i + 1;
    if (end || c == u'/' || c == u',') {
      store(i, end && partType == 0 ? 261 : partType);
      partStart = i + 1;
      partType = 0;
    }
  }
}

}  // namespace

int32_t findKeyword(const std::u16string& text, const std::vector<std::u16string>& keywords, std::u16string& found) {
  for (const std::u16string& keyword : keywords) {
    if (keyword.empty()) continue;
    const size_t at = text.find(keyword);
    if (at == std::u16string::npos) continue;
    found = keyword;
    if (keyword.size() >= 3 || keyword.back() == u'.') return static_cast<int32_t>(at);
    const size_t end = at + keyword.size();
    if (end + 1 >= text.size()) return -1;
    const char16_t next = text[end];
    return next == u' ' || next == u':' || next == u',' ? static_cast<int32_t>(at) : -1;
  }
  return -1;
}

void storeAddressPart(LexFieldTable& table, int32_t fieldType, std::u16string text) {
  const size_t colon = text.find(u':');
  if (colon != std::u16string::npos && text.size() - colon - 1 >= 2) text.erase(0, colon + 1);
  size_t first = 0;
  while (first < text.size() && (text[first] == u' ' || text[first] == u'.' || text[first] == u':' || text[first] == u'-'))
    ++first;
  text.erase(0, first);
  while (!text.empty() && (text.back() == u',' || text.back() == u' ')) text.pop_back();
  if (text.empty()) return;
  const int32_t key = MakeFieldTypeWord(fieldType, kRussian);
  if (table.find(key)) return;
  table.emplace_back();
  table.back().fieldType = key;
  LexFieldValue& value = table.back().appendValue(17, 0, nullptr);
  value.text = text;
  value.date = -1;
}

void parseRussianStamp(LexFieldTable& table, LexDataJson& lexData, LexDataMT& runContext) {
  common::log::function_scope fs_("Lex::parseRussianStamp");
  try {
    if (getRuleFieldTypes(runContext, "RUS_STAMP").empty()) return;
    if (lexData.russiaStampAll.empty()) loadTranslateTables(lexData);
    const LexField* stamp = table.find(MakeFieldTypeWord(50, kRussian));
    if (!stamp || stamp->values.empty()) return;
    const std::u16string text = stamp->values.front().text;
    parseStamp(table, lexData, text);
  } catch (const std::exception& error) {
    fs_.log(3, "stamp not read: {}", std::string(error.what()));
  }
}

void splitPlaceOfBirthBlr(LexFieldTable& table, LexDataJson& lexData, LexDataMT& runContext) {
  common::log::function_scope fs_("Lex::splitPlaceOfBirthBlr");
  try {
    if (getRuleFieldTypes(runContext, "CONV_FT6_BLR").empty()) return;
    if (lexData.placeOfBirthBelarusAll.empty()) loadTranslateTables(lexData);
    const LexField* place = table.find(MakeFieldTypeWord(6, kRussian));
    if (!place || place->values.empty()) return;
    const std::u16string text = StringUtils::ReplaceAll(place->values.front().text, u"^", u" ");
    if (text.size() <= 4) return;
    splitPlace(table, lexData, text);
  } catch (const std::exception& error) {
    fs_.log(3, "place of birth not split: {}", std::string(error.what()));
  }
}

}  // namespace Lex
