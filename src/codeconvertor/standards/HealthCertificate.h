// EU Digital COVID Certificates: the "HC1:" QR text, Base45 of a zlib stream
// of a COSE_Sign1 structure whose payload is a CBOR Web Token with the
// health certificate claim (-260, member 1). The signature is checked against
// signer certificates given in the parser settings; without one that the
// certificate's key identifier names, nothing is checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codeconvertor/Country.h"
#include "codeconvertor/Cose.h"

namespace codeconvertor {

// Stages of DecodeHealthCertificate, in order: the result is the first stage
// that failed, or kDccDecoded.
inline constexpr int kDccDecoded = 0;
inline constexpr int kDccNoPrefix = 1;          // not "HC1:"
inline constexpr int kDccBadBase45 = 2;         // no valid Base45 text, or too long
inline constexpr int kDccBadCompression = 3;    // no zlib stream, broken, above the bound, or followed by bytes
inline constexpr int kDccBadCose = 4;           // no COSE_Sign1 array of four members
inline constexpr int kDccBadClaims = 5;         // no CWT map with the certificate claim

// Bounds on hostile input: the QR text, the inflated structure and the CBOR
// nesting.
inline constexpr size_t kDccMaxText = 16 * 1024;
inline constexpr size_t kDccMaxInflated = 64 * 1024;
inline constexpr size_t kDccMaxDepth = 16;

// The parser setting with the signer certificates: Base64 DER certificates
// separated by "|" (blanks and line breaks around them ignored).
inline constexpr const char* kDccSignersSetting = "EU_DCC.SignerCertificates";

struct HealthCertificate {
  std::string protectedHeader;  // bytes of the protected header (signed)
  std::string payload;          // bytes of the CWT (signed)
  std::string signature;        // raw: r || s for ECDSA, the RSA block for PSS
  int64_t algorithm = 0;        // COSE algorithm: -7 ES256, -37 PS256 (protected first)
  std::string keyId;            // protected header first, else unprotected
  CborItem claims;              // the CWT map
  CborItem certificate;         // the map of claim -260 member 1
  std::string issuer;           // claim 1
  int64_t issuedAt = 0;         // claim 6 (0 when absent)
  int64_t expires = 0;          // claim 4 (0 when absent)
  std::string error;            // why decoding stopped, as a short sentence; empty when decoded
};

int DecodeHealthCertificate(const std::string& text, HealthCertificate& decoded);

// The key identifier of a DER certificate: the first 8 bytes of its SHA-256.
std::string DccKeyId(const std::vector<uint8_t>& certificateDer);

// kSignatureValid when a certificate with the structure's key identifier
// verifies the signature, kSignatureInvalid when such a certificate does not
// (or the algorithm is not ES256 or PS256), kSignatureNotChecked when no
// certificate has that key identifier (none configured, or an unknown
// signer).
int32_t VerifyHealthCertificate(const HealthCertificate& decoded,
                                const std::vector<std::vector<uint8_t>>& certificates);

// The certificates of the parser setting (unreadable entries skipped).
std::vector<std::vector<uint8_t>> DccSignerCertificates();

class CEU_DCC : public CCountry {
 public:
  static constexpr int kCode = 360;
  std::string_view name() const override { return "EU_DCC"; }
  // 0 for a text with the "HC1:" prefix: the prefix names the format, so a
  // text that does not decode is this parser's to refuse, with its reason.
  int check(const std::string& payload) override;
  // The COSE signature and Sig_structure (for the log and the members'
  // users); the check itself is verifyPayload.
  void reset(const std::string& payload) override;
  // The holder's names (as written and in the ICAO form), date of birth,
  // the kind of certificate with its entry's dates and issuer, the token's
  // issuing country and dates. -1 when the text does not decode, the
  // reason in parseError.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
  // VerifyHealthCertificate with the configured signers; kSignatureInvalid
  // for a text that does not decode.
  int32_t verifyPayload(const std::string& payload);
};

}  // namespace codeconvertor
