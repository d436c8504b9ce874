// Beninese, Burkinabe, Bangladeshi, Bulgarian, Bahraini and Rwandan payloads.
#include "codeconvertor/countries/BeninToRwanda.h"

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kFrench = 1036;
constexpr size_t kNone = std::string::npos;

bool ContainsAll(const std::string& payload, std::initializer_list<const char*> parts) {
  for (const char* part : parts)
    if (payload.find(part) == kNone) return false;
  return true;
}

}  // namespace

int CBEN_VC::check(const std::string& payload) {
  if (payload.rfind(">>Nom du Pere :", 0) != 0) return 1;
  return ContainsAll(payload, {"Prenom du Pere :", "Nom de la Mere :", "Prenom de la Mere :", "##"}) ? 0 : 1;
}

int CBEN_VC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"Nom du Pere :", ">>", ft_Father_Surname, 0, 0},
                         {"Prenom du Pere :", ">>", ft_Father_GivenName, 0, 0},
                         {"Nom de la Mere :", ">>", ft_Mother_Surname, 0, 0},
                         {"Prenom de la Mere :", "##", ft_Mother_GivenName, 0, 0},
                     },
                     fields, false, false);
  return 0;
}

int CBEN_VISA::check(const std::string& payload) {
  return payload.size() >= 72 && payload.rfind("V<BEN", 0) == 0 ? 0 : 1;
}

int CBEN_VISA::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::string text = replaceSubstrings(payload, "\r\n", "");
  AppendMrzFields(text.substr(0, 72), fields);
  return 0;
}

int CBFA_ID::check(const std::string& payload) {
  // The byte after the header's eight bytes is not compared.
  return FindWildcardPattern(payload, std::string("#\x02\n\x01" "BFA\x03\xFF", 9)) == 0 ? 0 : 1;
}

int CBFA_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {
                           {ft_Height, 0, 3, 0, kDropFirstTwo},
                           {ft_Sex, 0, 4, 0, kDropFirstTwo},
                           {ft_Father_GivenName, 0, 5, 0, kDropFirstTwo},
                           {ft_Mother_GivenName, 0, 6, 0, kDropFirstTwo},
                           {ft_Personal_Number, 0, 8, 0, kDropFirstTwo},
                       },
                       "\n", fields);
  return 0;
}

int CBFA_CID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(replaceSubstrings(payload, "@@", "_"),
                       {
                           {ft_RegCert_RegNumber, 0, 1, 0, 0},
                           {ft_Surname, 0, 2, 0, 0},
                           {ft_Given_Names, 0, 3, 0, 0},
                           {ft_Sex, kFrench, 4, 0, 0},
                           {ft_Date_of_Birth, 0, 5, 0, 0},
                           {ft_Place_of_Birth, 0, 6, 0, 0},
                           {ft_Profession, 0, 7, 0, 0},
                           {ft_Address_City, 0, 8, 0, 0},
                           {ft_Place_of_Issue, 0, 9, 0, 0},
                           {ft_Special_Notes, 0, 10, 0, 0},
                           {ft_Fathers_Name, 0, 11, 0, 0},
                           {ft_Mothers_Name, 0, 12, 0, 0},
                       },
                       "_", fields);
  NormalizeFrenchSexField(fields);
  return 0;
}

int CBGD_DL::check(const std::string& payload) { return ContainsAll(payload, {"<N>", "<DOB>"}) ? 0 : 1; }

int CBGD_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"<N>", "</N>", ft_Surname_And_Given_Names, 0, 0},
                         {"<DOB>", "</DOB>", ft_Date_of_Birth, 0, 0},
                         {"<BG>", "</BG>", ft_Blood_Group, 0, 0},
                         {"<DI>", "</DI>", ft_Date_of_Issue, 0, 0},
                         {"<DE>", "</DE>", ft_Date_of_Expiry, 0, 0},
                         {"<DN>", "</DN>", ft_Document_Number, 0, 0},
                         {"<AU>", "</AU>", ft_Authority, 0, 0},
                         {"<RN>", "</RN>", ft_Reference_Number, 0, 0},
                         {"<FI>", "</FI>", ft_First_Issue_Date, 0, 0},
                     },
                     fields, false, false);
  return 0;
}

int CBGD_ID2::check(const std::string& payload) {
  if (payload.rfind("<]?", 0) != 0) return 1;
  if (payload.find('\x1E') != 3 || payload.find("NM") != 4) return 1;
  return ContainsAll(payload, {"BR", "DT"}) ? 0 : 1;
}

int CBGD_ID2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 1;
  std::string text = replaceSubstrings(payload, "\x1ENM", "\x1D");
  text = replaceSubstrings(text, "\x1D", "&");
  for (const char* tag : {"&NW", "&BR", "&DT"}) text = replaceSubstrings(text, tag, "&");
  ParseDelimitedFields(text,
                       {
                           {ft_Surname_And_Given_Names, 0, 1, 0, 0},
                           {ft_Document_Number, 0, 2, 0, 0},
                           {ft_Date_of_Birth, 0, 4, 0, 0},
                           {ft_Date_of_Issue, 0, 8, 0, 0},
                       },
                       "&", fields);
  return 0;
}

int CBGD_ID1::check(const std::string& payload) {
  if (payload.rfind("<pin>", 0) != 0) return 1;
  return ContainsAll(payload, {"</pin>", "<name>", "</name>", "<DOB>", "</DOB>"}) ? 0 : 1;
}

int CBGD_ID1::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"<pin>", "</pin>", ft_Document_Number, 0, 0},
                         {"<name>", "</name>", ft_Surname_And_Given_Names, 0, 0},
                         {"<DOB>", "</DOB>", ft_Date_of_Birth, 0, 0},
                     },
                     fields, false, false);
  if (TDocVisualExtendedField* number = fields.FindField(ft_Document_Number)) {
    const std::string value = number->Buf_Text != nullptr ? number->Buf_Text : "";
    if (!value.empty()) number->SetFieldMask(std::string(value.size(), 'D').c_str());
  }
  return 0;
}

int CBGD_EP2019::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const size_t p = payload.find('+');
  if (payload.empty() || p == kNone) return 1;
  if (p > 1) fields.AddTextField(payload.substr(0, p - 1), 0, ft_Surname_And_Given_Names, "");
  fields.AddTextField(payload.substr(p), 0, ft_Phone, "");
  return 0;
}

int CBGR_CPC::check(const std::string& payload) {
  const std::string host = ParserSetting(kHostSetting);
  if (host.empty()) return 1;
  return payload.rfind("https://" + host + "/Conviction/", 0) == 0 ? 0 : 1;
}

int CBGR_CPC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (!payload.empty()) fields.AddTextField(payload, 0, ft_URL, "");
  return 0;
}

int CBHR::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {
                       {ft_Document_Number, 0, 0, 6, 0},
                       {ft_Date_of_Issue, 0, 8, 8, 0},
                       {ft_Date_of_Expiry, 0, 16, 8, 0},
                       {ft_Identity_Card_Number, 0, 24, 9, 0},
                       {ft_Surname_And_Given_Names, 0, 33, 60, 0},
                       {ft_Address, 0, 93, 90, 0},
                       {ft_Place_of_Birth, 0, 183, 30, 0},
                       {ft_Date_of_Birth, 0, 213, 8, 0},
                       {ft_Nationality, 0, 310, 23, 0},
                       {ft_Passport_Number, 0, 333, 7, 0},
                   },
                   fields);
  return 0;
}

int CRWA::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {
                       {ft_Personal_Number, 0, 0, 21, 0},
                       {ft_Date_of_Expiry, 0, 23, 8, 0},
                       {ft_Surname, 0, 31, 25, 0},
                       {ft_Given_Names, 0, 56, 25, 0},
                   },
                   fields);
  return 0;
}

int CRWA_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {
                       {ft_Personal_Number, 0, 0, 21, 0},
                       {ft_Surname, 0, 31, 25, 0},
                       {ft_Given_Names, 0, 56, 25, 0},
                   },
                   fields);
  return 0;
}

}  // namespace codeconvertor
