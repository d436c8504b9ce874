// Philippine payloads of fixed, delimited and text layouts.
#include "codeconvertor/countries/PHL.h"

#include <algorithm>
#include <regex>
#include <vector>

#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "doctype/TextPieces.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kEnglishPhilippines = 13321;

bool IsDigit(char c) { return StringUtils::IsDigitChar(c); }

// The payload as UTF-8: UTF-16LE when its length is even and every odd byte
// is zero.
std::string DecodeVcText(const std::string& payload) {
  if (payload.empty() || payload.size() % 2 != 0) return payload;
  for (size_t i = 1; i < payload.size(); i += 2)
    if (payload[i] != '\0') return payload;
  return StringUtils::Utf16BytesToUtf8(std::vector<uint8_t>(payload.begin(), payload.end()));
}

// Recoded from the Philippine English code page when not UTF-8; an empty
// recoding keeps the text.
std::string RecodeKeeping(const std::string& text) {
  const std::string recoded = RecodeFromLcid(text, kEnglishPhilippines);
  return recoded.empty() ? text : recoded;
}

const char* const kMonthNames[] = {"January ", "February ", "March ",     "April ",   "May ",      "June ",
                                   "July ",    "August ",   "September ", "October ", "November ", "December "};
const char* const kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int CPHL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::vector<FixedField> kTable = {
      {ft_Document_Number, 0, 3, 11, 0}, {ft_Given_Names, 0, 34, 20, 0}, {ft_Middle_Name, 0, 54, 20, 0},
      {ft_Date_of_Birth, 0, 74, 8, 0},   {ft_Sex, 0, 143, 1, 0},         {ft_Date_of_Expiry, 0, 144, 8, 0},
      {ft_Height, 0, 152, 3, 0},         {ft_Weight, 0, 155, 2, 0},
  };
  ParseFixedFields(payload, kTable, fields);
  return 0;
}

int CPHL_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.compare(0, 5, "PROF:") == 0 && payload.find("LN:") != std::string::npos &&
      payload.find("EXP:") != std::string::npos && payload.find("DP:") != std::string::npos) {
    static const std::vector<LabeledField> kLabels = {
        {"PROF:", "\n", ft_Profession, 0, 0},   {"LN:", "\n", ft_RegCert_RegNumber, 0, 0},
        {"EXP:", "\n", ft_Date_of_Expiry, 0, 0}, {"DP:", "\n", ft_Date_of_Issue, 0, 0},
        {"DP:", "", ft_Date_of_Issue, 0, 0},
    };
    ParseLabeledFields(payload, kLabels, fields, false, false);
    return 0;
  }
  if (std::count(payload.begin(), payload.end(), '$') > 8) {
    static const std::vector<DelimitedField> kPieces = {
        {ft_Profession, 0, 0, 0, 0},
        {ft_RegCert_RegNumber, 0, 2, 0, 0},
        {ft_Given_Names, kEnglishPhilippines, 3, 0, 0},
        {ft_Middle_Name, kEnglishPhilippines, 4, 0, 0},
        {ft_Surname, kEnglishPhilippines, 5, 0, 0},
        {ft_Date_of_Registration, 0, 6, 10, 0},
        {ft_Date_of_Expiry, 0, 7, 10, 0},
        {ft_Date_of_Birth, 0, 8, 0, 0},
        {ft_Date_of_Issue, 0, 9, 0, 0},
    };
    ParseDelimitedFields(payload, kPieces, "$", fields, 10);
    return 0;
  }
  if (payload.size() >= 20 && std::all_of(payload.begin(), payload.end(), IsDigit)) {
    static const std::vector<FixedField> kDigits = {
        {ft_Profession, 0, 0, 4, 0},
        {ft_RegCert_RegNumber, 0, 4, 7, 0},
    };
    ParseFixedFields(payload, kDigits, fields);
    fields.AddTextField(payload.substr(11, 8), 0, ft_Date_of_Issue, "{MONTH_DD}{DAY}{YEAR}");
  }
  return 0;
}

int CPHL_SSC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload, {{ft_Social_Security_Number, 0, 0, 10, 0}}, fields);
  return 0;
}

int CPHL_FL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const size_t blank = payload.rfind(' ');
  std::vector<FixedField> table;
  if (blank != std::string::npos) {
    // A blank at the very start leaves no name.
    AddSpan(table, ft_Surname_And_Given_Names, 0, blank);
    if (blank + 2 < payload.size()) table.push_back({ft_Serial_Number, 0, blank + 2, payload.size() - blank - 2, 0});
  } else if (payload.size() > 1) {
    table.push_back({ft_Serial_Number, 0, 1, payload.size() - 1, 0});
  }
  ParseFixedFields(payload, table, fields);
  return 0;
}

int CPHL_VC::check(const std::string& payload) {
  const std::string t = DecodeVcText(payload);
  if (t.size() <= 50 || t[0] != 'A') return 1;
  if (!IsDigit(t[1]) && t[1] != ' ') return 1;
  if (!IsDigit(t[2]) || !IsDigit(t[3])) return 1;
  for (const char* month : kMonthAbbreviations)
    if (t.find(month) != std::string::npos) return 0;
  return 1;
}

int CPHL_VC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::string t = DecodeVcText(payload);
  if (t.size() < 24) return -1;
  fields.AddTextField(t.substr(t.size() - 24), 0, ft_Document_Number, "");

  size_t p = std::string::npos;
  std::string longName;
  for (const char* month : kMonthNames) {
    p = t.find(month);
    if (p != std::string::npos) {
      longName = month;
      break;
    }
  }
  if (longName.empty()) {
    bool anyAbbreviation = false;
    for (const char* month : kMonthAbbreviations) {
      const size_t at = t.find(month);
      if (at == std::string::npos) continue;
      anyAbbreviation = true;
      if (at + 3 < t.size() && IsDigit(t[at + 3])) {
        p = at;
        break;
      }
    }
    // Without a day before the month there is no short date to read.
    if (!anyAbbreviation || p == std::string::npos || p < 2) return -1;
    p -= 2;
  }

  std::string name = p < 4 ? t.substr(std::min<size_t>(4, t.size())) : t.substr(4, p - 4);
  for (char& c : name)
    if (IsDigit(c)) c = ' ';
  name = TrimCharacter(replaceSubstrings(name, "  ", " "), ' ');
  if (!IsValidUtf8(name)) name = RecodeKeeping(name);
  fields.AddTextField(name, kEnglishPhilippines, ft_Surname_And_Given_Names, "");

  size_t e = 0;
  if (longName.empty()) {
    fields.AddTextField(t.substr(p, 9), 0, ft_Date_of_Birth, "{DAY}{Month_Ccc}{YEAR}");
    e = p + 9;
  } else {
    static const std::regex kYear("[0123456789]{4}");
    std::smatch match;
    const std::string from = t.substr(p);
    if (!std::regex_search(from, match, kYear) || match.length(0) == 0) return -1;
    e = t.find(match.str(0), p) + 4;
    std::string date = t.substr(p, e - p);
    const size_t blank = date.find(' ', longName.size() + 1);
    if (blank != std::string::npos) date.erase(std::remove(date.begin() + blank, date.end(), ' '), date.end());
    fields.AddTextField(date, 0, ft_Date_of_Birth, "");
  }

  if (e + 3 >= t.size()) return -1;
  size_t q = e + 3;
  while (q < t.size() && !IsDigit(t[q])) ++q;
  if (q >= t.size()) return -1;
  fields.AddTextField(t.substr(e + 3, q - e - 3), 0, ft_Marital_Status, "");

  // A digit among the last two characters leaves no address start: the parse
  // fails here instead of reading past the end (the conversion fails alike).
  if (q + 3 > t.size()) return -1;
  const size_t end = t.size() >= 27 && t.size() - 27 >= q + 3 ? t.size() - 27 : t.size();
  std::string address = t.substr(q + 3, end - q - 3);
  if (!address.empty() && !IsValidUtf8(address)) address = RecodeKeeping(address);
  fields.AddTextField(address, kEnglishPhilippines, ft_Address, "");
  return 0;
}

int CPHL_PC::check(const std::string& payload) {
  const std::string host = ParserSetting("PHLClearanceHost");
  if (host.empty()) return 1;
  const std::vector<std::string> lines = splitByString(payload, "\r\n");
  return lines.size() == 3 && lines[2] == host + "/verify-manilapolclearance" ? 0 : 1;
}

int CPHL_PC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<DelimitedField> kTable = {
      {ft_Surname_And_Given_Names, 0, 0, 0, 0},
      {ft_Document_Number, 0, 1, 0, 0},
      {ft_URL, 0, 2, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "\r\n", fields);
  return 0;
}

int CPHL_PC8::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<DelimitedField> kTable = {
      {ft_Surname_And_Given_Names, 0, 0, 0, 0},
      {ft_Document_Number, 0, 1, 0, 0},
      {ft_Date_of_Birth, 0, 2, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "\n", fields);
  return 0;
}

}  // namespace codeconvertor
