// CMS SignedData, SignerInfo and the LDS Security Object.
#include "RFIDSDKLib/asn_cms.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/asn_node_helpers.h"

namespace {

using namespace rfid_asn;

constexpr int32_t kGood = ASN_DER_Buffer::StatusGood;
constexpr int32_t kBad = ASN_DER_StatusUnexpectedData;
constexpr uint8_t kInteger = 0x02, kOctetString = 0x04, kOid = 0x06, kSequence = 0x30, kSet = 0x31;

int32_t Code(uint32_t c) { return static_cast<int32_t>(c); }
ASN_DER_ValuePtr Decode(const ASN_DER_Node* node, Kind kind, bool implicitTag = false) {
  return DecodeNode(node, kind, implicitTag, kBad);
}

std::unique_ptr<TASN_AlgorithmIdentifier> Algorithm(const ASN_DER_Node* node) {
  auto a = OverNode<TASN_AlgorithmIdentifier>(node);
  a->DecodeParameters();
  return a;
}

bool HasMode(const std::vector<std::string>* modes, const char* name) {
  return modes != nullptr && std::find(modes->begin(), modes->end(), name) != modes->end();
}

std::string Indent() { return RFIDLog_IndentText(); }
std::string Utf8(const std::u16string& s) { return RFIDUtils::ToUtf8String(s); }
int32_t Len(uint64_t n) { return static_cast<int32_t>(std::min<uint64_t>(n, 0x7FFFFFFF)); }
std::string OidLine(const char* oid) {
  return Utf8(RFIDUtils::OidToName(oid)) + " (" + (oid != nullptr ? oid : "") + ")";
}
std::string CodeName(int32_t status) { return Utf8(RFIDUtils::CodeToName(static_cast<uint32_t>(status))); }
std::string ValueText(const ASN_DER_Value& v) {
  if (v.value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(v.value), strnlen(reinterpret_cast<const char*>(v.value), v.valueLength));
}
void Separator() { RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), std::string(84, '=').c_str()); }

// Content types of the signed objects.
constexpr char kLdsSecurityObject[] = "2.23.136.1.1.1";
constexpr char kSecurityInfos[] = "0.4.0.127.0.7.3.2.1";
constexpr char kMasterList[] = "2.23.136.1.1.2";
constexpr char kDefectList[] = "0.4.0.127.0.7.3.1.5";
constexpr char kBlackList[] = "0.4.0.127.0.7.3.2.2";
constexpr char kDeviationList[] = "2.23.136.1.1.7";
constexpr char kSignedDataOid[] = "1.2.840.113549.1.7.2";

bool SameOid(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

}  // namespace

// --- Data-group hashes and attributes ---

void TASN_DataGroupHashList::Parse() {
  entries.clear();
  if (status != kGood) return;
  if (!Is(tree, kSequence)) {
    status = kBad;
    return;
  }
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    const ASN_DER_Node* e = &tree->children[i];
    auto entry = OverNode<TASN_DataGroupHash>(e);
    bool ok = Is(e, kSequence) && e->childCount == 2;
    if (ok) {
      entry->number = Decode(&e->children[0], Kind::Integer);
      entry->hash = Decode(&e->children[1], Kind::OctetString);
      ok = Good(entry->number) && Good(entry->hash);
    }
    if (!ok) {
      entry->status = kBad;
      status = kBad;
    }
    entries.push_back(std::move(entry));
  }
}

void TASN_DataGroupHashList::Dump() const {
  if (!RFIDLog_IsOn()) return;
  for (const auto& e : entries) {
    if (!e || !e->hash || !e->number) continue;  // pairs missing a value are skipped
    RFIDLog_Printf(0, e->hash->value, Len(e->hash->valueLength), "%s\t    DG%-2d hash value    :", Indent().c_str(),
                   static_cast<int>(e->number->GetInt32()));
  }
}

void TASN_AttributeList::Parse() {
  attributes.clear();
  if (status != kGood) return;
  if (!NodeOk(tree)) {
    status = kBad;
    return;
  }
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    const ASN_DER_Node* e = &tree->children[i];
    auto entry = OverNode<TASN_Attribute>(e);
    // An element that did not decode (an indefinite length without its end,
    // say) is broken even when its children did.
    bool ok = entry->status == kGood && e->childCount >= 2;
    if (ok) {
      entry->type = Decode(&e->children[0], Kind::Oid);
      // The values are kept as they come; their readers check the SET.
      entry->values = OverNode<ASN_DER_Buffer>(&e->children[1]);
      ok = Good(entry->type) && GoodRecord(entry->values);
    }
    if (!ok) {
      if (entry->status == kGood) entry->status = kBad;
      status = kBad;
    }
    attributes.push_back(std::move(entry));
  }
}

const TASN_Attribute* TASN_AttributeList::Find(const char* oid) const {
  const int32_t i = ASN_DER_IndexOfOid(attributes, &TASN_Attribute::type, oid);
  return i >= 0 ? attributes[static_cast<size_t>(i)].get() : nullptr;
}

int32_t ASN_DER_IndexOfOid(const TASN_AttributeList* list, const char* oid) {
  return list != nullptr ? ASN_DER_IndexOfOid(list->attributes, &TASN_Attribute::type, oid) : -1;
}

void TASN_Attribute::Dump(const std::string& number) const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s       ------  Attribute #%s  ----------------------", Indent().c_str(),
                 number.c_str());
  if (status != kGood) {
    RFIDLog_Printf(0, nullptr, 0, "%s    Error: %s", Indent().c_str(), CodeName(status).c_str());
    return;
  }
  if (type)
    RFIDLog_Printf(0, nullptr, 0, "%s         OID              :  %s", Indent().c_str(), OidLine(type->OidText()).c_str());
  if (values)
    RFIDLog_Printf(0, values->data, Len(values->length), "%s         Value            :", Indent().c_str());
}

// --- LDS Security Object ---

void TASN_LDSSecurityObject::Parse(const std::vector<std::string>* modes) {
  if (status != kGood) return;
  const ASN_DER_Node* wrapped = tree != nullptr && tree->childCount >= 2 ? &tree->children[1] : nullptr;
  if (!Is(tree, kSequence) || !IsContextConstructed(wrapped) || wrapped->childCount < 1 ||
      !Is(&wrapped->children[0], kOctetString)) {
    status = Code(errLDS_ASN_LDSObject_IncorrectData);
    return;
  }
  contentType = Decode(&tree->children[0], Kind::Oid);
  if (!Good(contentType)) {
    status = Code(errLDS_ASN_LDSObject_IncorrectData);
    return;
  }
  const ASN_DER_Node* octets = &wrapped->children[0];
  content = octets->value;
  contentLength = octets->valueLength;
  auto parseContent = [&] {
    contentRecord_ = std::make_unique<ASN_DER_Buffer>();
    contentRecord_->InitFromBytes(content, contentLength, false);
    contentRecord_->Parse();
  };
  parseContent();
  const ASN_DER_Node* body = contentRecord_->tree;
  if (HasMode(modes, kCompatibilityIsraelSOD2) && body != nullptr && NodeOk(body) && !Is(body, kSequence) &&
      body->value != nullptr && body->valueLength > 0) {
    content = body->value;
    contentLength = body->valueLength;
    parseContent();
    body = contentRecord_->tree;
  }
  const bool noVersionAllowed = HasMode(modes, kCompatibilityIsraelSOD);
  if (contentRecord_->status != kGood || !Is(body, kSequence) || body->childCount < (noVersionAllowed ? 2u : 3u)) {
    status = Code(errLDS_ASN_LDSObject_IncorrectData);
    return;
  }
  uint64_t next = 0;
  version = Decode(&body->children[0], Kind::Integer);
  if (Good(version)) {
    next = 1;
  } else if (noVersionAllowed) {
    version.reset();
  } else {
    status = Code(errLDS_ASN_LDSObject_Version_IncorrectData);
    return;
  }
  if (next >= body->childCount) {
    status = Code(errLDS_ASN_LDSObject_DigestAlgorithm_IncorrectData);
    return;
  }
  hashAlgorithm = Algorithm(&body->children[next]);
  if (hashAlgorithm->status != kGood) {
    status = Code(errLDS_ASN_LDSObject_DigestAlgorithm_IncorrectData);
    return;
  }
  if (next + 1 < body->childCount) {
    dataGroupHashes = OverNode<TASN_DataGroupHashList>(&body->children[next + 1]);
    dataGroupHashes->Parse();
  }
  if (!dataGroupHashes || dataGroupHashes->status != kGood || dataGroupHashes->entries.size() < 2 ||
      dataGroupHashes->entries.size() > 16)
    status = Code(errLDS_ASN_LDSObject_DGHashes_IncorrectData);
  if (body->childCount >= 4) {
    const ASN_DER_Node* info = &body->children[3];
    bool ok = Is(info, kSequence) && info->childCount == 2;
    if (ok) {
      ldsVersion = Decode(&info->children[0], Kind::String);
      unicodeVersion = Decode(&info->children[1], Kind::String);
      ok = Good(ldsVersion) && Good(unicodeVersion);
    }
    if (!ok) status = Code(errLDS_ASN_LDSObject_VersionInfo_IncorrectData);
  }
}

void TASN_LDSSecurityObject::Dump() const {
  if (!RFIDLog_IsOn()) return;
  const std::string in = Indent();
  RFIDLog_Printf(0, nullptr, 0, "%s    LDS Security Object    -------------------------------------", in.c_str());
  if (contentType)
    RFIDLog_Printf(0, nullptr, 0, "%s\tSecurity Object OID:  %s", in.c_str(),
                   contentType->OidText() != nullptr ? contentType->OidText() : "");
  if (version) {
    if (Good(version))
      RFIDLog_Printf(0, nullptr, 0, "%s\tversion:  %u", in.c_str(), version->GetInt32());
    else
      RFIDLog_Printf(0, nullptr, 0, "%s\tversion:  (incorrect data)", in.c_str());
  }
  if (hashAlgorithm && hashAlgorithm->status == kGood)
    RFIDLog_Printf(0, nullptr, 0, "%s\tdigest algorithm:  %s", in.c_str(), OidLine(hashAlgorithm->algorithm).c_str());
  else
    RFIDLog_Printf(0, nullptr, 0, "%s\tdigest algorithm:  (incorrect data)", in.c_str());
  if (dataGroupHashes && dataGroupHashes->status == kGood && !dataGroupHashes->entries.empty())
    dataGroupHashes->Dump();
  else
    RFIDLog_Printf(0, nullptr, 0, "%s\tData Group hashes:  (incorrect data)", in.c_str());
  if (ldsVersion) RFIDLog_Printf(0, nullptr, 0, "%s\tLDS version    :  %s", in.c_str(), ValueText(*ldsVersion).c_str());
  if (unicodeVersion)
    RFIDLog_Printf(0, nullptr, 0, "%s\tUNICODE version    :  %s", in.c_str(), ValueText(*unicodeVersion).c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s%s\n", in.c_str(), std::string(60, '-').c_str());
}

// --- SignerInfo ---

void TASN_SignerInfo::Parse() {
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount < 5 || tree->childCount > 7) {
    status = Code(errLDS_ASN_SignerInfo_IncorrectData);
    return;
  }
  const ASN_DER_Node* c = tree->children;
  const uint64_t n = tree->childCount;
  uint64_t i = 0;
  version = Decode(&c[i++], Kind::Integer);
  if (!Good(version)) {
    status = Code(errLDS_ASN_SignerInfo_Version_IncorrectData);
    return;
  }
  const ASN_DER_Node* sid = &c[i++];
  bool sidOk = false;
  if (Is(sid, kSequence) && sid->childCount == 2 && Is(&sid->children[0], kSequence)) {
    issuer = OverNode<TASN_Name>(&sid->children[0]);
    issuer->Parse(false);
    serialNumber = Decode(&sid->children[1], Kind::Integer);
    sidOk = issuer->status == kGood && !issuer->attributes.empty() && Good(serialNumber);
  } else if (IsContextConstructed(sid) && sid->childCount >= 1 && Is(&sid->children[0], kOctetString)) {
    subjectKeyIdentifier = Decode(&sid->children[0], Kind::OctetString);
    sidOk = Good(subjectKeyIdentifier);
  } else if (IsContext(sid) && (sid->start[0] & 0x20) == 0) {
    subjectKeyIdentifier = Decode(sid, Kind::OctetString, true);
    sidOk = Good(subjectKeyIdentifier);
  }
  if (!sidOk) {
    status = Code(errLDS_ASN_SignerInfo_SID_IncorrectData);
    return;
  }
  digestAlgorithm = Algorithm(&c[i++]);
  if (digestAlgorithm->status != kGood) {
    status = Code(errLDS_ASN_SignerInfo_DigestAlg_IncorrectData);
    return;
  }
  if (i < n && IsContextConstructed(&c[i])) {
    const ASN_DER_Node* attrs = &c[i++];
    signedAttributes = OverNode<TASN_AttributeList>(attrs);
    signedAttributes->Parse();
    if (signedAttributes->status != kGood || signedAttributes->attributes.empty()) {
      status = Code(errLDS_ASN_SignerInfo_SignedAttrs_IncorrectData);
      return;
    }
    signedAttributesEncoding.assign(reinterpret_cast<const char*>(attrs->start), attrs->totalSize);
    signedAttributesEncoding[0] = static_cast<char>(0x31);
  }
  if (i < n) {
    signatureAlgorithm = Algorithm(&c[i++]);
    if (signatureAlgorithm->status != kGood) {
      status = Code(errLDS_ASN_SignerInfo_SignAlg_IncorrectData);
      return;
    }
  }
  if (i < n) {
    signature = Decode(&c[i++], Kind::OctetString);
    if (!Good(signature)) {
      status = Code(errLDS_ASN_SignerInfo_Signature_IncorrectData);
      return;
    }
  }
  if (i < n) {
    unsignedAttributes = OverNode<TASN_AttributeList>(&c[i++]);
    unsignedAttributes->Parse();
    if (unsignedAttributes->status != kGood) {
      status = Code(errLDS_ASN_SignerInfo_UnsignedAttrs_IncorrectData);
      return;
    }
  }
  if (!signature) {
    status = Code(errLDS_ASN_SignerInfo_IncorrectData);
    return;
  }
  const uint32_t v = version->GetInt32();
  if (v == 1) {
    if (!issuer) AddNotification(ntfLDS_ASN_SignerInfo_SID_IncorrectChoice, false);
  } else if (v == 3) {
    if (!subjectKeyIdentifier) AddNotification(ntfLDS_ASN_SignerInfo_SID_IncorrectChoice, false);
  } else {
    AddNotification(ntfLDS_ASN_SignerInfo_Version_Incorrect, false);
  }
  if (!RFIDUtils::IsDigestAlgorithm(digestAlgorithm->algorithm)) {
    status = Code(errLDS_ICAO_SignerInfo_UnsupportedDigestAlgorithm);
    return;
  }
  if (!RFIDUtils::IsSignatureAlgorithm(signatureAlgorithm->algorithm))
    status = Code(errLDS_ICAO_SignerInfo_UnsupportedSignatureAlgorithm);
}

void TASN_SignerInfo::Dump(const std::string& number) const {
  if (!RFIDLog_IsOn()) return;
  const std::string in = Indent();
  RFIDLog_Printf(0, nullptr, 0, "%s    Signer Info #%s  ------------------------------------------", in.c_str(),
                 number.c_str());
  if (status == kGood) {
    if (version) RFIDLog_Printf(0, nullptr, 0, "%s       Version            :  %u", in.c_str(), version->GetInt32());
    if (issuer) {
      std::string text;
      TASN_Name_ShortText(issuer.get(), text);
      RFIDLog_Printf(0, issuer->data, Len(issuer->length), "%s       Issuer             :  %s", in.c_str(),
                     text.c_str());
    }
    if (serialNumber)
      RFIDLog_Printf(0, serialNumber->value, Len(serialNumber->valueLength), "%s       Serial Number      :",
                     in.c_str());
    if (subjectKeyIdentifier)
      RFIDLog_Printf(0, subjectKeyIdentifier->value, Len(subjectKeyIdentifier->valueLength),
                     "%s       Subject Key ID     :", in.c_str());
    if (digestAlgorithm)
      RFIDLog_Printf(0, nullptr, 0, "%s       Hash Algorithm     :  %s", in.c_str(),
                     OidLine(digestAlgorithm->algorithm).c_str());
    if (signedAttributes) {
      RFIDLog_Printf(0, nullptr, 0, "%s", "");
      RFIDLog_Printf(0, nullptr, 0, "%s       Signed Attributes  :", in.c_str());
      for (size_t k = 0; k < signedAttributes->attributes.size(); ++k)
        signedAttributes->attributes[k]->Dump(std::to_string(k + 1));
      RFIDLog_Printf(0, nullptr, 0, "%s", "");
    }
    if (signatureAlgorithm)
      RFIDLog_Printf(0, nullptr, 0, "%s       Signature Algorithm:  %s", in.c_str(),
                     OidLine(signatureAlgorithm->algorithm).c_str());
    if (signature)
      RFIDLog_Printf(0, signature->value, Len(signature->valueLength), "%s       Signature          :", in.c_str());
    if (unsignedAttributes) {
      RFIDLog_Printf(0, nullptr, 0, "%s       Unsigned Attributes  :", in.c_str());
      for (size_t k = 0; k < unsignedAttributes->attributes.size(); ++k)
        unsignedAttributes->attributes[k]->Dump(std::to_string(k + 1));
    }
  } else {
    RFIDLog_Printf(0, nullptr, 0, "%s    (incorrect data): %s", in.c_str(), CodeName(status).c_str());
  }
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
}

void TASN_SignerInfoList::Parse() {
  signerInfos.clear();
  if (status != kGood) return;
  if (!Is(tree, kSet)) {
    status = kBad;
    return;
  }
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    auto s = OverNode<TASN_SignerInfo>(&tree->children[i]);
    s->Parse();
    if (s->status != kGood) status = kBad;
    signerInfos.push_back(std::move(s));
  }
}

// --- SignedData ---

std::unique_ptr<TASN_SignedData> TASN_SignedData::Init(const uint8_t* bytes, uint64_t count,
                                                       const std::vector<std::string>* modes) {
  auto s = std::make_unique<TASN_SignedData>();
  s->InitFromBytes(bytes, count, false);
  s->ASN_DER_Buffer::Parse();
  if (s->tree == nullptr && s->status == kGood) s->status = Code(errLDS_ASN_SignedData_IncorrectData);
  s->compatibilityModes = modes;
  s->Parse();
  return s;
}

namespace {
// Parses the content bytes into a list record; the record is kept only when
// it is good. Returns the parse status.
template <typename R>
int32_t Attempt(const uint8_t* bytes, uint64_t count, std::unique_ptr<R>& slot) {
  auto record = std::make_unique<R>();
  record->InitFromBytes(bytes, count, false);
  record->ASN_DER_Buffer::Parse();
  if (record->tree == nullptr && record->status == kGood) record->status = kBad;
  if constexpr (!std::is_same_v<R, TASN_BlackList>) record->Parse();
  const int32_t result = record->status;
  if (result == kGood) slot = std::move(record);
  return result;
}
}  // namespace

bool TASN_SignedData::DispatchContent(const char* type) {
  const uint8_t* bytes = encapContent;
  const uint64_t count = encapContentLength;
  // First pass: by the content type.
  int32_t result = kBad;
  bool matched = true;
  if (SameOid(type, kSecurityInfos)) result = Attempt(bytes, count, securityInfos);
  else if (SameOid(type, kMasterList)) result = Attempt(bytes, count, masterList);
  else if (SameOid(type, kDefectList)) result = Attempt(bytes, count, defectList);
  else if (SameOid(type, kBlackList)) result = Attempt(bytes, count, blackList);
  else if (SameOid(type, kDeviationList)) result = Attempt(bytes, count, deviationList);
  else matched = false;
  if (matched && result == kGood) {
    status = kGood;
    // The encapsulated content type stays known after the content record
    // that read it is dropped (security objects report it).
    recordedContentType = ldsSecurityObject ? std::move(ldsSecurityObject->contentType) : nullptr;
    return true;
  }
  // Second pass in the fixed order.
  result = Attempt(bytes, count, securityInfos);
  if (result != kGood) result = Attempt(bytes, count, masterList);
  if (result != kGood) result = Attempt(bytes, count, defectList);
  if (result != kGood) result = Attempt(bytes, count, blackList);
  if (result != kGood) result = Attempt(bytes, count, deviationList);
  status = result;
  if (result != kGood) return false;
  recordedContentType = ldsSecurityObject ? std::move(ldsSecurityObject->contentType) : nullptr;
  AddNotification(ntfLDS_ASN_SignedData_ContentOID_Incorrect, false);
  return true;
}

void TASN_SignedData::Parse() {
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount < 2 || !Is(&tree->children[0], kOid) ||
      !IsContextConstructed(&tree->children[1]) || tree->children[1].childCount < 1) {
    status = Code(errLDS_ASN_SignedData_IncorrectData);
    return;
  }
  contentType = Decode(&tree->children[0], Kind::Oid);
  if (!Good(contentType)) {
    status = Code(errLDS_ASN_SignedData_IncorrectData);
    return;
  }
  const ASN_DER_Node* sd = &tree->children[1].children[0];
  if (!Is(sd, kSequence) || sd->childCount < 4 || sd->childCount > 6) {
    status = Code(errLDS_ASN_SignedData_IncorrectData);
    return;
  }
  bool signerInfosSeen = false;
  bool stoppedInContent = false;
  for (uint64_t i = 0; i < sd->childCount && status == kGood; ++i) {
    const ASN_DER_Node* e = &sd->children[i];
    if (i == 0) {
      version = Decode(e, Kind::Integer);
      if (!Good(version)) status = Code(errLDS_ASN_SignedData_Version_IncorrectData);
    } else if (i == 1) {
      digestAlgorithmsStatus = Is(e, kSet) ? kGood : kBad;
      for (uint64_t k = 0; Is(e, kSet) && k < e->childCount; ++k) {
        auto a = Algorithm(&e->children[k]);
        if (a->status != kGood) digestAlgorithmsStatus = kBad;
        digestAlgorithms.push_back(std::move(a));
      }
      if (digestAlgorithmsStatus != kGood) status = Code(errLDS_ASN_SignedData_DigestAlgorithms_IncorrectData);
    } else if (i == 2) {
      ldsSecurityObject = OverNode<TASN_LDSSecurityObject>(e);
      ldsSecurityObject->Parse(compatibilityModes);
      status = ldsSecurityObject->status;
      const ASN_DER_Node* wrapped = e->childCount >= 2 ? &e->children[1] : nullptr;
      if (wrapped == nullptr || wrapped->childCount < 1 || !Is(&wrapped->children[0], kOctetString)) {
        status = Code(errLDS_ASN_SignedData_EncapContents_IncorrectData);
        stoppedInContent = true;
        break;
      }
      encapContent = ldsSecurityObject->content;
      encapContentLength = ldsSecurityObject->contentLength;
      if (status == kGood) continue;
      const char* type = ldsSecurityObject->contentType ? ldsSecurityObject->contentType->OidText() : nullptr;
      const bool ok = DispatchContent(type);
      ldsSecurityObject.reset();
      if (!ok) {
        stoppedInContent = true;
        break;
      }
    } else {
      uint32_t tag = 0;
      for (unsigned k = 0; k < e->identifierLength; ++k) tag = (tag << 8) | e->start[k];
      if (tag == 0xA0) {
        ReadCertificates(e);
      } else if (tag == 0xA1) {
        ReadCrls(e);
      } else if (tag == 0x31) {
        signerInfosSeen = true;
        ReadSignerInfos(e);
      }
    }
  }
  if (!stoppedInContent && status == kGood && !signerInfosSeen) status = Code(errLDS_ASN_SignedData_IncorrectData);
  if (!SameOid(contentType->OidText(), kSignedDataOid)) AddNotification(ntfLDS_ASN_SignedData_OID_Incorrect, false);
  if (Good(version)) {
    const uint32_t v = version->GetInt32();
    if (v != 1 && v != 3 && v != 4 && v != 5) AddNotification(ntfLDS_ASN_SignedData_Version_Incorrect, false);
  }
}

void TASN_SignedData::ReadCertificates(const ASN_DER_Node* node) {
  certificatesStatus = kGood;
  for (uint64_t k = 0; k < node->childCount; ++k) {
    auto c = TASN_Certificate::InitFromNode(&node->children[k]);
    if (c->status != kGood) certificatesStatus = kBad;
    certificates.push_back(std::move(c));
  }
  status = certificatesStatus;
  if (certificatesStatus != kGood) return;
  for (auto& c : certificates) {
    c->fileName = "from Security Object";
    if (masterList) {
      c->origin = coMasterList_SO;
    } else if (defectList) {
      c->origin = coDefectList_SO;
      if (c->ds) c->defls = 1;
    } else if (deviationList) {
      c->origin = coDeviationList_SO;
    } else if (blackList) {
      c->origin = coBlackList_SO;
      if (c->ds) c->bls = 1;
    } else {
      c->origin = coSecurityObject;
    }
  }
}

void TASN_SignedData::ReadCrls(const ASN_DER_Node* node) {
  crlsStatus = kGood;
  for (uint64_t k = 0; k < node->childCount; ++k) {
    auto c = TASN_CRL::InitFromNode(&node->children[k]);
    if (c->status != kGood) crlsStatus = kBad;
    crls.push_back(std::move(c));
  }
  status = crlsStatus;
  if (crlsStatus == kGood)
    for (auto& c : crls) c->fileName = "from Security Object";
}

void TASN_SignedData::ReadSignerInfos(const ASN_DER_Node* node) {
  signerInfos = OverNode<TASN_SignerInfoList>(node);
  signerInfos->Parse();
  if (signerInfos->status != kGood) status = Code(errLDS_ASN_SignedData_IncorrectData);
  if (ldsSecurityObject) {
    for (auto& s : signerInfos->signerInfos)
      if (!s->signedAttributes) {
        s->status = Code(errLDS_ICAO_SignerInfo_SignedAttrs_Missed);
        status = Code(errLDS_ASN_SignedData_IncorrectData);
      }
  }
  for (auto& s : signerInfos->signerInfos) s->signedData = this;
}

void TASN_SignedData::Dump(const std::u16string& title, bool closeWithBlankLine) const {
  if (!RFIDLog_IsOn()) return;
  const std::string in = Indent();
  Separator();
  if (!title.empty()) RFIDLog_Printf(0, nullptr, 0, "%s  %s", in.c_str(), Utf8(title).c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s  Signed Data Contents", in.c_str());
  Separator();
  RFIDLog_Printf(0, nullptr, 0, "%s\tSigned Data OID:  %s", in.c_str(),
                 contentType && contentType->OidText() != nullptr ? contentType->OidText() : "");
  if (Good(version))
    RFIDLog_Printf(0, nullptr, 0, "%s\tversion:  %u", in.c_str(), version->GetInt32());
  else
    RFIDLog_Printf(0, nullptr, 0, "%s\tversion:  (incorrect data)", in.c_str());
  if (digestAlgorithms.empty() || digestAlgorithmsStatus != kGood) {
    RFIDLog_Printf(0, nullptr, 0, "%s\tdigest algorithm(s):  (incorrect data)", in.c_str());
  } else {
    for (size_t k = 0; k < digestAlgorithms.size(); ++k)
      RFIDLog_Printf(0, nullptr, 0, k == 0 ? "%s\tdigest algorithm(s):  %s" : "%s\t                      %s",
                     in.c_str(), OidLine(digestAlgorithms[k]->algorithm).c_str());
  }
  if (ldsSecurityObject) ldsSecurityObject->Dump();
  if (securityInfos) securityInfos->DumpAll();
  if (defectList) defectList->Dump();
  if (deviationList) deviationList->Dump();
  for (size_t k = 0; k < certificates.size(); ++k)
    certificates[k]->Dump(std::to_string(k + 1) + "/" + std::to_string(certificates.size()), k + 1 < certificates.size());
  for (size_t k = 0; k < crls.size(); ++k) crls[k]->Dump(RFIDUtils::ToWString(std::to_string(k + 1)));
  if (signerInfos)
    for (size_t k = 0; k < signerInfos->signerInfos.size(); ++k) signerInfos->signerInfos[k]->Dump(std::to_string(k + 1));
  if (closeWithBlankLine)
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
  else
    Separator();
}

// --- Releases ---

void TASN_LDSSecurityObject::Release() {
  contentType.reset();
  version.reset();
  hashAlgorithm.reset();
  dataGroupHashes.reset();
  ldsVersion.reset();
  unicodeVersion.reset();
  content = nullptr;
  contentLength = 0;
  contentRecord_.reset();
  ASN_DER_Buffer::Free();
}

void TASN_SignerInfo::Release() {
  certificateChain.clear();
  version.reset();
  issuer.reset();
  serialNumber.reset();
  subjectKeyIdentifier.reset();
  digestAlgorithm.reset();
  signedAttributes.reset();
  signatureAlgorithm.reset();
  signature.reset();
  unsignedAttributes.reset();
  signedAttributesEncoding.clear();
  ASN_DER_Buffer::Free();
}

void TASN_SignedData::Release() {
  contentType.reset();
  version.reset();
  digestAlgorithms.clear();
  ldsSecurityObject.reset();
  certificates.clear();
  crls.clear();
  signerInfos.reset();
  securityInfos.reset();
  masterList.reset();
  defectList.reset();
  blackList.reset();
  deviationList.reset();
  recordedContentType.reset();
  encapContent = nullptr;
  encapContentLength = 0;
  ASN_DER_Buffer::Free();
}
