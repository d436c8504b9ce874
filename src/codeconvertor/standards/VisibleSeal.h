// ICAO visible digital seals (the binary seal of a 2D barcode): the header
// (magic 0xDC, version, issuing country and signer in C40, certificate
// reference, issue and signature dates, feature definition and document
// category), the message zone of tag-length-value features and the signature
// zone (tag 0xFF, raw ECDSA r || s). The features of a visa and of a
// residence permit become typed fields; the signature is checked against the
// seal signer certificates given in the parser settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Results of DecodeVisibleSeal.
inline constexpr int kSealDecoded = 0;
inline constexpr int kSealNoMagic = 1;        // first byte not 0xDC, or the payload is too long
inline constexpr int kSealBadVersion = 2;     // a version byte other than 2 or 3
inline constexpr int kSealBadHeader = 3;      // the header is cut or its C40 texts are malformed
inline constexpr int kSealBadMessage = 4;     // a feature runs past the end, or no feature
inline constexpr int kSealNoSignature = 5;    // no signature zone after the features

// Longest seal decoded (a Data Matrix holds at most about 1.5 kB).
inline constexpr size_t kSealMaxPayload = 8 * 1024;

struct SealFeature {
  uint8_t tag = 0;
  std::string value;  // the raw value bytes
};

struct VisibleSeal {
  int version = 0;               // the version byte (2: fixed signer field, 3: referenced length)
  std::string issuingCountry;    // three letters
  std::string signer;            // country (two letters) and two characters
  std::string certificateReference;
  std::string issueDate;         // DDMMYYYY
  std::string signatureDate;     // DDMMYYYY
  uint8_t featureDefinition = 0;
  uint8_t documentCategory = 0;
  std::vector<SealFeature> features;
  std::string signedData;  // header and message zone
  std::string signature;   // raw r || s
};

int DecodeVisibleSeal(const std::string& payload, VisibleSeal& seal);

// The parser setting with the seal signer certificates: Base64 DER
// certificates separated by "|".
inline constexpr const char* kSealSignersSetting = "ICAO_VDS.SignerCertificates";

// kSignatureValid when the certificate the seal names (subject country equal
// to the signer's first two letters, serial number equal to the certificate
// reference read as hexadecimal) verifies the ECDSA signature with the hash
// of its curve's size; kSignatureInvalid when it does not; kSignatureNotChecked
// when no given certificate is the one the seal names.
int32_t VerifyVisibleSeal(const VisibleSeal& seal, const std::vector<std::vector<uint8_t>>& certificates);

// The feature definitions read into fields (others give "tag:hex" fields).
inline constexpr uint8_t kVisaFeatures = 0x5D;
inline constexpr uint8_t kVisaCategory = 0x01;
inline constexpr uint8_t kResidencePermitFeatures = 0xFB;
inline constexpr uint8_t kResidencePermitCategory = 0x06;

class CICAO_VDS : public CCountry {
 public:
  static constexpr int kCode = 361;
  std::string_view name() const override { return "ICAO_VDS"; }
  // 0 for a seal that decodes completely, signature zone included.
  int check(const std::string& payload) override;
  // The signed bytes and the raw signature (the driver checks a payload
  // only when they are there); the check itself is verifyPayload.
  void reset(const std::string& payload) override;
  // The header's country, signer, certificate reference and dates, and the
  // features. -1 when the seal does not decode.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
  // VerifyVisibleSeal with the configured signers; kSignatureInvalid for a
  // payload that does not decode.
  int32_t verifyPayload(const std::string& payload);
};

}  // namespace codeconvertor
