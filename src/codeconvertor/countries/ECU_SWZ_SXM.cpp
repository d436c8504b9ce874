// Ecuadorian, Eswatini and Sint Maarten payloads.
#include "codeconvertor/countries/ECU_SWZ_SXM.h"

#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypeAliases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "common/text/UtfConvert.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Turns payload text into typed entries of the caller's TDocVisualExtendedInfo. The Ecuadorian
// classes pair a check, which answers 0 for a payload they recognise and 1 otherwise, with a parse
// that returns -1 when the text it starts from is absent and 0 otherwise. The Eswatini and Sint
// Maarten classes have only a parse, which cuts values at fixed positions and returns 0 whatever
// it finds. The objects keep nothing between calls; CECU_DL::check alone depends on outside state,
// the published settings.
constexpr int32_t kSpanishEcuador = 12298;

}  // namespace

int CECU::check(const std::string& payload) {
  const size_t at = payload.find("ECU");
  // The first "ECU" decides: it may start at index 16 at the latest, so one first found at 17 is
  // refused.
  return at != std::string::npos && at <= 16 ? 0 : 1;
}

// Reads one tagged value per line, starting at the first "PN". Tagged lines before that point are
// dropped, and a payload without "PN" gives -1.
int CECU::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const size_t at = payload.find("PN");
  if (at == std::string::npos) return -1;
  for (const auto& line : splitByChar(payload.substr(at), '\n')) {
    // A line of two characters or fewer has a tag at most, so there is no value to store.
    if (line.size() <= 2) continue;
    const std::string id = line.substr(0, 2);
    // The type is signed so that -1 can mark an unknown tag; the cast to unsigned comes only after
    // that test.
    const int32_t type = id == "PN" ? ft_Document_Number : id == "ED" ? ft_Date_of_Expiry : id == "BN" ? ft_Personal_Number : -1;
    if (type < 0) continue;
    fields.AddTextField(TrimCharacter(line.substr(2), ' '), 0, static_cast<uint32_t>(type), "");
  }
  return 0;
}

int CECU_DL::check(const std::string& payload) {
  const auto settings = PublishedCodeConvertorSettings();
  const std::string host = settings ? settings->sectionValue("ParserSettings", kEcuadorTransitHostSetting) : "";
  if (host.empty() || payload.rfind("https://" + host + "/", 0) != 0) return 1;
  return payload.find("&ps_identificacion=") != std::string::npos ? 0 : 1;
}

int CECU_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // The address is kept as text only.
  fields.AddTextField(payload, 0, ft_URL, "");
  static const std::string kKey = "ps_identificacion=";
  const size_t at = payload.find(kKey);
  // The number is everything after the key up to the end of the payload:
  // "...&ps_identificacion=123" gives "123". Without the key the URL field stands alone and the
  // result is still 0.
  if (at != std::string::npos) fields.AddTextField(payload.substr(at + kKey.size()), 0, ft_Document_Number, "");
  return 0;
}

// All ten labels must be present, each with its two leading spaces and the space after the colon;
// their order is not tested.
int CECU_DL_PDF417::check(const std::string& payload) {
  for (const char* label : {"  Cedula: ", "  Direccion: ", "  Escuela: ", "  Nacimiento: ", "  Restriccion: ",
                            "  Sexo: ", "  Tipo Licencia: ", "  Tipo sangre: ", "  Usuario: ", "  Fecha validez: "})
    if (payload.find(label) == std::string::npos) return 1;
  return 0;
}

int CECU_DL_PDF417::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const size_t at = payload.find("  Cedula:");
  if (at == std::string::npos) return -1;
  // The holder's name has no label of its own: it is whatever precedes "  Cedula:".
  std::string name = payload.substr(0, at);
  // Valid UTF-8 is kept as it is; other bytes are decoded by the Ecuadorian Spanish language id,
  // because the name bypasses the recoding that the address and school rows ask for with
  // kRecodeFromLcid.
  if (!IsValidUtf8(name)) name = UncheckedWStrToUtf8(StringUtils::DecodeAndValidateForLcid(name, kSpanishEcuador));
  fields.AddTextField(name, kSpanishEcuador, ft_Surname_And_Given_Names, "");
  CCountry::ParseLabeledFields(payload,
                               {{"  Cedula: ", "  Direccion: ", ft_Document_Number, 0, 0},
                                {"  Direccion: ", "  Escuela: ", ft_Address, kSpanishEcuador, kRecodeFromLcid},
                                {"  Escuela: ", "  Nacimiento: ", ft_Special_Notes, kSpanishEcuador, kRecodeFromLcid},
                                {"  Nacimiento: ", "  Restriccion: ", ft_Date_of_Birth, 0, 0},
                                {"  Restriccion: ", "  Sexo: ", ft_DL_Restriction_Code, 0, 0},
                                {"  Sexo: ", "  Tipo Licencia: ", ft_Sex, 0, 0},
                                {"  Tipo Licencia:", "  Tipo sangre: ", ft_DL_Class, 0, 0},
                                {"  Tipo sangre: ", "  Usuario: ", ft_Blood_Group, 0, 0},
                                {"  Usuario: ", "  Fecha validez: ", ft_Authority, 0, 0},
                                {"  Fecha validez: ", "", ft_Date_of_Expiry, 0, 0}},
                               fields, false, false);
  return 0;
}

int CSWZ_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseFixedFields(payload, {{ft_Document_Number, 0, 0, 8, 0}, {ft_Personal_Number, 0, 18, 13, 0}}, fields);
  for (uint32_t i = 0; i < fields.nFields; ++i) {
    // A reference is needed so that the mask lands on the stored field and not on a copy. The
    // first personal number with text gets it, and the loop ends there.
    TDocVisualExtendedField& field = fields.pArrayFields[i];
    if (field.FieldType == static_cast<uint32_t>(ft_Personal_Number) && field.Buf_Text != nullptr &&
        field.Buf_Text[0] != '\0') {
      field.SetFieldMask("{_@LEX(MAKE_FT5|0|YYMMDD)@}DDDDDDDDDDDDD");
      break;
    }
  }
  return 0;
}

// Positions 3 to 6, 28 to 31 and 92 to 93 lie between the rows and are not read.
int CSXM_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseFixedFields(payload,
                             {{ft_Issuing_State_Code, 0, 0, 3, 0},
                              {ft_Document_Number, 0, 7, 11, 0},
                              {ft_Personal_Number, 0, 18, 10, 0},
                              {ft_Surname, 0, 32, 30, 0},
                              {ft_Given_Names, 0, 62, 30, 0},
                              {ft_Place_of_Birth, 0, 94, 20, 0}},
                             fields);
  return 0;
}

int CSXM_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseFixedFields(payload,
                             {{fieldtype::ft_License_Number, 0, 7, 11, 0},
                              {ft_Surname, 0, 29, 30, 0},
                              {ft_Given_Names, 0, 59, 30, 0},
                              {ft_Place_of_Issue, 0, 89, 20, 0}},
                             fields);
  // substr throws when its start lies beyond the end, so shorter payloads leave here. At exactly
  // 18 characters the window is empty and no class is added.
  if (payload.size() < 18) return 0;
  const std::string window = payload.substr(18, 7);
  const size_t colon = window.find(':');
  // The class is the text before the colon, so "AB:1234" gives "AB". The seven-character window
  // limits it to six characters.
  if (colon != std::string::npos) fields.AddTextField(window.substr(0, colon), 0, ft_DL_Class, "");
  return 0;
}

}  // namespace codeconvertor
