// Date cross-checks, plausibility checks of single values and the fixed
// value lists.
#include "lex/run/LexValueChecks.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "face/CountriesUtils.h"
#include "lex/LexDates.h"
#include "procmgr/container_helpers.h"
#include "results/rcl_holder.h"
#include "results/sub_fields.h"

namespace Lex {

namespace {

// Judges values that are already in the field list and writes the verdict into their status, where
// 1 stands for passed and 10, 11, 12 and 14 for different failures. Some checks go through raise,
// which never lowers a status, while others assign and so replace an earlier verdict; this matters
// when the order of the checks changes. Dates are compared as whole day numbers, and values
// without a date are skipped. The rule names that a value carries decide which custom rules apply
// to it, and the allowed texts may come from the sub-field table.
constexpr int64_t kSerialZeroDay = 2415019;  // 1899-12-30

// Keeps the higher status: a pass with 1 lifts a 0 but cannot hide an earlier 12.
void raise(int32_t& status, int32_t to) { status = std::max(status, to); }

bool isLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Day of the year of a month (1..12) and day in the common year 2013; a
// 29 February counts as 28 February. -1 for a day the month does not have.
int32_t dayOfCommonYear(int32_t month, int32_t day) {
  // Days before each month, so 10 March is 59 + 10 = 69.
  static const int32_t kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  static const int32_t kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return -1;
  if (month == 2 && day == 29) day = 28;
  if (day < 1 || day > kLength[month - 1]) return -1;
  return kBefore[month - 1] + day;
}

// Only the first chip value is looked at. When it has no date the result is null, even if a later
// chip value has one. The pointer leads into the field's values, so the caller can set a status
// through it.
LexFieldValue* firstChipDated(LexField* field) {
  if (!field) return nullptr;
  for (LexFieldValue& v : field->values)
    if (v.containerType == lexsource::kChip) return v.date >= 1 ? &v : nullptr;
  return nullptr;
}

std::u16string upperAscii(std::u16string text) {
  for (char16_t& c : text) c = StringUtils::ToUpperWChar(c);
  return text;
}

// The right-to-left mark is invisible but would make two texts that look alike compare unequal.
// applyStaticRules removes it from the value and from the literal texts of a rule.
std::u16string withoutRtlMark(std::u16string text) {
  text.erase(std::remove(text.begin(), text.end(), u'\u200F'), text.end());
  return text;
}

// Only the beginning of the rule name is compared, so "STATIC" also accepts a value that carries a
// "STATIC_PART" rule.
bool hasRulePrefix(const LexFieldValue& value, const std::string& prefix) {
  return std::any_of(value.rules.begin(), value.rules.end(),
                     [&](const std::string& rule) { return rule.rfind(prefix, 0) == 0; });
}

bool isException(const LexDataMT& data, int32_t type) {
  return std::find(data.deprecatedCodeExceptions.begin(), data.deprecatedCodeExceptions.end(), type) !=
         data.deprecatedCodeExceptions.end();
}

// -1 stands for a missing member or one that is neither an integer nor a string. A string goes
// through atoi, so one without leading digits gives 0, which checkDocumentDateRanges takes as no
// limit.
int32_t documentInt(const Json::Value& document, const char* name) {
  if (!document.isMember(name)) return -1;
  const Json::Value& value = document[name];
  if (value.isInt()) return value.asInt();
  if (value.isString()) return std::atoi(value.asCString());
  return -1;
}

}  // namespace

// Checks that a visual date and the visual expiry date lie the expected number of days apart
// within the year, however many years are between them. One expiry value that disagrees is enough
// to mark the date with 14, and a later one that agrees does not undo it.
void compareDateWithExpiryDate(LexField& field, LexField& expiry, int32_t doeDiff) {
  // Whole years drop out, since only places within a 365-day year are compared: 3651 becomes 1.
  if (doeDiff >= 365) doeDiff %= 365;
  for (LexFieldValue& p : field.values) {
    if (p.containerType != lexsource::kVisual || p.date < 1) continue;
    for (const LexFieldValue& e : expiry.values) {
      if (e.containerType != lexsource::kVisual || e.date < 1) continue;
      // Pairs up to 1824 days apart, one day short of five years of 365 days, are not judged.
      if (e.date - p.date <= 1824) continue;
      const std::tm pd = dateutils::DaysToTm(static_cast<int32_t>(p.date));
      const std::tm ed = dateutils::DaysToTm(static_cast<int32_t>(e.date));
      const int32_t a = dayOfCommonYear(pd.tm_mon + 1, pd.tm_mday);
      const int32_t b = dayOfCommonYear(ed.tm_mon + 1, ed.tm_mday);
      if (a < 0 || b < 0) {
        common::log::function_scope fs_("Lex");
        fs_.log("compareDateWithExpiryDate: invalid gregorian date: {}", std::string("Day of month is not valid for year"));
        continue;
      }
      const int32_t d = std::abs(a - b);
      // The distance is accepted both ways round the year. With doeDiff 1, 10 March (69) and 9
      // March (68) give d = 1; 1 January (1) and 31 December (365) give d = 364, and 365 - 364 = 1
      // passes too. A status of 2 or more is left as it is.
      if (d != doeDiff && 365 - d != doeDiff && p.status < 2) p.status = 14;
    }
  }
}

// Compares each dated issue value, from whatever source, with the period between the chip dates of
// fields 329 and 330. Unless both of these are present and dated, nothing changes.
void checkIssueWithinCertificateValidity(LexFieldList& list, LexDataMT& data) {
  if (data.disableDSCertificateValidity) return;
  LexField* issue = list.find(4);
  LexFieldValue* from = firstChipDated(list.find(329));
  LexFieldValue* to = firstChipDated(list.find(330));
  if (!issue || !from || !to) return;
  for (LexFieldValue& value : issue->values) {
    if (value.date < 1) continue;
    // Both ends belong to the period. A pass is only raised to 1, so a failure found by another
    // check stays.
    if (from->date <= value.date && to->date >= value.date) {
      raise(value.status, 1);
      continue;
    }
    raise(value.status, 12);
    // The limit that was crossed is marked along with the issue date. A date outside the period
    // that is not before its start has to be after its end.
    if (value.date < from->date) from->status = 12;
    else to->status = 12;
  }
}

// Clears a failed date when the field its VALID rule refers to has passed. An element names the
// checked field in `type` and exactly one referenced field, a number written as text, in `value`;
// an element of another shape is skipped.
void applyValidRelations(LexFieldList& list, LexDataMT& data) {
  const Json::Value& rules = data.customRules;
  if (!rules.isObject() || !rules["VALID"].isArray()) return;
  for (const Json::Value& element : rules["VALID"]) {
    if (!element.isObject() || element.empty() || !element["type"].isInt() || element["type"].asInt() == 0) continue;
    const Json::Value& refs = element["value"];
    if (!refs.isArray() || refs.size() != 1 || !refs[0].isString()) continue;
    LexField* checked = list.find(element["type"].asInt());
    LexField* referenced = list.find(std::atoi(refs[0].asCString()));
    if (!checked || !referenced) continue;
    for (LexFieldValue& value : checked->values) {
      if (!hasRulePrefix(value, "VALID") || value.status <= 1 || value.date < 0) continue;
      // The highest status among the dated reference values has to be exactly 1. Statuses 0 and 1
      // clear the value to 0, while 1 and 12 do not. Without a dated reference it stays at -1 and
      // nothing is cleared.
      int32_t highest = -1;
      for (const LexFieldValue& ref : referenced->values)
        if (ref.date >= 0) highest = std::max(highest, ref.status);
      if (highest == 1) value.status = 0;
    }
  }
}

// Compares each pair of dated issue and expiry values with a longest period in years; 0 turns the
// check off. A pair whose expiry is not after the issue date is passed over.
void checkMaxValidityPeriod(LexFieldList& list, LexDataMT& data) {
  if (data.maxValidityPeriod == 0) return;
  LexField* expiry = list.find(3);
  LexField* issue = list.find(4);
  if (!expiry || !issue) return;
  for (LexFieldValue& i : issue->values) {
    if (i.date < 1) continue;
    for (LexFieldValue& e : expiry->values) {
      if (e.date < 1 || e.date <= i.date) continue;
      const std::tm start = dateutils::DaysToTm(static_cast<int32_t>(i.date));
      int32_t year = start.tm_year + 1900 + data.maxValidityPeriod;
      int32_t month = start.tm_mon + 1;
      int32_t day = start.tm_mday;
      // 29 February does not exist in a common year, so the limit moves on to 1 March: 2020-02-29
      // plus 5 years gives 2025-03-01, while plus 4 years it stays 29 February.
      if (month == 2 && day == 29 && !isLeap(year)) {
        month = 3;
        day = 1;
      }
      const int64_t limit = gregorianDayNumber(year, month, day);
      // An expiry on the limit day still passes. Both dates are marked, since the pair does not
      // show which of them is wrong.
      if (limit < e.date) {
        e.status = 12;
        i.status = 12;
      }
    }
  }
}

// Applies limits from the document description: the issued pair to field 4 and the expiry pair to
// field 3. A limit of 0 or less leaves its side open, so one limit alone is enough for the check.
void checkDocumentDateRanges(LexField& field, common::container::RclHolder& holder) {
  if (field.fieldType != 3 && field.fieldType != 4) return;
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(holder, nullptr, description);
  // Through as_const a missing member reads as null; on the mutable object operator[] would insert
  // it.
  if (!description.isObject() || !std::as_const(description)["document"].isObject()) return;
  const Json::Value& document = std::as_const(description)["document"];
  const int32_t issuedFrom = documentInt(document, "dIssuedFrom");
  const int32_t issuedTo = documentInt(document, "dIssuedTo");
  const int32_t fromExpiry = documentInt(document, "dFromExpiry");
  const int32_t toExpiry = documentInt(document, "dToExpiry");
  if (issuedFrom == -1 && issuedTo == -1 && fromExpiry == -1 && toExpiry == -1) return;
  const int32_t low = field.fieldType == 4 ? issuedFrom : fromExpiry;
  const int32_t high = field.fieldType == 4 ? issuedTo : toExpiry;
  if (low <= 0 && high <= 0) return;
  for (LexFieldValue& value : field.values) {
    if (value.date < 1) continue;
    // The limits count days from 1899-12-30. 2000-01-01 has day number 2451545, so its serial is
    // 2451545 - 2415019 = 36526.
    const int64_t serial = value.date - kSerialZeroDay;
    // The limits themselves are allowed. One value outside them marks the field as well as itself.
    if ((low > 0 && serial < low) || (high > 0 && serial > high)) {
      value.status = 12;
      field.status = 12;
    }
  }
}

// Uses the result of the country-code lookup as a status. Values under a STATIC rule are left to
// applyStaticRules, and empty ones are not judged.
void checkCountryCodeValue(LexFieldValue& value, int32_t word, const LexDataMT& data, bool strict) {
  if (hasRulePrefix(value, "STATIC") || value.text.empty()) return;
  // The lookup gets at least three characters, filled up with '*': d becomes D**. This happens on
  // a copy, so the value keeps its text.
  std::string code = UncheckedWStrToUtf8(upperAscii(value.text));
  while (code.size() < 3) code += '*';
  // Exempt field types may still carry a deprecated code. A hit gives 1 unless a higher status is
  // already set, and the normal lookup, which could raise it, is skipped.
  if (isException(data, FieldTypeOfWord(word))) {
    const std::vector<std::u16string> deprecated = countriesUtils_lib::GetDeprecatedCodes();
    if (std::find(deprecated.begin(), deprecated.end(), Utf8ToWStr(code)) != deprecated.end()) {
      if (value.status <= 0) value.status = 1;
      return;
    }
  }
  raise(value.status, countriesUtils_lib::CheckCountryCode(code, !strict));
}

// Finds numbers in fields of type 2 and 7 that are only filler: one repeated digit, 0 or 9, with
// '<' ignored and at most a short letter part or one character at an edge left over.
void checkPlaceholderNumbers(LexField& field, const LexDataMT& data) {
  if (!data.digitRuleEnabled || (field.fieldType != 2 && field.fieldType != 7)) return;
  for (LexFieldValue& value : field.values) {
    // A value needs either a field mask on its source field or the `generated` flag. With neither
    // it gets 12 and its digits are not looked at.
    if ((!value.sourceField || !value.sourceField->FieldMask || !value.sourceField->FieldMask[0]) &&
        !value.generated) {
      value.status = 12;
      continue;
    }
    std::u16string text = value.text;
    if (text.empty() && value.sourceField && value.sourceField->Buf_Text)
      text = Utf8ToWStr(std::string(value.sourceField->Buf_Text,
                                    strnlen(value.sourceField->Buf_Text, std::max(value.sourceField->Buf_Length, 0))));
    if (text.empty() || value.status == 15) continue;
    // Each digit is tried on its own. 0000 and 99<9 leave nothing and are filler, but 0909 is not:
    // it leaves 99 without the zeros and 00 without the nines.
    for (char16_t digit : {u'0', u'9'}) {
      std::u16string rest;
      size_t lastKept = 0;
      for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != digit && text[i] != u'<') {
          rest += text[i];
          lastKept = i;
        }
      bool placeholder = rest.empty();
      // One or two letters may be all that is left, wherever they stand: A0000000 leaves A and
      // AB000000 leaves AB, both filler. A0000001 leaves A1 and is kept.
      if (!placeholder && rest[0] < 128 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        const std::u16string tail = rest.substr(1);
        placeholder = tail.empty() ||
                      (tail.size() == 1 && tail[0] < 128 && std::isalpha(static_cast<unsigned char>(tail[0])));
      }
      // Any other single character counts as filler only at an edge: 00000001 is marked, while
      // 00010000 is not, its 1 being at index 3 of 8.
      if (!placeholder && rest.size() == 1) placeholder = lastKept == 0 || lastKept == text.size() - 1;
      if (placeholder) {
        value.status = 12;
        break;
      }
    }
  }
}

// Expects one capital letter and eleven digits and tests them by a digit sum. Text of another form
// raises 11, a wrong sum raises 10.
void checkBanknoteNumber(LexField& field) {
  for (LexFieldValue& value : field.values) {
    // The raw source text replaces the text of the value itself, so later steps see it too,
    // whatever the outcome of the check.
    if (value.sourceField && value.sourceField->Buf_Text)
      value.text = Utf8ToWStr(std::string(value.sourceField->Buf_Text,
                                          strnlen(value.sourceField->Buf_Text, std::max(value.sourceField->Buf_Length, 0))));
    if (value.text.empty()) continue;
    const std::string text = UncheckedWStrToUtf8(value.text);
    bool wellFormed = text.size() == 12 && text[0] >= 'A' && text[0] <= 'Z';
    for (size_t i = 1; wellFormed && i < text.size(); ++i) wellFormed = StringUtils::IsDigitChar(text[i]);
    if (!wellFormed) {
      raise(value.status, 11);
      continue;
    }
    int32_t total = text[0] - 'A' + 1;
    for (size_t i = 1; i < text.size(); ++i) total += text[i] - '0';
    // The digits of the total are added once, not down to a single digit:
    // a total of 89 gives 17 and fails.
    int32_t digitSum = 0;
    for (int32_t rest = total; rest > 0; rest /= 10) digitSum += rest % 10;
    // X00000000011 has 24 for X and 2 from its digits; the total 26 gives 2 + 6 = 8 and passes.
    raise(value.status, digitSum == 8 ? 1 : 10);
  }
}

void checkStopList(LexField& field, const LexDataJson& config, const LexDataMT& data) {
  if (!data.stopListCheckEnabled) return;
  for (LexFieldValue& value : field.values) {
    // The list is looked up by field type without language. The type of the source field is used
    // if that field has a text buffer, otherwise the type is taken from the merged field's word.
    const int32_t type = value.sourceField && value.sourceField->Buf_Text ? value.sourceField->wFieldType
                                                                           : FieldTypeOfWord(field.fieldType);
    const std::vector<std::u16string> words = readFieldTypeWords(config.root, "StopList", type);
    if (words.empty()) continue;
    std::u16string text = value.text;
    // '^' and '-' separate words just as spaces do, so ANNA-SAMPLE is tested as ANNA and SAMPLE.
    // The text is put in upper case but the list is not, so its words have to arrive in upper case
    // to match.
    for (char16_t& c : text)
      if (c == u'^' || c == u'-') c = u' ';
    text = upperAscii(text);
    size_t start = 0;
    bool listed = false;
    // Whole words are compared, so a listed word inside a longer one is no hit. After the last
    // word `start` is size + 1, which ends the loop.
    while (start <= text.size() && !listed) {
      size_t end = text.find(u' ', start);
      if (end == std::u16string::npos) end = text.size();
      const std::u16string word = text.substr(start, end - start);
      listed = std::find(words.begin(), words.end(), word) != words.end();
      start = end + 1;
    }
    if (listed) value.status = 12;
  }
}

// The allowed values of a mask token. The sub-field table keeps each value
// of an entry as its own text (the "|"-separated list is split when the table
// is loaded), so every text of the entry is taken; a text that still holds
// "|" is split here as well.
std::vector<std::string> maskTokenValues(const std::string& token) {
  std::vector<std::string> values;
  const TOCR_VisualSubField* entries = SubFieldsTable::Entries();
  for (size_t i = 0; entries && i < SubFieldsTable::Count(); ++i) {
    // The first entry with the name is the only one used. An unknown token gives an empty list,
    // which checkSexValues takes as no restriction and not as nothing allowed.
    if (token != entries[i].sfName) continue;
    for (const std::u16string& text : entries[i].EnumValues()) {
      const std::string narrow = UncheckedWStrToUtf8(text);
      size_t start = 0;
      while (start <= narrow.size()) {
        size_t end = narrow.find('|', start);
        if (end == std::string::npos) end = narrow.size();
        // Empty parts are dropped, so M||F gives M and F.
        if (end > start) values.push_back(narrow.substr(start, end - start));
        start = end + 1;
      }
    }
    break;
  }
  return values;
}

// Compares the text exactly, case included, with the allowed values of the first token in its
// mask. A mask without a token, or one that is just {Sex_WORD}, is not checked.
void checkSexValues(LexField& field) {
  for (LexFieldValue& value : field.values) {
    std::string token = value.mask;
    token.erase(std::remove(token.begin(), token.end(), '^'), token.end());
    if (token.find('{') == std::string::npos || token == "{Sex_WORD}") continue;
    const size_t open = token.find('{');
    // Without a closing brace the token name runs to the end of the mask.
    const size_t close = token.find('}', open);
    const std::string name = token.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    const std::vector<std::string> allowed = maskTokenValues(name);
    if (allowed.empty()) continue;
    const std::string text = UncheckedWStrToUtf8(value.text);
    if (std::find(allowed.begin(), allowed.end(), text) == allowed.end()) value.status = 12;
  }
}

// A token starting with "{&" demands the character that follows it. Each '{' stands for one
// character of text, so the braces before a token give its position: in {D}{&/}{D} the slash
// belongs at index 1, which 1/2 meets, while 112 sets Validity to 12. A field that fits keeps its
// Validity.
void checkMaskFixedCharacters(TDocVisualExtendedField& field, const std::string& mask) {
  const std::u16string text =
      field.Buf_Text ? Utf8ToWStr(std::string(field.Buf_Text, strnlen(field.Buf_Text, std::max(field.Buf_Length, 0))))
                     : std::u16string();
  std::string compactMask = mask;
  compactMask.erase(std::remove(compactMask.begin(), compactMask.end(), ' '), compactMask.end());
  std::u16string compactText = text;
  compactText.erase(std::remove(compactText.begin(), compactText.end(), u' '), compactText.end());
  auto positionOf = [](const std::string& m, size_t at) {
    return static_cast<size_t>(std::count(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(at), '{'));
  };
  for (size_t at = mask.find("{&"); at != std::string::npos; at = mask.find("{&", at + 2)) {
    if (at + 2 >= mask.size()) break;
    const std::u16string fixedText = Utf8ToWStr(mask.substr(at + 2, 1));
    const char16_t fixed = fixedText.empty() ? 0 : fixedText[0];
    const size_t position = positionOf(mask, at);
    if (position < text.size() && text[position] == fixed) continue;
    // Without spaces in the text there is no shift to allow for, so the mismatch is final.
    if (text.find(u' ') == std::u16string::npos) {
      field.Validity = 12;
      return;
    }
    // The second try compares without spaces, and the token's offset moves back by the number of
    // spaces the mask lost. With mask {D} {&/}{D} and text "1 /2", index 1 first holds a space,
    // but in the compact text 1/2 it holds the slash.
    const std::ptrdiff_t shifted =
        static_cast<std::ptrdiff_t>(compactMask.size() + at) - static_cast<std::ptrdiff_t>(mask.size());
    if (shifted < 0) continue;
    const size_t shiftedPosition = positionOf(compactMask, std::min(static_cast<size_t>(shifted), compactMask.size()));
    // The field fails only if both positions lie inside the compact text and neither holds the
    // character; a text too short for them is not rejected here.
    if (position < compactText.size() && shiftedPosition < compactText.size() && compactText[position] != fixed &&
        compactText[shiftedPosition] != fixed) {
      field.Validity = 12;
      return;
    }
  }
}

// Runs the four kinds of fixed-list rule in the order of kNames, so a text rewritten by one kind
// is what the next one compares. A value takes part only if it carries a matching rule name.
void applyStaticRules(LexFieldList& list, LexDataMT& data, const LexDataJson&) {
  const Json::Value& table = data.customRules;
  if (!table.isObject()) return;
  static const char* const kNames[] = {"STATIC", "STATIC_REWRITE", "STATIC_PART", "STATIC_PART_REWRITE"};
  for (const char* name : kNames) {
    const std::string rule = name;
    if (!table.isMember(rule) || !table[rule].isArray()) continue;
    for (const Json::Value& entry : table[rule]) {
      if (!entry.isObject() || !entry["type"].isInt() || entry["type"].asInt() == 0) continue;
      const int32_t type = entry["type"].asInt();
      LexField* field = list.find(type);
      if (!field) continue;
      std::vector<std::u16string> allowed;
      if (entry["value"].isArray()) {
        for (const Json::Value& item : entry["value"]) {
          if (!item.isString()) continue;
          const std::string text = item.asString();
          const size_t close = text.find('}');
          // An item that is one token in braces stands for all values of that sub-field entry;
          // anything else is a literal text.
          if (!text.empty() && text[0] == '{' && close == text.size() - 1) {
            for (const std::string& part : maskTokenValues(text.substr(1, text.size() - 2)))
              allowed.push_back(Utf8ToWStr(part));
            // Deprecated codes are taken out again unless the field type is exempt, the same
            // exception that checkCountryCodeValue makes. The removal covers everything gathered
            // so far, literal items included.
            if (text == "{Country_Code}" && !isException(data, type)) {
              const std::vector<std::u16string> deprecated = countriesUtils_lib::GetDeprecatedCodes();
              allowed.erase(std::remove_if(allowed.begin(), allowed.end(),
                                           [&](const std::u16string& code) {
                                             return std::find(deprecated.begin(), deprecated.end(), code) !=
                                                    deprecated.end();
                                           }),
                            allowed.end());
            }
          } else {
            allowed.push_back(withoutRtlMark(Utf8ToWStr(text)));
          }
        }
      }
      // An entry that yields no allowed text is passed over; otherwise every value under it would
      // fail.
      if (allowed.empty()) continue;
      const std::u16string rewrite = entry["rewriteValue"].isString() ? Utf8ToWStr(entry["rewriteValue"].asString())
                                                                       : std::u16string();
      for (LexFieldValue& value : field->values) {
        if (!hasRulePrefix(value, rule)) continue;
        const std::u16string text = withoutRtlMark(value.text);
        const bool listed = std::find(allowed.begin(), allowed.end(), text) != allowed.end();
        if (rule == "STATIC") {
          if (listed) {
            raise(value.status, 1);
            continue;
          }
          if (!value.sourceField) {
            value.status = 12;
            continue;
          }
          // Near match: the closest element of the same length, tolerated
          // when every differing symbol was read with low confidence.
          const std::u16string* best = nullptr;
          // Starting at the full length rules out an element that differs in every position: with
          // three characters at most two may differ. Among equally close elements the first one
          // stays.
          size_t fewest = text.size();
          for (const std::u16string& element : allowed) {
            if (element.size() != text.size() || text.empty()) continue;
            size_t differ = 0;
            for (size_t i = 0; i < text.size(); ++i) differ += element[i] != text[i];
            if (differ < fewest) {
              fewest = differ;
              best = &element;
            }
          }
          const TDocVisualExtendedField* source = value.sourceField;
          // Symbols can be matched to characters by index only when the source has a single line
          // with as many symbols as the text has characters.
          if (!best || source->StringsCount != 1 || !source->StringsResult ||
              source->StringsResult[0].SymbolsCount != text.size()) {
            value.status = 12;
            continue;
          }
          for (size_t i = 0; i < text.size(); ++i) {
            if ((*best)[i] == text[i]) continue;
            const TSymbolResult& symbol = source->StringsResult[0].StringResult[i];
            // U5A differs from USA at index 1. If the 5 was read with 97, the difference is taken
            // as real and raises 12; with 95 or less the status stays as it was and is not raised
            // to 1.
            if (symbol.CandidatesCount >= 1 && symbol.ListOfCandidates[0].SymbolProbability > 95)
              raise(value.status, 12);
          }
        } else if (rule == "STATIC_REWRITE") {
          // A listed text gives way to rewriteValue if there is one, and its status is not
          // touched.
          if (!listed) value.status = 12;
          else if (!rewrite.empty()) value.text = rewrite;
        } else {
          // The part rules are met by one allowed element anywhere inside the text. Elements are
          // tried in list order, so the first one contained is taken, not the longest.
          const std::u16string* found = nullptr;
          if (!text.empty())
            for (const std::u16string& element : allowed)
              if (!element.empty() && text.find(element) != std::u16string::npos) {
                found = &element;
                break;
              }
          if (!found) {
            raise(value.status, 12);
            continue;
          }
          raise(value.status, 1);
          if (rule == "STATIC_PART_REWRITE") {
            // The whole text is replaced by the element found, with its case changed for the
            // language of the field's word; whatever stood around the element is dropped.
            std::string titled = UncheckedWStrToUtf8(*found);
            StringUtils::ChangeCaseForLcid(titled, LcidOfWord(field->fieldType), 3);
            value.text = Utf8ToWStr(titled);
          }
        }
      }
    }
  }
}

}  // namespace Lex
