// Colombian identity cards.
#include "codeconvertor/countries/COL_ID.h"

#include <algorithm>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "common/text/UtfConvert.h"
#include "face/CountriesUtils.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr size_t kNone = std::string::npos;
constexpr int32_t kSpanishColombia = 9226;
constexpr size_t kNamesStart = 36;

bool IsDigit(char c) { return StringUtils::IsDigitChar(c); }

bool AllDigits(const std::string& text, size_t from, size_t count) {
  return text.size() >= from + count &&
         std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                     text.begin() + static_cast<std::ptrdiff_t>(from + count), IsDigit);
}

void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), "");
}

uint32_t Key(int32_t type, int32_t lcid = 0) { return (static_cast<uint32_t>(lcid) << 16) | static_cast<uint32_t>(type); }

TDocVisualExtendedField* FirstWithText(TDocVisualExtendedInfo& fields, int32_t type, int32_t lcid = 0) {
  for (uint32_t i = 0; i < fields.nFields; ++i) {
    TDocVisualExtendedField& f = fields.pArrayFields[i];
    if (f.FieldType == Key(type, lcid) && f.Buf_Text != nullptr && f.Buf_Text[0] != '\0') return &f;
  }
  return nullptr;
}

void RemoveFirst(TDocVisualExtendedInfo& fields, int32_t type, int32_t lcid = 0) {
  const int32_t index = fields.IndexOfField(Key(type, lcid));
  if (index >= 0) fields.RemoveField(index);
}

const std::vector<std::string>& BloodGroups() {
  static const std::vector<std::string> kGroups = {"O", "A", "AB", "O+", "A+", "B+", "AB+", "O-", "A-", "B-", "AB-"};
  return kGroups;
}

bool IsBloodGroup(const std::string& value) {
  return std::find(BloodGroups().begin(), BloodGroups().end(), value) != BloodGroups().end();
}

}  // namespace

int CColombia::check(const std::string& payload) {
  if (payload.size() < 531) return 1;
  if (payload.find("PubDSK_1") == 24) return 0;
  return AllDigits(payload, 0, 12) && AllDigits(payload, 22, 11) && payload.find(' ') != kNone ? 0 : 1;
}

int CColombia::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const uint64_t e = payload.size() == 532 ? 1 : 0;
  ParseFixedFields(payload,
                   {{ft_Document_Class_Code, 0, 0, 2, 0},
                    {ft_Document_Number, 0, 48, 10, 0},
                    {ft_Surname, kSpanishColombia, 58 + e, 46, kRecodeFromLcid},
                    {ft_Given_Names, kSpanishColombia, 104 + e, 46, kRecodeFromLcid},
                    {ft_Sex, 0, 151 + e, 1, 0},
                    {ft_Date_of_Birth, 0, 152 + e, 8, 0},
                    {ft_Blood_Group, 0, 166 + e, 3, 0}},
                   fields);
  return 0;
}

int CColombia_1::check(const std::string& payload) {
  return payload.rfind("DEMO", 0) == 0 && payload.find("ICOL") == 6 ? 0 : 1;
}

int CColombia_1::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {{ft_Document_Number, 0, 10, 6, 0},
                    {ft_Date_of_Birth, 0, 17, 8, 0},
                    {ft_Sex, 0, 26, 1, 0},
                    {ft_Date_of_Expiry, 0, 27, 8, 0},
                    {ft_Nationality_Code, 0, 35, 3, 0},
                    {ft_Surname_And_Given_Names, 0, 38, 0, 0}},
                   fields);
  return 0;
}

int CColombia2::check(const std::string& payload) {
  return payload.rfind("DEMO", 0) == 0 && payload.find("IECOL") == 6 ? 0 : 1;
}

int CColombia2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {{ft_Document_Number, 0, 11, 6, 0},
                    {ft_Date_of_Birth, 0, 18, 6, 0},
                    {ft_Sex, 0, 25, 1, 0},
                    {ft_Date_of_Expiry, 0, 26, 6, 0},
                    {ft_Nationality_Code, 0, 33, 3, 0}},
                   fields);
  // A record too short to hold names keeps the fields read so far.
  if (payload.size() <= kNamesStart) return 0;
  const std::string names = TrimCharacter(payload.substr(kNamesStart), ' ');
  std::vector<std::string> pieces = splitByChar(names, ';');
  if (pieces.size() < 2) pieces = splitByChar(names, '<');
  if (pieces.size() == 2) {
    AddIfValue(fields, TrimCharacter(pieces[0], ' '), ft_Surname);
    AddIfValue(fields, TrimCharacter(pieces[1], ' '), ft_Given_Names);
  } else {
    AddIfValue(fields, names, ft_Surname_And_Given_Names);
  }
  return 0;
}

int CColombia3::check(const std::string& payload) {
  if (payload.size() < 301 || payload[0] != 'A') return 1;
  if (payload.find("CE00000000000") == 32 && payload[31] == '\0') return 0;
  return payload.find("CE") == 33 && payload[32] == '\0' ? 0 : 1;
}

int CColombia3::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() < 142) return -1;
  const uint64_t e = payload.find("CE00000000000") == 32 ? 0 : 1;
  ParseFixedFields(payload,
                   {{ft_Document_Number, 0, e == 0 ? 46u : 35u, 6 + e, 0},
                    {ft_Surname, kSpanishColombia, 52 + e, 60, kRecodeFromLcid},
                    {ft_Given_Names, kSpanishColombia, 112 + e, 30, kRecodeFromLcid},
                    {ft_Date_of_Birth, 0, 192 + e, 8, 0},
                    {ft_Sex, 0, 200 + e, 1, 0},
                    {ft_Date_of_Issue, 0, 201 + e, 8, 0},
                    {ft_Date_of_Expiry, 0, 209 + e, 8, 0},
                    {ft_Blood_Group, 0, 217 + e, 3, 0},
                    {ft_Nationality, 0, 220 + e, 30, 0}},
                   fields);
  // Names: capitals, blanks and hyphens only.
  for (int32_t type : {ft_Surname, ft_Given_Names}) {
    TDocVisualExtendedField* name = FirstWithText(fields, type, kSpanishColombia);
    if (name == nullptr) continue;
    const std::u16string wide = UncheckedUtf8ToWStr(name->Buf_Text);
    const bool capitals = std::all_of(wide.begin(), wide.end(), [](char16_t c) {
      return c == u' ' || c == u'-' || StringUtils::IsUpperForLcid(c, kSpanishColombia);
    });
    if (!capitals) RemoveFirst(fields, type, kSpanishColombia);
  }
  // Numbers and dates: digits only.
  for (int32_t type : {ft_Document_Number, ft_Date_of_Birth, ft_Date_of_Issue, ft_Date_of_Expiry}) {
    TDocVisualExtendedField* field = FirstWithText(fields, type);
    if (field == nullptr) continue;
    const std::string value = field->Buf_Text;
    if (!std::all_of(value.begin(), value.end(), IsDigit)) {
      RemoveFirst(fields, type);
    } else if (type == ft_Document_Number && value.size() > 6) {
      field->SetFieldMask(MakeCharClassPattern(value).c_str());
    }
  }
  TDocVisualExtendedField* sex = FirstWithText(fields, ft_Sex);
  if (sex != nullptr && std::string(sex->Buf_Text) != "M" && std::string(sex->Buf_Text) != "F")
    RemoveFirst(fields, ft_Sex);
  // Blood group: a group written with fewer than three characters is
  // followed by the nationality, which then starts earlier. The re-read
  // value is cleaned like any fixed-position value (NUL bytes, padding).
  TDocVisualExtendedField* blood = FirstWithText(fields, ft_Blood_Group);
  if (blood != nullptr && !IsBloodGroup(blood->Buf_Text)) {
    std::string group = blood->Buf_Text;
    while (!group.empty() && !IsBloodGroup(group)) group.pop_back();
    if (group.empty()) {
      RemoveFirst(fields, ft_Blood_Group);
    } else {
      blood->SetValue(group, 0, ft_Blood_Group);
      TDocVisualExtendedField* nationality = fields.FindField(Key(ft_Nationality));
      const size_t from = 217 + e + group.size();
      if (nationality != nullptr && from < payload.size()) {
        std::string value = payload.substr(from, 30);
        std::replace(value.begin(), value.end(), '\0', ' ');
        nationality->SetValue(NormalizeFieldValue(value, 0), 0, ft_Nationality);
      }
    }
  }
  TDocVisualExtendedField* nationality = FirstWithText(fields, ft_Nationality);
  if (nationality != nullptr) {
    const std::string value = nationality->Buf_Text;
    const bool high =
        std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (high) {
      const std::string code = value.substr(0, 3);
      if (countriesUtils_lib::CheckCountryCode(code, false) == 0) {
        nationality->SetValue(code, 0, ft_Nationality);
      } else {
        RemoveFirst(fields, ft_Nationality);
      }
    }
  }
  return 0;
}

}  // namespace codeconvertor
