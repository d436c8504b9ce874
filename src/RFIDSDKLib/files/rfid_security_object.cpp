// Security objects (EF.SOD, EF.CardSecurity, EF.ChipSecurity and the signed
// lists): the CMS parse, the merge of the nested findings and the profile
// checks of the ICAO and BSI rules. No signature is verified here.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_lists.h"
#include "RFIDSDKLib/asn_records.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "dochelpers/der/der_buffer.h"

namespace {

constexpr uint32_t kErrLdsUnsupportedDigest = 0x80000030u;
constexpr uint32_t kErrSignerInfosEmpty = 0x80000031u;
constexpr uint32_t kErrMessageDigest = 0x80000034u;

const char* const kDigests[] = {"1.3.14.3.2.26", "2.16.840.1.101.3.4.2.4", "2.16.840.1.101.3.4.2.1",
                                "2.16.840.1.101.3.4.2.2", "2.16.840.1.101.3.4.2.3"};

bool IsListedDigest(const char* oid) {
  if (oid == nullptr) return false;
  for (const char* d : kDigests)
    if (std::strcmp(d, oid) == 0) return true;
  return false;
}

const char* AlgorithmOid(const TASN_AlgorithmIdentifier* algorithm) {
  return algorithm != nullptr ? algorithm->algorithm : nullptr;
}

void Merge(TRFIDDataFile* file, const ASN_DER_Buffer* record, bool withStatus) {
  if (record == nullptr) return;
  if (withStatus && record->status != 1) RFIDFiles_AddFinding(file, static_cast<uint32_t>(record->status), true);
  for (uint32_t i = 0; i < record->notificationCount; ++i) RFIDFiles_AddFinding(file, record->notifications[i], true);
}

// The values SET of an attribute with exactly one element of the universal
// type; null otherwise.
const ASN_DER_Node* SingleValue(const TASN_Attribute* attribute, int32_t type) {
  if (attribute == nullptr || attribute->values == nullptr) return nullptr;
  const ASN_DER_Node* set = attribute->values->tree;
  if (set == nullptr || set->status != 1 || ASN_DER_Node_GetType(set) != 16 || set->childCount != 1) return nullptr;
  const ASN_DER_Node* value = &set->children[0];
  if (type >= 0 && ASN_DER_Node_GetType(value) != type) return nullptr;
  return value;
}

bool ValueText(const ASN_DER_Value* value, std::string& text) {
  if (value == nullptr || value->status != 1 || value->value == nullptr) return false;
  text.assign(reinterpret_cast<const char*>(value->value), value->valueLength);
  while (!text.empty() && text.back() == 0) text.pop_back();
  return !text.empty();
}

bool SetApplicationText(RFIDBinaryData& target, const std::string& text) {
  RFIDBinaryData source{};
  source.Status = 1;
  source.Length = static_cast<uint32_t>(text.size());
  source.Data = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
  RFIDBinaryData_Assign(&target, &source);
  return true;
}

// The key-identifier rule of chip authentication inside one set: the first
// chip-authentication info without a public key of the same identifier.
bool HasUnmatchedCAInfo(const TASN_SecurityInfos& set) {
  for (const auto& info : set.chipAuthenticationInfos)
    if (info != nullptr && set.FindCAPublicKey(info->keyId.get()) == nullptr) return true;
  return false;
}

void CheckSecurityInfos(TRFIDDataFile* file, TASN_SignedData& sd, const TASN_SecurityInfos& set) {
  if (!set.chipAuthenticationInfos.empty()) {
    if (set.chipAuthenticationInfos.size() != set.chipAuthenticationPublicKeyInfos.size())
      sd.AddNotification(0x91000109u, false);
    if (HasUnmatchedCAInfo(set)) sd.AddNotification(0x91000108u, false);
  }
  if (file->Type == 201 && !set.privilegedTerminalInfos.empty()) sd.AddNotification(0x9100010Eu, false);
  if (file->Type == 202)
    for (const auto& pti : set.privilegedTerminalInfos)
      if (pti != nullptr && pti->privilegedTerminalInfos != nullptr && HasUnmatchedCAInfo(*pti->privilegedTerminalInfos))
        sd.AddNotification(0x91000108u, false);
  TRFIDApplication* app = file->Application;
  if (app == nullptr || app->Version.Length != 0) return;
  auto take = [&](const TASN_SecurityInfos& s) {
    for (const auto& info : s.eIDSecurityInfos) {
      std::string version;
      if (info == nullptr || !ValueText(info->eIDVersion.get(), version)) continue;
      SetApplicationText(app->Version, version);
      std::string unicode;
      if (ValueText(info->unicodeVersion.get(), unicode)) SetApplicationText(app->UnicodeVersion, unicode);
      return true;
    }
    return false;
  };
  if (take(set)) return;
  for (const auto& pti : set.privilegedTerminalInfos)
    if (pti != nullptr && pti->privilegedTerminalInfos != nullptr && take(*pti->privilegedTerminalInfos)) return;
}

// Checks 1-4 and, when signer infos exist, the rest; false when the parse
// must return at once (no final merge).
bool ProfileChecks(TRFIDDataFile* file, TASN_SignedData& sd, ASN_DER_Buffer* buffer) {
  if (sd.version == nullptr || sd.version->GetInt32() != 3) sd.AddNotification(0x90000101u, false);
  if (sd.digestAlgorithms.empty()) {
    sd.AddNotification(0x90000102u, false);
  } else {
    for (const auto& a : sd.digestAlgorithms)
      if (!IsListedDigest(AlgorithmOid(a.get()))) {
        sd.AddNotification(0x90000103u, false);
        break;
      }
  }
  // Certificates and CRLs as they stand in the encoding: [0] and [1].
  bool certificatesPresent = false, crlsPresent = false;
  const ASN_DER_Node* tree = sd.tree;
  if (tree != nullptr && tree->childCount >= 2 && tree->children[1].childCount >= 1) {
    const ASN_DER_Node& body = tree->children[1].children[0];
    for (uint64_t i = 3; i < body.childCount; ++i) {
      const uint32_t tag = RFIDFiles_TagOf(&body.children[i]);
      certificatesPresent = certificatesPresent || tag == 0xA0;
      crlsPresent = crlsPresent || tag == 0xA1;
    }
  }
  if (!certificatesPresent)
    sd.AddNotification(0x900001B0u, false);
  else if (sd.certificates.empty())
    sd.AddNotification(0x900001B1u, false);
  if (crlsPresent) sd.AddNotification(0x900001B2u, false);

  const size_t signers = sd.signerInfos != nullptr ? sd.signerInfos->signerInfos.size() : 0;
  if (signers == 0) {
    sd.status = static_cast<int32_t>(kErrSignerInfosEmpty);
    buffer->status = sd.status;
    return false;
  }
  if (signers > 1) sd.AddNotification(0x90000109u, false);

  TASN_LDSSecurityObject* lds = sd.ldsSecurityObject.get();
  if (lds != nullptr) {
    const char* contentOid = lds->contentType != nullptr ? lds->contentType->OidText() : nullptr;
    if (contentOid == nullptr ||
        (std::strcmp(contentOid, "2.23.136.1.1.1") != 0 && std::strcmp(contentOid, "1.3.643.1.1.1") != 0))
      sd.AddNotification(0x90000104u, false);
    std::string ldsVersion, unicodeVersion;
    const bool hasLds = ValueText(lds->ldsVersion.get(), ldsVersion);
    const bool hasUnicode = ValueText(lds->unicodeVersion.get(), unicodeVersion);
    const bool versionInfo = lds->ldsVersion != nullptr || lds->unicodeVersion != nullptr;
    const int64_t version = lds->version != nullptr && lds->version->status == 1 ? lds->version->GetInt32() : -1;
    if (version == 0) {
      if (versionInfo) sd.AddNotification(0x90000108u, false);
    } else if (version == 1) {
      if (!hasLds || !hasUnicode || ldsVersion.compare(0, 4, "0108") != 0) sd.AddNotification(0x90000108u, false);
    } else {
      sd.AddNotification(0x90000108u, false);
    }
    if (!IsListedDigest(AlgorithmOid(lds->hashAlgorithm.get()))) {
      sd.status = static_cast<int32_t>(kErrLdsUnsupportedDigest);
      buffer->status = sd.status;
      return false;
    }
    if (lds->dataGroupHashes != nullptr)
      for (const auto& entry : lds->dataGroupHashes->entries) {
        const ASN_DER_Value* number = entry != nullptr ? entry->number.get() : nullptr;
        const uint32_t n = number != nullptr ? number->GetInt32() : 0;
        if (n < 1 || n > 16) {
          sd.AddNotification(0x90000105u, false);
          break;
        }
      }
    if (version == 1 && file->Application != nullptr) {
      if (hasLds) SetApplicationText(file->Application->Version, ldsVersion);
      if (hasUnicode) SetApplicationText(file->Application->UnicodeVersion, unicodeVersion);
    }
  }
  if (sd.masterList != nullptr && (sd.masterList->version == nullptr || sd.masterList->version->GetInt32() != 0))
    sd.AddNotification(0x900001C0u, false);
  if (sd.deviationList != nullptr &&
      (sd.deviationList->version == nullptr || sd.deviationList->version->GetInt32() != 0))
    sd.AddNotification(0x900001C8u, false);
  if (sd.defectList != nullptr && (sd.defectList->version == nullptr || sd.defectList->version->GetInt32() != 0))
    sd.AddNotification(0x900001D0u, false);
  if (sd.blackList != nullptr && (sd.blackList->version == nullptr || sd.blackList->version->GetInt32() != 0))
    sd.AddNotification(0x900001D8u, false);
  if (sd.securityInfos != nullptr) CheckSecurityInfos(file, sd, *sd.securityInfos);

  const bool signedList = sd.masterList || sd.deviationList || sd.defectList || sd.blackList;
  const bool describedList = sd.defectList || sd.blackList;
  for (const auto& signer : sd.signerInfos->signerInfos) {
    if (signer == nullptr || signer->status != 1) continue;
    const char* digestOid = AlgorithmOid(signer->digestAlgorithm.get());
    bool listed = false;
    for (const auto& a : sd.digestAlgorithms)
      listed = listed || (digestOid != nullptr && AlgorithmOid(a.get()) != nullptr &&
                          std::strcmp(digestOid, AlgorithmOid(a.get())) == 0);
    if (!listed) signer->AddNotification(0x9000010Cu, false);
    RFIDUtils::DigestBlock* digest = sd.encapContent != nullptr && digestOid != nullptr
                              ? RFIDUtils::DigestOfData(digestOid, sd.encapContent, sd.encapContentLength)
                              : nullptr;
    if (digest == nullptr) {
      signer->status = static_cast<int32_t>(kErrMessageDigest);
      continue;
    }
    const TASN_AttributeList* attributes = signer->signedAttributes.get();
    const TASN_Attribute* md = attributes != nullptr ? attributes->Find("1.2.840.113549.1.9.4") : nullptr;
    if (md == nullptr) {
      signer->AddNotification(0x9000010Du, false);
    } else if (const ASN_DER_Node* octets = SingleValue(md, 4); octets == nullptr) {
      signer->AddNotification(0x9000010Eu, false);
    } else if (octets->valueLength != digest->length ||
               (digest->length != 0 && std::memcmp(octets->value, digest->bytes, digest->length) != 0)) {
      signer->AddNotification(0x9000010Fu, false);
    }
    std::free(digest);
    if (lds != nullptr) {
      const TASN_Attribute* ct = attributes != nullptr ? attributes->Find("1.2.840.113549.1.9.3") : nullptr;
      if (ct == nullptr) {
        signer->AddNotification(0x90000110u, false);
      } else if (const ASN_DER_Node* oid = SingleValue(ct, 6); oid == nullptr) {
        signer->AddNotification(0x90000111u, false);
      } else {
        char text[128] = {};
        uint64_t size = sizeof text;
        const char* contentOid = lds->contentType != nullptr ? lds->contentType->OidText() : nullptr;
        if (ASN_DER_Node_GetObjectIdentifier(oid, 0, text, &size) != 1 || contentOid == nullptr ||
            std::strcmp(text, contentOid) != 0)
          signer->AddNotification(0x90000112u, false);
      }
    }
    if (signedList) {
      const TASN_Attribute* st = attributes != nullptr ? attributes->Find("1.2.840.113549.1.9.5") : nullptr;
      const ASN_DER_Node* time = SingleValue(st, -1);
      // UTCTime (28) or GeneralizedTime (29) in the value-type enumeration.
      const uint16_t timeType = time != nullptr ? ASN_DER_Node_GetType(time) : 0;
      if (st == nullptr) {
        signer->AddNotification(0x9000011Bu, false);
      } else if (time == nullptr || (timeType != 28 && timeType != 29)) {
        signer->AddNotification(0x9000011Cu, false);
      } else {
        ASN_DER_Value value;
        value.InitFromNode(time, false);
        value.DecodeString(false);  // the time's characters as the value
        TASN_CheckTimeCoding(&value);
        if (value.notificationCount != 0) signer->AddNotification(0x9000011Du, false);
      }
    }
    if (describedList) {
      const TASN_Attribute* lcd = attributes != nullptr ? attributes->Find("0.4.0.127.0.7.3.1.6") : nullptr;
      if (lcd == nullptr)
        signer->AddNotification(0x9000011Eu, false);
      else if (SingleValue(lcd, 12) == nullptr)
        signer->AddNotification(0x9000011Fu, false);
    }
  }
  return true;
}

}  // namespace

void* TRFIDDataFile::ParseSecurityObject(ASN_DER_Buffer* buffer) {
  const uint8_t* bytes = FileData.Data;
  uint64_t length = FileData.Length;
  if (Type == 21 || Type == 165) {
    const ASN_DER_Node* root = buffer->tree;
    if (root == nullptr || root->childCount == 0) {
      buffer->status = static_cast<int32_t>(kErrDGUnexpectedData);
      return nullptr;
    }
    bytes = root->children[0].start;
    length = root->children[0].totalSize;
  }
  std::unique_ptr<TASN_SignedData> sd = TASN_SignedData::Init(bytes, length);
  if (sd == nullptr) return nullptr;
  if (sd->securityInfos != nullptr) sd->securityInfos->SetKind(static_cast<int32_t>(Type));
  buffer->status = sd->status;  // a failed parse reaches Notifications through the buffer

  Merge(this, sd.get(), false);
  if (sd->ldsSecurityObject != nullptr)
    Merge(this, sd->ldsSecurityObject.get(), true);
  else if (sd->securityInfos != nullptr)
    Merge(this, sd->securityInfos.get(), true);
  else if (sd->masterList != nullptr)
    Merge(this, sd->masterList.get(), true);
  for (const auto& c : sd->certificates) Merge(this, c.get(), true);
  for (const auto& c : sd->crls) Merge(this, c.get(), true);
  if (sd->signerInfos != nullptr)
    for (const auto& s : sd->signerInfos->signerInfos) Merge(this, s.get(), true);

  sd->Dump(RFIDUtils::DataFileTypeName(Type, true, false), true);

  if (sd->status == 1 && ProfileChecks(this, *sd, buffer)) {
    Merge(this, sd.get(), false);
    if (sd->signerInfos != nullptr)
      for (const auto& s : sd->signerInfos->signerInfos) Merge(this, s.get(), false);
  }
  return sd.release();
}
