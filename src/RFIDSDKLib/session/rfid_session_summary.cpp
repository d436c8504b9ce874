// The security summary of a compatibility-mode session and the certificate
// text fields of a session's close.
#include "RFIDSDKLib/session/rfid_session_summary.h"

#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {

constexpr uint32_t kUnexpectedContents = 0x80000003u;  // errLDS_ASN_Contents_UnexpectedData
constexpr uint32_t kCAFailed = 0x83000027u;            // RFID_Error_Session_AccessControl_CA_Failed
constexpr uint32_t kAAFailed = 0x83000029u;            // RFID_Error_Session_AccessControl_AA_Failed

template <typename T>
T* At(const RFIDList* list, uint32_t index) {
  return list != nullptr && list->Items != nullptr && index < list->Count ? reinterpret_cast<T*>(list->Items[index])
                                                                          : nullptr;
}

void SetText(RFIDBinaryData& field, const std::string& text) {
  RFIDBinaryData_Clear(&field);
  if (text.empty()) return;
  RFIDBinaryData_SetBytes(&field, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

void SetOid(RFIDBinaryData& field, const TASN_AlgorithmIdentifier* algorithm) {
  SetText(field, algorithm != nullptr && algorithm->algorithm != nullptr ? algorithm->algorithm : "");
}

std::string ValueText(const ASN_DER_Value* value) {
  return value != nullptr && value->value != nullptr
             ? std::string(reinterpret_cast<const char*>(value->value), value->valueLength)
             : std::string();
}

int32_t Number(const ASN_DER_Value* value) { return value != nullptr ? value->GetInt32() : 0; }

void AppendCodes(std::vector<uint32_t>& out, const RFIDList* list) {
  for (uint32_t i = 0; list != nullptr && list->Items != nullptr && i < list->Count; ++i)
    out.push_back(static_cast<uint32_t>(list->Items[i]));
}

uint32_t* CopyCodes(const std::vector<uint32_t>& codes) {
  if (codes.empty()) return nullptr;
  auto* out = new uint32_t[codes.size()];
  std::memcpy(out, codes.data(), codes.size() * sizeof(uint32_t));
  return out;
}

RFIDAuthCertificate* CertificateSummary(const TASN_Certificate& certificate) {
  auto* out = new RFIDAuthCertificate{};
  SetOid(out->SignatureAlgorithm, certificate.signatureAlgorithm.get());
  const TASN_TBSCertificate* tbs = certificate.tbsCertificate.get();
  if (tbs == nullptr) return out;
  std::string text;
  if (TASN_Name_ShortText(tbs->issuer.get(), text)) SetText(out->Issuer, text);
  text.clear();
  if (TASN_Name_ShortText(tbs->subject.get(), text)) SetText(out->Subject, text);
  if (tbs->validity) {
    SetText(out->ValidFrom, ValueText(tbs->validity->notBefore.get()));
    SetText(out->ValidTo, ValueText(tbs->validity->notAfter.get()));
  }
  return out;
}

RFIDAuthSignerInfo* SignerSummary(const TASN_SignerInfo& signer) {
  auto* out = new RFIDAuthSignerInfo{};
  out->ErrorStatus = signer.status;
  out->NotificationCount = signer.notificationCount;
  out->Notifications = CopyCodes(std::vector<uint32_t>(signer.notifications, signer.notifications + signer.notificationCount));
  if (!signer.certificateChain.empty() && signer.certificateChain.front())
    out->Certificate = CertificateSummary(*signer.certificateChain.front());
  out->Version = Number(signer.version.get());
  SetOid(out->DigestAlgorithm, signer.digestAlgorithm.get());
  SetOid(out->SignatureAlgorithm, signer.signatureAlgorithm.get());
  return out;
}

const TRFIDApplication* FirstPassport(const TRFID_Session_Access& r) {
  for (uint32_t a = 0; r.Applications != nullptr && a < r.Applications->Count; ++a)
    if (const auto* application = At<TRFIDApplication>(r.Applications, a); application && application->Type == 1)
      return application;
  return nullptr;
}

const TRFIDDataFile* FileOfType(const TRFIDApplication* application, uint32_t type) {
  for (uint32_t f = 0; application != nullptr && application->Files != nullptr && f < application->Files->Count; ++f)
    if (const auto* file = At<TRFIDDataFile>(application->Files, f); file && file->Type == type) return file;
  return nullptr;
}

// The first record of the type whose status says it ran and whose active
// option exists; null when none.
const TRFIDAccessControlInfo* UsedRecord(const RFIDList* records, uint32_t type, const TRFIDAccessControlOption** option) {
  for (uint32_t i = 0; records != nullptr && i < records->Count; ++i) {
    const auto* info = At<TRFIDAccessControlInfo>(records, i);
    if (info == nullptr || info->Type != type) continue;
    if (info->Status == RFID_Error_NotPerformed || info->Status == RFID_Error_NotAvailable) continue;
    const auto* chosen = At<TRFIDAccessControlOption>(info->AccessControlOptions, info->ActiveOptionIdx);
    if (chosen == nullptr) continue;
    *option = chosen;
    return info;
  }
  return nullptr;
}

const TRFIDAccessControlInfo* FirstRecord(const RFIDList* records, uint32_t type) {
  for (uint32_t i = 0; records != nullptr && i < records->Count; ++i)
    if (const auto* info = At<TRFIDAccessControlInfo>(records, i); info && info->Type == type) return info;
  return nullptr;
}

std::string BinaryText(const RFIDBinaryData& data) {
  if (data.Data == nullptr || data.Length == 0) return {};
  return std::string(reinterpret_cast<const char*>(data.Data), strnlen(reinterpret_cast<const char*>(data.Data), data.Length));
}

// The record's status, or its first finding when it failed with findings.
int32_t StatusOf(const TRFIDAccessControlInfo& info) {
  if (info.Status != 1 && info.Notifications != nullptr && info.Notifications->Items != nullptr &&
      info.Notifications->Count != 0)
    return static_cast<int32_t>(info.Notifications->Items[0]);
  return static_cast<int32_t>(info.Status);
}

void FillAccessControls(const TRFID_Session_Access& r, RFIDAuthenticationInfo& summary) {
  const TRFIDAccessControlOption* option = nullptr;
  if (const TRFIDAccessControlInfo* ca = UsedRecord(r.AccessControls, acptCA, &option)) {
    SetText(summary.CA_Scheme, BinaryText(option->Data1));
    SetText(summary.CA_KeyAlgorithm, BinaryText(option->Data2));
    if (static_cast<uint32_t>(summary.CA_Status) != kCAFailed) summary.CA_Status = StatusOf(*ca);
  } else {
    summary.CA_Status = static_cast<int32_t>(RFID_Error_NotPerformed);
  }
  option = nullptr;
  if (const TRFIDAccessControlInfo* aa = UsedRecord(r.AccessControls, acptAA, &option)) {
    SetText(summary.AA_KeyAlgorithm, BinaryText(option->Data2));
    if (static_cast<uint32_t>(summary.AA_Status) != kAAFailed) summary.AA_Status = StatusOf(*aa);
  } else {
    const TRFIDAccessControlInfo* any = FirstRecord(r.AccessControls, acptAA);
    summary.AA_Status = static_cast<int32_t>(any != nullptr ? any->Status : RFID_Error_NotAvailable);
  }
  option = nullptr;
  if (const TRFIDAccessControlInfo* ta = UsedRecord(r.AccessControls, acptTA, &option)) {
    SetText(summary.TA_Scheme, BinaryText(option->Data1));
    summary.TA_Status = StatusOf(*ta);
  } else {
    summary.TA_Status = static_cast<int32_t>(RFID_Error_NotPerformed);
  }
}

}  // namespace

void TRFIDThread::FillSecurityObjectSummary(RFIDAuthenticationInfo* summary) {
  if (summary == nullptr) return;
  const TRFID_Session_Access& r = sessionRecord != nullptr ? *sessionRecord : RFIDChip().liveRecord;
  const TRFIDApplication* passport = FirstPassport(r);
  if (passport == nullptr || passport->Files == nullptr) return;
  summary->SODErrorStatus = static_cast<int32_t>(kUnexpectedContents);
  summary->SODNotificationCount = 0;
  const TRFIDDataFile* sod = FileOfType(passport, 21);
  if (sod == nullptr) return;
  const auto* signedData = static_cast<const TASN_SignedData*>(sod->ParsedData);
  std::vector<uint32_t> codes;
  if (signedData != nullptr) {
    summary->SODErrorStatus = signedData->status;
    codes.assign(signedData->notifications, signedData->notifications + signedData->notificationCount);
  }
  AppendCodes(codes, sod->Notifications);
  AppendCodes(codes, sod->ParsingNotifications);
  summary->SODNotificationCount = static_cast<uint32_t>(codes.size());
  summary->SODNotifications = CopyCodes(codes);
  if (signedData == nullptr) return;

  summary->Version = Number(signedData->version.get());
  const TASN_LDSSecurityObject* lds = signedData->ldsSecurityObject.get();
  if (lds != nullptr) SetOid(summary->SO_DigestAlgorithm, lds->hashAlgorithm.get());
  // The content type is the object type the security-object record keeps.
  for (uint32_t i = 0; r.SecurityObjects != nullptr && i < r.SecurityObjects->Count; ++i)
    if (const auto* object = At<TRFIDSecurityObject>(r.SecurityObjects, i); object && object->FileReference == sod)
      SetText(summary->SO_ID, BinaryText(object->ObjectType));
  if (lds != nullptr && lds->dataGroupHashes) {
    std::vector<RFIDDataGroupDigest> digests;
    for (const auto& entry : lds->dataGroupHashes->entries)
      if (entry) digests.push_back({Number(entry->number.get()), 0});
    summary->DigestCount = static_cast<uint32_t>(digests.size());
    if (!digests.empty()) {
      summary->Digests = new RFIDDataGroupDigest[digests.size()];
      std::memcpy(summary->Digests, digests.data(), digests.size() * sizeof(RFIDDataGroupDigest));
    }
  }
  if (signedData->signerInfos && !signedData->signerInfos->signerInfos.empty()) {
    const auto& signers = signedData->signerInfos->signerInfos;
    summary->SignerInfoCount = static_cast<uint32_t>(signers.size());
    summary->SignerInfos = new RFIDAuthSignerInfo*[signers.size()]();
    for (size_t i = 0; i < signers.size(); ++i)
      if (signers[i]) summary->SignerInfos[i] = SignerSummary(*signers[i]);
  }
}

bool RFIDSessionSummary_Fill(TRFIDThread& session, TRFID_Session_Access& r, RFIDAuthenticationInfo& summary) {
  RFIDAuthenticationInfo_Release(&summary);
  session.FillSecurityObjectSummary(&summary);
  if (r.AccessControls == nullptr) return false;
  FillAccessControls(r, summary);
  return true;
}

void RFIDSessionSummary_SetGroupStatuses(RFIDAuthenticationInfo& summary, const TRFIDApplication* passport) {
  static const uint8_t kTags[16] = {0x61, 0x75, 0x63, 0x76, 0x65, 0x66, 0x67, 0x68,
                                    0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70};
  uint32_t count = 0;
  const TRFIDFileDescriptor* rows = RFID_FileDescriptorTable(&count);
  for (uint32_t i = 0; summary.Digests != nullptr && i < summary.DigestCount; ++i) {
    RFIDDataGroupDigest& digest = summary.Digests[i];
    if (digest.DataGroup < 1 || digest.DataGroup > 16) continue;
    const uint8_t tag = kTags[digest.DataGroup - 1];
    const TRFIDDataFile* file = nullptr;
    for (uint32_t k = 0; k < count && file == nullptr; ++k)
      if (rows[k].ApplicationType == 1 && rows[k].Tag == tag) file = FileOfType(passport, rows[k].FileType);
    digest.Result = static_cast<int32_t>(file != nullptr ? file->PA_Status : RFID_Error_NotPerformed);
  }
}

