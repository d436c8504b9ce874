// Iranian, Iraqi, Israeli, Jamaican, Jordanian and Lebanese payloads.
#include "codeconvertor/countries/IranToLebanon.h"

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr size_t kNone = std::string::npos;
constexpr int32_t kArabicJordan = 11265;
constexpr int32_t kArabicLebanon = 12289;
constexpr size_t kTd3Length = 88;

bool ContainsAny(const std::string& payload, std::initializer_list<const char*> parts) {
  for (const char* part : parts)
    if (payload.find(part) != kNone) return true;
  return false;
}

void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type, int32_t lcid = 0) {
  if (!value.empty()) fields.AddTextField(value, static_cast<uint16_t>(lcid), static_cast<uint32_t>(type), "");
}

// The MRZ, then the Arabic name between the MRZ and the next "|".
int ParseJordanian(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() < kTd3Length) return -1;
  AppendMrzFields(payload.substr(0, kTd3Length), fields);
  const size_t bar = payload.find('|', kTd3Length);
  if (bar != kNone && bar > kTd3Length) {
    CCountry::ParseFixedFields(
        payload, {{ft_Surname_And_Given_Names, kArabicJordan, kTd3Length, bar - kTd3Length, kRecodeFromLcid}},
        fields);
  }
  return 0;
}

}  // namespace

int CIRN_TRC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload, {{ft_Document_Number, 0, 0, 0, 0}, {ft_Reference_Number, 0, 1, 0, 0}}, "|", fields);
  return 0;
}

int CIRQ::check(const std::string& payload) { return ContainsAny(payload, {"P<IRQ", "PDIRQ", "PSIRQ"}) ? 0 : 1; }

int CIRQ::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  AppendMrzFields(payload.substr(0, payload.find('|')), fields);
  return 0;
}

int CISR::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {{ft_Date_of_Issue, 0, 24, 6, 0},
                    {ft_Issue_Timestamp, 0, 30, 4, 0},
                    {ft_Document_Number, 0, 40, 9, 0},
                    {ft_Nationality_Code, 0, 53, 3, 0},
                    {ft_Passport_Number, 0, 56, 0, 0}},
                   fields);
  return 0;
}

int CJAM::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {{ft_Personal_Number, 0, 0, 14, 0},
                    {ft_Surname, 0, 15, 40, 0},
                    {ft_Given_Names, 0, 55, 40, 0},
                    {ft_Address, 0, 95, 0, 0}},
                   fields);
  return 0;
}

int CJAM_AF::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 1;
  const std::vector<std::string> pieces = splitByChar(payload, ' ');
  if (pieces.size() < 5) return 0;
  AddIfValue(fields, pieces[0], ft_Booklet_Number);
  if (!pieces[1].empty() && !pieces[2].empty()) AddIfValue(fields, pieces[1] + " " + pieces[2], ft_Surname_And_Given_Names);
  if (pieces[3].size() == 11) AddIfValue(fields, pieces[3], ft_Military_Book_Number);
  const std::string& birth = pieces[4];
  if (birth.size() == 8 && birth[2] == '/' && birth[5] == '/') AddIfValue(fields, birth, ft_Date_of_Birth);
  return 0;
}

int CJAM_FL::check(const std::string& payload) {
  return payload.rfind("JAMFL", 0) == 0 && payload.size() == kRecordLength && payload[5] == '\0' ? 0 : 1;
}

int CJAM_FL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 1;
  ParseFixedFields(payload,
                   {{ft_Document_Number, 0, 476, 11, 0},
                    {ft_Date_of_Expiry, 0, 490, 8, 0},
                    {ft_Surname_And_Given_Names, 0, 498, 80, 0},
                    {ft_RegCert_RegNumber, 0, 580, 9, 0},
                    {ft_Date_of_Birth, 0, 600, 8, 0},
                    {ft_Sex, 0, 608, 1, kUpperCase},
                    {ft_Date_of_Issue, 0, 609, 8, 0},
                    {ft_Serial_Number, 0, 617, 7, 0}},
                   fields);
  return 0;
}

int CJAM_VC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 1;
  ParseFixedFields(payload,
                   {{ft_Document_Number, 0, 0, 7, 0},
                    {ft_Date_of_Birth, 0, 9, 10, 0},
                    {ft_Date_of_Issue, 0, 19, 4, 0},
                    {ft_Date_of_Expiry, 0, 29, 4, 0}},
                   fields);
  return 0;
}

int CJOR::check(const std::string& payload) { return ContainsAny(payload, {"P<JOR", "PDJOR", "PSJOR"}) ? 0 : 1; }

int CJOR::parse(const std::string& payload, TDocVisualExtendedInfo& fields) { return ParseJordanian(payload, fields); }

int CJOR_RID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (ParseJordanian(payload, fields) != 0) return -1;
  for (int32_t type : {ft_MRZ_Strings, ft_Surname_And_Given_Names, ft_Surname, ft_Given_Names, ft_Sex}) {
    TDocVisualExtendedField* field = fields.FindField(static_cast<uint32_t>(type));
    if (field == nullptr || field->Buf_Text == nullptr || field->Buf_Text[0] == '\0') continue;
    const std::string value = RecodeFromLcid(field->Buf_Text, kArabicJordan);
    if (!value.empty()) field->SetValue(value, kArabicJordan, static_cast<uint32_t>(type));
  }
  return 0;
}

int CLBN_Visa::check(const std::string& payload) {
  static const std::string kHeader("\x01\x00\x01\x01\x00\xFF" "4100,", 11);
  return FindWildcardPattern(payload, kHeader) == 0 ? 0 : 1;
}

int CLBN_Visa::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {{ft_Visa_Number, 0, 2, 0, 0},
                        {ft_Date_of_Issue, 0, 4, 0, 0},
                        {ft_Visa_Valid_From, 0, 5, 0, 0},
                        {ft_Visa_Valid_Until, 0, 6, 0, 0},
                        {ft_Duration_of_Stay, 0, 7, 0, 0},
                        {ft_Address, kArabicLebanon, 8, 0, 0},
                        {ft_Number_of_Entries, kArabicLebanon, 9, 0, 0},
                        {ft_Given_Names, 0, 11, 0, 0},
                        {ft_Surname, 0, 12, 0, 0},
                        {ft_Document_Number, 0, 14, 0, 0},
                        {ft_Other_Name, kArabicLebanon, 16, 0, 0},
                        {ft_Nationality, kArabicLebanon, 17, 0, 0},
                        {ft_Sex, kArabicLebanon, 20, 0, 0}},
                       ",", fields);
  TDocVisualExtendedField* nationality =
      fields.FindField((static_cast<uint32_t>(kArabicLebanon) << 16) | static_cast<uint32_t>(ft_Nationality));
  if (nationality == nullptr || nationality->Buf_Text == nullptr || nationality->Buf_Text[0] == '\0') return 0;
  std::string value = nationality->Buf_Text;
  const size_t open = value.find('(');
  const size_t close = value.find(')');
  if (open == kNone || close == kNone || open > close) return 0;
  std::string code = value.substr(open + 1, close - open - 1);
  if (code.size() < 3) code.insert(0, 3 - code.size(), '0');
  value.erase(open, close - open + 1);
  if (!value.empty()) nationality->SetValue(value, kArabicLebanon, ft_Nationality);
  AddIfValue(fields, code, ft_Nationality_Code_Numeric);
  return 0;
}

}  // namespace codeconvertor
