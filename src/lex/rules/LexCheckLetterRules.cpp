// Personal numbers that end in, or begin with, a check letter: Spain,
// Zimbabwe (with the district of registration), Singapore, Finland and
// Taiwan.
#include <cctype>

#include "common/text/UtfConvert.h"
#include "lex/LexDataJson.h"
#include "lex/LexDates.h"
#include "lex/rules/LexPersonalNumbers.h"

namespace Lex {

namespace {
bool asciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
}  // namespace

void checkEspPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if (c.size() != 9) return;
  std::u16string p = c.substr(0, 8);
  for (char16_t& ch : p) {
    if (ch == u'X') ch = u'0';
  }
  for (char16_t& ch : p) {
    if (ch == u'Y') ch = u'1';
  }
  for (char16_t& ch : p) {
    if (ch == u'Z') ch = u'2';
  }
  if (!pn::allDigits(p)) {
    setStatus(value.status, 12);
    return;
  }
  static const char16_t letters[] = u"TRWAGMYFPDXBNJZSQVHLCKE";
  raiseStatus(value.status, c[8] == letters[pn::number(p, 1, 8) % 23] ? 1 : 10);
}

void checkZwePN(LexFieldList& list, LexFieldValue& value, LexDataMT& data, const Json::Value& root) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  size_t letterAt = 0;
  while (letterAt < c.size() && !asciiLetter(c[letterAt])) ++letterAt;
  const bool good = c.size() > 7 && letterAt < c.size() && c.find(u'?') == std::u16string::npos &&
                    pn::allDigits(c.substr(0, letterAt)) && c[letterAt] >= u'A' && c[letterAt] <= u'Z';
  if (!good) {
    setStatus(value.status, 15);
    return;
  }
  static const char16_t letters[] = u"ZABCDEFGHJKLMNPQRSTVWXY";
  const std::u16string digits = c.substr(0, letterAt);
  int64_t n = 0;
  for (char16_t d : digits) n = (n * 10 + ruleDigitValue(d)) % 23;
  raiseStatus(value.status, c[letterAt] == letters[n] ? 1 : 10);
  const std::string district = getSectionText(root, "placeOfRegistrationZWE", pn::utf8(c.substr(0, 2)));
  // A source that already has a place of registration keeps its own.
  if (!district.empty() && !pn::companion(list, 69, value))
    LexFieldList::addDerivedValue(list, 69, nullptr, value, Utf8ToWStr(district), "{TEXT}");
}

char16_t sgpCheckLetter(const std::u16string& digits, char16_t prefix) {
  int32_t a = weightedDigitSum(digits, {2, 7, 6, 5, 4, 3, 2});
  if (prefix == u'G' || prefix == u'T') a += 4;
  if (prefix == u'M') a += 3;
  const int32_t index = 10 - a % 11;
  switch (prefix) {
    case u'S':
    case u'T':
      return u"ABCDEFGHIZJ"[index];
    case u'F':
    case u'G':
      return u"KLMNPQRTUWX"[index];
    case u'M':
      return u"KLJNPQRTUWX"[index];
    default:
      return 0;
  }
}

void checkSgpPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  const bool good = c.size() == 9 && std::u16string(u"SFTGM").find(c[0]) != std::u16string::npos && asciiLetter(c[8]) &&
                    pn::allDigits(c.substr(1, 7));
  if (!good) {
    setStatus(value.status, 15);
    return;
  }
  raiseStatus(value.status, c[8] == sgpCheckLetter(c.substr(1, 7), c[0]) ? 1 : 10);
  if (c[0] != u'S' && c[0] != u'T') return;
  LexFieldValue* birth = pn::companion(list, 5, value);
  if (!birth || birth->date < 1) return;
  if (birth->date <= 2439856) {
    LexFieldValue* place = pn::companion(list, 6, value);
    if (!place || place->text.empty()) return;
    std::string upper = pn::utf8(place->text);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::u16string allowed = upper == "SINGAPORE" ? u"01" : u"0123";
    if (allowed.find(c[1]) == std::u16string::npos) setStatus(value.status, 12);
    return;
  }
  pn::birthDate(list, value, data, c.substr(1, 2), "{YEAR_DD}", true, false, false);
}

char16_t finCheckChar(const std::u16string& text) {
  std::u16string digits = text;
  if (digits.size() != 6 && digits.size() >= 7) digits.erase(6, 1);
  if (!pn::allDigits(digits) || digits.empty()) return u'Z';
  int64_t r = 0;
  for (char16_t d : digits) r = (r * 10 + ruleDigitValue(d)) % 31;
  return u"0123456789ABCDEFHJKLMNPRSTUVWXY"[r];
}

void checkFinPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  std::u16string c = value.text;
  bool checkSign = true;
  if (c.size() == 10 && pn::allDigits(c.substr(0, 9))) {
    c.insert(6, 1, u'-');
    checkSign = false;
  } else if (c.size() != 11) {
    setStatus(value.status, 12);
    return;
  }
  if (data.isProcessAuth) raiseStatus(value.status, finCheckChar(c.substr(0, 10)) == c[10] ? 1 : 10);
  pn::birthDate(list, value, data, c.substr(0, 6), "{DAY}{MONTH_DD}{YEAR_DD}");
  if (checkSign && pn::allDigits(c.substr(4, 2))) {
    int32_t year = static_cast<int32_t>(pn::number(c, 5, 6));
    int32_t century = -1;
    expandTwoDigitYear(year, 1, 1, false, 101, century, 0);
    const char16_t* signs = year >= 1800 && year <= 1899   ? u"+"
                            : year >= 1900 && year <= 1999 ? u"-UVWXY"
                            : year >= 2000 && year <= 2099 ? u"ABCDEF"
                                                           : nullptr;
    if (signs && std::u16string(signs).find(c[6]) == std::u16string::npos && value.status != 10)
      setStatus(value.status, 12);
  }
  const std::u16string serial = c.substr(7, 3);
  if (pn::allDigits(serial)) checkSexMF(list, pn::number(serial, 1, 3) % 2 == 1 ? u"M" : u"F", value);
}

std::u16string twnLetterToDigits(const std::u16string& text) {
  static const int32_t codes[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                    22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};
  if (text.empty() || text[0] < u'A' || text[0] > u'Z') return text;
  return Utf8ToWStr(std::to_string(codes[text[0] - u'A'])) + text.substr(1);
}

void checkTwnPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if (c.size() != 10 || !asciiLetter(c[0]) || !pn::allDigits(c.substr(1))) {
    setStatus(value.status, 15);
    return;
  }
  const std::u16string t = twnLetterToDigits(c);
  int32_t verdict = 10;
  if (t.size() == 11 && pn::allDigits(t))
    verdict = weightedDigitSum(t, {1, 9, 8, 7, 6, 5, 4, 3, 2, 1, 1}) % 10 == 0 ? 1 : 10;
  raiseStatus(value.status, verdict);
  const std::u16string sex = c[1] == u'1' ? u"M" : c[1] == u'2' ? u"F" : u"X";
  if (value.status != 10) checkSexMF(list, sex, value);
}

}  // namespace Lex
