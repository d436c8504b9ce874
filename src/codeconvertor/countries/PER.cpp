// Peruvian payloads.
#include "codeconvertor/countries/PER.h"

#include <vector>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kSpanishPeru = 10250;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasHighByte(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return true;
  return false;
}

std::string TrimEach(std::string text, const std::string& characters) {
  for (char c : characters) text = TrimCharacter(text, c);
  return text;
}

bool IsDateLine(const std::string& line) { return line.size() == 10 || line.size() == 11; }

bool BeginsWithTwoDigits(const std::string& line) {
  return line.size() >= 2 && StringUtils::IsDigitChar(line[0]) && StringUtils::IsDigitChar(line[1]);
}

}  // namespace

CPER::CPER()
    : monthNumbers{{"ENE", "01"}, {"FEB", "02"}, {"MAR", "03"}, {"ABR", "04"}, {"MAY", "05"},
                   {"JUN", "06"}, {"JUL", "07"}, {"AGO", "08"}, {"SEP", "09"}, {"OCT", "10"},
                   {"NOV", "11"}, {"DIC", "12"}, {"MAYO", "05"}, {"SEPT", "09"}} {}

CPER::~CPER() { monthNumbers.clear(); }

void CPER::ReplaceMonthName(std::string& date) const {
  if (date.size() <= 3 || !IsAsciiLetter(date[3])) return;
  size_t end = 3;
  while (end < date.size() && IsAsciiLetter(date[end])) ++end;
  const std::string word = date.substr(3, end - 3);
  if (word.size() < 3 || word.size() > 4) return;
  const auto found = monthNumbers.find(word);
  if (found == monthNumbers.end()) return;
  date.replace(3, word.size(), found->second);
  for (char& c : date)
    if (c == ' ') c = '/';
}

int CPER::ParseEscapedLines(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::vector<DelimitedField> kTable = {
      {ft_Place_of_Issue, 0, 1, 0, kTrimLineBreaks},
      {ft_Profession, 0, 5, 0, kTrimLineBreaks},
      {ft_Place_of_Registration, kSpanishPeru, 6, 0, kTrimLineBreaks | kRecodeFromLcid},
      {ft_Address_Country, kSpanishPeru, 14, 0, kTrimLineBreaks | kRecodeFromLcid},
  };
  ParseDelimitedFields(payload, kTable, "\\n", fields, 7);
  return 0;
}

int CPER::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  std::vector<std::string> lines = splitByChar(payload, '\r');
  if (lines.size() < 16) {
    lines = splitByChar(payload, '\n');
    if (lines.size() >= 10) return 0;
    if (lines.size() < 3) {
      lines = splitByChar(payload, '\\');
      if (lines.size() >= 6) return ParseEscapedLines(payload, fields);
    }
  }
  if (lines.size() > 3 && TrimEach(lines[3], " \n\\\rn").size() == 1) return ParseEscapedLines(payload, fields);

  auto nameLcid = [](const std::string& text) { return static_cast<uint16_t>(HasHighByte(text) ? kSpanishPeru : 0); };
  auto addDate = [&](std::string line, int32_t type) {
    ReplaceMonthName(line);
    fields.AddTextField(line, 0, static_cast<uint32_t>(type), "");
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = TrimEach(lines[i], " \n\\");
    if (line.empty()) continue;
    switch (i) {
      case 0:
        if (line.size() == 7 && StringUtils::IsDigitChar(line[0]))
          fields.AddTextField(line, 0, ft_Document_Number, "");
        else if (line.size() > 7 && StringUtils::IsDigitChar(line[line.size() - 7]))
          fields.AddTextField(line.substr(line.size() - 7), 0, ft_Document_Number, "");
        break;
      case 1:
        if (lines.size() >= 3) {
          const std::string joined = line + " " + TrimCharacter(lines[2], ' ');
          if (joined.find('-') == std::string::npos) fields.AddTextField(joined, nameLcid(joined), ft_Surname, "");
        }
        break;
      case 3:
        if (line.size() > 2) fields.AddTextField(line, nameLcid(line), ft_Given_Names, "");
        break;
      case 4:
        if (line.size() == 8) fields.AddTextField(line, 0, ft_Personal_Number, "");
        break;
      case 5:
        if (line.size() == 1) fields.AddTextField(line, 0, ft_Sex, "");
        break;
      case 6:
        if (IsDateLine(line)) addDate(line, ft_Date_of_Birth);
        break;
      case 16:
      case 17:
        if (IsDateLine(line) && BeginsWithTwoDigits(line))
          addDate(line, i == 16 ? ft_Date_of_Issue : ft_Date_of_Expiry);
        break;
      case 18:
      case 19: {
        const int32_t type = i == 18 ? ft_Date_of_Issue : ft_Date_of_Expiry;
        if (IsDateLine(line) && fields.IndexOfField(static_cast<uint32_t>(type)) < 0) addDate(line, type);
        break;
      }
      default:
        break;
    }
  }
  return 0;
}

int CPER_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::vector<FixedField> kTable = {
      {ft_Personal_Number, 0, 2, 8, 0},
      {ft_Surname, kSpanishPeru, 10, 40, kRecodeFromLcid},
      {ft_Second_Surname, kSpanishPeru, 50, 40, kRecodeFromLcid},
      {ft_Given_Names, kSpanishPeru, 90, 35, kRecodeFromLcid},
  };
  ParseFixedFields(payload, kTable, fields);
  return 0;
}

int CPER_VISA2::check(const std::string& payload) {
  if (payload.empty()) return -1;
  if (payload.compare(0, 25, "CONSULADO GENERAL DEL PER") != 0) return -1;
  const size_t issue = payload.find("POR EXPEDICI");
  if (issue == std::string::npos) return -1;
  const size_t en = payload.find("EN");
  return en != std::string::npos && en >= 1 && en < issue ? 0 : -1;
}

int CPER_VISA2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::vector<DelimitedField> kTable = {
      {ft_Date_of_Issue, 0, 1, 0, 0},
      {ft_Surname_And_Given_Names, kSpanishPeru, 3, 0, kTrimLineBreaks | kRecodeFromLcid},
      {ft_Document_Number, 0, 2, 0, 0},
      {ft_Personal_Number, 0, 5, 0, 0},
      {ft_Fee, 0, 6, 3, 0},
  };
  ParseDelimitedFields(payload, kTable, "|", fields);
  return 0;
}

int CPER_DID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<DelimitedField> kTable = {
      {ft_Surname_And_Given_Names, kSpanishPeru, 0, 0, kRecodeFromLcid},
      {ft_Personal_Number, 0, 1, 0, 0},
      {ft_Date_of_Registration, 0, 3, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "-", fields);
  return 0;
}

int CPER_RC::check(const std::string& payload) {
  if (payload.compare(0, 8, "\r!IX   !") != 0) return 1;
  return splitByChar(payload, '!').size() >= 16 ? 0 : 1;
}

int CPER_RC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<DelimitedField> kTable = {
      {ft_Authority, 0, 2, 0, 0},        {ft_RegCert_RegNumber, 0, 3, 0, 0}, {ft_Serial_Number, 0, 4, 0, 0},
      {ft_Reference_Number, 0, 6, 0, 0}, {ft_Document_Number, 0, 7, 0, 0},   {ft_Date_of_Issue, 0, 8, 0, 0},
      {ft_Special_Notes, 0, 9, 0, 0},    {ft_Booklet_Number, 0, 11, 0, 0},   {ft_RegCert_CarMark, 0, 12, 0, 0},
      {ft_Engine_Number, 0, 13, 0, 0},   {ft_Chassis_Number, 0, 14, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "!", fields);
  TDocVisualExtendedField* number = fields.FindField(ft_Document_Number);
  if (number != nullptr && number->Buf_Text != nullptr) {
    const std::string value = number->Buf_Text;
    const size_t dash = value.find('-');
    if (dash != std::string::npos && value.size() - dash > 5)
      number->SetFieldMask(MakeCharClassPattern(value).c_str());
  }
  return 0;
}

int CPER_DRC::check(const std::string& payload) {
  if (payload.compare(0, 16, "\r!ZONA REGISTRAL") != 0) return 1;
  if (payload.find("!SEDE REGISTRAL") == std::string::npos || payload.back() != '\r') return 1;
  return splitByChar(payload, '!').size() == 15 ? 0 : 1;
}

int CPER_DRC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<DelimitedField> kTable = {
      {ft_RegCert_RegNumber, 0, 3, 0, 0}, {ft_Serial_Number, 0, 4, 0, 0},     {ft_Reference_Number, 0, 5, 0, 0},
      {ft_Document_Number, 0, 6, 0, 0},   {ft_Date_of_Issue, 0, 7, 0, 0},     {ft_Booklet_Number, 0, 10, 0, 0},
      {ft_RegCert_CarMark, 0, 11, 0, 0},  {ft_Engine_Number, 0, 12, 0, 0},    {ft_RegCert_VIN, 0, 13, 0, 0},
      {ft_Chassis_Number, 0, 14, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "!", fields);
  return 0;
}

}  // namespace codeconvertor
