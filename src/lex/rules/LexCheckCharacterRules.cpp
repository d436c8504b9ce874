// Check characters of fiscal codes, personal numbers and card numbers.
#include <algorithm>
#include <string>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexPersonalNumbers.h"

namespace Lex {

namespace {
int32_t itaOdd(char c) {
  static const int32_t odd[26] = {1,  0,  5, 7, 9, 13, 15, 17, 19, 21, 2,  4,  18,
                                  20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
  if (c >= 'A' && c <= 'Z') return odd[c - 'A'];
  if (c >= '0' && c <= '9') return odd[c - '0'];
  return 0;
}
int32_t itaEven(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0';
  return 0;
}
}  // namespace

void checkItaPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  std::string code = pn::utf8(value.text);
  code.erase(std::remove(code.begin(), code.end(), '\0'), code.end());
  if (code.size() <= 15) return;
  if (code.size() > 16) {
    const size_t caret = code.find('^');
    if (caret == std::string::npos) return;
    code = code.substr(0, caret);
  }
  if (code.size() != 16) return;
  int32_t sum = 0;
  for (size_t i = 0; i < 15; ++i) sum += i % 2 == 0 ? itaOdd(code[i]) : itaEven(code[i]);
  raiseStatus(value.status, code[15] == static_cast<char>('A' + sum % 26) ? 1 : 10);
}

void checkDigitBlr(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::string c = pn::utf8(value.text);
  setStatus(value.status, 15);
  if (c.size() <= 13) return;
  auto digit = [&](size_t i) { return c[i - 1] >= '0' && c[i - 1] <= '9' ? c[i - 1] - '0' : -100; };
  auto two = [&](size_t i) { return digit(i) * 10 + digit(i + 1); };
  const char first = c[0];
  if (first >= '1' && first <= '6') {
    const int32_t month = two(4), day = two(2), year = two(6);
    if (month < 1 || month > 12 || day < 1 || day > 31) return;
    if ((first == '1' || first == '2') && year < 90) return;
    if ((first == '5' || first == '6') && (year < 0 || year > dateutils::Today().tm_year % 100)) return;
    if (std::string("ABCHKEM").find(c[7]) == std::string::npos) return;
  } else if (first == '7') {
    if (c[7] != 'A') return;
  } else {
    return;
  }
  setStatus(value.status, 0);
  static const int32_t weights[13] = {7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7};
  int32_t sum = 0;
  for (size_t i = 0; i < 13; ++i) {
    const bool letter = i == 7 || i == 11 || i == 12;
    sum += weights[i] * (static_cast<unsigned char>(c[i]) - (letter ? 55 : 48));
  }
  const int32_t r = sum % 10;
  setStatus(value.status, r >= 0 && c[13] == static_cast<char>('0' + r) ? 1 : 10);
}

void checkChnPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  std::u16string c = pn::without(value.text, u"()");
  if (c.empty()) {
    setStatus(value.status, 15);
    return;
  }
  const char16_t check = c.back();
  c.pop_back();
  if (c.size() != 7 && c.size() != 8) {
    setStatus(value.status, 15);
    return;
  }
  static const std::u16string alphabet = u"123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto worth = [&](char16_t ch) {
    const size_t at = alphabet.find(ch);
    return at == std::u16string::npos ? 0 : static_cast<int32_t>(at) + 1;
  };
  int32_t sum = 0;
  size_t i = 0;
  if (c.size() == 8) {
    sum += 9 * worth(c[0]);
    i = 1;
  } else {
    sum += 324;  // a leading space worth 36, weight 9
  }
  for (int32_t weight = 8; i < c.size(); ++i, --weight) sum += weight * worth(c[i]);
  const int32_t checkValue = 11 - sum % 11;
  const std::u16string expected = checkValue == 11   ? u"0"
                                  : checkValue == 10 ? u"A"
                                                     : Utf8ToWStr(std::to_string(checkValue));
  raiseStatus(value.status, std::u16string(1, check) == expected ? 1 : 10);
}

void checkDigitChe(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string c = pn::trimmed(value.text);
  if (c.size() != 13 || c.compare(0, 3, u"756") != 0) {
    setStatus(value.status, 15);
    return;
  }
  int32_t sum = 0;
  for (size_t i = 0; i < 12; ++i) sum += ruleDigitValue(c[i]) * (i % 2 == 0 ? 1 : 3);
  const int32_t check = sum % 10 == 0 ? 0 : 10 - sum % 10;
  raiseStatus(value.status, c[12] == static_cast<char16_t>(u'0' + check) ? 1 : 12);
}

void checkAusMC(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string c = pn::without(value.text, u" ");
  if (c.size() != 10) {
    setStatus(value.status, 15);
    return;
  }
  const int32_t sum = weightedDigitSum(c.substr(0, 8), {1, 3, 7, 9, 1, 3, 7, 9});
  raiseStatus(value.status, c[8] == static_cast<char16_t>(u'0' + sum % 10) ? 1 : 10);
}

}  // namespace Lex
