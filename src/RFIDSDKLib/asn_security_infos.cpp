// SecurityInfos: per-kind parsers, set checks, lookups and dumps.
#include "RFIDSDKLib/asn_security_infos.h"

#include "RFIDSDKLib/asn_node_helpers.h"

#include <cstring>
#include <string>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_parameters.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {

using namespace rfid_asn;

constexpr int32_t kGood = ASN_DER_Buffer::StatusGood;
constexpr int32_t kBad = static_cast<int32_t>(errLDS_ASN_Contents_UnexpectedData);
constexpr uint8_t kBoolean = 0x01, kInteger = 0x02, kOctetString = 0x04, kSequence = 0x30, kSet = 0x31;

// Kinds of the sets read from data groups 14.
constexpr int32_t kPassportDG14 = 14, kDrivingLicenceDG14 = 164;

ASN_DER_ValuePtr Decode(const ASN_DER_Node* node, Kind kind) { return DecodeNode(node, kind, false, kBad); }

std::unique_ptr<TASN_AlgorithmIdentifier> Algorithm(const ASN_DER_Node* node) {
  auto a = std::make_unique<TASN_AlgorithmIdentifier>();
  a->InitFromNode(node, true);
  if (!NodeOk(node)) a->status = kBad;
  else a->DecodeParameters();
  return a;
}

bool Same(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }
bool InList(const char* oid, std::initializer_list<const char*> list) {
  for (const char* s : list)
    if (Same(oid, s)) return true;
  return false;
}
int32_t Signed(const ASN_DER_Value* v) { return static_cast<int32_t>(v->GetInt32()); }
bool KnownStandardized(int32_t id) { return (id >= 0 && id <= 2) || (id >= 8 && id <= 18); }

// Same INTEGER bytes (or both absent).
bool SameKeyId(const ASN_DER_Value* mine, const ASN_DER_Value* wanted) {
  if (mine == nullptr) return wanted == nullptr;
  if (wanted == nullptr) return false;
  if (mine->value == wanted->value) return true;
  return mine->valueLength == wanted->valueLength &&
         (mine->valueLength == 0 || std::memcmp(mine->value, wanted->value, mine->valueLength) == 0);
}

// The standardized id carried by an AlgorithmIdentifier 0.4.0.127.0.7.1.2,
// or -1.
int32_t StandardizedId(const TASN_AlgorithmIdentifier* a) {
  if (a == nullptr || !Same(a->algorithm, "0.4.0.127.0.7.1.2") || a->parameters == nullptr) return -1;
  ASN_DER_Value v;
  v.InitFromBytes(a->parameters, a->parametersLength, false);
  v.Parse();
  v.DecodeInteger(false);
  return v.status == kGood ? static_cast<int32_t>(v.GetInt32()) : -1;
}

// Copies the OCTET STRING's contents; INTEGER form for TA: a sign-only
// leading zero is dropped.
std::vector<uint8_t> ContentOf(const ASN_DER_Node* n, bool integer) {
  const uint8_t* p = n->value;
  uint64_t len = n->valueLength;
  if (integer && len >= 2 && p[0] == 0x00 && p[1] >= 0x80) {
    ++p;
    --len;
  }
  return std::vector<uint8_t>(p, p + len);
}

// efCVCA / efCardInfo: SEQUENCE {fid, sfid OPTIONAL}.
bool ReadFileId(const ASN_DER_Node* n, bool integerFormAllowed, std::vector<uint8_t>& fid, std::vector<uint8_t>& sfid) {
  if (!Is(n, kSequence) || n->childCount < 1 || n->childCount > 2) return false;
  const ASN_DER_Node* f = &n->children[0];
  const ASN_DER_Node* s = n->childCount == 2 ? &n->children[1] : nullptr;
  if (Is(f, kOctetString)) {
    if (s != nullptr && !Is(s, kOctetString)) return false;
    fid = ContentOf(f, false);
    if (s != nullptr) sfid = ContentOf(s, false);
    return true;
  }
  if (!integerFormAllowed || !Is(f, kInteger) || s == nullptr || !Is(s, kInteger)) return false;
  std::vector<uint8_t> a = ContentOf(f, true), b = ContentOf(s, true);
  if (a.size() != 2 || b.size() != 1) return false;
  fid = a;
  sfid = b;
  return true;
}

// --- Dump helpers ---

std::string In() { return RFIDLog_IndentText(); }
std::string Utf8(const std::u16string& s) { return RFIDUtils::ToUtf8String(s); }
int32_t Len(uint64_t n) { return static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n); }
std::string NameOf(const char* oid) { return oid != nullptr ? Utf8(RFIDUtils::OidToName(oid)) : std::string(); }
void Title(const char* text) { RFIDLog_Printf(0, nullptr, 0, "%s  %s", In().c_str(), text); }
void Closing() {
  RFIDLog_Printf(0, nullptr, 0, "%s  -----------------------------------------------------------------------------------",
                 In().c_str());
}
void ErrorLine(int32_t status) {
  RFIDLog_Printf(0, nullptr, 0, "%s    Error: %s", In().c_str(),
                 Utf8(RFIDUtils::CodeToName(static_cast<uint32_t>(status))).c_str());
}
void NotificationBlock(const ASN_DER_Buffer& r) {
  if (r.notificationCount == 0 || r.status != kGood) return;
  const char* dashes = "---------------------------------------------------------------------------";
  RFIDLog_Printf(0, nullptr, 0, "%s  %s", In().c_str(), dashes);
  for (uint32_t i = 0; i < r.notificationCount; ++i)
    RFIDLog_Printf(0, nullptr, 0, "%s                      (0x%08X) %s", In().c_str(), r.notifications[i],
                   Utf8(RFIDUtils::CodeToName(r.notifications[i], 0)).c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s  %s", In().c_str(), dashes);
}
void BytesLine(const char* label, const uint8_t* p, uint64_t n) { RFIDLog_Printf(0, p, Len(n), "%s%s", In().c_str(), label); }
void VersionLine(const ASN_DER_Value* v) {
  RFIDLog_Printf(0, nullptr, 0, "%s         Version:\t\t%d", In().c_str(), v != nullptr ? Signed(v) : 0);
}
void KeyIdLine(const char* label, const ASN_DER_Value* keyId) {
  if (keyId != nullptr) BytesLine(label, keyId->value, keyId->valueLength);
  else RFIDLog_Printf(0, nullptr, 0, "%s    Key ID is missed (OPTIONAL)", In().c_str());
}
void ParameterIdLines(const ASN_DER_Value* id) {
  if (id == nullptr) {
    RFIDLog_Printf(0, nullptr, 0, "%s    Parameter ID is missed (OPTIONAL)", In().c_str());
    return;
  }
  BytesLine("    Parameter ID:", id->value, id->valueLength);
  const int32_t n = Signed(id);
  if (n >= 0 && n <= 18)
    RFIDLog_Printf(0, nullptr, 0, "%s  Standardized Domain Parameters:\t%s", In().c_str(),
                   ASN_StandardizedDomainParameterText(n));
}
void FileIdLines(const std::vector<uint8_t>& fid, const std::vector<uint8_t>& sfid) {
  if (!fid.empty()) BytesLine("         File ID:", fid.data(), fid.size());
  if (!sfid.empty()) BytesLine("   Short File ID:", sfid.data(), sfid.size());
}
std::string TextOf(const ASN_DER_Value* v) {
  if (v == nullptr || v->value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(v->value), strnlen(reinterpret_cast<const char*>(v->value), v->valueLength));
}

}  // namespace

// --- Base ---

bool TASN_SecurityInfo::Begin(const ASN_DER_Node* node, uint64_t least, uint64_t most) {
  InitFromNode(node, true);
  if (status != kGood) return false;
  if (!Is(tree, kSequence) || tree->childCount < least || tree->childCount > most) {
    status = kBad;
    return false;
  }
  protocol = Decode(&tree->children[0], Kind::Oid);
  if (!Good(protocol)) {
    status = kBad;
    return false;
  }
  return true;
}

void TASN_SecurityInfo::DumpProtocol() const {
  const char* oid = protocol ? protocol->OidText() : nullptr;
  RFIDLog_Printf(0, nullptr, 0, "%s    Protocol OID:\t\t%-20s (%s)", In().c_str(), NameOf(oid).c_str(), oid != nullptr ? oid : "");
}

// --- Per-kind parsers ---

void TASN_PACEInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 3)) return;
  version = Decode(&tree->children[1], Kind::Integer);
  if (tree->childCount == 3) parameterId = Decode(&tree->children[2], Kind::Integer);
  if (!Good(version) || (parameterId && !Good(parameterId))) {
    status = kBad;
    return;
  }
  if (Signed(version.get()) != 2) AddNotification(ntfLDS_SI_PACE_Info_DeprecatedVersion, true);
  if (parameterId) {
    const int32_t id = Signed(parameterId.get());
    if (id <= 31 && !KnownStandardized(id)) AddNotification(ntfLDS_SI_PACE_Info_UnsupportedStdParameters, true);
  }
}

void TASN_PACEDomainParameterInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 3)) return;
  domainParameter = Algorithm(&tree->children[1]);
  if (tree->childCount == 3) parameterId = Decode(&tree->children[2], Kind::Integer);
  if (domainParameter->status != kGood || (parameterId && !Good(parameterId))) {
    status = kBad;
    return;
  }
  if (parameterId && Signed(parameterId.get()) <= 31) AddNotification(ntfLDS_SI_PACE_DomainParams_UsingStdRef, true);
  if (!InList(domainParameter->algorithm, {"1.2.840.10045.2.1", "1.2.840.10046.2.1"}))
    AddNotification(ntfLDS_SI_PACE_DomainParams_UnsupportedAlgorithm, true);
}

void TASN_ChipAuthenticationInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 3)) return;
  version = Decode(&tree->children[1], Kind::Integer);
  if (tree->childCount == 3) keyId = Decode(&tree->children[2], Kind::Integer);
  if (!Good(version) || (keyId && !Good(keyId))) {
    status = kBad;
    return;
  }
  const int32_t v = Signed(version.get());
  if (v != 1 && v != 2) AddNotification(ntfLDS_SI_CA_Info_IncorrectVersion, true);
}

namespace {
const std::initializer_list<const char*> kCaAlgorithms = {"1.2.840.10045.2.1", "1.2.840.10046.2.1",
                                                          "1.2.840.113549.1.3.1", "0.4.0.127.0.7.1.2"};
}

void TASN_ChipAuthenticationPublicKeyInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 3)) return;
  chipAuthenticationPublicKey = std::make_unique<TASN_SubjectPublicKeyInfo>();
  chipAuthenticationPublicKey->Parse(&tree->children[1], true);
  if (tree->childCount == 3) keyId = Decode(&tree->children[2], Kind::Integer);
  if (chipAuthenticationPublicKey->status != kGood || (keyId && !Good(keyId))) {
    status = kBad;
    return;
  }
  if (!InList(chipAuthenticationPublicKey->algorithm, kCaAlgorithms))
    AddNotification(ntfLDS_SI_CA_PublicKey_UnsupportedAlgorithm, true);
}

void TASN_ChipAuthenticationDomainParameterInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 3)) return;
  domainParameter = Algorithm(&tree->children[1]);
  if (tree->childCount == 3) keyId = Decode(&tree->children[2], Kind::Integer);
  if (domainParameter->status != kGood || (keyId && !Good(keyId))) {
    status = kBad;
    return;
  }
  if (!InList(domainParameter->algorithm, kCaAlgorithms))
    AddNotification(ntfLDS_SI_CA_DomainParams_UnsupportedAlgorithm, true);
}

void TASN_TerminalAuthenticationInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 3)) return;
  version = Decode(&tree->children[1], Kind::Integer);
  if (!Good(version) || (tree->childCount == 3 && !ReadFileId(&tree->children[2], true, fid, sfid))) {
    status = kBad;
    return;
  }
  const int32_t v = Signed(version.get());
  if (v != 1 && v != 2) AddNotification(ntfLDS_SI_TA_Info_IncorrectVersion, true);
  if (v == 2 && !fid.empty()) AddNotification(ntfLDS_SI_TA_Info_FileIDForVersion2, true);
}

void TASN_CardInfoLocator::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 3)) return;
  url = Decode(&tree->children[1], Kind::String);
  if (!Good(url) || (tree->childCount == 3 && !ReadFileId(&tree->children[2], false, fid, sfid))) status = kBad;
}

TASN_eIDSecurityInfo::TASN_eIDSecurityInfo() = default;
TASN_eIDSecurityInfo::~TASN_eIDSecurityInfo() = default;

void TASN_eIDSecurityInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 3)) return;
  const ASN_DER_Node* hashes = &tree->children[1];
  if (!Is(hashes, kSequence) || hashes->childCount != 2) {
    status = kBad;
    return;
  }
  hashAlgorithm = Algorithm(&hashes->children[0]);
  dataGroupHashValues = std::make_unique<TASN_DataGroupHashList>();
  dataGroupHashValues->InitFromNode(&hashes->children[1], true);
  dataGroupHashValues->Parse();
  bool ok = hashAlgorithm->status == kGood && dataGroupHashValues->status == kGood;
  if (ok && tree->childCount == 3) {
    const ASN_DER_Node* versions = &tree->children[2];
    ok = Is(versions, kSequence) && versions->childCount == 2;
    if (ok) {
      eIDVersion = Decode(&versions->children[0], Kind::String);
      unicodeVersion = Decode(&versions->children[1], Kind::String);
      ok = Good(eIDVersion) && Good(unicodeVersion);
    }
  }
  if (!ok) {
    status = kBad;
    return;
  }
  if (!RFIDUtils::IsDigestAlgorithm(hashAlgorithm->algorithm))
    AddNotification(ntfLDS_SI_eIDSecurity_UnsupportedDigestAlgorithm, true);
}

TASN_PrivilegedTerminalInfo::TASN_PrivilegedTerminalInfo() = default;
TASN_PrivilegedTerminalInfo::~TASN_PrivilegedTerminalInfo() = default;

void TASN_PrivilegedTerminalInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 2)) return;
  privilegedTerminalInfos = std::make_unique<TASN_SecurityInfos>();
  privilegedTerminalInfos->Init(0, &tree->children[1], true);
  if (privilegedTerminalInfos->status != kGood) status = privilegedTerminalInfos->status;
}

void TASN_RestrictedIdentificationInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 3)) return;
  const ASN_DER_Node* params = &tree->children[1];
  if (!Is(params, kSequence) || params->childCount != 3 || !Is(&params->children[2], kBoolean)) {
    status = kBad;
    return;
  }
  version = Decode(&params->children[0], Kind::Integer);
  keyId = Decode(&params->children[1], Kind::Integer);
  bool flag = false;
  const bool boolOk = ASN_DER_Node_GetBoolean(&params->children[2], ASN_DER_CheckUniversalPrimitive, &flag) == ASN_DER_Good;
  authorizedOnly = flag ? 1 : 0;
  if (tree->childCount == 3) maxKeyLen = Decode(&tree->children[2], Kind::Integer);
  if (!Good(version) || !Good(keyId) || !boolOk || (maxKeyLen && !Good(maxKeyLen))) {
    status = kBad;
    return;
  }
  if (Signed(version.get()) != 1) AddNotification(ntfLDS_SI_RI_Info_IncorrectVersion, true);
}

void TASN_RestrictedIdentificationDomainParameterInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 2)) return;
  domainParameter = Algorithm(&tree->children[1]);
  if (domainParameter->status != kGood) {
    status = kBad;
    return;
  }
  if (!InList(domainParameter->algorithm, {"1.2.840.10045.2.1", "1.2.840.10046.2.1", "0.4.0.127.0.7.1.2"}))
    AddNotification(ntfLDS_SI_RI_DomainParams_UnsupportedAlgorithm, true);
}

void TASN_ActiveAuthenticationInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 3, 3)) return;
  version = Decode(&tree->children[1], Kind::Integer);
  signatureAlgorithm = Decode(&tree->children[2], Kind::Oid);
  if (!Good(version) || !Good(signatureAlgorithm)) {
    status = kBad;
    return;
  }
  if (Signed(version.get()) != 1) AddNotification(ntfLDS_SI_AA_Info_IncorrectVersion, true);
  if (!InList(signatureAlgorithm->OidText(), {"0.4.0.127.0.7.1.1.4.1.1", "0.4.0.127.0.7.1.1.4.1.2", "0.4.0.127.0.7.1.1.4.1.3",
                                              "0.4.0.127.0.7.1.1.4.1.4", "0.4.0.127.0.7.1.1.4.1.5"}))
    AddNotification(ntfLDS_SI_AA_Info_UnsupportedAlgorithm, true);
}

void TASN_DTC_CapabilitiesInfo::Parse(const ASN_DER_Node* node) {
  if (!Begin(node, 2, 2)) return;
  const ASN_DER_Node* caps = &tree->children[1];
  if (!Is(caps, kSequence) || caps->childCount != 4 || !Is(&caps->children[1], kBoolean) ||
      !Is(&caps->children[2], kBoolean) || !Is(&caps->children[3], kOctetString)) {
    status = kBad;
    return;
  }
  dataTransferInterfaceType = std::make_unique<ASN_DER_Buffer>();
  dataTransferInterfaceType->InitFromNode(&caps->children[0], true);
  bool a = false, b = false;
  const bool ok = ASN_DER_Node_GetBoolean(&caps->children[1], ASN_DER_CheckUniversalPrimitive, &a) == ASN_DER_Good &&
                  ASN_DER_Node_GetBoolean(&caps->children[2], ASN_DER_CheckUniversalPrimitive, &b) == ASN_DER_Good;
  auto level = Decode(&caps->children[3], Kind::OctetString);
  if (!ok || !Good(level)) {
    status = kBad;
    return;
  }
  userConsentInfo = a ? 1 : 0;
  virtualComponentPresence = b ? 1 : 0;
  if (level->value != nullptr) securityLevelIndicator.assign(level->value, level->value + level->valueLength);
}

// --- The set ---

void TASN_SecurityInfos::Init(int32_t setKind, const ASN_DER_Node* node, bool isEmbedded) {
  InitFromNode(node, false);
  kind = setKind;
  embedded = isEmbedded ? 1 : 0;
  version2 = 0;
  Parse();
}

namespace {

template <typename T>
int32_t ParseInto(TASN_SecurityInfoList<T>& list, const ASN_DER_Node* node, TASN_SecurityInfos& set) {
  auto record = std::make_unique<T>();
  record->Parse(node);
  const int32_t result = record->status;
  if (result != kGood) return result;
  for (uint32_t i = 0; i < record->notificationCount; ++i) set.AddNotification(record->notifications[i], false);
  list.push_back(std::move(record));
  return kGood;
}

bool MatchesRange(const std::string& oid, const std::string& prefix, int first, int last) {
  for (int i = first; i <= last; ++i)
    if (oid == prefix + std::to_string(i)) return true;
  return false;
}

}  // namespace

void TASN_SecurityInfos::Parse() {
  if (status != kGood) return;
  if (!Is(tree, kSet) || tree->childCount < 1) {
    status = kBad;
    return;
  }
  version2 = 0;
  const std::string pace = "0.4.0.127.0.7.2.2.4.", ca = "0.4.0.127.0.7.2.2.3.", ri = "0.4.0.127.0.7.2.2.5.";
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    const ASN_DER_Node* e = &tree->children[i];
    if (!Is(e, kSequence) || e->childCount < 2 || e->childCount > 3) {
      status = kBad;
      return;
    }
    uint64_t size = 0;
    if (ASN_DER_Node_GetObjectIdentifier(&e->children[0], ASN_DER_CheckUniversalPrimitive, nullptr, &size) !=
            ASN_DER_BufferTooSmall ||
        size == 0) {
      status = kBad;
      return;
    }
    std::string oid(static_cast<size_t>(size), '\0');
    if (ASN_DER_Node_GetObjectIdentifier(&e->children[0], ASN_DER_CheckUniversalPrimitive, oid.data(), &size) !=
        ASN_DER_Good) {
      status = kBad;
      return;
    }
    oid.resize(std::strlen(oid.c_str()));
    int32_t result = kGood;
    bool known = true;
    if (MatchesRange(oid, pace + "1.", 1, 4) || MatchesRange(oid, pace + "2.", 1, 4) || MatchesRange(oid, pace + "3.", 1, 4) ||
        MatchesRange(oid, pace + "4.", 1, 4) || MatchesRange(oid, pace + "6.", 2, 4)) {
      result = ParseInto(paceInfos, e, *this);
    } else if (oid == pace + "1" || oid == pace + "2" || oid == pace + "3" || oid == pace + "4" || oid == pace + "6") {
      result = ParseInto(paceDomainParameterInfos, e, *this);
    } else if (MatchesRange(oid, ca + "1.", 1, 4) || MatchesRange(oid, ca + "2.", 1, 4)) {
      result = ParseInto(chipAuthenticationInfos, e, *this);
      if (result == kGood && Signed(chipAuthenticationInfos.back()->version.get()) == 2) version2 = 1;
    } else if (oid == "0.4.0.127.0.7.2.2.1.1" || oid == "0.4.0.127.0.7.2.2.1.2") {
      result = ParseInto(chipAuthenticationPublicKeyInfos, e, *this);
    } else if (oid == ca + "1" || oid == ca + "2") {
      result = ParseInto(chipAuthenticationDomainParameterInfos, e, *this);
    } else if (oid == "0.4.0.127.0.7.2.2.2") {
      result = ParseInto(terminalAuthenticationInfos, e, *this);
      if (result == kGood && Signed(terminalAuthenticationInfos.back()->version.get()) == 2) version2 = 1;
    } else if (oid == "0.4.0.127.0.7.2.2.6") {
      result = ParseInto(cardInfoLocators, e, *this);
    } else if (oid == "0.4.0.127.0.7.2.2.7") {
      result = ParseInto(eIDSecurityInfos, e, *this);
    } else if (oid == "0.4.0.127.0.7.2.2.8") {
      result = ParseInto(privilegedTerminalInfos, e, *this);
      if (result == kGood) {
        TASN_SecurityInfos& inner = *privilegedTerminalInfos.back()->privilegedTerminalInfos;
        inner.SetKind(kind);
        for (uint32_t k = 0; k < inner.notificationCount; ++k) AddNotification(inner.notifications[k], false);
      }
    } else if (MatchesRange(oid, ri + "1.", 1, 5) || MatchesRange(oid, ri + "2.", 1, 5)) {
      result = ParseInto(restrictedIdentificationInfos, e, *this);
    } else if (oid == ri + "1" || oid == ri + "2") {
      result = ParseInto(restrictedIdentificationDomainParameterInfos, e, *this);
    } else if (oid == "2.23.136.1.1.5") {
      result = ParseInto(activeAuthenticationInfos, e, *this);
    } else if (oid == "2.23.136.1.1.12.2.1") {
      result = ParseInto(dtcCapabilitiesInfos, e, *this);
    } else {
      known = false;
    }
    if (known && result != kGood) {
      status = result;
      return;
    }
  }
  CheckSet();
}

void TASN_SecurityInfos::CheckSet() {
  auto add = [&](uint32_t code) { AddNotification(code, true); };
  // PACE.
  if (kind != kPassportDG14 && kind != kDrivingLicenceDG14 && !embedded) {
    if (paceInfos.empty()) {
      add(ntfLDS_SI_Storage_PACE_Info_NotAvailable);
    } else {
      bool standard = false;
      for (const auto& p : paceInfos) standard = standard || !p->parameterId || Signed(p->parameterId.get()) <= 31;
      if (!standard) add(ntfLDS_SI_Storage_PACE_Info_NoStdParameters);
      for (const auto& p : paceInfos) {
        if (!p->parameterId || Signed(p->parameterId.get()) <= 31) continue;
        bool found = false;
        for (const auto& d : paceDomainParameterInfos) found = found || SameKeyId(d->parameterId.get(), p->parameterId.get());
        if (!found) {
          add(ntfLDS_SI_Storage_PACE_Info_NoMatchingDomainParams);
          break;
        }
      }
    }
  }
  // Chip authentication.
  if (version2 && (!chipAuthenticationDomainParameterInfos.empty() || !chipAuthenticationPublicKeyInfos.empty()) &&
      chipAuthenticationInfos.empty())
    add(ntfLDS_SI_Storage_CA_Info_NotAvailable);
  if (version2 && chipAuthenticationDomainParameterInfos.empty()) add(ntfLDS_SI_Storage_CA_DomainParams_NotAvailable);
  size_t standardized = 0;
  for (const auto& d : chipAuthenticationDomainParameterInfos) {
    const int32_t id = StandardizedId(d->domainParameter.get());
    if (Same(d->domainParameter->algorithm, "0.4.0.127.0.7.1.2") && id <= 31 && id != -1) ++standardized;
  }
  if (version2 ? standardized == 0
               : (!chipAuthenticationDomainParameterInfos.empty() &&
                  standardized == chipAuthenticationDomainParameterInfos.size()))
    add(ntfLDS_SI_Storage_CA_DomainParams_NoRequiredOption);
  if (chipAuthenticationInfos.size() > 1 || chipAuthenticationDomainParameterInfos.size() > 1 ||
      chipAuthenticationPublicKeyInfos.size() > 1) {
    bool anonymous = false;
    for (const auto& i : chipAuthenticationInfos) anonymous = anonymous || !i->keyId;
    for (const auto& i : chipAuthenticationPublicKeyInfos) anonymous = anonymous || !i->keyId;
    for (const auto& i : chipAuthenticationDomainParameterInfos) anonymous = anonymous || !i->keyId;
    if (anonymous) add(ntfLDS_SI_Storage_CA_AnonymousInfos);
  }
  if (!chipAuthenticationDomainParameterInfos.empty())
    for (const auto& i : chipAuthenticationInfos)
      if (FindCADomainParameters(i->keyId.get()) == nullptr) {
        add(ntfLDS_SI_Storage_CA_Info_NoMatchingDomainParams);
        break;
      }
  if (embedded) return;
  if (version2 && terminalAuthenticationInfos.empty()) add(ntfLDS_SI_Storage_TA_Info_NotAvailable);
  if (cardInfoLocators.size() > 1) add(ntfLDS_SI_Storage_CardInfoLocator_MultipleEntries);
  if (eIDSecurityInfos.size() > 1) add(ntfLDS_SI_Storage_eIDSecurityInfo_MultipleEntries);
  if (privilegedTerminalInfos.size() > 1) add(ntfLDS_SI_Storage_PrivilegedTI_MultipleEntries);
  for (const auto& p : privilegedTerminalInfos)
    if (!p->privilegedTerminalInfos->privilegedTerminalInfos.empty()) add(ntfLDS_SI_Storage_PrivilegedTI_IncorrectUsage);
  if (!restrictedIdentificationInfos.empty() && restrictedIdentificationDomainParameterInfos.size() > 1)
    add(ntfLDS_SI_Storage_RI_DomainParams_MultipleEntries);
}

void TASN_SecurityInfos::SetKind(int32_t setKind) {
  kind = setKind;
  for (auto& p : privilegedTerminalInfos)
    if (p->privilegedTerminalInfos) p->privilegedTerminalInfos->SetKind(setKind);
}

const TASN_ChipAuthenticationPublicKeyInfo* TASN_SecurityInfos::FindCAPublicKey(const ASN_DER_Value* keyId) const {
  for (const auto& i : chipAuthenticationPublicKeyInfos)
    if (SameKeyId(i->keyId.get(), keyId)) return i.get();
  return nullptr;
}

const TASN_ChipAuthenticationDomainParameterInfo* TASN_SecurityInfos::FindCADomainParameters(
    const ASN_DER_Value* keyId) const {
  for (const auto& i : chipAuthenticationDomainParameterInfos)
    if (SameKeyId(i->keyId.get(), keyId)) return i.get();
  return nullptr;
}

void TASN_SecurityInfos::Release() {
  dtcCapabilitiesInfos.clear();
  activeAuthenticationInfos.clear();
  restrictedIdentificationDomainParameterInfos.clear();
  restrictedIdentificationInfos.clear();
  privilegedTerminalInfos.clear();
  eIDSecurityInfos.clear();
  cardInfoLocators.clear();
  terminalAuthenticationInfos.clear();
  chipAuthenticationDomainParameterInfos.clear();
  chipAuthenticationPublicKeyInfos.clear();
  chipAuthenticationInfos.clear();
  paceDomainParameterInfos.clear();
  paceInfos.clear();
  ASN_DER_Buffer::Free();
}

// --- Dumps ---

void TASN_SecurityInfos::DumpAll() const {
  if (!RFIDLog_IsOn()) return;
  auto all = [](const auto& list) {
    for (const auto& r : list) r->Dump();
  };
  all(paceInfos);
  all(paceDomainParameterInfos);
  all(chipAuthenticationInfos);
  all(chipAuthenticationPublicKeyInfos);
  all(chipAuthenticationDomainParameterInfos);
  all(terminalAuthenticationInfos);
  all(cardInfoLocators);
  all(eIDSecurityInfos);
  all(privilegedTerminalInfos);
  all(restrictedIdentificationInfos);
  all(restrictedIdentificationDomainParameterInfos);
  all(activeAuthenticationInfos);
  all(dtcCapabilitiesInfos);
}

void TASN_PACEInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("PACEInfo --------------------------------------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    VersionLine(version.get());
    ParameterIdLines(parameterId.get());
  } else {
    ErrorLine(status);
  }
  NotificationBlock(*this);
  Closing();
}

void TASN_PACEDomainParameterInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("PACEDomainParameterInfo -----------------------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    domainParameter->Dump("Domain Parameters");
    ParameterIdLines(parameterId.get());
  } else {
    ErrorLine(status);
  }
  NotificationBlock(*this);
  Closing();
}

void TASN_ChipAuthenticationInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("ChipAuthenticationInfo ------------------------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    VersionLine(version.get());
    KeyIdLine("          Key ID:", keyId.get());
  } else {
    ErrorLine(status);
  }
  Closing();
}

void TASN_ChipAuthenticationPublicKeyInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("ChipAuthenticationPublicKeyInfo ---------------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    chipAuthenticationPublicKey->Dump();
    KeyIdLine("    Key ID:", keyId.get());
  } else {
    ErrorLine(status);
  }
  Closing();
}

void TASN_ChipAuthenticationDomainParameterInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("ChipAuthenticationDomainParameterInfo ---------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    domainParameter->Dump("");
    KeyIdLine("    Key ID:", keyId.get());
  } else {
    ErrorLine(status);
  }
  Closing();
}

void TASN_TerminalAuthenticationInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("TerminalAuthenticationInfo --------------------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    VersionLine(version.get());
    FileIdLines(fid, sfid);
  } else {
    ErrorLine(status);
  }
  Closing();
}

void TASN_CardInfoLocator::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("CardInfoLocator -------------------------------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    const std::string text = TextOf(url.get());
    BytesLine("         URL:", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    FileIdLines(fid, sfid);
  } else {
    ErrorLine(status);
  }
  Closing();
}

void TASN_eIDSecurityInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("eIDSecurityInfo -------------------------------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    if (hashAlgorithm && hashAlgorithm->algorithm != nullptr)
      RFIDLog_Printf(0, nullptr, 0, "%s\t       digest algorithm:  %s (%s)", In().c_str(),
                     NameOf(hashAlgorithm->algorithm).c_str(), hashAlgorithm->algorithm);
    else
      RFIDLog_Printf(0, nullptr, 0, "%s\t       digest algorithm:  (incorrect data)", In().c_str());
    if (dataGroupHashValues && !dataGroupHashValues->entries.empty())
      dataGroupHashValues->Dump();
    else
      RFIDLog_Printf(0, nullptr, 0, "%s\t     Data Group hashes:  (incorrect data)", In().c_str());
    if (eIDVersion) {
      const std::string a = TextOf(eIDVersion.get()), b = TextOf(unicodeVersion.get());
      BytesLine("         eIDVersion:", reinterpret_cast<const uint8_t*>(a.data()), a.size());
      BytesLine("         unicodeVersion:", reinterpret_cast<const uint8_t*>(b.data()), b.size());
    }
  } else {
    ErrorLine(status);
  }
  Closing();
}

void TASN_PrivilegedTerminalInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("PrivilegedTerminalInfo -------------------------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    if (privilegedTerminalInfos) privilegedTerminalInfos->DumpAll();
  } else {
    ErrorLine(status);
  }
  Closing();
}

void TASN_RestrictedIdentificationInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("RestrictedIdentificationInfo --------------------------------------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    VersionLine(version.get());
    BytesLine("    Key ID:", keyId->value, keyId->valueLength);
    RFIDLog_Printf(0, nullptr, 0, "%s Authorized Only:\t\t%s", In().c_str(), authorizedOnly ? "TRUE" : "FALSE");
  } else {
    ErrorLine(status);
  }
  NotificationBlock(*this);
  Closing();
}

void TASN_RestrictedIdentificationDomainParameterInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("RestrictedIdentificationDomainParameterInfo ---------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    domainParameter->Dump("");
  } else {
    ErrorLine(status);
  }
  Closing();
}

void TASN_ActiveAuthenticationInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("AA_Info ---------------------------------------------------------------------------");
  if (status == kGood) {
    DumpProtocol();
    RFIDLog_Printf(0, nullptr, 0, "%s         Version:\t\t%u", In().c_str(), version->GetInt32());
    const char* oid = signatureAlgorithm->OidText();
    RFIDLog_Printf(0, nullptr, 0, "%s    Signature Algorithm OID:\t%-20s (%s)", In().c_str(), NameOf(oid).c_str(),
                   oid != nullptr ? oid : "");
  } else {
    ErrorLine(status);
  }
  Closing();
}

void TASN_DTC_CapabilitiesInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Title("DTC_CapabilitiesInfo ------------------------------------------------------------");
  if (status == kGood) {
    const char* oid = protocol ? protocol->OidText() : nullptr;
    RFIDLog_Printf(0, nullptr, 0, "%s              Protocol OID:\t\t%-20s (%s)", In().c_str(), NameOf(oid).c_str(),
                   oid != nullptr ? oid : "");
    BytesLine(" dataTransferInterfaceType:", dataTransferInterfaceType->data, dataTransferInterfaceType->length);
    RFIDLog_Printf(0, nullptr, 0, "%s           userConsentInfo:\t\t%s", In().c_str(), userConsentInfo ? "TRUE" : "FALSE");
    RFIDLog_Printf(0, nullptr, 0, "%s  virtualComponentPresence:\t\t%s", In().c_str(),
                   virtualComponentPresence ? "TRUE" : "FALSE");
    if (!securityLevelIndicator.empty())
      BytesLine("    securityLevelIndicator:", securityLevelIndicator.data(), securityLevelIndicator.size());
  } else {
    ErrorLine(status);
  }
  Closing();
}
