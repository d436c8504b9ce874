// ICAO barcodes of the datastructure for barcode: bounded decoding of the
// Base32 text, the optional zlib stream, the header, the message zone, the
// carried signer certificate and the signature zone; the fields of the MRZ
// and CAN messages; the ECDSA check against the configured signers.
#include "codeconvertor/standards/IcaoIdb.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"
#include "codeconvertor/standards/IcaoBarcodeParts.h"
#include "codeconvertor/standards/SignerCertificates.h"
#include "codeconvertor/standards/ZlibInflate.h"

namespace codeconvertor {

static_assert(CICAO_IDB::kCode == kCodeIcaoIdb);

using namespace fieldtype;

namespace {

constexpr std::string_view kIdentifier = "NDB1";
constexpr uint8_t kMessageZoneTag = 0x61;
constexpr uint8_t kCertificateTag = 0x7E;
constexpr uint8_t kSignatureTag = 0x7F;
constexpr size_t kUnsignedHeader = 2;
constexpr size_t kSignedHeader = 12;  // country, algorithm, reference (5), masked date (4)

// RFC 4648 Base32 without padding (the barcode text leaves it out: "=" is
// not among the characters of a QR code's alphanumeric mode). Refused, with
// the reason in `error`: a character outside the alphabet (lower-case
// letters, "=" included), a length that leaves a partial byte of five or
// more bits, and a last character whose bits past the last byte are not
// zero, so that one byte string has exactly one text.
bool DecodeBase32(std::string_view text, std::string& bytes, std::string& error) {
  const size_t rest = text.size() % 8;
  if (rest == 1 || rest == 3 || rest == 6) {
    error = "a length of " + std::to_string(text.size()) + " characters that no Base32 text has";
    return false;
  }
  bytes.clear();
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t value;
    if (c >= 'A' && c <= 'Z') value = static_cast<uint32_t>(c - 'A');
    else if (c >= '2' && c <= '7') value = static_cast<uint32_t>(c - '2' + 26);
    else {
      error = std::string(c == '=' ? "padding" : "a character outside the Base32 alphabet") + " at character " +
              std::to_string(i);
      return false;
    }
    buffer = (buffer << 5 | value) & 0x1FFF;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  if ((buffer & ((1u << bits) - 1)) != 0) {
    error = "Base32 bits after the last byte that are not zero";
    return false;
  }
  return true;
}

void Add(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type, const std::string& mask = {}) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), mask);
}

void AddMessage(TDocVisualExtendedInfo& fields, const IdbMessage& message) {
  switch (message.tag) {
    case kIdbMrzTd1:
      AddC40Mrz(fields, message.value, 90);
      return;
    case kIdbMrzTd3:
      AddC40Mrz(fields, message.value, 88);
      return;
    case kIdbCan:
      Add(fields, C40Text(message.value), ft_Card_Access_Number);
      return;
    default:
      Add(fields, std::to_string(message.tag) + ":" + HexText(message.value), ft_Other);
  }
}

const EVP_MD* DigestOf(uint8_t algorithm) {
  switch (algorithm) {
    case kIdbEcdsaSha256: return EVP_sha256();
    case kIdbEcdsaSha384: return EVP_sha384();
    case kIdbEcdsaSha512: return EVP_sha512();
    default: return nullptr;
  }
}

// True when the certificate's key verifies the raw signature over the
// signed bytes with the digest of the barcode's algorithm.
bool Verifies(const std::vector<uint8_t>& certificate, const IcaoIdb& idb) {
  auto key = SignerPublicKey(certificate);
  return VerifiesRawEcdsa(key.get(), DigestOf(idb.algorithm), idb.signature, idb.signedData);
}

}  // namespace

std::string IdbJoseAlgorithm(uint8_t algorithm) {
  switch (algorithm) {
    case kIdbEcdsaSha256: return "ES256";
    case kIdbEcdsaSha384: return "ES384";
    case kIdbEcdsaSha512: return "ES512";
    default: return {};
  }
}

int DecodeIcaoIdb(const std::string& payload, IcaoIdb& idb) {
  idb = IcaoIdb{};
  const auto fail = [&](int stage, std::string reason) {
    idb.error = std::move(reason);
    return stage;
  };
  if (payload.size() < kIdentifier.size() + 1 || payload.compare(0, kIdentifier.size(), kIdentifier) != 0)
    return fail(kIdbNoIdentifier, "no \"NDB1\" identifier and flag");
  if (payload.size() > kIdbMaxText)
    return fail(kIdbNoIdentifier, "a text longer than " + std::to_string(kIdbMaxText) + " characters");
  const char flag = payload[kIdentifier.size()];
  if (flag < 'A' || flag > 'D') return fail(kIdbNoIdentifier, "a flag other than 'A' to 'D'");
  idb.isSigned = ((flag - 'A') & 0x01) != 0;
  idb.compressed = ((flag - 'A') & 0x02) != 0;
  std::string bytes;
  std::string reason;
  if (!DecodeBase32(std::string_view(payload).substr(kIdentifier.size() + 1), bytes, reason))
    return fail(kIdbBadBase32, reason);
  if (idb.compressed) {
    std::string inflated;
    if (!InflateZlib(bytes, kIdbMaxInflated, inflated, &reason)) return fail(kIdbBadCompression, reason);
    bytes = std::move(inflated);
  } else if (bytes.size() > kIdbMaxInflated) {
    return fail(kIdbBadCompression, "a payload above " + std::to_string(kIdbMaxInflated) + " bytes");
  }
  const size_t header = idb.isSigned ? kSignedHeader : kUnsignedHeader;
  if (bytes.size() < header) return fail(kIdbBadHeader, "a cut header");
  idb.issuingCountry = C40Text(bytes.substr(0, 2));
  std::replace(idb.issuingCountry.begin(), idb.issuingCountry.end(), ' ', '<');
  if (idb.issuingCountry.size() != 3) return fail(kIdbBadHeader, "an issuing country that is not three characters");
  if (idb.isSigned) {
    idb.algorithm = static_cast<uint8_t>(bytes[2]);
    if (DigestOf(idb.algorithm) == nullptr) return fail(kIdbBadHeader, "an unknown signature algorithm");
    idb.certificateReference = bytes.substr(3, 5);
    // A mask byte (a set bit hides a digit of the date), then MMDDYYYY.
    if (bytes[8] == 0) idb.signatureDate = DecodeVdsDate({bytes.begin() + 9, bytes.begin() + 12}, 0);
  }
  // The message zone first: every message inside it must fit exactly.
  size_t at = header;
  uint8_t tag = 0;
  std::string zone;
  if (!NextTlvElement(bytes, at, tag, zone)) return fail(kIdbBadMessage, "a message zone that cannot be read to its end");
  if (tag != kMessageZoneTag) return fail(kIdbBadMessage, "no message zone after the header");
  for (size_t inner = 0; inner < zone.size();) {
    IdbMessage message;
    if (!NextTlvElement(zone, inner, message.tag, message.value))
      return fail(kIdbBadMessage, "a message that runs past its zone");
    idb.messages.push_back(std::move(message));
  }
  idb.signedData = bytes.substr(0, at);
  // Then the signer certificate and the signature of a signed barcode, in
  // that order, and nothing after them.
  std::string value;
  if (at < bytes.size() && static_cast<uint8_t>(bytes[at]) == kCertificateTag) {
    if (!idb.isSigned) return fail(kIdbBadSignature, "a signer certificate in an unsigned barcode");
    if (!NextTlvElement(bytes, at, tag, value)) return fail(kIdbBadMessage, "a signer certificate that runs past the end");
    idb.signerCertificate = std::move(value);
  }
  if (!idb.isSigned) return at == bytes.size() ? kIdbDecoded : fail(kIdbBadSignature, "bytes after the message zone");
  if (!NextTlvElement(bytes, at, tag, value) || tag != kSignatureTag || value.empty())
    return fail(kIdbBadSignature, "no signature zone");
  if (at != bytes.size()) return fail(kIdbBadSignature, "bytes after the signature zone");
  idb.signature = std::move(value);
  return kIdbDecoded;
}

int32_t VerifyIcaoIdb(const IcaoIdb& idb, const std::vector<std::vector<uint8_t>>& certificates) {
  if (!idb.isSigned || idb.signature.empty()) return kSignatureNotChecked;
  const std::vector<uint8_t> carried(idb.signerCertificate.begin(), idb.signerCertificate.end());
  bool named = false;
  for (const auto& certificate : certificates) {
    if (!carried.empty() && certificate != carried) continue;
    named = !carried.empty();
    if (Verifies(certificate, idb)) return kSignatureValid;
  }
  return named ? kSignatureInvalid : kSignatureNotChecked;
}

int CICAO_IDB::check(const std::string& payload) {
  IcaoIdb idb;
  return DecodeIcaoIdb(payload, idb) != kIdbNoIdentifier ? 0 : 1;
}

void CICAO_IDB::reset(const std::string& payload) {
  CCountry::reset(payload);
  IcaoIdb idb;
  if (DecodeIcaoIdb(payload, idb) != kIdbDecoded || !idb.isSigned) return;
  const std::vector<uint8_t> der = EcdsaRawSignatureToDer({idb.signature.begin(), idb.signature.end()});
  signature.assign(der.begin(), der.end());
  signedData = idb.signedData;
  signatureAlgorithm = IdbJoseAlgorithm(idb.algorithm);
  signerCertificate.assign(idb.signerCertificate.begin(), idb.signerCertificate.end());
}

int CICAO_IDB::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  IcaoIdb idb;
  const int stage = DecodeIcaoIdb(payload, idb);
  parseError = idb.error;
  if (stage != kIdbDecoded) return -1;
  Add(fields, idb.issuingCountry, ft_Issuing_State_Code);
  if (idb.isSigned) {
    Add(fields, "certificate:" + HexText(idb.certificateReference), ft_Other);
    if (!idb.signatureDate.empty()) Add(fields, "signed:" + idb.signatureDate, ft_Other);
  }
  for (const IdbMessage& message : idb.messages) AddMessage(fields, message);
  return 0;
}

int32_t CICAO_IDB::verifyPayload(const std::string& payload) {
  IcaoIdb idb;
  if (DecodeIcaoIdb(payload, idb) != kIdbDecoded) return kSignatureInvalid;
  return VerifyIcaoIdb(idb, SignerCertificates(kIdbSignersSetting));
}

}  // namespace codeconvertor
