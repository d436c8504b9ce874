// Bolivian and Brazilian payloads.
#include "codeconvertor/countries/BOL_BRA.h"

#include <algorithm>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "results/codecs/base64.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr size_t kNone = std::string::npos;
constexpr int32_t kPortugueseBrazil = 1046;
constexpr size_t kWindowStart = 23;

bool IsDigit(char c) { return StringUtils::IsDigitChar(c); }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), "");
}

// Seven digits, "-", a digit 1-8, a capital B-Y; or a letter or digit
// followed by digits only.
bool PersonalNumberShape(const std::string& w) {
  if (w.empty()) return false;
  if (w.size() == 10) {
    return std::all_of(w.begin(), w.begin() + 7, IsDigit) && w[7] == '-' && w[8] >= '1' && w[8] <= '8' &&
           w[9] >= 'B' && w[9] <= 'Y';
  }
  return (IsAsciiLetter(w[0]) || IsDigit(w[0])) && std::all_of(w.begin() + 1, w.end(), IsDigit);
}

// The text after the label in the piece, or empty.
std::string AfterLabel(const std::string& piece, const char* label) {
  const size_t at = piece.find(label);
  return at == kNone ? std::string() : piece.substr(at + std::char_traits<char>::length(label));
}

}  // namespace

int CBOL_P4::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // Too short for the number and the personal-number window.
  if (payload.size() < kWindowStart) return -1;
  std::vector<FixedField> rows = {{ft_Document_Number, 0, 16, 7, 0}};
  std::string window = payload.substr(kWindowStart, 10);
  const size_t nul = window.find('\0');
  const size_t length = nul == kNone ? 10 : nul;
  window.resize(std::min(window.size(), length));
  window.erase(std::remove(window.begin(), window.end(), ' '), window.end());
  // An empty window (a NUL first) would read the rest of the payload.
  if (length > 0 && PersonalNumberShape(window)) rows.push_back({ft_Personal_Number, 0, kWindowStart, length, 0});
  ParseFixedFields(payload, rows, fields);
  return 0;
}

int CBOL_P5::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  std::vector<FixedField> rows = {{ft_Document_Number, 0, 16, 7, 0}};
  const size_t s = payload.find("      ");
  if (s != kNone) {
    size_t p = s;
    for (size_t i = s + 7; i < payload.size(); ++i) {
      if (payload[i] != ' ') {
        p = i;
        break;
      }
    }
    size_t e = s + 7;
    for (size_t i = p + 1; i < payload.size(); ++i) {
      if (!IsDigit(payload[i])) {
        e = i;
        break;
      }
    }
    AddSpan(rows, ft_Personal_Number, p, e);
  }
  ParseFixedFields(payload, rows, fields);
  return 0;
}

int CBOL_DL2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 1;
  std::string text = replaceSubstrings(payload, "@@", "&");
  text = replaceSubstrings(text, "&NAC", "&");
  text = replaceSubstrings(text, "@", " ");
  ParseDelimitedFields(text,
                       {{ft_Document_Number, 0, 0, 7, 0},
                        {ft_Date_of_Issue, 0, 1, 0, 0},
                        {ft_Date_of_Expiry, 0, 2, 0, 0},
                        {ft_Surname, 0, 5, 0, 0},
                        {ft_Given_Names, 0, 6, 0, 0},
                        {ft_Date_of_Birth, 0, 8, 0, 0}},
                       "&", fields);
  return 0;
}

int CBRA_CONS::check(const std::string& payload) {
  if (payload.size() < 100 || payload.size() == 144 || payload.size() == 531) return 1;
  if (std::count(payload.begin(), payload.end() - 1, ' ') > 100) return 1;
  if (!std::all_of(payload.begin(), payload.begin() + 9, IsDigit)) return 1;
  return payload[11] == '=' ? 0 : 1;
}

int CBRA_CONS::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  std::vector<DelimitedField> rows;
  uint64_t a = 3;
  if (payload.find("===") == kNone) {
    rows = {{ft_Given_Names, 0, 1, 0, 0}, {ft_Surname, 0, 2, 0, 0}, {ft_Place_of_Birth, 0, 12, 0, 0}};
  } else {
    rows = {{ft_Surname_And_Given_Names, 0, 1, 0, 0}, {ft_Place_of_Birth, kPortugueseBrazil, 11, 0, kRecodeFromLcid}};
    a = 2;
  }
  const int32_t tail[] = {ft_Address_Street, ft_Address_City, ft_Address_Jurisdiction_Code, ft_Address_Postal_Code,
                          ft_Date_of_Issue,  ft_Date_of_Expiry, ft_Date_of_Birth, ft_Height, ft_Sex};
  for (size_t i = 0; i < std::size(tail); ++i) rows.push_back({tail[i], 0, a + i, 0, 0});
  std::string text = replaceSubstrings(payload, "===", "&");
  text = replaceSubstrings(text, "==", "&");
  text = replaceSubstrings(text, "=", "&");
  ParseDelimitedFields(text, rows, "&", fields);
  return 0;
}

int CBRA_BC::check(const std::string& payload) {
  if (payload.empty() || splitByChar(payload, '|').size() != 4) return 1;
  if (payload.rfind("SELO=", 0) == 0) return 0;
  const std::string host = ParserSetting(kHostSetting);
  return !host.empty() && payload.rfind("https://" + host, 0) == 0 && payload.find("?r=") != kNone ? 0 : 1;
}

int CBRA_BC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, '|');
  if (pieces.size() != 4) return 0;
  const std::string& seal = pieces[0];
  const size_t https = seal.find("https://");
  const size_t equals = seal.find('=');
  if (https != kNone) {
    // The service address is kept as text; it is never opened.
    const size_t end = equals != kNone && equals > https ? equals : seal.size();
    AddIfValue(fields, seal.substr(https, end - https), ft_URL);
  }
  if (equals != kNone) {
    const std::string r = seal.substr(equals + 1);
    const size_t blank = r.rfind(' ');
    if (blank != kNone) {
      AddIfValue(fields, r.substr(0, blank), ft_Other_Name);
      AddIfValue(fields, r.substr(blank + 1), ft_Other);
    } else {
      AddIfValue(fields, r, ft_Reference_Number);
    }
  }
  if (pieces[1].find("SERV=") != kNone) AddIfValue(fields, AfterLabel(pieces[1], "SERV="), ft_Binary_Code);
  if (pieces[2].find("TIPO=") != kNone) AddIfValue(fields, AfterLabel(pieces[2], "TIPO="), ft_Document_Class_Code);
  Base64Decoder decoder(pieces[3]);
  decoder.Decode();
  const std::string date = decoder.Result();
  if (decoder.status() == Base64Decoder::Ok && date.size() == 10) {
    AddIfValue(fields, date, ft_Date_of_Issue);
  } else if (pieces[3].find("DATA=") != kNone) {
    const std::string text = AfterLabel(pieces[3], "DATA=");
    if (text.size() == 10) AddIfValue(fields, text, ft_Date_of_Issue);
  }
  return 0;
}

}  // namespace codeconvertor
