// Shared services of the lexical steps and rules.
#include "lex/LexRules.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/masks/field_mask.h"
#include "lex/LexDates.h"
#include "lex/rules/LexDerivedFields.h"

namespace Lex {
namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\0'; }

void trimSpaces(std::u16string& text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) {
    text.clear();
    return;
  }
  text.erase(text.find_last_not_of(u' ') + 1);
  text.erase(0, first);
}

}  // namespace

std::string getMaskFunctionArgument(const std::string& mask, int32_t functionId) {
  std::string copy = mask;
  std::map<int32_t, std::string> functions;
  ParseMaskFunctionList(copy, functions);
  const auto it = functions.find(functionId);
  return it == functions.end() ? std::string() : it->second;
}

int32_t getNormalizedFieldText(const TDocVisualExtendedField& field, std::u16string& text) {
  text.clear();
  if (!field.Buf_Text || field.Buf_Length <= 0) return 1;
  // Buf_Length counts the terminator; never read past it, and stop at the
  // first NUL within it.
  const size_t limit = static_cast<size_t>(field.Buf_Length);
  size_t length = 0;
  while (length < limit && field.Buf_Text[length] != '\0') ++length;
  text = Utf8ToWStr(std::string(field.Buf_Text, length));
  bool blank = true;
  for (char16_t c : text)
    if (!isBlank(c) && c != u'<') blank = false;
  if (field.wFieldType == 36)
    text.erase(std::remove_if(text.begin(), text.end(), isBlank), text.end());
  else
    normalizeSpaces(text);
  return blank ? 1 : 0;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

void normalizeSpaces(std::u16string& text) {
  std::replace(text.begin(), text.end(), u'\0', u' ');
  trimSpaces(text);
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u' ' && !out.empty() && out.back() == u' ') continue;
    out.push_back(c);
  }
  text = std::move(out);
}

void trimNonAlphanumericEnds(std::string& text) {
  const auto trimmed = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 128 && !std::isalnum(u);
  };
  while (!text.empty() && trimmed(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && trimmed(text[first])) ++first;
  text.erase(0, first);
}

void registerDerivedType(LexDataMT& data, int32_t sourceType, int32_t newType) {
  for (std::vector<int32_t>* list : {&data.lowProbabilityWords, &data.colourMarkWords})
    if (std::find(list->begin(), list->end(), sourceType) != list->end()) list->push_back(newType);
}

std::string sexFromMonthCode(const std::string& text) {
  const int32_t number = readLeadingInt(text);
  if (number >= 1 && number <= 12) return "M";
  if (number >= 51 && number <= 62) return "F";
  return {};
}

void expandThreeDigitYear(std::string& text, std::string& mask) {
  const size_t at = mask.find("YYY");
  // A mask that already has a four-digit year is left alone: widening its
  // "YYY" would give five year letters and a five-digit year.
  if (at == std::string::npos || text.size() != mask.size() || mask.compare(at, 4, "YYYY") == 0) return;
  const std::string digits = text.substr(at + 1, 2);
  if (!std::isdigit(static_cast<unsigned char>(digits[0])) || !std::isdigit(static_cast<unsigned char>(digits[1])))
    return;
  int32_t year = std::stoi(digits);
  int32_t century = -1;
  expandTwoDigitYear(year, 1, 1, false, 101, century, 0);
  text.replace(at, 3, std::to_string(year));
  mask.replace(at, 3, "YYYY");
}

std::string translateEyesColor(const std::string& text, const LexDataJson& config) {
  std::string key = text;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  trimNonAlphanumericEnds(key);
  if (key.empty()) return {};
  return getSectionText(config.root, "EyesColor", key);
}

int32_t completedYears(int64_t fromDay, int64_t toDay) {
  if (fromDay <= 0 || toDay <= 0 || toDay < fromDay) return -1;
  const std::tm from = dateutils::DaysToTm(static_cast<int32_t>(fromDay));
  const std::tm to = dateutils::DaysToTm(static_cast<int32_t>(toDay));
  int32_t years = to.tm_year - from.tm_year;
  if (to.tm_mon < from.tm_mon || (to.tm_mon == from.tm_mon && to.tm_mday < from.tm_mday)) --years;
  return years;
}

namespace {

const LexFieldValue* firstDated(const LexField& field, int32_t containerType) {
  for (const LexFieldValue& value : field.values)
    if (value.date > 0 && (containerType < 0 || value.containerType == containerType)) return &value;
  return nullptr;
}

LexFieldValue ageValue(const LexFieldValue& from, int32_t years) {
  LexFieldValue value;
  value.containerType = from.containerType;
  value.pageIndex = from.pageIndex;
  value.mergeFlag = from.mergeFlag;
  value.generated = 1;
  if (years >= 0) value.text = Utf8ToWStr(std::to_string(years));
  return value;
}

}  // namespace

// The ages of the first birth value, through the routines of the derived
// fields.
LexFieldValue ageAtDate(const LexField& birth, const LexField& second, bool sameSource) {
  const LexFieldValue* born = firstDated(birth, -1);
  if (!born) return {};
  LexField first, target;
  first.values.push_back(*born);
  makeYearsBetween(first, second, target, !sameSource);
  if (target.values.empty()) return ageValue(*born, -1);
  target.values.front().generated = 1;
  return target.values.front();
}

LexFieldValue ageToday(const LexField& birth) {
  const LexFieldValue* born = firstDated(birth, -1);
  if (!born) return {};
  LexField first, target;
  first.values.push_back(*born);
  makeYearsSince(first, target, 0);
  if (target.values.empty()) return ageValue(*born, -1);
  target.values.front().generated = 1;
  return target.values.front();
}

}  // namespace Lex
