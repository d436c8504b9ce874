// Identity and personal numbers checked by their check digit alone: Croatia,
// India, Thailand, the Netherlands, Turkey, Ecuador, Bahrain, Uruguay, Saudi
// Arabia, and the last four digits of an Indian document number.
#include "common/text/StringUtils.h"
#include "lex/rules/LexPersonalNumbers.h"

namespace Lex {

namespace {
bool digitsOfLength(const std::u16string& text, size_t length) { return text.size() == length && pn::allDigits(text); }
}  // namespace

bool verhoeffValid(const std::u16string& text) {
  static const int32_t d[10][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
                                    {2, 3, 4, 0, 1, 7, 8, 9, 5, 6}, {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
                                    {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
                                    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
                                    {8, 7, 6, 5, 9, 3, 2, 1, 0, 4}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
  static const int32_t p[8][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
                                   {5, 8, 0, 3, 7, 9, 6, 1, 4, 2}, {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
                                   {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
                                   {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};
  int32_t c = 0;
  size_t i = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it, ++i) c = d[c][p[i % 8][ruleDigitValue(*it)]];
  return c == 0;
}

void checkHrvPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  if (!digitsOfLength(value.text, 11)) {
    setStatus(value.status, 15);
    return;
  }
  raiseStatus(value.status, iso7064Mod11_10(value.text.substr(0, 10)) == ruleDigitValue(value.text[10]) ? 1 : 10);
}

void checkIndPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  if (!digitsOfLength(value.text, 12)) {
    setStatus(value.status, 15);
    return;
  }
  raiseStatus(value.status, verhoeffValid(value.text) ? 1 : 10);
}

void checkThaPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if (!digitsOfLength(c, 13)) {
    setStatus(value.status, 15);
    return;
  }
  int32_t s = 0;
  for (size_t i = 0; i < 12; ++i) s += static_cast<int32_t>(13 - i) * ruleDigitValue(c[i]);
  raiseStatus(value.status, (11 - s % 11) % 10 == ruleDigitValue(c[12]) ? 1 : 10);
}

void checkNldPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if (!digitsOfLength(c, 9)) {
    setStatus(value.status, 15);
    return;
  }
  const int32_t s = weightedDigitSum(c.substr(0, 8), {9, 8, 7, 6, 5, 4, 3, 2});
  raiseStatus(value.status, s % 11 == ruleDigitValue(c[8]) ? 1 : 10);
}

void checkTurPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if (digitsOfLength(c, 11) && c[0] != u'0') {
    auto dg = [&](size_t i) { return ruleDigitValue(c[i - 1]); };
    const int32_t odd = dg(1) + dg(3) + dg(5) + dg(7) + dg(9);
    const int32_t even = dg(2) + dg(4) + dg(6) + dg(8);
    const int32_t c10 = ((7 * odd - even) % 10 + 10) % 10;
    int32_t total = 0;
    for (size_t i = 1; i <= 10; ++i) total += dg(i);
    const int32_t c11 = total % 10;
    const std::u16string expected = {static_cast<char16_t>(u'0' + c10), static_cast<char16_t>(u'0' + c11)};
    raiseStatus(value.status, c.substr(9) == expected ? 1 : 10);
    return;
  }
  if (digitsOfLength(c, 10)) return;
  setStatus(value.status, 12);
}

void checkEcuPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  std::u16string c = value.text;
  if (c.size() < 10) return;
  if (c.size() > 10) {
    if (!digitsOfLength(c, 13) || c.compare(10, 3, u"001") != 0) {
      setStatus(value.status, 12);
      return;
    }
    c = c.substr(0, 10);
  }
  const int32_t s = luhnSum(c.substr(0, 9));
  // The ten-character form is not tested for digits (a letter counts 0 in the
  // sum), but a letter in the check position never verifies the number.
  raiseStatus(value.status, (10 - s % 10) % 10 == ruleDigitValue(c[9]) && isRuleDigit(c[9]) ? 1 : 10);
}

void checkBhrPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if (!digitsOfLength(c, 9)) {
    setStatus(value.status, 15);
    return;
  }
  const int32_t r = weightedDigitSum(c.substr(0, 8), {9, 8, 7, 6, 5, 4, 3, 2}) % 11;
  raiseStatus(value.status, (r < 2 ? 0 : 11 - r) == ruleDigitValue(c[8]) ? 1 : 10);
}

void checkUryPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if (!pn::allDigits(c) || c.size() < 7 || c.size() > 9) {
    setStatus(value.status, 15);
    return;
  }
  static const std::vector<int32_t> seven = {1, 2, 3, 4, 7, 6}, eight = {8, 1, 2, 3, 4, 7, 6},
                                    nine = {0, 8, 1, 2, 3, 4, 7, 6};
  const std::vector<int32_t>& weights = c.size() == 7 ? seven : c.size() == 8 ? eight : nine;
  const int32_t s = weightedDigitSum(c.substr(0, c.size() - 1), weights);
  raiseStatus(value.status, s % 10 == ruleDigitValue(c.back()) ? 1 : 10);
}

void checkSauPN(LexFieldList& list, LexFieldValue& value, int32_t word, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const int32_t type = FieldTypeOfWord(word), lcid = LcidOfWord(word);
  std::u16string c = value.text;
  if (lcid != 0) {
    if (LexField* plain = list.find(type))
      for (const LexFieldValue& other : plain->values)
        if (other.containerType == value.containerType && other.sourceField == value.sourceField) return;
    for (char16_t& ch : c) ch = StringUtils::ArabicDigitToAscii(ch);
  }
  c = pn::trimmed(c);
  int32_t b = 15;
  if (digitsOfLength(c, 10) && (c[0] == u'1' || c[0] == u'2')) b = luhnSum(c) % 10 == 0 ? 1 : 10;
  raiseStatus(value.status, b);
  if (lcid == 0 && value.sourceField) {
    const int32_t sourceLcid = LcidOfWord(static_cast<int32_t>(value.sourceField->FieldType));
    if (sourceLcid != 0)
      if (LexFieldValue* twin = pn::companion(list, MakeFieldTypeWord(type, sourceLcid), value))
        if (twin->sourceField == value.sourceField) raiseStatus(twin->status, b);
  }
}

void compAadhaarCode(LexFieldList& list, LexFieldValue& value) {
  if (!digitsOfLength(value.text, 4)) {
    setStatus(value.status, 12);
    return;
  }
  LexField* numbers = list.find(2);
  if (!numbers) return;
  for (const LexFieldValue& number : numbers->values) {
    const bool equal = number.text.size() >= 4 && number.text.compare(number.text.size() - 4, 4, value.text) == 0;
    raiseStatus(value.status, equal ? 1 : 12);
  }
}

}  // namespace Lex
