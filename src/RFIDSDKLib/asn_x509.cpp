// X.509 certificate records.
#include "RFIDSDKLib/asn_x509.h"

#include <cstring>

#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/asn_node_helpers.h"

namespace {

using namespace rfid_asn;

constexpr int32_t kGood = ASN_DER_Buffer::StatusGood;
constexpr int32_t kBad = ASN_DER_StatusUnexpectedData;

constexpr uint8_t kBoolean = 0x01, kInteger = 0x02, kOctetString = 0x04, kSequence = 0x30, kSet = 0x31,
                  kIa5 = 0x16, kUtcTime = 0x17, kGeneralizedTime = 0x18, kVisible = 0x1A, kBmp = 0x1E,
                  kUtf8 = 0x0C;

ASN_DER_ValuePtr Decode(const ASN_DER_Node* node, Kind kind, bool implicitTag = false) {
  return DecodeNode(node, kind, implicitTag, kBad);
}

// A record made over bytes it borrows and parsed; false when they did not
// parse (the record keeps the parse status).
bool OverBytes(ASN_DER_Buffer& record, const uint8_t* bytes, uint64_t count) {
  record.InitFromBytes(bytes, count, false);
  record.Parse();
  if (record.tree == nullptr || record.status != kGood) {
    if (record.status == kGood) record.status = kBad;
    return false;
  }
  return true;
}

// Parses the record's bytes as a SEQUENCE of elements, each parsed over its
// node into `out`; a bad element marks the record bad.
template <typename Owner, typename Element>
void ParseSequenceOf(Owner& owner, const uint8_t* bytes, uint64_t count, std::vector<std::unique_ptr<Element>>& out) {
  out.clear();
  if (!OverBytes(owner, bytes, count)) return;
  if (!Is(owner.tree, kSequence)) {
    owner.status = kBad;
    return;
  }
  for (uint64_t i = 0; i < owner.tree->childCount; ++i) {
    auto element = OverNode<Element>(&owner.tree->children[i]);
    element->Parse();
    if (element->status != kGood) owner.status = kBad;
    out.push_back(std::move(element));
  }
}

std::unique_ptr<TASN_AlgorithmIdentifier> Algorithm(const ASN_DER_Node* node) {
  auto a = OverNode<TASN_AlgorithmIdentifier>(node);
  a->DecodeParameters();
  return a;
}

std::unique_ptr<ASN_DER_Buffer> Raw(const ASN_DER_Node* node) { return OverNode<ASN_DER_Buffer>(node); }

std::string ValueText(const ASN_DER_Value& v) {
  if (v.value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(v.value), strnlen(reinterpret_cast<const char*>(v.value), v.valueLength));
}

bool IsTimeNode(const ASN_DER_Node* n) { return Is(n, kUtcTime) || Is(n, kGeneralizedTime); }

}  // namespace

// --- Names ---

void TASN_Name::Parse(bool implicitTag) {
  attributes.clear();
  if (status != kGood) return;
  if (tree == nullptr || !NodeOk(tree) || (!implicitTag && !Is(tree, kSequence)) || (tree->start[0] & 0x20) == 0) {
    status = kBad;
    return;
  }
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    const ASN_DER_Node* rdn = &tree->children[i];
    auto entry = OverNode<TASN_NameAttribute>(rdn);
    bool ok = (implicitTag ? (NodeOk(rdn) && (rdn->start[0] & 0x20) != 0) : Is(rdn, kSet)) && rdn->childCount >= 1;
    if (ok) {
      const ASN_DER_Node* pair = &rdn->children[0];
      ok = Is(pair, kSequence) && pair->childCount == 2;
      if (ok) {
        entry->type = Decode(&pair->children[0], Kind::Oid);
        entry->value = Decode(&pair->children[1], Kind::String);
        ok = Good(entry->type) && Good(entry->value);
      }
    }
    if (!ok) {
      entry->status = kBad;
      status = kBad;
    }
    attributes.push_back(std::move(entry));
  }
}

int32_t TASN_Name::IndexOfOid(const char* oid) const {
  return ASN_DER_IndexOfOid(attributes, &TASN_NameAttribute::type, oid);
}

int32_t ASN_DER_IndexOfOid(const TASN_Name* name, const char* oid) {
  return name != nullptr ? name->IndexOfOid(oid) : -1;
}

namespace {
// Same type (both absent counts as same) and the same text ignoring case
// (both absent counts as same).
bool SameAttribute(const TASN_NameAttribute& a, const TASN_NameAttribute& b) {
  const bool sameType = (!a.type && !b.type) || (a.type && b.type && a.type->SameObjectIdentifier(*b.type));
  const bool sameValue = (!a.value && !b.value) || (a.value && b.value && a.value->TextEquals(*b.value));
  return sameType && sameValue;
}
}  // namespace

bool TASN_Name_Equals(const TASN_Name* a, const TASN_Name* b) {
  if (a == nullptr || b == nullptr || a->attributes.size() != b->attributes.size()) return false;
  for (size_t i = 0; i < a->attributes.size(); ++i) {
    if (SameAttribute(*a->attributes[i], *b->attributes[i])) continue;
    bool found = false;
    for (const auto& other : b->attributes) found = found || SameAttribute(*a->attributes[i], *other);
    if (!found) return false;
  }
  return true;
}

const char* TASN_AttributeShortName(const char* oid) {
  static const struct {
    const char* oid;
    const char* shortName;
  } kRows[] = {{"2.5.4.6", "c"},
               {"2.5.4.3", "cn"},
               {"0.9.2342.19200300.100.1.25", "dc"},
               {"2.5.4.46", "dnQualifier"},
               {"2.5.4.44", "generationQualifier"},
               {"2.5.4.42", "givenName"},
               {"2.5.4.43", "initials"},
               {"2.5.4.7", "l"},
               {"2.5.4.41", "name"},
               {"2.5.4.10", "o"},
               {"2.5.4.11", "ou"},
               {"2.5.4.65", "pseudonym"},
               {"2.5.4.5", "serialNumber"},
               {"2.5.4.4", "sn"},
               {"2.5.4.8", "st"},
               {"2.5.4.12", "title"},
               {"1.2.840.113549.1.9.1", "emailAddress"},
               {"2.5.4.38", "authorityRevocationList"},
               {"2.5.4.39", "certificateRevocationList"}};
  if (oid == nullptr) return nullptr;
  for (const auto& r : kRows)
    if (std::strcmp(r.oid, oid) == 0) return r.shortName;
  return nullptr;
}

bool TASN_Name_ShortText(const TASN_Name* name, std::string& out) {
  out.clear();
  if (name == nullptr) return false;
  for (const char* oid : {"2.5.4.6", "2.5.4.10", "2.5.4.3"}) {
    const int32_t i = name->IndexOfOid(oid);
    if (i < 0) continue;
    const auto& a = name->attributes[static_cast<size_t>(i)];
    std::string text = a->value ? RFIDUtils::ToUtf8String(a->value->ToWString()) : std::string();
    if (!out.empty()) out += ",";
    out += RFIDUtils::ToUpperA(TASN_AttributeShortName(oid)) + "=" + text;
  }
  return !out.empty();
}

// --- Times ---

void TASN_CheckTimeCoding(ASN_DER_Value* time) {
  if (time == nullptr) return;
  const std::string text = ValueText(*time);
  const bool utc = time->tree != nullptr && Is(time->tree, kUtcTime);
  const bool generalized = time->tree != nullptr && Is(time->tree, kGeneralizedTime);
  const int widths[6] = {utc ? 2 : 4, 2, 2, 2, 2, 2};
  int numbers[6] = {0, 0, 0, 0, 0, 0};
  int read = 0;
  size_t pos = 0;
  for (; read < 6; ++read) {
    int n = 0;
    for (int d = 0; d < widths[read]; ++d, ++pos) {
      if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') goto done;
      n = n * 10 + (text[pos] - '0');
    }
    numbers[read] = n;
  }
done:
  const bool good = read == 6 && numbers[1] >= 1 && numbers[1] <= 12 && numbers[2] >= 1 && numbers[2] <= 31 &&
                    numbers[3] < 24 && numbers[4] < 60 && numbers[5] < 60 && text.find('.') == std::string::npos;
  if (!good) time->AddNotification(ntfLDS_ASN_Certificate_IncorrectTimeCoding, true);
  if (generalized && read >= 1 && numbers[0] <= 2049)
    time->AddNotification(ntfLDS_ASN_Certificate_IncorrectUseOfGeneralizedTime, true);
}

void TASN_Validity::Parse() {
  notBefore.reset();
  notAfter.reset();
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount != 2 || !IsTimeNode(&tree->children[0]) ||
      !IsTimeNode(&tree->children[1])) {
    status = kBad;
    return;
  }
  notBefore = Decode(&tree->children[0], Kind::String);
  notAfter = Decode(&tree->children[1], Kind::String);
  if (!Good(notBefore) || !Good(notAfter)) {
    status = kBad;
    return;
  }
  TASN_CheckTimeCoding(notBefore.get());
  TASN_CheckTimeCoding(notAfter.get());
}

void TASN_PrivateKeyUsagePeriod::Init(const uint8_t* bytes, uint64_t count) {
  notBefore.reset();
  notAfter.reset();
  if (!OverBytes(*this, bytes, count)) return;
  if (!Is(tree, kSequence) || tree->childCount > 2) {
    status = kBad;
    return;
  }
  bool ok = true;
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    const ASN_DER_Node* c = &tree->children[i];
    if (!IsContext(c)) continue;
    if (TagNo(c) == 0) {
      notBefore = Decode(c, Kind::String, true);
      ok = ok && Good(notBefore);
    } else if (TagNo(c) == 1) {
      notAfter = Decode(c, Kind::String, true);
      ok = ok && Good(notAfter);
    }
  }
  if (!ok) {
    status = kBad;
    return;
  }
  TASN_CheckTimeCoding(notBefore.get());
  TASN_CheckTimeCoding(notAfter.get());
}

// --- Subject public key ---

void TASN_SubjectPublicKeyInfo::Parse(const ASN_DER_Node* node, bool borrow) {
  InitFromNode(node, borrow);
  algorithm = nullptr;
  parameters = nullptr;
  parametersLength = publicKeyLength = unusedBits = 0;
  publicKey = nullptr;
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount != 2) {
    status = kBad;
    return;
  }
  algorithmRecord = Algorithm(&tree->children[0]);
  key = Decode(&tree->children[1], Kind::BitString);
  if (!GoodRecord(algorithmRecord) || !Good(key)) {
    status = kBad;
    return;
  }
  algorithm = algorithmRecord->algorithm;
  parametersLength = algorithmRecord->parametersLength;
  parameters = algorithmRecord->parameters;
  publicKeyLength = key->valueLength;
  publicKey = key->value;
  unusedBits = key->unusedBits;
}

// --- Extensions ---

void TASN_Extension::Parse(const ASN_DER_Node* node) {
  InitFromNode(node, true);
  critical = 0;
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount < 2 || tree->childCount > 3) {
    status = kBad;
    return;
  }
  id = Decode(&tree->children[0], Kind::Oid);
  const ASN_DER_Node* valueNode = &tree->children[1];
  if (Is(valueNode, kBoolean)) {
    // Any non-zero content is TRUE (BER); DER writes 0xFF.
    critical = valueNode->valueLength >= 1 && valueNode->value != nullptr && valueNode->value[0] != 0 ? 1 : 0;
    valueNode = tree->childCount == 3 ? &tree->children[2] : nullptr;
  }
  if (valueNode == nullptr) {
    status = kBad;
    return;
  }
  value = Decode(valueNode, Kind::OctetString);
  if (!Good(id) || !Good(value)) status = kBad;
}

void TASN_ExtensionList::Parse(const ASN_DER_Node* node) {
  InitFromNode(node, true);
  extensions.clear();
  if (status != kGood) return;
  if (!Is(tree, kSequence)) {
    status = kBad;
    return;
  }
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    auto e = std::make_unique<TASN_Extension>();
    e->Parse(&tree->children[i]);
    if (e->status != kGood) status = kBad;
    extensions.push_back(std::move(e));
  }
}

const TASN_Extension* TASN_ExtensionList::Find(const char* oid) const {
  const int32_t i = ASN_DER_IndexOfOid(extensions, &TASN_Extension::id, oid);
  return i >= 0 ? extensions[static_cast<size_t>(i)].get() : nullptr;
}

int32_t ASN_DER_IndexOfOid(const TASN_ExtensionList* list, const char* oid) {
  return list != nullptr ? ASN_DER_IndexOfOid(list->extensions, &TASN_Extension::id, oid) : -1;
}

// --- General names ---

void TASN_GeneralName::Parse(bool implicitTag) {
  choice = -1;
  if (status != kGood) return;
  if (!IsContext(tree)) {
    status = kBad;
    return;
  }
  const ASN_DER_Node* member = nullptr;
  if (implicitTag) {
    member = tree->childCount > 0 ? &tree->children[0] : tree;
  } else {
    if (tree->childCount != 1) {
      status = kBad;
      return;
    }
    member = &tree->children[0];
  }
  choice = static_cast<int32_t>(TagNo(tree));
  bool ok = false;
  switch (choice) {
    case 1: rfc822Name = Decode(member, Kind::String, true); ok = Good(rfc822Name); break;
    case 2: dNSName = Decode(member, Kind::String, true); ok = Good(dNSName); break;
    case 6:
      uniformResourceIdentifier = Decode(member, Kind::String, true);
      ok = Good(uniformResourceIdentifier);
      break;
    case 7: iPAddress = Decode(member, Kind::OctetString, true); ok = Good(iPAddress); break;
    case 8: registeredID = Decode(member, Kind::Oid, true); ok = Good(registeredID); break;
    case 4:
      directoryName = OverNode<TASN_Name>(member);
      directoryName->Parse(true);
      ok = GoodRecord(directoryName);
      break;
    case 0: otherName = Raw(member); ok = GoodRecord(otherName); break;
    case 3: x400Address = Raw(member); ok = GoodRecord(x400Address); break;
    case 5: ediPartyName = Raw(member); ok = GoodRecord(ediPartyName); break;
    default: break;
  }
  if (!ok) status = kBad;
}

void TASN_GeneralNames::Parse(bool implicitTag) {
  names.clear();
  if (status != kGood) return;
  if (!NodeOk(tree) || (!implicitTag && !Is(tree, kSequence)) || (tree->start[0] & 0x20) == 0) {
    status = kBad;
    return;
  }
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    auto n = OverNode<TASN_GeneralName>(&tree->children[i]);
    n->Parse(implicitTag);
    if (n->status != kGood) status = kBad;
    names.push_back(std::move(n));
  }
}

void TASN_GeneralNames::ParseNode(const ASN_DER_Node* node, bool borrow) {
  InitFromNode(node, borrow);
  Parse(true);
}

// --- Extension contents ---

void TASN_AuthorityKeyIdentifier::Parse(const uint8_t* bytes, uint64_t count) {
  if (!OverBytes(*this, bytes, count)) return;
  if (tree->childCount > 3) {
    status = kBad;
    return;
  }
  bool ok = true;
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    const ASN_DER_Node* c = &tree->children[i];
    if (!IsContext(c)) continue;
    switch (TagNo(c)) {
      case 0: keyIdentifier = Decode(c, Kind::OctetString, true); ok = ok && Good(keyIdentifier); break;
      case 1:
        authorityCertIssuer = std::make_unique<TASN_GeneralNames>();
        authorityCertIssuer->ParseNode(c, true);
        ok = ok && GoodRecord(authorityCertIssuer);
        break;
      case 2:
        authorityCertSerialNumber = Decode(c, Kind::Integer, true);
        ok = ok && Good(authorityCertSerialNumber);
        break;
      default: break;
    }
  }
  if (!ok) status = kBad;
}

void TASN_BasicConstraints::Parse(const uint8_t* bytes, uint64_t count) {
  empty = 0;
  cA = 0;
  if (!OverBytes(*this, bytes, count)) return;
  if (!Is(tree, kSequence) || tree->childCount > 2) {
    status = kBad;
    return;
  }
  empty = tree->childCount == 0 ? 1 : 0;
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    const ASN_DER_Node* c = &tree->children[i];
    // Any non-zero content is TRUE (BER), as for the critical flag.
    if (Is(c, kBoolean))
      cA = c->valueLength >= 1 && c->value != nullptr && c->value[0] != 0 ? 1 : 0;
    else if (Is(c, kInteger))
      pathLenConstraint = Decode(c, Kind::Integer);
  }
  if (pathLenConstraint && !(Good(pathLenConstraint) && cA != 0)) status = kBad;
}

void TASN_PolicyQualifierInfo::Parse() {
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount != 2) {
    status = kBad;
    return;
  }
  qualifierId = Decode(&tree->children[0], Kind::Oid);
  bool ok = Good(qualifierId);
  const ASN_DER_Node* second = &tree->children[1];
  if (Is(second, kIa5)) {
    cpsUri = Decode(second, Kind::String);
    ok = ok && Good(cpsUri);
  } else if (Is(second, kSequence)) {
    for (uint64_t i = 0; i < second->childCount; ++i) {
      const ASN_DER_Node* c = &second->children[i];
      if (Is(c, kSequence) && c->childCount == 2 && !noticeOrganization) {
        noticeOrganization = Decode(&c->children[0], Kind::String);
        ok = ok && Good(noticeOrganization);
        const ASN_DER_Node* numbers = &c->children[1];
        noticeNumbersList = Raw(numbers);
        if (!Is(numbers, kSequence)) noticeNumbersList->status = kBad;
        for (uint64_t k = 0; Is(numbers, kSequence) && k < numbers->childCount; ++k) {
          auto n = Decode(&numbers->children[k], Kind::Integer);
          if (!Good(n)) noticeNumbersList->status = kBad;
          noticeNumbers.push_back(std::move(n));
        }
        ok = ok && noticeNumbersList->status == kGood;
      } else if ((Is(c, kIa5) || Is(c, kVisible) || Is(c, kBmp) || Is(c, kUtf8)) && !explicitText) {
        explicitText = Decode(c, Kind::String);
        ok = ok && Good(explicitText);
      } else {
        ok = false;
        break;
      }
    }
  } else {
    ok = false;
  }
  if (!ok) status = kBad;
}

void TASN_PolicyInformation::Parse() {
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount < 1 || tree->childCount > 2) {
    status = kBad;
    return;
  }
  policyIdentifier = Decode(&tree->children[0], Kind::Oid);
  bool ok = Good(policyIdentifier);
  if (tree->childCount == 2) {
    const ASN_DER_Node* list = &tree->children[1];
    policyQualifiers = OverNode<TASN_PolicyQualifierList>(list);
    if (!Is(list, kSequence)) policyQualifiers->status = kBad;
    for (uint64_t i = 0; Is(list, kSequence) && i < list->childCount; ++i) {
      auto q = OverNode<TASN_PolicyQualifierInfo>(&list->children[i]);
      q->Parse();
      if (q->status != kGood) policyQualifiers->status = kBad;
      policyQualifiers->qualifiers.push_back(std::move(q));
    }
    ok = ok && policyQualifiers->status == kGood;
  }
  if (!ok) status = kBad;
}

void TASN_CertificatePolicies::Parse(const uint8_t* bytes, uint64_t count) {
  ParseSequenceOf(*this, bytes, count, policies);
}

void TASN_DocumentTypeList::Init(const uint8_t* bytes, uint64_t count) {
  documentTypes.clear();
  if (!OverBytes(*this, bytes, count)) return;
  if (!Is(tree, kSequence) || tree->childCount != 2) {
    status = kBad;
    return;
  }
  version = Decode(&tree->children[0], Kind::Integer);
  const ASN_DER_Node* set = &tree->children[1];
  typesList = Raw(set);
  if (!Is(set, kSet)) typesList->status = kBad;
  for (uint64_t i = 0; Is(set, kSet) && i < set->childCount; ++i) {
    auto t = Decode(&set->children[i], Kind::String);
    if (!Good(t)) typesList->status = kBad;
    documentTypes.push_back(std::move(t));
  }
  if (!Good(version) || typesList->status != kGood) status = kBad;
}

void TASN_DistributionPoint::Parse() {
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount < 1 || tree->childCount > 3) {
    status = kBad;
    return;
  }
  bool ok = true;
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    const ASN_DER_Node* c = &tree->children[i];
    if (!IsContext(c)) continue;
    switch (TagNo(c)) {
      case 0:
        if (c->childCount < 1 || c->childCount > 2) {
          status = kBad;
          return;
        }
        for (uint64_t k = 0; k < c->childCount; ++k) {
          const ASN_DER_Node* d = &c->children[k];
          if (!IsContext(d)) continue;
          if (TagNo(d) == 0) {
            fullName = std::make_unique<TASN_GeneralNames>();
            fullName->ParseNode(d, true);
            ok = ok && GoodRecord(fullName);
          } else if (TagNo(d) == 1) {
            nameRelativeToCRLIssuer = OverNode<TASN_Name>(d);
            nameRelativeToCRLIssuer->Parse(true);
            ok = ok && GoodRecord(nameRelativeToCRLIssuer);
          }
        }
        break;
      case 1: reasons = Decode(c, Kind::BitString, true); ok = ok && Good(reasons); break;
      case 2:
        cRLIssuer = std::make_unique<TASN_GeneralNames>();
        cRLIssuer->ParseNode(c, true);
        ok = ok && GoodRecord(cRLIssuer);
        break;
      default: break;
    }
  }
  if (!ok) status = kBad;
}

void TASN_CRLDistributionPoints::Parse(const uint8_t* bytes, uint64_t count) {
  ParseSequenceOf(*this, bytes, count, points);
}

// --- To-be-signed part and certificate ---

namespace {
const uint8_t kDefaultVersion[] = {0x02, 0x01, 0x00};
}

void TASN_TBSCertificate::Parse() {
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount < 6 || tree->childCount > 10) {
    status = kBad;
    return;
  }
  const ASN_DER_Node* first = &tree->children[0];
  uint64_t next = 0;
  if (IsContext(first) && TagNo(first) == 0 && first->childCount == 1) {
    if (tree->childCount < 7) {
      status = kBad;
      return;
    }
    version = Decode(&first->children[0], Kind::Integer);
    if (!Good(version)) {
      status = static_cast<int32_t>(errLDS_ASN_Certificate_Version_IncorrectData);
      return;
    }
    next = 1;
  } else {
    version = std::make_unique<ASN_DER_Value>();
    version->InitFromBytes(kDefaultVersion, sizeof kDefaultVersion, true);
    version->Parse();
    version->DecodeInteger(false);
    versionAbsent = 1;
  }
  const ASN_DER_Node* c = tree->children;
  serialNumber = Decode(&c[next], Kind::Integer);
  if (!Good(serialNumber)) {
    status = static_cast<int32_t>(errLDS_ASN_Certificate_SN_IncorrectData);
    return;
  }
  signature = Algorithm(&c[next + 1]);
  if (!GoodRecord(signature)) {
    status = static_cast<int32_t>(errLDS_ASN_Certificate_Signature_IncorrectData);
    return;
  }
  issuer = OverNode<TASN_Name>(&c[next + 2]);
  issuer->Parse(false);
  if (!GoodRecord(issuer)) {
    status = static_cast<int32_t>(errLDS_ASN_Certificate_Issuer_IncorrectData);
    return;
  }
  validity = OverNode<TASN_Validity>(&c[next + 3]);
  validity->Parse();
  if (!GoodRecord(validity)) {
    status = static_cast<int32_t>(errLDS_ASN_Certificate_Validity_IncorrectData);
    return;
  }
  subject = OverNode<TASN_Name>(&c[next + 4]);
  subject->Parse(false);
  if (!GoodRecord(subject)) {
    status = static_cast<int32_t>(errLDS_ASN_Certificate_Subject_IncorrectData);
    return;
  }
  subjectPublicKeyInfo = std::make_unique<TASN_SubjectPublicKeyInfo>();
  subjectPublicKeyInfo->Parse(&c[next + 5], true);
  if (!GoodRecord(subjectPublicKeyInfo)) {
    status = static_cast<int32_t>(errLDS_ASN_Certificate_SubjectPK_IncorrectData);
    return;
  }
  for (uint64_t i = next + 6; i < tree->childCount; ++i) {
    const ASN_DER_Node* e = &c[i];
    if (!IsContext(e)) continue;
    if (e->childCount == 1 && TagNo(e) == 3) {
      extensions = std::make_unique<TASN_ExtensionList>();
      extensions->Parse(&e->children[0]);
      if (extensions->status != kGood) {
        status = static_cast<int32_t>(errLDS_ASN_Certificate_Extensions_IncorrectData);
        return;
      }
    } else if (TagNo(e) == 1) {
      issuerUniqueID = Decode(e, Kind::BitString, true);
    } else if (TagNo(e) == 2) {
      subjectUniqueID = Decode(e, Kind::BitString, true);
    } else {
      status = kBad;
      return;
    }
  }
  if ((issuerUniqueID && !Good(issuerUniqueID)) || (subjectUniqueID && !Good(subjectUniqueID))) {
    status = kBad;
    return;
  }
  tbsBytes = tree->start;
  tbsLength = tree->totalSize;
}

std::unique_ptr<TASN_Certificate> TASN_Certificate::FromBytes(const uint8_t* bytes, uint64_t count) {
  auto c = std::make_unique<TASN_Certificate>();
  c->InitFromBytes(bytes, count, true);
  c->Parse();
  c->Validate();
  return c;
}

std::unique_ptr<TASN_Certificate> TASN_Certificate::InitFromNode(const ASN_DER_Node* node) {
  auto c = std::make_unique<TASN_Certificate>();
  static_cast<ASN_DER_Buffer*>(c.get())->InitFromNode(node, true);
  c->Validate();
  return c;
}

void TASN_Certificate::Validate() {
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount != 3) {
    status = static_cast<int32_t>(errLDS_ASN_Certificate_IncorrectData);
    return;
  }
  tbsCertificate = OverNode<TASN_TBSCertificate>(&tree->children[0]);
  tbsCertificate->Parse();
  signatureAlgorithm = Algorithm(&tree->children[1]);
  signatureValue = Decode(&tree->children[2], Kind::BitString);
  if (tbsCertificate->status != kGood)
    status = tbsCertificate->status;
  else if (!GoodRecord(signatureAlgorithm) || !Good(signatureValue))
    status = static_cast<int32_t>(errLDS_ASN_Certificate_IncorrectData);
  else
    CheckProfile();
}

const char* TASN_Certificate::GetTypeName() const {
  if (mls) return "MLS";
  if (devls) return "DevLS";
  if (defls) return "DefLS";
  if (bls) return "BLS";
  if (csca) return "CSCA";
  if (cscaLink) return "CSCA Link";
  if (ds) return "DS";
  if (lds2) return "LDS2";
  if (bcs) return "BCS";
  if (bcsNc) return "BCS_NC";
  if (dtcs) return "DTCS";
  return "";
}

// --- Revocation lists ---

void TASN_RevokedCertificate::Parse() {
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount < 2 || tree->childCount > 3) {
    status = kBad;
    return;
  }
  userCertificate = Decode(&tree->children[0], Kind::Integer);
  bool ok = Good(userCertificate) && IsTimeNode(&tree->children[1]);
  if (ok) {
    revocationDate = Decode(&tree->children[1], Kind::String);
    ok = Good(revocationDate);
  }
  if (ok && tree->childCount == 3) {
    entryExtensions = std::make_unique<TASN_ExtensionList>();
    entryExtensions->Parse(&tree->children[2]);
    ok = entryExtensions->status == kGood;
  }
  if (!ok) {
    status = kBad;
    return;
  }
  TASN_CheckTimeCoding(revocationDate.get());
}

void TASN_TBSCertList::Parse() {
  if (status != kGood) return;
  const bool versioned = tree != nullptr && tree->childCount > 0 && Is(&tree->children[0], kInteger);
  if (!Is(tree, kSequence) || tree->childCount < 3 || tree->childCount > 7 || (versioned && tree->childCount < 4)) {
    status = kBad;
    return;
  }
  const ASN_DER_Node* c = tree->children;
  uint64_t i = 0;
  if (versioned) version = Decode(&c[i++], Kind::Integer);
  signature = Algorithm(&c[i++]);
  issuer = OverNode<TASN_Name>(&c[i++]);
  issuer->Parse(false);
  const bool thisUpdateIsTime = IsTimeNode(&c[i]);
  thisUpdate = Decode(&c[i++], Kind::String);
  if (i < tree->childCount && IsTimeNode(&c[i])) nextUpdate = Decode(&c[i++], Kind::String);
  if (i < tree->childCount && Is(&c[i], kSequence)) {
    const ASN_DER_Node* list = &c[i++];
    for (uint64_t k = 0; k < list->childCount; ++k) {
      auto entry = OverNode<TASN_RevokedCertificate>(&list->children[k]);
      entry->crl = crl;
      entry->Parse();
      const bool good = entry->status == kGood;
      revokedCertificates.push_back(std::move(entry));
      if (!good) {
        status = kBad;
        return;
      }
    }
  }
  if (i < tree->childCount && IsContext(&c[i]) && TagNo(&c[i]) == 0 && c[i].childCount == 1) {
    crlExtensions = std::make_unique<TASN_ExtensionList>();
    crlExtensions->Parse(&c[i].children[0]);
    ++i;
  }
  const bool ok = i == tree->childCount && (!version || Good(version)) && GoodRecord(signature) &&
                  GoodRecord(issuer) && Good(thisUpdate) && thisUpdateIsTime && (!nextUpdate || Good(nextUpdate)) &&
                  (!crlExtensions || crlExtensions->status == kGood);
  if (!ok) {
    status = kBad;
    return;
  }
  const uint32_t v = version ? version->GetInt32() : 0;
  bool entryExtensions = false;
  for (const auto& e : revokedCertificates) entryExtensions = entryExtensions || e->entryExtensions != nullptr;
  if (v > 1 || (crlExtensions && v < 1) || (entryExtensions && v == 0))
    AddNotification(ntfLDS_ASN_Certificate_IncorrectVersion, false);
  TASN_CheckTimeCoding(thisUpdate.get());
  TASN_CheckTimeCoding(nextUpdate.get());
  tbsBytes = tree->start;
  tbsLength = tree->totalSize;
}

std::unique_ptr<TASN_CRL> TASN_CRL::Init(const uint8_t* bytes, uint64_t count) {
  auto crl = std::make_unique<TASN_CRL>();
  crl->InitFromBytes(bytes, count, true);
  crl->ASN_DER_Buffer::Parse();
  crl->Parse();
  return crl;
}

std::unique_ptr<TASN_CRL> TASN_CRL::InitFromNode(const ASN_DER_Node* node) {
  auto crl = std::make_unique<TASN_CRL>();
  static_cast<ASN_DER_Buffer*>(crl.get())->InitFromNode(node, true);
  crl->Parse();
  return crl;
}

void TASN_CRL::Parse() {
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount != 3) {
    status = kBad;
    return;
  }
  tbsCertList = OverNode<TASN_TBSCertList>(&tree->children[0]);
  tbsCertList->crl = this;
  tbsCertList->Parse();
  signatureAlgorithm = Algorithm(&tree->children[1]);
  signatureValue = Decode(&tree->children[2], Kind::BitString);
  if (tbsCertList->status != kGood || !GoodRecord(signatureAlgorithm) || !Good(signatureValue)) {
    status = kBad;
    return;
  }
  const char* inner = tbsCertList->signature->algorithm;
  const char* outer = signatureAlgorithm->algorithm;
  if (inner == nullptr || outer == nullptr || std::strcmp(inner, outer) != 0)
    AddNotification(ntfLDS_ASN_Certificate_NonMatchingSignatureAlgorithm, false);
  for (const auto& e : tbsCertList->revokedCertificates)
    for (uint32_t k = 0; k < e->notificationCount; ++k) AddNotification(e->notifications[k], true);
}

void TASN_CscaMasterList::Parse() {
  certificates.clear();
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount != 2 || !Is(&tree->children[0], kInteger) ||
      !Is(&tree->children[1], kSet)) {
    status = kBad;
    return;
  }
  version = Decode(&tree->children[0], Kind::Integer);
  const ASN_DER_Node* set = &tree->children[1];
  for (uint64_t i = 0; i < set->childCount; ++i) certificates.push_back(TASN_Certificate::InitFromNode(&set->children[i]));
}
