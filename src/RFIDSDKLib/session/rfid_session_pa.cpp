// Passive authentication of single files: the hash list of the security
// object against the digest of a read file.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/asn_records.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/scenario_step.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_post_read.h"

namespace {

constexpr uint32_t kTerminalUnsupported = 0x83000002u;
constexpr uint32_t kHashCheckFailed = 0x83000031u;  // RFID_Error_Session_PA_HashCheckFailed

// The gate of the passive-authentication steps: the set-up must be complete
// and the terminal may not be a signature or unauthenticated terminal.
uint32_t Gate(TRFID_Session_Access& r, bool refuseSignatureTerminal = true) {
  if (r.VirtualMode != 0) return 1;
  uint32_t gate = 1;
  if ((r.SessionFlags & RFIDSession_ReadingCardAccess) != 0)
    gate = 1;
  else if ((r.SessionFlags & RFIDSession_TerminalSet) == 0)
    gate = RFID_Error_Session_TerminalType_NotSet;
  else if (r.CardProperties.RFID_Type != 0 && r.CardProperties.Support_4 == 0)
    gate = RFID_Error_NotAvailable;
  else if ((r.SessionFlags & RFIDSession_ProcedureSet) == 0)
    gate = RFID_Error_Session_ProcedureType_NotSet;
  else if ((r.SessionFlags & RFIDSession_AccessKeySet) == 0)
    gate = RFID_Error_Session_AccessKey_NotSet;
  else if ((refuseSignatureTerminal && r.Session_terminal.TermType == 3) || r.Session_terminal.TermType == 4)
    gate = kTerminalUnsupported;
  return r.Status = gate;
}

TRFIDApplication* ApplicationAt(const TRFID_Session_Access& r, int32_t index) {
  const RFIDList* list = r.Applications;
  if (list == nullptr || list->Items == nullptr || index < 0 || static_cast<uint32_t>(index) >= list->Count)
    return nullptr;
  return reinterpret_cast<TRFIDApplication*>(list->Items[index]);
}

TRFIDDataFile* FileOfType(const TRFIDApplication* application, uint32_t type) {
  const RFIDList* files = application != nullptr ? application->Files : nullptr;
  for (uint32_t i = 0; files != nullptr && files->Items != nullptr && i < files->Count; ++i) {
    auto* file = reinterpret_cast<TRFIDDataFile*>(files->Items[i]);
    if (file != nullptr && file->Type == type) return file;
  }
  return nullptr;
}

// The hash list and algorithm of the application's security object, and the
// data-group number of the file row: the LDS security object of EF.SOD for
// the ePassport and the eDL, the first eIDSecurityInfo of the root
// EF.ChipSecurity (else EF.CardSecurity) for the eID, and for the eDTC the
// hash list of DG18 with the digest algorithm of DG24's signer info.
struct HashSource {
  const TASN_DataGroupHashList* list = nullptr;
  const char* algorithm = nullptr;
  int32_t number = 0;
  bool knownApplication = false;
};

const TRFIDDataFile* RootFileOfType(const TRFID_Session_Access& r, uint32_t type) {
  const RFIDList* files = r.RootFiles;
  for (uint32_t i = 0; files != nullptr && files->Items != nullptr && i < files->Count; ++i) {
    const auto* file = reinterpret_cast<const TRFIDDataFile*>(files->Items[i]);
    if (file != nullptr && file->Type == type) return file;
  }
  return nullptr;
}

const TASN_eIDSecurityInfo* EidSecurityInfo(const TRFID_Session_Access& r) {
  for (uint32_t type : {202u, 201u}) {
    const TRFIDDataFile* file = RootFileOfType(r, type);
    const auto* signedData = file != nullptr ? static_cast<const TASN_SignedData*>(file->ParsedData) : nullptr;
    const TASN_SecurityInfos* infos = signedData != nullptr ? signedData->securityInfos.get() : nullptr;
    if (infos == nullptr) continue;
    for (const auto& info : infos->eIDSecurityInfos)
      if (info) return info.get();
    if (type == 202) return nullptr;  // EF.ChipSecurity with security infos decides
  }
  return nullptr;
}

HashSource SourceFor(const TRFID_Session_Access& r, const TRFIDApplication* application,
                     const TRFIDFileDescriptor* row) {
  HashSource source;
  if (application == nullptr) return source;
  const uint32_t kind = application->Type;
  if (kind != 1 && kind != 2 && kind != 4 && kind != 8) return source;
  source.knownApplication = true;
  if (row != nullptr)
    source.number = kind == 1 || kind == 8 ? RFIDUtils::DataGroupFromTag(row->Tag, kind)
                                           : static_cast<int32_t>(row->ShortFileId);
  if (kind == 2) {
    if (const TASN_eIDSecurityInfo* eid = EidSecurityInfo(r)) {
      source.list = eid->dataGroupHashValues.get();
      source.algorithm = eid->hashAlgorithm ? eid->hashAlgorithm->algorithm : nullptr;
    }
    return source;
  }
  if (kind == 8) {
    const TRFIDDataFile* dg18 = FileOfType(application, 58);
    const TRFIDDataFile* dg24 = FileOfType(application, 64);
    const auto* signer = dg24 != nullptr ? static_cast<const TASN_DTCSignerInfo*>(dg24->ParsedData) : nullptr;
    source.list = dg18 != nullptr ? static_cast<const TASN_DataGroupHashList*>(dg18->ParsedData) : nullptr;
    source.algorithm = signer != nullptr && signer->digestAlgorithm ? signer->digestAlgorithm->algorithm : nullptr;
    return source;
  }
  if (kind != 1 && kind != 4) return source;
  const TRFIDDataFile* sod = FileOfType(application, kind == 1 ? 21 : 165);
  const auto* signedData = sod != nullptr ? static_cast<const TASN_SignedData*>(sod->ParsedData) : nullptr;
  const TASN_LDSSecurityObject* lds = signedData != nullptr ? signedData->ldsSecurityObject.get() : nullptr;
  if (lds == nullptr) return source;
  source.list = lds->dataGroupHashes.get();
  source.algorithm = lds->hashAlgorithm ? lds->hashAlgorithm->algorithm : nullptr;
  return source;
}

const TASN_DataGroupHash* EntryFor(const HashSource& source) {
  if (source.list == nullptr || source.algorithm == nullptr) return nullptr;
  for (const auto& entry : source.list->entries)
    if (entry && entry->number && static_cast<int32_t>(entry->number->GetInt32()) == source.number) return entry.get();
  return nullptr;
}

uint32_t CurrentApplicationType(const TRFID_Session_Access& r) {
  const TRFIDApplication* application = ApplicationAt(r, r.CurrentApplication);
  return application != nullptr ? application->Type : 0;
}

const TRFIDFileDescriptor* ChipFileDescriptorOfType(uint32_t applicationType, uint32_t type) {
  uint32_t count = 0;
  const TRFIDFileDescriptor* rows = RFID_FileDescriptorTable(&count);
  for (uint32_t i = 0; i < count; ++i)
    if (rows[i].ApplicationType == applicationType && rows[i].FileType == type) return &rows[i];
  return nullptr;
}

// Narrows the bytes to the value of their outer TLV; leaves them whole when
// the header does not fit.
void TlvValue(const uint8_t*& data, size_t& length) {
  size_t p = 1;
  if (length < 2) return;
  if ((data[0] & 0x1F) == 0x1F)
    while (p < length && (data[p++] & 0x80) != 0) {
    }
  if (p >= length) return;
  size_t len = data[p++];
  if (len & 0x80) {
    const size_t count = len & 0x7F;
    if (count == 0 || count > 4 || p + count > length) return;
    len = 0;
    for (size_t i = 0; i < count; ++i) len = len << 8 | data[p++];
  }
  if (len > length - p) return;
  data += p;
  length = len;
}

struct Timer {
  int64_t start = RFIDUtils::PerformanceCounter();
  uint32_t Ms() const { return static_cast<uint32_t>(RFIDUtils::ElapsedMs(start, RFIDUtils::PerformanceCounter())); }
};

}  // namespace

uint32_t TRFIDThread::Session_PA_IsFileCheckAvailable(const TRFIDFileIdentifier* id) {
  TRFIDLogScope scope(u"TRFIDThread::Session_PA_IsFileCheckAvailable()");
  TRFID_Session_Access& r = RFIDChip().liveRecord;
  const uint32_t gate = Gate(r);
  if (gate != 1) return gate;
  if (id == nullptr) return r.Status = RFID_Error_InvalidParameter;
  if (r.Applications == nullptr) return RFID_Error_Failed;
  TRFIDApplication* application = ApplicationAt(r, r.CurrentApplication);
  if (application == nullptr || application->Files == nullptr) return RFID_Error_NotAvailable;
  const TRFIDFileDescriptor* row = RFID_FindFileDescriptorByFID(id->Id, id->IdLength, application->Type);
  const HashSource source = SourceFor(r, application, row);
  if (!source.knownApplication) return RFID_Error_NotAvailable;
  if (EntryFor(source) != nullptr) return 1;
  if (row != nullptr) {
    const int32_t index = application->IndexOfFile(id->Id, id->IdLength);
    if (index >= 0)
      reinterpret_cast<TRFIDDataFile*>(application->Files->Items[index])->PA_Status = RFID_Error_NotAvailable;
  }
  return RFID_Error_NotAvailable;
}

uint32_t TRFIDThread::Session_PA_CheckFile(TRFIDDataFile* file, TRFID_Session_Access* record) {
  TRFIDLogScope scope(u"TRFIDThread::Session_PA_CheckFile()");
  TRFID_Session_Access& r = record != nullptr ? *record : RFIDChip().liveRecord;
  const uint32_t gate = Gate(r);
  if (gate != 1) return gate;
  if (file == nullptr) return r.Status = RFID_Error_InvalidParameter;
  if (r.Applications == nullptr) return RFID_Error_Failed;
  const Timer timer;
  TRFIDApplication* application = file->Application;
  uint32_t result = RFID_Error_NotAvailable;
  file->PA_Status = RFID_Error_NotAvailable;
  if (application != nullptr && file->FileData.Data != nullptr && file->FileData.Length != 0) {
    const uint32_t kind = application->Type;
    const TRFIDFileDescriptor* row =
        kind == 2 || kind == 4 ? ChipFileDescriptorOfType(kind, file->Type)
                               : RFID_FindFileDescriptorByFID(file->FileID.Data, file->FileID.Length, kind);
    const HashSource source = SourceFor(r, application, row);
    const TASN_DataGroupHash* entry = EntryFor(source);
    const std::string indent = RFIDLog_IndentText();
    if (entry != nullptr) {
      const uint8_t* data = file->FileData.Data;
      size_t length = file->FileData.Length;
      if (file->Type == 62 || file->Type == 63) TlvValue(data, length);  // the outer TLV's value
      uint8_t digest[64];
      uint32_t size = sizeof digest;
      const EVP_MD* method = RFIDUtils::DigestByOid(source.algorithm);
      bool valid = false;
      if (method != nullptr) {
        RFIDUtils::ComputeDigest(method, data, length, digest, &size);
        valid = entry->hash && entry->hash->value != nullptr && entry->hash->valueLength == size &&
                std::memcmp(entry->hash->value, digest, size) == 0;
      }
      file->PA_Status = valid ? 1 : RFID_Error_Failed;
      result = valid ? 1 : kHashCheckFailed;
      RFIDLog_Printf(0, nullptr, 0, "%sPassive Authentication - checking DG%d hash... %s\n", indent.c_str(),
                     source.number, valid ? "VALID" : "FAILED");
    } else if (source.number > 0) {
      RFIDLog_Printf(0, nullptr, 0, "%sPassive Authentication - checking DG%d hash... %s\n", indent.c_str(),
                     source.number, "FAILED (Not Available)");
    }
  }
  r.Status = result;
  r.ProcessTime += timer.Ms();
  SendUserNotification(0x00070000u + (application != nullptr ? application->Type : 0), 2);
  SendUserNotification(0x000B0000u + file->Type, file->PA_Status);
  SendUserNotification(0x00070000u + CurrentApplicationType(r), 2);
  return result;
}

uint32_t TRFIDThread::Session_PA_GroupCrossCheck(TRFID_Session_Access* record) {
  TRFIDLogScope scope(u"TRFIDThread::Session_PA_GroupCrossCheck()");
  TRFID_Session_Access& r = record != nullptr ? *record : RFIDChip().liveRecord;
  return RFIDGroupCrossCheck(r);
}

namespace {

#pragma pack(push, 1)
struct PACheckRequest {
  uint32_t securityObject;
  uint32_t signerInfo;
  uint8_t reserved1[8];
  uint32_t firstLength;
  const uint8_t* first;
  uint8_t reserved2[8];
  uint32_t secondLength;
  const uint8_t* second;
};
// The value of notification 0x00013000: what the host needs to find the
// signer's certificate, and the block it answers in.
struct PARequestRecord {
  uint8_t reserved1[8];
  uint32_t issuerLength;
  uint8_t* issuer;
  uint8_t reserved2[8];
  uint32_t serialLength;
  uint8_t* serial;
  uint8_t reserved3[8];
  uint32_t keyIdentifierLength;
  uint8_t* keyIdentifier;
  const uint8_t* answer;
  uint32_t answerLength;
};
#pragma pack(pop)
static_assert(sizeof(PACheckRequest) == 48);
static_assert(sizeof(PARequestRecord) == 72);
static_assert(offsetof(PARequestRecord, answer) == 60);

constexpr uint32_t kCertificateRequest = 0x00013000u;
constexpr uint32_t kFinding = 0x00011000u;

bool HasAmendment(const TRFIDThread& session, const char* name) {
  return std::find(session.compatibilityModes.begin(), session.compatibilityModes.end(), name) !=
         session.compatibilityModes.end();
}

std::vector<uint8_t> Copy(const uint8_t* bytes, uint64_t length) {
  return bytes != nullptr && length != 0 ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>{};
}

// The DER bytes of the signer identifier: the second element of the
// SignerInfo sequence.
const ASN_DER_Node* SignerIdentifierNode(const TASN_SignerInfo& signer) {
  const ASN_DER_Node* root = signer.tree;
  return root != nullptr && root->childCount >= 2 && root->children != nullptr ? &root->children[1] : nullptr;
}

std::vector<uint8_t> IssuerNameBytes(const TASN_SignerInfo& signer) {
  if (!signer.issuer) return {};
  TRFIDDistinguishedName name{};
  TRFIDDistinguishedName_Create(&name, signer.issuer.get());
  std::vector<uint8_t> bytes = Copy(name.Data.Data, name.Data.Length);
  TRFIDDistinguishedName_Free(&name);
  return bytes;
}

// Rebuilds the certificate descriptions of a signer record from the chain
// the store found, signer first; each description links to its issuer's.
void DescribeChain(RFIDSignerInfoEx& record, const std::vector<std::unique_ptr<TASN_Certificate>>& chain) {
  if (record.CertificateChain == nullptr) record.CertificateChain = RFIDList_New();
  RFIDList* list = record.CertificateChain;
  for (uint32_t i = 0; i < list->Count; ++i) RFIDCertificateEx_Free(reinterpret_cast<RFIDCertificateEx*>(list->Items[i]));
  RFIDList_Clear(list);
  // The record's own descriptions, made from the root down so that each
  // links to its issuer's; the certificates keep the ones they own.
  std::vector<RFIDCertificateEx*> made(chain.size(), nullptr), kept(chain.size(), nullptr);
  for (size_t i = chain.size(); i-- > 0;) {
    if (!chain[i]) continue;
    kept[i] = chain[i]->description;
    made[i] = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx{}, chain[i].get());
    chain[i]->description = made[i];
  }
  for (size_t i = 0; i < chain.size(); ++i) {
    if (!chain[i]) continue;
    RFIDList_Add(list, made[i]);
    chain[i]->description = kept[i];
  }
}

// Sends the codes of a checked record as findings and keeps them on the
// signer record (an earlier equal entry removed first), its status last.
void ReportCodes(TRFIDThread& session, RFIDSignerInfoEx& record, const ASN_DER_Buffer& checked) {
  if (record.Notifications == nullptr) record.Notifications = RFIDList_New();
  for (uint32_t i = 0; i < checked.notificationCount; ++i) {
    const uint32_t code = checked.notifications[i];
    session.SendUserNotification(kFinding, code);
    RFIDCodeList_Add(record.Notifications, code, false);
  }
  const uint32_t status = static_cast<uint32_t>(checked.status);
  if (status != 1) {
    session.SendUserNotification(kFinding, status);
    RFIDCodeList_Add(record.Notifications, status, false);
  }
}

}  // namespace

std::unique_ptr<TASN_Certificate> TRFIDThread::LoadUserCertificate(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) return nullptr;
  std::unique_ptr<TASN_Certificate> certificate = TASN_Certificate::FromBytes(bytes, length);
  const bool authority = certificate && (certificate->csca || certificate->cscaLink);
  RFIDLog_Printf(0, bytes, static_cast<int32_t>(length), "%sUSER-DEFINED %s Certificate Data (%d byte(s))",
                 RFIDLog_IndentText().c_str(), authority ? "CSCA" : "DS", static_cast<int32_t>(length));
  if (certificate) certificate->Dump("(USER DEFINED)", true);
  if (!certificate || certificate->status != ASN_DER_Buffer::StatusGood) return nullptr;
  certificate->fileName = "user-provided";
  certificate->origin = coUserDefined;
  // A certificate the host hands over during a check is no trust anchor of
  // its own: a CSCA is one only when the settings allow outside CSCAs, a
  // document signer has to chain to a trusted CSCA like any other.
  TPACertificateStore* store = RFIDPAStore();
  certificate->trustedSource = authority && store != nullptr && store->options.useExternalCSCA ? 1 : 0;
  if (store != nullptr) store->Register(*certificate);
  return certificate;
}

uint32_t TRFIDThread::Session_PA_CheckSO(const void* request, TRFID_Session_Access* record) {
  TRFIDLogScope scope(u"TRFIDThread::Session_PA_CheckSO()");
  TRFID_Session_Access& r = record != nullptr ? *record : RFIDChip().liveRecord;
  // The signature check is open to every terminal but the unauthenticated one.
  const uint32_t gate = Gate(r, false);
  if (gate != 1) return gate;
  if (request == nullptr) return RFID_Error_InvalidParameter;
  PACheckRequest req;
  std::memcpy(&req, request, sizeof req);
  const RFIDList* objects = r.SecurityObjects;
  const auto* object = objects != nullptr && objects->Items != nullptr && req.securityObject < objects->Count
                           ? reinterpret_cast<const TRFIDSecurityObject*>(objects->Items[req.securityObject])
                           : nullptr;
  if (object == nullptr || object->SignerInfos == nullptr || object->SignerInfos->Items == nullptr ||
      req.signerInfo >= object->SignerInfos->Count)
    return r.Status = RFID_Error_InvalidParameter;
  if (r.Applications == nullptr) return RFID_Error_Failed;
  auto* result = reinterpret_cast<RFIDSignerInfoEx*>(object->SignerInfos->Items[req.signerInfo]);
  TRFIDDataFile* file = object->FileReference;
  if (result == nullptr || file == nullptr) return r.Status = RFID_Error_InvalidParameter;

  // The signed content of the security object's file.
  TASN_SignedData* signedData = nullptr;
  TASN_SignerInfo* signer = nullptr;
  TASN_DTCSignerInfo* dtcSigner = nullptr;
  switch (file->Type) {
    case 21: case 165: case 201: case 202: case 601: case 602: case 603: case 604:
      signedData = static_cast<TASN_SignedData*>(file->ParsedData);
      if (signedData != nullptr && signedData->signerInfos && req.signerInfo < signedData->signerInfos->signerInfos.size())
        signer = signedData->signerInfos->signerInfos[req.signerInfo].get();
      break;
    case 57:
      if (auto* content = static_cast<TASN_DTCContentInfo*>(file->ParsedData)) dtcSigner = content->signerInfo.get();
      break;
    case 64:  // DG24 is the DTC signer info itself
      dtcSigner = static_cast<TASN_DTCSignerInfo*>(file->ParsedData);
      break;
    default:
      break;
  }
  if (signer == nullptr && dtcSigner == nullptr) return r.Status = RFID_Error_InvalidParameter;
  TPACertificateStore* store = RFIDPAStore();
  if (store == nullptr) return r.Status = RFID_Error_NotAvailable;

  const Timer timer;
  errorNotificationCount.store(0);
  if (result->Notifications != nullptr) RFIDCodeList_Free(result->Notifications);

  // Certificates the caller hands over.
  LoadUserCertificate(req.first, req.first != nullptr ? req.firstLength : 0);
  LoadUserCertificate(req.second, req.second != nullptr ? req.secondLength : 0);

  // The host's help in finding the signer's certificate.
  if (signer != nullptr && r.Preserved[0] != 0) {
    std::vector<uint8_t> issuer = IssuerNameBytes(*signer);
    std::vector<uint8_t> serial =
        signer->serialNumber ? Copy(signer->serialNumber->value, signer->serialNumber->valueLength) : std::vector<uint8_t>{};
    std::vector<uint8_t> keyId = signer->subjectKeyIdentifier
                                     ? Copy(signer->subjectKeyIdentifier->value, signer->subjectKeyIdentifier->valueLength)
                                     : std::vector<uint8_t>{};
    PARequestRecord ask;
    std::memset(&ask, 0, sizeof ask);
    ask.issuerLength = static_cast<uint32_t>(issuer.size());
    ask.issuer = issuer.empty() ? nullptr : issuer.data();
    ask.serialLength = static_cast<uint32_t>(serial.size());
    ask.serial = serial.empty() ? nullptr : serial.data();
    ask.keyIdentifierLength = static_cast<uint32_t>(keyId.size());
    ask.keyIdentifier = keyId.empty() ? nullptr : keyId.data();
    SendUserNotification(kCertificateRequest, reinterpret_cast<uint64_t>(&ask));
    if (ask.answer != nullptr && ask.answerLength != 0) LoadUserCertificate(ask.answer, ask.answerLength);
  } else if (signer != nullptr && scenarioRunning) {
    TTavrinXMLDocument2 step(u"", u"SDK_Scenario_Step");
    TTavrinXMLNode2 requestNode = step.Root.AddChild("SDK_Request");
    requestNode.SetAttribute("Type", u"PA_Resources");
    if (signer->issuer) {
      TRFIDDistinguishedName name{};
      TRFIDDistinguishedName_Create(&name, signer->issuer.get());
      TRFIDDistinguishedName_WriteXml(&name, requestNode.AddChild("Issuer"));
      TRFIDDistinguishedName_Free(&name);
    }
    auto text = [&](const char* element, const uint8_t* bytes, uint64_t length) {
      if (bytes == nullptr || length == 0) return;
      requestNode.AddChild(element).Element->SetText(RFIDScenario_Base64(bytes, length).c_str());
    };
    if (signer->serialNumber) text("SerialNumber", signer->serialNumber->value, signer->serialNumber->valueLength);
    if (signer->subjectKeyIdentifier)
      text("SubjectKeyIdentifier", signer->subjectKeyIdentifier->value, signer->subjectKeyIdentifier->valueLength);
    const bool identified = (signer->issuer && signer->serialNumber) || signer->subjectKeyIdentifier;
    if (signer->status == ASN_DER_Buffer::StatusGood && identified)
      if (const ASN_DER_Node* sid = SignerIdentifierNode(*signer)) text("SignerIdentifier", sid->start, sid->totalSize);
    if (signedData != nullptr && !signedData->certificates.empty() && signedData->certificates.front())
      text("DSCertificate", signedData->certificates.front()->data, signedData->certificates.front()->length);
    std::string answer;
    if (!RFIDScenario_Exchange(this, step, answer, {})) {
      RFIDLog_Printf(0, nullptr, 0, "%s Error: Operation CANCELLED ", RFIDLog_IndentText().c_str());
      return r.Status = RFID_Error_PCSC_OperationCancelled;
    }
    TTavrinXMLDocument2 response(u"", u"SDK_Scenario_Step");
    if (response.LoadFromString(answer.c_str()) && response.Root.Element != nullptr)
      for (tinyxml2::XMLElement* e = response.Root.Element->FirstChildElement("PA_Certificate"); e != nullptr;
           e = e->NextSiblingElement("PA_Certificate")) {
        const TTavrinXMLNode2 data = TTavrinXMLNode2(e).FindChild(u"Data");
        if (data.IsEmpty()) continue;
        const std::vector<uint8_t> bytes = RFIDScenario_FromBase64(data.GetTextA());
        LoadUserCertificate(bytes.data(), static_cast<uint32_t>(bytes.size()));
      }
  }

  // The check against the store. The chain it finds links into the store's
  // revocation lists until it is described: the store stays held till then.
  std::unique_lock<std::recursive_mutex> storeHeld(store->Mutex());
  const int32_t checked = signer != nullptr ? store->CheckSignerInfo(signedData, signer, std::string())
                                            : store->CheckDtcSignerInfo(dtcSigner, std::string());
  result->PA_Status = checked == 1 ? 1u : RFID_Error_Failed;
  if (file->Type == 21 && file->PA_Status == RFID_Error_NotAvailable && !HasAmendment(*this, "IndependentSODStatus"))
    file->PA_Status = result->PA_Status;
  DescribeChain(*result, signer != nullptr ? signer->certificateChain : dtcSigner->certificateChain);
  storeHeld.unlock();
  if (signer != nullptr)
    ReportCodes(*this, *result, *signer);
  else
    ReportCodes(*this, *result, *dtcSigner);

  r.ProcessTime += timer.Ms();
  if (RFIDChip().settings.dataProcessingLevel == 1 && errorNotificationCount.load() > 0)
    return r.Status = RFID_Error_Session_PA_SignatureCheckFailed;
  r.Status = result->PA_Status == 1 ? 1u : RFID_Error_Session_PA_SignatureCheckFailed;
  SendUserNotification(0x00070000u + (file->Application != nullptr ? file->Application->Type : 0), 2);
  SendUserNotification(0x000A0000u + file->Type, result->PA_Status);
  SendUserNotification(0x00070000u + CurrentApplicationType(r), 2);
  return r.Status;
}

void TRFIDThread::CheckPACEInfosConsistency() { RFIDCheckPACEInfosConsistency(RFIDChip().liveRecord); }
