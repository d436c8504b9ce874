// Key handles, key pairs, key agreement, HKDF and AES-GCM of the encryption
// library. The elliptic-curve keys go through OpenSSL's EC_KEY functions,
// which give the key buffers exactly as the key texts hold them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "EncryptionLib/Encryption/KeyAgreement.h"

#include <openssl/ec.h>
#include <openssl/kdf.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace EncryptionLib {

namespace {

// Turns key records into OpenSSL handles and back, derives shared secrets and encrypts with
// AES-GCM. GetKeyGenerator picks one of two stateless converters by curve: EC_KEY functions for
// the Weierstrass curves, raw-key functions for X25519 and X448. Both ECDH entry points require
// equal curves and then run DeriveSecret; CreateSharedSecret hashes the secret into a key and an
// IV, while CreateSharedSecretMDL returns it as it is. HkdfSha256 yields 32 bytes, the key length
// that the AES-GCM functions demand. These last functions check lengths before casting them to int
// and keep no state between calls.
EvpKey Wrap(EcKey key, const char* where, int line) {
  EvpKey handle = NewEvpKey();
  if (EVP_PKEY_assign_EC_KEY(handle.get(), key.get()) <= 0)
    ThrowOpenSslErrorAtLine(std::string(where) + " EVP_PKEY_assign_EC_KEY(key.get(), ecKey.get())", line);
  // After a successful assign the handle owns the EC_KEY, so the smart pointer must let go or the
  // key would be freed twice. Releasing it before the check would leak the key on failure.
  key.release();
  return handle;
}

// The returned pointer is borrowed and is valid only while the key handle lives. A null handle and
// a handle of another key type both end in the exception, so callers use the result without a null
// test.
const EC_KEY* EcKeyOf(const EVP_PKEY* key) {
  const EC_KEY* ec = key ? EVP_PKEY_get0_EC_KEY(key) : nullptr;
  if (!ec) ThrowOpenSslError("EVP_PKEY_get0_EC_KEY");
  return ec;
}

// Lengths handed to OpenSSL as int.
void RequireIntLength(size_t length, const char* where) {
  if (length > static_cast<size_t>(INT_MAX)) throw std::invalid_argument(std::string(where) + " input too long");
}

}  // namespace

KeyMaterial::~KeyMaterial() {
  if (!Key.empty()) OPENSSL_cleanse(Key.data(), Key.size());
  if (!Iv.empty()) OPENSSL_cleanse(Iv.data(), Iv.size());
}

// The curve must match the handle, since it selects the generator that reads the key. A
// default-constructed pair has prime256v1 and no handle, so the call ends in EcKeyOf's exception.
EncryptionKey<1> KeyPair::GetPrivateKey() const {
  return EncryptionKey<1>(GetKeyGenerator(Curve).GetPrivateKeyBuffer(Key.get()), Curve);
}

// Works in two stages: a parameter handle for the named curve comes first, and the key is then
// generated from that handle.
EvpKey DefaultKeyGenerator::GenerateKeyPair(CurveType curve) const {
  const int nid = CurveTypeHelper::GetCurveID(curve);
  EvpKeyContext parameterContext = NewEvpKeyContext(EVP_PKEY_EC);
  ENCRYPTION_CHECK(EVP_PKEY_paramgen_init(parameterContext.get()));
  ENCRYPTION_CHECK(EVP_PKEY_CTX_set_ec_paramgen_curve_nid(parameterContext.get(), nid));
  EVP_PKEY* parameters = nullptr;
  ENCRYPTION_CHECK(EVP_PKEY_paramgen(parameterContext.get(), &parameters));
  // Takes ownership at once, so the parameters are freed even when a later check throws.
  const EvpKey ownedParameters(parameters);
  EvpKeyContext keyContext = NewEvpKeyContext(parameters);
  ENCRYPTION_CHECK(EVP_PKEY_keygen_init(keyContext.get()));
  EVP_PKEY* key = nullptr;
  ENCRYPTION_CHECK(EVP_PKEY_keygen(keyContext.get(), &key));
  return EvpKey(key);
}

EvpKey DefaultKeyGenerator::PublicKeyToEvpKey(const EncryptionKey<0>& key) const {
  EcKey ec = NewEcKey(CurveTypeHelper::GetCurveID(key.Curve), "[PublicKeyToEvpKey] EC_KEY_new_by_curve_name");
  ENCRYPTION_CHECK(EC_KEY_oct2key(ec.get(), key.Buffer.data(), key.Buffer.size(), nullptr));
  // Decoding refuses malformed octets; this check also refuses the point at infinity, so a peer's
  // point is validated before any derivation uses it.
  ENCRYPTION_CHECK(EC_KEY_check_key(ec.get()));
  return Wrap(std::move(ec), "[PublicKeyToEvpKey]", __LINE__);
}

EvpKey DefaultKeyGenerator::PrivateKeyToEvpKey(const EncryptionKey<1>& key) const {
  EcKey ec = NewEcKey(CurveTypeHelper::GetCurveID(key.Curve), "[PrivateKeyToEvpKey] EC_KEY_new_by_curve_name");
  // Only the scalar is set. That is enough for the own side of DeriveSecret, but the handle has no
  // public point for GetPublicKeyBuffer to export.
  ENCRYPTION_CHECK(EC_KEY_oct2priv(ec.get(), key.Buffer.data(), key.Buffer.size()));
  return Wrap(std::move(ec), "[PrivateKeyToEvpKey]", __LINE__);
}

std::vector<uint8_t> DefaultKeyGenerator::GetPublicKeyBuffer(CurveType curve, const EVP_PKEY* key) const {
  const EC_KEY* ec = EcKeyOf(key);
  const EC_POINT* point = EC_KEY_get0_public_key(ec);
  // A fresh key of the named curve writes the point uncompressed, whatever
  // form the handle was read from; a point of another curve is refused.
  EcKey fresh = NewEcKey(CurveTypeHelper::GetCurveID(curve), "[GetPublicKeyBuffer] EC_KEY_new_by_curve_name");
  ENCRYPTION_CHECK(EC_KEY_set_public_key(fresh.get(), point));
  unsigned char* bytes = nullptr;
  // OpenSSL allocates the array, so it is copied into the vector and released with OPENSSL_free.
  // On prime256v1 the length is 1 + 32 + 32 = 65 bytes.
  const size_t length = EC_KEY_key2buf(fresh.get(), EC_KEY_get_conv_form(fresh.get()), &bytes, nullptr);
  if (length == 0 || !bytes) ThrowOpenSslError("EC_KEY_key2buf");
  std::vector<uint8_t> buffer(bytes, bytes + length);
  OPENSSL_free(bytes);
  return buffer;
}

std::vector<uint8_t> DefaultKeyGenerator::GetPrivateKeyBuffer(const EVP_PKEY* key) const {
  const EC_KEY* ec = EcKeyOf(key);
  // A call without a buffer only reports the length. It follows the group order and not the
  // scalar's value: secp521r1 gives (521 + 7) / 8 = 66 bytes, with leading zeros for a small
  // scalar.
  const size_t length = EC_KEY_priv2oct(ec, nullptr, 0);
  if (length == 0) ThrowOpenSslErrorAtLine("EC_KEY_priv2oct(ecKey, nullptr, 0)", __LINE__);
  std::vector<uint8_t> buffer(length);
  if (EC_KEY_priv2oct(ec, buffer.data(), buffer.size()) != length) {
    // A plain vector is not wiped on destruction, so any part of the scalar already written is
    // cleared before the throw.
    OPENSSL_cleanse(buffer.data(), buffer.size());
    ThrowOpenSslErrorAtLine("EC_KEY_priv2oct(ecKey, buffer.data(), buffer.size())", __LINE__);
  }
  return buffer;
}

EvpKey XAndEdKeyGenerator::GenerateKeyPair(CurveType curve) const {
  // There is no parameter stage here: for these curves OpenSSL uses the same number as curve
  // identifier and as key type.
  EvpKeyContext context = NewEvpKeyContext(CurveTypeHelper::GetCurveID(curve));
  ENCRYPTION_CHECK(EVP_PKEY_keygen_init(context.get()));
  EVP_PKEY* key = nullptr;
  ENCRYPTION_CHECK(EVP_PKEY_keygen(context.get(), &key));
  return EvpKey(key);
}

// Returns an empty handle instead of throwing when OpenSSL refuses the buffer, so a caller must
// test the result as DeriveSecret does. X25519 takes 32 bytes and X448 takes 56.
EvpKey XAndEdKeyGenerator::PublicKeyToEvpKey(const EncryptionKey<0>& key) const {
  return EvpKey(EVP_PKEY_new_raw_public_key(CurveTypeHelper::GetCurveID(key.Curve), nullptr, key.Buffer.data(),
                                            key.Buffer.size()));
}

EvpKey XAndEdKeyGenerator::PrivateKeyToEvpKey(const EncryptionKey<1>& key) const {
  return EvpKey(EVP_PKEY_new_raw_private_key(CurveTypeHelper::GetCurveID(key.Curve), nullptr, key.Buffer.data(),
                                             key.Buffer.size()));
}

// The curve argument is ignored because the handle already knows its key type. The first call asks
// for the length, the second fills the buffer.
std::vector<uint8_t> XAndEdKeyGenerator::GetPublicKeyBuffer(CurveType, const EVP_PKEY* key) const {
  size_t length = 0;
  ENCRYPTION_CHECK(EVP_PKEY_get_raw_public_key(key, nullptr, &length));
  const OpenSslBuffer buffer(length);
  ENCRYPTION_CHECK(EVP_PKEY_get_raw_public_key(key, buffer.data(), &length));
  return std::vector<uint8_t>(buffer.data(), buffer.data() + length);
}

std::vector<uint8_t> XAndEdKeyGenerator::GetPrivateKeyBuffer(const EVP_PKEY* key) const {
  size_t length = 0;
  ENCRYPTION_CHECK(EVP_PKEY_get_raw_private_key(key, nullptr, &length));
  const OpenSslBuffer buffer(length);  // wiped when freed
  ENCRYPTION_CHECK(EVP_PKEY_get_raw_private_key(key, buffer.data(), &length));
  // The result is a plain vector; KeyPair::GetPrivateKey moves it into an EncryptionKey<1>, whose
  // destructor wipes it.
  return std::vector<uint8_t>(buffer.data(), buffer.data() + length);
}

// The local statics are built once, on first use, and the references stay valid for the rest of
// the program. An unknown curve value is not refused here; GetCurveID throws for it when a key is
// generated or converted to a handle.
const IKeyGenerator& GetKeyGenerator(CurveType curve) {
  static const DefaultKeyGenerator weierstrass;
  static const XAndEdKeyGenerator montgomery;
  if (curve == CurveType::X25519 || curve == CurveType::X448) return montgomery;
  return weierstrass;
}

EncryptionKey<0> GetPublicKey(CurveType curve, const EVP_PKEY* key) {
  return EncryptionKey<0>(GetKeyGenerator(curve).GetPublicKeyBuffer(curve, key), curve);
}

namespace ECDH {

namespace {

// Z of an own private key and a peer public key on one curve. `session`
// selects the checks of the driving-licence session's agreement: an empty
// derivation context is reported by name rather than by the failing
// initialisation.
SecretBytes DeriveSecret(const EncryptionKey<1>& privateKey, const EncryptionKey<0>& publicKey, bool session) {
  // The private key's curve selects the generator for both keys, so callers must have compared the
  // curves first.
  const IKeyGenerator& generator = GetKeyGenerator(privateKey.Curve);
  const EvpKey peer = generator.PublicKeyToEvpKey(publicKey);
  const EvpKey own = generator.PrivateKeyToEvpKey(privateKey);
  // A raw key of the wrong length converts to no handle: never hand OpenSSL
  // an empty one.
  if (!peer || !own) throw std::runtime_error("could not convert keys to EVP");
  EvpKeyContext derivationContext(EVP_PKEY_CTX_new(own.get(), nullptr));
  if (session && !derivationContext) throw std::runtime_error("could not create derivation context");
  ENCRYPTION_CHECK(EVP_PKEY_derive_init(derivationContext.get()));
  ENCRYPTION_CHECK(EVP_PKEY_derive_set_peer(derivationContext.get(), peer.get()));
  size_t length = 0;
  // Without an output buffer this only reports the space needed; the second call writes the secret
  // and sets the final length.
  ENCRYPTION_CHECK(EVP_PKEY_derive(derivationContext.get(), nullptr, &length));
  const OpenSslBuffer secret(length);  // wiped when freed
  ENCRYPTION_CHECK(EVP_PKEY_derive(derivationContext.get(), secret.data(), &length));
  return SecretBytes(secret.data(), secret.data() + length);
}

}  // namespace

KeyMaterial EncryptionKeys::CreateSharedSecret(const EncryptionKey<1>& privateKey,
                                               const EncryptionKey<0>& publicKey) {
  if (privateKey.Curve != publicKey.Curve)
    throw std::invalid_argument(
        "[ECDH::EncryptionKeys::CreateSharedSecret] PublicKey and privateKey type is mismatched (" +
        CurveTypeHelper::ToString(publicKey.Curve) + "!= " + CurveTypeHelper::ToString(privateKey.Curve) + ")");
  // Each side passes its own private key and the other's public key, and both arrive at the same
  // secret and so at the same key and IV.
  const SecretBytes secret = DeriveSecret(privateKey, publicKey, false);
  EvpDigestContext digest = NewEvpDigestContext();
  unsigned char block[48];
  unsigned int blockLength = 0;
  ENCRYPTION_CHECK(EVP_DigestInit_ex(digest.get(), EVP_sha384(), nullptr));
  ENCRYPTION_CHECK(EVP_DigestUpdate(digest.get(), secret.data(), secret.size()));
  ENCRYPTION_CHECK(EVP_DigestFinal_ex(digest.get(), block, &blockLength));
  KeyMaterial material;
  // SHA-384 gives 48 bytes, which split exactly into a 32-byte key and a 16-byte IV. Changing the
  // digest or the split breaks agreement with peers that use this layout.
  material.Key.assign(block, block + 32);
  material.Iv.assign(block + 32, block + 48);
  // The stack array would otherwise keep a copy of the key and IV after the return; the returned
  // material wipes its own vectors.
  OPENSSL_cleanse(block, sizeof block);
  return material;
}

SecretBytes EncryptionKeys::CreateSharedSecretMDL(const EncryptionKey<1>& privateKey,
                                                  const EncryptionKey<0>& publicKey) {
  if (privateKey.Curve != publicKey.Curve)
    throw std::invalid_argument(
        "[ECDH::EncryptionKeys::CreateSharedSecretMDL] PublicKey and privateKey type are mismatched (" +
        CurveTypeHelper::ToString(publicKey.Curve) + "!= " + CurveTypeHelper::ToString(privateKey.Curve) + ")");
  // The result is the bare secret, which a caller can feed to HkdfSha256 as input key material.
  return DeriveSecret(privateKey, publicKey, true);
}

}  // namespace ECDH

SecretBytes HkdfSha256(const std::vector<uint8_t>& ikm, const std::vector<uint8_t>& salt,
                       const std::vector<uint8_t>& info) {
  // The OpenSSL setters below take int lengths, so oversized input is refused before the casts
  // could turn it negative.
  RequireIntLength(ikm.size(), "[HkdfSha256]");
  RequireIntLength(salt.size(), "[HkdfSha256]");
  RequireIntLength(info.size(), "[HkdfSha256]");
  EvpKeyContext context = NewEvpKeyContext(EVP_PKEY_HKDF);
  ENCRYPTION_CHECK(EVP_PKEY_derive_init(context.get()));
  // The mode, digest, key, salt and info all have to be set between the derive initialisation and
  // the derive call.
  ENCRYPTION_CHECK(EVP_PKEY_CTX_hkdf_mode(context.get(), EVP_PKEY_HKDEF_MODE_EXTRACT_AND_EXPAND));
  ENCRYPTION_CHECK(EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()));
  ENCRYPTION_CHECK(EVP_PKEY_CTX_set1_hkdf_key(context.get(), ikm.data(), static_cast<int>(ikm.size())));
  // RFC 5869 reads an empty salt as HashLen zero bytes; OpenSSL refuses a
  // salt of no bytes, so the zeros are given.
  static const uint8_t kZeroSalt[32] = {};
  const uint8_t* saltBytes = salt.empty() ? kZeroSalt : salt.data();
  const int saltLength = salt.empty() ? static_cast<int>(sizeof kZeroSalt) : static_cast<int>(salt.size());
  ENCRYPTION_CHECK(EVP_PKEY_CTX_set1_hkdf_salt(context.get(), saltBytes, saltLength));
  ENCRYPTION_CHECK(EVP_PKEY_CTX_add1_hkdf_info(context.get(), info.data(), static_cast<int>(info.size())));
  // The buffer size tells OpenSSL how much to expand. 32 bytes equal one SHA-256 output, so a
  // single expand round fills it.
  SecretBytes key(32);
  size_t length = key.size();
  ENCRYPTION_CHECK(EVP_PKEY_derive(context.get(), key.data(), &length));
  key.resize(length);
  return key;
}

namespace {

// OpenSSL gets the key as a bare pointer and reads 32 bytes for AES-256, so a shorter vector would
// be read past its end. The IV's size is later cast to int, hence its upper limit.
void RequireGcmKeyAndIv(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv, const char* where) {
  if (key.size() != 32) throw std::invalid_argument(std::string(where) + " the key must have 32 bytes");
  if (iv.empty() || iv.size() > static_cast<size_t>(INT_MAX))
    throw std::invalid_argument(std::string(where) + " the IV must not be empty");
}

}  // namespace

// The IV comes from the caller and must differ for each message encrypted under one key, which GCM
// relies on. The function does not track used IVs.
AesGcmCipherText AesGcmEncrypt(const std::vector<uint8_t>& plainText, const std::vector<uint8_t>& aad,
                               const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
  RequireGcmKeyAndIv(key, iv, "[AesGcmEncrypt]");
  RequireIntLength(plainText.size(), "[AesGcmEncrypt]");
  RequireIntLength(aad.size(), "[AesGcmEncrypt]");
  EvpCipherContext context = NewEvpCipherContext();
  // Initialisation is split in two: the cipher has to be chosen before the IV length can be set,
  // and the length has to be set before the IV is read. GCM would otherwise assume 12 bytes.
  ENCRYPTION_CHECK(EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr));
  ENCRYPTION_CHECK(
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr));
  ENCRYPTION_CHECK(EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data()));
  int length = 0;
  // A null output buffer marks the input as additional data, which is authenticated but not
  // encrypted. It must come before the text.
  ENCRYPTION_CHECK(EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())));
  AesGcmCipherText result;
  result.CipherText.resize(plainText.size());
  int written = 0;
  ENCRYPTION_CHECK(EVP_EncryptUpdate(context.get(), result.CipherText.data(), &written, plainText.data(),
                                     static_cast<int>(plainText.size())));
  int last = 0;
  // GCM adds no padding, so this writes no further bytes and 20 bytes of plain text stay 20 bytes.
  // It completes the tag, which can be fetched only afterwards.
  ENCRYPTION_CHECK(EVP_EncryptFinal_ex(context.get(), result.CipherText.data() + written, &last));
  ENCRYPTION_CHECK(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, result.Tag.data()));
  return result;
}

std::vector<uint8_t> AesGcmDecrypt(const AesGcmCipherText& cipherText, const std::vector<uint8_t>& aad,
                                   const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
  RequireGcmKeyAndIv(key, iv, "[AesGcmDecrypt]");
  RequireIntLength(cipherText.CipherText.size(), "[AesGcmDecrypt]");
  RequireIntLength(aad.size(), "[AesGcmDecrypt]");
  EvpCipherContext context = NewEvpCipherContext();
  // Follows the same order as AesGcmEncrypt. The key, IV and additional data must equal those used
  // there, or the tag check fails.
  ENCRYPTION_CHECK(EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr));
  ENCRYPTION_CHECK(
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr));
  ENCRYPTION_CHECK(EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data()));
  int length = 0;
  ENCRYPTION_CHECK(EVP_DecryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())));
  std::vector<uint8_t> plainText(cipherText.CipherText.size());
  int written = 0;
  ENCRYPTION_CHECK(EVP_DecryptUpdate(context.get(), plainText.data(), &written, cipherText.CipherText.data(),
                                     static_cast<int>(cipherText.CipherText.size())));
  // The control call takes a non-const pointer, so it gets a copy and the caller's cipher text
  // stays const.
  std::array<uint8_t, 16> tag = cipherText.Tag;
  ENCRYPTION_CHECK(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()));
  int last = 0;
  // The tag is compared here, so it must be set before this call, and until then the decrypted
  // bytes are unverified. The result is tested by hand because the buffer has to be wiped before
  // the throw.
  if (EVP_DecryptFinal_ex(context.get(), plainText.data() + written, &last) <= 0) {
    // Nothing of an unauthenticated text is handed out.
    if (!plainText.empty()) OPENSSL_cleanse(plainText.data(), plainText.size());
    ThrowOpenSslErrorAtLine("EVP_DecryptFinal_ex(context.get(), plainText.data() + written, &last)", __LINE__);
  }
  return plainText;
}

}  // namespace EncryptionLib
