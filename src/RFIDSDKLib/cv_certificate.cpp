// Card-verifiable certificates, their keys, chains and the EAC store's
// in-memory part.
#include "RFIDSDKLib/cv_certificate.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "RFIDSDKLib/asn_parameters.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "dochelpers/der/der_object.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBadShape = 0x80000003u;
constexpr uint32_t kNoNode = 0x80000001u;

std::string Indent() { return RFIDLog_IndentText(); }

bool Ok(const ASN_DER_Node* n) { return n != nullptr && n->start != nullptr && n->status == ASN_DER_Good; }

// The identifier octets (1 to 4) as one big-endian number.
uint32_t TagBytes(const ASN_DER_Node* n) {
  if (!Ok(n)) return 0;
  uint32_t tag = 0;
  for (uint8_t i = 0; i < n->identifierLength && i < 4; ++i) tag = tag << 8 | n->start[i];
  return tag;
}

Bytes ValueOf(const ASN_DER_Node* n) {
  if (!Ok(n) || n->value == nullptr) return {};
  return Bytes(n->value, n->value + n->valueLength);
}

// Unsigned integer contents with the leading zero byte dropped; false when
// empty.
bool UnsignedValue(const ASN_DER_Node* n, Bytes& out) {
  out = ValueOf(n);
  if (out.empty()) return false;
  if (out.size() > 1 && out[0] == 0) out.erase(out.begin());
  return true;
}

std::string OidText(const ASN_DER_Node* n) {
  if (!Ok(n) || n->start[0] != 0x06) return {};
  uint64_t size = 0;
  if (ASN_DER_Node_GetObjectIdentifier(n, ASN_DER_CheckUniversalPrimitive, nullptr, &size) != ASN_DER_BufferTooSmall ||
      size == 0)
    return {};
  std::vector<char> text(static_cast<size_t>(size));
  if (ASN_DER_Node_GetObjectIdentifier(n, ASN_DER_CheckUniversalPrimitive, text.data(), &size) != ASN_DER_Good)
    return {};
  return std::string(text.data());
}

void LogBytes(const Bytes& b, const char* format) {
  RFIDLog_Printf(0, b.data(), static_cast<int32_t>(b.size()), format, Indent().c_str());
}

void AppendLength(Bytes& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
}

Bytes Tlv(uint8_t tag, const Bytes& value) {
  Bytes out{tag};
  AppendLength(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// DER INTEGER contents of an unsigned value.
Bytes IntegerContents(Bytes v) {
  while (v.size() > 1 && v[0] == 0 && (v[1] & 0x80) == 0) v.erase(v.begin());
  if (v.empty()) v.push_back(0);
  if (v[0] & 0x80) v.insert(v.begin(), 0);
  return v;
}

const char* TerminalTypeText(int32_t type) {
  switch (type) {
    case 1: return "Inspection System";
    case 2: return "Authentication Terminal";
    case 3: return "Signature Terminal";
    case 4: return "Unauthenticated Terminal";
    default: return "<undefined>";
  }
}

const char* KindText(int32_t kind) {
  static const char* names[] = {"CVCA", "CVCA-Link", "DV", "IS", "AT", "ST"};
  return kind >= 1 && kind <= 6 ? names[kind - 1] : "<undefined>";
}

bool IsOneOf(const std::string& oid, const char* prefix, int lo, int hi) {
  const std::string p(prefix);
  if (oid.compare(0, p.size(), p) != 0) return false;
  const std::string rest = oid.substr(p.size());
  if (rest.empty() || rest.find('.') != std::string::npos) return false;
  const int arc = std::atoi(rest.c_str());
  return arc >= lo && arc <= hi;
}

// Seconds since 1970 of 20YY-MM-DD 00:00:00 UTC; -1 when the text does not read.
int64_t DateSeconds(const std::string& yymmdd) {
  int y = 0, m = 0, d = 0;
  if (std::sscanf(yymmdd.c_str(), "%2d%2d%2d", &y, &m, &d) != 3) return -1;
  std::tm t{};
  t.tm_year = 100 + y;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  return static_cast<int64_t>(timegm(&t));
}

void DumpNotifications(const std::vector<uint64_t>& list) {
  if (list.empty()) return;
  const std::string dashes = Indent() + "    " + std::string(61, '-');
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  RFIDLog_Printf(0, nullptr, 0, "%s", dashes.c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s      Registered Notifications :", Indent().c_str());
  for (uint64_t code : list)
    RFIDLog_Printf(0, nullptr, 0, "%s               %s\t(0x%08X)", Indent().c_str(),
                   RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(static_cast<uint32_t>(code), 0)).c_str(),
                   static_cast<uint32_t>(code));
  RFIDLog_Printf(0, nullptr, 0, "%s", dashes.c_str());
}

void AddOnce(std::vector<uint64_t>& list, uint64_t code) {
  if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
}

}  // namespace

// --- TASN_CVRSAPublicKey ---

void TASN_CVRSAPublicKey::Parse(const ASN_DER_Node* node) {
  *this = TASN_CVRSAPublicKey{};
  if (node == nullptr) {
    status = kNoNode;
    return;
  }
  if (!Ok(node) || node->childCount != 3) {
    status = kBadShape;
    return;
  }
  bool bad = false, haveN = false, haveE = false;
  for (uint64_t i = 1; i < 3; ++i) {
    const ASN_DER_Node* c = &node->children[i];
    const uint32_t tag = TagBytes(c);
    if (tag == 0x81) {
      haveN = true;
      bad |= !UnsignedValue(c, modulus);
    } else if (tag == 0x82) {
      haveE = true;
      bad |= !UnsignedValue(c, exponent);
    }
  }
  if (!haveN || !haveE) status = errLDS_CV_Certificate_MissingMandatoryData_PK;
  else if (bad) status = kBadShape;
}

void TASN_CVRSAPublicKey::Dump() const {
  if (status != 1) {
    RFIDLog_Printf(0, nullptr, 0, "%s    Error: %s", Indent().c_str(),
                   RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(status)).c_str());
    return;
  }
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  LogBytes(modulus, "%s      Composite modulus N");
  LogBytes(exponent, "%s      Public exponent E");
}

// --- TASN_CVECPublicKey ---

void TASN_CVECPublicKey::Parse(const ASN_DER_Node* node) {
  Release();
  status = 1;
  if (node == nullptr) {
    status = kNoNode;
    return;
  }
  if (!Ok(node) || node->childCount < 2 || node->childCount > 8) {
    status = kBadShape;
    return;
  }
  std::vector<uint8_t>* slots[] = {&p, &a, &b, &g, &r, &y, &f};
  for (uint64_t i = 1; i < node->childCount; ++i) {
    const ASN_DER_Node* c = &node->children[i];
    const uint32_t tag = TagBytes(c);
    if (tag < 0x81 || tag > 0x87) continue;
    if (!UnsignedValue(c, *slots[tag - 0x81])) {
      status = errLDS_CV_Certificate_MissingMandatoryData_PK;
      return;
    }
  }
  complete = !p.empty() && !a.empty() && !b.empty() && !g.empty() && !r.empty() && !f.empty() ? 1 : 0;
  if (y.empty()) status = errLDS_CV_Certificate_MissingMandatoryData_PK;
}

void TASN_CVECPublicKey::Release() {
  for (auto* v : {&p, &a, &b, &g, &r, &y, &f}) v->clear();
  complete = 0;
}

void TASN_CVECPublicKey::Dump() const {
  if (status != 1) {
    RFIDLog_Printf(0, nullptr, 0, "%s    Error: %s", Indent().c_str(),
                   RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(status)).c_str());
    return;
  }
  RFIDLog_Printf(0, nullptr, 0, "%s  ECDSA Public Key  ---------------------", Indent().c_str());
  const std::pair<const Bytes*, const char*> rows[] = {
      {&p, "%s      Prime modulus P"},  {&a, "%s      1st coefficient A"},
      {&b, "%s      2nd coefficient B"}, {&g, "%s      Base point G"},
      {&r, "%s      Order of the base point R"}, {&f, "%s      Cofactor F"},
      {&y, "%s      Public point Y"}};
  for (const auto& [v, label] : rows)
    if (!v->empty()) LogBytes(*v, label);
  RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), std::string(56, '-').c_str());
}

std::vector<uint8_t> TASN_CVECPublicKey::ECParametersDer() const {
  if (!complete) return {};
  static const Bytes kPrimeField{0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x01};
  Bytes fieldId = kPrimeField;
  const Bytes prime = Tlv(0x02, IntegerContents(p));
  fieldId.insert(fieldId.end(), prime.begin(), prime.end());
  Bytes curve = Tlv(0x04, a);
  const Bytes bb = Tlv(0x04, b);
  curve.insert(curve.end(), bb.begin(), bb.end());
  Bytes body = Tlv(0x02, {0x01});
  for (const Bytes& part :
       {Tlv(0x30, fieldId), Tlv(0x30, curve), Tlv(0x04, g), Tlv(0x02, IntegerContents(r)), Tlv(0x02, IntegerContents(f))})
    body.insert(body.end(), part.begin(), part.end());
  return Tlv(0x30, body);
}

bool TASN_CVECPublicKey::BuildECParameters(ASN_DER_Object& out) const {
  const Bytes der = ECParametersDer();
  if (der.empty()) return false;
  ASN_DER_Node node{};
  if (ASN_DER_Node_Init(&node, der.data(), der.size()) != ASN_DER_Good) {
    ASN_DER_Node_Free(&node);
    return false;
  }
  ASN_DER_Object built(node);
  ASN_DER_Node_Free(&node);
  out = built;
  return true;
}

// --- Private keys ---

void TASN_RSAPrivateKey::Init(const uint8_t* bytes, uint64_t length, const TASN_AlgorithmIdentifier* algorithm) {
  ASN_DER_Buffer::Init(bytes, length, false);
  if (status != 1) return;
  const ASN_DER_Node* root = tree;
  if (!Ok(root) || root->start[0] != 0x30 || root->childCount < 9) {
    status = static_cast<int32_t>(kBadShape);
    return;
  }
  Bytes* slots[] = {&version, &modulus, &publicExponent, &privateExponent, &prime1,
                    &prime2,  &exponent1, &exponent2, &coefficient};
  for (int i = 0; i < 9; ++i) {
    const ASN_DER_Node* c = &root->children[i];
    if (!Ok(c) || c->start[0] != 0x02 || !UnsignedValue(c, *slots[i])) {
      status = static_cast<int32_t>(kBadShape);
      return;
    }
  }
  if (algorithm != nullptr && algorithm->parameters != nullptr)
    pssParameters.assign(reinterpret_cast<const char*>(algorithm->parameters), algorithm->parametersLength);
}

void TASN_RSAPrivateKey::Release() {
  for (Bytes* v : {&version, &modulus, &publicExponent, &privateExponent, &prime1, &prime2, &exponent1, &exponent2,
                   &coefficient}) {
    if (!v->empty()) OPENSSL_cleanse(v->data(), v->size());
    v->clear();
  }
  ASN_DER_Buffer::Free();
}

void TASN_RSAPrivateKey::Dump() const {
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  RFIDLog_Printf(0, nullptr, 0, "%s      RSA Private Key", Indent().c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s      Version : %d", Indent().c_str(), version.empty() ? 0 : version.back());
  LogBytes(modulus, "%s      modulus");
  LogBytes(publicExponent, "%s      publicExponent");
  for (const char* label : {"privateExponent", "prime1", "prime2", "exponent1", "exponent2", "coefficient"})
    RFIDLog_Printf(0, nullptr, 0, "%s      %s", Indent().c_str(), label);
}

void TASN_ECPrivateKey::Init(const uint8_t* bytes, uint64_t length, const TASN_AlgorithmIdentifier* algorithm) {
  ASN_DER_Buffer::Init(bytes, length, false);
  if (status != 1) return;
  const ASN_DER_Node* root = tree;
  if (!Ok(root) || root->start[0] != 0x30 || root->childCount < 2 || root->childCount > 4 ||
      root->children[0].start == nullptr || root->children[0].start[0] != 0x02 ||
      root->children[1].start == nullptr || root->children[1].start[0] != 0x04 ||
      !UnsignedValue(&root->children[0], version)) {
    status = static_cast<int32_t>(kBadShape);
    return;
  }
  privateKey = ValueOf(&root->children[1]);
  if (privateKey.empty()) {
    status = static_cast<int32_t>(kBadShape);
    return;
  }
  if (algorithm != nullptr && algorithm->parameters != nullptr)
    keyParameters.assign(algorithm->parameters, algorithm->parameters + algorithm->parametersLength);
}

void TASN_ECPrivateKey::Dump() const {
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  if (!keyParameters.empty()) LogBytes(keyParameters, "%s      Key Parameters");
  RFIDLog_Printf(0, nullptr, 0, "%s      EC Private Key", Indent().c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s      Version : %d", Indent().c_str(), version.empty() ? 0 : version.back());
  RFIDLog_Printf(0, nullptr, 0, "%s      Key Value", Indent().c_str());
}

void TASN_PrivateKeyInfo::Parse() {
  if (status != 1) return;
  const ASN_DER_Node* root = tree;
  if (!Ok(root) || root->start[0] != 0x30 || root->childCount < 3 || root->childCount > 4) {
    status = static_cast<int32_t>(kBadShape);
    return;
  }
  const ASN_DER_Node* v = &root->children[0];
  const ASN_DER_Node* alg = &root->children[1];
  const ASN_DER_Node* key = &root->children[2];
  if (!Ok(v) || v->start[0] != 0x02 || !UnsignedValue(v, version) || !Ok(alg) || alg->start[0] != 0x30 || !Ok(key) ||
      key->start[0] != 0x04) {
    status = static_cast<int32_t>(kBadShape);
    return;
  }
  privateKeyAlgorithm = std::make_unique<TASN_AlgorithmIdentifier>();
  privateKeyAlgorithm->InitFromNode(alg, true);
  privateKeyAlgorithm->DecodeParameters();
  privateKey = ValueOf(key);
  if (privateKeyAlgorithm->status != 1 || privateKey.empty()) {
    status = static_cast<int32_t>(kBadShape);
    return;
  }
  // The attributes are only counted: nothing signs or checks with them, so a
  // key whose optional attribute set is malformed is still used.
  if (root->childCount == 4) {
    const ASN_DER_Node* attrs = &root->children[3];
    if (Ok(attrs) && (attrs->start[0] & 0xDF) == 0x80 && attrs->childCount >= 1)
      attributeCount = static_cast<uint32_t>(attrs->childCount);
  }
  const char* oid = privateKeyAlgorithm->algorithm;
  if (oid != nullptr && (std::strcmp(oid, "1.2.840.113549.1.1.1") == 0 || std::strcmp(oid, "1.2.840.113549.1.1.10") == 0)) {
    rsa = std::make_unique<TASN_RSAPrivateKey>();
    rsa->Init(privateKey.data(), privateKey.size(), privateKeyAlgorithm.get());
    status = rsa->status;
  } else if (oid != nullptr && std::strcmp(oid, "1.2.840.10045.2.1") == 0) {
    ec = std::make_unique<TASN_ECPrivateKey>();
    ec->Init(privateKey.data(), privateKey.size(), privateKeyAlgorithm.get());
    status = ec->status;
  }
}

void TASN_PrivateKeyInfo::Dump() const {
  RFIDLog_Printf(0, nullptr, 0, "%s      Private Key Info", Indent().c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s      Version : %d", Indent().c_str(), version.empty() ? 0 : version.back());
  const char* oid = privateKeyAlgorithm ? privateKeyAlgorithm->algorithm : nullptr;
  RFIDLog_Printf(0, nullptr, 0, "%s      Private Key type : %s (%s)", Indent().c_str(),
                 RFIDUtils::ToUtf8String(RFIDUtils::OidToName(oid)).c_str(), oid ? oid : "");
  if (rsa) rsa->Dump();
  if (ec) ec->Dump();
}

void TASN_PrivateKeyInfo::Release() {
  if (!privateKey.empty()) OPENSSL_cleanse(privateKey.data(), privateKey.size());
  privateKey.clear();
  if (rsa) rsa->Release();
  rsa.reset();
  if (ec && !ec->privateKey.empty()) OPENSSL_cleanse(ec->privateKey.data(), ec->privateKey.size());
  ec.reset();
  privateKeyAlgorithm.reset();
  ASN_DER_Buffer::Free();
}

// --- TCVCHAT ---

int32_t TCVCHAT::TerminalType() const {
  if (roleOid == "0.4.0.127.0.7.3.1.2.1") return 1;
  if (roleOid == "0.4.0.127.0.7.3.1.2.2") return 2;
  if (roleOid == "0.4.0.127.0.7.3.1.2.3") return 3;
  return 4;
}

int32_t TCVCHAT::RoleBits() const {
  const int32_t type = TerminalType();
  size_t at = 0;
  if (type == 2) {
    if (authorization.size() < 5) return -1;
    at = authorization.size() - 5;
  } else {
    if (authorization.empty()) return -1;
    at = authorization.size() - 1;
  }
  return authorization[at] >> 6;
}

bool TCVCHAT::TestBit(uint32_t n) const {
  const size_t byteFromEnd = n / 8;
  if (byteFromEnd >= authorization.size()) return false;
  return (authorization[authorization.size() - 1 - byteFromEnd] >> (n % 8)) & 1;
}

void TCVCHAT::Dump() const {
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  RFIDLog_Printf(0, nullptr, 0, "%s      Data Tag 0x7F4C (\"Certificate Holder Authorization Template\")",
                 Indent().c_str());
  if (status == 1)
    RFIDLog_Printf(0, nullptr, 0, "%s                         Terminal Type :    %s (%s)", Indent().c_str(),
                   TerminalTypeText(TerminalType()), roleOid.c_str());
  else
    RFIDLog_Printf(0, nullptr, 0, "%s    Error: %s", Indent().c_str(),
                   RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(status)).c_str());
}

// --- TCVCertificateKey ---

void TCVCertificateKey::ParsePublicKey(const ASN_DER_Node* node) {
  if (!Ok(node) || node->childCount == 0) {
    status = errLDS_CV_Certificate_PublicKey_IncorrectData;
    return;
  }
  algorithm = OidText(&node->children[0]);
  if (algorithm.empty()) {
    status = errLDS_CV_Certificate_PublicKey_IncorrectData;
    return;
  }
  if (IsOneOf(algorithm, "0.4.0.127.0.7.2.2.2.1.", 1, 6)) {
    rsa = std::make_unique<TASN_CVRSAPublicKey>();
    rsa->Parse(node);
    status = rsa->status;
  } else if (IsOneOf(algorithm, "0.4.0.127.0.7.2.2.2.2.", 1, 5)) {
    ec = std::make_unique<TASN_CVECPublicKey>();
    ec->Parse(node);
    status = ec->status;
  } else {
    status = errLDS_CV_Certificate_PublicKey_Unsupported;
  }
}

void TCVCertificateKey::ParsePrivateKey(const uint8_t* bytes, size_t length) {
  privateKeyInfo = std::make_unique<TASN_PrivateKeyInfo>();
  privateKeyInfo->Init(bytes, length, false);
  privateKeyInfo->Parse();
  if (privateKeyInfo->status != 1) {
    status = errLDS_CV_Certificate_PrivateKey_IncorrectData;
    return;
  }
  if (!privateKeyInfo->rsa && !privateKeyInfo->ec) {
    status = errLDS_CV_Certificate_PrivateKey_Unsupported;
    return;
  }
  if (privateKeyInfo->privateKeyAlgorithm && privateKeyInfo->privateKeyAlgorithm->algorithm)
    algorithm = privateKeyInfo->privateKeyAlgorithm->algorithm;
  // The key's algorithm parameters must decode: EC domain parameters (named,
  // explicit or inherited), or RSASSA-PSS parameters (NULL or absent for
  // rsaEncryption).
  if (privateKeyInfo->ec) {
    const Bytes& own = privateKeyInfo->ec->keyParameters;
    TASN_KeyParameters parameters;
    if (!own.empty()) parameters.InitFromData(own.data(), own.size(), false, -1);
    if (own.empty() || parameters.status != 1) {
      status = errLDS_CV_Certificate_PrivateKey_InvalidParams;
      return;
    }
  }
  if (privateKeyInfo->rsa) {
    const std::string& own = privateKeyInfo->rsa->pssParameters;
    TASN_RSASSAPSSParameters parameters;
    parameters.InitFromBytes(own.empty() ? nullptr : reinterpret_cast<const uint8_t*>(own.data()), own.size(), false);
    parameters.Parse();
    if (parameters.status != 1) {
      status = errLDS_CV_Certificate_PrivateKey_InvalidParams;
      return;
    }
  }
  uint32_t v = 0;
  const Bytes& version = privateKeyInfo->version;
  for (size_t i = 0; i < version.size() && i < 4; ++i) v |= static_cast<uint32_t>(version[version.size() - 1 - i]) << (8 * i);
  if (v != 0) notifications.push_back(0x91000204u);
  status = 1;
}

void TCVCertificateKey::Dump() const {
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  if (status != 1) {
    RFIDLog_Printf(0, nullptr, 0, "%s    Error: %s", Indent().c_str(),
                   RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(status)).c_str());
    return;
  }
  if (privateKeyInfo) {
    privateKeyInfo->Dump();
  } else {
    RFIDLog_Printf(0, nullptr, 0, "%s      Data Tag 0x7F49 (\"Public Key\")", Indent().c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s                  Public Key algorithm :    %s (%s)", Indent().c_str(),
                   RFIDUtils::ToUtf8String(RFIDUtils::OidToName(algorithm.c_str())).c_str(), algorithm.c_str());
    if (rsa) rsa->Dump();
    if (ec) ec->Dump();
  }
  DumpNotifications(notifications);
}

// --- TCVCertificate ---

TCVCertificate& TCVCertificate::Parse(const uint8_t* bytes, size_t length, const uint8_t* key, size_t keyLength) {
  Release();
  status = 1;
  if (bytes == nullptr || length == 0) {
    status = 0x80000002u;
    return *this;
  }
  ASN_DER_Buffer der;
  der.Init(bytes, length, true);
  const ASN_DER_Node* root = der.tree;
  auto incorrect = [&]() -> TCVCertificate& {
    status = errLDS_CV_Certificate_IncorrectData;
    return *this;
  };
  if (der.status != 1 || !Ok(root) || TagBytes(root) != 0x7F21 || root->childCount != 2) return incorrect();
  const ASN_DER_Node* body = &root->children[0];
  const ASN_DER_Node* sig = &root->children[1];
  if (TagBytes(body) != 0x7F4E || TagBytes(sig) != 0x5F37) return incorrect();
  encoded.assign(root->start, root->start + root->totalSize);
  value = ValueOf(root);
  signature = ValueOf(sig);
  if (body->childCount != 7 && body->childCount != 8) return incorrect();
  // The mandatory elements are looked for among the body's own elements,
  // not anywhere in its tree: a tag found only inside the key or the
  // extensions would pass the check, yet the element handling below reads
  // the body's direct elements only and the certificate would lack it.
  static const uint32_t kMandatory[] = {0x5F29, 0x42, 0x7F49, 0x5F20, 0x7F4C, 0x5F25, 0x5F24};
  for (uint32_t tag : kMandatory) {
    bool found = false;
    for (uint64_t i = 0; i < body->childCount && !found; ++i) found = TagBytes(&body->children[i]) == tag;
    if (!found) return incorrect();
  }
  for (uint64_t i = 0; i < body->childCount && status == 1; ++i) {
    const ASN_DER_Node* e = &body->children[i];
    const Bytes v = ValueOf(e);
    switch (TagBytes(e)) {
      case 0x5F29:
        if (v.size() != 1) status = errLDS_CV_Certificate_CPI_IncorrectData;
        else hasCpi = true, cpi = v[0];
        break;
      case 0x42:
        if (v.empty() || v.size() > 16) status = errLDS_CV_Certificate_CAR_IncorrectData;
        else hasCar = true, car.assign(v.begin(), v.end());
        break;
      case 0x5F20:
        if (v.empty() || v.size() > 16) status = errLDS_CV_Certificate_CHR_IncorrectData;
        else hasChr = true, chr.assign(v.begin(), v.end());
        break;
      case 0x7F49:
        publicKey = std::make_unique<TCVCertificateKey>();
        publicKey->ParsePublicKey(e);
        status = publicKey->status;
        break;
      case 0x7F4C: {
        chat = std::make_unique<TCVCHAT>();
        if (e->childCount != 2 || TagBytes(&e->children[1]) != 0x53) {
          chat->status = errLDS_CV_Certificate_CHAT_IncorrectData;
        } else {
          chat->roleOid = OidText(&e->children[0]);
          chat->authorization = ValueOf(&e->children[1]);
          const int32_t type = chat->TerminalType();
          const size_t want = type == 2 ? 5 : type == 4 ? 0 : 1;
          if (chat->roleOid.empty() || chat->authorization.size() != want)
            chat->status = errLDS_CV_Certificate_CHAT_IncorrectData;
          else if (type == 4)
            chat->status = errLDS_CV_Certificate_CHAT_UnsupportedTerminalType;
        }
        status = chat->status;
        break;
      }
      case 0x5F25:
      case 0x5F24: {
        const bool effective = TagBytes(e) == 0x5F25;
        if (v.size() != 6) {
          status = effective ? errLDS_CV_Certificate_ValidFrom_IncorrectData : errLDS_CV_Certificate_ValidTo_IncorrectData;
          break;
        }
        std::string text;
        for (uint8_t d : v) text.push_back(static_cast<char>(d + '0'));
        (effective ? hasEffective : hasExpiration) = true;
        (effective ? effectiveDate : expirationDate) = text;
        break;
      }
      case 0x65:
        extensions.resize(e->childCount);
        break;
      default: break;
    }
  }
  if (status != 1) return *this;
  // Kind.
  if (IsLinkCVCA()) {
    kind = cvkCVCALink;
  } else if (chat) {
    switch (chat->RoleBits()) {
      case 3: kind = cvkCVCA; break;
      case 2:
      case 1: kind = cvkDV; break;
      case 0: kind = chat->TerminalType() == 1 ? cvkIS : chat->TerminalType() == 2 ? cvkAT : chat->TerminalType() == 3 ? cvkST : cvkNone; break;
      default: kind = cvkNone;
    }
  }
  // Notifications.
  if (hasCpi && cpi != 0) notifications.push_back(ntfLDS_CVCertificate_Profile_IncorrectVersion);
  {
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (hasEffective) {
      const int64_t from = DateSeconds(effectiveDate);
      if (from >= 0 && now < from) AddOnce(notifications, ntfLDS_CVCertificate_Validity);
    }
    if (hasExpiration) {
      const int64_t to = DateSeconds(expirationDate);
      if (to >= 0 && now > to) AddOnce(notifications, ntfLDS_CVCertificate_Validity);
    }
  }
  // A key may follow the certificate.
  if ((key == nullptr || keyLength == 0) && root->totalSize < length) {
    LoadPrivateKey(bytes + root->totalSize, length - static_cast<size_t>(root->totalSize));
  } else {
    LoadPrivateKey(key, keyLength);
  }
  return *this;
}

void TCVCertificate::LoadPrivateKey(const uint8_t* key, size_t keyLength) {
  if (!privateKeyData.empty()) OPENSSL_cleanse(privateKeyData.data(), privateKeyData.size());
  privateKeyData.clear();
  privateKey.reset();
  if (key != nullptr && keyLength > 0) {
    ASN_DER_Buffer check;
    check.Init(key, keyLength, false);
    if (check.status != 1 || check.tree == nullptr) {
      status = errLDS_CV_Certificate_PrivateKey_IncorrectData;
      return;
    }
    privateKeyData.assign(key, key + keyLength);
  }
  if (chat && chat->TerminalType() != 4 && (chat->RoleBits() == 0 || chat->RoleBits() < 0)) {
    if (privateKeyData.empty()) {
      status = errLDS_CV_Certificate_PrivateKey_Missing;
      return;
    }
    privateKey = std::make_unique<TCVCertificateKey>();
    privateKey->ParsePrivateKey(privateKeyData.data(), privateKeyData.size());
    status = privateKey->status;
  } else {
    if (!privateKeyData.empty()) OPENSSL_cleanse(privateKeyData.data(), privateKeyData.size());
    privateKeyData.clear();
  }
}

void TCVCertificate::Release() {
  if (!privateKeyData.empty()) OPENSSL_cleanse(privateKeyData.data(), privateKeyData.size());
  if (privateKey && privateKey->privateKeyInfo) privateKey->privateKeyInfo->Release();
  const bool host = hostCertificate;
  const std::string name = fileName;
  *this = TCVCertificate{};
  hostCertificate = host;
  fileName = name;
}

bool TCVCertificate::IsLinkCVCA() const {
  return chat && chat->TerminalType() != 4 && chat->RoleBits() == 3 && hasCar && hasChr && car != chr;
}

bool TCVCertificate::IsDV() const {
  return chat && chat->TerminalType() != 4 && (chat->RoleBits() == 2 || chat->RoleBits() == 1);
}

bool TCVCertificate::IsTerminal() const {
  return chat && chat->TerminalType() != 4 && chat->RoleBits() <= 0;
}

std::u16string TCVCertificate::RoleName() const {
  if (!chat) return u"Unknown";
  const int32_t bits = chat->RoleBits();
  static const char16_t* kIs[] = {u"Inspection System", u"DV (official foreign)", u"DV (official domestic)", u"CVCA"};
  static const char16_t* kAt[] = {u"Authentication Terminal", u"DV (non-official / foreign)", u"DV (official domestic)",
                                  u"CVCA"};
  static const char16_t* kSt[] = {u"Signature Terminal", u"DV (Certification Service Provider)",
                                  u"DV (Accreditation Body)", u"CVCA"};
  if (bits < 0) return u"Unknown";
  switch (chat->TerminalType()) {
    case 1: return kIs[bits];
    case 2: return kAt[bits];
    case 3: return kSt[bits];
    default: return u"Unknown";
  }
}

bool TCVCertificate::CanRead(int32_t application, int32_t item) const {
  if (!chat) return false;
  const int32_t type = chat->TerminalType();
  if (application == 1) {
    if (type != 1) return false;
    if (item == 3) return chat->TestBit(0);
    if (item == 4) return chat->TestBit(1);
    return true;
  }
  if (application == 2) {
    if (type == 1) return true;
    if (type != 2) return false;
    if (item >= 101 && item <= 121) return chat->TestBit(static_cast<uint32_t>(7 + (item - 100)));
    return false;
  }
  return true;
}

void TCVCertificate::Dump(const std::u16string& title) const {
  if (!RFIDLog_IsOn()) return;
  const std::string rule = Indent() + std::string(84, '=');
  RFIDLog_Printf(0, nullptr, 0, "%s", rule.c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s    CV-Certificate %s", Indent().c_str(), RFIDUtils::ToUtf8String(title).c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s", rule.c_str());
  const bool keyCode = status == errLDS_CV_Certificate_PrivateKey_Unsupported ||
                       status == errLDS_CV_Certificate_PrivateKey_InvalidParams ||
                       status == errLDS_CV_Certificate_PrivateKey_IncorrectData ||
                       status == errLDS_CV_Certificate_PrivateKey_Missing;
  if (status == 1 || keyCode) {
    RFIDLog_Printf(0, nullptr, 0, "%s       File Name :    %s", Indent().c_str(), fileName.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s            Type :    %s", Indent().c_str(), KindText(kind));
    LogBytes(encoded, "%s      Data Tag 0x7F21 (\"CV Certificate\")");
    LogBytes(signature, "%s      Data Tag 0x5F37 (\"Digital Signature\")");
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    RFIDLog_Printf(0, nullptr, 0, "%s        Certificate Profile Identifier :    %02X", Indent().c_str(), cpi);
    RFIDLog_Printf(0, nullptr, 0, "%s       Certificate Authority Reference :    %s", Indent().c_str(), car.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s          Certificate Holder Reference :    %s", Indent().c_str(), chr.c_str());
    auto date = [&](bool present, const std::string& d, const char* label) {
      if (!present) return;
      int y = 0, m = 0, dd = 0;
      std::sscanf(d.c_str(), "%2d%2d%2d", &y, &m, &dd);
      RFIDLog_Printf(0, nullptr, 0, "%s%s :    %s \t(%02d/%02d/%04d)", Indent().c_str(), label, d.c_str(), dd, m,
                     2000 + y);
    };
    date(hasEffective, effectiveDate, "            Certificate Effective Date");
    date(hasExpiration, expirationDate, "           Certificate Expiration Date");
    if (chat) {
      chat->Dump();
      RFIDLog_Printf(0, nullptr, 0, "%s                        Effective Role :    %s", Indent().c_str(),
                     RFIDUtils::ToUtf8String(RoleName()).c_str());
      const int32_t type = chat->TerminalType();
      if (type >= 1 && type <= 3) {
        RFIDLog_Printf(0, nullptr, 0, "%s                         Access Rights :", Indent().c_str());
        const std::string pad = Indent() + std::string(44, ' ');
        if (type == 1) {
          for (int dg : {3, 4})
            if (CanRead(1, dg)) RFIDLog_Printf(0, nullptr, 0, "%sRead DG%d", pad.c_str(), dg);
        } else if (type == 2) {
          for (int dg = 1; dg <= 21; ++dg)
            if (CanRead(2, 100 + dg)) RFIDLog_Printf(0, nullptr, 0, "%sRead DG%d", pad.c_str(), dg);
          const uint8_t first = chat->authorization.empty() ? 0 : chat->authorization.front();
          const uint8_t last = chat->authorization.empty() ? 0 : chat->authorization.back();
          const uint8_t writeBits[] = {0x20, 0x10, 0x08, 0x04, 0x02};
          for (int i = 0; i < 5; ++i)
            if (first & writeBits[i]) RFIDLog_Printf(0, nullptr, 0, "%sWrite DG%d", pad.c_str(), 17 + i);
          const char* rights[] = {"Install Qualified Certificate", "Install Certificate", "PIN Management",
                                  "CAN Allowed", "Privileged Terminal", "Restricted Identification",
                                  "Community ID Verification", "Age Verification"};
          for (int i = 0; i < 8; ++i)
            if (last & (0x80 >> i)) RFIDLog_Printf(0, nullptr, 0, "%s%s", pad.c_str(), rights[i]);
        } else {
          const uint8_t last = chat->authorization.empty() ? 0 : chat->authorization.back();
          if (last & 0x01) RFIDLog_Printf(0, nullptr, 0, "%sGenerate Qualified Signature", pad.c_str());
          if (last & 0x02) RFIDLog_Printf(0, nullptr, 0, "%sGenerate Signature", pad.c_str());
        }
      }
    }
    if (publicKey) publicKey->Dump();
    if (!extensions.empty()) RFIDLog_Printf(0, nullptr, 0, "%s    Extensions", Indent().c_str());
    DumpNotifications(notifications);
    if (privateKey) {
      RFIDLog_Printf(0, nullptr, 0, "%s    Private Key Data", Indent().c_str());
      privateKey->Dump();
    }
  }
  if (status != 1) {
    const std::string dashes = Indent() + "    " + std::string(61, '-');
    RFIDLog_Printf(0, nullptr, 0, "%s", dashes.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s    Error: %s", Indent().c_str(),
                   RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(status)).c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s", dashes.c_str());
  }
}

// --- Chains ---

void TCVCertificateChain_Add(TCVCertificateChain& chain, TCVCertificate* certificate) {
  if (certificate == nullptr) return;
  if (std::find(chain.certificates.begin(), chain.certificates.end(), certificate) == chain.certificates.end())
    chain.certificates.push_back(certificate);
  if (chain.rootCar.empty() && certificate->chat && certificate->chat->TerminalType() != 4) {
    const int32_t bits = certificate->chat->RoleBits();
    if (bits == 3 || bits == 2 || bits == 1) chain.rootCar = certificate->car;
  }
}

TCVCertificate* TCVCertificateList_FindTerminal(const std::vector<TCVCertificate*>& chain) {
  for (TCVCertificate* c : chain)
    if (c != nullptr && c->IsTerminal()) return c;
  return nullptr;
}

TCVCertificate* TCVCertificateList_FindWithDomainParameters(const std::vector<TCVCertificate*>& chain) {
  for (TCVCertificate* c : chain)
    if (c != nullptr && c->publicKey && c->publicKey->ec && c->publicKey->ec->complete) return c;
  return nullptr;
}

void TCVCertificateChain_Dump(const TCVCertificateChain& chain, const std::u16string& title) {
  if (!RFIDLog_IsOn()) return;
  const std::string rule = Indent() + std::string(84, '=');
  RFIDLog_Printf(0, nullptr, 0, "%s", rule.c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s  CV-Certificate Chain %s", Indent().c_str(), RFIDUtils::ToUtf8String(title).c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s", rule.c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s   [%s]", Indent().c_str(), chain.rootCar.c_str());
  for (const TCVCertificate* c : chain.certificates)
    RFIDLog_Printf(0, nullptr, 0, "%s        %s", Indent().c_str(), c->fileName.c_str());
  const size_t n = chain.certificates.size();
  for (size_t i = 0; i < n; ++i) {
    char label[32];
    std::snprintf(label, sizeof label, "#%zu/%zu", i + 1, n);
    chain.certificates[i]->Dump(RFIDUtils::ToWStringC(label));
  }
}

