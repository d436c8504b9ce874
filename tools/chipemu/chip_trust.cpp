// The software chip's trust side: chip authentication version 1 (with or
// without the private key), the attack that drops secure messaging in the
// middle of a read, and a test PKI that signs EF.SOD over the chip's own
// data groups at run time.
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "chipemu/card_emulator.h"

namespace chipemu {

namespace {

// SHA-1 key derivation of ICAO Doc 9303-11 (counter 1 K_enc, 2 K_mac).
Bytes Kdf(const Bytes& secret, uint8_t counter) {
  Bytes input(secret);
  // The counter goes in as four big-endian bytes after the secret, so the same secret gives
  // unrelated keys for 1 and 2.
  input.insert(input.end(), {0, 0, 0, counter});
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(input.data(), input.size(), digest);
  // The first 16 of SHA-1's 20 bytes form a two-key 3DES key; the parity bits stay as hashed.
  return Bytes(digest, digest + 16);
}

// The uncompressed public point of an EC key.
Bytes PublicPoint(EVP_PKEY* key) {
  size_t n = 0;
  // Asked without a buffer, OpenSSL only reports the size; the second call fills it. An empty
  // result tells the caller that the key has no such point.
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &n) != 1) return {};
  Bytes out(n);
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out.data(), n, &n) != 1) return {};
  out.resize(n);
  return out;
}

// ECDH secret (the x-coordinate) of `key` with the peer's point.
Bytes Ecdh(EVP_PKEY* key, const Bytes& peerPoint) {
  char group[64] = {};
  size_t groupLength = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLength) != 1)
    return {};
  EVP_PKEY* peer = nullptr;
  EVP_PKEY_CTX* make = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  // The parameters hold pointers into `group` and `peerPoint`, not copies, so both must live until
  // EVP_PKEY_fromdata has run. Length 0 makes OpenSSL measure the zero-terminated name.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t*>(peerPoint.data()),
                                        peerPoint.size()),
      OSSL_PARAM_construct_end()};
  // The peer key is built on our key's own curve, so bytes that are no point of that curve fail
  // here and yield an empty secret.
  if (make == nullptr || EVP_PKEY_fromdata_init(make) != 1 ||
      EVP_PKEY_fromdata(make, &peer, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    EVP_PKEY_CTX_free(make);
    return {};
  }
  EVP_PKEY_CTX_free(make);
  Bytes secret;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  size_t n = 0;
  if (ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
      EVP_PKEY_derive(ctx, nullptr, &n) == 1) {
    secret.resize(n);
    if (EVP_PKEY_derive(ctx, secret.data(), &n) != 1) secret.clear();
    // An empty secret is the failure signal SetKat tests for, so a failed derivation must not
    // leave a sized buffer behind.
    secret.resize(secret.empty() ? 0 : n);
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
  return secret;
}

// These are complete DER objects, tag 06 and length included, so they go into Cat as they stand
// and must not be wrapped by Tlv again.
const Bytes kOidStandardizedParameters{0x06, 0x07, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x01, 0x02};
const Bytes kOidPkEcdh{0x06, 0x09, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x01, 0x02};
const Bytes kOidCaEcdh3Des{0x06, 0x0A, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x03, 0x02, 0x01};

}  // namespace

Bytes ChipAuthenticationV1Dg14(EVP_PKEY* key) {
  const Bytes point = key != nullptr ? PublicPoint(key) : Bytes();
  if (point.empty()) return {};
  // A BIT STRING starts with its count of unused bits, zero here, before the 65 bytes of an
  // uncompressed 256-bit point.
  Bytes bits{0x00};
  bits.insert(bits.end(), point.begin(), point.end());
  const Bytes spki = Tlv({0x30}, Cat({Tlv({0x30}, Cat({kOidStandardizedParameters, Bytes{0x02, 0x01, 13}})),
                                      Tlv({0x03}, bits)}));
  const Bytes pkInfo = Tlv({0x30}, Cat({kOidPkEcdh, spki}));
  const Bytes caInfo = Tlv({0x30}, Cat({kOidCaEcdh3Des, Bytes{0x02, 0x01, 0x01}}));
  // DER sorts the members of a SET OF by their encoding: caInfo begins 30 0F and pkInfo 30 5F, so
  // caInfo comes first.
  return Tlv({0x6E}, Tlv({0x31}, Cat({caInfo, pkInfo})));
}

// Replaces whatever DG14 the chip held. A null key leaves an empty file there and makes SetKat
// refuse with 6982. The key is not copied, so it must outlive its use here.
void CardEmulator::EnableChipAuthenticationV1(EVP_PKEY* key, bool holdsKey) {
  caV1Key_ = key;
  caV1HoldsKey_ = holdsKey;
  files_[0x010E] = ChipAuthenticationV1Dg14(key);
}

// Runs only inside secure messaging that is already up. It never touches the session keys itself:
// the new ones wait in pendingEnc_ and pendingMac_, because the answer to this command must still
// go out under the old keys.
Bytes CardEmulator::SetKat(const Apdu& a) {
  if (caV1Key_ == nullptr || !smActive_) return Sw(0x6982);
  // 91 <ephemeral public key> [84 <key reference>]
  if (a.data.size() < 3 || a.data[0] != 0x91) return Sw(0x6A80);
  // A 65-byte point comes as 91 41 04 ..., giving length 65 at offset 2; in the 81 form the length
  // is the third byte and the value starts at offset 3.
  size_t length = a.data[1], at = 2;
  if (length == 0x81 && a.data.size() > 3) {
    length = a.data[2];
    at = 3;
  }
  // Keeps the copy below within the data. Bytes after the point, such as a key reference, are
  // ignored.
  if (at + length > a.data.size()) return Sw(0x6A80);
  // A clone without the private key accepts and keeps its old keys.
  if (!caV1HoldsKey_) return Sw(0x9000);
  const Bytes point(a.data.begin() + static_cast<std::ptrdiff_t>(at),
                    a.data.begin() + static_cast<std::ptrdiff_t>(at + length));
  const Bytes secret = Ecdh(caV1Key_, point);
  if (secret.empty()) return Sw(0x6A80);
  pendingEnc_ = Kdf(secret, 1);
  pendingMac_ = Kdf(secret, 2);
  return Sw(0x9000);
}

// Asking has a side effect: the first matching command sets plainStatusFired_, and later calls
// return false.
bool CardEmulator::FirePlainStatus(const Apdu& inner) {
  if (!attacks.plainStatusMidRead || plainStatusFired_) return false;
  if (inner.ins != 0xB0 || currentFile_ != 0x0102) return false;
  // P1 01 P2 00 gives offset 256. With the top bit of P1 set, P1 carries a short file identifier
  // instead of offset bits, so such reads are passed over, as is a read at offset 0.
  const uint32_t offset = static_cast<uint32_t>((inner.p1 & 0x7F) << 8 | inner.p2);
  if ((inner.p1 & 0x80) != 0 || offset == 0) return false;
  plainStatusFired_ = true;
  return true;
}

// --- The test PKI ---

namespace {

// Without an issuer the certificate names itself as issuer, and `issuerKey` must then be the
// subject's own key. The caller owns the result; null means failure.
X509* MakeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                      long serial, long days) {
  X509* x = X509_new();
  if (x == nullptr) return nullptr;
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600L);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * days);
  X509_set_pubkey(x, subjectKey);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("UT"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Synthetic"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // The name is copied, so the subject's entries must be complete before this line for a
  // self-signed certificate.
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (e != nullptr) X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
  };
  // The subject key identifier must come first: in a self-signed certificate the authority key
  // identifier is read back from this same certificate.
  add(NID_subject_key_identifier, "hash");
  add(NID_authority_key_identifier, "keyid:always");
  if (ca) {
    add(NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    add(NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add(NID_key_usage, "critical,digitalSignature");
  }
  // Signing comes last because the signature covers all fields and extensions set above.
  if (X509_sign(x, issuerKey, EVP_sha256()) <= 0) {
    X509_free(x);
    return nullptr;
  }
  return x;
}

}  // namespace

// Any failure leaves the later pointers null, and Ok reports it. The signer's certificate needs
// the CSCA's, so the order is fixed.
TestPki::TestPki() {
  cscaKey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  dsKey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (cscaKey_ == nullptr || dsKey_ == nullptr) return;
  csca_ = MakeCertificate(cscaKey_, "Test CSCA", nullptr, cscaKey_, true, 1, 3650);
  if (csca_ != nullptr) ds_ = MakeCertificate(dsKey_, "Test Document Signer", csca_, cscaKey_, false, 2, 1825);
}

TestPki::~TestPki() {
  X509_free(ds_);
  X509_free(csca_);
  EVP_PKEY_free(dsKey_);
  EVP_PKEY_free(cscaKey_);
}

bool TestPki::Ok() const { return csca_ != nullptr && ds_ != nullptr; }

std::string TestPki::CscaPem() const {
  if (csca_ == nullptr) return {};
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, csca_);
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  // `data` points into the BIO's own memory, so the text is copied before BIO_free.
  std::string text(data, static_cast<size_t>(n));
  BIO_free(out);
  return text;
}

Bytes TestPki::SignSod(const std::map<uint16_t, Bytes>& files) const { return SignSod(files, "", ""); }

Bytes TestPki::SignSod(const std::map<uint16_t, Bytes>& files, const std::string& ldsVersion,
                       const std::string& unicodeVersion) const {
  if (!Ok()) return {};
  // LDSSecurityObject: SHA-256, one DataGroupHash per group; version 0, or
  // version 1 with the version information.
  Bytes hashes;
  // Ascending order gives the hashes in data group order. The low byte is the group's number:
  // 0x010E becomes 14. Absent and empty files get no hash.
  for (uint16_t fid = 0x0101; fid <= 0x0110; ++fid) {
    auto it = files.find(fid);
    if (it == files.end() || it->second.empty()) continue;
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(it->second.data(), it->second.size(), digest);
    hashes = Cat({hashes, Tlv({0x30}, Cat({Bytes{0x02, 0x01, static_cast<uint8_t>(fid & 0xFF)},
                                           Tlv({0x04}, Bytes(digest, digest + sizeof digest))}))});
  }
  const Bytes sha256{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
  // The LDS version alone decides; a Unicode version given without it is left out.
  const bool versionInfo = !ldsVersion.empty();
  Bytes body = Cat({Bytes{0x02, 0x01, static_cast<uint8_t>(versionInfo ? 1 : 0)}, Tlv({0x30}, sha256), Tlv({0x30}, hashes)});
  if (versionInfo)
    body = Cat({body, Tlv({0x30}, Cat({Tlv({0x13}, Bytes(ldsVersion.begin(), ldsVersion.end())),
                                       Tlv({0x13}, Bytes(unicodeVersion.begin(), unicodeVersion.end()))}))});
  const Bytes signedData = Sign(Tlv({0x30}, body), "2.23.136.1.1.1");
  // A failed signature stays empty instead of becoming a bare 77 object with nothing inside.
  return signedData.empty() ? Bytes{} : Tlv({0x77}, signedData);
}

Bytes TestPki::SignSecurityInfos(const Bytes& infos) const {
  return Ok() ? Sign(infos, "0.4.0.127.0.7.3.2.1") : Bytes{};
}

Bytes TestPki::Sign(const Bytes& content, const char* contentType) const {
  Bytes out;
  BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  // CMS_PARTIAL postpones signing until CMS_final, so the content type can still be set.
  // CMS_BINARY keeps line-ending translation from altering the DER content. Without CMS_DETACHED
  // the content is embedded.
  const unsigned flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
  CMS_ContentInfo* cms = CMS_sign(ds_, dsKey_, nullptr, nullptr, flags);
  ASN1_OBJECT* type = OBJ_txt2obj(contentType, 1);
  if (cms != nullptr && CMS_set1_eContentType(cms, type) == 1 && CMS_final(cms, in, nullptr, flags) == 1) {
    // With a null pointer OpenSSL allocates the buffer itself, hence OPENSSL_free after the copy.
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &der);
    if (length > 0) out.assign(der, der + length);
    OPENSSL_free(der);
  }
  ASN1_OBJECT_free(type);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  return out;
}

Bytes EfComListing(const std::map<uint16_t, Bytes>& files) {
  // Tags of DG1 .. DG16.
  static const uint8_t kTags[16] = {0x61, 0x75, 0x63, 0x76, 0x65, 0x66, 0x67, 0x68,
                                    0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70};
  Bytes tags;
  for (uint16_t n = 1; n <= 16; ++n) {
    auto it = files.find(static_cast<uint16_t>(0x0100 + n));
    // File 0x0102 gives n = 2 and tag 75. Empty files are skipped just as in SignSod, so both name
    // the same groups for the same map.
    if (it != files.end() && !it->second.empty()) tags.push_back(kTags[n - 1]);
  }
  auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
  return Tlv({0x60}, Cat({Tlv({0x5F, 0x01}, text("0107")), Tlv({0x5F, 0x36}, text("040000")), Tlv({0x5C}, tags)}));
}

}  // namespace chipemu
