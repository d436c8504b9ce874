// The frame of the named check rules: the shared check helpers, the
// dispatch of the 61 rule names over the fields the run lists for them, and
// the two comparisons several rules share (the personal-number check-digit
// field and a name segment of a licence number).
//
// Statuses: 0 not checked, 1 verified, 10 check digit wrong, 12 failed
// check, 15 wrong format. Raising stores the new status only when it is
// higher; setting stores it outright.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include "lex/LexData.h"

namespace Lex {

inline void raiseStatus(int32_t& status, int32_t to) {
  if (to > status) status = to;
}
inline void setStatus(int32_t& status, int32_t to) { status = to; }

// The sex value of the checked value's source compared with the letter (its
// status raised to 1 or 12), or a new sex value from the letter when the
// source has none.
void checkSexMF(LexFieldList& list, const std::u16string& letter, const LexFieldValue& value);
// Sum of digit x weight; 0 for an empty text, a non-digit or a length other
// than the weights'.
int32_t weightedDigitSum(const std::u16string& text, const std::vector<int32_t>& weights);
// Luhn sum from the first character: odd positions weigh 2 (a product of 10
// or more counts minus 9), even positions 1; non-digits count 0.
int32_t luhnSum(const std::u16string& text);
// (10 - luhnSum mod 10) mod 10, of the reversed payload when `reversed`
// (then the standard Luhn check digit).
int32_t luhnCheckDigit(std::u16string payload, bool reversed);
// 9..2 weights over the first eight characters, mod 11: 0 below 2, else
// 11 - r.
int32_t mod11DescendingDigit(const std::u16string& text);
// ISO 7064 MOD 11,10 check digit of ten digits; -1 for another length.
int32_t iso7064Mod11_10(const std::u16string& text);
// True when the low 8 bits of the character are '0'..'9'.
bool isRuleDigit(char16_t c);
int32_t ruleDigitValue(char16_t c);

// The check digit carried into (or checked against) the personal-number
// check-digit field (83) of the checked value's source.
void checkPersonalNumberCheckDigit(LexFieldList& list, const LexFieldValue& value, const std::u16string& digit);
// A segment of a licence number against the surname (8) or given names (9)
// of the checked value's source, from `offset`, padded with `pad`; the
// checked value's status is raised to 1 or 12.
void compareNameSegment(LexFieldList& list, LexFieldValue& value, int32_t nameType, const std::u16string& segment,
                        size_t offset, int64_t& counter, char16_t pad, bool mcAsMac);

// What a rule handler is handed. A handler may append values and fields;
// the dispatch keeps room for a few appends so that `value` stays valid,
// but a handler that appends more must not use `value` afterwards.
struct LexCheckCall {
  LexFieldList& list;
  LexFieldValue& value;
  LexDataMT& data;
  int32_t word;                // the FieldType word being walked
  const Json::Value& root;     // the parsed lexical configuration
  int32_t requiredLength = 0;  // the shared handler of two rules
};
using LexCheckRule = std::function<void(LexCheckCall&)>;

inline constexpr size_t kCheckRuleCount = 61;
// The rule names in the order they run.
const std::array<const char*, kCheckRuleCount>& checkRuleNames();

// Handlers by rule index (the order of checkRuleNames); an empty handler is
// a rule the module does not have yet: its values stay as they are.
struct LexCheckRules {
  std::array<LexCheckRule, kCheckRuleCount> handlers;
};
const LexCheckRules& builtCheckRules();

// For each rule name in order, each FieldType word the run lists under it
// (ascending), each value the field held when its walk began whose rules
// name the rule and whose text is not empty: the rule's handler.
void applyCheckRules(LexFieldList& list, LexDataMT& data, const Json::Value& root);
void applyCheckRules(LexFieldList& list, LexDataMT& data, const Json::Value& root, const LexCheckRules& rules);

}  // namespace Lex
