// Typed DER objects and their builders.
#include "RFIDSDKLib/asn_der_objects.h"

#include "RFIDSDKLib/asn_records.h"

namespace {

constexpr uint8_t kUniversal = 0x00;
constexpr uint8_t kContext = 0x80;

void Sequence(ASN_DER_Object& o, const char* kind) {
  o.valueType = ASN_DER_Sequence;
  o.className = kind;
  o.UpdateEncoding(kUniversal, ASN_DER_Object::NoTagNumber, 0);
}

void AddValue(ASN_DER_Object& parent, int16_t type, const std::string& bytes, uint8_t unused = 0) {
  ASN_DER_Object element(type, kUniversal, ASN_DER_Object::NoTagNumber, 0);
  element.SetValue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), unused);
  parent.AddChild(element);
}

// A copy of `o` tagged [number] EXPLICIT.
ASN_DER_Object Explicit(const ASN_DER_Object& o, uint8_t number) {
  ASN_DER_Object tagged(o);
  tagged.parent = nullptr;
  tagged.UpdateEncoding(kContext, number, 0);
  return tagged;
}

void LoadDer(ASN_DER_Object& o, const std::string& der, const char* kind) {
  ASN_DER_Node node{};
  if (ASN_DER_Node_Parse(&node, reinterpret_cast<const uint8_t*>(der.data()), der.size()) == ASN_DER_Good)
    o.LoadFromNode(node);
  ASN_DER_Node_Free(&node);
  o.className = kind;
}

}  // namespace

ASN_DER_ObjectIdentifier::ASN_DER_ObjectIdentifier(const char* oid)
    : ASN_DER_Object(ASN_DER_ObjectIdentifierType, kUniversal, NoTagNumber, 0) {
  className = "ASN_DER_ObjectIdentifier";
  SetObjectIdentifier(oid);
}

ASN_DER_Integer::ASN_DER_Integer() : ASN_DER_Object(ASN_DER_IntegerType, kUniversal, NoTagNumber, 0) {
  className = "ASN_DER_Integer";
}
ASN_DER_Integer::ASN_DER_Integer(const std::string& bytes) : ASN_DER_Integer() { SetValue(bytes); }

ASN_DER_Null::ASN_DER_Null() : ASN_DER_Object(ASN_DER_NullType, kUniversal, NoTagNumber, 0) {
  className = "ASN_DER_Null";
}

ASN_DER_BitString::ASN_DER_BitString(const std::string& bits, uint8_t unusedBits)
    : ASN_DER_Object(ASN_DER_BitStringType, kUniversal, NoTagNumber, 0) {
  className = "ASN_DER_BitString";
  SetValue(reinterpret_cast<const uint8_t*>(bits.data()), bits.size(), unusedBits);
  if (bits.empty()) {
    value.assign(1, static_cast<char>(unusedBits));
    Refresh();
  }
}

ASN_DER_OctetString::ASN_DER_OctetString(const std::string& bytes)
    : ASN_DER_Object(ASN_DER_OctetStringType, kUniversal, NoTagNumber, 0) {
  className = "ASN_DER_OctetString";
  SetValue(bytes);
}

ASN_DER_AlgorithmIdentifier::ASN_DER_AlgorithmIdentifier(const char* oid) {
  Sequence(*this, "ASN_DER_AlgorithmIdentifier");
  class ASN_DER_ObjectIdentifier algorithm(oid);
  AddChild(algorithm);
}

ASN_DER_SubjectPublicKeyInfo::ASN_DER_SubjectPublicKeyInfo(const char* algorithmOid, const ASN_DER_Object& key) {
  Sequence(*this, "ASN_DER_SubjectPublicKeyInfo");
  class ASN_DER_AlgorithmIdentifier algorithm(algorithmOid);
  AddChild(algorithm);
  AddValue(*this, ASN_DER_BitStringType, key.encoding, 0);
}

ASN_DER_RSA_PublicKey::ASN_DER_RSA_PublicKey(const std::string& modulus, const std::string& exponent) {
  Sequence(*this, "ASN_DER_RSA_PublicKey");
  AddValue(*this, ASN_DER_IntegerType, modulus);
  AddValue(*this, ASN_DER_IntegerType, exponent);
}

ASN_DER_RSA_PrivateKey::ASN_DER_RSA_PrivateKey() {
  Sequence(*this, "ASN_DER_RSA_PrivateKey");
  AddValue(*this, ASN_DER_IntegerType, std::string(1, '\0'));
  for (int i = 0; i < 8; ++i) AddValue(*this, ASN_DER_IntegerType, std::string());
}

ASN_DER_PrivateKeyInfo::ASN_DER_PrivateKeyInfo(const ASN_DER_Object& key, const ASN_DER_Object& algorithm) {
  Sequence(*this, "ASN_DER_PrivateKeyInfo");
  AddValue(*this, ASN_DER_IntegerType, std::string(1, '\0'));
  ASN_DER_Object algorithmCopy(algorithm);
  algorithmCopy.parent = nullptr;
  AddChild(algorithmCopy);
  AddValue(*this, ASN_DER_OctetStringType, key.encoding);
}

ASN_DER_ECDSA_Signature::ASN_DER_ECDSA_Signature() {
  Sequence(*this, "ASN_DER_ECDSA_Signature");
  AddValue(*this, ASN_DER_IntegerType, std::string());
  AddValue(*this, ASN_DER_IntegerType, std::string());
}

namespace {
constexpr char kSha1[] = "1.3.14.3.2.26";
constexpr char kMgf1[] = "1.2.840.113549.1.1.8";
}  // namespace

ASN_DER_RSASSA_PSS_Parameters::ASN_DER_RSASSA_PSS_Parameters(const char* hashOid, uint8_t saltLength) {
  Sequence(*this, "ASN_DER_RSASSA_PSS_Parameters");
  const std::string hash = hashOid != nullptr ? hashOid : kSha1;
  if (hash != kSha1) {
    class ASN_DER_AlgorithmIdentifier hashAlgorithm(hash.c_str());
    ASN_DER_Null null;
    hashAlgorithm.AddChild(null);
    ASN_DER_Object hashTagged = Explicit(hashAlgorithm, 0);
    AddChild(hashTagged);
    class ASN_DER_AlgorithmIdentifier mgf(kMgf1);
    mgf.AddChild(hashAlgorithm);
    ASN_DER_Object mgfTagged = Explicit(mgf, 1);
    AddChild(mgfTagged);
  }
  if (saltLength != 20) {
    ASN_DER_Integer salt(std::string(1, static_cast<char>(saltLength)));
    ASN_DER_Object saltTagged = Explicit(salt, 2);
    AddChild(saltTagged);
  }
}

std::string ASN_DER_RSASSA_PSS_Parameters::GetHashAlgorithm() const {
  for (const ASN_DER_Object& child : children) {
    if (child.tagNumber != 0 || child.children.empty()) continue;
    const ASN_DER_Object& first = child.children[0];
    if (first.valueType != ASN_DER_ObjectIdentifierType || first.value.empty()) break;
    return asn_der::oidText(reinterpret_cast<const uint8_t*>(first.value.data()), first.value.size());
  }
  return kSha1;
}

ASN_DER_DSA_Parameters::ASN_DER_DSA_Parameters(const std::string& der) { LoadDer(*this, der, "ASN_DER_DSA_Parameters"); }
ASN_DER_ECDSA_Parameters::ASN_DER_ECDSA_Parameters(const std::string& der) {
  LoadDer(*this, der, "ASN_DER_ECDSA_Parameters");
}
ASN_DER_ECDSA_PrivateKey::ASN_DER_ECDSA_PrivateKey(const std::string& der) {
  LoadDer(*this, der, "ASN_DER_ECDSA_PrivateKey");
}
ASN_DER_ImageDataBlock::ASN_DER_ImageDataBlock(const ASN_DER_Node& node) {
  LoadFromNode(node);
  className = "ASN_DER_ImageDataBlock";
}
