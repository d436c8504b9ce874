// Panamanian payloads.
#include "codeconvertor/countries/PAN.h"

#include <algorithm>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "results/codecs/base45.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kSpanishPanama = 6154;
constexpr size_t kNone = std::string::npos;
constexpr const char* kEncodedStart = "S R89N";

bool Contains(const std::string& payload, const char* part) { return payload.find(part) != kNone; }

// kRecodeFromLcid when the piece is not UTF-8 (absent pieces need none).
int32_t RecodeUnlessUtf8(const std::vector<std::string>& pieces, size_t index) {
  return index < pieces.size() && !IsValidUtf8(pieces[index]) ? kRecodeFromLcid : 0;
}

bool EightDigits(const std::string& text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return StringUtils::IsDigitChar(c); });
}

bool PipeForm(const std::vector<std::string>& pieces) {
  return pieces.size() == 11 && EightDigits(pieces[6]) && EightDigits(pieces[8]) && EightDigits(pieces[9]);
}

std::string DecodeBase45(const std::string& payload) {
  std::string decoded;
  if (Base45Decoder(payload).Decode(decoded) != 0) decoded.clear();
  return decoded;
}

}  // namespace

int CPAN::check(const std::string& payload) {
  return Contains(payload, "NOMBRE") && Contains(payload, "NUMERO DE PASAPORTE") && Contains(payload, "VENCIMIENTO ")
             ? 0
             : 1;
}

int CPAN::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseLabeledFields(payload,
                     {{"NOMBRE", ",", ft_Surname_And_Given_Names, 0, 0},
                      {"NUMERO DE PASAPORTE", ",", ft_Document_Number, 0, 0},
                      {"VENCIMIENTO", "\n", ft_Date_of_Expiry, 0, 0}},
                     fields, false, false);
  return 0;
}

int CPAN_P4::check(const std::string& payload) {
  return Contains(payload, "NOMBRE") && Contains(payload, "NUMERO DE PASAPORTE") && Contains(payload, "CADUCIDAD ") &&
                 Contains(payload, "Sexo")
             ? 0
             : 1;
}

int CPAN_P4::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseLabeledFields(payload,
                     {{"NOMBRE", "NUMERO DE PASAPORTE", ft_Surname_And_Given_Names, 0, 0},
                      {"NUMERO DE PASAPORTE", "Sexo", ft_Document_Number, 0, 0},
                      {"Sexo", "CADUCIDAD", ft_Sex, 0, 0},
                      {"CADUCIDAD", "", ft_Date_of_Expiry, 0, 0}},
                     fields, false, false);
  return 0;
}

int CPAN_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, '|');
  if (pieces.size() < 11) return -1;
  ParseDelimitedFields(payload,
                       {{ft_Document_Number, 0, 0, 0, 0},
                        {ft_Identifier, 0, 1, 0, 0},
                        {ft_Surname_And_Given_Names, 0, 2, 0, kUnderscoreToSpace},
                        {ft_Nationality, kSpanishPanama, 7, 0, RecodeUnlessUtf8(pieces, 7)},
                        {ft_Date_of_Birth, 0, 8, 0, 0},
                        {ft_Date_of_Expiry, 0, 9, 0, 0},
                        {ft_Date_of_Issue, 0, 10, 0, 0},
                        {ft_DL_Iss_Type, 0, 11, 0, 0}},
                       "|", fields);
  // The issuer writes "?" for the letter N with tilde.
  TDocVisualExtendedField* nationality =
      fields.FindField((static_cast<uint32_t>(kSpanishPanama) << 16) | static_cast<uint32_t>(ft_Nationality));
  if (nationality != nullptr && nationality->Buf_Text != nullptr) {
    const std::string value = nationality->Buf_Text;
    if (value.find('?') != kNone) {
      nationality->SetValue(replaceSubstrings(value, "?", "\xC3\x91"), kSpanishPanama, ft_Nationality);
    }
  }
  return 0;
}

int CPAN_SB::check(const std::string& payload) {
  if (FindWildcardPattern(payload, std::string("\0PA", 3)) != 0 || payload.size() < 13) return 1;
  return payload[11] == '\0' && payload[10] != '\0' && payload[12] != '\0' ? 0 : 1;
}

int CPAN_SB::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {{ft_Document_Number, 0, 3, 9, 0},
                    {ft_Surname, kSpanishPanama, 30, 39, 0},
                    {ft_Place_of_Birth, kSpanishPanama, 76, 19, 0},
                    {ft_Address_Area, kSpanishPanama, 101, 19, 0}},
                   fields);
  return 0;
}

int CPAN_ID6::check(const std::string& payload) {
  const std::vector<std::string> pieces = splitByChar(payload, '|');
  if (pieces.size() < 17) return 1;
  for (size_t index : {0, 6, 14, 15}) {
    const std::string& piece = pieces[index];
    if (piece.empty() || std::count(piece.begin(), piece.end(), '-') != 2) return 1;
  }
  return 0;
}

int CPAN_ID6::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {{ft_Personal_Number, 0, 0, 0, 0},
                        {ft_Given_Names, kSpanishPanama, 1, 0, kRecodeFromLcid},
                        {ft_Surname, kSpanishPanama, 2, 0, kRecodeFromLcid},
                        {ft_Sex, 0, 4, 0, 0},
                        {ft_Place_of_Birth, kSpanishPanama, 5, 0, kRecodeFromLcid},
                        {ft_Date_of_Birth, 0, 6, 0, 0},
                        {ft_Blood_Group, 0, 12, 0, 0},
                        {ft_Date_of_Issue, 0, 14, 0, 0},
                        {ft_Date_of_Expiry, 0, 15, 0, 0},
                        {ft_Document_Number, 0, 16, 0, 0}},
                       "|", fields);
  return 0;
}

int CPAN_ID2022::check(const std::string& payload) {
  if (payload.rfind(kEncodedStart, 0) == 0) {
    const std::string decoded = DecodeBase45(payload);
    if (!decoded.empty() && decoded.find("PAN") != kNone) return 0;
  }
  const std::vector<std::string> pieces = splitByChar(payload, '|');
  return PipeForm(pieces) && (pieces[4] == "M" || pieces[4] == "F") ? 0 : 1;
}

int CPAN_ID2022::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::vector<std::string> pieces = splitByChar(payload, '|');
  if (PipeForm(pieces)) {
    ParseDelimitedFields(payload,
                         {{ft_Personal_Number, 0, 0, 0, 0},
                          {ft_Given_Names, kSpanishPanama, 1, 0, RecodeUnlessUtf8(pieces, 1)},
                          {ft_Surname, kSpanishPanama, 2, 0, RecodeUnlessUtf8(pieces, 2)},
                          {ft_Sex, 0, 4, 0, 0},
                          {ft_Place_of_Birth, kSpanishPanama, 5, 0, RecodeUnlessUtf8(pieces, 5)},
                          {ft_Date_of_Birth, 0, 6, 0, 0},
                          {ft_Nationality, kSpanishPanama, 7, 0, RecodeUnlessUtf8(pieces, 7)},
                          {ft_Date_of_Issue, 0, 8, 0, 0},
                          {ft_Date_of_Expiry, 0, 9, 0, 0},
                          {ft_Document_Number, 0, 10, 0, 0}},
                         "|", fields);
    return 0;
  }
  if (payload.rfind(kEncodedStart, 0) != 0) return 0;
  const std::string decoded = DecodeBase45(payload);
  // The first 20 bytes are a header; each field is led by its own control
  // character.
  const std::string record = decoded.size() > 20 ? decoded.substr(20) : std::string();
  const auto c = [](char ch) { return std::string(1, ch); };
  ParseLabeledFields(record,
                     {{c('\x02'), c('\x03'), ft_Surname, kSpanishPanama, kTrimControl},
                      {c('\x03'), c('\x04'), ft_Given_Names, kSpanishPanama, kTrimControl},
                      {c('\x04'), c('\x05'), ft_Date_of_Birth, 0, kTrimControl},
                      {c('\x05'), c('\x06'), ft_Place_of_Birth, kSpanishPanama, kTrimControl},
                      {c('\x06'), c('\x07'), ft_Issuing_State_Code, 0, kTrimControl},
                      {c('\x07'), c('\x08'), ft_Sex, 0, kTrimControl},
                      {c('\x0A'), c('\x0B'), ft_Date_of_Issue, 0, kTrimControl},
                      {c('\x0B'), c('\x0C'), ft_Date_of_Expiry, 0, kTrimControl},
                      {c('\x0C'), c('\x0D'), ft_Personal_Number, 0, kTrimControl},
                      {c('\x0D'), "@", ft_Document_Number, 0, kTrimControl}},
                     fields, false, false);
  return 0;
}

}  // namespace codeconvertor
