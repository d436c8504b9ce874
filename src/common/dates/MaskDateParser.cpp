// Reading day, month and year out of a recognised date text by the tokens of
// its mask, with the repair of filler characters and of digits that drifted
// into the neighbouring token.
#include "common/dates/MaskDateParser.h"

#include <cctype>
#include <cstdlib>

#include "common/dates/DateUtils.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"

namespace dateutils {
namespace {

bool Contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

bool DigitsAndXOnly(const std::string& part) {
  for (char c : part)
    if (!(c >= '0' && c <= '9') && c != 'X') return false;
  return true;
}

bool DigitsOnly(const std::string& part) {
  for (char c : part)
    if (!(c >= '0' && c <= '9')) return false;
  return true;
}

int32_t ReadInt(const std::string& part) { return static_cast<int32_t>(std::strtol(part.c_str(), nullptr, 10)); }

// The text without trailing control characters and trailing bytes of
// multi-byte UTF-8 characters.
std::string TrimTrailing(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (std::isalnum(c) || (c >= 0x20 && c <= 0x7F)) break;
    --end;
  }
  return text.substr(0, end);
}

// Cuts the work text into one part per token; stops early when a token cannot
// be placed. The work text keeps what was not taken.
void SplitByTokens(std::string& work, const std::string& mask, const MaskTokenTable& tokens,
                   std::vector<std::string>& parts) {
  const bool mayShift = Contains(mask, "D_DD") || Contains(mask, "VARIOUS");
  for (size_t i = 0; i < tokens.names.size(); ++i) {
    if (tokens.names[i].empty()) continue;
    for (;;) {
      std::smatch match;
      if (!std::regex_search(work, match, tokens.patterns[i])) break;  // next token
      const std::string matched = match.str();
      if (!matched.empty()) parts.push_back(matched);
      const bool placed = work.empty() || (!matched.empty() && work.rfind(matched, 0) == 0);
      if (!placed) {
        if (i > 0 && parts.size() >= 2 && !matched.empty()) {
          // Characters before the match belong to the previous token.
          parts[parts.size() - 2] += work.substr(0, work.find(matched));
        } else if (i > 0 && matched.empty() && !parts.empty() && mayShift) {
          parts.back() += work[0];
          work.erase(0, 1);
          continue;  // the same token again
        } else {
          return;
        }
      }
      work = match.suffix().str();
      if (work.empty()) return;
      work.erase(0, work.find_first_not_of('\0'));
      break;
    }
  }
}

}  // namespace

int32_t ParseDateWithTokens(const std::string& text, const std::string& mask,
                            const MaskTokenTable& tokens, const DateSubFieldLookup& subField,
                            int32_t& day, int32_t& month, int32_t& year, bool& fillerReplaced,
                            bool& monthDefaulted, int32_t lcid) {
  std::string work = TrimTrailing(text);
  std::vector<std::string> parts;
  SplitByTokens(work, mask, tokens, parts);

  const size_t tokenCount = tokens.names.size();
  const bool singlePlaceholder =
      mask == "{YEAR}" || mask == "{YEAR_DD}" || mask == "{MONTH}" || mask == "{MONTH_DD}";
  if (parts.size() != tokenCount || (parts.size() == 1 && !singlePlaceholder)) {
    std::string filler;
    if (Contains(text, "<<"))
      filler = "<<";
    else if (Contains(text, "XX"))
      filler = "XX";
    else if (Contains(mask, "STRINGS_DEF"))
      return kParseNoFit;
    else if (Contains(mask, "TEXT") || Contains(mask, "STRING") || Contains(mask, "WORD"))
      return kParseFreeText;
    else
      return kParseNoFit;
    if (text.rfind(filler, 0) == 0 && mask.rfind("{YEAR", 0) == 0) return kParseLeadingFiller;

    work = text;
    for (size_t pos = 0; (pos = work.find(filler, pos)) != std::string::npos; pos += 2)
      work.replace(pos, filler.size(), "01");
    parts.clear();
    for (size_t i = 0; i < tokenCount; ++i) {
      if (tokens.names[i].empty()) continue;
      std::smatch match;
      if (!std::regex_search(work, match, tokens.patterns[i])) continue;
      parts.push_back(match.str());
      work = match.suffix().str();
    }
    if (parts.size() != tokenCount) return kParseBadValue;
    fillerReplaced = true;
  }
  if (parts.empty() || !work.empty()) return kParseNoFit;

  int32_t era = 0;
  for (size_t i = 0; i < tokenCount && i < parts.size(); ++i) {
    if (tokens.subFieldIndexes[i] == -1) continue;
    const DateSubField* definition = subField(tokens.subFieldIndexes[i]);
    if (definition == nullptr) continue;
    const std::string& part = parts[i];
    switch (definition->role) {
      case kRoleDay:
        if (!DigitsAndXOnly(part)) return kParseBadValue;
        if (part.find('X') == std::string::npos) {
          day = ReadInt(part);
          if (day > 31) day = -1;
        }
        break;
      case kRoleMonth:
        if (!DigitsAndXOnly(part)) {
          std::u16string name = StringUtils::ToUpperStringForLcid(Utf8ToWStr(part), lcid);
          for (size_t k = 0; k < definition->alternatives.size(); ++k) {
            if (StringUtils::ToUpperStringForLcid(Utf8ToWStr(definition->alternatives[k]), lcid) == name) {
              month = static_cast<int32_t>(k + 1);
              break;
            }
          }
          while (month > 12) month -= 12;
          if (month == 0) return kParseBadValue;
        } else if (part.find('X') == std::string::npos) {
          month = ReadInt(part);
        }
        if (month == 0 || month == -1) {
          month = 1;
          monthDefaulted = true;
        }
        if (month > 12 && month != 99) return kParseBadValue;
        break;
      case kRoleYear:
        if (!DigitsOnly(part)) return kParseBadValue;
        year = ReadInt(part);
        if (year < -1 || (lcid == 1054 && static_cast<uint32_t>(year) > 2643u)) year = -1;
        break;
      default:
        if (definition->role == 0 && definition->lcid == 1041) era = JapaneseEraIndex(part);
        break;
    }
  }
  if (era != 0) year = JapaneseEraToGregorianYear(year, era);
  return kParseOk;
}

}  // namespace dateutils
