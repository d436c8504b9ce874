// Error texts, owners and factories of OpenSSL objects for the encryption
// library.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "EncryptionLib/Encryption/OpenSslSupport.h"

#include <openssl/ec.h>
#include <openssl/err.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace EncryptionLib {

// Turns failed OpenSSL calls into exceptions and hands out OpenSSL objects already held by their
// owning types. The factories put the raw pointer into its owner first and test it afterwards, so
// a caller receives either a usable object or an exception naming the call. The throwers read the
// error queue of the calling thread, so they must run on the thread where the call failed.
std::string GetOpenSslErrorText() {
  const unsigned long code = ERR_get_error();
  // Zero means an empty queue; the thrown message then simply ends after its colon.
  if (code == 0) return {};
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(text) + "\n";
}

void ThrowOpenSslError(const std::string& operation) {
  throw std::runtime_error("Operation '" + operation + "' failed: " + GetOpenSslErrorText());
}

void ThrowOpenSslErrorAtLine(const std::string& operation, int line) {
  throw std::runtime_error(operation + " failed in the line " + std::to_string(line) + ": " + GetOpenSslErrorText());
}

void EcKeyFree::operator()(ec_key_st* key) const { EC_KEY_free(key); }

// A request for 0 bytes allocates 1, because OPENSSL_malloc(0) returns null and would look like a
// failure; length() still reports 0.
OpenSslBuffer::OpenSslBuffer(size_t length)
    : data_(static_cast<unsigned char*>(OPENSSL_malloc(length == 0 ? 1 : length))), length_(length) {
  if (!data_) ThrowOpenSslError("OPENSSL_malloc");
}

EvpKey NewEvpKey() {
  EvpKey key(EVP_PKEY_new());
  if (!key) ThrowOpenSslError("EVP_PKEY_new");
  return key;
}

EvpKeyContext NewEvpKeyContext(int keyType) {
  EvpKeyContext context(EVP_PKEY_CTX_new_id(keyType, nullptr));
  if (!context) ThrowOpenSslError("EVP_PKEY_CTX_new_id");
  return context;
}

// The context takes its own reference to the key, so the caller still has to free the one it
// holds.
EvpKeyContext NewEvpKeyContext(EVP_PKEY* key) {
  EvpKeyContext context(EVP_PKEY_CTX_new(key, nullptr));
  if (!context) ThrowOpenSslError("EVP_PKEY_CTX_new");
  return context;
}

EvpCipherContext NewEvpCipherContext() {
  EvpCipherContext context(EVP_CIPHER_CTX_new());
  if (!context) ThrowOpenSslError("EVP_CIPHER_CTX_new");
  return context;
}

EvpDigestContext NewEvpDigestContext() {
  EvpDigestContext context(EVP_MD_CTX_new());
  if (!context) ThrowOpenSslError("EVP_MD_CTX_new");
  return context;
}

BigNum NewBigNum() {
  BigNum number(BN_new());
  if (!number) ThrowOpenSslError("BN_new(...)");
  return number;
}

BigNumContext NewBigNumContext() {
  BigNumContext context(BN_CTX_new());
  if (!context) ThrowOpenSslError("BN_CTX_new");
  return context;
}

EcKey NewEcKey(int nid, const std::string& operation) {
  EcKey key(EC_KEY_new_by_curve_name(nid));
  if (!key) ThrowOpenSslError(operation);
  return key;
}

void RequireJsonKey(const std::string& prefix, const nlohmann::json& object, const std::string& name) {
  // A member that is present with the value null passes; a value that is no object fails like a
  // missing member.
  if (!object.is_object() || !object.contains(name))
    throw std::invalid_argument(prefix + name + " is not contain in json, but expected");
}

}  // namespace EncryptionLib
