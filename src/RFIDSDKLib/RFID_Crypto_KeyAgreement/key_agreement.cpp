/*
 * Runs Diffie-Hellman key agreement over prime fields and elliptic curves, including the generic
 * and integrated mappings that replace the generator. Create picks the DH or ECDH class from the
 * algorithm identifier, and the constructors decode the domain parameters and record
 * parameterStatus, which the later steps test first. GenerateKeyPair fills the key members and
 * ComputeSharedSecret combines the private key with a peer's public key. A mapping stores a new
 * generator and then generates a key pair on it, so later calls for that pair must pass useMapped
 * as true. The macro must precede the OpenSSL headers to silence their deprecation marks on the
 * low-level calls.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
// DH and ECDH key agreement over the crypto library's big numbers and
// curves; the integrated mapping's point encoding uses GMP integers.
#include "RFIDSDKLib/RFID_Crypto_KeyAgreement/key_agreement.h"

#include <gmp.h>
#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/ec.h>
#include <openssl/ecdh.h>

#include <cstring>
#include <string>

#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/crypto_schemes.h"
#include "RFIDSDKLib/rfid_codes.h"

namespace {

constexpr int32_t kGood = ASN_DER_Buffer::StatusGood;
constexpr char kX942[] = "1.2.840.10046.2.1";
constexpr char kPkcs3[] = "1.2.840.113549.1.3.1";
constexpr char kEcPublicKey[] = "1.2.840.10045.2.1";
constexpr char kStandardized[] = "0.4.0.127.0.7.1.2";
constexpr char kPrimeField[] = "1.2.840.10045.1.1";

// A null on either side never matches, not even another null, so a missing identifier falls
// through to the unsupported cases.
bool Same(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// Owns one BIGNUM. The default constructor allocates a number for results, while absent input
// leaves n null, so callers test the object before passing n on.
struct Bn {
  BIGNUM* n;
  Bn() : n(BN_new()) {}
  explicit Bn(const ASN_DER_Value* v) : n(v != nullptr && v->value != nullptr
                                              ? BN_bin2bn(v->value, static_cast<int>(v->valueLength), nullptr)
                                              : nullptr) {}
  Bn(const uint8_t* p, size_t len) : n(p != nullptr && len > 0 ? BN_bin2bn(p, static_cast<int>(len), nullptr) : nullptr) {}
  ~Bn() { BN_free(n); }
  Bn(const Bn&) = delete;
  Bn& operator=(const Bn&) = delete;
  // Gives up ownership once an OpenSSL object has taken the number; without it the destructor
  // would free it a second time.
  BIGNUM* Release() {
    BIGNUM* r = n;
    n = nullptr;
    return r;
  }
  explicit operator bool() const { return n != nullptr; }
};

struct Ctx {
  BN_CTX* c = BN_CTX_new();
  ~Ctx() { BN_CTX_free(c); }
};

// Big-endian without leading zeros, so the length follows the value, and zero gives an empty
// vector.
std::vector<uint8_t> Bytes(const BIGNUM* n) {
  std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  return out;
}

// Creates the holder on first use and refills it afterwards, so a repeated mapping reuses the same
// object.
void SetHolder(RFIDBigNum*& holder, const BIGNUM* n) {
  const std::vector<uint8_t> b = Bytes(n);
  if (holder == nullptr) holder = RFIDBigNum_FromBuffer(nullptr, 0);
  RFIDBigNum_SetBytes(holder, b.data(), b.size());
}

const BIGNUM* Number(const RFIDBigNum* holder) { return holder != nullptr ? holder->number : nullptr; }

}  // namespace

// --- Base ---

TRFID_KeyAgreement_Base::~TRFID_KeyAgreement_Base() {
  std::fill(privateKey.begin(), privateKey.end(), 0);
  std::fill(sharedSecret.begin(), sharedSecret.end(), 0);
}

void TRFID_KeyAgreement_Base::ComputeSharedSecretWithPeer(const TASN_SubjectPublicKeyInfo* peer, bool useMapped) {
  if (peer == nullptr) {
    // Dropping the old secret keeps a result for an earlier peer from being taken for this one.
    sharedSecret.clear();
    return;
  }
  ComputeSharedSecret(peer->publicKey, peer->publicKeyLength, useMapped);
}

// The two halves are independent: a null or empty one leaves the stored key as it is, so a private
// key can be set alone.
void TRFID_KeyAgreement_Base::SetKeyPair(const uint8_t* privateBytes, size_t privateLength, const uint8_t* publicBytes,
                                         size_t publicLength) {
  if (privateBytes != nullptr && privateLength > 0) privateKey.assign(privateBytes, privateBytes + privateLength);
  if (publicBytes != nullptr && publicLength > 0) publicKey.assign(publicBytes, publicBytes + publicLength);
}

// The base versions report success and change nothing; the DH and ECDH versions below do the
// actual mapping.
bool TRFID_KeyAgreement_Base::GenericMapping(const uint8_t*, size_t, const uint8_t*, size_t) { return true; }
bool TRFID_KeyAgreement_Base::IntegratedMapping(const uint8_t*, size_t) { return true; }

std::unique_ptr<TRFID_KeyAgreement_Base> TRFID_KeyAgreement_Base::Create(const TASN_AlgorithmIdentifier* parameters) {
  if (parameters == nullptr || parameters->status != kGood) return nullptr;
  const char* oid = parameters->algorithm;
  if (Same(oid, kX942) || Same(oid, kPkcs3)) return std::make_unique<TRFID_KeyAgreement_DH>(parameters);
  if (Same(oid, kEcPublicKey)) return std::make_unique<TRFID_KeyAgreement_ECDH>(parameters);
  if (Same(oid, kStandardized)) {
    ASN_DER_Value id;
    id.InitFromBytes(parameters->parameters, parameters->parametersLength, false);
    id.Parse();
    id.DecodeInteger(false);
    // A parameter that does not decode as an integer becomes -1, which CreateStandardized turns
    // into null.
    const int32_t number = id.status == kGood ? static_cast<int32_t>(id.GetInt32()) : -1;
    return CreateStandardized(number);
  }
  return nullptr;
}

std::unique_ptr<TRFID_KeyAgreement_Base> TRFID_KeyAgreement_Base::CreateStandardized(int32_t id) {
  // Tested before the cast below, which would turn a negative id into a huge unsigned one.
  if (id < 0) return nullptr;
  size_t length = 0;
  const uint8_t* block = RFIDUtils::GetStandardDomainParameters(static_cast<uint32_t>(id), &length);
  if (block == nullptr) return nullptr;
  // Ids 0 to 2 select DH and 8 to 18 select ECDH, so 13 gives a curve; an id outside both ranges
  // ends in null even when a block was found for it.
  if (id <= 2) {
    auto p = std::make_unique<TASN_DHDomainParameters>();
    p->InitFromBytes(block, length, false);
    p->standardizedId = id;
    // The qualified call runs the base class's parse first; the class's own Parse then works on
    // its result.
    p->ASN_DER_Buffer::Parse();
    p->Parse();
    return std::make_unique<TRFID_KeyAgreement_DH>(std::move(p));
  }
  if (id >= 8 && id <= 18) {
    auto p = std::make_unique<TASN_KeyParameters>();
    p->InitFromData(block, length, false, id);
    return std::make_unique<TRFID_KeyAgreement_ECDH>(std::move(p));
  }
  return nullptr;
}

// --- DH ---

TRFID_KeyAgreement_DH::TRFID_KeyAgreement_DH(const TASN_AlgorithmIdentifier* parameters) {
  source = parameters;
  if (Same(parameters->algorithm, kX942)) {
    x942 = std::make_unique<TASN_DHDomainParameters>();
    x942->InitFromBytes(parameters->parameters, parameters->parametersLength, false);
    x942->ASN_DER_Buffer::Parse();
    if (x942->status == kGood) x942->Parse();
    parameterStatus = x942->status;
  } else {
    pkcs3 = std::make_unique<TASN_DHParameters>();
    pkcs3->InitFromBytes(parameters->parameters, parameters->parametersLength, false);
    pkcs3->ASN_DER_Buffer::Parse();
    if (pkcs3->status == kGood) pkcs3->Parse();
    parameterStatus = pkcs3->status;
  }
}

TRFID_KeyAgreement_DH::TRFID_KeyAgreement_DH(std::unique_ptr<TASN_DHDomainParameters> parameters)
    : x942(std::move(parameters)) {
  parameterStatus = x942->status;
}

TRFID_KeyAgreement_DH::~TRFID_KeyAgreement_DH() { RFIDBigNum_Free(mappedGenerator); }

void TRFID_KeyAgreement_DH::DumpDomainParameters() const {
  if (x942) x942->Dump();
  else if (pkcs3) pkcs3->Dump();
}

// At most one of the two parameter sets is filled; the result is null when neither is.
const ASN_DER_Buffer* TRFID_KeyAgreement_DH::GetDomainParameters() const {
  if (x942) return x942.get();
  return pkcs3.get();
}

namespace {

// A DH object on the parameters (the mapped generator when asked and
// present); null when they are not usable.
DH* BuildDh(const TRFID_KeyAgreement_DH& a, bool useMapped) {
  if (a.parameterStatus != kGood || (!a.x942 && !a.pkcs3)) return nullptr;
  Bn p(a.x942 ? a.x942->p.get() : a.pkcs3->p.get());
  Bn g(a.x942 ? a.x942->g.get() : a.pkcs3->g.get());
  // PKCS#3 carries no q, and DH_set0_pqg accepts a null one.
  Bn q(a.x942 ? a.x942->q.get() : nullptr);
  if (useMapped && a.x942) {
    // Asking for the mapped generator before a mapping has run fails here instead of silently
    // using the original generator.
    if (Number(a.mappedGenerator) == nullptr) return nullptr;
    BN_free(g.n);
    g.n = BN_dup(Number(a.mappedGenerator));
  }
  if (!p || !g) return nullptr;
  DH* dh = DH_new();
  if (DH_set0_pqg(dh, p.n, q.n, g.n) != 1) {
    DH_free(dh);
    return nullptr;
  }
  // DH_set0_pqg takes the numbers over only on success, so they are released after the check; on
  // failure the Bn destructors still free them.
  p.Release();
  q.Release();
  g.Release();
  int codes = 0;
  if (DH_check(dh, &codes) != 1) {
    DH_free(dh);
    return nullptr;
  }
  // The optional length, in bits, limits the size of the private exponent that DH_generate_key
  // draws.
  if (a.pkcs3 && a.pkcs3->privateValueLength) DH_set_length(dh, a.pkcs3->privateValueLength->GetInt32());
  return dh;
}

}  // namespace

// Returns true whenever a source is installed, even if it delivered no complete pair, so the
// callers never fall back to random generation. In that case the stored keys stay as they were.
bool TRFID_KeyAgreement_Base::TakeSuppliedKeyPair(bool useMapped) {
  if (!keyPairSource) return false;
  std::vector<uint8_t> priv, pub;
  if (keyPairSource(useMapped, priv, pub) && !priv.empty() && !pub.empty()) {
    std::fill(privateKey.begin(), privateKey.end(), 0);
    privateKey = std::move(priv);
    publicKey = std::move(pub);
  }
  // Reached with content only when a private key came without a public one; after the move above
  // priv is empty.
  if (!priv.empty()) std::fill(priv.begin(), priv.end(), 0);
  return true;
}

void TRFID_KeyAgreement_DH::GenerateKeyPair(bool useMapped) {
  if (TakeSuppliedKeyPair(useMapped)) return;
  DH* dh = BuildDh(*this, useMapped);
  if (dh == nullptr) return;
  if (DH_generate_key(dh) == 1) {
    const BIGNUM *pub = nullptr, *priv = nullptr;
    // Both pointers still belong to dh, so the bytes have to be copied before DH_free.
    DH_get0_key(dh, &pub, &priv);
    publicKey = Bytes(pub);
    std::fill(privateKey.begin(), privateKey.end(), 0);
    privateKey = Bytes(priv);
  }
  DH_free(dh);
}

void TRFID_KeyAgreement_DH::ComputeSharedSecret(const uint8_t* peer, size_t length, bool useMapped) {
  // Clearing first makes an empty sharedSecret the sign of failure on each path below, which
  // GenericMapping relies on.
  std::fill(sharedSecret.begin(), sharedSecret.end(), 0);
  sharedSecret.clear();
  if (peer == nullptr || length == 0 || privateKey.empty()) return;
  DH* dh = BuildDh(*this, useMapped);
  if (dh == nullptr) return;
  // A DER INTEGER carries the value in its contents; otherwise the bytes are it.
  ASN_DER_Value integer;
  integer.InitFromBytes(peer, length, false);
  integer.Parse();
  // The tag alone proves little, as a raw value may also begin with 02, so the element must also
  // span the whole input. The bytes 02 01 05 with length 3 are read as the value 5.
  const bool isInteger = integer.status == kGood && integer.tree != nullptr && integer.tree->start != nullptr &&
                         integer.tree->start[0] == 0x02 && integer.tree->totalSize == length;
  if (isInteger) integer.DecodeInteger(false);
  Bn peerValue = isInteger && integer.status == kGood ? Bn(&integer) : Bn(peer, length);
  Bn priv(privateKey.data(), privateKey.size());
  // Only the private half is set, since the computation needs no public key of its own. On success
  // dh owns the number, hence the Release.
  if (peerValue && priv && DH_set0_key(dh, nullptr, priv.n) == 1) {
    priv.Release();
    std::vector<uint8_t> out(static_cast<size_t>(DH_size(dh)));
    const int n = DH_compute_key(out.data(), peerValue.n, dh);
    if (n > 0) {
      // DH_compute_key drops leading zero bytes, so the secret can be shorter than DH_size.
      out.resize(static_cast<size_t>(n));
      sharedSecret = out;
    }
  }
  DH_free(dh);
}

bool TRFID_KeyAgreement_DH::GenericMapping(const uint8_t* chipKey, size_t chipKeyLength, const uint8_t* nonce,
                                           size_t nonceLength) {
  if (!x942 || parameterStatus != kGood) return false;
  // Uses the key pair made on the original generator, so GenerateKeyPair(false) or SetKeyPair has
  // to come first. That pair is overwritten at the end of the mapping.
  ComputeSharedSecret(chipKey, chipKeyLength, false);
  if (sharedSecret.empty()) return false;
  Bn h(sharedSecret.data(), sharedSecret.size());
  Bn s(nonce, nonceLength);
  Bn p(x942->p.get()), g(x942->g.get());
  Bn gs, mapped;
  Ctx ctx;
  // The new generator is g^s * h mod p, with h the shared secret and s the nonce. For p = 23, g =
  // 5, s = 2 and h = 8, g^s is 2 and the result 16.
  if (!h || !s || !p || !g || BN_mod_exp(gs.n, g.n, s.n, p.n, ctx.c) != 1 ||
      BN_mod_mul(mapped.n, gs.n, h.n, p.n, ctx.c) != 1)
    return false;
  SetHolder(mappedGenerator, mapped.n);
  GenerateKeyPair(true);
  return true;
}

bool TRFID_KeyAgreement_DH::IntegratedMapping(const uint8_t* value, size_t length) {
  if (!x942 || parameterStatus != kGood) return false;
  Bn x(value, length), p(x942->p.get()), q(x942->q.get());
  Bn exponent, mapped;
  Ctx ctx;
  // Raising x to (p - 1) / q moves it into the subgroup of order q. With p = 23 and q = 11 the
  // exponent is 2, and x = 5 maps to 2. The zero test on q guards the division.
  if (!x || !p || !q || BN_is_zero(q.n) || BN_sub(exponent.n, p.n, BN_value_one()) != 1 ||
      BN_div(exponent.n, nullptr, exponent.n, q.n, ctx.c) != 1 || BN_mod_exp(mapped.n, x.n, exponent.n, p.n, ctx.c) != 1)
    return false;
  SetHolder(mappedGenerator, mapped.n);
  GenerateKeyPair(true);
  return true;
}

// --- ECDH ---

TRFID_KeyAgreement_ECDH::TRFID_KeyAgreement_ECDH(const TASN_AlgorithmIdentifier* algorithm) {
  source = algorithm;
  ellipticCurve = 1;
  parameters = std::make_unique<TASN_KeyParameters>();
  parameters->InitFromAlgorithm(*algorithm);
  // BuildGroup reads field, curve and base point directly, so a named curve is swapped for its
  // explicit form before CheckField looks at those members. The old object has to live until its
  // name has been looked up, hence the separate pointer.
  if (parameters->status == kGood && parameters->namedCurve) {
    size_t n = 0;
    const uint8_t* explicitForm = RFIDUtils::GetNamedCurveParameters(parameters->namedCurve->OidText(), &n);
    auto replaced = std::make_unique<TASN_KeyParameters>();
    if (explicitForm != nullptr) {
      replaced->InitFromData(explicitForm, n, false, -1);
    } else {
      replaced->status = static_cast<int32_t>(errLDS_PACE_DomainParams_UnsupportedFormat);
    }
    parameters = std::move(replaced);
  }
  parameterStatus = parameters->status;
  CheckField();
}

TRFID_KeyAgreement_ECDH::TRFID_KeyAgreement_ECDH(std::unique_ptr<TASN_KeyParameters> p) : parameters(std::move(p)) {
  ellipticCurve = 1;
  parameterStatus = parameters->status;
  CheckField();
}

// Leaves an earlier error in place. Passing means that fieldId, curve and basePoint exist, which
// lets BuildGroup and IntegratedMapping dereference them without further tests.
void TRFID_KeyAgreement_ECDH::CheckField() {
  if (parameterStatus != kGood) return;
  const char* type = parameters->fieldId && parameters->fieldId->fieldType ? parameters->fieldId->fieldType->OidText()
                                                                          : nullptr;
  if (!Same(type, kPrimeField) || !parameters->curve || !parameters->basePoint)
    parameterStatus = static_cast<int32_t>(errLDS_PACE_DomainParams_UnsupportedFormat);
}

TRFID_KeyAgreement_ECDH::~TRFID_KeyAgreement_ECDH() {
  RFIDBigNum_Free(mappedX);
  RFIDBigNum_Free(mappedY);
}

void TRFID_KeyAgreement_ECDH::DumpDomainParameters() const {
  if (parameters) parameters->Dump();
}

const ASN_DER_Buffer* TRFID_KeyAgreement_ECDH::GetDomainParameters() const { return parameters.get(); }

namespace {

// The curve of the parameters with the base point or the mapped generator.
EC_GROUP* BuildGroup(const TRFID_KeyAgreement_ECDH& a, bool useMapped, BN_CTX* ctx) {
  if (a.parameterStatus != kGood || !a.parameters) return nullptr;
  const TASN_KeyParameters& k = *a.parameters;
  Bn p(k.fieldId->p.get()), ca(k.curve->a.get()), cb(k.curve->b.get());
  // Left null when mapped, so the duplicates assigned below do not overwrite an allocated number.
  Bn gx(useMapped ? nullptr : k.basePoint->x.get()), gy(useMapped ? nullptr : k.basePoint->y.get());
  if (useMapped) {
    if (Number(a.mappedX) == nullptr || Number(a.mappedY) == nullptr) return nullptr;
    gx.n = BN_dup(Number(a.mappedX));
    gy.n = BN_dup(Number(a.mappedY));
  }
  Bn order(k.order.get());
  Bn cofactor;
  // The cofactor is optional in the parameters and counts as 1 when absent. Order and cofactor are
  // also kept for the mapped generator.
  BN_set_word(cofactor.n, k.cofactor ? k.cofactor->GetInt32() : 1);
  if (!p || !ca || !cb || !gx || !gy || !order) return nullptr;
  EC_GROUP* group = EC_GROUP_new_curve_GFp(p.n, ca.n, cb.n, ctx);
  if (group == nullptr) return nullptr;
  EC_POINT* g = EC_POINT_new(group);
  const bool ok = g != nullptr && EC_POINT_set_affine_coordinates(group, g, gx.n, gy.n, ctx) == 1 &&
                  EC_GROUP_set_generator(group, g, order.n, cofactor.n) == 1;
  EC_POINT_free(g);
  if (!ok) {
    EC_GROUP_free(group);
    return nullptr;
  }
  return group;
}

// Rounds up to whole bytes: a 521-bit field takes 66.
size_t FieldBytes(const EC_GROUP* group) { return (static_cast<size_t>(EC_GROUP_get_degree(group)) + 7) / 8; }

// A point from prefix || X || Y (the prefix byte is not examined).
EC_POINT* ReadPoint(const EC_GROUP* group, const uint8_t* bytes, size_t length, BN_CTX* ctx) {
  if (bytes == nullptr || length < 3) return nullptr;
  // With 65 bytes each coordinate gets 32. The minimum length of 3 leaves one byte for each
  // coordinate after the prefix.
  const size_t half = (length - 1) / 2;
  Bn x(bytes + 1, half), y(bytes + 1 + half, half);
  EC_POINT* point = EC_POINT_new(group);
  if (!x || !y || point == nullptr || EC_POINT_set_affine_coordinates(group, point, x.n, y.n, ctx) != 1 ||
      EC_POINT_is_on_curve(group, point, ctx) != 1) {
    EC_POINT_free(point);
    return nullptr;
  }
  return point;
}

}  // namespace

void TRFID_KeyAgreement_ECDH::GenerateKeyPair(bool useMapped) {
  if (TakeSuppliedKeyPair(useMapped)) return;
  Ctx ctx;
  EC_GROUP* group = BuildGroup(*this, useMapped, ctx.c);
  if (group == nullptr) return;
  EC_KEY* key = EC_KEY_new();
  if (key != nullptr && EC_KEY_set_group(key, group) == 1 && EC_KEY_generate_key(key) == 1) {
    std::vector<uint8_t> point(1 + 2 * FieldBytes(group));
    const size_t n = EC_POINT_point2oct(group, EC_KEY_get0_public_key(key), POINT_CONVERSION_UNCOMPRESSED, point.data(),
                                        point.size(), ctx.c);
    if (n == point.size()) {
      // The public key is stored as X || Y without the prefix byte, whereas ReadPoint expects one
      // on a peer's key. On a 256-bit curve the point has 65 bytes and 64 are kept.
      publicKey.assign(point.begin() + 1, point.end());
      std::vector<uint8_t> scalar(static_cast<size_t>(BN_num_bytes(EC_GROUP_get0_order(group))));
      // Padded to the byte length of the order, so that scalars with leading zeros keep a fixed
      // size.
      BN_bn2binpad(EC_KEY_get0_private_key(key), scalar.data(), static_cast<int>(scalar.size()));
      std::fill(privateKey.begin(), privateKey.end(), 0);
      privateKey = scalar;
    }
  }
  EC_KEY_free(key);
  EC_GROUP_free(group);
}

void TRFID_KeyAgreement_ECDH::ComputeSharedSecret(const uint8_t* peer, size_t length, bool useMapped) {
  std::fill(sharedSecret.begin(), sharedSecret.end(), 0);
  sharedSecret.clear();
  if (peer == nullptr || length == 0 || privateKey.empty()) return;
  Ctx ctx;
  EC_GROUP* group = BuildGroup(*this, useMapped, ctx.c);
  if (group == nullptr) return;
  EC_POINT* point = ReadPoint(group, peer, length, ctx.c);
  EC_KEY* key = EC_KEY_new();
  Bn priv(privateKey.data(), privateKey.size());
  if (point != nullptr && key != nullptr && priv && EC_KEY_set_group(key, group) == 1 &&
      EC_KEY_set_private_key(key, priv.n) == 1) {
    std::vector<uint8_t> out(FieldBytes(group));
    // Without a derivation function the result is the plain X coordinate, padded to the field
    // size.
    const int n = ECDH_compute_key(out.data(), out.size(), point, key, nullptr);
    if (n > 0) {
      out.resize(static_cast<size_t>(n));
      sharedSecret = out;
    }
  }
  EC_KEY_free(key);
  EC_POINT_free(point);
  EC_GROUP_free(group);
}

bool TRFID_KeyAgreement_ECDH::GenericMapping(const uint8_t* chipKey, size_t chipKeyLength, const uint8_t* nonce,
                                             size_t nonceLength) {
  // The own key has no prefix byte and the chip's has one, so the lengths must differ by exactly
  // 1. The own key pair must already exist on the original generator.
  if (parameterStatus != kGood || chipKey == nullptr || publicKey.empty() || chipKeyLength != publicKey.size() + 1 ||
      privateKey.empty() || nonce == nullptr || nonceLength == 0)
    return false;
  Ctx ctx;
  EC_GROUP* group = BuildGroup(*this, false, ctx.c);
  if (group == nullptr) return false;
  bool ok = false;
  EC_POINT* chip = ReadPoint(group, chipKey, chipKeyLength, ctx.c);
  EC_POINT* scaled = EC_POINT_new(group);
  EC_POINT* h = EC_POINT_new(group);
  EC_POINT* mapped = EC_POINT_new(group);
  Bn priv(privateKey.data(), privateKey.size()), s(nonce, nonceLength);
  Bn cofactor, inverse, k, x, y;
  // Borrowed from the group, so it must not be used after EC_GROUP_free.
  const BIGNUM* order = EC_GROUP_get0_order(group);
  // Computes s * G + h, where h is the private key times the chip's point. The chip's point is
  // first multiplied by the cofactor, which removes any small-order part, and the inverse cofactor
  // inside k cancels that factor again. With cofactor 1 both steps change nothing.
  if (chip != nullptr && scaled != nullptr && h != nullptr && mapped != nullptr && priv && s &&
      EC_GROUP_get_cofactor(group, cofactor.n, ctx.c) == 1 &&
      BN_mod_inverse(inverse.n, cofactor.n, order, ctx.c) != nullptr &&
      BN_mod_mul(k.n, priv.n, inverse.n, order, ctx.c) == 1 &&
      EC_POINT_mul(group, scaled, nullptr, chip, cofactor.n, ctx.c) == 1 &&
      EC_POINT_mul(group, h, nullptr, scaled, k.n, ctx.c) == 1 &&
      EC_POINT_mul(group, mapped, s.n, h, BN_value_one(), ctx.c) == 1) {
    std::vector<uint8_t> encoded(1 + 2 * FieldBytes(group));
    const size_t n = EC_POINT_point2oct(group, mapped, POINT_CONVERSION_UNCOMPRESSED, encoded.data(), encoded.size(),
                                        ctx.c);
    // The point at infinity encodes as a single byte and has no affine coordinates, so it fails
    // here and the stored generator stays untouched.
    if (n == encoded.size() && encoded[0] == 0x04 &&
        EC_POINT_get_affine_coordinates(group, mapped, x.n, y.n, ctx.c) == 1) {
      SetHolder(mappedX, x.n);
      SetHolder(mappedY, y.n);
      ok = true;
    }
  }
  EC_POINT_free(chip);
  EC_POINT_free(scaled);
  EC_POINT_free(h);
  EC_POINT_free(mapped);
  EC_GROUP_free(group);
  // Runs only after both coordinates are stored, because it builds its group from them; it also
  // replaces the key pair used above.
  if (ok) GenerateKeyPair(true);
  return ok;
}

namespace {

// Owns one GMP integer. Unlike Bn it has no null state: absent input reads as 0, which is why the
// modulus is tested for being positive.
struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  explicit Mpz(const ASN_DER_Value* value) {
    mpz_init(v);
    // The arguments mean most significant byte first, in units of one byte.
    if (value != nullptr && value->value != nullptr) mpz_import(v, value->valueLength, 1, 1, 0, 0, value->value);
  }
  Mpz(const uint8_t* p, size_t n) {
    mpz_init(v);
    if (p != nullptr && n > 0) mpz_import(v, n, 1, 1, 0, 0, p);
  }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

void ToHolder(RFIDBigNum*& holder, const mpz_t v) {
  const size_t size = (mpz_sizeinbase(v, 2) + 7) / 8;
  std::vector<uint8_t> bytes(size == 0 ? 1 : size, 0);
  size_t written = 0;
  mpz_export(bytes.data(), &written, 1, 1, 0, 0, v);
  // mpz_export writes nothing for zero, so one zero byte is kept to give the holder a value.
  bytes.resize(written == 0 ? 1 : written);
  if (holder == nullptr) holder = RFIDBigNum_FromBuffer(nullptr, 0);
  RFIDBigNum_SetBytes(holder, bytes.data(), bytes.size());
}

}  // namespace

bool TRFID_KeyAgreement_ECDH::IntegratedMapping(const uint8_t* value, size_t length) {
  if (parameterStatus != kGood || value == nullptr || length == 0) return false;
  const TASN_KeyParameters& k = *parameters;
  // The point encoding takes square roots as powers: p = 3 mod 4; the
  // mapped point is a generator only with cofactor 1.
  if (k.cofactor && k.cofactor->GetInt32() != 1) return false;
  Mpz p(k.fieldId->p.get()), a(k.curve->a.get()), b(k.curve->b.get()), x(value, length);
  // For p = 23 the remainder is 3 and the mapping goes on; p = 13 leaves 1 and is refused.
  if (mpz_sgn(p.v) <= 0 || mpz_fdiv_ui(p.v, 4) != 3) return false;
  Mpz alpha, t, u, x2, x3, h2, big, exponent, A, check, y;
  // 1. alpha = -x^2 mod p
  mpz_mul(alpha.v, x.v, x.v);
  mpz_neg(alpha.v, alpha.v);
  // mpz_mod never returns a negative result, so the negated square lands in 0 to p - 1: x = 2 with
  // p = 23 gives 19.
  mpz_mod(alpha.v, alpha.v, p.v);
  // 2. X2 = -b * (1 + alpha + alpha^2) * (a * (alpha + alpha^2))^(p-2) mod p
  mpz_mul(t.v, alpha.v, alpha.v);
  mpz_add(t.v, t.v, alpha.v);  // alpha + alpha^2
  mpz_add_ui(u.v, t.v, 1);     // 1 + alpha + alpha^2
  mpz_mul(t.v, t.v, a.v);
  mpz_mod(t.v, t.v, p.v);
  mpz_sub_ui(exponent.v, p.v, 2);
  // For a prime p the power p - 2 is the modular inverse, so this replaces a division: 12 becomes
  // 2 mod 23, as 12 * 2 = 24.
  mpz_powm(t.v, t.v, exponent.v, p.v);
  mpz_neg(x2.v, b.v);
  mpz_mul(x2.v, x2.v, u.v);
  mpz_mul(x2.v, x2.v, t.v);
  mpz_mod(x2.v, x2.v, p.v);
  // 3. X3 = alpha * X2 mod p
  mpz_mul(x3.v, alpha.v, x2.v);
  mpz_mod(x3.v, x3.v, p.v);
  // 4. h2 = X2^3 + a X2 + b mod p
  mpz_powm_ui(h2.v, x2.v, 3, p.v);
  mpz_mul(t.v, a.v, x2.v);
  mpz_add(h2.v, h2.v, t.v);
  mpz_add(h2.v, h2.v, b.v);
  mpz_mod(h2.v, h2.v, p.v);
  // 5. U = x^3 h2 mod p
  mpz_powm_ui(u.v, x.v, 3, p.v);
  mpz_mul(u.v, u.v, h2.v);
  mpz_mod(u.v, u.v, p.v);
  // 6. A = h2^(p - 1 - (p+1)/4) mod p
  mpz_add_ui(big.v, p.v, 1);
  // The division is exact because p + 1 is a multiple of 4. For p = 23 it gives 6, and the
  // exponent ends as 16.
  mpz_fdiv_q_ui(big.v, big.v, 4);
  mpz_sub(exponent.v, p.v, big.v);
  mpz_sub_ui(exponent.v, exponent.v, 1);
  mpz_powm(A.v, h2.v, exponent.v, p.v);
  // 7. A^2 h2 = 1: (X2, A h2), otherwise (X3, A U)
  mpz_mul(check.v, A.v, A.v);
  mpz_mul(check.v, check.v, h2.v);
  mpz_mod(check.v, check.v, p.v);
  // A is the inverse of a square root of h2 if one exists. With p = 23 and h2 = 2, A is 9 and A^2
  // * h2 is 162, or 1 mod 23; y is then A * h2 = 18, whose square is 2 again.
  const bool first = mpz_cmp_ui(check.v, 1) == 0;
  // If h2 is no square, A^2 * h2 is -1, and A * U is a root for X3 instead. With p = 23, a = b = 1
  // and x = 2, X2 is 20, h2 is 17, U is 21 and A is 2. The check gives 22, so the point is (12,
  // 19), which lies on the curve.
  mpz_mul(y.v, A.v, first ? h2.v : u.v);
  mpz_mod(y.v, y.v, p.v);
  ToHolder(mappedX, first ? x2.v : x3.v);
  ToHolder(mappedY, y.v);
  // Must follow both ToHolder calls, since the new key pair is made on the point they store.
  GenerateKeyPair(true);
  return true;
}
