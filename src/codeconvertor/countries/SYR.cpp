// Syrian identity payloads and the biometric-data probe.
#include "codeconvertor/countries/SYR.h"

#include <cstdlib>
#include <vector>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "imaging/ImageHelper.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kArabicSyria = 10241;
constexpr uint32_t kFormatWebP = 9;

bool IsDigit(char c) { return StringUtils::IsDigitChar(c); }

bool HasDigit(const std::string& text) {
  for (char c : text)
    if (IsDigit(c)) return true;
  return false;
}

bool DigitsDashesSlashes(const std::string& text) {
  for (char c : text)
    if (!IsDigit(c) && c != '-' && c != '/') return false;
  return true;
}

std::string Trim(const std::string& text) { return TrimCharacter(text, ' '); }

bool IsDate(std::string text) { return IsDateText(text); }

bool IsPrefixed(const std::string& payload) { return !payload.empty() && payload[0] == '0' && payload.find('@') == 6; }

// 3 when piece 3 is a date, else 4 (the mother's name comes first).
size_t DateOfBirthPiece(const std::vector<std::string>& pieces) { return IsDate(Trim(pieces[3])) ? 3 : 4; }

// The year as atoi reads it.
int ReadYear(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

bool IsDateText(std::string& text) {
  if (text.size() <= 8) return false;
  size_t first = 0;
  while (first < text.size() && !IsDigit(text[first])) ++first;
  if (first >= 8) return false;
  text.erase(0, first);
  return DigitsDashesSlashes(text);
}

int CSYR::check(const std::string& payload) {
  const std::vector<std::string> pieces = splitByChar(payload, '#');
  if (pieces.size() < 8) return -1;
  const size_t g = DateOfBirthPiece(pieces);
  if (HasDigit(pieces[1]) || HasDigit(pieces[2])) return -1;
  if (!IsDate(Trim(pieces[g]))) return -1;
  if (g + 3 >= pieces.size()) return -1;
  if (HasDigit(pieces[g + 1])) return -1;
  if (!IsDate(pieces[g + 2]) || !IsDate(pieces[g + 3])) return -1;
  return 0;
}

int CSYR::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, '#');
  if (pieces.size() < 8) return 0;
  const size_t g = DateOfBirthPiece(pieces);
  const bool prefixed = IsPrefixed(payload);
  std::vector<DelimitedField> table;
  if (!prefixed) table.push_back({ft_Given_Names, kArabicSyria, 0, 0, kRecodeFromLcid});
  table.push_back({ft_Surname, kArabicSyria, 1, 0, kRecodeFromLcid});
  table.push_back({ft_Fathers_Name, kArabicSyria, 2, 0, kRecodeFromLcid});
  if (g == 4) table.push_back({ft_Mothers_Name, kArabicSyria, 3, 0, kRecodeFromLcid});
  table.push_back({ft_Date_of_Birth, 0, g, 0, 0});
  table.push_back({ft_Place_of_Birth, kArabicSyria, g + 1, 0, kRecodeFromLcid});
  table.push_back({ft_Date_of_Issue, 0, g + 2, 0, 0});
  table.push_back({ft_Date_of_Expiry, 0, g + 3, 0, 0});
  table.push_back({ft_Document_Number, 0, g + 4, 0, 0});
  ParseDelimitedFields(payload, table, "#", fields, 7);

  if (g + 6 < pieces.size()) {
    const std::string number = Trim(pieces[g + 6]).substr(0, 12);
    if (!number.empty() && DigitsDashesSlashes(number)) fields.AddTextField(number, 0, ft_Personal_Number, "");
  }

  for (int32_t type : {ft_Date_of_Birth, ft_Date_of_Issue, ft_Date_of_Expiry}) {
    TDocVisualExtendedField* field = nullptr;
    for (uint32_t i = 0; i < fields.nFields; ++i) {
      TDocVisualExtendedField& f = fields.pArrayFields[i];
      if (f.FieldType == static_cast<uint32_t>(type) && f.Buf_Text != nullptr && f.Buf_Text[0] != '\0') {
        field = &f;
        break;
      }
    }
    if (field == nullptr) continue;
    std::string v = field->Buf_Text;
    IsDateText(v);
    if (prefixed && v.size() > 2 && IsDigit(v[2])) {
      MakeTextField(*field, v, static_cast<uint32_t>(type));
      continue;
    }
    // Day, separator, month, separator, year: written year first. Too short
    // a value to hold a year is left as it is.
    if (v.size() < 7) continue;
    const std::string yearFirst = v.substr(6, 4) + v[2] + v.substr(3, 3) + v.substr(0, 2);
    MakeTextField(*field, yearFirst, static_cast<uint32_t>(type));
  }
  return 0;
}

namespace {

// Piece 4 trimmed, and when longer than 10 its last 10 trimmed again.
std::string BirthDateText(const std::vector<std::string>& pieces) {
  std::string t = Trim(pieces[4]);
  if (t.size() > 10) t = Trim(t.substr(t.size() - 10));
  return t;
}

}  // namespace

int CSYR_ID::check(const std::string& payload) {
  const std::vector<std::string> pieces = splitByChar(payload, '#');
  if (pieces.size() < 6) return -1;
  if (!IsDate(BirthDateText(pieces))) return 1;
  const std::string number = Trim(pieces[5]);
  if (number.size() < 11) return 1;
  for (size_t i = 0; i < 11; ++i)
    if (!IsDigit(number[i])) return 1;
  return 0;
}

int CSYR_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::vector<DelimitedField> kTable = {
      {ft_Given_Names, kArabicSyria, 0, 0, kRecodeFromLcid},  {ft_Surname, kArabicSyria, 1, 0, kRecodeFromLcid},
      {ft_Fathers_Name, kArabicSyria, 2, 0, kRecodeFromLcid}, {ft_Mothers_Name, kArabicSyria, 3, 0, kRecodeFromLcid},
      {ft_Document_Number, 0, 5, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "#", fields, 5);
  const std::vector<std::string> pieces = splitByChar(payload, '#');
  if (pieces.size() < 5) return -1;
  std::string t = BirthDateText(pieces);
  if (IsDateText(t))
    fields.AddTextField(t, 0, ft_Date_of_Birth,
                        t.find('/') != std::string::npos ? "{DAY_D_DD}/{MONTH_D_DD}/{YEAR}" : "");
  return 0;
}

int ProbeSyrBiometricData(const std::string& payload, bool photoExpected) {
  const bool prefixed = IsPrefixed(payload);
  std::vector<std::string> pieces = splitByChar(payload, '#');
  if (pieces.size() < 8) return 2;
  const size_t g = DateOfBirthPiece(pieces);
  if (g + 3 >= pieces.size()) return 2;
  if (!IsDateText(pieces[g]) || !IsDateText(pieces[g + 2]) || !IsDateText(pieces[g + 3])) return 2;

  if (prefixed) {
    if (FindWildcardPattern(payload, "\x40\xFF\xD8\xFF\xE0") < 0) return photoExpected ? 2 : 0;
  } else {
    const std::string y = Trim(pieces[g + 2]);
    const bool dayFirst = y.size() > 2 && (y[2] == '/' || y[2] == '-');
    // A day-first date ending before its year, or a year that reads as 0
    // with no last four characters to read instead, holds no year.
    if (dayFirst && y.size() < 6) return 2;
    int year = ReadYear(dayFirst ? y.substr(6, 4) : y.substr(0, 4));
    if (year == 0) {
      if (y.size() < 4) return 2;
      year = ReadYear(y.substr(y.size() - 4));
    }
    if (year >= 1001 && year <= 2013) return 2;
  }

  imaging::CImageHelperLib helper;
  const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
  for (size_t i = 0; i + 50 < payload.size(); ++i) {
    helper.ResetImage();
    imaging::ImageInfo info{};
    if (helper.MemoryInfo(bytes + i, payload.size() - i, info) != 0 || info.format == kFormatWebP) continue;
    return helper.DecodeMemory(bytes + i, payload.size() - i) == 0 ? 1 : 2;
  }

  const int64_t p = FindWildcardPattern(payload, "FMR");
  if (p < 0) return 0;
  const uint64_t at = static_cast<uint64_t>(p);
  if (at + 12 > payload.size()) return 0;
  uint64_t length = 0;
  for (uint64_t k = at + 8; k < at + 12; ++k) length = (length << 8) | static_cast<uint8_t>(payload[k]);
  if (length < 24) return 2;
  return at + length + 14 <= payload.size() ? 1 : 0;
}

}  // namespace codeconvertor
