// Parsed algorithm parameters: RSASSA-PSS parameters, DSA parameters, EC
// domain parameters with their field, curve and points, Diffie-Hellman
// parameters, and INTEGER pairs (signature values, RSA public keys).
// Records never throw: a structure fault gives 0x80000003 and keeps what was
// parsed before it.
#pragma once

#include <memory>

#include "RFIDSDKLib/asn_records.h"

using ASN_DER_ValuePtr = std::unique_ptr<ASN_DER_Value>;

struct TASN_RSASSAPSSParameters : ASN_DER_Buffer {
  std::unique_ptr<TASN_AlgorithmIdentifier> hashAlgorithm;
  std::unique_ptr<TASN_AlgorithmIdentifier> maskGenAlgorithm;
  std::unique_ptr<TASN_AlgorithmIdentifier> maskHashAlgorithm;
  ASN_DER_ValuePtr saltLength;
  ASN_DER_ValuePtr trailerField;
  // Made over the parameters element, or over no data when they are absent.
  void Parse();
  void Dump() const;
};

struct TASN_DSAParameters : ASN_DER_Buffer {
  ASN_DER_ValuePtr p, q, g;
  void Parse();
  void Dump() const;
};

struct TASN_ECPoint : ASN_DER_Buffer {
  uint8_t fromOctetString = 0;
  uint64_t pointLength = 0;
  ASN_DER_ValuePtr x, y;
  void Decode();
  void Dump(const char* label) const;
};

struct TASN_ECFieldID : ASN_DER_Buffer {
  ASN_DER_ValuePtr fieldType, p, m, basis, k, k1, k2, k3;
  void Parse();
  void Dump() const;
};

struct TASN_ECCurve : ASN_DER_Buffer {
  ASN_DER_ValuePtr a, b, seed;
  void Parse();
  void Dump() const;
};

struct TASN_KeyParameters : ASN_DER_Buffer {
  ASN_DER_ValuePtr namedCurve;
  uint8_t implicitlyCA = 0;
  ASN_DER_ValuePtr version;
  std::unique_ptr<TASN_ECFieldID> fieldId;
  std::unique_ptr<TASN_ECCurve> curve;
  std::unique_ptr<TASN_ECPoint> basePoint;
  ASN_DER_ValuePtr order, cofactor;
  int32_t standardizedId = -1;

  void InitFromData(const uint8_t* bytes, uint64_t count, bool copy, int32_t standardized);
  void InitFromAlgorithm(const TASN_AlgorithmIdentifier& algorithm);
  void Parse();
  void Free();
  void Dump() const;
};

struct TASN_DHParameters : ASN_DER_Buffer {
  ASN_DER_ValuePtr p, g, privateValueLength;
  void Parse();
  void Dump() const;
};

struct TASN_DHDomainParameters : ASN_DER_Buffer {
  int32_t standardizedId = -1;
  ASN_DER_ValuePtr p, g, q;
  void Parse();
  void Dump() const;
};

// One INTEGER: the public value y of a DSA or DH public key.
struct TASN_PublicValue : ASN_DER_Value {
  // Reads the key bytes as the INTEGER (status good or the decoding error).
  void Init(const uint8_t* bytes, uint64_t count);
  // "Public Key, y" and the value's bytes.
  void Dump() const;
};

struct TASN_IntegerPair : ASN_DER_Buffer {
  ASN_DER_ValuePtr first, second;
  void Init(const uint8_t* bytes, uint64_t count);
  // The same inside the log block of a DSA/ECDSA signature.
  void InitSignature(const uint8_t* bytes, uint64_t count);
  void Release();
};

// The text of a standardized domain-parameter identifier (empty for 3-7 and
// unknown ones).
const char* ASN_StandardizedDomainParameterText(int32_t id);
