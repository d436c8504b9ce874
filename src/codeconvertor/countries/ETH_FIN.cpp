// Ethiopian and Finnish payloads.
#include "codeconvertor/countries/ETH_FIN.h"

#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypeAliases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "common/text/UtfConvert.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Reads four unrelated layouts into the caller's field list: pieces between ">", text after
// Amharic labels, a name followed by a web address, and an MRZ behind a version prefix. Where a
// class has a check, it returns 0 for a match and 1 otherwise, and its parse tests again what it
// relies on. CETH_OID looks up the configured host in both methods through VerificationStart, so a
// change of settings between the two calls can change the outcome.
constexpr int32_t kAmharic = 1118;

// rfind limited to position 0 compares at the start only and does not scan the rest of the text.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// ":http://HOST" of the configured host; empty without a host.
std::string VerificationStart() {
  const auto settings = PublishedCodeConvertorSettings();
  const std::string host = settings ? settings->sectionValue("ParserSettings", kEthiopianIdHostSetting) : "";
  return host.empty() ? std::string() : ":http://" + host;
}

}  // namespace

int CETH_RC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const size_t n = payload.empty() ? 0 : splitByChar(payload, '>').size();
  // Eight pieces are read from the front and two from the back, so ten is the least that keeps
  // them apart. It also keeps n - 2 from wrapping around, as n is unsigned.
  if (n < 10) return -1;
  // The dates are counted from the end: with 10 pieces they are 8 and 9, with 12 they are 10 and
  // 11, and the extra pieces 8 and 9 go unread.
  ParseDelimitedFields(payload,
                       {{ft_Document_Number, 0, 0, 0, 0},
                        {ft_RegCert_RegNumber, 0, 1, 0, 0},
                        {ft_Surname_And_Given_Names, 0, 2, 0, 0},
                        {ft_Date_of_Birth, 0, 3, 0, 0},
                        {ft_Sex, 0, 4, 0, 0},
                        {ft_Blood_Group, 0, 5, 0, 0},
                        {ft_Address, 0, 6, 0, 0},
                        {fieldtype::ft_Phone, 0, 7, 0, 0},
                        {ft_Date_of_Issue, 0, n - 2, 0, 0},
                        {ft_Date_of_Expiry, 0, n - 1, 0, 0}},
                       ">", fields);
  return 0;
}

int CETH_AADL::check(const std::string& payload) {
  // Validity is tested first because the conversion below does not check its input.
  if (!IsValidUtf8(payload)) return 1;
  const std::u16string text = UncheckedUtf8ToWStr(payload);
  return text.rfind(nameLabel, 0) == 0 && text.find(numberLabel) != std::u16string::npos ? 0 : 1;
}

int CETH_AADL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::string number = UncheckedWStrToUtf8(numberLabel);
  CCountry::ParseLabeledFields(payload,
                               {{UncheckedWStrToUtf8(nameLabel), number, ft_Surname_And_Given_Names, kAmharic, 0},
                                {number, "", ft_Document_Number, kAmharic, 0}},
                               fields, false, false);
  // The lookup key holds the language id in the upper 16 bits and the field type in the lower
  // ones, so this finds the Amharic number stored just above.
  const TDocVisualExtendedField* field = fields.FindField((kAmharic << 16) | ft_Document_Number);
  if (field == nullptr || field->Buf_Text == nullptr || field->Buf_Text[0] == '\0') return 0;
  const std::string value(field->Buf_Text);
  // A value under six bytes gives -1, although the fields read so far stay in the list.
  if (value.size() < 6) return -1;
  const std::string last = value.substr(value.size() - 6);
  for (char c : last)
    if (!StringUtils::IsDigitChar(c)) return 0;
  // The trailing digits are added again without a language: "AA123456" also yields "123456". If
  // one of the six is no digit, the labelled value stands alone.
  fields.AddTextField(last, 0, ft_Document_Number, "DDDDDD");
  return 0;
}

int CETH_OID::check(const std::string& payload) {
  const std::string start = VerificationStart();
  if (start.empty()) return 1;
  return payload.find(start + "/group/bmmmo?id=") != std::string::npos ? 0 : 1;
}

int CETH_OID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::string start = VerificationStart();
  // p is the colon before "http": the name lies in front of it and the address begins at p + 1. An
  // empty start must not reach find, which would report a match at 0.
  const size_t p = start.empty() ? std::string::npos : payload.find(start);
  if (p == std::string::npos) return -1;
  fields.AddTextField(TrimCharacter(payload.substr(0, p), ' '), 0, ft_Surname_And_Given_Names, "");
  // The address is kept as text only.
  fields.AddTextField(payload.substr(p + 1), 0, ft_URL, "");
  // Searching from p keeps an "id=" inside the name from being taken.
  const size_t id = payload.find("id=", p);
  if (id != std::string::npos) fields.AddTextField(payload.substr(id + 3), 0, ft_Document_Number, "");
  return 0;
}

int CFIN::check(const std::string& payload) {
  return (StartsWith(payload, "SMB1.V2/MRZ:") || StartsWith(payload, "SMB1.V1/MRZ:")) && payload.size() >= 89 ? 0 : 1;
}

int CFIN::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const bool version2 = StartsWith(payload, "SMB1.V2/MRZ:");
  if (!version2 && !StartsWith(payload, "SMB1.V1/MRZ:")) return -1;
  const size_t c = payload.find("/CAN:");
  // Version 2 must carry "/CAN:". In version 1 it is optional and merely ends the MRZ; its number
  // is not stored.
  if (version2 && c == std::string::npos) return -1;
  if (version2) fields.AddTextField(payload.substr(c + 5), 0, ft_Card_Access_Number, "");
  const size_t end = c == std::string::npos ? payload.size() : c;
  // The prefix is 12 characters long. In "SMB1.V2/MRZ:AB C/CAN:123" the "/" is at 16, so four
  // characters are cut, and the space then becomes the MRZ filler: "AB<C".
  const std::string mrz = end > 12 ? payload.substr(12, end - 12) : std::string();
  AppendMrzFields(replaceSubstrings(mrz, " ", "<"), fields);
  return 0;
}

}  // namespace codeconvertor
