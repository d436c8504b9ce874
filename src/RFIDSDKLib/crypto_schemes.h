// Signature schemes (RSA PKCS#1 v1.5 and PSS, DSA, ECDSA) over the crypto
// library, the big-number holder of key numbers, and the standardized
// domain parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RFIDSDKLib/asn_der_objects.h"

typedef struct bignum_st BIGNUM;
typedef struct rsa_st RSA;
typedef struct dsa_st DSA;
typedef struct ec_key_st EC_KEY;

// A key number.
struct RFIDBigNum {
  uint8_t* bytes = nullptr;  // big-endian copy made by RFIDBigNum_ToBytes
  size_t length = 0;
  BIGNUM* number = nullptr;
  uint8_t borrowed = 0;
  uint8_t loaded = 0;
};
// An empty holder, loaded with the bytes when given.
RFIDBigNum* RFIDBigNum_FromBuffer(const uint8_t* bytes, size_t length);
void RFIDBigNum_SetBytes(RFIDBigNum* holder, const uint8_t* bytes, size_t length);
// The number's big-endian bytes (length in *length); null for an absent or
// zero number. The holder owns the copy.
const uint8_t* RFIDBigNum_ToBytes(RFIDBigNum* holder, size_t* length);
// Frees the number unless borrowed, the byte copy and the holder.
void RFIDBigNum_Free(RFIDBigNum* holder);

class TCrypto_Scheme_Base {
 public:
  explicit TCrypto_Scheme_Base(const char* oid);
  virtual ~TCrypto_Scheme_Base() = default;
  TCrypto_Scheme_Base(const TCrypto_Scheme_Base&) = delete;
  TCrypto_Scheme_Base& operator=(const TCrypto_Scheme_Base&) = delete;

  // An empty digest is computed from the data first; a given one is used
  // as it is.
  virtual bool Sign(const std::string& data, std::string& digest, std::string& signature) = 0;
  virtual bool Verify(const std::string& signature, const std::string& data, std::string& digest) = 0;
  virtual bool GetDigestAlgorithmIdentifier(ASN_DER_Object& out, bool omitParameters);
  virtual bool GetSignatureAlgorithmIdentifier(ASN_DER_Object& out, bool omitParameters);
  virtual bool GetPublicKey(ASN_DER_Object& out) = 0;
  virtual bool GetPrivateKey(ASN_DER_Object& out, bool pkcs8) = 0;
  virtual bool GetSubjectPublicKeyInfo(ASN_DER_Object& out) = 0;

  void SetDigestAlgorithm(const char* oid) { digestAlgorithm = oid != nullptr ? oid : ""; }
  void SetSignatureAlgorithm(const char* oid) { signatureAlgorithm = oid != nullptr ? oid : ""; }

  std::string algorithm;
  int32_t keySize = 0;
  std::string digestAlgorithm;
  std::string signatureAlgorithm;

 protected:
  bool DigestFor(const std::string& data, std::string& digest) const;
};

class TCrypto_Scheme_RSA : public TCrypto_Scheme_Base {
 public:
  explicit TCrypto_Scheme_RSA(const char* oid);
  ~TCrypto_Scheme_RSA() override;

  // The key takes the three numbers; the caller then marks its holders
  // borrowed. Non-zero on success.
  int SetKey(RFIDBigNum* n, RFIDBigNum* e, RFIDBigNum* d);
  void RefreshKey();
  // A salt length of 0 stands for the digest size of the hash, unless
  // `exactSalt` is set: then it is a salt of no bytes, as RSASSA-PSS
  // parameters may give it.
  void SetPssParameters(const char* hashOid, uint32_t saltLength, bool exactSalt = false);
  bool IsPss() const { return signatureAlgorithm == "1.2.840.113549.1.1.10"; }

  bool Sign(const std::string& data, std::string& digest, std::string& signature) override;
  bool Verify(const std::string& signature, const std::string& data, std::string& digest) override;
  bool GetSignatureAlgorithmIdentifier(ASN_DER_Object& out, bool omitParameters) override;
  bool GetPublicKey(ASN_DER_Object& out) override;
  bool GetPrivateKey(ASN_DER_Object& out, bool pkcs8) override;
  bool GetSubjectPublicKeyInfo(ASN_DER_Object& out) override;

  RSA* key = nullptr;
  ASN_DER_RSASSA_PSS_Parameters* pss = nullptr;
  RFIDBigNum holders[8];  // n, e, d, p, q, dmp1, dmq1, iqmp

 private:
  uint32_t saltLength_ = 20;
};

class TCrypto_Scheme_DSA : public TCrypto_Scheme_Base {
 public:
  // Non-empty DER parameters are loaded; empty ones leave the key without
  // parameters (it then verifies nothing).
  TCrypto_Scheme_DSA(const char* oid, std::string& parameters);
  ~TCrypto_Scheme_DSA() override;
  // The key takes y (and x when given).
  int SetKey(RFIDBigNum* y, RFIDBigNum* x);

  bool Sign(const std::string& data, std::string& digest, std::string& signature) override;
  bool Verify(const std::string& signature, const std::string& data, std::string& digest) override;
  bool GetPublicKey(ASN_DER_Object& out) override;
  bool GetPrivateKey(ASN_DER_Object& out, bool pkcs8) override;
  bool GetSubjectPublicKeyInfo(ASN_DER_Object& out) override;

  DSA* key = nullptr;
  RFIDBigNum holders[2];  // y, x
};

class TCrypto_Scheme_ECDSA : public TCrypto_Scheme_Base {
 public:
  TCrypto_Scheme_ECDSA(const char* oid, const std::string& parameters);
  ~TCrypto_Scheme_ECDSA() override;
  bool LoadKey(const std::string& parameters, const std::string& publicPoint, const std::string& privateKey);

  bool Sign(const std::string& data, std::string& digest, std::string& signature) override;
  bool Verify(const std::string& signature, const std::string& data, std::string& digest) override;
  bool GetPublicKey(ASN_DER_Object& out) override;
  bool GetPrivateKey(ASN_DER_Object& out, bool pkcs8) override;
  bool GetSubjectPublicKeyInfo(ASN_DER_Object& out) override;

  EC_KEY* key = nullptr;
};

namespace RFIDUtils {
// The digest of the data by hash OID; false (empty output) for an unknown
// hash.
bool DigestOfDataToString(const char* hashOid, const uint8_t* data, size_t length, std::string& out);
// The DER of a standardized domain-parameter identifier (0-2 MODP groups,
// 8-18 curves), null otherwise.
const uint8_t* GetStandardDomainParameters(uint32_t id, size_t* length);
// Explicit ECParameters of a named curve by its OID; null with length 0 when
// unknown.
const uint8_t* GetNamedCurveParameters(const char* oid, size_t* length);
}  // namespace RFIDUtils
