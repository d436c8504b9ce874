// Key pairs made with OpenSSL for the encryption tests, as the key records
// of the encryption library hold them (uncompressed point, padded scalar).
#pragma once

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "EncryptionLib/Encryption/EncryptionKeys.h"

namespace test_keys {

struct Pair {
  EncryptionLib::EncryptionKey<0> Public;
  EncryptionLib::EncryptionKey<1> Private;
};

inline Pair Make(EncryptionLib::CurveType curve) {
  Pair pair;
  EC_KEY* ec = EC_KEY_new_by_curve_name(EncryptionLib::CurveTypeHelper::GetCurveID(curve));
  EC_KEY_generate_key(ec);
  unsigned char* point = nullptr;
  const size_t pointLength = EC_KEY_key2buf(ec, POINT_CONVERSION_UNCOMPRESSED, &point, nullptr);
  pair.Public = EncryptionLib::EncryptionKey<0>(std::vector<uint8_t>(point, point + pointLength), curve);
  OPENSSL_free(point);
  const size_t scalarLength = EC_KEY_priv2oct(ec, nullptr, 0);
  std::vector<uint8_t> scalar(scalarLength);
  EC_KEY_priv2oct(ec, scalar.data(), scalar.size());
  pair.Private = EncryptionLib::EncryptionKey<1>(std::move(scalar), curve);
  EC_KEY_free(ec);
  return pair;
}

}  // namespace test_keys
