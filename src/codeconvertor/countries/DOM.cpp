// Dominican Republic documents.
#include "codeconvertor/countries/DOM.h"

#include <map>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kSpanishDominican = 7178;
constexpr const char* kSpanishDateMask = "{DAY} {MONTH_SPA}/{MONTH_CCC_Ccc} {YEAR_DD}";

bool DigitsAndSlashes(const std::string& text, bool slashes) { return IsDigitsOrChars(text, 0, slashes ? "/" : ""); }

}  // namespace

int CDOM::check(const std::string& payload) {
  const size_t header = payload.find("ANSI 8090000101P");
  const size_t version = payload.find("00290161P");
  if (header == std::string::npos || version == std::string::npos || version != header + 17) return 1;
  return payload.find("DCNDOM") != std::string::npos ? 0 : 1;
}

int CDOM::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::map<std::string, int32_t> kElements = {
      {"DAA", ft_Surname_And_Given_Names}, {"DAQ", ft_Document_Number}, {"DCN", ft_Issuing_State_Code},
      {"DBB", ft_Date_of_Birth},           {"DCE", ft_Authority},       {"DBJ", ft_Personal_Number},
  };
  const size_t at = payload.find("161P");
  if (at == std::string::npos) return -1;
  if (at + 5 >= payload.size()) return 0;
  const std::string text = TrimCharacter(payload.substr(at + 5), '\r');
  for (const auto& line : splitByChar(text, '\n')) {
    if (line.size() < 3) continue;
    const auto element = kElements.find(line.substr(0, 3));
    if (element == kElements.end()) continue;
    fields.AddTextField(TrimCharacter(line.substr(3), ' '), 0, static_cast<uint32_t>(element->second), "");
  }
  return 0;
}

int CDOM2::check(const std::string& payload) {
  if (payload.rfind("<BEGIN>", 0) != 0) return 1;
  const size_t end = payload.find("<END>");
  return end != std::string::npos && end > 30 ? 0 : 1;
}

int CDOM2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  CCountry::ParseLabeledFields(payload,
                               {{"SURNAME/APELLIDOS=", "NAME/NOMBRE=", ft_Surname, 0, 0},
                                {"NAME/NOMBRE=", "DOB/FECNAC=", ft_Given_Names, 0, 0},
                                {"DOB/FECNAC=", "SEX=", ft_Date_of_Birth, 0, 0},
                                {"SEX=", "AUTH/AUTORIDAD=", ft_Sex, 0, 0},
                                {"AUTH/AUTORIDAD=", "COUNTRY/ESTADO=", ft_Authority, 0, 0},
                                {"COUNTRY/ESTADO=", "DOCID=", ft_Issuing_State_Code, 0, 0},
                                {"DOCID=", "DOCTYP=", ft_Document_Number, 0, 0},
                                {"EXP/VEN=", "PERSID=", ft_Date_of_Expiry, 0, 0},
                                {"PERSID=", "<END>", ft_Personal_Number, 0, 0}},
                               fields, false, false);
  if (TDocVisualExtendedField* birth = fields.FindField(ft_Date_of_Birth);
      birth != nullptr && birth->Buf_Text != nullptr) {
    const std::string value(birth->Buf_Text);
    if (value.size() >= 11) {
      MakeTextField(*birth, value.substr(0, value.find(' ')), ft_Date_of_Birth);
      birth->SetFieldMask("{MONTH_D_DD}/{DAY_D_DD}/{YEAR}");
    }
  }
  TDocVisualExtendedField* expiry = fields.FindField(ft_Date_of_Expiry);
  if (expiry != nullptr && expiry->Buf_Text != nullptr && std::string(expiry->Buf_Text).size() >= 11) {
    const int32_t personalIndex = fields.IndexOfField(ft_Personal_Number);
    const int32_t stateIndex = fields.IndexOfField(ft_Issuing_State_Code);
    MakeTextField(*expiry, std::string(expiry->Buf_Text), ft_Date_of_Issue);
    expiry->SetFieldMask(kSpanishDateMask);
    if (personalIndex >= 0) {
      TDocVisualExtendedField& personal = fields.pArrayFields[personalIndex];
      setFieldTypeAndName(personal, ft_Date_of_Expiry, "");
      personal.SetFieldMask(kSpanishDateMask);
    }
    if (stateIndex >= 0) setFieldTypeAndName(fields.pArrayFields[stateIndex], ft_Issuing_State_Name, "");
  }
  return 0;
}

int CDOM_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseFixedFields(payload,
                             {{ft_Document_Number, 0, 0, 11, 0},
                              {ft_Surname_And_Given_Names, 0, 59, 36, 0},
                              {ft_Sex, 0, 101, 1, 0},
                              {ft_Date_of_Birth, 0, 102, 8, 0},
                              {ft_Date_of_Expiry, 0, 110, 8, 0}},
                             fields);
  return 0;
}

int CDOM_DLP::check(const std::string& payload) {
  const std::vector<std::string> p = splitByChar(payload, '|');
  if (p.size() != 11 && p.size() != 12) return 1;
  const size_t k = p.size() == 12 ? 1 : 0;
  if (!DigitsAndSlashes(p[0], false) || !DigitsAndSlashes(p[1], false)) return 1;
  if (!DigitsAndSlashes(p[6 + k], true) || !DigitsAndSlashes(p[9 + k], true)) return 1;
  return p[10 + k] == "REPUBLICA DOMINICANA" ? 0 : 1;
}

int CDOM_DLP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::string text = replaceSubstrings(payload, "\xD1", "\xC3\x91");
  const std::vector<std::string> p = splitByChar(text, '|');
  if (p.size() < 11) return -1;
  const size_t k = p.size() == 12 ? 1 : 0;
  ParseDelimitedFields(text,
                       {{ft_Document_Number, 0, 0, 0, 0},
                        {ft_Blood_Group, 0, 2 + k, 0, 0},
                        {ft_Surname_And_Given_Names, kSpanishDominican, 4 + k, 0, 0},
                        {ft_Address, kSpanishDominican, 5 + k, 0, IsValidUtf8(p[5 + k]) ? 0 : kRecodeFromLcid},
                        {ft_Date_of_Birth, 0, 6 + k, 0, 0},
                        {ft_DL_Class, kSpanishDominican, 8 + k, 0, 0},
                        {ft_Date_of_Expiry, 0, 9 + k, 0, 0}},
                       "|", fields);
  return 0;
}

int CDOM_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload, {{ft_Document_Number, 0, 0, 0, 0}, {ft_Blood_Group, 0, 2, 0, 0}}, "|", fields);
  return 0;
}

}  // namespace codeconvertor
