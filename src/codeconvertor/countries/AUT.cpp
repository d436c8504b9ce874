// The signed Austrian identity barcode.
#include "codeconvertor/countries/AUT.h"

#include <vector>

#include <json/value.h>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypes.h"
#include "codeconvertor/countries/MRZ.h"
#include "common/text/StringUtils.h"
#include "doctype/TextPieces.h"
#include "procmgr/json_utils.h"
#include "procmgr/text_module_command.h"
#include "results/codecs/base64.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kGermanAustria = 3079;

std::string TrimWhiteSpace(const std::string& text) {
  const char* const kWhite = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kWhite);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhite) - first + 1);
}

// The ";"-pieces, empty ones dropped, each trimmed.
std::vector<std::string> Pieces(const std::string& payload) {
  std::vector<std::string> pieces = splitString(payload, ';');
  for (auto& piece : pieces) piece = TrimWhiteSpace(piece);
  return pieces;
}

// Empty when the text is no Base64.
std::string DecodeBase64(const std::string& text) {
  Base64Decoder decoder(text);
  decoder.Decode();
  return decoder.status() == Base64Decoder::Ok ? decoder.Result() : std::string();
}

std::vector<uint8_t> HexOfBase64(const std::string& text) { return StringUtils::HexToBytes(DecodeBase64(text)); }

}  // namespace

int CAUT::check(const std::string& payload) {
  const std::vector<std::string> pieces = Pieces(payload);
  if (pieces.size() != 6 || pieces[3].empty()) return 1;
  const std::string mrz = DecodeBase64(pieces[3]);
  return mrz.find("AUT") == 2 && mrz.find('<') != std::string::npos ? 0 : 1;
}

int CAUT::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::vector<std::string> pieces = Pieces(payload);
  if (pieces.size() != 6 || pieces[3].empty() || pieces[4].empty()) return -1;
  const std::string names = DecodeBase64(pieces[4]);
  if (!names.empty()) {
    static const std::vector<DelimitedField> kNames = {
        {ft_Given_Names, kGermanAustria, 0, 0, 0},
        {ft_Surname, kGermanAustria, 1, 0, 0},
    };
    ParseDelimitedFields(names, kNames, "\n", fields, 1);
  }
  std::string mrz = DecodeBase64(pieces[3]);
  if (mrz.size() > 89) {
    std::erase(mrz, '\n');
    AppendMrzFields(mrz, fields);
  }
  return 0;
}

void CAUT::reset(const std::string& payload) {
  CCountry::reset(payload);
  const std::vector<std::string> pieces = Pieces(payload);
  if (pieces.size() != 6) return;
  // Hexadecimal digits are upper case; lower case leaves nothing to check.
  const std::vector<uint8_t> raw = HexOfBase64(pieces[0]);
  if (raw.empty()) return;
  const std::vector<uint8_t> der = EcdsaRawSignatureToDer(raw);
  signature.assign(der.begin(), der.end());

  const std::vector<uint8_t> first = HexOfBase64(pieces[1]);
  const std::string mrz = DecodeBase64(pieces[3]);
  const std::string names = DecodeBase64(pieces[4]);
  const std::string last = DecodeBase64(pieces[5]);
  if (!first.empty() && !mrz.empty() && !names.empty() && !last.empty())
    signedData = std::string(first.begin(), first.end()) + pieces[2] + "\n" + mrz + names + last;

  if (signature.empty() || signedData.empty() || pieces[2].size() <= 5) return;
  Json::Value request(Json::objectValue);
  request["countryCode"] = "AT";
  request["uniqueNumber"] = pieces[2].substr(pieces[2].size() - 6);
  std::string text;
  rclhelp::jsonToString(request, text, true);
  rclhelp::callTextModuleCommand(text, signerCertificate);
}

}  // namespace codeconvertor
