// Signature verification of passive authentication over the schemes.
#include "RFIDSDKLib/verify_signature.h"

#include <openssl/bn.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "RFIDSDKLib/asn_der_objects.h"
#include "RFIDSDKLib/asn_parameters.h"
#include "RFIDSDKLib/crypto_schemes.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {

enum class Family { None, Rsa, Dsa, Ec };

bool InSet(const char* oid, std::initializer_list<const char*> set) {
  if (oid == nullptr) return false;
  for (const char* s : set)
    if (std::strcmp(oid, s) == 0) return true;
  return false;
}

Family KeyFamily(const char* oid) {
  if (RFIDUtils::IsRsaAlgorithm(oid)) return Family::Rsa;
  if (InSet(oid, {"1.2.840.10040.4.1", "1.2.840.10040.4.3", "1.3.14.3.2.27"})) return Family::Dsa;
  if (InSet(oid, {"1.2.840.10045.2.1"}) || RFIDUtils::IsEcdsaAlgorithm(oid)) return Family::Ec;
  return Family::None;
}

Family SignatureFamily(const char* oid) {
  if (RFIDUtils::IsRsaAlgorithm(oid)) return Family::Rsa;
  if (InSet(oid, {"1.2.840.10040.4.3", "1.3.14.3.2.27"})) return Family::Dsa;
  if (RFIDUtils::IsEcdsaAlgorithm(oid)) return Family::Ec;
  return Family::None;
}

const char* HashForSignature(const char* oid) {
  static const struct {
    const char* hash;
    std::initializer_list<const char*> signatures;
  } kRows[] = {
      {"1.3.14.3.2.26",
       {"1.2.840.10045.4.1", "0.4.0.127.0.7.1.1.4.1.1", "1.2.840.10045.1", "1.2.840.113549.1.1.5",
        "1.2.840.10040.4.3", "1.3.14.3.2.27"}},
      {"2.16.840.1.101.3.4.2.4", {"1.2.840.10045.4.3.1", "0.4.0.127.0.7.1.1.4.1.2", "1.2.840.113549.1.1.14"}},
      {"2.16.840.1.101.3.4.2.1", {"1.2.840.10045.4.3.2", "0.4.0.127.0.7.1.1.4.1.3", "1.2.840.113549.1.1.11"}},
      {"2.16.840.1.101.3.4.2.2", {"1.2.840.10045.4.3.3", "0.4.0.127.0.7.1.1.4.1.4", "1.2.840.113549.1.1.12"}},
      {"2.16.840.1.101.3.4.2.3", {"1.2.840.10045.4.3.4", "0.4.0.127.0.7.1.1.4.1.5", "1.2.840.113549.1.1.13"}},
  };
  for (const auto& r : kRows)
    if (InSet(oid, r.signatures)) return r.hash;
  return nullptr;
}

const char* EcdsaBySize(uint64_t xLength) {
  switch ((xLength / 2 * 2) * 8) {
    case 160: return "1.2.840.10045.4.1";
    case 224: return "1.2.840.10045.4.3.1";
    case 256: return "1.2.840.10045.4.3.2";
    case 384: return "1.2.840.10045.4.3.3";
    case 512: return "1.2.840.10045.4.3.4";
    default: return nullptr;
  }
}

std::string Indent() { return RFIDLog_IndentText(); }
std::string Utf8(const std::u16string& s) { return RFIDUtils::ToUtf8String(s); }
std::string Bytes(const ASN_DER_Value& v) { return std::string(reinterpret_cast<const char*>(v.value), v.valueLength); }
int32_t Len(uint64_t n) { return static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n); }

void LogLine(const char* label, const uint8_t* bytes, uint64_t count) {
  RFIDLog_Printf(0, bytes, Len(count), "%s%s", Indent().c_str(), label);
}

// A holder of a key number that the key object takes over.
struct Number {
  RFIDBigNum* holder;
  explicit Number(const ASN_DER_Value& v) : holder(RFIDBigNum_FromBuffer(v.value, v.valueLength)) {}
  ~Number() { RFIDBigNum_Free(holder); }
  void Handed() { holder->borrowed = 1; }
};

int32_t Run(VerifySignatureAlgorithm& algorithm, uint64_t& signatureLength, uint8_t* signature, uint64_t dataLength,
            const uint8_t* data, const TASN_SubjectPublicKeyInfo* key, uint64_t inheritedLength,
            const uint8_t* inherited, bool& familyKnown) {
  if (key == nullptr || signature == nullptr || signatureLength == 0 || data == nullptr || dataLength == 0)
    return static_cast<int32_t>(errLDS_Auth_Error);
  std::string working(reinterpret_cast<const char*>(signature), signatureLength);
  std::string digest;
  const Family keyFamily = KeyFamily(key->algorithm);
  if (RFIDLog_IsOn()) {
    RFIDLog_Printf(0, nullptr, 0, "%s      Public Key Algorithm:  %s (%s)", Indent().c_str(),
                   Utf8(RFIDUtils::OidToName(key->algorithm)).c_str(), key->algorithm != nullptr ? key->algorithm : "");
    LogLine("                parameters:", key->parameters, key->parametersLength);
    LogLine("      Public Key          :", key->publicKey, key->publicKeyLength);
  }
  if (keyFamily == Family::None) return static_cast<int32_t>(errLDS_Auth_UnsupportedPublicKeyAlgorithm);
  familyKnown = true;

  // The key and its parameters.
  TASN_IntegerPair rsaKey;
  TASN_PublicValue dsaY;
  TASN_DSAParameters dsaParameters;
  TASN_ECPoint point;
  TASN_KeyParameters ecParameters;
  std::string parametersDer;
  if (keyFamily == Family::Rsa) {
    rsaKey.Init(key->publicKey, key->publicKeyLength);
    if (rsaKey.status != ASN_DER_Buffer::StatusGood) return static_cast<int32_t>(errLDS_Auth_PublicKeyDataInvalid);
  } else if (keyFamily == Family::Dsa) {
    dsaY.Init(key->publicKey, key->publicKeyLength);
    if (dsaY.status != ASN_DER_Buffer::StatusGood) return static_cast<int32_t>(errLDS_Auth_PublicKeyDataInvalid);
    auto parse = [&](const uint8_t* bytes, uint64_t count) {
      dsaParameters.Free();
      dsaParameters.p.reset();
      dsaParameters.q.reset();
      dsaParameters.g.reset();
      dsaParameters.status = ASN_DER_Buffer::StatusGood;
      if (bytes == nullptr || count == 0) {
        dsaParameters.status = ASN_DER_StatusUnexpectedData;
        return;
      }
      dsaParameters.InitFromBytes(bytes, count, false);
      dsaParameters.Parse();
    };
    parse(key->parameters, key->parametersLength);
    if (dsaParameters.status != ASN_DER_Buffer::StatusGood && inherited != nullptr && inheritedLength != 0)
      parse(inherited, inheritedLength);
    // Logged before the check, so that parameters that do not parse show
    // their error line.
    dsaParameters.Dump();
    if (dsaParameters.status != ASN_DER_Buffer::StatusGood)
      return static_cast<int32_t>(errLDS_Auth_AlgorithmParametersDataInvalid);
    parametersDer.assign(reinterpret_cast<const char*>(dsaParameters.data), dsaParameters.length);
  } else {
    point.InitFromBytes(key->publicKey, key->publicKeyLength, false);
    point.pointLength = key->publicKeyLength;
    point.Decode();
    if (point.status != ASN_DER_Buffer::StatusGood || !point.x)
      return static_cast<int32_t>(errLDS_Auth_PublicKeyDataInvalid);
    point.Dump("Public Key");
    auto parse = [&](const uint8_t* bytes, uint64_t count) {
      ecParameters.Free();
      ecParameters.implicitlyCA = 0;
      ecParameters.status = ASN_DER_Buffer::StatusGood;
      if (bytes == nullptr || count == 0) {
        ecParameters.status = ASN_DER_StatusUnexpectedData;
        return;
      }
      ecParameters.InitFromData(bytes, count, false, -1);
    };
    parse(key->parameters, key->parametersLength);
    if (ecParameters.status != ASN_DER_Buffer::StatusGood && inherited != nullptr && inheritedLength != 0)
      parse(inherited, inheritedLength);
    ecParameters.Dump();
    if (ecParameters.status != ASN_DER_Buffer::StatusGood)
      return static_cast<int32_t>(errLDS_Auth_AlgorithmParametersDataInvalid);
    if (ecParameters.implicitlyCA != 0) return static_cast<int32_t>(errLDS_Auth_AlgorithmParametersNotDefined);
    if (ecParameters.namedCurve) {
      size_t n = 0;
      const uint8_t* explicitForm = RFIDUtils::GetNamedCurveParameters(ecParameters.namedCurve->OidText(), &n);
      if (explicitForm == nullptr) return static_cast<int32_t>(errLDS_Auth_AlgorithmParametersNotDefined);
      parse(explicitForm, n);
      ecParameters.Dump();
      if (ecParameters.status != ASN_DER_Buffer::StatusGood || ecParameters.namedCurve)
        return static_cast<int32_t>(errLDS_Auth_AlgorithmParametersNotDefined);
    }
    const char* fieldType = ecParameters.fieldId && ecParameters.fieldId->fieldType
                                ? ecParameters.fieldId->fieldType->OidText()
                                : nullptr;
    if (fieldType == nullptr || std::strcmp(fieldType, "1.2.840.10045.1.1") != 0)
      return static_cast<int32_t>(errLDS_Auth_UnsupportedPublicKeyAlgorithm);
    parametersDer.assign(reinterpret_cast<const char*>(ecParameters.data), ecParameters.length);
    if (algorithm.algorithm == nullptr) algorithm.algorithm = EcdsaBySize(point.x->valueLength);
  }

  // The signature algorithm.
  const char* oid = algorithm.algorithm;
  const Family signatureFamily = SignatureFamily(oid);
  const bool pss = oid != nullptr && std::strcmp(oid, "1.2.840.113549.1.1.10") == 0;
  if (RFIDLog_IsOn()) {
    RFIDLog_Printf(0, nullptr, 0, "%s      Signature Algorithm :  %s (%s)", Indent().c_str(),
                   Utf8(RFIDUtils::OidToName(oid)).c_str(), oid != nullptr ? oid : "");
    if (algorithm.parameters != nullptr && algorithm.parametersLength != 0)
      LogLine("                parameters:", algorithm.parameters, algorithm.parametersLength);
    else
      RFIDLog_Printf(0, nullptr, 0, "%s  --------------------------------------------------------\n",
                     Indent().c_str());
  }
  if (signatureFamily == Family::None) return static_cast<int32_t>(errLDS_Auth_UnsupportedSignatureAlgorithm);
  if (signatureFamily != keyFamily) return static_cast<int32_t>(errLDS_Auth_MessedAlgorithms);

  TASN_RSASSAPSSParameters pssParameters;
  const char* hash = HashForSignature(oid);
  if (signatureFamily == Family::Rsa) {
    if (pss) {
      pssParameters.InitFromBytes(algorithm.parameters, algorithm.parametersLength, false);
      pssParameters.Parse();
      if (pssParameters.status != ASN_DER_Buffer::StatusGood)
        return static_cast<int32_t>(errLDS_Auth_AlgorithmParametersDataInvalid);
      pssParameters.Dump();
      hash = pssParameters.hashAlgorithm ? pssParameters.hashAlgorithm->algorithm : nullptr;
    }
    const ASN_DER_Value& n = *rsaKey.first;
    if (signatureLength == n.valueLength + 1 && signature[0] == 0x00) {
      std::memmove(signature, signature + 1, signatureLength - 1);
      --signatureLength;
      working.erase(0, 1);
    }
    if (working.size() > n.valueLength) return static_cast<int32_t>(errLDS_Auth_SignatureDataIncorrect);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const uint8_t*>(working.data()), static_cast<int>(working.size()), nullptr);
    BIGNUM* modulus = BN_bin2bn(n.value, static_cast<int>(n.valueLength), nullptr);
    const bool inRange = s != nullptr && modulus != nullptr && !BN_is_zero(s) && BN_cmp(s, modulus) < 0;
    BN_free(s);
    BN_free(modulus);
    if (!inRange) return static_cast<int32_t>(errLDS_Auth_SignatureDataIncorrect);
    // The scheme reads a signature of the modulus size.
    working.insert(0, n.valueLength - working.size(), '\0');
  } else {
    TASN_IntegerPair pair;
    pair.InitSignature(reinterpret_cast<const uint8_t*>(working.data()), working.size());
    // Bytes after the SEQUENCE refuse the signature instead of being dropped
    // by the re-encoding below: a signature carrying more than its two
    // INTEGERs is not the one that was made, and the crypto library refuses
    // trailing data in a DER signature as well (hardening).
    if (pair.status != ASN_DER_Buffer::StatusGood || pair.tree == nullptr ||
        pair.tree->totalSize != working.size())
      return static_cast<int32_t>(errLDS_Auth_SignatureDataInvalid);
    // The INTEGER setter writes an unsigned magnitude minimally.
    auto integer = [](const ASN_DER_Value& v) { return Bytes(v); };
    ASN_DER_ECDSA_Signature encoded;
    encoded.children[0].SetValue(integer(*pair.first));
    encoded.children[1].SetValue(integer(*pair.second));
    working = encoded.encoding;
  }

  if (!RFIDUtils::IsDigestAlgorithm(hash)) return static_cast<int32_t>(errLDS_Auth_UnsupportedDigestAlgorithm);
  RFIDUtils::DigestOfDataToString(hash, data, dataLength, digest);

  bool valid = false;
  const std::string signedData(reinterpret_cast<const char*>(data), dataLength);
  if (signatureFamily == Family::Rsa) {
    TCrypto_Scheme_RSA scheme(oid);
    if (pss) {
      const uint32_t salt = pssParameters.saltLength ? pssParameters.saltLength->GetInt32() : 20;
      // The salt length of the parameters is taken as it stands: a
      // signature made with no salt is checked with none.
      scheme.SetPssParameters(hash, salt, true);
    }
    scheme.SetDigestAlgorithm(hash);
    Number n(*rsaKey.first), e(*rsaKey.second);
    if (scheme.SetKey(n.holder, e.holder, nullptr) == 0) return static_cast<int32_t>(errLDS_Auth_PublicKeyDataInvalid);
    n.Handed();
    e.Handed();
    valid = scheme.Verify(working, signedData, digest);
  } else if (signatureFamily == Family::Dsa) {
    TCrypto_Scheme_DSA scheme(oid, parametersDer);
    scheme.SetDigestAlgorithm(hash);
    Number y(dsaY);
    if (scheme.SetKey(y.holder, nullptr) == 0) return static_cast<int32_t>(errLDS_Auth_PublicKeyDataInvalid);
    y.Handed();
    valid = scheme.Verify(working, signedData, digest);
  } else {
    TCrypto_Scheme_ECDSA scheme(oid, parametersDer);
    scheme.SetDigestAlgorithm(hash);
    const std::string publicPoint(reinterpret_cast<const char*>(key->publicKey), key->publicKeyLength);
    if (!scheme.LoadKey(parametersDer, publicPoint, std::string()))
      return static_cast<int32_t>(errLDS_Auth_PublicKeyDataInvalid);
    valid = scheme.Verify(working, signedData, digest);
  }
  if (RFIDLog_IsOn()) {
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    LogLine("      Message Digest      :", reinterpret_cast<const uint8_t*>(digest.data()), digest.size());
  }
  return valid ? ASN_DER_Buffer::StatusGood : static_cast<int32_t>(errLDS_Auth_SignatureCheckFailed);
}

}  // namespace

int32_t VerifySignature(VerifySignatureAlgorithm signatureAlgorithm, uint64_t& signatureLength, uint8_t* signature,
                        uint64_t dataLength, const uint8_t* data, const TASN_SubjectPublicKeyInfo* key,
                        uint64_t inheritedLength, const uint8_t* inherited) {
  TRFIDLogScope scope(u"RFID --- VerifySignature()");
  bool familyKnown = false;
  const int32_t result = Run(signatureAlgorithm, signatureLength, signature, dataLength, data, key, inheritedLength,
                             inherited, familyKnown);
  if (familyKnown && RFIDLog_IsOn()) {
    const std::string line(84, '=');
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), line.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s Signature %s", Indent().c_str(),
                   result == ASN_DER_Buffer::StatusGood ? "is VALID" : "check FAILED");
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), line.c_str());
  }
  return result;
}
