// Shared pieces of the encryption library: the two forms of error that
// report a failed OpenSSL call, one owner for every kind of OpenSSL object
// (each freed by its own function on every path), and the check for a
// required JSON member.
#pragma once

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

struct ec_key_st;  // EC_KEY, only named here

namespace EncryptionLib {

// The oldest error of the calling thread's OpenSSL queue as OpenSSL prints
// it, followed by a line break, and removed from the queue; nothing when the
// queue is empty.
std::string GetOpenSslErrorText();

// "Operation '<operation>' failed: <error text>" (a call that returned
// nothing).
[[noreturn]] void ThrowOpenSslError(const std::string& operation);
// "<operation> failed in the line <line>: <error text>" (a call that
// reports success with 1 returned 0 or less).
[[noreturn]] void ThrowOpenSslErrorAtLine(const std::string& operation, int line);

// Checks a call that reports success with 1; the text is the call as written.
#define ENCRYPTION_CHECK(call)                                                     \
  do {                                                                             \
    if ((call) <= 0) ::EncryptionLib::ThrowOpenSslErrorAtLine(#call, __LINE__); \
  } while (0)

struct EvpKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

struct EvpKeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using EvpKeyContext = std::unique_ptr<EVP_PKEY_CTX, EvpKeyContextFree>;

struct EvpCipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using EvpCipherContext = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherContextFree>;

struct EvpDigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using EvpDigestContext = std::unique_ptr<EVP_MD_CTX, EvpDigestContextFree>;

struct EcKeyFree {
  void operator()(ec_key_st* key) const;
};
using EcKey = std::unique_ptr<ec_key_st, EcKeyFree>;

struct BigNumFree {
  void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using BigNum = std::unique_ptr<BIGNUM, BigNumFree>;

struct BigNumContextFree {
  void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
using BigNumContext = std::unique_ptr<BN_CTX, BigNumContextFree>;

// A buffer of OpenSSL's allocator with its length; wiped when freed.
class OpenSslBuffer {
 public:
  explicit OpenSslBuffer(size_t length);  // "OPENSSL_malloc" error when none is given
  ~OpenSslBuffer() { OPENSSL_clear_free(data_, length_); }
  OpenSslBuffer(const OpenSslBuffer&) = delete;
  OpenSslBuffer& operator=(const OpenSslBuffer&) = delete;
  unsigned char* data() const { return data_; }
  size_t length() const { return length_; }

 private:
  unsigned char* data_;
  size_t length_;
};

// Factories that raise the operation-name error when OpenSSL gives nothing.
EvpKey NewEvpKey();                                                  // "EVP_PKEY_new"
EvpKeyContext NewEvpKeyContext(int keyType);                         // "EVP_PKEY_CTX_new_id"
EvpKeyContext NewEvpKeyContext(EVP_PKEY* key);                       // "EVP_PKEY_CTX_new"
EvpCipherContext NewEvpCipherContext();                              // "EVP_CIPHER_CTX_new"
EvpDigestContext NewEvpDigestContext();                              // "EVP_MD_CTX_new"
BigNum NewBigNum();                                                  // "BN_new(...)"
BigNumContext NewBigNumContext();                                    // "BN_CTX_new"
// An EC key on the curve of the NID; the operation text names the caller's step.
EcKey NewEcKey(int nid, const std::string& operation);

// Returns when the object has the member; otherwise an invalid-argument
// error "<prefix><name> is not contain in json, but expected".
void RequireJsonKey(const std::string& prefix, const nlohmann::json& object, const std::string& name);

}  // namespace EncryptionLib
