// Algorithm parameter records.
#include "RFIDSDKLib/asn_parameters.h"

#include <algorithm>

#include "RFIDSDKLib/rfid_log.h"

namespace {

constexpr int32_t kGood = ASN_DER_Buffer::StatusGood;
constexpr int32_t kBad = ASN_DER_StatusUnexpectedData;

enum class Kind { Integer, OctetString, BitString, Oid };

ASN_DER_ValuePtr Decode(const ASN_DER_Node* node, Kind kind) {
  auto v = std::make_unique<ASN_DER_Value>();
  v->InitFromNode(node, true);
  switch (kind) {
    case Kind::Integer: v->DecodeInteger(false); break;
    case Kind::OctetString: v->DecodeOctetString(false); break;
    case Kind::BitString: v->DecodeBitString(false); break;
    case Kind::Oid: v->DecodeObjectIdentifier(false); break;
  }
  return v;
}

bool Good(const ASN_DER_ValuePtr& v) { return v && v->status == kGood; }

// An INTEGER value made from fixed bytes (the defaults).
ASN_DER_ValuePtr FromBytes(const uint8_t* bytes, size_t count, Kind kind) {
  auto holder = std::make_unique<ASN_DER_Value>();
  holder->InitFromBytes(bytes, count, true);
  holder->Parse();
  switch (kind) {
    case Kind::Integer: holder->DecodeInteger(false); break;
    default: break;
  }
  return holder;
}

std::unique_ptr<TASN_AlgorithmIdentifier> Algorithm(const uint8_t* bytes, size_t count) {
  auto a = std::make_unique<TASN_AlgorithmIdentifier>();
  a->InitFromBytes(bytes, count, true);
  a->Parse();
  a->DecodeParameters();
  return a;
}

std::unique_ptr<TASN_AlgorithmIdentifier> Algorithm(const ASN_DER_Node* node) {
  auto a = std::make_unique<TASN_AlgorithmIdentifier>();
  a->InitFromNode(node, true);
  a->DecodeParameters();
  return a;
}

// Tag bytes of the universal types read here.
constexpr uint8_t kSequence = 0x30, kNull = 0x05, kOid = 0x06, kOctetString = 0x04;

bool IsType(const ASN_DER_Node* n, uint8_t tag) {
  return n != nullptr && n->status == ASN_DER_Good && n->identifierLength == 1 && n->start != nullptr &&
         n->start[0] == tag;
}

// An unsigned big-endian number given as raw bytes.
ASN_DER_ValuePtr RawValue(const uint8_t* bytes, uint64_t count) {
  auto v = std::make_unique<ASN_DER_Value>();
  v->value = new uint8_t[count == 0 ? 1 : count];
  std::copy(bytes, bytes + count, v->value);
  v->valueLength = count;
  v->ownsValue = 1;
  return v;
}

const uint8_t kSha1Id[] = {0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00};
const uint8_t kMgf1Sha1[] = {0x30, 0x16, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01,
                             0x08, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00};
const uint8_t kSalt20[] = {0x02, 0x01, 0x14};
const uint8_t kOne[] = {0x02, 0x01, 0x01};

}  // namespace

void TASN_RSASSAPSSParameters::Parse() {
  status = kGood;
  if (data != nullptr && length > 0) {
    if (tree == nullptr) ASN_DER_Buffer::Parse();
    if (tree == nullptr || !(IsType(tree, kSequence) || IsType(tree, kNull)) ||
        tree->childCount > 4) {
      status = kBad;
      return;
    }
    for (uint64_t i = 0; i < tree->childCount; ++i) {
      const ASN_DER_Node& e = tree->children[i];
      const uint8_t first = e.start[0];
      if (first < 0xA0 || first > 0xBF || e.childCount < 1) {
        status = kBad;
        break;
      }
      const ASN_DER_Node* inner = &e.children[0];
      int32_t elementStatus = kGood;
      switch (first & 0x1F) {
        case 0:
          hashAlgorithm = Algorithm(inner);
          elementStatus = hashAlgorithm->status;
          break;
        case 1:
          maskGenAlgorithm = Algorithm(inner);
          elementStatus = maskGenAlgorithm->status;
          if (elementStatus == kGood) {
            if (maskGenAlgorithm->parameters != nullptr)
              maskHashAlgorithm = Algorithm(maskGenAlgorithm->parameters, maskGenAlgorithm->parametersLength);
            elementStatus = maskHashAlgorithm ? maskHashAlgorithm->status : kBad;
          }
          break;
        case 2:
          saltLength = Decode(inner, Kind::Integer);
          elementStatus = saltLength->status;
          break;
        case 3:
          trailerField = Decode(inner, Kind::Integer);
          elementStatus = trailerField->status;
          break;
        default: break;
      }
      if (elementStatus != kGood) {
        status = elementStatus;
        return;
      }
    }
  }
  if (!hashAlgorithm) hashAlgorithm = Algorithm(kSha1Id, sizeof kSha1Id);
  if (!maskGenAlgorithm) maskGenAlgorithm = Algorithm(kMgf1Sha1, sizeof kMgf1Sha1);
  if (!maskHashAlgorithm) maskHashAlgorithm = Algorithm(kSha1Id, sizeof kSha1Id);
  if (!saltLength) saltLength = FromBytes(kSalt20, sizeof kSalt20, Kind::Integer);
  if (!trailerField) trailerField = FromBytes(kOne, sizeof kOne, Kind::Integer);
}

void TASN_DSAParameters::Parse() {
  if (tree == nullptr) ASN_DER_Buffer::Parse();
  if (!IsType(tree, kSequence) || tree->childCount != 3) {
    status = kBad;
    return;
  }
  p = Decode(&tree->children[0], Kind::Integer);
  q = Decode(&tree->children[1], Kind::Integer);
  g = Decode(&tree->children[2], Kind::Integer);
  status = Good(p) && Good(q) && Good(g) ? kGood : kBad;
}

void TASN_ECPoint::Decode() {
  const uint8_t* bytes = data;
  uint64_t count = pointLength;
  if (fromOctetString != 0) {
    if (tree == nullptr || tree->value == nullptr) {
      status = kBad;
      return;
    }
    bytes = tree->value;
    count = tree->valueLength;
  }
  if (bytes == nullptr || count == 0 || bytes[0] != 0x04 || count % 2 == 0 || count >= 512) {
    status = kBad;
    return;
  }
  const uint64_t half = (count - 1) / 2;
  x = RawValue(bytes + 1, half);
  y = RawValue(bytes + 1 + half, half);
  status = Good(x) && Good(y) ? kGood : kBad;
}

void TASN_ECFieldID::Parse() {
  if (tree == nullptr) ASN_DER_Buffer::Parse();
  if (!IsType(tree, kSequence) || tree->childCount < 1 || tree->childCount > 2) {
    status = kBad;
    return;
  }
  fieldType = Decode(&tree->children[0], Kind::Oid);
  if (!Good(fieldType) || tree->childCount < 2) {
    status = kBad;
    return;
  }
  const std::string type = fieldType->OidText() != nullptr ? fieldType->OidText() : "";
  const ASN_DER_Node* second = &tree->children[1];
  status = kBad;
  if (type == "1.2.840.10045.1.1") {
    p = Decode(second, Kind::Integer);
    if (Good(p)) status = kGood;
  } else if (type == "1.2.840.10045.1.2") {
    if (!IsType(second, kSequence) || second->childCount != 3) return;
    m = Decode(&second->children[0], Kind::Integer);
    basis = Decode(&second->children[1], Kind::Oid);
    if (!Good(m) || !Good(basis)) return;
    // The basis OIDs of X9.62 / RFC 3279 are 1.2.840.10045.1.2.3.{1,2,3}
    // (gnBasis, tpBasis, ppBasis); the .1.2.1.x forms are accepted as well.
    const std::string b = basis->OidText() != nullptr ? basis->OidText() : "";
    const ASN_DER_Node* params = &second->children[2];
    if (b == "1.2.840.10045.1.2.3.1" || b == "1.2.840.10045.1.2.1.1") {
      if (IsType(params, kNull)) status = kGood;
    } else if (b == "1.2.840.10045.1.2.3.2" || b == "1.2.840.10045.1.2.1.2") {
      k = Decode(params, Kind::Integer);
      if (Good(k)) status = kGood;
    } else if (b == "1.2.840.10045.1.2.3.3" || b == "1.2.840.10045.1.2.1.3") {
      if (!IsType(params, kSequence) || params->childCount != 3) return;
      k1 = Decode(&params->children[0], Kind::Integer);
      k2 = Decode(&params->children[1], Kind::Integer);
      k3 = Decode(&params->children[2], Kind::Integer);
      if (Good(k1) && Good(k2) && Good(k3)) status = kGood;
    }
  }
}

void TASN_ECCurve::Parse() {
  if (tree == nullptr) ASN_DER_Buffer::Parse();
  if (!IsType(tree, kSequence) || tree->childCount < 2 || tree->childCount > 3) {
    status = kBad;
    return;
  }
  a = Decode(&tree->children[0], Kind::OctetString);
  b = Decode(&tree->children[1], Kind::OctetString);
  bool ok = Good(a) && Good(b);
  if (tree->childCount == 3) {
    seed = Decode(&tree->children[2], Kind::BitString);
    ok = ok && Good(seed);
  }
  status = ok ? kGood : kBad;
}

void TASN_KeyParameters::InitFromData(const uint8_t* bytes, uint64_t count, bool copy, int32_t standardized) {
  InitFromBytes(bytes, count, copy);
  standardizedId = standardized;
  ASN_DER_Buffer::Parse();
  Parse();
}

void TASN_KeyParameters::InitFromAlgorithm(const TASN_AlgorithmIdentifier& algorithm) {
  InitFromData(algorithm.parameters, algorithm.parametersLength, false, -1);
}

void TASN_KeyParameters::Parse() {
  if (tree == nullptr || tree->status != ASN_DER_Good) {
    status = kBad;
    return;
  }
  if (IsType(tree, kNull)) {
    implicitlyCA = 1;
    status = kGood;
    return;
  }
  if (IsType(tree, kOid)) {
    namedCurve = Decode(tree, Kind::Oid);
    status = Good(namedCurve) ? kGood : kBad;
    return;
  }
  if (!IsType(tree, kSequence) || tree->childCount < 5 || tree->childCount > 6) {
    status = kBad;
    return;
  }
  version = Decode(&tree->children[0], Kind::Integer);
  fieldId = std::make_unique<TASN_ECFieldID>();
  fieldId->InitFromNode(&tree->children[1], true);
  fieldId->Parse();
  curve = std::make_unique<TASN_ECCurve>();
  curve->InitFromNode(&tree->children[2], true);
  curve->Parse();
  basePoint = std::make_unique<TASN_ECPoint>();
  basePoint->InitFromNode(&tree->children[3], true);
  basePoint->fromOctetString = 1;
  basePoint->pointLength = tree->children[3].valueLength;
  if (IsType(&tree->children[3], kOctetString))
    basePoint->Decode();
  else
    basePoint->status = kBad;
  order = Decode(&tree->children[4], Kind::Integer);
  cofactor = tree->childCount == 6 ? Decode(&tree->children[5], Kind::Integer)
                                   : FromBytes(kOne, sizeof kOne, Kind::Integer);
  status = Good(version) && fieldId->status == kGood && curve->status == kGood && basePoint->status == kGood &&
                   Good(order) && Good(cofactor)
               ? kGood
               : kBad;
}

void TASN_KeyParameters::Free() {
  namedCurve.reset();
  version.reset();
  fieldId.reset();
  curve.reset();
  basePoint.reset();
  order.reset();
  cofactor.reset();
  ASN_DER_Buffer::Free();
}

void TASN_DHParameters::Parse() {
  if (tree == nullptr) ASN_DER_Buffer::Parse();
  if (!IsType(tree, kSequence) || tree->childCount < 2 || tree->childCount > 3) {
    status = kBad;
    return;
  }
  p = Decode(&tree->children[0], Kind::Integer);
  g = Decode(&tree->children[1], Kind::Integer);
  bool ok = Good(p) && Good(g);
  if (tree->childCount == 3) {
    privateValueLength = Decode(&tree->children[2], Kind::Integer);
    ok = ok && Good(privateValueLength);
  }
  status = ok ? kGood : kBad;
}

void TASN_DHDomainParameters::Parse() {
  if (tree == nullptr) ASN_DER_Buffer::Parse();
  if (!IsType(tree, kSequence) || tree->childCount < 3 || tree->childCount > 5) {
    status = kBad;
    return;
  }
  p = Decode(&tree->children[0], Kind::Integer);
  g = Decode(&tree->children[1], Kind::Integer);
  q = Decode(&tree->children[2], Kind::Integer);
  status = Good(p) && Good(g) && Good(q) ? kGood : kBad;
}

void TASN_PublicValue::Init(const uint8_t* bytes, uint64_t count) {
  InitFromBytes(bytes, count, false);
  Parse();
  DecodeInteger(false);
}

void TASN_IntegerPair::Init(const uint8_t* bytes, uint64_t count) {
  InitFromBytes(bytes, count, false);
  ASN_DER_Buffer::Parse();
  if (!IsType(tree, kSequence) || tree->childCount != 2) {
    status = kBad;
    return;
  }
  first = Decode(&tree->children[0], Kind::Integer);
  second = Decode(&tree->children[1], Kind::Integer);
  status = Good(first) && Good(second) ? kGood : kBad;
}

void TASN_IntegerPair::InitSignature(const uint8_t* bytes, uint64_t count) {
  TRFIDLogScope scope(u"--------  Parsing DSA/ECDSA Signature");
  Init(bytes, count);
  if (status != kGood) {
    scope.errorText = u"unexpected data";
    return;
  }
  RFIDLog_Printf(0, first->value, static_cast<int32_t>(first->valueLength), "%s      R  :", RFIDLog_IndentText().c_str());
  RFIDLog_Printf(0, second->value, static_cast<int32_t>(second->valueLength), "%s      S  :",
                 RFIDLog_IndentText().c_str());
}

void TASN_IntegerPair::Release() {
  first.reset();
  second.reset();
  ASN_DER_Buffer::Release();
}

const char* ASN_StandardizedDomainParameterText(int32_t id) {
  static const char* const kTexts[] = {"1024-bit MODP Group with 160-bit Prime Order Subgroup",
                                       "2048-bit MODP Group with 224-bit Prime Order Subgroup",
                                       "2048-bit MODP Group with 256-bit Prime Order Subgroup",
                                       "", "", "", "", "",
                                       "NIST P-192 (secp192r1)",
                                       "Brainpool P192r1",
                                       "NIST P-224 (secp224r1)",
                                       "Brainpool P224r1",
                                       "NIST P-256 (secp256r1)",
                                       "Brainpool P256r1",
                                       "Brainpool P320r1",
                                       "NIST P-384 (secp384r1)",
                                       "Brainpool P384r1",
                                       "Brainpool P512r1",
                                       "NIST P-521 (secp521r1)"};
  if (id < 0 || id > 18) return "";
  return kTexts[id];
}
