// Test payloads of the signed Philippine identity QR code: a small CBOR
// writer, Base45 and gzip, and an Ed25519 key pair made for the test run.
#pragma once

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/barcode_texts.h"
#include "results/codecs/base64.h"

namespace ph1_test {

// --- CBOR items written by hand (definite lengths, shortest heads).
inline std::string Head(int major, uint64_t value) {
  std::string out;
  const auto type = static_cast<char>(major << 5);
  if (value < 24) return std::string(1, static_cast<char>(type | value));
  int bytes = 8;
  int info = 27;
  if (value <= 0xFF) bytes = 1, info = 24;
  else if (value <= 0xFFFF) bytes = 2, info = 25;
  else if (value <= 0xFFFFFFFFu) bytes = 4, info = 26;
  out += static_cast<char>(type | info);
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}
inline std::string Uint(uint64_t v) { return Head(0, v); }
inline std::string Negative(uint64_t minusOneMinus) { return Head(1, minusOneMinus); }  // -1 - n
inline std::string Bytes(const std::string& b) { return Head(2, b.size()) + b; }
inline std::string Text(const std::string& t) { return Head(3, t.size()) + t; }
inline std::string Array(const std::vector<std::string>& items) {
  std::string out = Head(4, items.size());
  for (const auto& item : items) out += item;
  return out;
}
// Pairs of encoded key and encoded value.
inline std::string Map(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out = Head(5, pairs.size());
  for (const auto& [key, value] : pairs) out += key + value;
  return out;
}
inline std::string Tag(uint64_t tag, const std::string& item) { return Head(6, tag) + item; }

using barcode_texts::Base45;

inline std::string Gzip(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An Ed25519 key pair made for this test run.
class TestKey {
 public:
  TestKey() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (context != nullptr && EVP_PKEY_keygen_init(context) == 1) EVP_PKEY_keygen(context, &key);
    EVP_PKEY_CTX_free(context);
    key_.reset(key);
  }
  // The raw 32-byte public key.
  std::vector<uint8_t> publicKey() const {
    std::vector<uint8_t> raw(32);
    size_t length = raw.size();
    if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length) != 1) return {};
    raw.resize(length);
    return raw;
  }
  std::string publicKeyBase64() const {
    Base64Encoder encoder(publicKey(), 0);
    return encoder.Result();
  }
  std::string sign(const std::string& data) const {
    std::string signature(64, '\0');
    size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool good = context != nullptr && key_ &&
                      EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_.get()) == 1 &&
                      EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(context);
    return good ? signature.substr(0, length) : std::string();
  }

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
};

// The parts of one identity QR code; each test changes what it needs.
struct Identity {
  std::string issuer = "PH";
  std::string issued = "2023-05-17";
  std::string authority = "Invented Issuing Office";
  // Long enough for the claims to take a two-byte length, as real ones do.
  std::string portrait = std::string("\xFF\xD8 not a picture ") + std::string(300, 'p');
  std::vector<std::pair<std::string, std::string>> subject = {
      {"BF", "[1,1]"},       {"DOB", "1988-02-29"}, {"PCN", "0000-1111-2222-3333"},
      {"POB", "Quezon City"}, {"fn", "Maria Clara"}, {"ln", "Santos"},
      {"mn", "Reyes"},       {"s", "Female"},        {"sf", ""}};

  // The claims map {1: issuer, 169: {...}}.
  std::string claims() const {
    std::vector<std::pair<std::string, std::string>> sb;
    for (const auto& [key, value] : subject) sb.push_back({Text(key), Text(value)});
    const std::string identity = Map({{Text("d"), Text(issued)},
                                      {Text("i"), Text(authority)},
                                      {Text("img"), Bytes(portrait)},
                                      {Text("sb"), Map(sb)}});
    return Map({{Uint(1), Text(issuer)}, {Uint(169), identity}});
  }
};

// The protected header {1: -8} (EdDSA).
inline std::string ProtectedHeader() { return Bytes(Map({{Uint(1), Negative(7)}})); }

// The Sig_structure bytes written independently of the code under test.
inline std::string ToBeSigned(const std::string& claims) {
  return Array({Text("Signature1"), ProtectedHeader(), Bytes(""), Bytes(claims)});
}

// The COSE_Sign1 structure (tag 18) over the claims with the signature.
inline std::string Sign1(const std::string& claims, const std::string& signature) {
  return Tag(18, Array({ProtectedHeader(), Map({}), Bytes(claims), Bytes(signature)}));
}

inline std::string Ph1(const std::string& structure) { return "PH1:" + Base45(structure); }

// A "PH1:" text of the identity signed with the key.
inline std::string SignedPh1(const TestKey& key, const Identity& identity, bool gzip = false) {
  const std::string claims = identity.claims();
  const std::string structure = Sign1(claims, key.sign(ToBeSigned(claims)));
  return Ph1(gzip ? Gzip(structure) : structure);
}

}  // namespace ph1_test
