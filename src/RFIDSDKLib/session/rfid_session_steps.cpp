// The steps of a step-by-step chip session on the live session record:
// opening, application selection, access control, file reading and close.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_post_read.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/session/rfid_scenario_commands.h"
#include "RFIDSDKLib/session/rfid_certificate_texts.h"
#include "RFIDSDKLib/session/rfid_com_record.h"
#include "RFIDSDKLib/session/rfid_session_summary.h"
#include "dochelpers/records/chip_data_package.h"

namespace {

constexpr uint32_t kNotInitialized = 0x80010005u;
constexpr uint32_t kTerminalUnsupported = 0x83000002u;
constexpr uint32_t kUnknownProcedure = 0x83000020u;
constexpr uint32_t kAppSelectionFailure = 0x86000001u;
constexpr uint32_t kMutualAuthFailure = 0x86000102u;
constexpr uint32_t kPcscFailed = 0x80020000u;
constexpr uint32_t kPcscFailedSCard = 0x80020006u;
constexpr uint32_t kCancelled = 0x80020004u;
constexpr uint32_t kCardAccess = 200;
constexpr uint32_t kUserDefined = 1000;

TRFIDApduChannel* Channel(TRFIDThread& session) {
  return session.readerManager ? session.readerManager->ConnectedChannel() : nullptr;
}

template <typename T>
T* At(const RFIDList* list, int64_t index) {
  if (list == nullptr || list->Items == nullptr || index < 0 || index >= static_cast<int64_t>(list->Count))
    return nullptr;
  return reinterpret_cast<T*>(list->Items[index]);
}


// The table row of the application type with this identifier; null when none.
const TRFIDFileDescriptor* RowById(uint32_t applicationType, const uint8_t* id, uint32_t length) {
  return RFID_FindFileDescriptorByFID(id, length, applicationType);
}

const TRFIDFileDescriptor* RootRowByName(const char* name) {
  uint32_t count = 0;
  const TRFIDFileDescriptor* rows = RFID_FileDescriptorTable(&count);
  for (uint32_t i = 0; i < count; ++i)
    if (rows[i].ApplicationType == 0 && std::strcmp(rows[i].Name, name) == 0) return &rows[i];
  return nullptr;
}

// The identifier record the table gives for a file: mode 3, secure
// messaging on demand except for the files read before any access control.
TRFIDFileIdentifier IdentifierOf(const TRFIDFileDescriptor& row) {
  TRFIDFileIdentifier id{};
  id.Id = row.FileId != nullptr ? row.FileId->Data : nullptr;
  id.IdLength = row.FileId != nullptr ? row.FileId->Length : 0;
  id.SelectionMode = SelectKindFileId;  // the channel's selection of an EF by identifier
  const bool early = row.FileType == 400 || row.FileType == 401 || row.FileType == kCardAccess;
  id.SMOnDemand = early ? 0 : 1;
  id.ReadLength = row.FileType == 400 || row.FileType == 401 ? 0xFFFFFFFFu : row.FileType == 22 ? 36 : 0;
  return id;
}

bool IsStoreOnly(uint32_t type) {
  return type == 300 || type == 301 || type == 302 || type == 500 || type == 501 || (type >= 600 && type <= 604) ||
         (type >= 700 && type <= 704) || (type >= 710 && type <= 715) || type == 800 || type == 832;
}

bool IsDataGroupType(uint32_t type) {
  return (type >= 1 && type <= 16) || type == 57 || type == 58 || (type >= 62 && type <= 64) ||
         (type >= 101 && type <= 121) || (type >= 151 && type <= 164) || type >= kUserDefined;
}

uint32_t PAStatusOf(uint32_t type, uint32_t applicationType) {
  switch (type) {
    case 22: case 23: case 57: case 58: case 64: case 150: case 165: case 167: case 200: case 201: case 202:
    case 400: case 401:
      return RFID_Error_NotAvailable;
    case 21: return applicationType == 8 ? RFID_Error_NotPerformed : RFID_Error_NotAvailable;
    default: break;
  }
  if (type >= kUserDefined || IsStoreOnly(type)) return RFID_Error_NotAvailable;
  return RFID_Error_NotPerformed;
}

uint32_t FirstCode(const RFIDList* list) {
  return list != nullptr && list->Items != nullptr && list->Count != 0 ? static_cast<uint32_t>(list->Items[0]) : 0;
}

bool Empty(const RFIDList* list) { return list == nullptr || list->Count == 0; }

// The file status code of the first parsing finding (with the file type).
uint32_t FileStatusOfFinding(uint32_t code, uint32_t type) {
  switch (code) {
    case 0x80000001u: return 0x83020000u + type;
    case 0x80000002u: return 0x83010000u + type;
    case 0x80000003u: return 0x83030000u + type;
    case 0x80000070u: return 0x83050000u + type;
    case 0x80000071u: return 0x83040000u + type;
    default: return 0x83060000u + type;
  }
}

std::u16string NameOfCode(uint32_t code) {
  std::u16string name = RFIDUtils::CodeToName(code);
  if (name == u"<Unknown>") name = RFIDUtils::CodeToName(code & 0xFFFF0000u);
  return name;
}

void LogIssues(const std::vector<uint32_t>& codes) {
  if (!RFIDLog_IsOn() || codes.empty()) return;
  const std::string indent = RFIDLog_IndentText();
  RFIDLog_Printf(0, nullptr, 0, "%s    Issues detected :", indent.c_str());
  for (uint32_t code : codes)
    RFIDLog_Printf(0, nullptr, 0, "%s                      (0x%08X) %s", indent.c_str(), code,
                   RFIDUtils::ToUtf8String(NameOfCode(code)).c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s  -----------------------------------------------------------------------------------",
                 indent.c_str());
}

// Codes of a list. A list that reports entries without storage is broken:
// `broken` is set (the step then answers an error instead of throwing).
std::vector<uint32_t> CodesOf(const RFIDList* list, bool* broken = nullptr) {
  std::vector<uint32_t> codes;
  if (list == nullptr || list->Count == 0) return codes;
  if (list->Items == nullptr) {
    RFIDLog_Printf(0, nullptr, 0, "%sOut of bounds", RFIDLog_IndentText().c_str());
    if (broken != nullptr) *broken = true;
    return codes;
  }
  for (uint32_t i = 0; i < list->Count; ++i) codes.push_back(static_cast<uint32_t>(list->Items[i]));
  return codes;
}

// The transport's access-control record of the type, made on first use.
RFIDAccessControlInfo* TransportRecord(TRFIDThread& session, uint32_t type) {
  for (auto& record : session.accessControls)
    if (record && record->Type == type) return record.get();
  session.accessControls.push_back(std::make_unique<RFIDAccessControlInfo>());
  session.accessControls.back()->Type = type;
  return session.accessControls.back().get();
}

// The options of the transport's CA, TA or RI record: one per security-info
// reference of the result record, in its order. The version of a CA or TA
// option is that of its security info (1 without one).
std::vector<RFID_AccessControl_Option> OptionsFromReferences(const RFIDList* refs) {
  std::vector<RFID_AccessControl_Option> options;
  for (uint32_t i = 0; refs != nullptr && refs->Items != nullptr && i < refs->Count; ++i) {
    const auto* ref = reinterpret_cast<const TRFIDSecurityInfoRef*>(refs->Items[i]);
    RFID_AccessControl_Option option;
    option.Version = 1;
    if (ref != nullptr) {
      option.CAInfo = ref->CAInfo;
      option.CAPublicKey = ref->CAPublicKey;
      option.CADomainParameters = ref->CADomainParameters;
      option.TAInfo = ref->TAInfo;
      option.RIInfo = ref->RIInfo;
      if (ref->CAR != nullptr) option.CAR = ref->CAR;
      const ASN_DER_Value* version = ref->CAInfo != nullptr && ref->CAInfo->version   ? ref->CAInfo->version.get()
                                     : ref->TAInfo != nullptr && ref->TAInfo->version ? ref->TAInfo->version.get()
                                                                                      : nullptr;
      if (version != nullptr) option.Version = static_cast<uint32_t>(version->GetInt32());
    }
    options.push_back(std::move(option));
  }
  return options;
}

// The certification authority references the chip sent during PACE become
// the references of the terminal-authentication record, as EF.CVCA would.
void LoadCvcaReferences(TRFID_Session_Access& r, const RFIDAccessControlInfo& transport) {
  const auto* pace = dynamic_cast<const TRFID_AccessControl_PACE*>(transport.Procedure);
  if (pace == nullptr || pace->cvcaImage.empty() || r.AccessControls == nullptr) return;
  TRFIDAccessControlInfo* ta = nullptr;
  for (uint32_t i = 0; i < r.AccessControls->Count && ta == nullptr; ++i)
    if (auto* candidate = At<TRFIDAccessControlInfo>(r.AccessControls, i); candidate && candidate->Type == acptTA)
      ta = candidate;
  if (ta == nullptr) return;
  auto* file = (new TRFIDDataFile)->Create(nullptr, 22, nullptr, pace->cvcaImage.data(),
                                           static_cast<uint32_t>(pace->cvcaImage.size()), 1, 1);
  TRFIDAccessControlInfo_UpdateFromFile(ta, file, r.AccessControls);
  TRFIDDataFile::Release(file);
}

struct Timer {
  int64_t start = RFIDUtils::PerformanceCounter();
  uint32_t Ms() const { return static_cast<uint32_t>(RFIDUtils::ElapsedMs(start, RFIDUtils::PerformanceCounter())); }
};

}  // namespace

// --- Opening ---

uint32_t TRFIDThread::Session_Open(uint32_t mode, intptr_t* resultCell) {
  if (resultCell == nullptr) return RFID_Error_InvalidParameter;
  RFIDChipState& chip = RFIDChip();
  TRFID_Session_Access& r = chip.liveRecord;
  const Timer timer;
  if (RFIDLog_IsOn() && RFIDLogger != nullptr) {
    const std::string stars(57, '*');
    RFIDLogger->Write(u"");
    RFIDLogger->Write(RFIDUtils::ToWString(stars));
    RFIDLogger->Write(u"*** Time Stamp - " + RFIDUtils::TimeText());
    RFIDLogger->Write(RFIDUtils::ToWString(stars));
  }
  TRFIDLogScope scope(u"Session_Open() - RFID Session initialization...");
  const bool virtualSession = (mode & 0x02) != 0;
  const bool compatibility = (mode & 0x01) != 0;
  // Every opening sets the mode anew (Clear keeps it), so a live opening
  // after a virtual one (host data, the chip module's reparse) is live.
  r.VirtualMode = virtualSession ? 2 : 0;
  r.Preserved[0] = compatibility ? 1 : 0;
  r.Preserved[1] = (mode & 0x04) != 0 ? 1 : 0;
  TRFIDHostDataBlock hostBlock{};
  bool haveHostBlock = false;

  [&] {
    if (!readerManager) {
      r.Status = kNotInitialized;
      return;
    }
    if (RFIDCurrentReader() == nullptr && !virtualSession) {
      r.Status = RFID_Error_PCSC_ReaderNotAvailable;
      return;
    }
    if (*resultCell != 0) {
      std::memcpy(&hostBlock, reinterpret_cast<const void*>(*resultCell), sizeof hostBlock);
      haveHostBlock = hostBlock.Data != nullptr && hostBlock.Length != 0;
    }
    *resultCell = 0;
    rfidsession::StartNewDocument(*this);
    r.Status = r.Init(this, detectionMode);
    if (r.Status != 1) return;
    if (!virtualSession && Channel(*this) == nullptr) {
      r.Status = RFID_Error_PCSC_CardIsNotConnected;
      return;
    }
    // The record's initialisation marks the extended-length test as not
    // performed; what this card's earlier reads found stays, for no new
    // notification of it will come.
    if (!virtualSession) r.ExtLeSupport = Channel(*this)->ExtendedLengthSupport();
    r.SessionFlags |= RFIDSession_ReadingCardAccess;
    if (!virtualSession) rfidsession::StartProgressThread(*this);
    if (r.CardProperties.RFID_Type != 0 && r.CardProperties.Support_4 == 0) {
      r.Status = 1;
      return;
    }
    if (r.AccessControls != nullptr) {
      auto add = [&](uint32_t type, uint32_t status) {
        auto* info = new TRFIDAccessControlInfo{};
        TRFIDAccessControlInfo_Init(info, type);
        // Ready for its procedure: a CA record has no option in use until
        // chip authentication runs. (Records copied from a stored session
        // keep the option they ran with.)
        TRFIDAccessControlInfo_CreateProcedure(info, nullptr, r.AccessControls);
        info->Status = status;
        RFIDList_Add(r.AccessControls, info);
      };
      add(acptBAC, RFID_Error_NotPerformed);
      for (uint32_t type : {acptCA, acptTA, acptAA, acptRI, acptCardInfo, acptDTCInfo}) add(type, RFID_Error_NotAvailable);
      if (!compatibility)
        add(acptPACE, RFID_Error_NotAvailable);
      else
        r.Status = 1;
    }
    if (virtualSession || compatibility) return;

    bool cardAccessFailed = false;
    const bool skip = std::find(compatibilityModes.begin(), compatibilityModes.end(), "SkipCardAccess") !=
                      compatibilityModes.end();
    const bool selectMaster = std::find(compatibilityModes.begin(), compatibilityModes.end(), "SelectMasterFile") !=
                              compatibilityModes.end();
    if (!skip || haveHostBlock) {
      bool masterSelected = false;
      std::vector<const char*> names{"EF.ATR/INFO", "EF.CardAccess"};
      if (r.Preserved[1] != 0) names.push_back("EF.DIR");
      for (const char* name : names) {
        const TRFIDFileDescriptor* row = RootRowByName(name);
        if (row == nullptr) continue;
        const TRFIDFileIdentifier id = IdentifierOf(*row);
        const bool isCardAccess = row->FileType == kCardAccess;
        for (int attempt = 0; attempt < 2; ++attempt) {
          const uint32_t rc = Session_ReadFile(&id, isCardAccess && haveHostBlock ? hostBlock.Data : nullptr,
                                               isCardAccess && haveHostBlock ? hostBlock.Length : 0, &r);
          if (rc == kPcscFailed || rc == kPcscFailedSCard) {
            r.Status = rc;
            return;
          }
          r.Status = 1;
          if (rc == 1) break;
          if (selectMaster && !masterSelected && attempt == 0) {
            masterSelected = true;
            const uint32_t select = Session_SelectApplication(nullptr, 0);
            if (select == kPcscFailed || select == kPcscFailedSCard) {
              r.Status = select;
              return;
            }
            continue;
          }
          if (isCardAccess) cardAccessFailed = true;
          break;
        }
      }
    }
    TRFIDDataFile* cardAccess = nullptr;
    for (uint32_t i = 0; r.RootFiles != nullptr && i < r.RootFiles->Count; ++i)
      if (auto* file = At<TRFIDDataFile>(r.RootFiles, i); file != nullptr && file->Type == kCardAccess) cardAccess = file;
    auto findRecord = [&](uint32_t type) -> int32_t {
      for (uint32_t i = 0; i < r.AccessControls->Count; ++i)
        if (auto* info = At<TRFIDAccessControlInfo>(r.AccessControls, i); info != nullptr && info->Type == type)
          return static_cast<int32_t>(i);
      return -1;
    };
    const int32_t pace = findRecord(acptPACE);
    // PACE is available when the SecurityInfos set decoded; conformity
    // findings on it (a deprecated PACEInfo version, say) do not take PACE
    // away.
    const auto* infos = cardAccess != nullptr ? static_cast<const TASN_SecurityInfos*>(cardAccess->ParsedData) : nullptr;
    if (cardAccess != nullptr && !cardAccessFailed && cardAccess->ReadingStatus == 1 && infos != nullptr &&
        infos->status == 1) {
      if (auto* info = At<TRFIDAccessControlInfo>(r.AccessControls, pace)) info->Status = RFID_Error_NotPerformed;
      return;
    }
    auto remove = [&](int32_t index) {
      auto* info = At<TRFIDAccessControlInfo>(r.AccessControls, index);
      if (info == nullptr) return;
      TRFIDAccessControlInfo_Destroy(info);
      delete info;
      r.AccessControls->Items[index] = 0;
      RFIDList_Compact(r.AccessControls);
    };
    remove(pace);
    if (cardAccess == nullptr) remove(findRecord(acptDTCInfo));
  }();

  r.SessionFlags = static_cast<uint8_t>((r.SessionFlags & ~RFIDSession_ReadingCardAccess) | RFIDSession_Open);
  *resultCell = reinterpret_cast<intptr_t>(&r);
  r.ProcessTime += timer.Ms();
  SendUserNotification(0x00020030u, reinterpret_cast<uintptr_t>(&r));
  return virtualSession ? 1 : r.Status;
}

// --- Application selection ---

uint32_t TRFIDThread::Session_SelectApplication(const uint8_t* aid, uint32_t length) {
  TRFIDLogScope scope(u"TRFIDThread::Session_SelectApplication()");
  TRFID_Session_Access& r = RFIDChip().liveRecord;
  if (r.VirtualMode != 0) return RFID_Error_NotAvailable;
  if ((r.SessionFlags & RFIDSession_ReadingCardAccess) == 0) {
    uint32_t gate = 1;
    if ((r.SessionFlags & RFIDSession_TerminalSet) == 0)
      gate = RFID_Error_Session_TerminalType_NotSet;
    else if (r.CardProperties.RFID_Type != 0 && r.CardProperties.Support_4 == 0)
      gate = RFID_Error_NotAvailable;
    else if ((r.SessionFlags & RFIDSession_ProcedureSet) == 0)
      gate = RFID_Error_Session_ProcedureType_NotSet;
    else if ((r.SessionFlags & RFIDSession_AccessKeySet) == 0)
      gate = RFID_Error_Session_AccessKey_NotSet;
    else if (r.Session_terminal.TermType == 4)
      gate = kTerminalUnsupported;
    if (gate != 1) return r.Status = gate;
  }
  r.Status = 1;
  TRFIDApduChannel* channel = Channel(*this);
  if (channel == nullptr || RFIDCurrentReader() == nullptr) return RFID_Error_PCSC_CardIsNotConnected;
  if (r.Applications == nullptr) return RFID_Error_Failed;
  const Timer timer;
  if (length == 0) aid = nullptr;
  const TRFIDApplicationId id{length, aid};
  const TRFIDApplicationDescriptor* known = aid != nullptr ? RFID_FindApplicationByAID(&id) : nullptr;
  uint32_t kind = known != nullptr ? known->ApplicationType : 0;
  int32_t index = -1;
  for (uint32_t i = 0; aid != nullptr && i < r.Applications->Count; ++i) {
    const auto* application = At<TRFIDApplication>(r.Applications, i);
    if (application != nullptr && application->ApplicationID.Length == length &&
        std::memcmp(application->ApplicationID.Data, aid, length) == 0) {
      index = static_cast<int32_t>(i);
      break;
    }
  }
  const int32_t previous = r.CurrentApplication;
  if (r.Session_key.AccessType == acptBAC && (aid != nullptr || previous >= 0) &&
      (index < 0 || index != previous))
    channel->ActivateSecureMessaging(nullptr);

  uint32_t status;
  if (channel->card == 0) {
    status = RFID_Error_PCSC_CardIsNotConnected;
  } else {
    std::unique_ptr<TRFIDLogScope> block;
    std::vector<uint8_t> data;
    uint8_t header[4] = {0x00, 0xA4, 0x00, 0x0C};
    if (aid == nullptr) {
      block = std::make_unique<TRFIDLogScope>(u"PCSC --- Select Master File...");
      data = {0x3F, 0x00};
    } else {
      block = std::make_unique<TRFIDLogScope>(u"PCSC --- Select Application...");
      header[2] = 0x04;
      data.assign(aid, aid + length);
    }
    std::unique_ptr<TRFIDApdu> apdu =
        channel->BuildCommand(header, static_cast<uint32_t>(data.size()), data.data(), 0, false);
    const uint32_t rc = apdu ? channel->SendCommand(apdu.get()) : kPcscFailed;
    if (!apdu)
      status = kPcscFailed;
    else if (rc == kCancelled || (aid != nullptr && rc == kPcscFailedSCard))
      status = rc;
    else if (rc == 1 && apdu->statusWord == 0x9000)
      status = 1;
    else
      status = kAppSelectionFailure;
  }
  r.Status = status;
  if (index < 0 && aid != nullptr && (status == 1 || kind == 1)) {
    auto* application = TRFIDApplication_Create(new TRFIDApplication, &id);
    application->Status = status;
    if (previous == -2 && application->Type == 1) application->Type = 8;
    kind = application->Type;
    index = RFIDList_Add(r.Applications, application);
  } else if (index >= 0) {
    kind = At<TRFIDApplication>(r.Applications, index)->Type;
  }
  r.CurrentApplication = index;
  SendUserNotification(0x00070000u + kind, status);
  r.ProcessTime += timer.Ms();
  return status;
}

// --- Access control ---

uint32_t TRFIDThread::Session_AccessControlProc(const TRFIDAccessControlRequest* request) {
  TRFIDLogScope scope(u"TRFIDThread::Session_AccessControlProc()");
  TRFID_Session_Access& r = RFIDChip().liveRecord;
  if (r.VirtualMode != 0) return RFID_Error_NotAvailable;
  if (request == nullptr) return r.Status = RFID_Error_InvalidParameter;
  TRFIDAccessControlRequest req;
  std::memcpy(&req, request, sizeof req);
  const uint32_t type = req.Type;
  if (!((type >= acptBAC && type <= acptRI) || type == acptCardInfo || type == acptDTCInfo))
    return r.Status = kUnknownProcedure;
  if (r.AccessControls == nullptr) return RFID_Error_Failed;
  const Timer timer;
  if ((type == acptPACE || type == acptCA || type == acptTA) && req.Options == nullptr)
    return RFID_Error_InvalidParameter;
  if (type == acptCardInfo || type == acptDTCInfo) return r.Status = RFID_Error_NotAvailable;

  TRFIDAccessControlInfo* info = nullptr;
  for (uint32_t i = 0; i < r.AccessControls->Count && info == nullptr; ++i)
    if (auto* candidate = At<TRFIDAccessControlInfo>(r.AccessControls, i); candidate && candidate->Type == type)
      info = candidate;
  // A run reports its own findings only. The notes an earlier run left on
  // the transport's record go before the procedure is made or reused, so
  // that what a procedure records when it is made (an unusable key) reaches
  // the result with what its run adds.
  for (auto& earlier : accessControls)
    if (earlier && earlier->Type == type) earlier->Notifications.clear();
  // The protocols run on the transport's record of the type, whose options
  // are made from the security infos the result record collected.
  RFIDAccessControlInfo* transport = nullptr;
  int32_t operationOverride = 0;
  bool keyAgreement = false;
  RFIDAccessControlSelection chosen;
  RFIDTAParams* taParams = nullptr;
  const RFIDRIParams* riParams = nullptr;
  if (info != nullptr && type == acptBAC) {
    transport = TransportRecord(*this, acptBAC);
    if (transport->Procedure == nullptr) transport->Procedure = new TRFID_AccessControl_BAC(transport, this);
  } else if (info != nullptr && type == acptPACE) {
    // The PACE options are the security infos the result record collected
    // from EF.CardAccess, in the order of its options.
    transport = TransportRecord(*this, acptPACE);
    transport->Options.clear();
    const RFIDList* refs = info->SecurityInfoRefs;
    for (uint32_t i = 0; refs != nullptr && refs->Items != nullptr && i < refs->Count; ++i) {
      const auto* ref = reinterpret_cast<const TRFIDSecurityInfoRef*>(refs->Items[i]);
      RFID_AccessControl_Option option;
      if (ref != nullptr) {
        option.PACEInfo = ref->PACEInfo;
        option.PACEDomainParameters = ref->PACEDomainParameters;
      }
      transport->Options.push_back(option);
    }
    if (transport->Procedure == nullptr) transport->Procedure = new TRFID_AccessControl_PACE(transport, this);
  } else if (info != nullptr && type == acptAA) {
    // The key of active authentication is the one DG15 (or the licence's
    // DG13) of the current application holds, or the one of a DTC's DG22.
    const TRFIDApplication* current = At<TRFIDApplication>(r.Applications, r.CurrentApplication);
    const TRFIDDataFile* keyFile = nullptr;
    const TASN_SubjectPublicKeyInfo* key = nullptr;
    for (uint32_t i = 0; current != nullptr && current->Files != nullptr && i < current->Files->Count; ++i) {
      auto* f = At<TRFIDDataFile>(current->Files, i);
      const TASN_SubjectPublicKeyInfo* held = ActiveAuthenticationKeyOf(f);
      if (held == nullptr) continue;
      keyFile = f;
      key = held;
    }
    if (keyFile != nullptr) {
      transport = TransportRecord(*this, acptAA);
      // The session's record outlives the reading: every run asks the chip
      // to sign a new challenge, never reusing an earlier chip's answer.
      transport->Status = RFID_Error_NotPerformed;
      transport->Challenge.clear();
      transport->Signature.clear();
      // The procedure is made for each run from the key as it is now: the
      // key an earlier one was made from may have gone with its reading (a
      // new key can even sit at its address). Its construction records on
      // the fresh record what it finds in the key: an unusable key makes the
      // authentication not available (no chip command) with its finding.
      delete transport->Procedure;
      transport->Procedure = new TRFID_AccessControl_AA(transport, this, key);
      // The file of the key goes with the host's check of the signature.
      transport->Procedure->sourceFile = const_cast<TRFIDDataFile*>(keyFile);
    }
  }
  else if (info != nullptr && (type == acptCA || type == acptTA || type == acptRI)) {
    transport = TransportRecord(*this, type);
    transport->Options = OptionsFromReferences(info->SecurityInfoRefs);
    if (type == acptCA || type == acptTA) {
      // CA: option index and key-agreement flag; TA: the parameter block,
      // which starts with the option index.
      uint32_t words[2] = {};
      if (type == acptTA) {
        // The host's flat block itself: the procedure writes the request
        // state, the reference, the data-to-sign record and the static
        // binding into it, and in host mode hands the host that block.
        taParams = static_cast<RFIDTAParams*>(const_cast<void*>(req.Options));
        words[0] = static_cast<uint32_t>(taParams->OptionIndex);
      } else {
        std::memcpy(words, req.Options, sizeof words);
      }
      if (words[0] >= transport->Options.size()) return r.Status = RFID_Error_InvalidParameter;
      chosen.OptionIndex = words[0];
      const uint32_t version = transport->Options[words[0]].Version;
      // CA flags: 1 the key agreement for TA version 2 only, 2 the check of
      // PACE-CAM's proof (the reading after PACE with chip-authentication
      // mapping), which is no key agreement.
      const bool verifyCam = type == acptCA && words[1] == 2u;
      keyAgreement = type == acptCA && version == 2 && words[1] != 0 && !verifyCam;
      chosen.Flags = (keyAgreement ? 1u : 0u) | (verifyCam ? 2u : 0u);
      if (type == acptCA && version == 2) operationOverride = keyAgreement ? 11 : 10;
      if (type == acptTA && version == 2) operationOverride = 13;
    } else if (req.Options != nullptr) {
      // RI: the host's flat parameter block (the option index, then per
      // sector a record of the key bytes and a key file), handed to the
      // procedure as it is.
      riParams = static_cast<const RFIDRIParams*>(req.Options);
      chosen.OptionIndex = static_cast<uint32_t>(riParams->OptionIndex);
    }
    if (transport->Procedure == nullptr) {
      if (type == acptCA) transport->Procedure = new TRFID_AccessControl_CA(transport, this);
      else if (type == acptTA) transport->Procedure = new TRFID_AccessControl_TA(transport, this);
      else transport->Procedure = new TRFID_AccessControl_RI(transport, this);
    }
  }
  if (info == nullptr || transport == nullptr || transport->Procedure == nullptr)
    return r.Status = RFID_Error_NotAvailable;
  // The result record refers to the procedure that runs for it: chip
  // authentication after PACE with chip-authentication mapping takes its
  // options from what that run kept.
  info->Procedure = transport->Procedure;
  // Restricted identification starts from what the result record says of
  // it: a record the session left not available (no RI information read)
  // keeps the procedure from running.
  if (type == acptRI) transport->Status = info->Status;

  static const struct {
    uint32_t type;
    int32_t operation;
    uint8_t flag;
    const char* name;
  } kTable[] = {{acptBAC, 6, RFIDAccess_SM_BAC, "BAC/BAP"},
                {acptPACE, 7, RFIDAccess_SM_PACE, "PACE"},
                {acptCA, 9, RFIDAccess_CA, "Chip Authentication (CA)"},
                {acptTA, 12, RFIDAccess_TA, "Terminal Authentication (TA)"},
                {acptAA, 8, 0x20, "Active Authentication (AA)"},
                {acptRI, 14, 0x40, "Restricted Identification (RI)"}};
  const auto* row = &kTable[0];
  for (const auto& candidate : kTable)
    if (candidate.type == type) row = &candidate;

  r.Status = r.CheckOperation(operationOverride != 0 ? operationOverride : row->operation);
  if (r.Status != 1) return r.Status;
  if (!keyAgreement) SendUserNotification(0x00080000u + type, 0);

  RFIDAccessKey key;
  key.Type = r.Session_key.KeyType;
  key.Length = r.Session_key.AccessKey.Length;
  if (r.Session_key.AccessKey.Data != nullptr)
    key.Text.assign(reinterpret_cast<const char*>(r.Session_key.AccessKey.Data), key.Length);
  RFIDAccessControlSelection selection = chosen;
  if (type == acptPACE) std::memcpy(&selection, req.Options, sizeof selection);
  procedureType = static_cast<int32_t>(r.Session_procedure);
  terminalType = static_cast<int32_t>(r.Session_terminal.TermType);
  terminalRights = r.Session_terminal.AuthReq;
  terminalSpecialFunctions = static_cast<uint8_t>(r.Session_terminal.AuthReq2);
  auto* ta = type == acptTA ? dynamic_cast<TRFID_AccessControl_TA*>(transport->Procedure) : nullptr;
  auto* ri = type == acptRI && req.Options != nullptr ? dynamic_cast<TRFID_AccessControl_RI*>(transport->Procedure)
                                                      : nullptr;
  const uint32_t status = ta != nullptr   ? ta->Perform(taParams)
                          : ri != nullptr ? ri->Perform(riParams)
                                          : transport->Procedure->Perform(&selection, &key);
  if (!key.Text.empty()) OPENSSL_cleanse(key.Text.data(), key.Text.size());
  info->Status = status;
  r.Status = status;
  if (type == acptAA) {
    // The challenge and the chip's signature stay with the result, so that
    // a stored session can have them verified again.
    RFIDBinaryData_SetBytes(&info->Data1, transport->Challenge.data(), transport->Challenge.size());
    RFIDBinaryData_SetBytes(&info->Data2, transport->Signature.data(), transport->Signature.size());
  } else if (type == acptTA) {
    // The data the terminal signed and its digest go with the result.
    RFIDBinaryData_SetBytes(&info->Data1, transport->Challenge.data(), transport->Challenge.size());
    RFIDBinaryData_SetBytes(&info->Data2, transport->HashValue.data(), transport->HashValue.size());
  } else if (type == acptRI) {
    // The sector identifiers go with the result, each with its status; a
    // sector this run skipped keeps what an earlier run found.
    auto sector = [](RFIDBinaryData& block, const RFIDAccessControlInfo::SectorID& id) {
      RFIDBinaryData_SetBytes(&block, id.Data.data(), id.Data.size());
      block.Type = id.Status;
      block.Status = id.Reserved;
    };
    sector(info->Data1, transport->SectorID1);
    sector(info->Data2, transport->SectorID2);
  }
  for (uint64_t code : transport->Notifications) RFIDCodeList_Add(info->Notifications, code, false);
  if (status == 1 && RFIDLogger != nullptr) DeletePII();
  if (type == acptPACE && status == 1) LoadCvcaReferences(r, *transport);

  if (info->Status == 1 && info->Notifications != nullptr && info->Notifications->Items != nullptr) {
    for (uint32_t code : {errLDS_CV_Certificate_PrivateKey_Missing, errLDS_CV_Certificate_PrivateKey_IncorrectData,
                          errLDS_CV_Certificate_PrivateKey_Unsupported, errLDS_CV_Certificate_PrivateKey_InvalidParams}) {
      RFIDList* list = info->Notifications;
      for (uint32_t i = 0; i < list->Count; ++i)
        if (static_cast<uint32_t>(list->Items[i]) == code) {
          std::memmove(list->Items + i, list->Items + i + 1, (list->Count - i - 1) * sizeof *list->Items);
          --list->Count;
          break;
        }
    }
  }
  bool broken = false;
  const std::vector<uint32_t> codes = CodesOf(info->Notifications, &broken);
  if (broken) {
    r.ProcessTime += timer.Ms();
    return r.Status = RFID_Error_Failed;
  }
  LogIssues(codes);
  for (uint32_t code : codes) SendUserNotification(0x00011000u, code);
  if (info->Status == 1) r.AccessFlags |= keyAgreement ? static_cast<uint8_t>(RFIDAccess_CAKeys) : row->flag;
  // The result record names the option its procedure ran with (the
  // transport's options are the result record's, in the same order).
  if (transport->ActiveOptionIdx >= 0) info->ActiveOptionIdx = static_cast<uint32_t>(transport->ActiveOptionIdx);
  if (RFIDLog_IsOn())
    RFIDLog_Printf(0, nullptr, 0,
                   info->Status == 1                       ? "%s%s successfully performed\n"
                   : info->Status == RFID_Error_NotPerformed ? "%s%s NOT PERFORMED\n"
                                                             : "%s%s FAILED\n",
                   RFIDLog_IndentText().c_str(), row->name);
  r.ProcessTime += timer.Ms();
  if (!keyAgreement) SendUserNotification(0x00090000u + type, info->Status);
  return r.Status;
}

// --- Reading a file ---

uint32_t TRFIDThread::Session_ReadFile(const TRFIDFileIdentifier* id, const uint8_t* data, uint32_t length,
                                       TRFID_Session_Access* record) {
  if (id == nullptr) return RFID_Error_InvalidParameter;
  TRFIDLogScope scope(u"TRFIDThread::Session_ReadFile()");
  TRFID_Session_Access& r = record != nullptr ? *record : RFIDChip().liveRecord;
  const bool virtualSession = r.VirtualMode != 0;
  const uint8_t* idBytes = id->Id;
  const uint32_t idLength = id->IdLength;
  if (!virtualSession) {
    const TRFIDFileDescriptor* root = RowById(0, idBytes, idLength);
    bool setForGate = false;
    if (root != nullptr && root->FileType == kCardAccess && (r.SessionFlags & RFIDSession_ReadingCardAccess) == 0) {
      r.SessionFlags |= RFIDSession_ReadingCardAccess;
      setForGate = true;
    }
    uint32_t gate = 1;
    if ((r.SessionFlags & RFIDSession_ReadingCardAccess) == 0) {
      if ((r.SessionFlags & RFIDSession_TerminalSet) == 0)
        gate = RFID_Error_Session_TerminalType_NotSet;
      else if (r.CardProperties.RFID_Type != 0 && r.CardProperties.Support_4 == 0)
        gate = RFID_Error_NotAvailable;
      else if ((r.SessionFlags & RFIDSession_ProcedureSet) == 0)
        gate = RFID_Error_Session_ProcedureType_NotSet;
      else if ((r.SessionFlags & RFIDSession_AccessKeySet) == 0)
        gate = RFID_Error_Session_AccessKey_NotSet;
      else if (r.Session_terminal.TermType == 4)
        gate = kTerminalUnsupported;
    }
    r.Status = gate;
    if (setForGate) r.SessionFlags &= static_cast<uint8_t>(~RFIDSession_ReadingCardAccess);
    if (gate != 1) return gate;
  }
  if (r.Applications == nullptr) return RFID_Error_Failed;
  TRFIDApduChannel* channel = virtualSession ? nullptr : Channel(*this);
  const Timer overall;

  TRFIDApplication* application = At<TRFIDApplication>(r.Applications, r.CurrentApplication);
  int32_t index;
  uint32_t type;
  if (application != nullptr) {
    index = application->IndexOfFile(idBytes, idLength);
    const TRFIDFileDescriptor* row = RowById(application->Type, idBytes, idLength);
    type = row != nullptr ? row->FileType : kUserDefined;
  } else {
    index = r.IndexOfRootFile(idBytes, idLength);
    const TRFIDFileDescriptor* row = RowById(0, idBytes, idLength);
    type = row != nullptr ? row->FileType : kUserDefined;
  }
  if (virtualSession) type = static_cast<uint32_t>(id->SelectionMode);
  TRFIDDataFile* file = index < 0 ? nullptr
                        : application != nullptr ? At<TRFIDDataFile>(application->Files, index)
                                                  : At<TRFIDDataFile>(r.RootFiles, index);
  const bool passedIn = data != nullptr && length != 0;
  uint32_t status = RFID_Error_NotPerformed;
  std::vector<uint32_t> extraCodes;

  const uint32_t terminal = r.Session_terminal.TermType;
  if ((terminal == 3 || terminal == 4) && (type < 200 || type > 202)) {
    status = kTerminalUnsupported;
  } else {
    if (data == nullptr && channel != nullptr) {
      channel->progress.store(0);
      reading.store(true);
    }
    bool retried = false;
    std::vector<uint8_t> buffer;
    uint32_t readMs = 0;
    for (;;) {
      bool smBefore;
      if (channel != nullptr && (channel->smExpected != 0 || retried || channel->smActive != 0))
        smBefore = channel->smActive != 0;
      else
        smBefore = passedIn;
      if (channel != nullptr && channel->smExpected == 0 && channel->smActive == 0) r.AccessFlags |= RFIDAccess_SM_BAC;
      const Timer attempt;
      if (passedIn) {
        buffer.assign(data, data + length);
        status = 1;
      } else if (channel != nullptr) {
        buffer.assign(0x10000, 0);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        const bool cvca = type == 22 || type == 167;
        const bool lostBefore = channel->smLost != 0;
        status = channel->ReadFile(cvca ? cvcaFileId : idBytes, cvca ? 2 : idLength, id->SelectionMode,
                                   id->ReadLength, buffer.data(), &size);
        buffer.resize(size);
        if (!lostBefore && channel->smLost != 0) {
          // Secure messaging was lost during this read: what came before the
          // loss is incomplete and what came with it unauthenticated.
          buffer.clear();
          if (status == 1) status = RFID_LAYER6_SM_SESSION_LOST;
        }
      } else {
        buffer.clear();
      }
      readMs = attempt.Ms();
      if (!passedIn && channel != nullptr && status != 1 && status != 0x80006A82u &&
          (status & 0xFFFFF000u) == 0x80006000u && !channel->oneRetryUsed) {
        channel->oneRetryUsed = 1;
        if (smBefore && channel->smActive == 0) {
          status = RFID_LAYER6_SECURITY_MANAGER;
          smBefore = false;  // secure messaging on demand below
        } else {
          continue;
        }
      }
      if (status == RFID_LAYER6_SECURITY_MANAGER && !smBefore && id->SMOnDemand == 1) {
        if (RFIDLog_IsOn())
          RFIDLog_Printf(0, nullptr, 0, "%sData retrieving will require Secure Messaging session\n",
                         RFIDLog_IndentText().c_str());
        SendUserNotification(0x0001000Fu, 1);
        uint32_t rc = RFID_Error_NotAvailable;
        TRFIDAccessControlInfo* pace = nullptr;
        for (uint32_t i = 0; r.AccessControls != nullptr && i < r.AccessControls->Count; ++i)
          if (auto* info = At<TRFIDAccessControlInfo>(r.AccessControls, i); info && info->Type == acptPACE) pace = info;
        if (pace != nullptr && pace->Status == 1) {
          const RFIDAccessControlSelection option{pace->ActiveOptionIdx, 0};
          const TRFIDAccessControlRequest paceRequest{acptPACE, &option};
          rc = Session_AccessControlProc(&paceRequest);
        }
        if (rc != 1) {
          const TRFIDAccessControlRequest bac{acptBAC, nullptr};
          rc = Session_AccessControlProc(&bac);
        }
        if (rc == 1) {
          SendUserNotification(0x0001400Fu, 1);
          retried = true;
          continue;
        }
        SendUserNotification(0x0001400Fu, 0);
        status = rc;
      }
      break;
    }

    if (status == 1 || IsDataGroupType(type)) {
      const uint32_t readingStatus = status;
      if (file != nullptr) {
        RFIDList_Clear(file->Notifications);
        RFIDList_Clear(file->ParsingNotifications);
        file->ReadingStatus = readingStatus;
        // The parse frees the file's earlier SecurityInfos, which the
        // access-control references may still point into.
        TRFIDAccessControlInfo_ForgetFile(r.AccessControls, file);
        file->Parse(buffer.data(), buffer.size(), 1);
      } else {
        file = new TRFIDDataFile;
        file->Create(id, type, application, buffer.data(), static_cast<uint32_t>(buffer.size()), readingStatus,
                     IsStoreOnly(type) ? 0 : 1);
        if (application != nullptr)
          TRFIDApplication_AddFile(application, file);
        else
          RFIDList_Add(r.RootFiles, file);
      }
      file->ReadingTime = readMs;
      file->PA_Status = PAStatusOf(type, application != nullptr ? application->Type : 0);
    }

    auto append = [&](uint32_t code) {
      if (file != nullptr) RFIDCodeList_Add(file->Notifications, code, true);
    };
    if (status == 1) {
      const uint32_t first = file != nullptr ? FirstCode(file->Notifications) : 0;
      if (file != nullptr && !Empty(file->Notifications)) status = FileStatusOfFinding(first, type);
    } else if (status == 0x80006282u || status == 0x80006B00u) {
      if (file != nullptr) file->ReadingStatus = status;
      append(status);
      SendUserNotification(0x00050000u + type, 0);
    } else if (status == 0x80006A82u) {
      if (file != nullptr) file->ReadingStatus = status;
      append(status);
      SendUserNotification(0x00040000u + type, 1);
    } else if (status == RFID_LAYER6_SECURITY_MANAGER) {
      if (file != nullptr) file->ReadingStatus = 0x83080000u;
      append(0x83080000u);
      SendUserNotification(0x00060000u + type, 0);
      status = 0x83080000u + type;
    } else if (status == kMutualAuthFailure) {
      if (file != nullptr) file->ReadingStatus = 0x83080000u;
      append(0x83080000u);
      status = RFID_LAYER6_SECURITY_MANAGER;
    }
  }

  if (status == 1 && file != nullptr && Empty(file->Notifications))
    RFIDPostRead(*this, r, file, application, extraCodes);

  const bool otherFamily = (type >= 1 && type <= 16) || (type >= 21 && type <= 23);
  const bool reportable = file != nullptr && !(otherFamily && (application == nullptr || application->Type != 1));
  if (reportable) {
    const uint32_t rs = file->ReadingStatus;
    const bool quiet = Empty(file->Notifications) && Empty(file->ParsingNotifications) && extraCodes.empty() &&
                       (rs == 1 || rs == RFID_Error_NotAvailable || rs == RFID_Error_NotPerformed);
    if (!quiet) {
      std::vector<uint32_t> codes;
      bool broken = false;
      for (uint32_t code : CodesOf(file->Notifications, &broken))
        if (code != rs) codes.push_back(code);
      for (uint32_t code : CodesOf(file->ParsingNotifications, &broken)) codes.push_back(code);
      if (broken) status = RFID_Error_Failed;
      codes.insert(codes.end(), extraCodes.begin(), extraCodes.end());
      std::vector<uint32_t> logged = codes;
      if (rs != 1 && rs != RFID_Error_NotAvailable && rs != RFID_Error_NotPerformed) logged.push_back(rs);
      LogIssues(logged);
      for (uint32_t code : codes) SendUserNotification(0x00011000u, code);
      const uint32_t silent[] = {1u, 0x80006282u, 0x80006A82u, 0x80006B00u, RFID_Error_NotAvailable,
                                 RFID_Error_NotPerformed, 0x83080000u};
      if (std::find(std::begin(silent), std::end(silent), rs) == std::end(silent))
        SendUserNotification(0x00011000u, rs);
      if (RFIDChip().settings.dataProcessingLevel == 1 && !Empty(file->ParsingNotifications))
        status = 0x83060000u + type;
    }
  }
  if (data == nullptr && channel != nullptr) {
    SendUserNotification(0x0001000Bu, channel->progress.load());
    reading.store(false);
  }
  r.ProcessTime += overall.Ms();
  r.Status = status;
  if (reportable) SendUserNotification(0x00100000u + type, 1);
  return r.Status;
}

// --- Close ---

namespace {

// Sizes of the host's packed field records (checked where they are seen).
constexpr size_t kTextRecordSize = 324;
constexpr size_t kGraphicRecordSize = 292;
constexpr size_t kOriginalRecordSize = 36;

// Appends the records of a file's field array {count, records}.
void AppendFields(RFIDSessionResults::FieldList& list, const void* array, size_t recordSize) {
  if (array == nullptr) return;
  uint32_t count = 0;
  const uint8_t* records = nullptr;
  std::memcpy(&count, array, sizeof count);
  std::memcpy(&records, static_cast<const uint8_t*>(array) + sizeof count, sizeof records);
  if (count == 0 || records == nullptr) return;
  list.records.insert(list.records.end(), records, records + count * recordSize);
  list.count += count;
}

void AddRaw(RFIDSessionResults& results, uint32_t kind, const TRFIDDataFile& file) {
  if (file.FileData.Data == nullptr || file.FileData.Length == 0) return;
  TDocBinaryField item{};
  item.FieldType = kind;
  item.Buf_Length = file.FileData.Length;
  item.Buffer = file.FileData.Data;
  results.rawData.push_back(item);
}

void AddFileFields(RFIDSessionResults& results, const TRFIDDataFile& file) {
  AppendFields(results.text, file.DocFields_Text, kTextRecordSize);
  AppendFields(results.graphics, file.DocFields_Graphics, kGraphicRecordSize);
  AppendFields(results.originals, file.DocFields_Originals, kOriginalRecordSize);
}

bool NoStructureItem(uint32_t type) {
  switch (type) {
    case 14: case 15: case 21: case 22: case 57: case 58: case 62: case 64: case 163: case 164: case 165: case 167:
    case 200: case 201: case 202:
      return true;
    default: return false;
  }
}

}  // namespace

uint32_t TRFIDThread::Session_Close(TRFID_Session_Access* record) {
  TRFIDLogScope scope(u"TRFIDThread::Session_Close()");
  if (record == nullptr) return RFID_Error_Failed;
  TRFID_Session_Access& r = *record;
  RFIDSessionResults& results = RFIDChip().results;
  // The channel's counters are those of the card a live session talks to.
  // A virtual session sends nothing to it: host data parsed into the live
  // record counts no bytes, and a record loaded from stored data keeps the
  // counts of its own reading.
  const bool liveSession = record == &RFIDChip().liveRecord && r.VirtualMode == 0;
  if (const TRFIDApduChannel* channel = liveSession ? Channel(*this) : nullptr) {
    r.TotalBytesSent = channel->bytesSent;
    r.TotalBytesReceived = channel->bytesReceived;
  }
  r.CurrentApplication = -1;
  r.SessionFlags &= static_cast<uint8_t>(~RFIDSession_Open);
  const bool compatibility = r.Preserved[0] != 0;
  if (compatibility) {
    RFIDAuthenticationInfo& summary = results.securitySummary.record;
    if (!RFIDSessionSummary_Fill(*this, r, summary)) return RFID_Error_Failed;
    rfidsession::AddBinaryResult(302, &summary, static_cast<uint32_t>(sizeof summary));
  } else {
    rfidsession::AddBinaryResult(701, &r, static_cast<uint32_t>(kRFIDSessionAccessPublicSize));
  }
  // A user-defined file goes out as its type plus its position among the
  // host's files; its bytes and reading time make the user-file totals.
  const void* hostUserFiles = RFIDChip().userDefinedFiles;
  uint32_t userBytes = 0, userTime = 0;
  auto kindOf = [&](const TRFIDDataFile& file) {
    if (file.Type < 1000 || hostUserFiles == nullptr) return file.Type;
    userBytes += file.FileData.Length;
    userTime += file.ReadingTime;
    return file.Type + RFIDUserFileIndex(hostUserFiles, file.FileID.Data, file.FileID.Length);
  };
  for (uint32_t i = 0; r.RootFiles != nullptr && i < r.RootFiles->Count; ++i) {
    const TRFIDDataFile* file = At<TRFIDDataFile>(r.RootFiles, i);
    if (file == nullptr) continue;
    AddRaw(results, kindOf(*file), *file);
    AddFileFields(results, *file);
    if ((file->Type == 300 || file->Type == 301 || file->Type == 704) && file->ParsedData != nullptr)
      rfidsession::AddBinaryResult(file->Type, file->ParsedData, 8);
  }
  const TRFIDApplication* passport = nullptr;
  RFIDSessionComRecord* passportCom = nullptr;
  for (uint32_t a = 0; r.Applications != nullptr && a < r.Applications->Count; ++a) {
    const TRFIDApplication* application = At<TRFIDApplication>(r.Applications, a);
    if (application == nullptr) continue;
    if (application->Type == 1 && passport == nullptr) passport = application;
    for (uint32_t f = 0; application->Files != nullptr && f < application->Files->Count; ++f) {
      const TRFIDDataFile* file = At<TRFIDDataFile>(application->Files, f);
      if (file == nullptr) continue;
      const uint32_t type = file->Type;
      const uint32_t kind = kindOf(*file);
      if (application->Type == 8 && type != 57 && type != 58 && type != 62 && type != 63 && type != 64) continue;
      AddRaw(results, kind, *file);
      AddFileFields(results, *file);
      if (file->ParsedData == nullptr || NoStructureItem(type)) continue;
      if (type == 23 || type == 150) {
        // EF.COM goes out as the host's record with each group's size and
        // reading time.
        auto com = std::make_unique<RFIDSessionComRecord>();
        if (RFIDComData_FromFile(*file, *application, com->com)) {
          rfidsession::AddBinaryResult(type, com.get(), 8);
          if (type == 23 && application == passport && passportCom == nullptr) passportCom = com.get();
          results.comRecords.push_back(std::move(com));
        }
      } else {
        rfidsession::AddBinaryResult(type, file->ParsedData, 8);
      }
    }
  }

  if (compatibility && passport != nullptr) RFIDSessionSummary_SetGroupStatuses(results.securitySummary.record, passport);
  RFIDCertificateTexts_Append(r, results.text.records, results.text.count);
  if (passportCom != nullptr) {
    passportCom->userFileBytes = userBytes;
    passportCom->userFileTime = userTime;
  }

  // Publish: raw data, image data, text data and original graphics; the
  // binary data container is kept up to date by AddBinaryResult.
  results.rawInfo.nFields = static_cast<uint32_t>(results.rawData.size());
  results.rawInfo.pArrayFields = results.rawData.data();
  RFIDResultContainer_SetData(0, &results.rawInfo, sizeof(TDocBinaryInfo));
  const struct {
    RFIDSessionResults::FieldList* list;
    int container;
  } lists[] = {{&results.graphics, 2}, {&results.text, 3}, {&results.originals, 4}};
  for (const auto& l : lists) {
    l.list->head.count = l.list->count;
    l.list->head.records = l.list->records.data();
    RFIDResultContainer_SetData(l.container, &l.list->head, sizeof l.list->head);
  }
  // The travel-credential package of the session's first ePassport
  // application: the close has already cleared the current application
  // (above), and an eDTC-PC application shares the ePassport identifier, so
  // the package is built from the first application of kind 1.
  std::vector<ChipPackageFile> packageFiles;
  std::vector<const ChipPackageFile*> packagePointers;
  if (passport != nullptr && passport->Files != nullptr) {
    for (uint32_t f = 0; f < passport->Files->Count; ++f)
      if (const TRFIDDataFile* file = At<TRFIDDataFile>(passport->Files, f))
        packageFiles.push_back({static_cast<int32_t>(file->Type), file->FileData.Length, file->FileData.Data});
    for (const ChipPackageFile& file : packageFiles) packagePointers.push_back(&file);
    const ChipPackageApplication package{kChipApplicationDocument, packagePointers.data(),
                                         static_cast<uint32_t>(packagePointers.size())};
    ChipDataPackageBytes(&package, results.dtcVc);
  }
  RFIDResultContainer_SetData(6, results.dtcVc.empty() ? nullptr : results.dtcVc.data(),
                              static_cast<uint32_t>(results.dtcVc.size()));
  if (RFIDLog_IsOn() && RFIDLogger != nullptr) {
    const std::string stars(57, '*');
    RFIDLogger->Write(u"");
    RFIDLogger->Write(RFIDUtils::ToWString(stars));
    RFIDLogger->Write(u"*** Time Stamp - " + RFIDUtils::TimeText());
    RFIDLogger->Write(RFIDUtils::ToWString(stars));
  }
  SendUserNotification(0x00020031u, reinterpret_cast<uintptr_t>(&r));
  return 1;
}
