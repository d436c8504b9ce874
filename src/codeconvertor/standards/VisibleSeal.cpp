// ICAO visible digital seals: bounded decoding of the header, the message
// zone and the signature zone, the fields of the visa and residence-permit
// features, and the ECDSA check against the configured seal signers.
#include "codeconvertor/standards/VisibleSeal.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"
#include "codeconvertor/standards/IcaoBarcodeParts.h"
#include "codeconvertor/standards/SignerCertificates.h"
#include "dochelpers/codecs/c40_text.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr uint8_t kMagic = 0xDC;
constexpr uint8_t kSignatureTag = 0xFF;

// The C40 text of `pairs` octet pairs at the offset; false when they do not
// fit.
bool C40At(const std::string& bytes, size_t at, size_t pairs, std::string& text) {
  if (at > bytes.size() || bytes.size() - at < pairs * 2) return false;
  SealMessageItem item;
  item.valueCursor = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
  item.valueLength = pairs * 2;
  text = DecodeC40Text(item);
  return true;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void Add(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type, const std::string& mask = {}) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), mask);
}

void AddVisaFeature(TDocVisualExtendedInfo& fields, const SealFeature& feature) {
  switch (feature.tag) {
    case 0x01:  // MRZ of a format-A visa
    case 0x02:  // MRZ of a format-B visa
      AddC40Mrz(fields, feature.value);
      return;
    case 0x03:  // number of entries, 0 for any number
      if (feature.value.size() == 1)
        Add(fields, feature.value[0] == 0 ? "MULTIPLE" : std::to_string(static_cast<uint8_t>(feature.value[0])),
            ft_Number_of_Entries);
      return;
    case 0x04:  // duration of stay: days, months, years
      if (feature.value.size() == 3)
        Add(fields,
            std::to_string(static_cast<uint8_t>(feature.value[0])) + "D " +
                std::to_string(static_cast<uint8_t>(feature.value[1])) + "M " +
                std::to_string(static_cast<uint8_t>(feature.value[2])) + "Y",
            ft_Duration_of_Stay);
      return;
    case 0x05:  // passport number
      Add(fields, C40Text(feature.value), ft_Passport_Number);
      return;
    default:
      Add(fields, std::to_string(feature.tag) + ":" + HexText(feature.value), ft_Other);
  }
}

void AddResidencePermitFeature(TDocVisualExtendedInfo& fields, const SealFeature& feature) {
  switch (feature.tag) {
    case 0x02:  // MRZ of the permit
      AddC40Mrz(fields, feature.value);
      return;
    case 0x03:  // passport number
      Add(fields, C40Text(feature.value), ft_Passport_Number);
      return;
    default:
      Add(fields, std::to_string(feature.tag) + ":" + HexText(feature.value), ft_Other);
  }
}

// The SHA-2 digest of the curve's size (ECDSA with SHA-256, -384 or -512).
const EVP_MD* DigestOf(EVP_PKEY* key) {
  const int bits = EVP_PKEY_bits(key);
  if (bits <= 256) return EVP_sha256();
  if (bits <= 384) return EVP_sha384();
  return EVP_sha512();
}

// The serial number of a DER certificate as upper-case hexadecimal without
// leading zeros, and its subject's country; false for no certificate.
bool SerialAndCountry(const std::vector<uint8_t>& der, std::string& serial, std::string& country) {
  const unsigned char* p = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())),
                                                          &X509_free);
  if (!certificate) return false;
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(
      ASN1_INTEGER_to_BN(X509_get_serialNumber(certificate.get()), nullptr), &BN_free);
  if (!number) return false;
  char* hex = BN_bn2hex(number.get());
  if (hex == nullptr) return false;
  serial = hex;
  OPENSSL_free(hex);
  char text[8] = {};
  country.clear();
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()), NID_countryName, text, sizeof text) > 0)
    country = text;
  return true;
}

std::string WithoutLeadingZeros(std::string hex) {
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::toupper(c); });
  const size_t first = hex.find_first_not_of('0');
  return first == std::string::npos ? "0" : hex.substr(first);
}

}  // namespace

int DecodeVisibleSeal(const std::string& payload, VisibleSeal& seal) {
  seal = VisibleSeal{};
  if (payload.empty() || static_cast<uint8_t>(payload[0]) != kMagic || payload.size() > kSealMaxPayload)
    return kSealNoMagic;
  if (payload.size() < 2) return kSealBadHeader;
  seal.version = static_cast<uint8_t>(payload[1]);
  if (seal.version != 2 && seal.version != 3) return kSealBadVersion;
  if (!C40At(payload, 2, 1, seal.issuingCountry) || seal.issuingCountry.size() != 3) return kSealBadHeader;
  size_t at = 4;
  if (seal.version == 3) {
    // Signer (four characters) and the reference's length (two hexadecimal
    // digits), then the reference in as many pairs as it needs.
    std::string head;
    if (!C40At(payload, 4, 2, head) || head.size() != 6 || !IsHex(head[4]) || !IsHex(head[5]))
      return kSealBadHeader;
    seal.signer = head.substr(0, 4);
    const size_t length = std::stoul(head.substr(4, 2), nullptr, 16);
    const size_t pairs = (length + 2) / 3;
    if (!C40At(payload, 8, pairs, seal.certificateReference) || seal.certificateReference.size() != length)
      return kSealBadHeader;
    at = 8 + pairs * 2;
  } else {
    // Signer and a five-character reference in three pairs.
    std::string head;
    if (!C40At(payload, 4, 3, head) || head.size() != 9) return kSealBadHeader;
    seal.signer = head.substr(0, 4);
    seal.certificateReference = head.substr(4);
    at = 10;
  }
  if (payload.size() - at < 8) return kSealBadHeader;
  const std::vector<uint8_t> bytes(payload.begin(), payload.end());
  seal.issueDate = DecodeVdsDate(bytes, at);
  seal.signatureDate = DecodeVdsDate(bytes, at + 3);
  seal.featureDefinition = bytes[at + 6];
  seal.documentCategory = bytes[at + 7];
  at += 8;
  // The message zone up to the signature tag; every element must fit.
  while (at < payload.size() && static_cast<uint8_t>(payload[at]) != kSignatureTag) {
    SealFeature feature;
    if (!NextTlvElement(payload, at, feature.tag, feature.value)) return kSealBadMessage;
    seal.features.push_back(std::move(feature));
  }
  if (seal.features.empty()) return kSealBadMessage;
  if (at >= payload.size()) return kSealNoSignature;
  seal.signedData = payload.substr(0, at);
  uint8_t tag = 0;
  if (!NextTlvElement(payload, at, tag, seal.signature) || seal.signature.empty() || at != payload.size())
    return kSealNoSignature;
  return kSealDecoded;
}

int32_t VerifyVisibleSeal(const VisibleSeal& seal, const std::vector<std::vector<uint8_t>>& certificates) {
  const std::string reference = WithoutLeadingZeros(seal.certificateReference);
  bool named = false;
  for (const auto& certificate : certificates) {
    std::string serial, country;
    if (!SerialAndCountry(certificate, serial, country)) continue;
    if (WithoutLeadingZeros(serial) != reference || seal.signer.compare(0, 2, country) != 0) continue;
    named = true;
    auto key = SignerPublicKey(certificate);
    if (key && VerifiesRawEcdsa(key.get(), DigestOf(key.get()), seal.signature, seal.signedData))
      return kSignatureValid;
  }
  return named ? kSignatureInvalid : kSignatureNotChecked;
}

int CICAO_VDS::check(const std::string& payload) {
  VisibleSeal seal;
  return DecodeVisibleSeal(payload, seal) == kSealDecoded ? 0 : 1;
}

void CICAO_VDS::reset(const std::string& payload) {
  CCountry::reset(payload);
  VisibleSeal seal;
  if (DecodeVisibleSeal(payload, seal) != kSealDecoded) return;
  signature = seal.signature;
  signedData = seal.signedData;
}

int CICAO_VDS::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  VisibleSeal seal;
  if (DecodeVisibleSeal(payload, seal) != kSealDecoded) return -1;
  Add(fields, seal.issuingCountry, ft_Issuing_State_Code);
  Add(fields, seal.issueDate, ft_Date_of_Issue, "{DAY}{MONTH_DD}{YEAR}");
  Add(fields, "signer:" + seal.signer, ft_Other);
  Add(fields, "certificate:" + seal.certificateReference, ft_Other);
  Add(fields, "signed:" + seal.signatureDate, ft_Other);
  const bool visa = seal.featureDefinition == kVisaFeatures && seal.documentCategory == kVisaCategory;
  const bool permit =
      seal.featureDefinition == kResidencePermitFeatures && seal.documentCategory == kResidencePermitCategory;
  for (const SealFeature& feature : seal.features) {
    if (visa) AddVisaFeature(fields, feature);
    else if (permit) AddResidencePermitFeature(fields, feature);
    else Add(fields, std::to_string(feature.tag) + ":" + HexText(feature.value), ft_Other);
  }
  return 0;
}

int32_t CICAO_VDS::verifyPayload(const std::string& payload) {
  VisibleSeal seal;
  if (DecodeVisibleSeal(payload, seal) != kSealDecoded) return kSignatureInvalid;
  return VerifyVisibleSeal(seal, SignerCertificates(kSealSignersSetting));
}

}  // namespace codeconvertor
