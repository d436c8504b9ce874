// Payload text functions.
#include "codeconvertor/PayloadText.h"

#include <algorithm>
#include <cctype>

#include "common/dates/DateUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

std::string StripEdgeRuns(const std::string& text) {
  if (text.size() <= 1) return text;
  size_t lead = 1;
  while (lead < text.size() && text[lead] == text[0]) ++lead;
  size_t trail = text.size() - 1;  // start of the trailing run
  while (trail > 0 && text[trail - 1] == text.back()) --trail;
  if (trail < lead) return text.substr(lead);
  return text.substr(lead, trail - lead);
}

std::string DecodeDayCountDate(const std::string& text) {
  if (text == "FFFF") return {};
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  uint32_t days = 0;
  for (; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])) && days <= 0x0FFFFFFF; ++at) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
    days = days * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  // Day counts beyond the calendar's years give no date.
  if (days > 3000000) return {};
  const std::tm date = dateutils::DaysToTm(2451545 + static_cast<int32_t>(days));
  const int month = date.tm_mon + 1;
  if (month < 1 || month > 12 || date.tm_mday < 1 || date.tm_mday > 31 ||
      date.tm_mday > dateutils::DaysInMonth(date))
    return {};
  std::string out;
  if (!dateutils::applyCustomDateFormat(date, "DD/MM/YYYY", out, false)) return {};
  return out;
}

std::string replaceCharacter(const std::string& text, char character, const std::string& replacement) {
  return replaceSubstrings(text, std::string(1, character), replacement);
}

std::vector<std::string>::iterator removeBlankTexts(std::vector<std::string>::iterator first,
                                                    std::vector<std::string>::iterator last) {
  return std::remove_if(first, last, [](const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
  });
}

}  // namespace codeconvertor
