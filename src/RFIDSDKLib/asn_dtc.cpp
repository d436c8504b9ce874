// DTC security objects.
#include "RFIDSDKLib/asn_dtc.h"

#include <string>

#include "RFIDSDKLib/asn_node_helpers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"

using namespace rfid_asn;

namespace {

constexpr int32_t kGood = 1;
constexpr int32_t kUnexpected = static_cast<int32_t>(0x80000003u);
constexpr int32_t kSignedAttrsIncorrect = static_cast<int32_t>(0x80000043u);

std::string Indent() { return RFIDLog_IndentText(); }

void Rule() { RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), std::string(84, '=').c_str()); }

bool IsSequence(const ASN_DER_Node* n) { return NodeOk(n) && n->start[0] == 0x30; }

std::unique_ptr<TASN_AlgorithmIdentifier> Algorithm(const ASN_DER_Node* node) {
  auto a = std::make_unique<TASN_AlgorithmIdentifier>();
  a->InitFromNode(node, true);
  if (a->status == kGood) a->DecodeParameters();
  return a;
}

std::string Text(const ASN_DER_ValuePtr& v) {
  if (!v || v->value == nullptr || v->valueLength == 0) return {};
  std::string s(reinterpret_cast<const char*>(v->value), v->valueLength);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::string CodeName(int32_t code) { return RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(static_cast<uint32_t>(code))); }

}  // namespace

// --- TASN_DTCSecurityInfo ---

TASN_DTCSecurityInfo::TASN_DTCSecurityInfo() = default;
TASN_DTCSecurityInfo::~TASN_DTCSecurityInfo() = default;

void TASN_DTCSecurityInfo::Parse() {
  if (status != kGood) return;
  const ASN_DER_Node* n = tree;
  const int32_t bad = static_cast<int32_t>(errLDS_ASN_DTC_SecurityInfo_IncorrectData);
  if (!IsSequence(n) || n->childCount < 3 || n->childCount > 4) {
    status = bad;
    return;
  }
  dtcId = DecodeNode(&n->children[0], Kind::String, false, bad);
  if (!Good(dtcId)) {
    status = bad;
    return;
  }
  dtcDoE = DecodeNode(&n->children[1], Kind::String, false, bad);
  if (!Good(dtcDoE)) {
    status = bad;
    return;
  }
  securityInfos = std::make_unique<TASN_SecurityInfos>();
  securityInfos->Init(62, &n->children[2], true);
  if (securityInfos->status != kGood) {
    status = bad;
    return;
  }
  if (n->childCount == 4) {
    aaPublicKeyInfo = std::make_unique<TASN_SubjectPublicKeyInfo>();
    aaPublicKeyInfo->Parse(&n->children[3], true);
    if (aaPublicKeyInfo->status != kGood) status = bad;
  }
}

void TASN_DTCSecurityInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Rule();
  RFIDLog_Printf(0, nullptr, 0, "%s  DTC Security Info", Indent().c_str());
  Rule();
  if (status == kGood) {
    RFIDLog_Printf(0, nullptr, 0, "%s\t DTC ID  :  %s", Indent().c_str(), Text(dtcId).c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s\t DTC DoE :  %s", Indent().c_str(), Text(dtcDoE).c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    if (securityInfos) securityInfos->DumpAll();
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    if (aaPublicKeyInfo) {
      RFIDLog_Printf(0, nullptr, 0, "%s  AA_PublicKeyInfo ------------------------------------------------------------------",
                     Indent().c_str());
      aaPublicKeyInfo->Dump();
    }
  } else {
    RFIDLog_Printf(0, nullptr, 0, "%s (incorrect data): %s", Indent().c_str(), CodeName(status).c_str());
  }
  Rule();
}

// --- TASN_DTCSignerInfo ---

TASN_DTCSignerInfo& TASN_DTCSignerInfo::Init(const ASN_DER_Node* node, bool borrow) {
  InitFromNode(node, borrow);
  signedAttributesEncoding.clear();
  certificateChain.clear();
  certificate.reset();
  digestAlgorithm.reset();
  signedAttributes.reset();
  signatureAlgorithm.reset();
  signature.reset();
  Parse();
  return *this;
}

void TASN_DTCSignerInfo::Parse() {
  if (status != kGood) return;
  const ASN_DER_Node* n = tree;
  if (!IsSequence(n) || n->childCount != 5) {
    status = static_cast<int32_t>(errLDS_ASN_DTC_SignerInfo_IncorrectData);
    return;
  }
  certificate = TASN_Certificate::InitFromNode(&n->children[0]);
  if (certificate->status != kGood) {
    status = static_cast<int32_t>(errLDS_ASN_DTC_SignerInfo_Certificate_IncorrectData);
    return;
  }
  digestAlgorithm = Algorithm(&n->children[1]);
  if (digestAlgorithm->status != kGood) {
    status = static_cast<int32_t>(errLDS_ASN_DTC_SignerInfo_DigestAlg_IncorrectData);
    return;
  }
  uint64_t next = 2;
  if (IsContextConstructed(&n->children[2])) {
    const ASN_DER_Node* attrs = &n->children[2];
    signedAttributes = std::make_unique<TASN_AttributeList>();
    signedAttributes->InitFromNode(attrs, true);
    signedAttributes->Parse();
    if (signedAttributes->status != kGood || signedAttributes->attributes.empty()) {
      status = kSignedAttrsIncorrect;
      return;
    }
    signedAttributesEncoding.assign(attrs->start, attrs->start + attrs->totalSize);
    signedAttributesEncoding[0] = 0x31;
    next = 3;
  }
  signatureAlgorithm = Algorithm(&n->children[next]);
  if (signatureAlgorithm->status != kGood) {
    status = static_cast<int32_t>(errLDS_ASN_DTC_SignerInfo_SignAlg_IncorrectData);
    return;
  }
  signature = DecodeNode(&n->children[next + 1], Kind::OctetString, false,
                         static_cast<int32_t>(errLDS_ASN_DTC_SignerInfo_Signature_IncorrectData));
  if (!Good(signature)) {
    status = static_cast<int32_t>(errLDS_ASN_DTC_SignerInfo_Signature_IncorrectData);
    return;
  }
  if (!RFIDUtils::IsDigestAlgorithm(digestAlgorithm->algorithm)) {
    status = static_cast<int32_t>(errLDS_ICAO_SignerInfo_UnsupportedDigestAlgorithm);
  } else if (!RFIDUtils::IsSignatureAlgorithm(signatureAlgorithm->algorithm)) {
    status = static_cast<int32_t>(errLDS_ICAO_SignerInfo_UnsupportedSignatureAlgorithm);
  } else if (!signedAttributes) {
    status = static_cast<int32_t>(errLDS_ICAO_SignerInfo_SignedAttrs_Missed);
  }
}

void TASN_DTCSignerInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Rule();
  RFIDLog_Printf(0, nullptr, 0, "%s  DTC Signer Info", Indent().c_str());
  if (status == kGood) {
    if (certificate) certificate->Dump("", false);
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    if (digestAlgorithm) digestAlgorithm->Dump("Hash Algorithm     ");
    if (signedAttributes) {
      RFIDLog_Printf(0, nullptr, 0, "%s", "");
      RFIDLog_Printf(0, nullptr, 0, "%sSigned Attributes  :", Indent().c_str());
      int number = 1;
      for (const auto& a : signedAttributes->attributes) a->Dump(std::to_string(number++));
      RFIDLog_Printf(0, nullptr, 0, "%s", "");
    }
    if (signatureAlgorithm) signatureAlgorithm->Dump("Signature Algorithm");
    if (signature)
      RFIDLog_Printf(0, signature->value, static_cast<int32_t>(signature->valueLength), "%sSignature          :",
                     Indent().c_str());
  } else {
    RFIDLog_Printf(0, nullptr, 0, "%s(incorrect data): %s", Indent().c_str(), CodeName(status).c_str());
  }
  Rule();
}

void TASN_DTCSignerInfo::Release() {
  certificateChain.clear();
  certificate.reset();
  digestAlgorithm.reset();
  signedAttributes.reset();
  signatureAlgorithm.reset();
  signature.reset();
  signedAttributesEncoding.clear();
  ASN_DER_Buffer::Free();
}

// --- TASN_DTCContentInfo ---

void TASN_DTCContentInfo::Parse() {
  if (status != kGood) return;
  const ASN_DER_Node* n = tree;
  const int32_t bad = static_cast<int32_t>(errLDS_ASN_DTC_ContentInfo_IncorrectData);
  if (!IsSequence(n) || n->childCount < 2 || n->childCount > 4) {
    status = bad;
    return;
  }
  version = DecodeNode(&n->children[0], Kind::Integer, false, bad);
  if (!Good(version)) {
    status = bad;
    return;
  }
  const ASN_DER_Node* contents = &n->children[1];
  dgContentsStatus = NodeOk(contents) ? 1u : static_cast<uint32_t>(kUnexpected);
  for (uint64_t i = 0; NodeOk(contents) && i < contents->childCount; ++i) {
    ASN_DER_ValuePtr v = DecodeNode(&contents->children[i], Kind::OctetString, true, kUnexpected);
    if (!Good(v)) dgContentsStatus = static_cast<uint32_t>(kUnexpected);
    dgContents.push_back(std::move(v));
  }
  if (dgContentsStatus != 1) {
    status = bad;
    return;
  }
  for (uint64_t i = 2; i < n->childCount; ++i) {
    const ASN_DER_Node* e = &n->children[i];
    const bool wrapped = IsContextConstructed(e) && e->childCount == 1;
    const uint32_t number = wrapped ? TagNo(e) : 0xFFFFFFFFu;
    if (number == 0) {
      dataGroupHashes = std::make_unique<TASN_DataGroupHashList>();
      dataGroupHashes->InitFromNode(&e->children[0], true);
      dataGroupHashes->Parse();
      if (dataGroupHashes->status != kGood) {
        status = bad;
        return;
      }
    } else if (number == 1) {
      signerInfo = std::make_unique<TASN_DTCSignerInfo>();
      signerInfo->Init(&e->children[0], true);
      if (signerInfo->status != kGood) {
        status = bad;
        return;
      }
    } else {
      status = kUnexpected;
      return;
    }
  }
}

void TASN_DTCContentInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Rule();
  RFIDLog_Printf(0, nullptr, 0, "%s  DTC Content Info", Indent().c_str());
  Rule();
  if (status == kGood) {
    RFIDLog_Printf(0, nullptr, 0, "%s    Version  : \t\t\t%d", Indent().c_str(),
                   static_cast<int>(version ? version->GetInt32() : 0));
    if (!dgContents.empty()) {
      const std::string dashes = Indent() + std::string(84, '-');
      RFIDLog_Printf(0, nullptr, 0, "%s", dashes.c_str());
      for (const auto& v : dgContents) {
        const uint32_t number = v->tree != nullptr ? TagNo(v->tree) : 0;
        RFIDLog_Printf(0, v->value, static_cast<int32_t>(v->valueLength), "%s\t    DG%-2u contents :", Indent().c_str(),
                       number);
      }
      RFIDLog_Printf(0, nullptr, 0, "%s", dashes.c_str());
    }
    if (dataGroupHashes) dataGroupHashes->Dump();
    if (signerInfo) signerInfo->Dump();
  } else {
    RFIDLog_Printf(0, nullptr, 0, "%s(incorrect data): %s", Indent().c_str(), CodeName(status).c_str());
  }
  Rule();
}

void TASN_DTCContentInfo::Release() {
  version.reset();
  dgContents.clear();
  dataGroupHashes.reset();
  if (signerInfo) signerInfo->Release();
  signerInfo.reset();
  ASN_DER_Buffer::Free();
}
