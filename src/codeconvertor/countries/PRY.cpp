// Paraguayan documents.
#include "codeconvertor/countries/PRY.h"

#include <map>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "procmgr/json_utils.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kSpanishParaguay = 15370;

// "@", LF, RS, CR, "ANSI ", six issuer digits, "03", three bytes, "2", "ID", one byte.
const std::string kIdHeader("\x40\x0A\x1E\x0D" "ANSI \xFF\xFF\xFF\xFF\xFF\xFF" "03\xFF\xFF\xFF" "2ID\xFF", 24);

}  // namespace

int CPRY::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseFixedFields(payload,
                             {{ft_Document_Number, 0, 0, 8, 0},
                              {ft_Date_of_Issue, 0, 8, 8, 0},
                              {ft_Date_of_Expiry, 0, 16, 8, 0},
                              {ft_Place_of_Birth, 0, 28, 20, 0},
                              {ft_Date_of_Birth, 0, 48, 8, 0},
                              {ft_Sex, 0, 56, 1, 0},
                              {ft_Surname, 0, 93, 60, 0},
                              {ft_Given_Names, 0, 153, 60, 0},
                              {ft_Nationality, 0, 213, 25, 0}},
                             fields);
  return 0;
}

int CPRY_ID::check(const std::string& payload) {
  if (FindWildcardPattern(payload, kIdHeader) >= 0 && payload.find("\nDCT") != std::string::npos) return 0;
  return payload.find("Numero_de_Cedula") != std::string::npos ? 0 : 1;
}

int CPRY_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const size_t dct = payload.find("DCT");
  if (dct != std::string::npos) {
    fields.AddTextField(payload.substr(dct + 3, 7), 0, ft_Document_Number, "");
    return 0;
  }
  if (payload.find("Numero_de_Cedula") == std::string::npos) return 0;
  std::string text = payload;
  text[0] = '{';
  const Json::Value json = rclhelp::jsonFromStdString(text);
  if (!json.isObject() || json.empty()) return 0;
  const Json::Value& number = json["Numero_de_Cedula"];
  if (number.isObject() || number.isArray()) return 0;
  fields.AddTextField(number.asString(), 0, ft_Document_Number, "");
  return 0;
}

int CPRY_DL::check(const std::string& payload) {
  return payload.find("?xml") != std::string::npos && payload.find("/FechaNacimiento") != std::string::npos ? 0 : 1;
}

int CPRY_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  struct Element {
    int32_t fieldType;
    int32_t lcid;
  };
  static const std::map<std::string, Element> kElements = {
      {"Apellidos", {ft_Surname, kSpanishParaguay}},
      {"Nombres", {ft_Given_Names, kSpanishParaguay}},
      {"FechaNacimiento", {ft_Date_of_Birth, 0}},
      {"FechaSolicitud", {ft_First_Issue_Date, 0}},
      {"Domicilio", {ft_Address, kSpanishParaguay}},
      {"CodCat", {ft_DL_Class, kSpanishParaguay}},
      {"Cedula", {ft_Document_Number, 0}},
      {"Municipalidad", {ft_Address_Municipality, kSpanishParaguay}},
      {"Nacionalidad", {ft_Nationality, kSpanishParaguay}},
      {"GrupoSanguineo", {ft_Blood_Group, kSpanishParaguay}},
      {"Categoria", {ft_Category, kSpanishParaguay}},
  };
  std::map<std::string, std::string> values;
  ParseXmlElementsToMap(payload, values);
  for (const auto& [name, text] : values) {
    const auto it = kElements.find(name);
    if (it == kElements.end()) continue;
    std::string value = text;
    if (it->second.fieldType == ft_Date_of_Birth || it->second.fieldType == ft_First_Issue_Date)
      value = value.substr(0, 10);
    fields.AddTextField(value, static_cast<uint16_t>(it->second.lcid), static_cast<uint32_t>(it->second.fieldType),
                        "");
  }
  return 0;
}

int CPRY_ID_2023::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // A payload that ends before the given names' window is no record: refused
  // here with -1 rather than by a range error (the conversion fails alike).
  if (payload.size() <= 50) return -1;
  CCountry::ParseFixedFields(payload,
                             {{ft_Reference_Number, 0, 0, 9, 0},
                              {ft_Surname, kSpanishParaguay, 9, 41, kRecodeFromLcid},
                              {ft_Given_Names, kSpanishParaguay, 51, 41, kRecodeFromLcid},
                              {ft_Date_of_Expiry, 0, 93, 10, 0},
                              {ft_Donor, kSpanishParaguay, 103, 2, 0},
                              {ft_Date_of_Birth, 0, 105, 10, 0},
                              {ft_Place_of_Birth, kSpanishParaguay, 115, 33, 0},
                              {ft_Sex, kSpanishParaguay, 148, 10, 0},
                              {ft_Identity_Card_Number, 0, 158, 24, 0},
                              {ft_Marital_Status, kSpanishParaguay, 182, 2, 0},
                              {ft_Nationality_Code, 0, 184, 3, 0},
                              {ft_Nationality, kSpanishParaguay, 187, 30, 0},
                              {ft_Date_of_Issue, 0, 217, 10, 0},
                              {ft_Document_Number, 0, 227, 10, 0}},
                             fields);
  TDocVisualExtendedField* reference = fields.FindField(ft_Reference_Number);
  if (reference != nullptr && reference->Buf_Text != nullptr && std::string(reference->Buf_Text).size() != 7)
    reference->SetFieldMask("DDDDDD");
  return 0;
}

}  // namespace codeconvertor
