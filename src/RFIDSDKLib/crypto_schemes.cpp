// Signature schemes, key numbers and standardized domain parameters.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "RFIDSDKLib/crypto_schemes.h"

#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "RFIDSDKLib/rfid_utils.h"

namespace {

const char kSha1[] = "1.3.14.3.2.26";
const char kSha224[] = "2.16.840.1.101.3.4.2.4";
const char kSha256[] = "2.16.840.1.101.3.4.2.1";
const char kSha384[] = "2.16.840.1.101.3.4.2.2";
const char kSha512[] = "2.16.840.1.101.3.4.2.3";
const char kRsaPss[] = "1.2.840.113549.1.1.10";

struct Mapping {
  const char* given;
  const char* digest;
  const char* signature;  // null: unchanged
};
const Mapping kMappings[] = {
    {"1.2.840.113549.1.1.5", kSha1, nullptr},
    {kRsaPss, kSha1, nullptr},
    {"1.2.840.113549.1.1.14", kSha224, nullptr},
    {"1.2.840.113549.1.1.11", kSha256, nullptr},
    {"1.2.840.113549.1.1.12", kSha384, nullptr},
    {"1.2.840.113549.1.1.13", kSha512, nullptr},
    {"0.4.0.127.0.7.2.2.2.1.1", kSha1, "1.2.840.113549.1.1.5"},
    {"0.4.0.127.0.7.2.2.2.1.2", kSha256, "1.2.840.113549.1.1.11"},
    {"0.4.0.127.0.7.2.2.2.1.5", kSha512, "1.2.840.113549.1.1.13"},
    {"0.4.0.127.0.7.2.2.2.1.3", kSha1, kRsaPss},
    {"0.4.0.127.0.7.2.2.2.1.4", kSha256, kRsaPss},
    {"0.4.0.127.0.7.2.2.2.1.6", kSha512, kRsaPss},
    {"1.2.840.10040.4.3", kSha1, nullptr},
    {"1.2.840.10045.4.1", kSha1, nullptr},
    {"1.2.840.10045.4.3.1", kSha224, nullptr},
    {"1.2.840.10045.4.3.2", kSha256, nullptr},
    {"1.2.840.10045.4.3.3", kSha384, nullptr},
    {"1.2.840.10045.4.3.4", kSha512, nullptr},
    {"0.4.0.127.0.7.2.2.2.2.1", kSha1, "1.2.840.10045.4.1"},
    {"0.4.0.127.0.7.2.2.2.2.2", kSha224, "1.2.840.10045.4.3.1"},
    {"0.4.0.127.0.7.2.2.2.2.3", kSha256, "1.2.840.10045.4.3.2"},
    {"0.4.0.127.0.7.2.2.2.2.4", kSha384, "1.2.840.10045.4.3.3"},
    {"0.4.0.127.0.7.2.2.2.2.5", kSha512, "1.2.840.10045.4.3.4"},
};

std::string BnBytes(const BIGNUM* n) {
  if (n == nullptr) return {};
  std::string out(static_cast<size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

bool Present(const RFIDBigNum& h) { return h.number != nullptr && !BN_is_zero(h.number); }

void HolderBorrow(RFIDBigNum& h, const BIGNUM* n) {
  if (h.borrowed == 0 && h.number != nullptr) BN_free(h.number);
  h.number = const_cast<BIGNUM*>(n);
  h.borrowed = 1;
}

void HolderRelease(RFIDBigNum& h) {
  if (h.borrowed == 0 && h.number != nullptr) BN_free(h.number);
  h.number = nullptr;
  delete[] h.bytes;
  h.bytes = nullptr;
  h.length = 0;
}

// DER helpers of the parameter tables.
void PutLength(std::string& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
  } else if (n < 0x100) {
    out.push_back('\x81');
    out.push_back(static_cast<char>(n));
  } else {
    out.push_back('\x82');
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
  }
}
std::string Tlv(uint8_t tag, const std::string& value) {
  std::string out(1, static_cast<char>(tag));
  PutLength(out, value.size());
  return out + value;
}
// Minimal big-endian bytes with a leading zero when the top bit is set.
std::string Unsigned(const BIGNUM* n) {
  std::string b = BnBytes(n);
  if (b.empty() || (static_cast<uint8_t>(b[0]) & 0x80) != 0) b.insert(b.begin(), '\0');
  return b;
}

std::string ExplicitCurve(int nid) {
  std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(nid), EC_GROUP_free);
  if (!group) return {};
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
  std::string der;
  if (EC_GROUP_get_curve(group.get(), p, a, b, nullptr) == 1 &&
      EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), x, y, nullptr) == 1) {
    const size_t width = static_cast<size_t>(BN_num_bytes(p));
    std::string point(1, '\x04');
    std::string xs(width, '\0'), ys(width, '\0');
    BN_bn2binpad(x, reinterpret_cast<uint8_t*>(xs.data()), static_cast<int>(width));
    BN_bn2binpad(y, reinterpret_cast<uint8_t*>(ys.data()), static_cast<int>(width));
    point += xs + ys;
    const std::string fieldId = Tlv(0x30, Tlv(0x06, std::string("\x2A\x86\x48\xCE\x3D\x01\x01", 7)) +
                                              Tlv(0x02, Unsigned(p)));
    // a and b at the field's width, with a leading zero when the top bit is
    // set.
    auto fieldElement = [&](const BIGNUM* v) {
      std::string bytes(width, '\0');
      BN_bn2binpad(v, reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int>(width));
      if ((static_cast<uint8_t>(bytes[0]) & 0x80) != 0) bytes.insert(bytes.begin(), '\0');
      return bytes;
    };
    const std::string curve = Tlv(0x30, Tlv(0x04, fieldElement(a)) + Tlv(0x04, fieldElement(b)));
    der = Tlv(0x30, Tlv(0x02, std::string(1, '\x01')) + fieldId + curve + Tlv(0x04, point) +
                        Tlv(0x02, Unsigned(EC_GROUP_get0_order(group.get()))) +
                        Tlv(0x02, Unsigned(EC_GROUP_get0_cofactor(group.get()))));
  }
  BN_free(p);
  BN_free(a);
  BN_free(b);
  BN_free(x);
  BN_free(y);
  return der;
}

std::string ModpGroup(DH* dh) {
  if (dh == nullptr) return {};
  const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
  DH_get0_pqg(dh, &p, &q, &g);
  std::string der = Tlv(0x30, Tlv(0x02, Unsigned(p)) + Tlv(0x02, Unsigned(g)) + Tlv(0x02, Unsigned(q)));
  DH_free(dh);
  return der;
}

const char* const kNamedCurves[] = {
    "1.3.36.3.3.2.8.1.1.1", "1.3.36.3.3.2.8.1.1.2", "1.3.36.3.3.2.8.1.1.3", "1.3.36.3.3.2.8.1.1.4",
    "1.3.36.3.3.2.8.1.1.5", "1.3.36.3.3.2.8.1.1.6", "1.3.36.3.3.2.8.1.1.7", "1.3.36.3.3.2.8.1.1.8",
    "1.3.36.3.3.2.8.1.1.9", "1.3.36.3.3.2.8.1.1.10", "1.3.36.3.3.2.8.1.1.11", "1.3.36.3.3.2.8.1.1.12",
    "1.3.36.3.3.2.8.1.1.13", "1.3.36.3.3.2.8.1.1.14", "1.3.132.0.9", "1.3.132.0.8", "1.3.132.0.30",
    "1.3.132.0.31", "1.2.840.10045.3.1.1", "1.3.132.0.32", "1.3.132.0.33", "1.3.132.0.10",
    "1.2.840.10045.3.1.7", "1.3.132.0.34", "1.3.132.0.35"};

struct Tables {
  std::map<std::string, std::string> curves;
  std::map<uint32_t, std::string> standard;
  Tables() {
    for (const char* oid : kNamedCurves) curves[oid] = ExplicitCurve(OBJ_txt2nid(oid));
    standard[0] = ModpGroup(DH_get_1024_160());
    standard[1] = ModpGroup(DH_get_2048_224());
    standard[2] = ModpGroup(DH_get_2048_256());
    const std::pair<uint32_t, const char*> ids[] = {
        {8, "1.2.840.10045.3.1.1"},   {9, "1.3.36.3.3.2.8.1.1.3"},  {10, "1.3.132.0.33"},
        {11, "1.3.36.3.3.2.8.1.1.5"}, {12, "1.2.840.10045.3.1.7"},  {13, "1.3.36.3.3.2.8.1.1.7"},
        {14, "1.3.36.3.3.2.8.1.1.9"}, {15, "1.3.132.0.34"},         {16, "1.3.36.3.3.2.8.1.1.11"},
        {17, "1.3.36.3.3.2.8.1.1.13"}, {18, "1.3.132.0.35"}};
    for (const auto& [id, oid] : ids) standard[id] = curves[oid];
  }
};
const Tables& DomainTables() {
  static const Tables tables;
  return tables;
}

ASN_DER_Object NewSequence() { return ASN_DER_Object(ASN_DER_Sequence, 0, ASN_DER_Object::NoTagNumber, 0); }

// The bytes an OpenSSL i2d function writes for `object`; false when it
// writes none.
template <typename T>
bool I2dBytes(int (*write)(const T*, unsigned char**), const T* object, std::string& out) {
  unsigned char* der = nullptr;
  const int n = write(object, &der);
  if (n <= 0) return false;
  out.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return true;
}

// A SubjectPublicKeyInfo whose algorithm identifier carries the domain
// parameters.
ASN_DER_Object PublicKeyInfoWithParameters(const char* oid, ASN_DER_Object& key, ASN_DER_Object& params) {
  ASN_DER_SubjectPublicKeyInfo info(oid, key);
  ASN_DER_Object algorithm = info.children[0];
  algorithm.AddChild(params);
  ASN_DER_Object result = NewSequence();
  result.AddChild(algorithm);
  ASN_DER_Object bits = info.children[1];
  result.AddChild(bits);
  return result;
}

std::string DigestInfo(const std::string& hashOid, const std::string& digest) {
  ASN_DER_AlgorithmIdentifier algorithm(hashOid.c_str());
  ASN_DER_Null null;
  algorithm.AddChild(null);
  ASN_DER_OctetString value(digest);
  ASN_DER_Object sequence = NewSequence();
  sequence.AddChild(algorithm);
  sequence.AddChild(value);
  return sequence.encoding;
}

const EVP_MD* Md(const std::string& oid) { return RFIDUtils::DigestByOid(oid.c_str()); }

}  // namespace

RFIDBigNum* RFIDBigNum_FromBuffer(const uint8_t* bytes, size_t length) {
  auto* h = new RFIDBigNum;
  if (bytes != nullptr) RFIDBigNum_SetBytes(h, bytes, length);
  return h;
}

void RFIDBigNum_SetBytes(RFIDBigNum* h, const uint8_t* bytes, size_t length) {
  if (h == nullptr) return;
  HolderRelease(*h);
  h->number = BN_new();
  h->borrowed = 0;
  if (bytes != nullptr) {
    BN_bin2bn(bytes, static_cast<int>(length), h->number);
    h->loaded = 1;
  }
}

const uint8_t* RFIDBigNum_ToBytes(RFIDBigNum* h, size_t* length) {
  if (length != nullptr) *length = 0;
  if (h == nullptr) return nullptr;
  delete[] h->bytes;
  h->bytes = nullptr;
  h->length = 0;
  if (h->number == nullptr || BN_is_zero(h->number)) return nullptr;
  h->length = static_cast<size_t>((BN_num_bits(h->number) + 7) / 8);
  h->bytes = new uint8_t[h->length];
  BN_bn2bin(h->number, h->bytes);
  if (length != nullptr) *length = h->length;
  return h->bytes;
}

void RFIDBigNum_Free(RFIDBigNum* h) {
  if (h == nullptr) return;
  HolderRelease(*h);
  delete h;
}

namespace RFIDUtils {

bool DigestOfDataToString(const char* hashOid, const uint8_t* data, size_t length, std::string& out) {
  out.clear();
  const EVP_MD* md = DigestByOid(hashOid);
  if (md == nullptr) return false;
  out.resize(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int written = 0;
  static const uint8_t kEmpty = 0;
  if (EVP_Digest(data != nullptr ? data : &kEmpty, length, reinterpret_cast<uint8_t*>(out.data()), &written, md,
                 nullptr) != 1) {
    out.clear();
    return false;
  }
  return true;
}

const uint8_t* GetStandardDomainParameters(uint32_t id, size_t* length) {
  const auto& t = DomainTables().standard;
  auto it = t.find(id);
  if (it == t.end() || it->second.empty()) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  if (length != nullptr) *length = it->second.size();
  return reinterpret_cast<const uint8_t*>(it->second.data());
}

const uint8_t* GetNamedCurveParameters(const char* oid, size_t* length) {
  if (length != nullptr) *length = 0;
  if (oid == nullptr) return nullptr;
  const auto& t = DomainTables().curves;
  auto it = t.find(oid);
  if (it == t.end() || it->second.empty()) return nullptr;
  if (length != nullptr) *length = it->second.size();
  return reinterpret_cast<const uint8_t*>(it->second.data());
}

}  // namespace RFIDUtils

// --- Base ---

TCrypto_Scheme_Base::TCrypto_Scheme_Base(const char* oid) : algorithm(oid != nullptr ? oid : "") {
  signatureAlgorithm = algorithm;
  for (const Mapping& m : kMappings)
    if (algorithm == m.given) {
      digestAlgorithm = m.digest;
      if (m.signature != nullptr) signatureAlgorithm = m.signature;
      break;
    }
}

bool TCrypto_Scheme_Base::DigestFor(const std::string& data, std::string& digest) const {
  if (!digest.empty()) return true;
  return RFIDUtils::DigestOfDataToString(digestAlgorithm.c_str(), reinterpret_cast<const uint8_t*>(data.data()),
                                         data.size(), digest);
}

bool TCrypto_Scheme_Base::GetDigestAlgorithmIdentifier(ASN_DER_Object& out, bool omitParameters) {
  ASN_DER_AlgorithmIdentifier id(digestAlgorithm.c_str());
  if (!omitParameters) {
    ASN_DER_Null null;
    id.AddChild(null);
  }
  out = id;
  return true;
}

bool TCrypto_Scheme_Base::GetSignatureAlgorithmIdentifier(ASN_DER_Object& out, bool omitParameters) {
  ASN_DER_AlgorithmIdentifier id(signatureAlgorithm.c_str());
  if (!omitParameters) {
    ASN_DER_Null null;
    id.AddChild(null);
  }
  out = id;
  return true;
}

// --- RSA ---

TCrypto_Scheme_RSA::TCrypto_Scheme_RSA(const char* oid) : TCrypto_Scheme_Base(oid), key(RSA_new()) {
  for (RFIDBigNum& h : holders) h.number = BN_new();
  if (IsPss()) SetPssParameters(digestAlgorithm.c_str(), 0);
}

TCrypto_Scheme_RSA::~TCrypto_Scheme_RSA() {
  for (RFIDBigNum& h : holders) HolderRelease(h);
  delete pss;
  RSA_free(key);
}

int TCrypto_Scheme_RSA::SetKey(RFIDBigNum* n, RFIDBigNum* e, RFIDBigNum* d) {
  if (n == nullptr || e == nullptr || n->number == nullptr || e->number == nullptr) return 0;
  if (RSA_set0_key(key, n->number, e->number, d != nullptr ? d->number : nullptr) != 1) return 0;
  RefreshKey();
  return 1;
}

void TCrypto_Scheme_RSA::RefreshKey() {
  const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr, *p = nullptr, *q = nullptr, *dmp1 = nullptr,
               *dmq1 = nullptr, *iqmp = nullptr;
  RSA_get0_key(key, &n, &e, &d);
  RSA_get0_factors(key, &p, &q);
  RSA_get0_crt_params(key, &dmp1, &dmq1, &iqmp);
  const BIGNUM* all[8] = {n, e, d, p, q, dmp1, dmq1, iqmp};
  for (int i = 0; i < 8; ++i) HolderBorrow(holders[i], all[i]);
  keySize = n != nullptr ? BN_num_bytes(n) * 8 : 0;
}

void TCrypto_Scheme_RSA::SetPssParameters(const char* hashOid, uint32_t saltLength, bool exactSalt) {
  if (!IsPss()) return;
  const EVP_MD* md = RFIDUtils::DigestByOid(hashOid);
  if (saltLength == 0 && !exactSalt) saltLength = md != nullptr ? static_cast<uint32_t>(EVP_MD_get_size(md)) : 20;
  saltLength_ = saltLength;
  delete pss;
  pss = new ASN_DER_RSASSA_PSS_Parameters(hashOid, static_cast<uint8_t>(saltLength));
  SetDigestAlgorithm(hashOid);
}

bool TCrypto_Scheme_RSA::Sign(const std::string& data, std::string& digest, std::string& signature) {
  signature.clear();
  if (!Present(holders[0]) || !Present(holders[1]) || !Present(holders[2])) return false;
  if (!DigestFor(data, digest)) return false;
  const size_t k = static_cast<size_t>(RSA_size(key));
  std::vector<uint8_t> em(k);
  if (IsPss()) {
    const EVP_MD* md = Md(pss != nullptr ? pss->GetHashAlgorithm() : kSha1);
    if (md == nullptr || static_cast<size_t>(EVP_MD_get_size(md)) != digest.size()) return false;
    if (RSA_padding_add_PKCS1_PSS(key, em.data(), reinterpret_cast<const uint8_t*>(digest.data()), md,
                                  static_cast<int>(saltLength_)) != 1)
      return false;
  } else {
    const std::string info = DigestInfo(digestAlgorithm, digest);
    if (k < info.size() + 11) return false;
    em[0] = 0x00;
    em[1] = 0x01;
    std::memset(em.data() + 2, 0xFF, k - info.size() - 3);
    em[k - info.size() - 1] = 0x00;
    std::memcpy(em.data() + k - info.size(), info.data(), info.size());
  }
  std::string out(k, '\0');
  const int got = RSA_private_encrypt(static_cast<int>(k), em.data(), reinterpret_cast<uint8_t*>(out.data()), key,
                                      RSA_NO_PADDING);
  if (got != static_cast<int>(k)) return false;
  signature = out;
  return true;
}

bool TCrypto_Scheme_RSA::Verify(const std::string& signature, const std::string& data, std::string& digest) {
  if (!Present(holders[0]) || !Present(holders[1])) return false;
  if (!DigestFor(data, digest)) return false;
  const size_t k = static_cast<size_t>(RSA_size(key));
  if (signature.size() != k) return false;
  std::vector<uint8_t> em(k);
  if (RSA_public_decrypt(static_cast<int>(k), reinterpret_cast<const uint8_t*>(signature.data()), em.data(), key,
                         RSA_NO_PADDING) != static_cast<int>(k))
    return false;
  if (IsPss()) {
    const EVP_MD* md = Md(pss != nullptr ? pss->GetHashAlgorithm() : kSha1);
    return md != nullptr && static_cast<size_t>(EVP_MD_get_size(md)) == digest.size() &&
           RSA_verify_PKCS1_PSS(key, reinterpret_cast<const uint8_t*>(digest.data()), md, em.data(),
                                static_cast<int>(saltLength_)) == 1;
  }
  // 00 01 FF..FF (at least eight) 00 DigestInfo, with NULL parameters or
  // without them.
  if (em[0] != 0x00 || em[1] != 0x01) return false;
  size_t i = 2;
  while (i < k && em[i] == 0xFF) ++i;
  if (i - 2 < 8 || i >= k || em[i] != 0x00) return false;
  const std::string rest(reinterpret_cast<const char*>(em.data()) + i + 1, k - i - 1);
  if (rest == DigestInfo(digestAlgorithm, digest)) return true;
  ASN_DER_AlgorithmIdentifier bare(digestAlgorithm.c_str());
  ASN_DER_OctetString value(digest);
  ASN_DER_Object sequence = NewSequence();
  sequence.AddChild(bare);
  sequence.AddChild(value);
  return rest == sequence.encoding;
}

bool TCrypto_Scheme_RSA::GetSignatureAlgorithmIdentifier(ASN_DER_Object& out, bool) {
  ASN_DER_AlgorithmIdentifier id(signatureAlgorithm.c_str());
  if (IsPss() && pss != nullptr) {
    id.AddChild(*pss);
  } else {
    ASN_DER_Null null;
    id.AddChild(null);
  }
  out = id;
  return true;
}

bool TCrypto_Scheme_RSA::GetPublicKey(ASN_DER_Object& out) {
  if (!Present(holders[0]) || !Present(holders[1])) return false;
  out = ASN_DER_RSA_PublicKey(BnBytes(holders[0].number), BnBytes(holders[1].number));
  return true;
}

bool TCrypto_Scheme_RSA::GetPrivateKey(ASN_DER_Object& out, bool pkcs8) {
  if (!Present(holders[0]) || !Present(holders[1]) || !Present(holders[2])) return false;
  ASN_DER_Object sequence = NewSequence();
  ASN_DER_Integer version(std::string(1, '\0'));
  sequence.AddChild(version);
  for (const RFIDBigNum& h : holders) {
    ASN_DER_Integer value(Unsigned(h.number));
    sequence.AddChild(value);
  }
  if (!pkcs8) {
    out = sequence;
    return true;
  }
  ASN_DER_AlgorithmIdentifier algorithm("1.2.840.113549.1.1.1");
  ASN_DER_Null null;
  algorithm.AddChild(null);
  out = ASN_DER_PrivateKeyInfo(sequence, algorithm);
  return true;
}

bool TCrypto_Scheme_RSA::GetSubjectPublicKeyInfo(ASN_DER_Object& out) {
  ASN_DER_Object publicKey;
  if (!GetPublicKey(publicKey)) return false;
  ASN_DER_SubjectPublicKeyInfo info(IsPss() ? kRsaPss : "1.2.840.113549.1.1.1", publicKey);
  ASN_DER_Object algorithm = info.children[0];
  if (IsPss() && pss != nullptr) {
    algorithm.AddChild(*pss);
  } else {
    ASN_DER_Null null;
    algorithm.AddChild(null);
  }
  ASN_DER_Object bits = info.children[1];
  ASN_DER_Object result = NewSequence();
  result.AddChild(algorithm);
  result.AddChild(bits);
  out = result;
  return true;
}

// The DSA and ECDSA signatures over a digest: the crypto library's sign and
// verify calls of both key types take the same arguments.
namespace {
template <typename K>
bool SignDigest(int (*sign)(int, const unsigned char*, int, unsigned char*, unsigned int*, K*), int maxSize, K* key,
                const std::string& digest, std::string& signature) {
  std::string out(static_cast<size_t>(maxSize > 0 ? maxSize : 0), '\0');
  unsigned int length = 0;
  if (sign(0, reinterpret_cast<const uint8_t*>(digest.data()), static_cast<int>(digest.size()),
           reinterpret_cast<uint8_t*>(out.data()), &length, key) != 1)
    return false;
  out.resize(length);
  signature = out;
  return true;
}

template <typename K>
bool VerifyDigest(int (*verify)(int, const unsigned char*, int, const unsigned char*, int, K*), K* key,
                  const std::string& digest, const std::string& signature) {
  return verify(0, reinterpret_cast<const uint8_t*>(digest.data()), static_cast<int>(digest.size()),
                reinterpret_cast<const uint8_t*>(signature.data()), static_cast<int>(signature.size()), key) == 1;
}
}  // namespace

// --- DSA ---

TCrypto_Scheme_DSA::TCrypto_Scheme_DSA(const char* oid, std::string& parameters)
    : TCrypto_Scheme_Base(oid), key(DSA_new()) {
  for (RFIDBigNum& h : holders) h.number = BN_new();
  if (!parameters.empty()) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(parameters.data());
    DSA* loaded = d2i_DSAparams(nullptr, &p, static_cast<long>(parameters.size()));
    if (loaded != nullptr) {
      DSA_free(key);
      key = loaded;
    }
  }
  // No parameters: none are generated; the scheme then verifies nothing.
}

TCrypto_Scheme_DSA::~TCrypto_Scheme_DSA() {
  for (RFIDBigNum& h : holders) HolderRelease(h);
  DSA_free(key);
}

int TCrypto_Scheme_DSA::SetKey(RFIDBigNum* y, RFIDBigNum* x) {
  if (y == nullptr || y->number == nullptr || DSA_get0_p(key) == nullptr) return 0;
  if (DSA_set0_key(key, y->number, x != nullptr ? x->number : nullptr) != 1) return 0;
  const BIGNUM *pub = nullptr, *priv = nullptr;
  DSA_get0_key(key, &pub, &priv);
  HolderBorrow(holders[0], pub);
  HolderBorrow(holders[1], priv);
  keySize = BN_num_bytes(pub) * 8;
  return 1;
}

bool TCrypto_Scheme_DSA::Sign(const std::string& data, std::string& digest, std::string& signature) {
  signature.clear();
  if (DSA_get0_p(key) == nullptr || DSA_get0_priv_key(key) == nullptr || !DigestFor(data, digest)) return false;
  return SignDigest(DSA_sign, DSA_size(key), key, digest, signature);
}

bool TCrypto_Scheme_DSA::Verify(const std::string& signature, const std::string& data, std::string& digest) {
  if (DSA_get0_p(key) == nullptr || DSA_get0_pub_key(key) == nullptr || !DigestFor(data, digest)) return false;
  return VerifyDigest(DSA_verify, key, digest, signature);
}

bool TCrypto_Scheme_DSA::GetPublicKey(ASN_DER_Object& out) {
  out = ASN_DER_Integer(holders[0].number != nullptr ? Unsigned(holders[0].number) : std::string());
  return true;
}

bool TCrypto_Scheme_DSA::GetPrivateKey(ASN_DER_Object& out, bool pkcs8) {
  if (!Present(holders[1])) return false;
  ASN_DER_Integer x(Unsigned(holders[1].number));
  if (!pkcs8) {
    out = x;
    return true;
  }
  std::string paramBytes;
  if (!I2dBytes(i2d_DSAparams, key, paramBytes)) return false;
  ASN_DER_DSA_Parameters params(paramBytes);
  ASN_DER_AlgorithmIdentifier algorithm("1.2.840.10040.4.1");
  algorithm.AddChild(params);
  out = ASN_DER_PrivateKeyInfo(x, algorithm);
  return true;
}

bool TCrypto_Scheme_DSA::GetSubjectPublicKeyInfo(ASN_DER_Object& out) {
  std::string paramBytes;
  if (!I2dBytes(i2d_DSAparams, key, paramBytes)) return false;
  ASN_DER_DSA_Parameters params(paramBytes);
  ASN_DER_Object y;
  GetPublicKey(y);
  out = PublicKeyInfoWithParameters("1.2.840.10040.4.1", y, params);
  return true;
}

// --- ECDSA ---

TCrypto_Scheme_ECDSA::TCrypto_Scheme_ECDSA(const char* oid, const std::string& parameters)
    : TCrypto_Scheme_Base(oid), key(EC_KEY_new()) {
  if (!parameters.empty()) LoadKey(parameters, {}, {});
}

TCrypto_Scheme_ECDSA::~TCrypto_Scheme_ECDSA() { EC_KEY_free(key); }

bool TCrypto_Scheme_ECDSA::LoadKey(const std::string& parameters, const std::string& publicPoint,
                                   const std::string& privateKey) {
  if (!parameters.empty()) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(parameters.data());
    if (d2i_ECParameters(&key, &p, static_cast<long>(parameters.size())) == nullptr) return false;
  }
  if (!publicPoint.empty()) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(publicPoint.data());
    if (o2i_ECPublicKey(&key, &p, static_cast<long>(publicPoint.size())) == nullptr) return false;
  }
  if (!privateKey.empty()) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(privateKey.data());
    if (d2i_ECPrivateKey(&key, &p, static_cast<long>(privateKey.size())) == nullptr) return false;
  }
  return true;
}

bool TCrypto_Scheme_ECDSA::Sign(const std::string& data, std::string& digest, std::string& signature) {
  signature.clear();
  if (EC_KEY_get0_private_key(key) == nullptr || !DigestFor(data, digest)) return false;
  return SignDigest(ECDSA_sign, ECDSA_size(key), key, digest, signature);
}

bool TCrypto_Scheme_ECDSA::Verify(const std::string& signature, const std::string& data, std::string& digest) {
  if (EC_KEY_get0_public_key(key) == nullptr || !DigestFor(data, digest)) return false;
  return VerifyDigest(ECDSA_verify, key, digest, signature);
}

bool TCrypto_Scheme_ECDSA::GetPublicKey(ASN_DER_Object& out) {
  if (EC_KEY_get0_public_key(key) == nullptr) return false;
  uint8_t* der = nullptr;
  const int n = i2o_ECPublicKey(key, &der);
  if (n <= 0) return false;
  const std::string point(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  ASN_DER_OctetString octets(point);
  octets.encoding = point;
  out = octets;
  out.encoding = point;
  return true;
}

bool TCrypto_Scheme_ECDSA::GetPrivateKey(ASN_DER_Object& out, bool pkcs8) {
  if (EC_KEY_get0_private_key(key) == nullptr) return false;
  std::string keyBytes;
  if (!I2dBytes(i2d_ECPrivateKey, key, keyBytes)) return false;
  ASN_DER_ECDSA_PrivateKey privateKey(keyBytes);
  if (!pkcs8) {
    out = privateKey;
    return true;
  }
  std::string paramBytes;
  if (!I2dBytes(i2d_ECParameters, key, paramBytes)) return false;
  ASN_DER_ECDSA_Parameters params(paramBytes);
  ASN_DER_AlgorithmIdentifier algorithm("1.2.840.10045.2.1");
  algorithm.AddChild(params);
  out = ASN_DER_PrivateKeyInfo(privateKey, algorithm);
  return true;
}

bool TCrypto_Scheme_ECDSA::GetSubjectPublicKeyInfo(ASN_DER_Object& out) {
  ASN_DER_Object point;
  if (!GetPublicKey(point)) return false;
  std::string paramBytes;
  if (!I2dBytes(i2d_ECParameters, key, paramBytes)) return false;
  ASN_DER_ECDSA_Parameters params(paramBytes);
  out = PublicKeyInfoWithParameters("1.2.840.10045.2.1", point, params);
  return true;
}
