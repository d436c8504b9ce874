// Certificate profile checks: the general rules of RFC 5280 and the ICAO
// Doc 9303 Part 12 profile with the ICAO signer roles. Findings are
// notifications in a fixed order; the status of the certificate never
// changes here. The role flags decide how the stores file the certificate.
#include <cstring>
#include <set>
#include <string>

#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {

constexpr int32_t kGood = ASN_DER_Buffer::StatusGood;
constexpr uint8_t kPrintable = 0x13, kUtf8 = 0x0C;

// The country codes of upper-case letters have no name in the code table.
constexpr uint32_t kIssuerCountryNotUpperCase = 0x90000253u;
constexpr uint32_t kSubjectCountryNotUpperCase = 0x90000254u;

const char* const kRecognised[] = {"2.5.29.35", "2.5.29.14", "2.5.29.15", "2.5.29.16", "2.5.29.32",
                                   "2.5.29.33", "2.5.29.17", "2.5.29.18", "2.5.29.9",  "2.5.29.19",
                                   "2.23.136.1.1.6.1", "2.23.136.1.1.6.2", "2.5.29.30", "2.5.29.36",
                                   "2.5.29.37", "2.5.29.31", "2.5.29.54", "2.5.29.46", "2.16.840.1.113730.1.1"};

bool SameText(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

bool InList(const char* oid, std::initializer_list<const char*> list) {
  for (const char* s : list)
    if (SameText(oid, s)) return true;
  return false;
}

bool AcceptedSignature(const char* oid) {
  return RFIDUtils::IsRsaAlgorithm(oid) || InList(oid, {"1.2.840.10040.4.3", "1.3.14.3.2.27"}) ||
         RFIDUtils::IsEcdsaAlgorithm(oid);
}

bool AcceptedPublicKey(const char* oid) {
  return AcceptedSignature(oid) || InList(oid, {"1.2.840.10040.4.1", "1.2.840.10045.2.1"});
}

uint8_t ValueTag(const ASN_DER_Value* v) {
  return v != nullptr && v->tree != nullptr && v->tree->start != nullptr ? v->tree->start[0] : 0;
}

std::string Text(const ASN_DER_Value* v) {
  if (v == nullptr || v->value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(v->value), strnlen(reinterpret_cast<const char*>(v->value), v->valueLength));
}

const ASN_DER_Value* Attribute(const TASN_Name* name, const char* oid) {
  if (name == nullptr) return nullptr;
  const int32_t i = name->IndexOfOid(oid);
  return i < 0 ? nullptr : name->attributes[static_cast<size_t>(i)]->value.get();
}

bool UpperLetters(const std::string& s) {
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

bool LatinLetters(const std::string& s) {
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

struct Checker {
  TASN_Certificate& c;
  const TASN_TBSCertificate& tbs;
  const TASN_ExtensionList* extensions;
  bool icao = false;

  void Add(uint32_t code) { c.AddNotification(code, true); }
  void Single(uint32_t code) { c.AddNotification(code, false); }
  const TASN_Extension* Find(const char* oid) const { return extensions != nullptr ? extensions->Find(oid) : nullptr; }
  bool SignerGroup() const { return c.lds2 || c.bcs || c.bcsNc || c.dtcs; }

  void SelfSigned() {
    if (TASN_Name_Equals(tbs.issuer.get(), tbs.subject.get())) {
      c.selfSigned = 1;
      c.issuerCertificate = &c;
    }
  }

  void Rfc5280() {
    const uint32_t version = tbs.version ? tbs.version->GetInt32() : 0;
    if (((tbs.issuerUniqueID || tbs.subjectUniqueID) && version == 0) || (extensions != nullptr && version != 2) ||
        version > 2)
      Add(ntfLDS_ASN_Certificate_IncorrectVersion);
    if (tbs.issuer->attributes.empty()) Add(ntfLDS_ASN_Certificate_EmptyIssuer);
    if (tbs.subject->attributes.empty()) Add(ntfLDS_ASN_Certificate_EmptySubject);
    if (!SameText(tbs.signature->algorithm, c.signatureAlgorithm->algorithm))
      Add(ntfLDS_ASN_Certificate_NonMatchingSignatureAlgorithm);
  }

  void ExtensionBookkeeping() {
    if (extensions == nullptr) return;
    const std::u16string unknown = RFIDUtils::OidToName(nullptr);
    std::set<std::string> seen;
    for (const auto& e : extensions->extensions) {
      const char* oid = e->id ? e->id->OidText() : nullptr;
      if (e->critical == 1 && RFIDUtils::OidToName(oid) == unknown) Single(ntfLDS_ASN_Certificate_UnsupportedCriticalExtension);
      const std::string text = oid != nullptr ? oid : "";
      if (!seen.insert(text).second) Single(ntfLDS_ASN_Certificate_DuplicatingExtensions);
    }
  }

  void TimeCodings() {
    for (const ASN_DER_Value* v : {tbs.validity->notBefore.get(), tbs.validity->notAfter.get()})
      for (uint32_t i = 0; v != nullptr && i < v->notificationCount; ++i) Add(v->notifications[i]);
  }

  void IcaoBasics() {
    const int32_t profiler = GetProfilerType();
    if (tbs.versionAbsent) Add(ntfLDS_ICAO_Certificate_Version_Missed);
    else if (tbs.version->GetInt32() != 2) Add(ntfLDS_ICAO_Certificate_Version_Incorrect);
    if (profiler == 2) {
      const ASN_DER_Node* n = tbs.serialNumber ? tbs.serialNumber->tree : nullptr;
      const uint8_t* p = n != nullptr ? n->value : nullptr;
      const uint64_t len = n != nullptr ? n->valueLength : 0;
      if (p == nullptr || len < 1 || len > 20 || (len > 1 && p[0] == 0 && p[1] < 0x80) || p[0] >= 0x80)
        Add(ntfLDS_ICAO_Certificate_SN_NonCompliant);
    }
    if (tbs.issuerUniqueID || tbs.subjectUniqueID) Add(ntfLDS_ICAO_Certificate_UsingNonCompliantData);
    if (!AcceptedSignature(c.signatureAlgorithm->algorithm)) Add(ntfLDS_ICAO_Certificate_UnsupportedSignatureAlgorithm);
    if (!AcceptedPublicKey(tbs.subjectPublicKeyInfo->algorithm)) Add(ntfLDS_ICAO_Certificate_UnsupportedPublicKeyAlgorithm);
  }

  void ExtendedKeyUsage() {
    const TASN_Extension* eku = Find("2.5.29.37");
    if (eku == nullptr) return;
    ASN_DER_Buffer value;
    value.InitFromBytes(eku->value->value, eku->value->valueLength, false);
    value.Parse();
    std::set<std::string> purposes;
    bool ok = value.status == kGood && value.tree != nullptr && value.tree->start != nullptr &&
              value.tree->start[0] == 0x30;
    for (uint64_t i = 0; ok && i < value.tree->childCount; ++i) {
      ASN_DER_Value oid;
      oid.InitFromNode(&value.tree->children[i], true);
      oid.DecodeObjectIdentifier(false);
      if (oid.status != kGood) ok = false;
      else purposes.insert(oid.OidText());
    }
    if (!ok) Add(ntfLDS_ICAO_Certificate_Ext_ExtKeyUsage_IncorrectData);
    const struct {
      const char* oid;
      uint8_t TASN_Certificate::*flag;
    } kPurposes[] = {{"2.23.136.1.1.3", &TASN_Certificate::mls},       {"2.23.136.1.1.8", &TASN_Certificate::devls},
                     {"2.23.136.1.1.9.8.1", &TASN_Certificate::lds2},  {"2.23.136.1.1.9.8.2", &TASN_Certificate::lds2},
                     {"2.23.136.1.1.9.8.3", &TASN_Certificate::lds2},  {"2.23.136.1.1.11.1", &TASN_Certificate::bcs},
                     {"2.23.136.1.1.14.1", &TASN_Certificate::keyPurposeBcs},
                     {"2.23.136.1.1.14.2", &TASN_Certificate::bcsNc}, {"2.23.136.1.1.12.1", &TASN_Certificate::dtcs}};
    for (const auto& p : kPurposes)
      if (purposes.count(p.oid) != 0) c.*(p.flag) = 1;
    const int roles = c.mls + c.devls + c.lds2 + c.bcs + c.keyPurposeBcs + c.bcsNc + c.dtcs;
    if (roles != 1) Add(ntfLDS_ICAO_Certificate_Ext_ExtKeyUsage_IncorrectUsage);
    else if (eku->critical != 1) Add(ntfLDS_ICAO_Certificate_Ext_ExtKeyUsage_NotCritical);
  }

  void KeyUsageAndBasicConstraints() {
    const TASN_Extension* ku = Find("2.5.29.15");
    if (ku == nullptr) {
      if (!c.lds2 && !c.bcs && !c.bcsNc) Add(ntfLDS_ICAO_Certificate_Ext_KeyUsage_Missed);
      return;
    }
    if (ku->critical != 1) Add(ntfLDS_ICAO_Certificate_Ext_KeyUsage_NotCritical);
    ASN_DER_Value bits;
    bits.InitFromBytes(ku->value->value, ku->value->valueLength, false);
    bits.Parse();
    bits.DecodeBitString(false);
    if (bits.status != kGood) {
      Add(ntfLDS_ICAO_Certificate_Ext_KeyUsage_IncorrectData);
      return;
    }
    const uint64_t bitCount = bits.valueLength * 8 - bits.unusedBits;
    const uint8_t first = bits.valueLength > 0 ? bits.value[0] : 0;
    const bool digitalSignature = bitCount >= 1 && (first & 0x80) != 0;
    const bool keyCertSign = bitCount >= 6 && (first & 0x04) != 0;
    if (digitalSignature) c.ds = 1;
    const TASN_Extension* bcExt = Find("2.5.29.19");
    if (bcExt == nullptr) return;
    if (digitalSignature) Add(ntfLDS_ICAO_Certificate_Ext_BasicC_IncorrectUsage1);
    TASN_BasicConstraints bc;
    bc.Parse(bcExt->value->value, bcExt->value->valueLength);
    if (bc.status != kGood || bc.empty) {
      Add(ntfLDS_ICAO_Certificate_Ext_BasicC_IncorrectData);
      return;
    }
    if (bc.cA && keyCertSign) {
      if (c.selfSigned) c.csca = 1;
      else c.cscaLink = 1;
    }
    if (bcExt->critical != 1) Add(ntfLDS_ICAO_Certificate_Ext_BasicC_NotCritical);
    if (!(bc.cA && keyCertSign)) Add(ntfLDS_ICAO_Certificate_Ext_BasicC_IncorrectUsage2);
    if (!bc.pathLenConstraint) Add(ntfLDS_ICAO_Certificate_Ext_BasicC_PathLenC_Missed);
    else if (bc.pathLenConstraint->GetInt32() != 0) Add(ntfLDS_ICAO_Certificate_Ext_BasicC_PathLenC_Incorrect);
  }

  // A CSCA whose authority key identifier differs from its own key
  // identifier was issued by another key: a link certificate. Every byte of
  // the identifiers is compared: identifiers that differ in their first
  // byte name different keys, so such a certificate is a link too.
  void CscaOrLink() {
    if (!c.csca) return;
    const TASN_Extension* akiExt = Find("2.5.29.35");
    const TASN_Extension* skiExt = Find("2.5.29.14");
    if (akiExt == nullptr || skiExt == nullptr) return;
    TASN_AuthorityKeyIdentifier aki;
    aki.Parse(akiExt->value->value, akiExt->value->valueLength);
    ASN_DER_Value ski;
    ski.InitFromBytes(skiExt->value->value, skiExt->value->valueLength, false);
    ski.Parse();
    ski.DecodeOctetString(false);
    if (!aki.keyIdentifier || aki.keyIdentifier->status != kGood) return;
    const bool same = ski.status == kGood && ski.valueLength == aki.keyIdentifier->valueLength &&
                      (ski.valueLength == 0 || std::memcmp(ski.value, aki.keyIdentifier->value, ski.valueLength) == 0);
    if (same) return;
    c.cscaLink = 1;
    c.csca = 0;
    c.selfSigned = 0;
    c.issuerCertificate = nullptr;
  }

  void DefaultRoles() {
    if (!c.selfSigned && !c.ds && !c.cscaLink && !c.lds2 && !c.bcs && !c.bcsNc && !c.dtcs) {
      c.ds = 1;
      Add(ntfLDS_ASN_Certificate_ForcedDefaultDSRole);
    }
    if (c.selfSigned) {
      if (c.ds) {
        c.ds = 0;
        Add(ntfLDS_ASN_Certificate_IncorrectIssuerSubjectDS);
      }
      if (!c.csca && !c.ds) {
        c.csca = 1;
        Add(ntfLDS_ASN_Certificate_ForcedDefaultCSCARole);
      }
    }
    if (!c.ds) {
      c.mls = 0;
      c.devls = 0;
    }
    if (c.mls || c.devls || c.lds2 || c.bcs || c.keyPurposeBcs || c.bcsNc || c.dtcs) icao = true;
  }

  void Names() {
    const TASN_Name* issuer = tbs.issuer.get();
    const TASN_Name* subject = tbs.subject.get();
    const ASN_DER_Value* issuerCountry = Attribute(issuer, "2.5.4.6");
    const ASN_DER_Value* subjectCountry = Attribute(subject, "2.5.4.6");
    if (issuerCountry == nullptr) Add(ntfLDS_ICAO_Certificate_Issuer_Country_Missed);
    if (subjectCountry == nullptr) Add(ntfLDS_ICAO_Certificate_Subject_Country_Missed);
    if (Attribute(issuer, "2.5.4.3") == nullptr) Add(ntfLDS_ICAO_Certificate_Issuer_CommonName_Missed);
    if (Attribute(subject, "2.5.4.3") == nullptr) Add(ntfLDS_ICAO_Certificate_Subject_CommonName_Missed);
    const struct {
      const ASN_DER_Value* country;
      uint32_t nonCompliant, notUpper;
    } kCountries[] = {{issuerCountry, ntfLDS_ICAO_Certificate_Issuer_CountryNonCompliant, kIssuerCountryNotUpperCase},
                      {subjectCountry, ntfLDS_ICAO_Certificate_Subject_CountryNonCompliant, kSubjectCountryNotUpperCase}};
    for (const auto& k : kCountries) {
      if (k.country == nullptr) continue;
      const std::string text = Text(k.country);
      if (text.size() != 2 || !LatinLetters(text)) Add(k.nonCompliant);
      if (!UpperLetters(text)) Add(k.notUpper);
    }
    if (!icao) return;
    const struct {
      const ASN_DER_Value* value;
      uint32_t code;
    } kPrintableOnly[] = {{issuerCountry, ntfLDS_ICAO_Certificate_Issuer_CountryNonCompliant},
                          {subjectCountry, ntfLDS_ICAO_Certificate_Subject_CountryNonCompliant},
                          {Attribute(issuer, "2.5.4.5"), ntfLDS_ICAO_Certificate_Issuer_SN_NonCompliant},
                          {Attribute(subject, "2.5.4.5"), ntfLDS_ICAO_Certificate_Subject_SN_NonCompliant}};
    for (const auto& k : kPrintableOnly)
      if (k.value != nullptr && ValueTag(k.value) != kPrintable) Add(k.code);
    if (!SignerGroup()) {
      const struct {
        const TASN_Name* name;
        uint32_t code;
      } kNames[] = {{issuer, ntfLDS_ICAO_Certificate_Issuer_AttributeNonCompliant},
                    {subject, ntfLDS_ICAO_Certificate_Subject_AttributeNonCompliant}};
      for (const auto& k : kNames) {
        const ASN_DER_Value* country = Attribute(k.name, "2.5.4.6");
        const ASN_DER_Value* serial = Attribute(k.name, "2.5.4.5");
        for (const auto& a : k.name->attributes) {
          const ASN_DER_Value* v = a->value.get();
          if (v == country || v == serial) continue;
          if (ValueTag(v) != kPrintable && ValueTag(v) != kUtf8) Add(k.code);
        }
      }
    } else {
      const ASN_DER_Value* cn = Attribute(subject, "2.5.4.3");
      if (subject->attributes.size() != 2 && (subjectCountry == nullptr || cn == nullptr))
        Add(ntfLDS_ICAO_Certificate_Subject_NonCompliant);
      if (cn != nullptr) {
        const std::string text = Text(cn);
        bool good = true;
        if (c.lds2 || c.dtcs) good = text.size() <= 9 && (ValueTag(cn) == kPrintable || ValueTag(cn) == kUtf8);
        if (c.bcs || c.bcsNc) good = good && text.size() == 2 && UpperLetters(text) && ValueTag(cn) == kPrintable;
        if (!good) Add(ntfLDS_ICAO_Certificate_Subject_CommonNameNonCompliant);
      }
    }
    if (issuerCountry != nullptr && subjectCountry != nullptr) {
      const auto& ia = issuer->attributes[static_cast<size_t>(issuer->IndexOfOid("2.5.4.6"))];
      const auto& sa = subject->attributes[static_cast<size_t>(subject->IndexOfOid("2.5.4.6"))];
      if (!ia->type->SameObjectIdentifier(*sa->type) || Text(issuerCountry) != Text(subjectCountry))
        Add(ntfLDS_ICAO_Certificate_IssuerSubject_Country_NonMatching);
    }
  }

  struct AltCodes {
    uint32_t missed, critical, incorrect, empty, dnEmpty, dnIncorrect, dnNonCompliant, nonCompliant;
  };

  void AltName(const char* oid, const AltCodes& k) {
    const TASN_Extension* e = Find(oid);
    if (e == nullptr) {
      Add(k.missed);
      return;
    }
    if (e->critical == 1) Add(k.critical);
    ASN_DER_Buffer holder;
    holder.InitFromBytes(e->value->value, e->value->valueLength, false);
    holder.Parse();
    TASN_GeneralNames names;
    if (holder.status == kGood && holder.tree != nullptr) names.ParseNode(holder.tree, true);
    else names.status = ASN_DER_StatusUnexpectedData;
    if (names.status != kGood) {
      Add(k.incorrect);
      return;
    }
    if (names.names.empty()) Add(k.empty);
    bool usable = false;
    for (const auto& n : names.names) {
      if (n->choice == 1 || n->choice == 2 || n->choice == 6) usable = true;
      if (n->choice != 4 || !n->directoryName) continue;
      usable = true;
      const TASN_Name& dn = *n->directoryName;
      if (dn.attributes.empty()) Add(k.dnEmpty);
      if (dn.IndexOfOid("2.5.4.7") < 0) Add(k.dnIncorrect);
      int localities = 0, states = 0, others = 0;
      for (const auto& a : dn.attributes) {
        const char* t = a->type ? a->type->OidText() : nullptr;
        if (SameText(t, "2.5.4.7")) ++localities;
        else if (SameText(t, "2.5.4.8")) ++states;
        else ++others;
      }
      if (others > 0 || localities > 1 || states > 1) Add(k.dnNonCompliant);
    }
    if (!usable) Add(k.nonCompliant);
  }

  void AltNames() {
    AltName("2.5.29.17", {ntfLDS_ICAO_Certificate_Ext_SubjectAltName_Missed, ntfLDS_ICAO_Certificate_Ext_SubjectAltName_Critical,
                          ntfLDS_ICAO_Certificate_Ext_SubjectAltName_IncorrectData,
                          ntfLDS_ICAO_Certificate_Ext_SubjectAltName_Empty, ntfLDS_ICAO_Certificate_Ext_SubjectAltName_DN_Empty,
                          ntfLDS_ICAO_Certificate_Ext_SubjectAltName_DN_Incorrect,
                          ntfLDS_ICAO_Certificate_Ext_SubjectAltName_DN_NonCompliant,
                          ntfLDS_ICAO_Certificate_Ext_SubjectAltName_NonCompliant});
    AltName("2.5.29.18", {ntfLDS_ICAO_Certificate_Ext_IssuerAltName_Missed, ntfLDS_ICAO_Certificate_Ext_IssuerAltName_Critical,
                          ntfLDS_ICAO_Certificate_Ext_IssuerAltName_IncorrectData,
                          ntfLDS_ICAO_Certificate_Ext_IssuerAltName_Empty, ntfLDS_ICAO_Certificate_Ext_IssuerAltName_DN_Empty,
                          ntfLDS_ICAO_Certificate_Ext_IssuerAltName_DN_Incorrect,
                          ntfLDS_ICAO_Certificate_Ext_IssuerAltName_DN_NonCompliant,
                          ntfLDS_ICAO_Certificate_Ext_IssuerAltName_NonCompliant});
    const TASN_Extension* san = Find("2.5.29.17");
    const TASN_Extension* ian = Find("2.5.29.18");
    if (san != nullptr && ian != nullptr && c.csca) {
      const ASN_DER_Value& a = *san->value;
      const ASN_DER_Value& b = *ian->value;
      const bool differ = a.valueLength != b.valueLength ||
                          (a.valueLength > 1 && std::memcmp(a.value + 1, b.value + 1, a.valueLength - 1) != 0);
      if (differ) Add(ntfLDS_ICAO_Certificate_Ext_CSCA_AltNames_NonMatching);
    }
  }

  void NameChange() {
    const TASN_Extension* e = Find("2.23.136.1.1.6.1");
    if (e == nullptr) return;
    const ASN_DER_Value& v = *e->value;
    if (!(v.valueLength == 2 && v.value[0] == 0x05 && v.value[1] == 0x00)) Add(ntfLDS_ICAO_Certificate_Ext_NameChange_IncorrectData);
    if (!c.cscaLink) Add(ntfLDS_ICAO_Certificate_Ext_NameChange_NonCompliant);
    if (e->critical == 1) Add(ntfLDS_ICAO_Certificate_Ext_NameChange_Critical);
  }

  void DocumentTypeList() {
    const TASN_Extension* e = Find("2.23.136.1.1.6.2");
    if (e == nullptr) {
      if ((c.ds && !c.mls && !c.devls) || c.bcsNc) Add(ntfLDS_ICAO_Certificate_Ext_DocTypeList_Missed);
      return;
    }
    TASN_DocumentTypeList list;
    list.Init(e->value->value, e->value->valueLength);
    if (list.status != kGood) {
      Add(ntfLDS_ICAO_Certificate_Ext_DocTypeList_IncorrectData);
    } else {
      if (list.version->GetInt32() != 0) Add(ntfLDS_ICAO_Certificate_Ext_DocTypeList_Version);
      if (list.documentTypes.empty()) {
        Add(ntfLDS_ICAO_Certificate_Ext_DocTypeList_DocTypes_Empty);
      } else {
        const ASN_DER_Value* first = list.documentTypes[0].get();
        const std::string text = Text(first);
        if (ValueTag(first) != kPrintable || text.empty() || text.size() > 2 || !UpperLetters(text))
          Add(ntfLDS_ICAO_Certificate_Ext_DocTypeList_DocTypes);
      }
    }
    if (!c.ds && !c.bcs && !c.bcsNc) Add(ntfLDS_ICAO_Certificate_Ext_DocTypeList_NonCompliant);
    if (e->critical == 1) Add(ntfLDS_ICAO_Certificate_Ext_DocTypeList_Critical);
  }

  void CrlDistributionPoints() {
    const TASN_Extension* e = Find("2.5.29.31");
    if (e == nullptr) {
      if (icao) Add(ntfLDS_ICAO_Certificate_Ext_CRLDistPoint_Missed);
      return;
    }
    TASN_CRLDistributionPoints points;
    points.Parse(e->value->value, e->value->valueLength);
    if (points.status != kGood) {
      Add(ntfLDS_ICAO_Certificate_Ext_CRLDistPoint_IncorrectData);
      return;
    }
    if (points.points.empty()) Add(ntfLDS_ICAO_Certificate_Ext_CRLDistPoint_Empty);
    for (const auto& p : points.points)
      if (!p->fullName && !p->nameRelativeToCRLIssuer) {
        Add(ntfLDS_ICAO_Certificate_Ext_CRLDistPoint_PointMissed);
        break;
      }
  }

  void ExtensionRules() {
    const TASN_Extension* aki = Find("2.5.29.35");
    if (aki == nullptr) {
      if (!c.csca) Add(ntfLDS_ICAO_Certificate_Ext_AuthKeyID_Missed);
    } else {
      TASN_AuthorityKeyIdentifier decoded;
      decoded.Parse(aki->value->value, aki->value->valueLength);
      if (decoded.status != kGood) Add(ntfLDS_ICAO_Certificate_Ext_AuthKeyID_IncorrectData);
      else if (!decoded.keyIdentifier) Add(ntfLDS_ICAO_Certificate_Ext_AuthKeyID_KeyID_Missed);
    }
    if (SignerGroup()) {
      for (const auto& e : extensions->extensions) {
        const char* oid = e->id ? e->id->OidText() : nullptr;
        const bool allowed = InList(oid, {"2.5.29.35", "2.5.29.37"}) ||
                             (SameText(oid, "2.23.136.1.1.6.2") && (c.bcs || c.bcsNc)) ||
                             (InList(oid, {"2.5.29.14", "2.5.29.15"}) && c.dtcs);
        if (!allowed) {
          Add(ntfLDS_ICAO_Certificate_Ext_UsingNonCompliantData);
          break;
        }
      }
      DocumentTypeList();
      return;
    }
    for (const auto& e : extensions->extensions) {
      const char* oid = e->id ? e->id->OidText() : nullptr;
      bool recognised = false;
      for (const char* r : kRecognised) recognised = recognised || SameText(oid, r);
      if (e->critical == 1 && !recognised) {
        Add(ntfLDS_ICAO_Certificate_Ext_Optional_Critical);
        break;
      }
    }
    for (const char* oid : {"2.5.29.33", "2.5.29.9", "2.5.29.30", "2.5.29.36", "2.5.29.54", "2.5.29.46"})
      if (Find(oid) != nullptr) {
        Add(ntfLDS_ICAO_Certificate_Ext_UsingNonCompliantData);
        break;
      }
    if (!icao) {
      if (Find("2.5.29.17") || Find("2.5.29.18") || Find("2.5.29.37")) Single(ntfLDS_ICAO_Certificate_Ext_UsingNonCompliantData);
    } else if (Find("2.16.840.1.113730.1.1") != nullptr) {
      Single(ntfLDS_ICAO_Certificate_Ext_UsingNonCompliantData);
    }
    const TASN_Extension* ski = Find("2.5.29.14");
    if (ski == nullptr) {
      if (c.csca || c.cscaLink) Add(ntfLDS_ICAO_Certificate_Ext_SubjectKeyID_Missed);
    } else {
      ASN_DER_Value v;
      v.InitFromBytes(ski->value->value, ski->value->valueLength, false);
      v.Parse();
      v.DecodeOctetString(false);
      if (v.status != kGood) Add(ntfLDS_ICAO_Certificate_Ext_SubjectKeyID_IncorrectData);
    }
    if ((c.csca || c.cscaLink) && Find("2.5.29.19") == nullptr) Add(ntfLDS_ICAO_Certificate_Ext_BasicC_Missed);
    const TASN_Extension* pkup = Find("2.5.29.16");
    if (pkup != nullptr) {
      TASN_PrivateKeyUsagePeriod period;
      period.Init(pkup->value->value, pkup->value->valueLength);
      if (period.status != kGood) Add(ntfLDS_ICAO_Certificate_Ext_PrivateKeyUP_IncorrectData);
      else if (!period.notBefore && !period.notAfter) Add(ntfLDS_ICAO_Certificate_Ext_PrivateKeyUP_Empty);
    } else if (icao && (c.csca || c.cscaLink || (c.ds && !c.mls && !c.devls))) {
      Add(ntfLDS_ICAO_Certificate_Ext_PrivateKeyUP_Missed);
    }
    const TASN_Extension* cp = Find("2.5.29.32");
    if (cp != nullptr) {
      TASN_CertificatePolicies policies;
      policies.Parse(cp->value->value, cp->value->valueLength);
      if (policies.status != kGood) {
        Add(ntfLDS_ICAO_Certificate_Ext_CertPolicies_IncorrectData);
      } else if (policies.policies.empty()) {
        Add(ntfLDS_ICAO_Certificate_Ext_CertPolicies_Empty);
      } else {
        for (const auto& p : policies.policies)
          if (!p->policyIdentifier) {
            Add(ntfLDS_ICAO_Certificate_Ext_CertPolicies_PolicyID_Missed);
            break;
          }
      }
    }
    if (icao) {
      AltNames();
      NameChange();
      DocumentTypeList();
    }
    CrlDistributionPoints();
  }

  void Run() {
    SelfSigned();
    Rfc5280();
    ExtensionBookkeeping();
    TimeCodings();
    icao = GetProfilerType() == 2;
    IcaoBasics();
    if (extensions == nullptr) {
      Add(ntfLDS_ICAO_Certificate_MissedExtensions);
    } else {
      ExtendedKeyUsage();
      KeyUsageAndBasicConstraints();
      CscaOrLink();
    }
    DefaultRoles();
    Names();
    if (extensions != nullptr) ExtensionRules();
    if (c.IsExpired() || !c.HasStarted()) Add(ntfLDS_ICAO_Certificate_Validity);
  }
};

}  // namespace

void TASN_Certificate::CheckProfile() {
  if (status != kGood || !tbsCertificate || tbsCertificate->status != kGood || !signatureAlgorithm) return;
  Checker checker{*this, *tbsCertificate, tbsCertificate->extensions.get()};
  checker.Run();
}
