// United States driving-licence numbers of seven states against the
// holder's surname, birth date, sex and eye colour, and the New Jersey
// document discriminator with the agency, transaction number and issue date
// it carries.
#include <algorithm>

#include "common/dates/DateUtils.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexDates.h"
#include "lex/LexRules.h"
#include "lex/rules/LexNumberRules.h"

namespace Lex {

using namespace numberrules;

// Takes licence numbers apart at fixed positions that depend on the state, and compares the pieces
// with listed values of the same container type. checkUsaPN picks the layout and calls the sex and
// eye-colour helpers, while checkUsaDD handles the New Jersey discriminator on its own; both do
// nothing unless isProcessAuth is set. Agreement is recorded as status 1 and a contradiction or
// bad format as 12. The sex step may rewrite the text it is given, so it has to run before a date
// is read from the same digits.
std::u16string sexFromUsaLicence(std::u16string& text, UsaLicenceForm form) {
  if (form == UsaLicenceForm::Wisconsin) {
    if (text.size() < 10) return u"X";
    return ruleDigitValue(text[9]) < 5 ? u"M" : u"F";
  }
  if (text.size() < 12) return u"X";
  const int32_t m = numberOf(text.substr(10, 2));
  if (m >= 1 && m <= 12) return u"M";
  if (m >= 51 && m <= 62) {
    // Only the tens digit carries the offset of 50, so '5' becomes '0' and '6' becomes '1': "56"
    // turns into "06" and "62" into "12". The caller can then read a plain month from the text.
    text[10] = static_cast<char16_t>(text[10] - 5);
    return u"F";
  }
  return u"X";
}

// The letter is worked out before the sex field is looked up, so the month in the text is
// corrected on both paths. A value is derived only when the list has no sex field at all; an
// existing field without a value of this container type is left as it is.
void checkUsaLicenceSex(std::u16string& text, LexFieldList& list, LexFieldValue& value, UsaLicenceForm form) {
  const std::u16string letter = sexFromUsaLicence(text, form);
  if (LexField* sex = list.find(12)) {
    for (LexFieldValue& v : sex->values) {
      if (v.containerType != value.containerType) continue;
      const int32_t to = v.text == letter ? 1 : 12;
      raiseStatus(v.status, to);
      raiseStatus(value.status, to);
    }
    return;
  }
  LexFieldList::addDerivedValue(list, 12, value.sourceField, value, letter, "{Sex_MF}");
}

void checkEyeColourCode(LexFieldList& list, LexFieldValue& value) {
  LexField* eyes = list.find(15);
  if (!eyes || value.text.empty()) return;
  static const char16_t* kColours[] = {nullptr, u"BLACK", u"BROWN", u"GRAY", u"BLUE", u"HAZEL", u"GREEN"};
  const char16_t last = value.text.back();
  // -1 stands for a last character that is no digit. Together with 0 and 7 to 9 it gives no
  // colour, and every eye value of this container type then gets 12.
  const int32_t code = last >= u'0' && last <= u'9' ? last - u'0' : -1;
  const char16_t* colour = code >= 1 && code <= 6 ? kColours[code] : nullptr;
  for (LexFieldValue& v : eyes->values) {
    if (v.containerType != value.containerType) continue;
    if (!colour) {
      setStatus(v.status, 12);
      setStatus(value.status, 12);
      continue;
    }
    const int32_t to = StringUtils::ToUpperStringForLcid(v.text, 0) == colour ? 1 : 12;
    raiseStatus(v.status, to);
    raiseStatus(value.status, to);
  }
}

void checkUsaPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::string state = captionName(
      data, "United States",
      {"Connecticut", "Florida", "Kentucky", "Montana", "New Jersey", "North Dakota", "Wisconsin"});
  if (state.empty()) return;
  // A working copy: the New Jersey sex step changes its month digits, and the stored number must
  // stay as read.
  std::u16string t = value.text;
  const size_t n = t.size();
  // Demands the exact length and digits from digitsFrom to the end. The characters before
  // digitsFrom are not tested here; the name comparisons look at them.
  const auto formOk = [&](size_t length, size_t digitsFrom) {
    if (n == length && allDigits(t, digitsFrom, length)) return true;
    setStatus(value.status, 12);
    return false;
  };
  int64_t counter = 0;
  if (state == "Connecticut") {
    if (!formOk(9, 0)) return;
    LexField* births = list.find(5);
    if (!births) return;
    const int32_t m = numberOf(t.substr(0, 2));
    for (LexFieldValue& v : births->values) {
      if (v.containerType != value.containerType || v.date <= 0) continue;
      const int32_t y = yearOfDay(v.date);
      const bool odd = y % 2 != 0;
      // The first two digits run from 1 to 12 for an odd birth year and from 13 to 24 for an even
      // one. "15" agrees with 1986 and contradicts 1985; the month itself is not compared.
      const int32_t f = (odd && m >= 1 && m <= 12) || (!odd && m >= 13 && m <= 24) ? 1 : 12;
      raiseStatus(v.status, f);
      raiseStatus(value.status, f);
    }
  } else if (state == "Florida") {
    if (!formOk(13, 1)) return;
    compareNameSegment(list, value, 8, t.substr(0, 1), 0, counter, u' ', false);
    raiseStatus(value.status, 1);
  } else if (state == "Kentucky") {
    if (!formOk(9, 1)) return;
    compareNameSegment(list, value, 8, t.substr(0, 1), 0, counter, u' ', false);
  } else if (state == "Montana") {
    if (n != 13) {
      setStatus(value.status, 12);
      return;
    }
    if (allDigits(t, 0, 13)) {
      if (t.substr(9, 2) != u"41") {
        setStatus(value.status, 12);
        return;
      }
      // The all-digit form spreads the date over the number, and the pieces are joined to fit the
      // mask. "0312319854117" has month 03, year 1985 at 5, the required 41 at 9 and day 17,
      // giving "17031985".
      derivedDate(list, value, data, t.substr(11, 2) + t.substr(0, 2) + t.substr(5, 4), "{DAY}{MONTH_DD}{YEAR}",
                  false, false, true);
      raiseStatus(value.status, 1);
    } else if (!allDigits(t, 3, 13)) {
      setStatus(value.status, 12);
    } else {
      std::string mask = value.mask;
      mask.erase(std::remove_if(mask.begin(), mask.end(), [](char c) { return c == '{' || c == '}'; }), mask.end());
      // The other form has ten digits after three leading characters. Its mask must begin with WWW
      // once the braces are gone; if it does, the status is left alone.
      if (mask.compare(0, 3, "WWW") != 0) setStatus(value.status, 12);
    }
  } else if (state == "New Jersey") {
    if (!formOk(15, 1)) return;
    compareNameSegment(list, value, 8, t.substr(0, 1), 0, counter, u' ', false);
    // Must come before the date: for a woman born in June 1985 the digits "5685" become "0685"
    // here, which the month and year mask can read.
    checkUsaLicenceSex(t, list, value, UsaLicenceForm::NewJersey);
    derivedDate(list, value, data, t.substr(10, 4), "{MONTH_DD}{YEAR_DD}", true, true, false);
    checkEyeColourCode(list, value);
    raiseStatus(value.status, 1);
  } else if (state == "North Dakota") {
    if (!formOk(9, 3)) return;
    // Surnames shorter than three letters are filled with X, so "LI" is compared as "LIX".
    compareNameSegment(list, value, 8, t.substr(0, 3), 0, counter, u'X', false);
    derivedDate(list, value, data, t.substr(3, 2), "{YEAR_DD}", true, false, false);
    raiseStatus(value.status, 1);
  } else if (state == "Wisconsin") {
    if (!formOk(14, 1)) return;
    compareNameSegment(list, value, 8, t.substr(0, 1), 0, counter, u' ', false);
    derivedDate(list, value, data, t.substr(7, 2), "{YEAR_DD}", true, false, false);
    checkUsaLicenceSex(t, list, value, UsaLicenceForm::Wisconsin);
    raiseStatus(value.status, 1);
  }
}

// The state comes from the first United States caption, or from the value found for field 65 when
// there is none. Only a name beginning with NEW JERSEY, in either case, goes on. The 17 characters
// are two letters, a four-digit year, a three-digit day of the year and eight more digits.
void checkUsaDD(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  std::u16string s;
  const auto captions = data.documentCaptions.find("United States");
  if (captions != data.documentCaptions.end() && !captions->second.empty()) {
    s = Utf8ToWStr(captions->second.front());
  } else if (const LexFieldValue* state = firstOfKind(list, 65, 18)) {
    s = state->text;
  }
  if (s.empty()) return;
  s = StringUtils::ToUpperStringForLcid(s, 0);
  if (s.compare(0, 10, u"NEW JERSEY") != 0) return;
  const std::u16string t = value.text;
  if (t.size() != 17 || !isAsciiLetter(t[0]) || !isAsciiLetter(t[1]) || !allDigits(t, 2, 17)) {
    setStatus(value.status, 12);
    return;
  }
  // Copies of what the appends below would otherwise read through `value`.
  TDocVisualExtendedField* source = value.sourceField;
  const int32_t kind = value.containerType;
  const int32_t sourceType = source ? static_cast<int32_t>(source->FieldType) : 0;
  LexFieldValue templateValue;
  templateValue.containerType = value.containerType;
  templateValue.pageIndex = value.pageIndex;
  templateValue.mergeFlag = value.mergeFlag;
  LexFieldList::addDerivedValue(list, 695, source, templateValue, t.substr(0, 2), "{TEXT}");
  LexFieldList::addDerivedValue(list, 184, nullptr, templateValue, t.substr(9, 8), "{TEXT}");
  if (source) {
    registerDerivedType(data, sourceType, 695);
    registerDerivedType(data, sourceType, 184);
  }
  const int32_t y = numberOf(t.substr(2, 4));
  std::tm first{};
  first.tm_year = y - 1900;
  first.tm_mon = 0;
  first.tm_mday = 1;
  // 0 means that there is no usable day number. The number then gets 12, although the values for
  // 695 and 184 have already been added.
  const int32_t j = y >= 1400 ? dateutils::TmToDays(first) : 0;
  if (j == 0) {
    setStatus(value.status, 12);
    return;
  }
  // Day 001 is 1 January itself, hence the -1. "AB202103212345678" has year 2021 and day 032,
  // which is 31 days after 1 January, so 1 February.
  const int64_t d = j + numberOf(t.substr(6, 3)) - 1;
  if (LexField* issues = list.find(4)) {
    int32_t f = 0;
    for (LexFieldValue& v : issues->values) {
      if (v.containerType != kind || v.date <= 0) continue;
      int32_t h = v.date == d ? 1 : 12;
      // With comparisonMode below 2, a differing date whose value has mergeFlag set counts as 0
      // and not as a contradiction.
      if (h == 12 && v.mergeFlag && data.comparisonMode < 2) h = 0;
      raiseStatus(v.status, h);
      raiseStatus(f, h);
    }
    raiseStatus(value.status, f);
  }
  const std::tm issued = dateutils::DaysToTm(static_cast<int32_t>(d));
  std::string text;
  int64_t dayNumber = -1;
  if (issued.tm_mday == 0) return;
  convertDateToCurrentLocal(y, issued.tm_mon + 1, issued.tm_mday, text, dayNumber, data);
  if (text.empty()) return;
  LexFieldList::addDerivedValue(list, 4, nullptr, templateValue, Utf8ToWStr(text), "{TEXT}");
  if (source) registerDerivedType(data, sourceType, 4);
}

}  // namespace Lex
