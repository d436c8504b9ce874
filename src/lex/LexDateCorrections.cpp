// Date corrections for document types whose printed dates the general
// rules cannot reconcile, and the two date tolerances of the selection.
#include "lex/LexDateCorrections.h"

#include <algorithm>

#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "lex/CLex.h"
#include "lex/LexDates.h"
#include "lex/LexRules.h"
#include "lex/LexResultFields.h"
#include "lex/rules/LexDateRules.h"
#include "lex/run/LexMultiFields.h"
#include "procmgr/container_queries.h"
#include "results/records/visual_field_records.h"

namespace Lex {

namespace {

// Field types as plain words: LexFieldList::find matches the whole word, so a variant carrying a
// language has to be built with MakeFieldTypeWord, as the Bulgarian expiry date below is.
constexpr int32_t kExpiry = 3;
constexpr int32_t kIssue = 4;
constexpr int32_t kAuthorityCode = 73;
constexpr int32_t kRemainderTerm = 364;
constexpr int32_t kFirstRenewal = 511;
constexpr int32_t kSecondRenewal = 512;
constexpr int32_t kAgeAtIssue = 522;

// Takes the first value of the source in list order, null when the field or the source is missing.
// The pointer leads into the field's own values, so it must not be used after values of that field
// are erased.
LexFieldValue* valueOf(LexFieldList& list, int32_t word, int32_t kind) {
  if (LexField* field = list.find(word))
    for (LexFieldValue& v : field->values)
      if (v.containerType == kind) return &v;
  return nullptr;
}

// One common id is enough; with no chosen document the answer is false.
bool chosen(common::container::RclHolder& holder, std::initializer_list<int32_t> ids) {
  const std::vector<int32_t> documents = rclhelp::getChosenDocumentIds(holder);
  return std::any_of(documents.begin(), documents.end(),
                     [&](int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
}

// Stricter than chosen(): each listed id has to be among the chosen documents, so a single match
// out of two fails.
bool chosenAll(common::container::RclHolder& holder, std::initializer_list<int32_t> ids) {
  const std::vector<int32_t> documents = rclhelp::getChosenDocumentIds(holder);
  return std::all_of(ids.begin(), ids.end(),
                     [&](int32_t id) { return std::find(documents.begin(), documents.end(), id) != documents.end(); });
}

// Callers pass only dates above 0, because 0 and -1 stand for a missing day number.
std::tm dateOf(int64_t day) { return dateutils::DaysToTm(static_cast<int32_t>(day)); }

// Text without leading digits gives 0, so an unreadable age counts as below every age limit used
// here.
int32_t integerOf(const std::u16string& text) { return readLeadingInt(UncheckedWStrToUtf8(text)); }

}  // namespace

// Looks up the ISO codes gathered by readDocumentParameters and takes the first record whose
// prefix starts a document caption. The captions of all countries are tried, not just those of the
// code at hand.
void applyCustomExpiryExtension(CLex& module) {
  LexDataMT& data = module.data();
  // Reset before the early returns, so that an extension from an earlier call does not stay in
  // force.
  data.expiryExtensionMonths = 0;
  const auto& extensions = module.config().customExtensionDOE;
  if (extensions.empty()) return;
  std::vector<std::string> codes;
  // The codes keep the order of the map and appear once each; that order decides which code's
  // records are tried first.
  for (const auto& [isoCodes, state] : data.isoCodes)
    for (const std::string& code : isoCodes)
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  for (const std::string& code : codes) {
    const auto records = extensions.find(code);
    if (records == extensions.end()) continue;
    for (const auto& [prefix, dateText] : records->second) {
      bool found = false;
      for (const auto& [country, captions] : data.documentCaptions)
        for (const std::string& caption : captions)
          if (caption.rfind(prefix, 0) == 0) found = true;
      if (!found) continue;
      int32_t day = -1, month = -1, year = -1;
      bool filler = false, defaulted = false;
      // Three conditions in this order: the text parses, the date exists, and it lies after today.
      // If one fails, the extension stays 0.
      if (dateutils::ParseDateWithMask(dateText, "{DAY}.{MONTH_DD}.{YEAR}", day, month, year, filler, defaulted, 0) ==
              dateutils::kParseOk &&
          isValidGregorianDate(year, month, day) && gregorianDayNumber(year, month, day) > dateutils::TodayJdn()) {
        const std::tm today = dateutils::Today();
        // Whole calendar months, days ignored: from November 2024 to February 2025 it is 1 * 12 +
        // (2 - 11) = 3. A date later in the current month gives 0 and sets nothing.
        const int32_t months = (year - (today.tm_year + 1900)) * 12 + (month - (today.tm_mon + 1));
        if (months > 0) data.expiryExtensionMonths = months;
      }
      // The first matching prefix ends the search even when its date was unusable; later records
      // and codes are not tried.
      return;
    }
  }
}

// When the MRZ expiry date equals a printed issue date, the MRZ value is treated as an issue date:
// it is added to that field, its source record is retyped and the MRZ values leave the expiry
// field.
void moveMrzExpiryToIssue(CLex&, common::container::RclHolder& holder, LexFieldList& list) {
  if (!chosen(holder, {1320585923})) return;
  LexFieldValue* mrzExpiry = valueOf(list, kExpiry, lexsource::kMrz);
  if (!mrzExpiry || mrzExpiry->date <= 0 || !list.find(kIssue) || !list.find(kExpiry)) return;
  LexField& issue = *list.find(kIssue);
  const bool sameDate = std::any_of(issue.values.begin(), issue.values.end(), [&](const LexFieldValue& v) {
    return v.containerType == lexsource::kVisual && v.date == mrzExpiry->date;
  });
  if (!sameDate) return;
  // A copy, because the original is erased from the expiry field at the end.
  const LexFieldValue moved = *mrzExpiry;
  LexFieldValue& added = issue.appendValue(moved.containerType, moved.pageIndex, moved.sourceField);
  added.text = moved.text;
  added.mask = moved.mask;
  // Only text and mask are carried over; the day number is set to -1 and the status to 0 rather
  // than kept from the expiry check.
  added.date = -1;
  added.status = 0;
  // The source record is changed along with the list; otherwise it would still name the value an
  // expiry date.
  if (moved.sourceField) {
    moved.sourceField->Validity = 0;
    setFieldTypeAndName(*moved.sourceField, kIssue, "");
  }
  LexField& expiry = *list.find(kExpiry);
  // Removes every MRZ value of the field, not just the one copied. From here on mrzExpiry must not
  // be used.
  expiry.values.erase(std::remove_if(expiry.values.begin(), expiry.values.end(),
                                     [](const LexFieldValue& v) { return v.containerType == lexsource::kMrz; }),
                      expiry.values.end());
}

// Gives the barcode expiry the printed day when year and month agree: printed 17.05.2030 and
// barcode 31.05.2030 make the barcode 17.05.2030. Text and status are then rebuilt to fit the new
// day.
void completeBarcodeExpiryDay(CLex& module, common::container::RclHolder& holder, LexFieldList& list) {
  if (!chosen(holder, {-1978180591, 1537555101, 1114947549, 1509918108, 1775894549, 1314481624})) return;
  LexFieldValue* visual = valueOf(list, kExpiry, lexsource::kVisual);
  LexFieldValue* barcode = valueOf(list, kExpiry, lexsource::kBarcode);
  if (!visual || !barcode || visual->date <= 0 || barcode->date <= 0) return;
  const std::tm v = dateOf(visual->date);
  std::tm b = dateOf(barcode->date);
  // A different month or year is a real difference between the sources and is left for the
  // comparison to report.
  if (v.tm_year != b.tm_year || v.tm_mon != b.tm_mon) return;
  b.tm_mday = v.tm_mday;
  barcode->date = dateutils::TmToDays(b);
  LexDataMT& data = module.data();
  std::string formatted;
  // The day number is already replaced at this point; if the format cannot write the date, the old
  // text and status remain.
  if (!dateutils::applyCustomDateFormat(b, data.dateFormat, formatted, false) || formatted.empty()) return;
  barcode->text = Utf8ToWStr(formatted);
  std::string mask = data.dateFormat;
  // verifyDate gets the mask in placeholder form, derived from the same format that wrote the
  // text, so the two fit together.
  mask = dateutils::PlaceholdersFromMask(mask);
  std::string working = formatted;
  std::string output;
  int32_t century = -1;
  int64_t day = 0;
  barcode->status = convertDate::verifyDate(working, mask, kExpiry, output, century, day, data, 0, nullptr);
}

// Needs both listed documents among the chosen ones. The issue date only has to be present with a
// day number; it is not compared with the expiry date.
void clearExpiryStatusByIssueDate(CLex&, common::container::RclHolder& holder, LexFieldList& list) {
  if (!chosenAll(holder, {1709395980, 1709395839})) return;
  LexFieldValue* issue = valueOf(list, kIssue, lexsource::kVisual);
  LexFieldValue* mrzExpiry = valueOf(list, kExpiry, lexsource::kMrz);
  LexFieldValue* bulgarian = valueOf(list, MakeFieldTypeWord(kExpiry, 1026), lexsource::kVisual);
  // An MRZ status of 1 is kept as it is, and the Bulgarian printed expiry must itself have status
  // 0 before the MRZ value may follow it.
  if (!issue || !mrzExpiry || issue->date <= 0 || mrzExpiry->date <= 0 || mrzExpiry->status == 1 || !bulgarian ||
      bulgarian->status != 0)
    return;
  // Value, source record and remaining term are reset together so that they do not contradict each
  // other.
  mrzExpiry->status = 0;
  if (mrzExpiry->sourceField) mrzExpiry->sourceField->Validity = 0;
  if (LexFieldValue* term = valueOf(list, kRemainderTerm, lexsource::kMrz)) term->status = 0;
}

// Moves the expiry date five years on for holders of 18 or more at issue whose document was issued
// in a fixed period. Only day number and status change; the text keeps the date as read.
void extendExpiryByFiveYears(CLex& module, common::container::RclHolder& holder, LexFieldList& list) {
  if (!chosen(holder, {746160579, 813469864, 813470448, 813472287, 2017819109})) return;
  LexField* issue = list.find(kIssue);
  LexField* expiry = list.find(kExpiry);
  LexField* age = list.find(kAgeAtIssue);
  if (!issue || !expiry || !age || issue->values.empty() || expiry->values.empty()) return;
  // One age below 18, empty or without digits stops the extension for the whole document.
  for (const LexFieldValue& v : age->values)
    if (v.text.empty() || integerOf(v.text) < 18) return;
  // Julian day numbers of 2004-01-02 and 2013-12-31, both included. A missing date (0 or -1) falls
  // below the range and also stops the extension.
  for (const LexFieldValue& v : issue->values)
    if (v.date < 2453007 || v.date > 2456658) return;
  for (LexFieldValue& v : expiry->values) {
    if (v.date <= 0 || v.status == 1) continue;
    std::tm date = dateOf(v.date);
    date.tm_year += 5;
    // 29 February has no counterpart in a common year: 29.02.2020 becomes 28.02.2025. Without this
    // step gregorianDayNumber would return 0 and the date would not be moved.
    if (date.tm_mon == 1 && date.tm_mday == 29 && dateutils::DaysInMonth(date) == 28) date.tm_mday = 28;
    // A year the extension carries past 9999 has no day number: the value
    // keeps its date, and the comparison counts it as after today.
    const int64_t extended = gregorianDayNumber(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
    if (extended > 0) v.date = extended;
    std::tm compared = date;
    v.status = dateutils::CompareWithToday(compared, module.data().shiftExpiryDate, 2);
    // The remaining term belongs to an expiry value through the shared source record, so it takes
    // the status of that value and not of another source.
    if (LexField* term = list.find(kRemainderTerm))
      for (LexFieldValue& t : term->values)
        if (t.sourceField == v.sourceField) t.status = v.status;
  }
}

// Handles documents issued from 2021-08-02 on. It first aligns an MRZ expiry that differs from the
// printed series date only in the month, then marks printed dates that do not suit the issue date
// and age.
void correctExpiryOfIssueSeries(CLex&, common::container::RclHolder& holder, LexFieldList& list) {
  if (!chosen(holder, {-1621891638})) return;
  LexFieldValue* visualExpiry = valueOf(list, kExpiry, lexsource::kVisual);
  LexFieldValue* visualIssue = valueOf(list, kIssue, lexsource::kVisual);
  LexFieldValue* mrzExpiry = valueOf(list, kExpiry, lexsource::kMrz);
  if (!visualExpiry || !visualIssue || !mrzExpiry || visualExpiry->date <= 0 || mrzExpiry->date <= 0 ||
      visualIssue->date < 2459429)
    return;
  bool authorityHr = false;
  if (const LexFieldValue* authority = valueOf(list, kAuthorityCode, lexsource::kVisual)) {
    // Digits and blanks are dropped before the comparison, so "HR 12" counts as HR while "HRB 1"
    // does not.
    std::u16string letters;
    for (char16_t c : authority->text)
      if (c != u' ' && !(c >= u'0' && c <= u'9')) letters += c;
    authorityHr = letters == u"HR";
  }
  const LexFieldValue* ageValue = valueOf(list, kAgeAtIssue, lexsource::kVisual);
  // A missing age becomes 0, which meets neither the limit above 54 nor the one from 25.
  const int32_t age = ageValue ? integerOf(ageValue->text) : 0;
  const int64_t issueDay = visualIssue->date;
  constexpr int64_t kSeriesExpiry = 2463082;  // 2031-08-03

  // The issue date must be no later than 2021-09-13, or 2022-05-29 when the authority is HR.
  if (visualExpiry->date != mrzExpiry->date && visualExpiry->date == kSeriesExpiry &&
      (issueDay <= 2459471 || (authorityHr && issueDay <= 2459729))) {
    const std::tm v = dateOf(visualExpiry->date);
    const std::tm m = dateOf(mrzExpiry->date);
    // tm_mon counts from 0, so 8 to 11 are September to December. A holder older than 54 is
    // accepted with any month.
    const bool monthAllowed = age > 54 || (m.tm_mon >= 8 && m.tm_mon <= 11);
    if (v.tm_year == m.tm_year && v.tm_mday == m.tm_mday && monthAllowed) {
      // With 03.08.2031 printed and 03.10.2031 in the MRZ, the MRZ value takes over the printed
      // text, date and status, and the two sources then agree.
      mrzExpiry->text = visualExpiry->text;
      mrzExpiry->date = visualExpiry->date;
      mrzExpiry->status = visualExpiry->status;
      LexFieldValue* visualTerm = valueOf(list, kRemainderTerm, lexsource::kVisual);
      LexFieldValue* mrzTerm = valueOf(list, kRemainderTerm, lexsource::kMrz);
      if (visualTerm && mrzTerm) mrzTerm->text = visualTerm->text;
    }
  }
  // Issued from 2021-08-03 to 2021-12-31, a document is not expected to run past the series date.
  if (issueDay >= 2459430 && issueDay <= 2459580 && visualExpiry->date > kSeriesExpiry) visualExpiry->status = 12;
  // From 2022-01-01 on, for ages from 25, the mark is set only if neither source shows the series
  // date.
  if (age >= 25 && issueDay >= 2459581 && visualExpiry->date != kSeriesExpiry && mrzExpiry->date != kSeriesExpiry)
    visualExpiry->status = 12;
}

// Passes the worst status of the latest renewal on to all expiry values. The second renewal wins
// over the first whenever the field exists, even if it holds no values.
void applyRenewalStatus(LexFieldList& list, LexDataMT&) {
  LexField* expiry = list.find(kExpiry);
  LexField* second = list.find(kSecondRenewal);
  LexField* first = list.find(kFirstRenewal);
  if (!expiry) return;
  LexField* renewal = second ? second : first;
  if (!renewal) return;
  int32_t status = 0;
  // The highest number counts: statuses 0 and 2 give 2. A result of 0 leaves the expiry date
  // untouched.
  for (const LexFieldValue& v : renewal->values) status = std::max(status, v.status);
  if (status == 0) return;
  for (LexFieldValue& v : expiry->values) v.setStatus(status, true);
  // With both renewals present, the first one is superseded and gets the status of the second.
  if (first && second)
    for (LexFieldValue& v : first->values) v.setStatus(status, true);
}

// Marks source pairs as acceptable in the comparison matrix when their dates share year and month
// and at least one of the two values carries the NO_COMP_DAY rule.
void acceptSameMonthDates(LexField& field, FieldSourceValues& entry) {
  // The rule may stand at the start of the mask or in the value's own rule list.
  const auto tolerant = [](const LexFieldValue& v) {
    return v.mask.rfind("NO_COMP_DAY", 0) == 0 ||
           std::find(v.rules.begin(), v.rules.end(), "NO_COMP_DAY") != v.rules.end();
  };
  if (std::none_of(field.values.begin(), field.values.end(), tolerant)) return;
  const int32_t kind = ::GetDateFieldKind(FieldTypeOfWord(field.fieldType), true);
  if (kind < 0 || kind > 4) return;
  // Matrix bytes of the source pairs.
  const auto pairByte = [](int32_t a, int32_t b) -> int32_t {
    const int32_t x = std::min(mergedSlotOf(a), mergedSlotOf(b));
    const int32_t y = std::max(mergedSlotOf(a), mergedSlotOf(b));
    if (x < 0 || x == y) return -1;
    // slots: 0 MRZ, 1 chip, 2 visual, 3 barcode
    if (x == 0) return y == 1 ? 4 : y == 2 ? 5 : 6;
    if (x == 1) return y == 2 ? 7 : 9;
    return 8;  // visual, barcode
  };
  for (const LexFieldValue& t : field.values) {
    if (!tolerant(t) || t.date <= 0) continue;
    for (const LexFieldValue& o : field.values) {
      if (&o == &t || o.date <= 0) continue;
      const std::tm a = dateOf(t.date);
      const std::tm b = dateOf(o.date);
      if (a.tm_year != b.tm_year || a.tm_mon != b.tm_mon) continue;
      const int64_t distance = t.date > o.date ? t.date - o.date : o.date - t.date;
      if (distance > dateutils::DaysInMonthCommonYear(a.tm_mon)) continue;
      // For this kind the tolerance works one way: the tolerant date may be later than the other
      // one, not earlier.
      if (kind == 2 && t.date < o.date) continue;
      const int32_t byte = pairByte(t.containerType, o.containerType);
      // Values are only raised to 3; a byte already at 3 or above keeps its result.
      if (byte >= 0 && entry.map.Matrix[byte] < 3) entry.map.Matrix[byte] = 3;
    }
  }
}

}  // namespace Lex
