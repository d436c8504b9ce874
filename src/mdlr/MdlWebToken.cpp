// Compact JSON Web Signatures of the issuer's web service, checked with
// OpenSSL against a folder of trusted issuing authorities.
#include "mdlr/MdlWebToken.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/log/function_scope.h"
#include "mdlr/MdlEngagement.h"

namespace mdlr {

namespace {

namespace lvl = common::log::level;

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using SignaturePtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

struct ChainFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using ChainPtr = std::unique_ptr<STACK_OF(X509), ChainFree>;

[[noreturn]] void Fail(const char* why) {
  common::log::function_scope fs("verifyDocumentToken");
  fs.log(lvl::Error, "{}", why);
  throw std::runtime_error(kTokenVerificationFailed);
}

std::vector<std::string> SplitParts(const std::string& token) {
  std::vector<std::string> parts(1);
  for (const char c : token) {
    if (c == '.')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Standard base64 with padding, as "x5c" holds it.
Bytes DecodeBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) Fail("a certificate of x5c is not base64");
  Bytes out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) Fail("a certificate of x5c is not base64");
  size_t length = static_cast<size_t>(n);
  if (text.back() == '=') --length;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --length;
  out.resize(length);
  return out;
}

X509Ptr Certificate(const Bytes& der) {
  const unsigned char* p = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!certificate || p != der.data() + der.size()) Fail("a certificate of x5c is not DER");
  return certificate;
}

// Every certificate of the folder's files (PEM, several a file, or DER).
StorePtr TrustedIssuers(const std::string& folder) {
  StorePtr store(X509_STORE_new());
  if (!store) Fail("no certificate store");
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(std::filesystem::u8path(folder), error)) return store;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder), error)) {
    if (!entry.is_regular_file(error)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() > (1u << 20)) continue;
    bool any = false;
    if (bytes.find("-----BEGIN") != std::string::npos) {
      std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
      while (X509* c = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store.get(), c);
        X509_free(c);
        any = true;
      }
    }
    if (!any) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
      if (X509* c = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()))) {
        X509_STORE_add_cert(store.get(), c);
        X509_free(c);
      }
    }
  }
  return store;
}

struct Algorithm {
  const char* name;
  const EVP_MD* (*digest)();
  int curve;
  size_t half;  // bytes of r and of s
};

const Algorithm* FindAlgorithm(const std::string& name) {
  static const Algorithm kAlgorithms[] = {
      {"ES256", EVP_sha256, NID_X9_62_prime256v1, 32},
      {"ES384", EVP_sha384, NID_secp384r1, 48},
      {"ES512", EVP_sha512, NID_secp521r1, 66},
  };
  for (const Algorithm& a : kAlgorithms)
    if (name == a.name) return &a;
  return nullptr;
}

// The JWS signature (r || s) checked with the certificate's key.
bool SignatureHolds(EVP_PKEY* key, const Algorithm& algorithm, const std::string& signed_, const Bytes& signature) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  char group[64] = {};
  size_t groupLength = 0;
  if (EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &groupLength) != 1) return false;
  if (OBJ_txt2nid(group) != algorithm.curve && OBJ_sn2nid(group) != algorithm.curve) return false;
  if (signature.size() != 2 * algorithm.half) return false;
  SignaturePtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), static_cast<int>(algorithm.half), nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + algorithm.half, static_cast<int>(algorithm.half), nullptr);
  if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return false;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwned(der, [](unsigned char* p) { OPENSSL_free(p); });
  DigestContextPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, algorithm.digest(), nullptr, key) != 1) return false;
  return EVP_DigestVerify(context.get(), der, static_cast<size_t>(derLength),
                          reinterpret_cast<const unsigned char*>(signed_.data()), signed_.size()) == 1;
}

}  // namespace

nlohmann::json verifyDocumentToken(const std::string& token, const std::string& trustedIssuersFolder) {
  const std::vector<std::string> parts = SplitParts(token);
  if (parts.size() != 3 || parts[0].empty() || parts[1].empty())
    throw std::invalid_argument("malformed document token");
  nlohmann::json header, payload;
  Bytes signature;
  try {
    header = nlohmann::json::parse(Text(decodeBase64Url(parts[0])));
    payload = nlohmann::json::parse(Text(decodeBase64Url(parts[1])));
    signature = decodeBase64Url(parts[2]);
  } catch (const std::exception&) {
    throw std::invalid_argument("malformed document token");
  }
  if (!header.is_object()) throw std::invalid_argument("malformed document token");

  const auto alg = header.find("alg");
  const Algorithm* algorithm = alg != header.end() && alg->is_string() ? FindAlgorithm(alg->get<std::string>()) : nullptr;
  if (algorithm == nullptr) Fail("the token's algorithm is not ES256, ES384 or ES512");
  const auto x5c = header.find("x5c");
  if (x5c == header.end() || !x5c->is_array() || x5c->empty() || x5c->size() > 8)
    Fail("the token names no certificate chain");
  std::vector<X509Ptr> certificates;
  for (const auto& item : *x5c) {
    if (!item.is_string()) Fail("a certificate of x5c is not text");
    certificates.push_back(Certificate(DecodeBase64(item.get<std::string>())));
  }

  // The chain to a trusted issuing authority.
  StorePtr store = TrustedIssuers(trustedIssuersFolder);
  ChainPtr untrusted(sk_X509_new_null());
  for (size_t i = 1; i < certificates.size(); ++i) {
    if (!untrusted || sk_X509_push(untrusted.get(), certificates[i].get()) == 0) Fail("no memory for the chain");
    X509_up_ref(certificates[i].get());
  }
  StoreContextPtr context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store.get(), certificates[0].get(), untrusted.get()) != 1)
    Fail("the chain cannot be checked");
  if (X509_verify_cert(context.get()) != 1)
    Fail(X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));

  KeyPtr key(X509_get_pubkey(certificates[0].get()));
  if (!key || !SignatureHolds(key.get(), *algorithm, parts[0] + "." + parts[1], signature))
    Fail("the token's signature does not hold");
  return payload;
}

}  // namespace mdlr
