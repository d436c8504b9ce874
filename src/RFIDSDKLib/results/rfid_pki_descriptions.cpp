// Flat descriptions of certificates, revocation lists and signer infos.
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

namespace {

constexpr int32_t kUtcTime = ASN_DER_UtcTime;
constexpr int32_t kGeneralizedTime = ASN_DER_GeneralizedTime;

// The text of a decoded value without the zero the string decoder adds.
std::string ValueText(const ASN_DER_Value* value) {
  if (value == nullptr || value->value == nullptr || value->valueLength == 0) return {};
  std::string text(reinterpret_cast<const char*>(value->value), value->valueLength);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

void SetOidText(RFIDStringData* field, const char* oid) {
  if (oid == nullptr) return;
  RFIDStringData_SetText(field, oid, std::strlen(oid));
}

void CopyValue(RFIDBinaryData* field, const ASN_DER_Value* value) {
  if (value == nullptr || value->value == nullptr || value->valueLength == 0) return;
  RFIDBinaryData_SetBytes(field, value->value, value->valueLength);
}

void FreeBytes(RFIDBinaryData* field) {
  delete[] field->Data;
  field->Data = nullptr;
  field->Length = 0;
}

void AddParsed(RFIDList* list, const ASN_DER_Buffer& parsed) {
  RFIDCodeList_AddParsed(list, parsed.status, parsed.notificationCount, parsed.notifications);
}

RFIDList* ExtensionList(const TASN_ExtensionList* extensions) {
  if (extensions == nullptr || extensions->extensions.empty()) return nullptr;
  RFIDList* list = RFIDList_New();
  for (const auto& extension : extensions->extensions) {
    auto* record = new RFIDAttributeData{};
    RFIDList_Add(list, record);
    RFIDAttributeData_FromExtension(record, extension.get());
  }
  return list;
}

RFIDList* AttributeList(const TASN_AttributeList* attributes) {
  if (attributes == nullptr || attributes->attributes.empty()) return nullptr;
  RFIDList* list = RFIDList_New();
  for (const auto& attribute : attributes->attributes) {
    auto* record = new RFIDAttributeData{};
    RFIDList_Add(list, record);
    RFIDAttributeData_FromAttribute(record, attribute.get());
  }
  return list;
}

TRFIDDistinguishedName* NewName(const TASN_Name* name) {
  if (name == nullptr) return nullptr;
  auto* record = new TRFIDDistinguishedName{};
  try {
    TRFIDDistinguishedName_Create(record, name);
  } catch (...) {
    TRFIDDistinguishedName_Free(record);
    delete record;
    throw;
  }
  return record;
}

void DeleteName(TRFIDDistinguishedName* name) {
  if (name == nullptr) return;
  TRFIDDistinguishedName_Free(name);
  delete name;
}

template <typename Record>
Record* ItemAt(const RFIDList* list, uint32_t index) {
  return static_cast<Record*>(RFIDList_At(list, index));
}

std::string U8(const std::u16string& text) { return RFIDUtils::ToUtf8String(text); }

void SetChild(TTavrinXMLNode2 node, const char* name, const std::u16string& text) {
  node.SetChildText(name, text.c_str());
}

void SetOidChild(TTavrinXMLNode2 node, const char* name, const RFIDStringData& field) {
  const std::string oid = field.Data != nullptr ? std::string(field.Data) : std::string();
  SetChild(node, name, oid.empty() ? std::u16string() : RFIDUtils::OidDisplayText(oid.c_str()));
}

TTavrinXMLNode2 AppendText(const TTavrinXMLNode2& parent, const char* name, const RFIDStringData& field) {
  TTavrinXMLNode2 node = const_cast<TTavrinXMLNode2&>(parent).AddChild(name, true);
  const std::string text = RFIDStringData_ToUtf8(&field);
  node.Element->SetText(text.c_str());
  return node;
}

void WriteExtensions(const RFIDList* list, const TTavrinXMLNode2& parent, const char* name) {
  if (list == nullptr) return;
  TTavrinXMLNode2 node = const_cast<TTavrinXMLNode2&>(parent).AddChild(name, true);
  for (uint32_t i = 0; i < list->Count; ++i)
    RFIDAttributeData_WriteExtensionXml(ItemAt<RFIDAttributeData>(list, i), node);
}

void WriteNotifications(const RFIDList* list, const TTavrinXMLNode2& parent) {
  if (list == nullptr) return;
  TTavrinXMLNode2 node = const_cast<TTavrinXMLNode2&>(parent).AddChild("Notifications", true);
  RFIDCodeList_WriteItems(list, node);
}

void WriteName(const TRFIDDistinguishedName* name, const TTavrinXMLNode2& parent, const char* element) {
  if (name == nullptr) return;
  TTavrinXMLNode2 node = const_cast<TTavrinXMLNode2&>(parent).AddChild(element, true);
  TRFIDDistinguishedName_WriteXml(name, node);
}

}  // namespace

// --- Helpers ---

void RFIDStringData_SetText(RFIDStringData* field, const char* text, size_t size) {
  if (field == nullptr) return;
  RFIDStringData_FreeText(field);
  if (text == nullptr || size == 0) return;
  field->Data = new char[size + 1];
  std::memcpy(field->Data, text, size);
  field->Data[size] = '\0';
  field->Length = static_cast<uint32_t>(size + 1);
}

void RFIDStringData_FreeText(RFIDStringData* field) {
  if (field == nullptr) return;
  delete[] field->Data;
  field->Data = nullptr;
  field->Length = 0;
}

void RFIDBinaryData_SetBytes(RFIDBinaryData* field, const uint8_t* bytes, size_t size) {
  if (field == nullptr) return;
  FreeBytes(field);
  if (bytes == nullptr || size == 0) return;
  field->Data = new uint8_t[size];
  std::memcpy(field->Data, bytes, size);
  field->Length = static_cast<uint32_t>(size);
}

RFIDList* RFIDList_New() { return new RFIDList{}; }

void RFIDList_Delete(RFIDList* list) {
  if (list == nullptr) return;
  RFIDList_Clear(list);
  delete list;
}

void RFIDCodeList_AddParsed(RFIDList* list, int32_t status, uint32_t count, const uint32_t* codes) {
  if (list == nullptr) return;
  if (status != 1) RFIDCodeList_Add(list, static_cast<uint32_t>(status), true);
  if (count != 0 && codes == nullptr) throw RFIDListOutOfBounds();
  for (uint32_t i = 0; i < count; ++i) RFIDCodeList_Add(list, codes[i], true);
}

// --- Names, attributes, extensions, times, revoked entries ---

void RFIDStringData_FromTime(RFIDStringData* field, const ASN_DER_Value* time) {
  if (field == nullptr || time == nullptr || time->value == nullptr || time->valueLength == 0) return;
  const std::string text = ValueText(time);
  RFIDStringData_SetText(field, text.data(), text.size());
  const int32_t type = time->ValueType();
  const char* format = type == kUtcTime ? "YYMMDDhhmmssZ" : type == kGeneralizedTime ? "YYYYMMDDhhmmssZ" : nullptr;
  if (format != nullptr) {
    std::memset(field->Format, 0, sizeof field->Format);
    std::memcpy(field->Format, format, std::strlen(format));
  }
}

void TRFIDDistinguishedName_Create(TRFIDDistinguishedName* record, const TASN_Name* name) {
  if (record == nullptr || name == nullptr) return;
  if (name->data != nullptr && name->length != 0) {
    RFIDBinaryData_SetBytes(&record->Data, name->data, name->length);
    std::string shortText;
    if (TASN_Name_ShortText(name, shortText)) RFIDStringData_SetText(&record->FriendlyName, shortText.data(), shortText.size());
  }
  if (name->attributes.empty()) return;
  record->Attributes = RFIDList_New();
  for (const auto& attribute : name->attributes) {
    auto* entry = new TRFIDAttributeName{};
    RFIDList_Add(record->Attributes, entry);
    if (attribute == nullptr) continue;
    if (attribute->type != nullptr) SetOidText(&entry->Type, attribute->type->OidText());
    if (attribute->value != nullptr) {
      const std::string value = RFIDUtils::ToUtf8String(attribute->value->ToWString());
      RFIDStringData_SetText(&entry->Value, value.data(), value.size());
    }
  }
}

void TRFIDDistinguishedName_Free(TRFIDDistinguishedName* record) {
  if (record == nullptr) return;
  if (RFIDList* list = record->Attributes) {
    for (uint32_t i = 0; i < list->Count; ++i) {
      auto* entry = ItemAt<TRFIDAttributeName>(list, i);
      if (entry == nullptr) continue;
      RFIDStringData_FreeText(&entry->Type);
      RFIDStringData_FreeText(&entry->Value);
      delete entry;
    }
    RFIDList_Delete(list);
  }
  FreeBytes(&record->Data);
  RFIDStringData_FreeText(&record->FriendlyName);
  std::memset(record, 0, sizeof *record);
}

void RFIDAttributeData_FromExtension(RFIDAttributeData* record, const TASN_Extension* extension) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  if (extension == nullptr) return;
  if (extension->id != nullptr) SetOidText(&record->Type, extension->id->OidText());
  CopyValue(&record->Data, extension->value.get());
}

void RFIDAttributeData_FromAttribute(RFIDAttributeData* record, const TASN_Attribute* attribute) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  if (attribute == nullptr) return;
  if (attribute->type != nullptr) SetOidText(&record->Type, attribute->type->OidText());
  if (attribute->values != nullptr && attribute->values->data != nullptr && attribute->values->length != 0)
    RFIDBinaryData_SetBytes(&record->Data, attribute->values->data, attribute->values->length);
}

void RFIDAttributeDataList_Free(RFIDList* list) {
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->Count; ++i) {
    auto* record = ItemAt<RFIDAttributeData>(list, i);
    if (record == nullptr) continue;
    RFIDStringData_FreeText(&record->Type);
    FreeBytes(&record->Data);
    delete record;
  }
  RFIDList_Delete(list);
}

void TRFIDRevocationInfo_Create(TRFIDRevocationInfo* record, const TASN_RevokedCertificate* entry) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  if (entry == nullptr) return;
  CopyValue(&record->CertificateSerialNumber, entry->userCertificate.get());
  RFIDStringData_FromTime(&record->RevocationDate, entry->revocationDate.get());
  record->EntryExtensions = ExtensionList(entry->entryExtensions.get());
}

void TRFIDRevocationInfo_Free(TRFIDRevocationInfo* record) {
  if (record == nullptr) return;
  RFIDAttributeDataList_Free(record->EntryExtensions);
  FreeBytes(&record->CertificateSerialNumber);
  RFIDStringData_FreeText(&record->RevocationDate);
  if (record->OwnsOwnerCRL != 0) RFIDCrlEx_Free(record->Owner_CRL);
  std::memset(record, 0, sizeof *record);
}

// --- Revocation lists ---

RFIDCrlEx* RFIDCrlEx_FromCrl(RFIDCrlEx* record, const TASN_CRL* crl) {
  if (record == nullptr) return nullptr;
  std::memset(record, 0, sizeof *record);
  if (crl == nullptr) return record;
  record->Notifications = RFIDList_New();
  AddParsed(record->Notifications, *crl);
  if (!crl->fileName.empty()) RFIDStringData_SetText(&record->FileName, crl->fileName.data(), crl->fileName.size());
  record->PA_Status = crl->checkStatus;
  if (!crl->issuerChain.empty() && crl->issuerChain.front() != nullptr)
    record->IssuerCertificate = crl->issuerChain.front()->description;
  const TASN_TBSCertList* tbs = crl->tbsCertList.get();
  if (tbs == nullptr) return record;
  if (tbs->version != nullptr) record->Version = tbs->version->GetInt32();
  if (tbs->signature != nullptr) SetOidText(&record->SignatureAlgorithm, tbs->signature->algorithm);
  record->Issuer = NewName(tbs->issuer.get());
  RFIDStringData_FromTime(&record->ThisUpdate, tbs->thisUpdate.get());
  RFIDStringData_FromTime(&record->NextUpdate, tbs->nextUpdate.get());
  record->Extensions = ExtensionList(tbs->crlExtensions.get());
  if (!tbs->revokedCertificates.empty()) {
    record->RevokedCertificates = RFIDList_New();
    for (const auto& entry : tbs->revokedCertificates) {
      auto* info = new TRFIDRevocationInfo{};
      RFIDList_Add(record->RevokedCertificates, info);
      TRFIDRevocationInfo_Create(info, entry.get());
      info->Owner_CRL = record;
    }
  }
  return record;
}

namespace {

// The revocation-list descriptions that certificate descriptions show an
// entry of: how many show one, and whether the list's owner has let it go.
// Made once and never destroyed, so that descriptions released while the
// process ends still find it.
struct CrlHolds {
  struct Hold {
    uint32_t holders = 0;
    bool released = false;
  };
  std::mutex lock;
  std::unordered_map<const RFIDCrlEx*, Hold> lists;
};

CrlHolds& Holds() {
  static auto* holds = new CrlHolds;
  return *holds;
}

void HoldCrl(const RFIDCrlEx* record) {
  CrlHolds& holds = Holds();
  std::lock_guard<std::mutex> guard(holds.lock);
  ++holds.lists[record].holders;
}

void FreeCrl(RFIDCrlEx* record);

// Gives up one hold on the list; the last one frees a list already let go.
void DropCrlHold(RFIDCrlEx* record) {
  bool free = false;
  {
    CrlHolds& holds = Holds();
    std::lock_guard<std::mutex> guard(holds.lock);
    const auto it = holds.lists.find(record);
    if (it == holds.lists.end()) return;
    if (it->second.holders > 0) --it->second.holders;
    if (it->second.holders != 0) return;
    free = it->second.released;
    holds.lists.erase(it);
  }
  if (free) FreeCrl(record);
}

}  // namespace

void RFIDCrlEx_Free(RFIDCrlEx* record) {
  if (record == nullptr) return;
  {
    CrlHolds& holds = Holds();
    std::lock_guard<std::mutex> guard(holds.lock);
    const auto it = holds.lists.find(record);
    if (it != holds.lists.end()) {
      it->second.released = true;
      // The signer's description belongs to whoever let the list go.
      if (record->OwnsIssuerCertificate == 0) record->IssuerCertificate = nullptr;
      return;
    }
  }
  FreeCrl(record);
}

namespace {

void FreeCrl(RFIDCrlEx* record) {
  RFIDStringData_FreeText(&record->SignatureAlgorithm);
  RFIDStringData_FreeText(&record->ThisUpdate);
  RFIDStringData_FreeText(&record->NextUpdate);
  RFIDStringData_FreeText(&record->FileName);
  DeleteName(record->Issuer);
  RFIDAttributeDataList_Free(record->Extensions);
  if (RFIDList* entries = record->RevokedCertificates) {
    for (uint32_t i = 0; i < entries->Count; ++i) {
      auto* entry = ItemAt<TRFIDRevocationInfo>(entries, i);
      if (entry == nullptr) continue;
      // An entry of this list points back here: never release the list twice.
      if (entry->Owner_CRL == record) entry->OwnsOwnerCRL = 0;
      TRFIDRevocationInfo_Free(entry);
      delete entry;
    }
    RFIDList_Delete(entries);
  }
  RFIDList_Delete(record->Notifications);
  if (record->OwnsIssuerCertificate != 0 && record->IssuerCertificate != kRFIDSelfIssuedCertificate)
    RFIDCertificateEx_Free(record->IssuerCertificate);
  delete record;
}

}  // namespace

void RFIDDataHolder_Reset(PKDResourceData* holder) {
  if (holder == nullptr) return;
  delete[] holder->Data;
  std::memset(holder, 0, sizeof *holder);
  holder->Status = 1;
}

// --- Certificates ---

RFIDCertificateEx* RFIDCertificateEx_FromCertificate(RFIDCertificateEx* record, const TASN_Certificate* certificate) {
  if (record == nullptr) return nullptr;
  std::memset(record, 0, sizeof *record);
  if (certificate == nullptr) return record;
  record->Notifications = RFIDList_New();
  AddParsed(record->Notifications, *certificate);
  if (!certificate->fileName.empty())
    RFIDStringData_SetText(&record->FileName, certificate->fileName.data(), certificate->fileName.size());
  record->Origin = certificate->origin;
  record->PA_Status = certificate->checkStatus;
  const struct {
    uint8_t flag;
    uint32_t type;
  } roles[] = {{certificate->csca, 1},  {certificate->cscaLink, 2}, {certificate->mls, 4},  {certificate->devls, 5},
               {certificate->defls, 6}, {certificate->bls, 7},      {certificate->ds, 3},   {certificate->lds2, 8},
               {certificate->bcs, 9},   {certificate->bcsNc, 10},   {certificate->dtcs, 11}};
  for (const auto& role : roles)
    if (role.flag != 0) {
      record->Type = role.type;
      break;
    }
  if (certificate->issuerCertificate != nullptr)
    record->IssuerCertificate = certificate->issuerCertificate == certificate
                                    ? kRFIDSelfIssuedCertificate
                                    : certificate->issuerCertificate->description;
  if (const TASN_RevokedCertificate* entry = certificate->revocationEntry) {
    const TASN_CRL* crl = entry->crl;
    if (crl != nullptr && crl->description != nullptr && crl->tbsCertList != nullptr) {
      const auto& entries = crl->tbsCertList->revokedCertificates;
      for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].get() == entry) {
          record->RevocationInfo = ItemAt<TRFIDRevocationInfo>(crl->description->RevokedCertificates,
                                                               static_cast<uint32_t>(i));
          // The entry belongs to the list's description, which the store
          // may let go while the host still holds this description.
          if (record->RevocationInfo != nullptr && record->RevocationInfo->Owner_CRL != nullptr) {
            HoldCrl(record->RevocationInfo->Owner_CRL);
            record->HoldsRevocationInfo = 1;
          }
          break;
        }
    }
  }
  if (certificate->signatureAlgorithm != nullptr)
    SetOidText(&record->SignatureAlgorithm, certificate->signatureAlgorithm->algorithm);
  const TASN_TBSCertificate* tbs = certificate->tbsCertificate.get();
  if (tbs == nullptr) return record;
  if (tbs->version != nullptr) record->Version = tbs->version->GetInt32();
  record->Issuer = NewName(tbs->issuer.get());
  record->Subject = NewName(tbs->subject.get());
  if (tbs->validity != nullptr) {
    record->Validity = new TRFIDValidity{};
    RFIDStringData_FromTime(&record->Validity->NotBefore, tbs->validity->notBefore.get());
    RFIDStringData_FromTime(&record->Validity->NotAfter, tbs->validity->notAfter.get());
  }
  CopyValue(&record->SerialNumber, tbs->serialNumber.get());
  if (tbs->subjectPublicKeyInfo != nullptr)
    SetOidText(&record->SubjectPKAlgorithm, tbs->subjectPublicKeyInfo->algorithm);
  record->Extensions = ExtensionList(tbs->extensions.get());
  return record;
}

void RFIDCertificateEx_Free(RFIDCertificateEx* record) {
  if (record == nullptr || record == kRFIDSelfIssuedCertificate) return;
  RFIDStringData_FreeText(&record->FileName);
  RFIDStringData_FreeText(&record->SignatureAlgorithm);
  FreeBytes(&record->SerialNumber);
  RFIDStringData_FreeText(&record->SubjectPKAlgorithm);
  DeleteName(record->Issuer);
  DeleteName(record->Subject);
  if (record->Validity != nullptr) {
    RFIDStringData_FreeText(&record->Validity->NotBefore);
    RFIDStringData_FreeText(&record->Validity->NotAfter);
    delete record->Validity;
  }
  RFIDAttributeDataList_Free(record->Extensions);
  RFIDList_Delete(record->Notifications);
  if (record->OwnsIssuerCertificate != 0 && record->IssuerCertificate != kRFIDSelfIssuedCertificate)
    RFIDCertificateEx_Free(record->IssuerCertificate);
  if (record->HoldsRevocationInfo != 0 && record->RevocationInfo != nullptr)
    DropCrlHold(record->RevocationInfo->Owner_CRL);
  delete record;
}

// --- Signer infos ---

RFIDSignerInfoEx* RFIDSignerInfoEx_FromSignerInfo(RFIDSignerInfoEx* record, const TASN_SignerInfo* signerInfo) {
  if (record == nullptr) return nullptr;
  std::memset(record, 0, sizeof *record);
  record->PA_Status = kRFIDStatusNotPerformed;
  record->Notifications = RFIDList_New();
  if (signerInfo == nullptr) return record;
  AddParsed(record->Notifications, *signerInfo);
  if (signerInfo->version != nullptr) record->Version = signerInfo->version->GetInt32();
  record->Issuer = NewName(signerInfo->issuer.get());
  CopyValue(&record->SerialNumber, signerInfo->serialNumber.get());
  CopyValue(&record->SubjectKeyIdentifier, signerInfo->subjectKeyIdentifier.get());
  if (signerInfo->digestAlgorithm != nullptr)
    SetOidText(&record->DigestAlgorithm, signerInfo->digestAlgorithm->algorithm);
  if (signerInfo->signatureAlgorithm != nullptr)
    SetOidText(&record->SignatureAlgorithm, signerInfo->signatureAlgorithm->algorithm);
  record->SignedAttributes = AttributeList(signerInfo->signedAttributes.get());
  record->UnsignedAttributes = AttributeList(signerInfo->unsignedAttributes.get());
  CopyValue(&record->Signature, signerInfo->signature.get());
  if (!signerInfo->signedAttributesEncoding.empty()) {
    RFIDBinaryData_SetBytes(&record->DataToHash,
                            reinterpret_cast<const uint8_t*>(signerInfo->signedAttributesEncoding.data()),
                            signerInfo->signedAttributesEncoding.size());
  } else if (signerInfo->signedData != nullptr && signerInfo->signedData->encapContent != nullptr) {
    RFIDBinaryData_SetBytes(&record->DataToHash, signerInfo->signedData->encapContent,
                            signerInfo->signedData->encapContentLength);
  }
  return record;
}

RFIDSignerInfoEx* RFIDSignerInfoEx_FromDtcSignature(RFIDSignerInfoEx* record, const TASN_DTCSignerInfo* signer) {
  if (record == nullptr) return nullptr;
  std::memset(record, 0, sizeof *record);
  record->PA_Status = kRFIDStatusNotPerformed;
  record->Notifications = RFIDList_New();
  if (signer == nullptr) return record;
  AddParsed(record->Notifications, *signer);
  if (signer->digestAlgorithm != nullptr) SetOidText(&record->DigestAlgorithm, signer->digestAlgorithm->algorithm);
  if (signer->signatureAlgorithm != nullptr)
    SetOidText(&record->SignatureAlgorithm, signer->signatureAlgorithm->algorithm);
  record->SignedAttributes = AttributeList(signer->signedAttributes.get());
  CopyValue(&record->Signature, signer->signature.get());
  if (!signer->signedAttributesEncoding.empty())
    RFIDBinaryData_SetBytes(&record->DataToHash, signer->signedAttributesEncoding.data(),
                            signer->signedAttributesEncoding.size());
  return record;
}

void RFIDSignerInfoEx_Release(RFIDSignerInfoEx* record) {
  if (record == nullptr) return;
  DeleteName(record->Issuer);
  FreeBytes(&record->SerialNumber);
  FreeBytes(&record->SubjectKeyIdentifier);
  RFIDStringData_FreeText(&record->DigestAlgorithm);
  RFIDStringData_FreeText(&record->SignatureAlgorithm);
  FreeBytes(&record->Signature);
  FreeBytes(&record->DataToHash);
  RFIDAttributeDataList_Free(record->SignedAttributes);
  RFIDAttributeDataList_Free(record->UnsignedAttributes);
  if (RFIDList* chain = record->CertificateChain) {
    for (uint32_t i = 0; i < chain->Count; ++i) RFIDCertificateEx_Free(ItemAt<RFIDCertificateEx>(chain, i));
    RFIDList_Delete(chain);
  }
  RFIDList_Delete(record->Notifications);
  std::memset(record, 0, sizeof *record);
}

void RFIDSignatureCheckResult_Clear(RFIDSignatureCheckResult* record) {
  if (record == nullptr) return;
  FreeBytes(&record->Signature);
  RFIDStringData_FreeText(&record->Reserved);
  FreeBytes(&record->DataToSign);
  FreeBytes(&record->Certificate);
  RFIDList_Delete(record->Notifications);
  if (RFIDList* chain = record->CertificateChain) {
    for (uint32_t i = 0; i < chain->Count; ++i) RFIDCertificateEx_Free(ItemAt<RFIDCertificateEx>(chain, i));
    RFIDList_Delete(chain);
  }
  std::memset(record, 0, sizeof *record);
  record->Signature.Status = kRFIDStatusNotPerformed;
}

// --- XML ---

void RFIDCodeList_WriteItems(const RFIDList* list, const TTavrinXMLNode2& element) {
  if (list == nullptr || element.IsEmpty()) return;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const uint64_t* slot = list->Items != nullptr ? &list->Items[i] : nullptr;
    if (slot == nullptr) throw RFIDListOutOfBounds();
    TTavrinXMLNode2 item = const_cast<TTavrinXMLNode2&>(element).AddChild("Item", true);
    item.Element->SetText(U8(RFIDResultCodeText(static_cast<uint32_t>(*slot))).c_str());
  }
}

std::string RFIDXml_BlockText(const RFIDBinaryData& block) {
  if (block.Data == nullptr || block.Length == 0) return {};
  RFIDStringData text{};
  text.Data = reinterpret_cast<char*>(block.Data);
  text.Length = static_cast<uint32_t>(strnlen(text.Data, block.Length));
  return RFIDStringData_ToUtf8(&text);
}

TTavrinXMLNode2 RFIDXml_AppendBase64(const TTavrinXMLNode2& parent, const char* name, const uint8_t* bytes,
                                     uint32_t length) {
  TTavrinXMLNode2 node = const_cast<TTavrinXMLNode2&>(parent).AddChild(name, true);
  if (bytes != nullptr && length != 0) node.AddCData(RFIDUtils::Base64Encode(bytes, length).c_str());
  return node;
}

void TRFIDDistinguishedName_WriteXml(const TRFIDDistinguishedName* record, const TTavrinXMLNode2& element) {
  if (record == nullptr || element.IsEmpty()) return;
  RFIDXml_AppendBase64(element, "Data", record->Data.Data, record->Data.Length);
  AppendText(element, "FriendlyName", record->FriendlyName);
  if (record->Attributes == nullptr) return;
  TTavrinXMLNode2 attributes = const_cast<TTavrinXMLNode2&>(element).AddChild("Attributes", true);
  for (uint32_t i = 0; i < record->Attributes->Count; ++i)
    TRFIDAttributeName_WriteXml(ItemAt<TRFIDAttributeName>(record->Attributes, i), attributes);
}

void TRFIDAttributeName_WriteXml(const TRFIDAttributeName* record, const TTavrinXMLNode2& parent) {
  if (record == nullptr || parent.IsEmpty()) return;
  TTavrinXMLNode2 node = const_cast<TTavrinXMLNode2&>(parent).AddChild("RFID_Attribute_Name", true);
  SetOidChild(node, "Type", record->Type);
  AppendText(node, "Value", record->Value);
}

void RFIDAttributeData_WriteExtensionXml(const RFIDAttributeData* record, const TTavrinXMLNode2& parent) {
  if (record == nullptr || parent.IsEmpty()) return;
  TTavrinXMLNode2 node = const_cast<TTavrinXMLNode2&>(parent).AddChild("RFID_PKI_Extension", true);
  SetOidChild(node, "Type", record->Type);
  RFIDXml_AppendBase64(node, "Data", record->Data.Data, record->Data.Length);
}

void RFIDAttributeData_WriteXml(const RFIDAttributeData* record, const TTavrinXMLNode2& parent) {
  if (record == nullptr || parent.IsEmpty()) return;
  TTavrinXMLNode2 node = const_cast<TTavrinXMLNode2&>(parent).AddChild("RFID_Attribute_Data", true);
  SetOidChild(node, "Type", record->Type);
  RFIDXml_AppendBase64(node, "Data", record->Data.Data, record->Data.Length);
}

void TRFIDRevocationInfo_WriteXml(const TRFIDRevocationInfo* record, const TTavrinXMLNode2& element, bool intoElement) {
  if (record == nullptr || element.IsEmpty()) return;
  TTavrinXMLNode2 node =
      intoElement ? element : const_cast<TTavrinXMLNode2&>(element).AddChild("RFID_RevocationInfo", true);
  RFIDXml_AppendBase64(node, "CertificateSerialNumber", record->CertificateSerialNumber.Data,
                       record->CertificateSerialNumber.Length);
  RFIDStringData_WriteXml(&record->RevocationDate, "RevocationDate", node.Element, false);
  WriteExtensions(record->EntryExtensions, node, "EntryExtensions");
  if (record->Owner_CRL != nullptr) {
    TTavrinXMLNode2 owner = node.AddChild("Owner_CRL", true);
    RFIDCrlEx_WriteXml(record->Owner_CRL, owner);
  }
}

void RFIDCrlEx_WriteXml(const RFIDCrlEx* record, const TTavrinXMLNode2& element) {
  if (record == nullptr || element.IsEmpty()) return;
  TTavrinXMLNode2 node = element;
  AppendText(node, "FileName", record->FileName);
  SetChild(node, "PA_Status", RFIDResultCodeText(record->PA_Status));
  node.SetChildInt("Version", static_cast<int32_t>(record->Version));
  SetOidChild(node, "SignatureAlgorithm", record->SignatureAlgorithm);
  WriteName(record->Issuer, node, "Issuer");
  RFIDStringData_WriteXml(&record->ThisUpdate, "ThisUpdate", node.Element, false);
  RFIDStringData_WriteXml(&record->NextUpdate, "NextUpdate", node.Element, false);
  WriteExtensions(record->Extensions, node, "Extensions");
  WriteNotifications(record->Notifications, node);
}

void RFIDCertificateEx_WriteXml(const RFIDCertificateEx* record, const TTavrinXMLNode2& parent) {
  if (record == nullptr || record == kRFIDSelfIssuedCertificate || parent.IsEmpty()) return;
  TTavrinXMLNode2 node = const_cast<TTavrinXMLNode2&>(parent).AddChild("RFID_Certificate_Ex", true);
  SetChild(node, "Origin", RFIDUtils::CertificateOriginName(record->Origin));
  SetChild(node, "Type", RFIDUtils::CertificateTypeName(record->Type));
  AppendText(node, "FileName", record->FileName);
  SetChild(node, "PA_Status", RFIDResultCodeText(record->PA_Status));
  if (record->RevocationInfo != nullptr) {
    TTavrinXMLNode2 revocation = node.AddChild("RevocationInfo", true);
    TRFIDRevocationInfo_WriteXml(record->RevocationInfo, revocation, true);
  }
  node.SetChildInt("Version", static_cast<int32_t>(record->Version));
  RFIDXml_AppendBase64(node, "SerialNumber", record->SerialNumber.Data, record->SerialNumber.Length);
  SetOidChild(node, "SignatureAlgorithm", record->SignatureAlgorithm);
  WriteName(record->Issuer, node, "Issuer");
  if (record->Validity != nullptr) {
    TTavrinXMLNode2 validity = node.AddChild("Validity", true);
    RFIDStringData_WriteXml(&record->Validity->NotBefore, "NotBefore", validity.Element, false);
    RFIDStringData_WriteXml(&record->Validity->NotAfter, "NotAfter", validity.Element, false);
  }
  WriteName(record->Subject, node, "Subject");
  SetOidChild(node, "SubjectPKAlgorithm", record->SubjectPKAlgorithm);
  WriteExtensions(record->Extensions, node, "Extensions");
  WriteNotifications(record->Notifications, node);
}

void RFIDSignerInfoEx_WriteXml(const RFIDSignerInfoEx* record, const TTavrinXMLNode2& parent) {
  if (record == nullptr || parent.IsEmpty()) return;
  TTavrinXMLNode2 node = const_cast<TTavrinXMLNode2&>(parent).AddChild("RFID_SignerInfo_Ex", true);
  node.SetChildInt("Version", static_cast<int32_t>(record->Version));
  WriteName(record->Issuer, node, "Issuer");
  RFIDXml_AppendBase64(node, "SerialNumber", record->SerialNumber.Data, record->SerialNumber.Length);
  RFIDXml_AppendBase64(node, "SubjectKeyIdentifier", record->SubjectKeyIdentifier.Data,
                       record->SubjectKeyIdentifier.Length);
  SetOidChild(node, "DigestAlgorithm", record->DigestAlgorithm);
  if (record->SignedAttributes != nullptr) {
    TTavrinXMLNode2 list = node.AddChild("SignedAttributes", true);
    for (uint32_t i = 0; i < record->SignedAttributes->Count; ++i)
      RFIDAttributeData_WriteXml(ItemAt<RFIDAttributeData>(record->SignedAttributes, i), list);
  }
  SetOidChild(node, "SignatureAlgorithm", record->SignatureAlgorithm);
  RFIDXml_AppendBase64(node, "Signature", record->Signature.Data, record->Signature.Length);
  if (record->UnsignedAttributes != nullptr) {
    TTavrinXMLNode2 list = node.AddChild("UnsignedAttributes", true);
    for (uint32_t i = 0; i < record->UnsignedAttributes->Count; ++i)
      RFIDAttributeData_WriteXml(ItemAt<RFIDAttributeData>(record->UnsignedAttributes, i), list);
  }
  SetChild(node, "PA_Status", RFIDResultCodeText(record->PA_Status));
  if (record->CertificateChain != nullptr) {
    TTavrinXMLNode2 chain = node.AddChild("CertificateChain", true);
    for (uint32_t i = 0; i < record->CertificateChain->Count; ++i)
      RFIDCertificateEx_WriteXml(ItemAt<RFIDCertificateEx>(record->CertificateChain, i), chain);
  }
  RFIDXml_AppendBase64(node, "DataToHash", record->DataToHash.Data, record->DataToHash.Length);
  WriteNotifications(record->Notifications, node);
}
