// EU Digital COVID Certificates: bounded decoding of the "HC1:" text, the
// fields of the certificate claim and the ES256 / PS256 signature check.
#include "codeconvertor/standards/HealthCertificate.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/standards/SignerCertificates.h"
#include "codeconvertor/standards/ZlibInflate.h"
#include "results/codecs/base45.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr std::string_view kPrefix = "HC1:";
constexpr int64_t kEs256 = -7;
constexpr int64_t kPs256 = -37;
// Entries of one kind read at most (a certificate carries one).
constexpr size_t kMaxEntries = 8;

// A text member as it is, an integer member as decimal text, else empty.
std::string Text(const CborItem& item) {
  if (item.isText()) return item.text();
  if (item.isInteger()) {
    try {
      return std::to_string(item.asInteger());
    } catch (const CborError&) {
      return {};
    }
  }
  return {};
}

int64_t Integer(const CborItem& item) {
  if (!item.isInteger()) return 0;
  try {
    return item.asInteger();
  } catch (const CborError&) {
    return 0;
  }
}

// The mask of a date text: "YYYY-MM-DD", "YYYY-MM" or "YYYY"; empty for
// other shapes (times are kept as they are).
std::string DateMask(const std::string& text) {
  const auto digits = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
      if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  if (text.size() == 10 && digits(0, 4) && text[4] == '-' && digits(5, 2) && text[7] == '-' && digits(8, 2))
    return "{YEAR}-{MONTH_DD}-{DAY}";
  if (text.size() == 7 && digits(0, 4) && text[4] == '-' && digits(5, 2)) return "{YEAR}-{MONTH_DD}";
  if (text.size() == 4 && digits(0, 4)) return "{YEAR}";
  return {};
}

void Add(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type, const std::string& mask = {}) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), mask);
}

void AddDate(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type) {
  Add(fields, value, type, DateMask(value));
}

// Seconds since 1970 of a token claim as a date, in a field of its own
// named by the claim; nothing outside 32 bits.
void AddSeconds(TDocVisualExtendedInfo& fields, int64_t seconds, const std::string& label) {
  if (seconds <= 0 || seconds > INT32_MAX) return;
  Add(fields, label + FormatUnixDate(static_cast<int32_t>(seconds)), ft_Other);
}

// 1 when the key verifies the signature over the data with SHA-256 (ECDSA
// of a raw r || s signature, or RSASSA-PSS with a salt of the digest's
// length); 0 otherwise.
int VerifyWithKey(EVP_PKEY* key, int64_t algorithm, const std::string& data, const std::string& signature) {
  std::string der = signature;
  if (algorithm == kEs256) {
    if (EVP_PKEY_base_id(key) != EVP_PKEY_EC || signature.size() != 64) return 0;
    const std::vector<uint8_t> raw(signature.begin(), signature.end());
    const std::vector<uint8_t> encoded = EcdsaRawSignatureToDer(raw);
    der.assign(encoded.begin(), encoded.end());
  } else if (algorithm == kPs256) {
    if (EVP_PKEY_base_id(key) != EVP_PKEY_RSA) return 0;
  } else {
    return 0;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_PKEY_CTX* keyContext = nullptr;
  if (!context || EVP_DigestVerifyInit(context.get(), &keyContext, EVP_sha256(), nullptr, key) != 1) return 0;
  if (algorithm == kPs256 && (EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) != 1 ||
                              EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST) != 1))
    return 0;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1
             ? 1
             : 0;
}

}  // namespace

int DecodeHealthCertificate(const std::string& text, HealthCertificate& decoded) {
  decoded = HealthCertificate{};
  const auto fail = [&](int stage, std::string reason) {
    decoded.error = std::move(reason);
    return stage;
  };
  if (text.compare(0, kPrefix.size(), kPrefix) != 0) return fail(kDccNoPrefix, "no \"HC1:\" prefix");
  if (text.size() > kDccMaxText)
    return fail(kDccBadBase45, "a text longer than " + std::to_string(kDccMaxText) + " characters");
  std::string compressed;
  Base45Decoder base45(text.substr(kPrefix.size()));
  if (base45.Decode(compressed) != 0) return fail(kDccBadBase45, base45.Error());
  std::string structure;
  std::string reason;
  if (!InflateZlib(compressed, kDccMaxInflated, structure, &reason)) return fail(kDccBadCompression, reason);
  // A CWT tag (61) may stand before the COSE_Sign1 tag (18): tags are looked
  // through.
  const CborItem cose = CborItem::Decode(structure, kDccMaxDepth);
  if (!cose.isArray() || cose.size() != 4 || !cose.at(0).isBytes() || !cose.at(2).isBytes() ||
      !cose.at(3).isBytes())
    return fail(kDccBadCose, "no COSE_Sign1 structure of four members");
  decoded.protectedHeader = cose.at(0).bytes();
  decoded.payload = cose.at(2).bytes();
  decoded.signature = cose.at(3).bytes();
  const CborItem header =
      decoded.protectedHeader.empty() ? CborItem() : CborItem::Decode(decoded.protectedHeader, kDccMaxDepth);
  if (!decoded.protectedHeader.empty() && !header.isMap())
    return fail(kDccBadCose, "a protected header that is no CBOR map");
  const CborItem unprotected = cose.at(1);
  // The algorithm and key identifier of the protected header; a header that
  // leaves them out may give them unprotected (the key type still has to fit
  // the algorithm, and only ES256 and PS256 are ever verified).
  decoded.algorithm = Integer(header.member("1"));
  if (decoded.algorithm == 0) decoded.algorithm = Integer(unprotected.member("1"));
  decoded.keyId = header.member("4").isBytes() ? header.member("4").bytes() : std::string();
  if (decoded.keyId.empty() && unprotected.member("4").isBytes()) decoded.keyId = unprotected.member("4").bytes();

  decoded.claims = CborItem::Decode(decoded.payload, kDccMaxDepth);
  if (!decoded.claims.isMap()) return fail(kDccBadClaims, "a payload that is no CBOR Web Token map");
  decoded.certificate = decoded.claims.member("-260").member("1");
  if (!decoded.certificate.isMap()) return fail(kDccBadClaims, "no health certificate claim");
  decoded.issuer = Text(decoded.claims.member("1"));
  decoded.expires = Integer(decoded.claims.member("4"));
  decoded.issuedAt = Integer(decoded.claims.member("6"));
  return kDccDecoded;
}

std::string DccKeyId(const std::vector<uint8_t>& certificateDer) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(certificateDer.data(), certificateDer.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), 8);
}

int32_t VerifyHealthCertificate(const HealthCertificate& decoded,
                                const std::vector<std::vector<uint8_t>>& certificates) {
  // The signer is the certificate the key identifier names; a structure
  // without one names none.
  bool named = false;
  const std::string signed_ = EncodeSigStructure1(decoded.protectedHeader, decoded.payload);
  for (const auto& certificate : certificates) {
    if (decoded.keyId.empty() || DccKeyId(certificate) != decoded.keyId) continue;
    named = true;
    auto key = SignerPublicKey(certificate);
    if (key && VerifyWithKey(key.get(), decoded.algorithm, signed_, decoded.signature) == 1) return kSignatureValid;
  }
  return named ? kSignatureInvalid : kSignatureNotChecked;
}

std::vector<std::vector<uint8_t>> DccSignerCertificates() { return SignerCertificates(kDccSignersSetting); }

int CEU_DCC::check(const std::string& payload) { return payload.compare(0, kPrefix.size(), kPrefix) == 0 ? 0 : 1; }

void CEU_DCC::reset(const std::string& payload) {
  CCountry::reset(payload);
  HealthCertificate decoded;
  if (DecodeHealthCertificate(payload, decoded) != kDccDecoded) return;
  signatureAlgorithm = decoded.algorithm == kEs256 ? "ES256" : decoded.algorithm == kPs256 ? "PS256" : "";
  signature = decoded.signature;
  signedData = EncodeSigStructure1(decoded.protectedHeader, decoded.payload);
}

int CEU_DCC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  HealthCertificate decoded;
  const int stage = DecodeHealthCertificate(payload, decoded);
  parseError = decoded.error;
  if (stage != kDccDecoded) return -1;
  const CborItem& hc = decoded.certificate;
  const CborItem names = hc.member("nam");
  Add(fields, Text(names.member("fn")), ft_Surname);
  Add(fields, Text(names.member("gn")), ft_Given_Names);
  // The ICAO form of the names, as in a machine-readable zone.
  const std::string icaoFamily = Text(names.member("fnt"));
  const std::string icaoGiven = Text(names.member("gnt"));
  if (!icaoFamily.empty() || !icaoGiven.empty())
    Add(fields, icaoGiven.empty() ? icaoFamily : icaoFamily + "<<" + icaoGiven, ft_Surname_And_Given_Names);
  AddDate(fields, Text(hc.member("dob")), ft_Date_of_Birth);

  // One entry of vaccination, test or recovery; the vocabulary's types where
  // it has them, else "key:value" fields of their own. A recovery's validity
  // ("df", "du") is the certificate's, so it is no visa's validity either.
  const struct {
    const char* key;
    const char* kind;
  } kinds[] = {{"v", "Vaccination certificate"}, {"t", "Test certificate"}, {"r", "Recovery certificate"}};
  for (const auto& kind : kinds) {
    const CborItem entries = hc.member(kind.key);
    if (!entries.isArray() || entries.size() == 0) continue;
    Add(fields, kind.kind, ft_Document_Class_Name);
    for (size_t i = 0; i < entries.size() && i < kMaxEntries; ++i) {
      const CborItem entry = entries.at(i);
      for (const auto& [key, value] : entry.entries()) {
        const std::string name = Text(key);
        const std::string text = Text(value);
        if (name.empty() || text.empty()) continue;
        if (name == "ci") Add(fields, text, ft_UniqueCertificateIdentifier);
        else if (name == "is") Add(fields, text, ft_Authority);
        else if (name == "sc") AddDate(fields, text, ft_Date_of_SpecimenCollection);
        else if (name == "tt") Add(fields, text, ft_TypeOfTesting);
        else if (name == "tr") Add(fields, text, ft_ResultOfTesting);
        else if (name == "fr") AddDate(fields, text, ft_Date_of_First_Positive_Test_Result);
        else Add(fields, std::string(kind.key) + "." + name + ":" + text, ft_Other);
      }
    }
  }
  Add(fields, decoded.issuer, ft_Issuing_State_Code_Alpha2);
  // The token's own dates are the certificate's, not those of the identity
  // document it is shown with: typed as the document's issue and expiry
  // dates they would be compared with the MRZ's and judged to disagree.
  AddSeconds(fields, decoded.issuedAt, "iat:");
  AddSeconds(fields, decoded.expires, "exp:");
  return 0;
}

int32_t CEU_DCC::verifyPayload(const std::string& payload) {
  HealthCertificate decoded;
  if (DecodeHealthCertificate(payload, decoded) != kDccDecoded) return kSignatureInvalid;
  return VerifyHealthCertificate(decoded, DccSignerCertificates());
}

}  // namespace codeconvertor
