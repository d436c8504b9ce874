// The named check-rule frame and its shared helpers.
#include "lex/run/LexCheckRules.h"

#include <algorithm>

#include "lex/rules/LexNumberRules.h"
#include "lex/rules/LexPersonalNumbers.h"

namespace Lex {

// Runs the named check rules over a field list and supplies the digit, check-digit and name
// comparisons that they share. applyCheckRules walks the rule names in order, asks the run context
// which field words each one covers, and calls the handler at the same index for the values that
// list the rule. Handlers may append to the list they are checking, so references into it are
// renewed around each call. The helpers report through status codes, 1 for a match and 12 for a
// mismatch.
bool isRuleDigit(char16_t c) {
  const char low = static_cast<char>(c & 0xFF);
  return low >= '0' && low <= '9';
}

// Anything but a digit counts as 0 and does not stop a sum, so a caller that must refuse such text
// has to test isRuleDigit first, as weightedDigitSum does.
int32_t ruleDigitValue(char16_t c) { return isRuleDigit(c) ? (c & 0xFF) - '0' : 0; }

void checkSexMF(LexFieldList& list, const std::u16string& letter, const LexFieldValue& value) {
  // These are copied before anything is added, because value may itself live in the list and move
  // when it grows.
  const int32_t kind = value.containerType;
  const int32_t page = value.pageIndex;
  const uint8_t mergeFlag = value.mergeFlag;
  const int32_t status = value.status == 1 ? 1 : 0;
  if (LexField* sex = list.find(12)) {
    for (LexFieldValue& other : sex->values)
      if (other.containerType == kind) {
        raiseStatus(other.status, other.text == letter ? 1 : 12);
        return;
      }
  }
  list.addDateValue(12, kind, nullptr, letter, "Sex_MF", page, mergeFlag, status, -1, 0);
}

// 0 is also the answer for empty text, a length that differs from the weights, or a character that
// is no digit, so callers cannot tell these from a true sum of 0. "123" with weights 3, 2, 1 gives
// 3 + 4 + 3 = 10.
int32_t weightedDigitSum(const std::u16string& text, const std::vector<int32_t>& weights) {
  if (text.empty() || text.size() != weights.size()) return 0;
  int32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isRuleDigit(text[i])) return 0;
    sum += ruleDigitValue(text[i]) * weights[i];
  }
  return sum;
}

int32_t luhnSum(const std::u16string& text) {
  int32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int32_t product = ruleDigitValue(text[i]) * (i % 2 == 0 ? 2 : 1);
    // Subtracting 9 equals adding the two digits of the product: 7 doubled is 14, which counts as
    // 5.
    if (product >= 10) product -= 9;
    sum += product;
  }
  return sum;
}

// Doubling starts at the first character, so reversed makes it start at the last one, which
// matters for an even length. "7992739871" sums to 67 when reversed and gives 3; unreversed it
// sums to 56 and gives 4. The outer remainder turns 10 into 0.
int32_t luhnCheckDigit(std::u16string payload, bool reversed) {
  if (reversed) std::reverse(payload.begin(), payload.end());
  return (10 - luhnSum(payload) % 10) % 10;
}

// The first eight characters weigh 9 down to 2 and later ones are ignored. "12345678" sums to 156,
// which leaves 2 modulo 11 and gives 9; remainders 0 and 1 both give 0.
int32_t mod11DescendingDigit(const std::u16string& text) {
  int32_t sum = 0;
  for (size_t i = 0; i < 8 && i < text.size(); ++i) sum += (9 - static_cast<int32_t>(i)) * ruleDigitValue(text[i]);
  const int32_t r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

int32_t iso7064Mod11_10(const std::u16string& text) {
  if (text.size() != 10) return -1;
  int32_t p = 10;
  for (char16_t c : text) {
    int32_t s = (p + ruleDigitValue(c)) % 10;
    // Replacing 0 by 10 keeps p between 1 and 10, since twice a number from 1 to 10 is never
    // divisible by 11. A first digit 0 gives s = 10 and p = 20 % 11 = 9.
    if (s == 0) s = 10;
    p = (2 * s) % 11;
  }
  return (11 - p) % 10;
}

void checkPersonalNumberCheckDigit(LexFieldList& list, const LexFieldValue& value, const std::u16string& digit) {
  const int32_t kind = value.containerType;
  const int32_t page = value.pageIndex;
  const int32_t checkedStatus = value.status;
  if (LexField* field = list.find(83)) {
    for (LexFieldValue& other : field->values)
      if (other.containerType == kind) {
        // The comparison starts from the status of the number itself, so the digit's result also
        // carries what was already found out about that number.
        int32_t s = checkedStatus;
        raiseStatus(s, digit == other.text ? 1 : 12);
        raiseStatus(other.status, s);
        return;
      }
  }
  LexField& field = list[LexField::findOrAdd(list, 83)];
  LexFieldValue& added = field.appendValue(kind, page, nullptr);
  added.appendWord(digit);
  added.mask = "{W}";
  added.date = -1;
  raiseStatus(added.status, checkedStatus);
}

// Compares a piece of a number with the same stretch of each name from the same container type.
// For surnames (8) spaces are dropped, and mcAsMac reads "MCDONALD" as "MACDONALD". An offset
// beyond the name falls back to the whole name, and short parts are filled with pad.
void compareNameSegment(LexFieldList& list, LexFieldValue& value, int32_t nameType, const std::u16string& segment,
                        size_t offset, int64_t& counter, char16_t pad, bool mcAsMac) {
  LexField* field = list.find(nameType);
  if (!field) return;
  for (const LexFieldValue& nameValue : field->values) {
    if (nameValue.containerType != value.containerType) continue;
    std::u16string name = nameValue.text;
    if (nameType == 8) {
      if (mcAsMac && name.compare(0, 2, u"MC") == 0) name.insert(1, 1, u'A');
      name.erase(std::remove(name.begin(), name.end(), u' '), name.end());
    }
    std::u16string part = offset < name.size() ? name.substr(offset, segment.size()) : name;
    std::u16string expected = segment;
    const size_t i = segment.size();
    const size_t j = part.size();
    // With a blank pad, characters further than one place past the name's end are cut from the
    // expected text and counted. For "AB XY" and the name "AB", X and Y are cut, counter grows by
    // 2, and "AB " matches the padded name.
    if (j < i && segment.back() != pad && pad == u' ' && j + 1 < i) {
      for (size_t k = i - 1; k >= j + 1; --k) {
        if (segment[k] != u' ') {
          ++counter;
          expected.pop_back();
        }
        if (k == 0) break;
      }
    }
    while (part.size() < expected.size()) part += pad;
    raiseStatus(value.status, part == expected ? 1 : 12);
  }
}

// The position of a name is also the index of its handler, so a reordering here must be matched
// where handlers are bound. The array must be filled completely: a missing entry would be a null
// pointer, from which applyCheckRules builds a std::string.
const std::array<const char*, kCheckRuleCount>& checkRuleNames() {
  static const std::array<const char*, kCheckRuleCount> names = {
      "CHECK_GBR_PN",  "CHECK_DIGIT_CHE", "CHECK_DIGIT_BLR", "CHECK_PESEL",   "CHECK_KOR",         "CHECK_ALB_NMB",
      "CHECK_LTU_NMB", "CHECK_MEX_PN",    "CHECK_MEX_VK",    "CHECK_ESP_PN",  "CHECK_CHL_PN",      "CHECK_PRT_PN",
      "CHECK_BRA_TN",  "CHECK_CHN_DN",    "CHECK_SWE_PN",    "CHECK_ZWE_PN",  "CHECK_CZE_PN",      "CHECK_BGR_PN",
      "CHECK_MKD_PN",  "CHECK_BIH_PN",    "CHECK_BEL_PN",    "CHECK_ZAF_PN",  "CHECK_HRV_PN",      "CHECK_FIN_PN",
      "CHECK_LVA_PN",  "CHECK_NLD_PN",    "CHECK_TUR_PN",    "CHECK_NOR_PN",  "CHECK_SVN_PN",      "CHECK_MNE_PN",
      "CHECK_SRB_PN",  "CHECK_ROU_PN",    "CHECK_EST_PN",    "CHECK_ISL_PN",  "CHECK_KAZ_PN",      "CHECK_TWN_PN",
      "CHECK_SGP_PN",  "CHECK_ARE_PN",    "CHECK_CAN_PN",    "CHECK_IND_PN",  "CHECK_THA_PN",      "CHECK_CHN_PN",
      "CHECK_AUS_MC",  "CHECK_ITA_PN",    "CHECK_MUS_PN",    "CHECK_ECU_PN",  "CHECK_KWT_PN",      "CHECK_QAT_PN",
      "CHECK_USA_PN",  "COMP_AADHAAR_CODE", "VALID_CHN_AGE", "CHECK_PRT_DN",  "CHECK_USA_DD",      "CHECK_SAU_PN",
      "CHECK_URY_PN",  "CHECK_BHR_PN",    "CHECK_IRN_PN",    "CHECK_NAM_PN",  "CHECK_ISR_PN",      "CHECK_DOM_PN",
      "CHECK_SWZ_PN"};
  return names;
}

const LexCheckRules& builtCheckRules() {
  // Rules not bound here are not part of the module yet: their values stay
  // unchecked.
  static const LexCheckRules rules = [] {
    LexCheckRules table;
    bindPersonalNumberRules(table);
    bindNumberRules(table);
    return table;
  }();
  return rules;
}

void applyCheckRules(LexFieldList& list, LexDataMT& data, const Json::Value& root) {
  applyCheckRules(list, data, root, builtCheckRules());
}

void applyCheckRules(LexFieldList& list, LexDataMT& data, const Json::Value& root, const LexCheckRules& rules) {
  const auto& names = checkRuleNames();
  for (size_t r = 0; r < names.size(); ++r) {
    const std::string name = names[r];
    const std::set<int32_t> words = getTypeCustomParam(data, name);
    if (words.empty()) continue;
    const LexCheckRule& handler = rules.handlers[r];
    if (!handler) continue;
    const int32_t requiredLength = name == "CHECK_ISR_PN" ? 9 : name == "CHECK_DOM_PN" ? 11 : 0;
    // std::set orders the words as signed 32-bit numbers.
    for (int32_t word : words) {
      LexField* field = list.find(word);
      if (!field) continue;
      // The count is fixed beforehand, so values that handlers append to this field are not
      // checked in the same pass.
      const size_t count = field->values.size();
      for (size_t i = 0; i < count; ++i) {
        // Found again each time, because the previous handler may have moved or shortened the
        // field.
        field = list.find(word);
        if (!field || i >= field->values.size()) break;
        LexFieldValue& value = field->values[i];
        if (value.text.empty() || std::find(value.rules.begin(), value.rules.end(), name) == value.rules.end())
          continue;
        // Room for the values and fields a handler appends.
        field->values.reserve(field->values.size() + 8);
        list.reserve(list.size() + 8);
        // Either reserve may have moved the storage, so value is no longer usable and the call
        // takes its reference from the renewed field. That reference stays good while a handler
        // adds at most eight values to this field and eight fields to the list.
        field = list.find(word);
        LexCheckCall call{list, field->values[i], data, word, root, requiredLength};
        handler(call);
      }
    }
  }
}

}  // namespace Lex
