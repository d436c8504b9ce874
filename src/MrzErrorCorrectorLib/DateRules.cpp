// Date rules of the date and expiry-date correctors.
#include "MrzErrorCorrectorLib/DateRules.h"

#include <algorithm>
#include <mutex>
#include <tuple>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/dates/DateUtils.h"

namespace mrz_error_corrector {
namespace {

// Reads date parts out of the recognition alternatives and judges finished dates against today. A
// date corrector builds its text part by part with chooseDigitsOrFillers, and its check passes
// YYMMDD or YYYYMMDD text to isValidMrzDate, after ddmmyyToYymmdd where the day comes first. Today
// comes from mrzToday, which uses g_clock when one is set and the local date otherwise;
// g_clockMutex guards that shared clock.
std::mutex g_clockMutex;
std::function<std::tm()> g_clock;

bool allDigits(const std::string& s) { return std::all_of(s.begin(), s.end(), isMrzDigit); }

int number(const std::string& s) {
  int v = 0;
  for (char c : s) v = isMrzDigit(c) ? v * 10 + (c - '0') : v * 10;
  return v;
}

}  // namespace

void setMrzClock(std::function<std::tm()> clock) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_clock = std::move(clock);
}

std::tm mrzToday() {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // The clock runs with the mutex held, so it must not call setMrzClock or mrzToday itself.
    if (g_clock) return g_clock();
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::tm today{};
  today.tm_year = local.tm_year;
  today.tm_mon = local.tm_mon;
  today.tm_mday = local.tm_mday;
  return today;
}

// Weighs two readings by summed probability: a takes the first digit or filler listed at each
// position, b takes fillers only. With 1 (60) or < (30), then 5 (50) or < (45), a is "15" with 110
// and b is "<<" with 75, so "15" goes to acceptCorrection. A tie goes to the fillers.
std::string chooseDigitsOrFillers(const CandidateString& part) {
  std::string a, b;
  int32_t sumA = 0, sumB = 0;
  bool aIncomplete = false, bIncomplete = false;
  for (const auto& list : part.positions()) {
    char ca = '\0';
    for (const auto& c : list) {
      if (isMrzDigit(c.symbol) || c.symbol == '<') {
        ca = c.symbol;
        break;
      }
    }
    const bool hasFiller =
        std::any_of(list.begin(), list.end(), [](const SymbolCandidate& c) { return c.symbol == '<'; });
    const char cb = hasFiller ? '<' : '\0';
    if (ca != '\0') sumA += candidateProbability(list, ca);
    if (cb != '\0') sumB += candidateProbability(list, cb);
    aIncomplete = aIncomplete || ca == '\0';
    bIncomplete = bIncomplete || cb == '\0';
    a.push_back(ca);
    b.push_back(cb);
  }
  if (aIncomplete && bIncomplete) return part.bestText();
  return acceptCorrection(sumA > sumB ? a : b, part);
}

bool isValidMrzDate(const std::string& text, bool always2000, bool strictDigits, int mode, bool plus100) {
  if (text.size() != 6 && text.size() != 8) return false;
  const size_t yearLength = text.size() == 8 ? 4 : 2;
  const std::string year = text.substr(0, yearLength);
  std::string month = text.substr(yearLength, 2);
  std::string day = text.substr(yearLength + 2, 2);
  if (strictDigits) {
    if (!allDigits(year) || !allDigits(month) || !allDigits(day)) return false;
  } else {
    const bool yearOk = allDigits(year) || year == std::string(yearLength, '<');
    // A part must be all digits or all fillers, so a mixed "0<" is refused.
    if (!yearOk || !(allDigits(month) || month == "<<") || !(allDigits(day) || day == "<<")) return false;
    // An unknown month or day counts as the first, so "85<<<<" is judged as 1 January of year 85.
    if (month == "<<" || month == "00") month = "01";
    if (day == "<<" || day == "00") day = "01";
  }
  int y = number(year);
  const int m = number(month);
  const int d = number(day);
  // Read once, so the century choice and the comparison below use the same day.
  const std::tm today = mrzToday();
  if (yearLength == 2) {
    int century = 2000;
    if (!always2000) {
      const int ty = today.tm_year + 1900 - 2000;
      // A two-digit year that would lie in the future belongs to the 1900s: if today is 10 May
      // 2024, "240511" is 1924 and "240510" is 2024.
      const bool after = std::make_tuple(y, m, d) > std::make_tuple(ty, today.tm_mon + 1, today.tm_mday);
      century = after ? 1900 : 2000;
    }
    y += century + (plus100 ? 100 : 0);
  }
  std::tm date{};
  date.tm_year = y - 1900;
  date.tm_mon = m - 1;
  date.tm_mday = d;
  const int32_t answer = dateutils::CompareWithDay(date, currentProcessParams().shiftExpiryDate, mode + 2, today);
  return answer == dateutils::kCompareBefore || answer == dateutils::kCompareValid;
}

bool matchesSpecialDates(const Json::Value& specialDates, const std::string& text) {
  if (specialDates.empty() || !specialDates.isArray()) return true;
  for (const auto& pattern : specialDates) {
    const std::string p = pattern.asString();
    if (p.size() != text.size()) continue;
    bool match = true;
    for (size_t i = 0; i < p.size() && match; ++i) match = p[i] == '*' || p[i] == text[i];
    if (match) return true;
  }
  return false;
}

std::string ddmmyyToYymmdd(const std::string& text) {
  return text.substr(4, 2) + text.substr(2, 2) + text.substr(0, 2);
}

}  // namespace mrz_error_corrector
