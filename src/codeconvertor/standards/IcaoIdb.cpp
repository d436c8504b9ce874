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
#include "codeconvertor/standards/SignerCertificates.h"
#include "codeconvertor/standards/ZlibInflate.h"
#include "dochelpers/codecs/c40_text.h"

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

// RFC 4648 Base32 without padding; false for another character or a length
// that leaves a partial byte of five or more bits.
bool DecodeBase32(std::string_view text, std::string& bytes) {
  const size_t rest = text.size() % 8;
  if (rest == 1 || rest == 3 || rest == 6) return false;
  bytes.clear();
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    uint32_t value;
    if (c >= 'A' && c <= 'Z') value = static_cast<uint32_t>(c - 'A');
    else if (c >= '2' && c <= '7') value = static_cast<uint32_t>(c - '2' + 26);
    else return false;
    buffer = (buffer << 5 | value) & 0x1FFF;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return true;
}

// One tag-length-value element at `at` (DER lengths: one octet below 0x80,
// or 0x81 / 0x82 and one or two octets). False when it runs past the end.
bool NextElement(const std::string& bytes, size_t& at, uint8_t& tag, std::string& value) {
  if (at > bytes.size() || bytes.size() - at < 2) return false;
  tag = static_cast<uint8_t>(bytes[at]);
  size_t length = static_cast<uint8_t>(bytes[at + 1]);
  size_t head = 2;
  if (length == 0x81 || length == 0x82) {
    const size_t octets = length - 0x80;
    if (bytes.size() - at < 2 + octets) return false;
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = length << 8 | static_cast<uint8_t>(bytes[at + 2 + i]);
    head += octets;
  } else if (length >= 0x80) {
    return false;
  }
  if (bytes.size() - at - head < length) return false;
  value = bytes.substr(at + head, length);
  at += head + length;
  return true;
}

std::string C40Text(const std::string& value) {
  SealMessageItem item;
  item.valueCursor = reinterpret_cast<const uint8_t*>(value.data());
  item.valueLength = value.size() - value.size() % 2;
  return DecodeC40Text(item);
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 0x0F];
  }
  return text;
}

void Add(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type, const std::string& mask = {}) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), mask);
}

// An MRZ message: C40 with the filler written as a space, cut to the
// format's length (the last C40 pair may carry padding). Its fields when a
// known MRZ format reads it, and the text itself.
void AddMrz(TDocVisualExtendedInfo& fields, const std::string& value, size_t length) {
  std::string mrz = C40Text(value);
  std::replace(mrz.begin(), mrz.end(), ' ', '<');
  if (mrz.size() > length) mrz.resize(length);
  const uint32_t before = fields.nFields;
  AppendMrzFields(mrz, fields);
  bool haveText = false;
  for (uint32_t i = before; i < fields.nFields; ++i) haveText |= fields.pArrayFields[i].wFieldType == ft_MRZ_Strings;
  if (!haveText) Add(fields, mrz, ft_MRZ_Strings);
}

void AddMessage(TDocVisualExtendedInfo& fields, const IdbMessage& message) {
  switch (message.tag) {
    case kIdbMrzTd1:
      AddMrz(fields, message.value, 90);
      return;
    case kIdbMrzTd3:
      AddMrz(fields, message.value, 88);
      return;
    case kIdbCan:
      Add(fields, C40Text(message.value), ft_Card_Access_Number);
      return;
    default:
      Add(fields, std::to_string(message.tag) + ":" + Hex(message.value), ft_Other);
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

// True when the key verifies the raw signature over the bytes with the digest.
bool Verifies(const std::vector<uint8_t>& certificate, const IcaoIdb& idb) {
  auto key = SignerPublicKey(certificate);
  const EVP_MD* digest = DigestOf(idb.algorithm);
  if (!key || digest == nullptr || EVP_PKEY_base_id(key.get()) != EVP_PKEY_EC || idb.signature.size() % 2 != 0)
    return false;
  const std::vector<uint8_t> der = EcdsaRawSignatureToDer({idb.signature.begin(), idb.signature.end()});
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), der.data(), der.size(),
                          reinterpret_cast<const unsigned char*>(idb.signedData.data()), idb.signedData.size()) == 1;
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
  if (payload.size() < kIdentifier.size() + 1 || payload.size() > kIdbMaxText ||
      payload.compare(0, kIdentifier.size(), kIdentifier) != 0)
    return kIdbNoIdentifier;
  const char flag = payload[kIdentifier.size()];
  if (flag < 'A' || flag > 'D') return kIdbNoIdentifier;
  idb.isSigned = ((flag - 'A') & 0x01) != 0;
  idb.compressed = ((flag - 'A') & 0x02) != 0;
  std::string bytes;
  if (!DecodeBase32(std::string_view(payload).substr(kIdentifier.size() + 1), bytes)) return kIdbBadBase32;
  if (idb.compressed) {
    std::string inflated;
    if (!InflateZlib(bytes, kIdbMaxInflated, inflated)) return kIdbBadCompression;
    bytes = std::move(inflated);
  } else if (bytes.size() > kIdbMaxInflated) {
    return kIdbBadCompression;
  }
  const size_t header = idb.isSigned ? kSignedHeader : kUnsignedHeader;
  if (bytes.size() < header) return kIdbBadHeader;
  idb.issuingCountry = C40Text(bytes.substr(0, 2));
  std::replace(idb.issuingCountry.begin(), idb.issuingCountry.end(), ' ', '<');
  if (idb.issuingCountry.size() != 3) return kIdbBadHeader;
  if (idb.isSigned) {
    idb.algorithm = static_cast<uint8_t>(bytes[2]);
    if (DigestOf(idb.algorithm) == nullptr) return kIdbBadHeader;
    idb.certificateReference = bytes.substr(3, 5);
    // A mask byte (a set bit hides a digit of the date), then MMDDYYYY.
    if (bytes[8] == 0) idb.signatureDate = DecodeVdsDate({bytes.begin() + 9, bytes.begin() + 12}, 0);
  }
  // The message zone first: every message inside it must fit exactly.
  size_t at = header;
  uint8_t tag = 0;
  std::string zone;
  if (!NextElement(bytes, at, tag, zone) || tag != kMessageZoneTag) return kIdbBadMessage;
  for (size_t inner = 0; inner < zone.size();) {
    IdbMessage message;
    if (!NextElement(zone, inner, message.tag, message.value)) return kIdbBadMessage;
    idb.messages.push_back(std::move(message));
  }
  idb.signedData = bytes.substr(0, at);
  // Then the signer certificate and the signature of a signed barcode, in
  // that order, and nothing after them.
  std::string value;
  if (at < bytes.size() && static_cast<uint8_t>(bytes[at]) == kCertificateTag) {
    if (!idb.isSigned) return kIdbBadSignature;
    if (!NextElement(bytes, at, tag, value)) return kIdbBadMessage;
    idb.signerCertificate = std::move(value);
  }
  if (!idb.isSigned) return at == bytes.size() ? kIdbDecoded : kIdbBadSignature;
  if (!NextElement(bytes, at, tag, value) || tag != kSignatureTag || value.empty() || at != bytes.size())
    return kIdbBadSignature;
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
  return DecodeIcaoIdb(payload, idb) == kIdbDecoded ? 0 : 1;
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
  if (DecodeIcaoIdb(payload, idb) != kIdbDecoded) return -1;
  Add(fields, idb.issuingCountry, ft_Issuing_State_Code);
  if (idb.isSigned) {
    Add(fields, "certificate:" + Hex(idb.certificateReference), ft_Other);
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
