// Typed DER objects: each is an ASN_DER_Object with its kind name, filled by
// its builder.
#pragma once

#include <cstdint>
#include <string>

#include "dochelpers/der/der_object.h"

class ASN_DER_ObjectIdentifier : public ASN_DER_Object {
 public:
  explicit ASN_DER_ObjectIdentifier(const char* oid);
};
class ASN_DER_Integer : public ASN_DER_Object {
 public:
  ASN_DER_Integer();
  explicit ASN_DER_Integer(const std::string& bytes);
};
class ASN_DER_Null : public ASN_DER_Object {
 public:
  ASN_DER_Null();
};
class ASN_DER_BitString : public ASN_DER_Object {
 public:
  explicit ASN_DER_BitString(const std::string& bits = {}, uint8_t unusedBits = 0);
};
class ASN_DER_OctetString : public ASN_DER_Object {
 public:
  explicit ASN_DER_OctetString(const std::string& bytes = {});
};
// SEQUENCE { algorithm }; the caller adds parameters.
class ASN_DER_AlgorithmIdentifier : public ASN_DER_Object {
 public:
  explicit ASN_DER_AlgorithmIdentifier(const char* oid);
};
class ASN_DER_SubjectPublicKeyInfo : public ASN_DER_Object {
 public:
  ASN_DER_SubjectPublicKeyInfo(const char* algorithmOid, const ASN_DER_Object& key);
};
class ASN_DER_RSA_PublicKey : public ASN_DER_Object {
 public:
  ASN_DER_RSA_PublicKey(const std::string& modulus, const std::string& exponent);
};
class ASN_DER_RSA_PrivateKey : public ASN_DER_Object {
 public:
  ASN_DER_RSA_PrivateKey();
};
class ASN_DER_PrivateKeyInfo : public ASN_DER_Object {
 public:
  ASN_DER_PrivateKeyInfo(const ASN_DER_Object& key, const ASN_DER_Object& algorithm);
};
class ASN_DER_ECDSA_Signature : public ASN_DER_Object {
 public:
  ASN_DER_ECDSA_Signature();
};
// RSASSA-PSS-params (RFC 4055); defaults (SHA-1, salt 20) are left out.
class ASN_DER_RSASSA_PSS_Parameters : public ASN_DER_Object {
 public:
  ASN_DER_RSASSA_PSS_Parameters(const char* hashOid, uint8_t saltLength);
  // The hash OID of the [0] element, "1.3.14.3.2.26" when there is none.
  std::string GetHashAlgorithm() const;
};
// Kinds loaded from DER that the crypto library wrote.
class ASN_DER_DSA_Parameters : public ASN_DER_Object {
 public:
  explicit ASN_DER_DSA_Parameters(const std::string& der);
};
class ASN_DER_ECDSA_Parameters : public ASN_DER_Object {
 public:
  explicit ASN_DER_ECDSA_Parameters(const std::string& der);
};
class ASN_DER_ECDSA_PrivateKey : public ASN_DER_Object {
 public:
  explicit ASN_DER_ECDSA_PrivateKey(const std::string& der);
};
class ASN_DER_ImageDataBlock : public ASN_DER_Object {
 public:
  explicit ASN_DER_ImageDataBlock(const ASN_DER_Node& node);
};
