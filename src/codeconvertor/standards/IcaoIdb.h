// ICAO barcodes of the datastructure for barcode ("NDB1"): the barcode
// identifier, a flag letter whose bits tell a signed ('B', 'D') and a
// compressed ('C', 'D') payload, then Base32 without padding of the payload,
// zlib-compressed when the flag says so. The payload is a header (the
// issuing country in C40; for a signed barcode also the signature algorithm,
// a five-byte certificate reference and the masked signature creation date),
// the message zone (tag 0x61) of tag-length-value messages, an optional
// signer certificate (tag 0x7E, DER) and, for a signed barcode, the
// signature zone (tag 0x7F, raw ECDSA r || s over the header and the
// message zone). The MRZ and CAN messages become typed fields; the signature
// is checked against the signer certificates given in the parser settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Stages of DecodeIcaoIdb, in order: the result is the first stage that
// failed, or kIdbDecoded.
inline constexpr int kIdbDecoded = 0;
inline constexpr int kIdbNoIdentifier = 1;    // not "NDB1" and a flag 'A' to 'D', or too long
inline constexpr int kIdbBadBase32 = 2;       // outside Base32, a length it has not, or stray bits
inline constexpr int kIdbBadCompression = 3;  // no zlib stream, broken, above the bound, or followed by bytes
inline constexpr int kIdbBadHeader = 4;       // the header is cut, or names an unknown algorithm
inline constexpr int kIdbBadMessage = 5;      // no message zone first, or a message or zone runs past its end
inline constexpr int kIdbBadSignature = 6;    // signed without a signature zone, unsigned with one, or bytes after it

// Bounds on hostile input: the barcode text and the inflated payload.
inline constexpr size_t kIdbMaxText = 16 * 1024;
inline constexpr size_t kIdbMaxInflated = 64 * 1024;
// The shortest barcode text: identifier, flag and the Base32 of a
// two-byte header.
inline constexpr size_t kIdbMinLength = 9;

// Signature algorithms of the header.
inline constexpr uint8_t kIdbEcdsaSha256 = 1;
inline constexpr uint8_t kIdbEcdsaSha384 = 2;
inline constexpr uint8_t kIdbEcdsaSha512 = 3;

// Message types read into fields (others give "tag:hex" fields).
inline constexpr uint8_t kIdbMrzTd1 = 0x07;
inline constexpr uint8_t kIdbMrzTd3 = 0x08;
inline constexpr uint8_t kIdbCan = 0x09;

struct IdbMessage {
  uint8_t tag = 0;
  std::string value;  // the raw value bytes
};

struct IcaoIdb {
  bool isSigned = false;
  bool compressed = false;
  std::string issuingCountry;        // three characters, the filler as '<'
  uint8_t algorithm = 0;             // kIdbEcdsaSha256 .. kIdbEcdsaSha512; 0 unsigned
  std::string certificateReference;  // five raw bytes
  std::string signatureDate;         // DDMMYYYY; empty when the mask hides a digit
  std::vector<IdbMessage> messages;
  std::string signerCertificate;  // DER, when the barcode carries it
  std::string signedData;         // header and message zone
  std::string signature;          // raw r || s
  std::string error;              // why decoding stopped, as a short sentence; empty when decoded
};

int DecodeIcaoIdb(const std::string& payload, IcaoIdb& idb);

// "ES256", "ES384" or "ES512" for the header's algorithm, else empty.
std::string IdbJoseAlgorithm(uint8_t algorithm);

// The parser setting with the barcode signer certificates: Base64 DER
// certificates separated by "|".
inline constexpr const char* kIdbSignersSetting = "ICAO_IDB.SignerCertificates";

// kSignatureValid when a configured certificate verifies the ECDSA signature
// with the header's hash; when the barcode carries its signer certificate,
// only a configured certificate equal to it is used, and its failure gives
// kSignatureInvalid. kSignatureNotChecked for an unsigned barcode, a carried
// certificate that is not configured, or (with no carried certificate) no
// configured certificate verifying it: the barcode does not say which of
// them is its signer, so a failure is no proof of a false signature.
int32_t VerifyIcaoIdb(const IcaoIdb& idb, const std::vector<std::vector<uint8_t>>& certificates);

class CICAO_IDB : public CCountry {
 public:
  static constexpr int kCode = 295;
  std::string_view name() const override { return "ICAO_IDB"; }
  // 0 for a text with the identifier and a flag letter: they name the
  // format, so a barcode that does not decode is this parser's to refuse,
  // with its reason.
  int check(const std::string& payload) override;
  // The signed bytes, the signature (DER), its JOSE algorithm name and the
  // carried signer certificate; nothing for an unsigned barcode.
  void reset(const std::string& payload) override;
  // The issuing country, the signature's date and certificate reference,
  // and the messages. -1 when the barcode does not decode, the reason in
  // parseError.
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
  // VerifyIcaoIdb with the configured signers; kSignatureInvalid for a
  // payload that does not decode.
  int32_t verifyPayload(const std::string& payload);
};

}  // namespace codeconvertor
