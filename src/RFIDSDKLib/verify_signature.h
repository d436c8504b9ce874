// One check for every X.509 signature of passive authentication: CSCA over
// DS, DS over the signed attributes, list and CRL signers.
#pragma once

#include <cstdint>

#include "RFIDSDKLib/asn_x509.h"

// The signature algorithm: its OID text may be null and is then chosen from
// the EC key size and written back.
struct VerifySignatureAlgorithm {
  const char*& algorithm;
  uint64_t parametersLength;
  const uint8_t* parameters;
};

// 1 when the signature is valid, otherwise an errLDS_Auth_* code. An RSA
// signature one byte longer than the modulus with a leading zero is
// shortened in place (`signatureLength` decreases). `inherited` (may be
// null) are the issuer key's parameters, used when the signer key's own DSA
// or EC parameters do not parse. Writes the "VerifySignature()" block to the
// chip log.
int32_t VerifySignature(VerifySignatureAlgorithm signatureAlgorithm, uint64_t& signatureLength, uint8_t* signature,
                        uint64_t dataLength, const uint8_t* data, const TASN_SubjectPublicKeyInfo* key,
                        uint64_t inheritedLength, const uint8_t* inherited);
