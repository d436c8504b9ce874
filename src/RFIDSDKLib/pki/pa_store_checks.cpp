// The passive-authentication store: certificate chains, revocation, PA
// statuses, signer-info checks, the refresh of the signed lists and the
// issuer statistics.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "RFIDSDKLib/asn_records.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/pki/pa_store_internal.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/verify_signature.h"

using namespace pastore;

namespace {

constexpr uint32_t kSignatureCodes[] = {0x80000050u, 0x80000051u, 0x80000052u, 0x80000053u, 0x80000054u, 0x80000055u,
                                        0x80000056u, 0x80000057u, 0x80000058u, 0x80000059u, 0x8000005Au};

const std::string Separator(char c) { return RFIDLog_IndentText() + std::string(84, c); }

std::string CodeName(uint32_t code) { return Narrow(RFIDUtils::CodeToName(code)); }

const TASN_Name* IssuerName(const TASN_Certificate& c) {
  return c.tbsCertificate ? c.tbsCertificate->issuer.get() : nullptr;
}

const TASN_ExtensionList* Extensions(const TASN_Certificate& c) {
  return c.tbsCertificate ? c.tbsCertificate->extensions.get() : nullptr;
}

const TASN_SubjectPublicKeyInfo* Key(const TASN_Certificate* c) {
  return c != nullptr && c->tbsCertificate ? c->tbsCertificate->subjectPublicKeyInfo.get() : nullptr;
}

// The parent key's parameters for an issuer key that leaves them out.
void InheritedParameters(const TASN_Certificate* issuer, uint64_t& length, const uint8_t*& bytes) {
  length = 0;
  bytes = nullptr;
  if (issuer == nullptr || issuer->issuerCertificate == nullptr || issuer->issuerCertificate == issuer) return;
  const TASN_SubjectPublicKeyInfo* k = Key(issuer->issuerCertificate);
  if (k == nullptr) return;
  length = k->parametersLength;
  bytes = k->parameters;
}

int32_t Verify(const TASN_AlgorithmIdentifier* algorithm, const char* algorithmOid, const ASN_DER_Value* signature,
               const uint8_t* data, uint64_t dataLength, const TASN_Certificate* signer) {
  if (algorithm == nullptr || signature == nullptr) return static_cast<int32_t>(errLDS_Auth_Error);
  std::vector<uint8_t> sig(signature->value, signature->value + signature->valueLength);
  uint64_t n = sig.size();
  uint64_t inheritedLength = 0;
  const uint8_t* inherited = nullptr;
  InheritedParameters(signer, inheritedLength, inherited);
  const char* oid = algorithmOid;
  return VerifySignature({oid, algorithm->parametersLength, algorithm->parameters}, n, sig.empty() ? nullptr : sig.data(),
                         dataLength, data, Key(signer), inheritedLength, inherited);
}

const TASN_NameAttribute* Country(const TASN_Name* name) {
  if (name == nullptr) return nullptr;
  const int32_t i = name->IndexOfOid("2.5.4.6");
  return i >= 0 ? name->attributes[static_cast<size_t>(i)].get() : nullptr;
}

std::string AttributeText(const TASN_NameAttribute* a) {
  if (a == nullptr || !a->value || a->value->value == nullptr) return {};
  PANameAttribute p;
  p.hasValue = true;
  p.value.assign(a->value->value, a->value->value + a->value->valueLength);
  p.valueType = a->value->ValueType();
  return PANameAttribute_Text(p);
}

bool IsSoOrigin(uint8_t origin) {
  return origin == coSecurityObject || origin == coMasterList_SO || origin == coDefectList_SO ||
         origin == coDeviationList_SO || origin == coBlackList_SO;
}

}  // namespace

// --- Chains ---

PAStoreEntry* TPACertificateStore::FindIssuerEntry(const TASN_ExtensionList* extensions, const TASN_Name* issuerName,
                                                   int32_t type) {
  const TASN_Extension* ext = extensions != nullptr ? extensions->Find("2.5.29.35") : nullptr;
  // Without an authority key identifier the issuer is the certificate of
  // that subject name (the signature check then decides).
  if (ext == nullptr || !ext->value) return FindBySubjectName(type, issuerName);
  TASN_AuthorityKeyIdentifier aki;
  aki.Parse(ext->value->value, ext->value->valueLength);
  if (aki.status != ASN_DER_Buffer::StatusGood) return nullptr;
  if (aki.keyIdentifier) return FindByKeyIdentifier(type, issuerName, aki.keyIdentifier.get());
  if (aki.authorityCertIssuer && aki.authorityCertSerialNumber) {
    for (const auto& name : aki.authorityCertIssuer->names)
      if (name && name->directoryName)
        return FindBySerialAndName(type, name->directoryName.get(), aki.authorityCertSerialNumber.get(), true);
  }
  return nullptr;
}

void TPACertificateStore::BuildChain(TASN_Certificate& c) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (c.status != ASN_DER_Buffer::StatusGood || c.verified) return;
  if (!c.trustedSource && !c.selfSigned && c.issuerCertificate == nullptr) {
    c.issuerSearched = 1;
    PAStoreEntry* link = FindIssuerEntry(Extensions(c), IssuerName(c), ctCSCALink);
    PAStoreEntry* csca = FindIssuerEntry(Extensions(c), IssuerName(c), ctCSCA);
    auto validNow = [](PAStoreEntry* e) {
      if (e == nullptr) return false;
      auto made = PAStoreEntry_ToCertificate(*e);
      return made && !made->IsExpired() && made->HasStarted();
    };
    PAStoreEntry* chosen = link != nullptr ? link : csca;
    if (link != nullptr && csca != nullptr && !validNow(link) && validNow(csca)) chosen = csca;
    if (chosen != nullptr) {
      auto issuer = PAStoreEntry_ToCertificate(*chosen);
      if (issuer && !(options.useExternalCSCA && IsSoOrigin(issuer->origin))) {
        chosen->flags |= paVerified;
        c.ownedIssuer = std::move(issuer);
        c.issuerCertificate = c.ownedIssuer.get();
        BuildChain(*c.ownedIssuer);
        chosen->flags = static_cast<uint8_t>(c.ownedIssuer->revoked ? (chosen->flags | paRevoked)
                                                                     : (chosen->flags & ~paRevoked));
      }
    }
  }
  if (!c.selfSigned && c.issuerCertificate != nullptr && c.issuerCertificate != &c && c.issuerCertificate->revoked) {
    c.revoked = 1;
    return;
  }
  if (options.loadCRLFromRemote) LoadRemoteCrls(c);
  // Revocation by the issuer's country and the serial number.
  const TASN_NameAttribute* country = Country(IssuerName(c));
  const ASN_DER_Value* serial = c.tbsCertificate ? c.tbsCertificate->serialNumber.get() : nullptr;
  if (country == nullptr || serial == nullptr || serial->value == nullptr) return;
  const std::string countryText = AttributeText(country);
  for (const auto& crl : crls_) {
    if (!crl->tbsCertList) continue;
    const TASN_Name* current = crl->tbsCertList->issuer.get();
    std::vector<std::unique_ptr<TASN_GeneralNames>> named;
    bool direct = false;
    const auto& entries = crl->tbsCertList->revokedCertificates;
    for (size_t i = 0; i < entries.size(); ++i) {
      const TASN_RevokedCertificate& entry = *entries[i];
      const TASN_Extension* issuerExt = entry.entryExtensions ? entry.entryExtensions->Find("2.5.29.29") : nullptr;
      if (i == 0 && issuerExt == nullptr) {
        direct = true;
      } else if (issuerExt != nullptr && issuerExt->value && !direct) {
        auto names = std::make_unique<TASN_GeneralNames>();
        names->InitFromBytes(issuerExt->value->value, issuerExt->value->valueLength, false);
        names->Parse(false);
        for (const auto& n : names->names)
          if (n && n->directoryName) {
            current = n->directoryName.get();
            break;
          }
        named.push_back(std::move(names));
      }
      const TASN_NameAttribute* crlCountry = Country(current);
      if (crlCountry == nullptr || AttributeText(crlCountry) != countryText) continue;
      if (!entry.userCertificate || entry.userCertificate->valueLength != serial->valueLength ||
          std::memcmp(entry.userCertificate->value, serial->value, serial->valueLength) != 0)
        continue;
      c.revoked = 1;
      c.revocationEntry = &entry;
      return;
    }
  }
}

void TPACertificateStore::AppendChain(CertificateChain& chain, std::unique_ptr<TASN_Certificate> certificate) {
  TASN_Certificate* current = certificate.get();
  chain.push_back(std::move(certificate));
  while (current->ownedIssuer) {
    TASN_Certificate* next = current->ownedIssuer.get();
    const bool present = std::any_of(chain.begin(), chain.end(), [next](const auto& p) { return p.get() == next; });
    if (present || next == current) break;
    chain.push_back(std::move(current->ownedIssuer));
    current = next;
  }
}

void TPACertificateStore::BuildCrlIssuerChain(TASN_CRL& crl) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (crl.status != ASN_DER_Buffer::StatusGood || crl.issuerSearched || !crl.tbsCertList) return;
  ClearChainMarks();
  if (crl.chainCertificates.empty()) {
    const TASN_ExtensionList* extensions = crl.tbsCertList->crlExtensions.get();
    const TASN_Name* issuer = crl.tbsCertList->issuer.get();
    PAStoreEntry* entry = FindIssuerEntry(extensions, issuer, ctCSCALink);
    if (entry == nullptr) entry = FindIssuerEntry(extensions, issuer, ctCSCA);
    if (entry != nullptr) {
      if (auto c = PAStoreEntry_ToCertificate(*entry)) {
        entry->flags |= paVerified;
        BuildChain(*c);
        AppendChain(crl.chainCertificates, std::move(c));
      }
    }
    crl.issuerChain.clear();
    for (const auto& c : crl.chainCertificates) crl.issuerChain.push_back(c.get());
  }
  crl.issuerSearched = 1;
}

void TPACertificateStore::LoadRemoteCrls(const TASN_Certificate& c) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const TASN_ExtensionList* extensions = Extensions(c);
  const TASN_Extension* ext = extensions != nullptr ? extensions->Find("2.5.29.31") : nullptr;
  if (ext == nullptr || !ext->value || !httpGet) return;
  TASN_CRLDistributionPoints points;
  points.Parse(ext->value->value, ext->value->valueLength);
  for (const auto& point : points.points) {
    if (!point || !point->fullName) continue;
    for (const auto& name : point->fullName->names) {
      if (!name || !name->uniformResourceIdentifier || name->uniformResourceIdentifier->value == nullptr) continue;
      const ASN_DER_Value& uri = *name->uniformResourceIdentifier;
      std::string address(reinterpret_cast<const char*>(uri.value), uri.valueLength);
      if (!address.empty() && address.back() == '\0') address.pop_back();
      if (address.empty() || triedAddresses_.count(address) != 0) continue;
      triedAddresses_.insert(address);
      // Only web addresses are fetched.
      const std::string lower = ToLower(address);
      if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) continue;
      std::vector<uint8_t> data;
      if (!httpGet(address, data) || data.empty()) {
        RFIDLog_Forward(Wide("CRL loading failed " + address));
        continue;
      }
      auto crl = TASN_CRL::Init(data.data(), data.size());
      if (crl->status != ASN_DER_Buffer::StatusGood) {
        incorrectCrls_.push_back(std::move(crl));
        continue;
      }
      crl->origin = coPKD;
      crl->fileName = address;
      BuildCrlIssuerChain(*crl);
      // A downloaded list revokes only once its signer is found and its
      // signature verifies.
      {
        ScopedLogGate quiet(false);
        CheckCrlSignature(*crl);
      }
      if (crl->checkStatus != 1) {
        incorrectCrls_.push_back(std::move(crl));
        continue;
      }
      crls_.push_back(std::move(crl));
      RFIDLog_Forward(Wide("CRL added to list " + address));
    }
  }
}

// --- PA statuses ---

void TPACertificateStore::CheckCertificateSignature(TASN_Certificate& c) {
  if (c.status != ASN_DER_Buffer::StatusGood) return;
  const std::string in = RFIDLog_IndentText();
  {
    TRFIDLogScope block(u"------  Performing Certificate Signature Check...");
    c.checkStatus = 1;
    for (uint32_t code : kSignatureCodes) c.RemoveNotification(code);
    if (c.trustedSource) {
      if (c.origin == coPKD || c.origin == coMasterList_PKD)
        RFIDLog_Printf(0, nullptr, 0, "%s         SUCCEEDED: Trusted ICAO source", in.c_str());
      else if (c.origin == coUserDefined)
        RFIDLog_Printf(0, nullptr, 0, "%s         SUCCEEDED: Trusted User-defined source", in.c_str());
    } else if (c.issuerCertificate != nullptr) {
      const TASN_TBSCertificate* tbs = c.tbsCertificate.get();
      const int32_t r = Verify(c.signatureAlgorithm.get(), c.signatureAlgorithm ? c.signatureAlgorithm->algorithm : nullptr,
                               c.signatureValue.get(), tbs != nullptr ? tbs->tbsBytes : nullptr,
                               tbs != nullptr ? tbs->tbsLength : 0, c.issuerCertificate);
      if (r == 1) {
        c.verified = 1;
      } else {
        const uint32_t code = static_cast<uint32_t>(r);
        RFIDLog_Printf(0, nullptr, 0, "%s         FAILED: %s (0x%08X)", in.c_str(), CodeName(code).c_str(), code);
        c.AddNotification(code, false);
        c.checkStatus = RFID_Error_Session_PA_SignatureCheckFailed;
      }
    } else {
      c.checkStatus = RFID_Error_NotPerformed;
      RFIDLog_Printf(0, nullptr, 0, "%s         FAILED: Can't find issuing certificate", in.c_str());
    }
  }
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
}

void TPACertificateStore::CheckCrlSignature(TASN_CRL& crl) {
  if (crl.status != ASN_DER_Buffer::StatusGood) return;
  const std::string in = RFIDLog_IndentText();
  RFIDLog_Printf(0, nullptr, 0, "%s----------------  Certificate Chain  --------------------------------------------------",
                 in.c_str());
  const size_t n = crl.chainCertificates.size();
  for (size_t k = n; k-- > 0;) {
    TASN_Certificate& c = *crl.chainCertificates[k];
    char title[96];
    std::snprintf(title, sizeof title, "%d/%d (%s Certificate)", static_cast<int>(n - k), static_cast<int>(n),
                  c.csca ? "CSCA" : (c.cscaLink ? "CSCA Link" : c.GetTypeName()));
    c.Dump(title, k != 0);  // the signer's dump closes with the separator
    CheckCertificateSignature(c);
  }
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  TRFIDLogScope block(u"------  Performing CRL Signature Check...");
  crl.checkStatus = 1;
  for (uint32_t code : kSignatureCodes) crl.RemoveNotification(code);
  if (!crl.chainCertificates.empty()) {
    const TASN_TBSCertList* tbs = crl.tbsCertList.get();
    const int32_t r = Verify(crl.signatureAlgorithm.get(), crl.signatureAlgorithm ? crl.signatureAlgorithm->algorithm : nullptr,
                             crl.signatureValue.get(), tbs != nullptr ? tbs->tbsBytes : nullptr,
                             tbs != nullptr ? tbs->tbsLength : 0, crl.chainCertificates.front().get());
    if (r != 1) {
      const uint32_t code = static_cast<uint32_t>(r);
      RFIDLog_Printf(0, nullptr, 0, "%s         FAILED: %s (0x%08X)", in.c_str(), CodeName(code).c_str(), code);
      crl.AddNotification(code, false);
      crl.checkStatus = RFID_Error_Session_PA_SignatureCheckFailed;
    }
  } else {
    crl.checkStatus = RFID_Error_NotPerformed;
    RFIDLog_Printf(0, nullptr, 0, "%s         FAILED: Can't find issuing certificate", in.c_str());
  }
}

// --- Signer infos ---

namespace {

constexpr uint8_t kTriggerSerials[2][4] = {{0x55, 0x3E, 0x78, 0xCD}, {0x55, 0x3E, 0x79, 0x14}};
constexpr uint8_t kSubstituteSerials[2][4] = {{0x57, 0x9A, 0xA2, 0x87}, {0x57, 0x9A, 0xA2, 0xED}};

int32_t SignerTypeOf(const TASN_SignedData& sd) {
  if (sd.masterList) return ctMLS;
  if (sd.defectList) return ctDefLS;
  if (sd.blackList) return ctBLS;
  if (sd.deviationList) return ctDevLS;
  return ctDS;
}

bool HasContent(const TASN_SignedData& sd) {
  return sd.ldsSecurityObject || sd.securityInfos || sd.masterList || sd.defectList || sd.blackList ||
         sd.deviationList || sd.encapContent != nullptr;
}

// A signature algorithm that names only the RSA key ("1.2.840.113549.1.1.1")
// is replaced by the one of the signer's digest, and the replacement logged;
// any other algorithm is used as it stands.
const char* SignatureAlgorithmFor(const TASN_AlgorithmIdentifier* signature, const TASN_AlgorithmIdentifier* digest,
                                  const std::string& in) {
  const char* algorithm = signature ? signature->algorithm : nullptr;
  if (algorithm == nullptr || std::strcmp(algorithm, "1.2.840.113549.1.1.1") != 0 || digest == nullptr ||
      digest->algorithm == nullptr)
    return algorithm;
  static const std::pair<const char*, const char*> kByDigest[] = {
      {"1.3.14.3.2.26", "1.2.840.113549.1.1.5"},          {"2.16.840.1.101.3.4.2.4", "1.2.840.113549.1.1.14"},
      {"2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.11"}, {"2.16.840.1.101.3.4.2.2", "1.2.840.113549.1.1.12"},
      {"2.16.840.1.101.3.4.2.3", "1.2.840.113549.1.1.13"}};
  for (const auto& [digestOid, replacement] : kByDigest)
    if (std::strcmp(digest->algorithm, digestOid) == 0) {
      RFIDLog_Printf(0, nullptr, 0, "%s------ Signature Algorithm substitution ------", in.c_str());
      RFIDLog_Printf(0, nullptr, 0, "%s   Original Signature Algorithm :  %s (%s)", in.c_str(),
                     Narrow(RFIDUtils::OidToName(algorithm)).c_str(), algorithm);
      RFIDLog_Printf(0, nullptr, 0, "%s  Clarified Signature Algorithm :  %s (%s)\n", in.c_str(),
                     Narrow(RFIDUtils::OidToName(replacement)).c_str(), replacement);
      return replacement;
    }
  return algorithm;
}

}  // namespace

void TPACertificateStore::NotifyChain(const CertificateChain& chain) {
  for (size_t k = chain.size(); k-- > 0;) {
    const TASN_Certificate& c = *chain[k];
    if (c.notificationCount == 0) continue;
    int32_t type = 0;
    if (c.csca) type = ctCSCA;
    else if (c.cscaLink) type = ctCSCALink;
    else if (c.mls) type = ctMLS;
    else if (c.devls) type = ctDevLS;
    else if (c.defls) type = ctDefLS;
    else if (c.bls) type = ctBLS;
    else if (c.lds2) type = ctLDS2;
    else if (c.bcs) type = ctBCS;
    else if (c.bcsNc) type = ctBCSNC;
    else if (c.dtcs) type = ctDTCS;
    else if (c.ds) type = ctDS;
    Notify(0x20012, static_cast<uint64_t>(type));
    for (uint32_t i = 0; i < c.notificationCount; ++i) Notify(0x11000, c.notifications[i]);
  }
}

void TPACertificateStore::ReportChain(CertificateChain& chain) {
  RFIDLog_Printf(0, nullptr, 0, "%s----------------  Certificate Chain  --------------------------------------------------",
                 RFIDLog_IndentText().c_str());
  const size_t n = chain.size();
  for (size_t k = n; k-- > 0;) {
    TASN_Certificate& c = *chain[k];
    char title[96];
    std::snprintf(title, sizeof title, "%u/%u (%s Certificate)", static_cast<unsigned>(n - k), static_cast<unsigned>(n),
                  c.GetTypeName());
    c.Dump(title, k != 0);  // the signer's dump closes with the separator
    CheckCertificateSignature(c);
    if (c.releaseDescription != nullptr && c.description != nullptr) c.releaseDescription(c.description);
    c.description = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx{}, &c);
    c.releaseDescription = RFIDCertificateEx_Free;
  }
  NotifyChain(chain);
  Notify(0x20011, 1);
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
}

PAStoreEntry* TPACertificateStore::SignerLookup(const TASN_SignerInfo& si, int32_t type, SerialAmendment& amendment) {
  if (si.serialNumber && si.serialNumber->value != nullptr && si.issuer) {
    const uint8_t* serial = si.serialNumber->value;
    size_t length = si.serialNumber->valueLength;
    if (amendment.active && ToUpper(AttributeText(Country(si.issuer.get()))) == "UY") {
      if (amendment.attempt == 1 || amendment.attempt == 2) {
        serial = kSubstituteSerials[amendment.attempt - 1];
        length = 4;
      }
      ++amendment.attempt;
    }
    return FindBySerialBytes(type, si.issuer.get(), serial, length, false);
  }
  if (si.subjectKeyIdentifier) return FindByKeyIdentifier(type, nullptr, si.subjectKeyIdentifier.get());
  return nullptr;
}

bool TPACertificateStore::FindSignerChain(const TASN_SignedData* signedData, TASN_SignerInfo* signerInfo) {
  SerialAmendment none;
  return FindSignerChainWith(signedData, signerInfo, none);
}

bool TPACertificateStore::FindSignerChainWith(const TASN_SignedData* sd, TASN_SignerInfo* si,
                                              SerialAmendment& amendment) {
  if (sd == nullptr || si == nullptr) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ClearChainMarks();
  si->certificateChain.clear();
  if (!HasContent(*sd)) return false;
  int32_t type = SignerTypeOf(*sd);
  Notify(0x20011, 0);
  bool embeddedAdded = false;
  for (;;) {
    PAStoreEntry* entry = SignerLookup(*si, type, amendment);
    if (entry != nullptr) {
      if (auto c = PAStoreEntry_ToCertificate(*entry)) {
        entry->flags |= paVerified;
        BuildChain(*c);
        // BuildChain may not move the entry; look it up again all the same.
        entry->flags = static_cast<uint8_t>(c->revoked ? (entry->flags | paRevoked) : (entry->flags & ~paRevoked));
        AppendChain(si->certificateChain, std::move(c));
      }
      break;
    }
    if (!embeddedAdded && !options.dsCertPriority && !sd->certificates.empty()) {
      embeddedAdded = true;
      ScopedLogGate quiet(false);
      for (const auto& c : sd->certificates)
        if (c) Register(*c);
      continue;
    }
    if (type == ctMLS) {
      type = ctDS;
      continue;
    }
    break;
  }
  ReportChain(si->certificateChain);
  return !si->certificateChain.empty();
}

void TPACertificateStore::SetChainCodes(const TASN_Certificate& signer, ASN_DER_Buffer& target) const {
  for (uint32_t code : {ntfLDS_Auth_SignerInfo_Certificate_SignatureInvalid, ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA,
                        ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted, ntfLDS_Auth_SignerInfo_Certificate_Validity,
                        ntfLDS_Auth_SignerInfo_Certificate_Revoked})
    target.RemoveNotification(code);
  if (signer.issuerCertificate != nullptr && signer.checkStatus != 1)
    target.AddNotification(ntfLDS_Auth_SignerInfo_Certificate_SignatureInvalid, false);
  if (!signer.trustedSource) {
    if (signer.issuerCertificate == nullptr)
      target.AddNotification(ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA, false);
    else if (!signer.issuerCertificate->trustedSource)
      target.AddNotification(ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted, false);
  }
  if (signer.HasNotification(ntfLDS_ICAO_Certificate_Validity))
    target.AddNotification(ntfLDS_Auth_SignerInfo_Certificate_Validity, false);
  if (signer.revoked) target.AddNotification(ntfLDS_Auth_SignerInfo_Certificate_Revoked, false);
}

int32_t TPACertificateStore::CheckSignerInfo(const TASN_SignedData* sd, TASN_SignerInfo* si, const std::string& title) {
  if (sd == nullptr || si == nullptr) return static_cast<int32_t>(RFID_Error_InvalidParameter);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int32_t result = 0;
  {
    TRFIDLogScope block((u" " + std::u16string(84, u'=')).c_str());
    const std::string in = RFIDLog_IndentText();
    if (!title.empty()) RFIDLog_Printf(0, nullptr, 0, "%s   %s", in.c_str(), title.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s   Signer Info Signature Check", in.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s", Separator('=').c_str());
    si->Dump("");
    SerialAmendment amendment;
    if (std::find(options.amendments.begin(), options.amendments.end(), "DeviantUruguaySOD") != options.amendments.end() &&
        si->serialNumber && si->serialNumber->valueLength == 4 && si->serialNumber->value != nullptr)
      for (const auto& trigger : kTriggerSerials)
        if (std::memcmp(si->serialNumber->value, trigger, 4) == 0) amendment.active = true;
    for (;;) {
      FindSignerChainWith(sd, si, amendment);
      if (!si->certificateChain.empty()) {
        const TASN_Certificate& signer = *si->certificateChain.front();
        SetChainCodes(signer, *si);
        const uint8_t* data = nullptr;
        uint64_t length = 0;
        if (si->signedAttributes && !si->signedAttributesEncoding.empty()) {
          data = reinterpret_cast<const uint8_t*>(si->signedAttributesEncoding.data());
          length = si->signedAttributesEncoding.size();
        } else {
          data = sd->encapContent;
          length = sd->encapContentLength;
        }
        const char* algorithm = SignatureAlgorithmFor(si->signatureAlgorithm.get(), si->digestAlgorithm.get(), in);
        result = Verify(si->signatureAlgorithm.get(), algorithm, si->signature.get(), data, length, &signer);
      } else {
        RFIDLog_Printf(0, nullptr, 0, "%s         FAILED: Can't find issuing certificate\n", in.c_str());
        result = static_cast<int32_t>(errLDS_Auth_SignerInfo_CantFindCertificate);
      }
      si->status = result;
      if (amendment.active && result != 1 && (amendment.attempt == 1 || amendment.attempt == 2)) continue;
      break;
    }
  }
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  return result == 1 ? 1 : -1;
}

bool TPACertificateStore::FindDtcSignerChain(TASN_DTCSignerInfo* object) {
  if (object == nullptr) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ClearChainMarks();
  // The signer's issuer lives in the chain about to be emptied.
  if (object->certificate && object->certificate->issuerCertificate != object->certificate.get()) {
    object->certificate->issuerCertificate = nullptr;
    object->certificate->verified = 0;
  }
  object->certificateChain.clear();
  Notify(0x20011, 0);
  if (object->certificate) {
    // The chain holds a copy of the signer made from its bytes, so the object
    // keeps its own certificate; the issuers move to the chain.
    TASN_Certificate& signer = *object->certificate;
    BuildChain(signer);
    auto copy = TASN_Certificate::FromBytes(signer.data, signer.length);
    copy->origin = signer.origin;
    copy->fileName = signer.fileName;
    copy->trustedSource = signer.trustedSource;
    copy->revoked = signer.revoked;
    copy->revocationEntry = signer.revocationEntry;
    if (signer.ownedIssuer) {
      copy->ownedIssuer = std::move(signer.ownedIssuer);
      copy->issuerCertificate = copy->ownedIssuer.get();
      signer.issuerCertificate = copy->issuerCertificate;
    }
    AppendChain(object->certificateChain, std::move(copy));
  }
  ReportChain(object->certificateChain);
  return !object->certificateChain.empty();
}

int32_t TPACertificateStore::CheckDtcSignerInfo(TASN_DTCSignerInfo* object, const std::string& title) {
  if (object == nullptr || object->signedAttributesEncoding.empty())
    return static_cast<int32_t>(RFID_Error_InvalidParameter);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int32_t result;
  {
    TRFIDLogScope block((u" " + std::u16string(84, u'=')).c_str());
    const std::string in = RFIDLog_IndentText();
    if (!title.empty()) RFIDLog_Printf(0, nullptr, 0, "%s   %s", in.c_str(), title.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s   DTC Signer Info Signature Check", in.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s", Separator('=').c_str());
    FindDtcSignerChain(object);
    if (!object->certificateChain.empty()) {
      const TASN_Certificate& signer = *object->certificateChain.front();
      SetChainCodes(signer, *object);
      result = Verify(object->signatureAlgorithm.get(),
                      SignatureAlgorithmFor(object->signatureAlgorithm.get(), object->digestAlgorithm.get(), in),
                      object->signature.get(), object->signedAttributesEncoding.data(),
                      object->signedAttributesEncoding.size(), &signer);
    } else {
      RFIDLog_Printf(0, nullptr, 0, "%s         FAILED: Can't find issuing certificate\n", in.c_str());
      result = static_cast<int32_t>(errLDS_Auth_SignerInfo_CantFindCertificate);
    }
    object->status = result;
  }
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  return result == 1 ? 1 : -1;
}

// --- Refresh ---

namespace {

struct ListKind {
  PANamedCollection TPACertificateStore::*collection;
  const char* display;
  const char* shortName;
};

}  // namespace

void TPACertificateStore::PrepareCollection(PANamedCollection& collection, const char* display, const char* shortName,
                                            bool log) {
  (void)log;
  if (collection.empty()) return;
  const std::string title = std::string("--------------  Processing ") + display + " Lists : Signed Data preprocessing...";
  TRFIDLogScope block(Wide(title).c_str());
  const size_t n = collection.size();
  for (size_t j = 0; j < n; ++j) {
    auto& [name, list] = collection[j];
    TASN_SignedData* sd = list->signedData.get();
    if (sd == nullptr) continue;
    for (auto& c : sd->certificates)
      if (c) c->fileName = std::string(c->GetTypeName()) + " (" + shortName + " Signed Data) " + name;
    char header[64];
    std::snprintf(header, sizeof header, "%s List #%d/%d:   ", display, static_cast<int>(j + 1), static_cast<int>(n));
    sd->Dump(Wide(header + name), j + 1 == n);
    for (auto& c : sd->certificates) {
      if (!c) continue;
      ApplyTrustRule(*c, list->origin);
      if (!Register(*c)) incorrectCertificates_.push_back(std::move(c));
    }
    sd->certificates.clear();
  }
}

void TPACertificateStore::ValidateCollection(PANamedCollection& collection, const char* display) {
  if (collection.empty()) return;
  const bool priority = options.dsCertPriority;
  options.dsCertPriority = false;
  {
    const std::string title = std::string("--------------  Processing ") + display + " Lists : Signed Data validation...";
    TRFIDLogScope block(Wide(title).c_str());
    const size_t n = collection.size();
    for (size_t k = 0; k < n; ++k) {
      auto& [name, list] = collection[k];
      TASN_SignedData* sd = list->signedData.get();
      if (sd == nullptr) continue;
      // A list without a signer info has no signature that could verify: it
      // fails like a badly signed one (a master list then registers nothing).
      if (!sd->signerInfos || sd->signerInfos->signerInfos.empty()) {
        RFIDLog_Printf(0, nullptr, 0, "%s   %s List #%d/%d:  %s", RFIDLog_IndentText().c_str(), display,
                       static_cast<int>(k + 1), static_cast<int>(n), name.c_str());
        RFIDLog_Printf(0, nullptr, 0, "%s         FAILED: no Signer Info", RFIDLog_IndentText().c_str());
        sd->status = static_cast<int32_t>(errLDS_ASN_SignedData_IncorrectData);
        continue;
      }
      char header[64];
      std::snprintf(header, sizeof header, "%s List #%d/%d:  ", display, static_cast<int>(k + 1), static_cast<int>(n));
      for (auto& si : sd->signerInfos->signerInfos) {
        if (!si) continue;
        if (CheckSignerInfo(sd, si.get(), header + name) != 1) {
          sd->status = si->status;
          break;
        }
      }
    }
  }
  options.dsCertPriority = priority;
}

void TPACertificateStore::RegisterMasterListContents() {
  if (masterLists_.empty()) return;
  {
    TRFIDLogScope block(u"--------------  Processing Master Lists : contents registration...");
    static const std::pair<uint32_t, uint32_t> kCodes[] = {
        {ntfLDS_Auth_SignerInfo_Certificate_SignatureInvalid, ntfLDS_Auth_MLSignerInfo_Certificate_SignatureInvalid},
        {ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA, ntfLDS_Auth_MLSignerInfo_Certificate_CantFindCSCA},
        {ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted, ntfLDS_Auth_MLSignerInfo_Certificate_RootIsNotTrusted},
        {ntfLDS_Auth_SignerInfo_Certificate_Validity, ntfLDS_Auth_MLSignerInfo_Certificate_Validity},
        {ntfLDS_Auth_SignerInfo_Certificate_Revoked, ntfLDS_Auth_MLSignerInfo_Certificate_Revoked}};
    for (auto& [name, list] : masterLists_) {
      TASN_SignedData* sd = list->signedData.get();
      if (sd == nullptr || sd->status != ASN_DER_Buffer::StatusGood || !sd->masterList) continue;
      std::vector<uint32_t> noted;
      for (const auto& [code, mlCode] : kCodes) {
        bool any = false;
        if (sd->signerInfos)
          for (const auto& si : sd->signerInfos->signerInfos) any = any || (si && si->HasNotification(code));
        if (any) noted.push_back(mlCode);
      }
      size_t k = 0;
      for (auto& c : sd->masterList->certificates) {
        ++k;
        if (!c) continue;
        c->fileName = std::string(c->GetTypeName()) + " #" + std::to_string(k) + " " + name;
        c->origin = list->origin == coPKD ? static_cast<uint8_t>(coMasterList_PKD) : list->origin;
        ApplyTrustRule(*c, list->origin);
        for (uint32_t code : noted) c->AddNotification(code, false);
        if (!Register(*c)) incorrectCertificates_.push_back(std::move(c));
      }
    }
  }
  masterLists_.clear();
}

void TPACertificateStore::FilterDuplicates(bool log) {
  TRFIDLogScope block(u"--------------  Processing PKD: filtering duplicating entries...");
  const std::string in = RFIDLog_IndentText();
  for (auto& list : lists_) {
    // Equal entries have equal serial numbers (or none): each entry is
    // compared only with the later entries of its serial number, in list
    // order, so the outcome and the log are those of a whole-list scan.
    std::map<std::vector<uint8_t>, std::vector<size_t>> bySerial;
    std::vector<size_t> noSerial;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].serialNumber) bySerial[list[i].serialNumber->bytes].push_back(i);
      else noSerial.push_back(i);
    }
    std::vector<bool> removed(list.size(), false);
    std::vector<const std::vector<size_t>*> groupOf(list.size(), &noSerial);
    std::vector<size_t> positionOf(list.size(), 0);
    for (const auto& [serial, group] : bySerial)
      for (size_t k = 0; k < group.size(); ++k) {
        groupOf[group[k]] = &group;
        positionOf[group[k]] = k;
      }
    for (size_t k = 0; k < noSerial.size(); ++k) positionOf[noSerial[k]] = k;
    for (size_t i = 0; i < list.size(); ++i) {
      if (removed[i]) continue;
      const std::vector<size_t>& group = *groupOf[i];
      bool had = false;
      for (size_t b = positionOf[i] + 1; b < group.size(); ++b) {
        const size_t d = group[b];
        if (removed[d] || !PAStoreEntry_Equals(list[d], list[i])) continue;
        if (log) {
          if (!had) {
            RFIDLog_Printf(0, nullptr, 0, "%s     DUPLICATING entries:", in.c_str());
            RFIDLog_Printf(0, nullptr, 0, "%s        %s", in.c_str(), list[i].sourceName.c_str());
          }
          RFIDLog_Printf(0, nullptr, 0, "%s        %s", in.c_str(), list[d].sourceName.c_str());
        }
        had = true;
        if (list[d].notifications.size() < list[i].notifications.size()) std::swap(list[i], list[d]);
        removed[d] = true;
      }
      if (had && log) RFIDLog_Printf(0, nullptr, 0, "%s", "");
    }
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i)
      if (!removed[i]) {
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
      }
    list.resize(kept);
    list.shrink_to_fit();
  }
}

// The description is made anew, but a description made by an earlier
// refresh keeps its own record and its revoked-entry records: the
// descriptions of revoked certificates in the host's results point to those
// entries, and the entries point back to the record. Only the content is
// exchanged; the entries are made from the same parsed list, so they are the
// same either way.
void TPACertificateStore::RefreshCrlDescription(TASN_CRL& crl) {
  RFIDCrlEx* fresh = RFIDCrlEx_FromCrl(new RFIDCrlEx{}, &crl);
  RFIDCrlEx* kept = crl.description;
  if (kept == nullptr) {
    crl.description = fresh;
    return;
  }
  RFIDCrlEx content;
  std::memcpy(&content, fresh, sizeof content);
  std::memcpy(fresh, kept, sizeof content);
  std::memcpy(kept, &content, sizeof content);
  // Each record takes back its own entries, which point to it.
  RFIDList* entries = kept->RevokedCertificates;
  kept->RevokedCertificates = fresh->RevokedCertificates;
  fresh->RevokedCertificates = entries;
  RFIDCrlEx_Free(fresh);
}

// A certificate the store keeps (in the chain of a list that stays, or of a
// signed list's signer) may have been revoked by a list the refresh drops:
// its link to that list's entry goes with the list, the revoked flag stays.
void TPACertificateStore::UnlinkRevocations(const std::vector<std::unique_ptr<TASN_CRL>>& dropped) {
  std::set<const TASN_RevokedCertificate*> entries;
  for (const auto& crl : dropped)
    if (crl && crl->tbsCertList)
      for (const auto& e : crl->tbsCertList->revokedCertificates) entries.insert(e.get());
  if (entries.empty()) return;
  auto unlink = [&entries](TASN_Certificate* c) {
    for (; c != nullptr; c = c->ownedIssuer.get())
      if (entries.count(c->revocationEntry) != 0) c->revocationEntry = nullptr;
  };
  for (const auto& crl : crls_)
    for (const auto& c : crl->chainCertificates) unlink(c.get());
  for (PANamedCollection* collection : {&masterLists_, &defectLists_, &deviationLists_, &blackLists_})
    for (auto& [name, list] : *collection) {
      const TASN_SignedData* sd = list->signedData.get();
      if (sd == nullptr || !sd->signerInfos) continue;
      for (const auto& si : sd->signerInfos->signerInfos)
        if (si)
          for (const auto& c : si->certificateChain) unlink(c.get());
    }
}

void TPACertificateStore::ProcessCrls() {
  if (crls_.empty()) return;
  TRFIDLogScope block(u"--------------  Processing Revocation Lists : Data validation...");
  std::vector<std::unique_ptr<TASN_CRL>> kept;
  for (auto& crl : crls_) {
    if (!crl->tbsCertList || crl->tbsCertList->revokedCertificates.empty()) emptyCrls_.push_back(std::move(crl));
    else kept.push_back(std::move(crl));
  }
  crls_ = std::move(kept);
  size_t l = 0;
  for (size_t i = 0; i < crls_.size();) {
    ++l;
    TASN_CRL& crl = *crls_[i];
    BuildCrlIssuerChain(crl);
    char title[32];
    std::snprintf(title, sizeof title, "#%d/%d:  ", static_cast<int>(l), static_cast<int>(crls_.size() + l - 1 - i));
    crl.Dump(Wide(title + crl.fileName));
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    CheckCrlSignature(crl);
    RefreshCrlDescription(crl);
    if (crl.checkStatus == RFID_Error_Session_PA_SignatureCheckFailed) {
      incorrectCrls_.push_back(std::move(crls_[i]));
      crls_.erase(crls_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void TPACertificateStore::WriteSummary() {
  const std::string in = RFIDLog_IndentText();
  auto section = [&](const std::string& title, const std::vector<std::string>& items) {
    if (items.empty()) return;
    RFIDLog_Printf(0, nullptr, 0, "%s", Separator('=').c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s", title.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s", Separator('=').c_str());
    for (const std::string& item : items) RFIDLog_Printf(0, nullptr, 0, "%s", item.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
  };
  static const std::pair<int32_t, const char*> kTypes[] = {
      {ctCSCA, "CSCA"}, {ctCSCALink, "CSCA Link"}, {ctDS, "DS"},   {ctMLS, "MLS"},  {ctDevLS, "DevLS"},   {ctDefLS, "DefLS"},
      {ctBLS, "BLS"},   {ctLDS2, "LDS2"},          {ctBCS, "BCS"}, {ctBCSNC, "BCS_NC"}, {ctDTCS, "DTCS"}};
  for (const auto& [type, label] : kTypes) {
    std::vector<std::string> items;
    for (const PAStoreEntry& e : List(type)) items.push_back(in + "  " + e.sourceName);
    section(in + "  " + label + " Certificate object(s)", items);
  }
  std::vector<std::string> items;
  for (const auto& crl : crls_) items.push_back(in + " " + crl->fileName);
  section(in + "  CRL object(s)", items);
  items.clear();
  for (const auto& crl : emptyCrls_) items.push_back(in + " " + crl->fileName);
  section(in + "  Empty CRL object(s)", items);
  items.clear();
  for (const auto& c : incorrectCertificates_)
    items.push_back(in + " (" + CodeName(static_cast<uint32_t>(c->status)) + ") " + c->fileName);
  section(in + "  Incorrect Certificate object(s)", items);
  items.clear();
  for (const auto& crl : incorrectCrls_)
    items.push_back(in + " (" + CodeName(crl->status != 1 ? static_cast<uint32_t>(crl->status) : crl->checkStatus) + ") " +
                    crl->fileName);
  section(in + "  Incorrect CRL object(s)", items);
  items.clear();
  for (const auto& [name, list] : unrecognised_) items.push_back(in + "  " + name);
  section(in + "  Incorrect Signed Info object(s)", items);
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  static const std::pair<int32_t, const char*> kCounts[] = {
      {ctCSCA, "CSCA"}, {ctCSCALink, "CSCA Link"}, {ctMLS, "MLS"}, {ctDevLS, "DevLS"},    {ctDefLS, "DefLS"}, {ctDS, "DS"},
      {ctBLS, "BLS"},   {ctLDS2, "LDS2"},          {ctBCS, "BCS"}, {ctBCSNC, "BCS-NC"}, {ctDTCS, "DTCS"}};
  for (const auto& [type, label] : kCounts)
    RFIDLog_Printf(0, nullptr, 0, "%s          \tSuccessfully registered %5u unique %s certificate object(s).", in.c_str(),
                   static_cast<unsigned>(List(type).size()), label);
  RFIDLog_Printf(0, nullptr, 0, "%s          \tSuccessfully registered %5u        CRL object(s).", in.c_str(),
                 static_cast<unsigned>(crls_.size()));
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
}

void TPACertificateStore::ProcessLists(bool log) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ScopedLogGate gate(log);
  static const ListKind kKinds[] = {{&TPACertificateStore::masterLists_, "Master", "ML"},
                                    {&TPACertificateStore::defectLists_, "Defect", "DefL"},
                                    {&TPACertificateStore::deviationLists_, "Deviation", "DevL"},
                                    {&TPACertificateStore::blackLists_, "Black", "BL"}};
  for (const ListKind& k : kKinds) PrepareCollection(this->*k.collection, k.display, k.shortName, log);
  for (const ListKind& k : kKinds) ValidateCollection(this->*k.collection, k.display);
  RegisterMasterListContents();
  FilterDuplicates(log);
  ProcessCrls();
  if (log) WriteSummary();
  incorrectCertificates_.clear();
  UnlinkRevocations(incorrectCrls_);
  PAStore_ReleaseCrlDescriptions(incorrectCrls_);
  incorrectCrls_.clear();
  unrecognised_.clear();
  emptyCrls_.clear();
}

// --- Issuer statistics ---

bool TPACertificateStore::MakeIssuerRecord(const PAStoreEntry& entry, IssuerRecord& record) {
  if (!entry.issuer) return false;
  const std::string country = ToUpper(PANameList_FindText(entry.issuer.get(), "2.5.4.6"));
  if (country.empty()) return false;
  record.country = Wide(country);
  record.uniqueNumber = Wide(PANameList_FindText(entry.subject.get(), "2.5.4.5"));
  record.last5Sha1 = Last5Sha1Text(entry);
  record.names = Wide(PANameList_FindText(entry.issuer.get(), "2.5.4.3") + "|" +
                      PANameList_FindText(entry.subject.get(), "2.5.4.3"));
  return true;
}

void TPACertificateStore::AddIssuerRecord(const PAStoreEntry& entry) {
  IssuerRecord record;
  if (MakeIssuerRecord(entry, record)) issuerStats_[record.country].push_back(std::move(record));
}

const PAStoreEntry* TPACertificateStore::FindDSByIssuerRecord(const std::u16string& country,
                                                              const std::u16string& uniqueNumber,
                                                              const std::string& last5Sha1, const std::u16string& names) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (country.empty() || (uniqueNumber.empty() && last5Sha1.empty() && names.empty())) return nullptr;
  const auto it = issuerStats_.find(country);
  if (it == issuerStats_.end()) return nullptr;
  const IssuerRecord* found = nullptr;
  for (const IssuerRecord& r : it->second)
    if ((!uniqueNumber.empty() && uniqueNumber == r.uniqueNumber) || (!last5Sha1.empty() && last5Sha1 == r.last5Sha1) ||
        (!names.empty() && names == r.names)) {
      found = &r;
      break;
    }
  if (found == nullptr) return nullptr;
  const std::string wanted = Narrow(country);
  for (const PAStoreEntry& e : List(ctDS)) {
    if (!e.issuer || !e.serialNumber) continue;
    if (ToUpper(PANameList_FindText(e.issuer.get(), "2.5.4.6")) != wanted) continue;
    if (Last5Sha1Text(e) == found->last5Sha1) return &e;
  }
  return nullptr;
}
