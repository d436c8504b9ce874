// The scenario thread family: shared operations, the application steps of
// the reading thread and the reading scenario.
#include "RFIDSDKLib/session/rfid_scenario_thread.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"
#include <openssl/crypto.h>

namespace {

void Wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

constexpr uint32_t kNoChipDetected = 0x80010001u;
constexpr uint32_t kPcscFailed = 0x80020000u;
constexpr uint32_t kPcscFailedSCard = 0x80020006u;
constexpr uint32_t kHashCheckFailed = 0x83000031u;

const uint8_t kPassportAid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
const uint8_t kEidAid[] = {0xE8, 0x07, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x02};

template <typename T>
T* Item(const RFIDList* list, uint32_t index) {
  return static_cast<T*>(RFIDList_At(list, index));
}
uint32_t CountOf(const RFIDList* list) { return list != nullptr && list->Items != nullptr ? list->Count : 0; }

TRFIDAccessControlInfo* LastOfType(const TRFID_Session_Access* r, uint32_t type) {
  TRFIDAccessControlInfo* found = nullptr;
  for (uint32_t i = 0; r != nullptr && i < CountOf(r->AccessControls); ++i)
    if (auto* info = Item<TRFIDAccessControlInfo>(r->AccessControls, i); info && info->Type == type) found = info;
  return found;
}
TRFIDAccessControlInfo* FirstOfType(const TRFID_Session_Access* r, uint32_t type) {
  for (uint32_t i = 0; r != nullptr && i < CountOf(r->AccessControls); ++i)
    if (auto* info = Item<TRFIDAccessControlInfo>(r->AccessControls, i); info && info->Type == type) return info;
  return nullptr;
}
// Index of the first option of the version; -1 when none.
int32_t OptionOfVersion(const TRFIDAccessControlInfo* info, uint32_t version) {
  for (uint32_t i = 0; info != nullptr && i < CountOf(info->AccessControlOptions); ++i)
    if (auto* o = Item<TRFIDAccessControlOption>(info->AccessControlOptions, i); o && o->Version == version)
      return static_cast<int32_t>(i);
  return -1;
}

std::string TextOf(const RFIDBinaryData& data) {
  if (data.Data == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(data.Data), data.Length);
  return std::string(text.c_str());
}

// The children of an answer's root element by name; the default when
// missing or when the answer is not XML.
struct Answer {
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* root = nullptr;
  explicit Answer(const std::string& text) {
    if (doc.Parse(text.c_str(), text.size()) == tinyxml2::XML_SUCCESS) root = doc.RootElement();
  }
  const char* Text(const char* name) const {
    const tinyxml2::XMLElement* e = root != nullptr ? root->FirstChildElement(name) : nullptr;
    return e != nullptr ? e->GetText() : nullptr;
  }
  // A number in decimal, or in hexadecimal after "0x"; a leading zero is
  // no octal mark ("010" is ten).
  int32_t Int(const char* name, int32_t def) const {
    const char* t = Text(name);
    if (t == nullptr) return def;
    const bool hex = t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const char* digits = hex ? t + 2 : t;
    char* end = nullptr;
    const long long v = std::strtoll(digits, &end, hex ? 16 : 10);
    return end != digits ? static_cast<int32_t>(v) : def;
  }
  bool Flag(const char* name, bool def) const {
    const char* t = Text(name);
    if (t == nullptr) return def;
    if (std::strcmp(t, "true") == 0) return true;
    if (std::strcmp(t, "false") == 0) return false;
    return Int(name, def ? 1 : 0) != 0;
  }
  std::string String(const char* name, const std::string& def) const {
    const tinyxml2::XMLElement* e = root != nullptr ? root->FirstChildElement(name) : nullptr;
    if (e == nullptr) return def;
    const char* t = e->GetText();
    return t != nullptr ? t : "";
  }
};

struct Request {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* request;
  explicit Request(const char* type) {
    auto* root = doc.NewElement("SDK_Scenario_Step");
    doc.InsertEndChild(root);
    request = doc.NewElement("SDK_Request");
    request->SetAttribute("Type", type);
    root->InsertEndChild(request);
  }
  void Add(const char* name, int64_t value) { request->InsertNewChildElement(name)->SetText(value); }
  void Add(const char* name, const std::string& value) { request->InsertNewChildElement(name)->SetText(value.c_str()); }
  std::string Print() {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
  }
};

}  // namespace

RFIDEntryPoints RFIDLibraryEntryPoints() {
  RFIDEntryPoints e;
  e.LibraryVersion = rfid::LibraryVersion;
  e.Initialize = rfid::Initialize;
  e.Free = rfid::Free;
  e.SetCallbackFunc = rfid::SetCallbackFunc;
  e.ExecuteCommand = rfid::ExecuteCommand;
  e.CheckResult = rfid::CheckResult;
  e.CheckResultFromList = rfid::CheckResultFromList;
  return e;
}

TRFID_Thread_Base::~TRFID_Thread_Base() {
  if (!keyText_.empty()) Wipe(keyText_);
  if (!previousKey_.empty()) Wipe(previousKey_);
}

uint32_t TRFID_Thread_Base::Command(uint32_t code, intptr_t parameter, intptr_t result) {
  return entry.ExecuteCommand != nullptr ? entry.ExecuteCommand(code, parameter, result) : RFID_Error_NotAvailable;
}

bool TRFID_Thread_Base::SendStep(const std::string& request, std::string& answer, bool log, bool logAnswer) {
  RFIDChipState& chip = RFIDChip();
  if (log && RFIDLog_IsOn()) RFIDLog_Printf(0, nullptr, 0, "\n   XML Scenario Step (REQUEST):\n%s", request.c_str());
  const char* slot = request.c_str();
  if (chip.session) chip.session->SendUserNotification(0x00020020u, reinterpret_cast<uint64_t>(&slot));
  if (slot == nullptr) {
    answer.clear();
    return false;
  }
  answer = slot;
  if (log && RFIDLog_IsOn()) {
    if (logAnswer) RFIDLog_Printf(0, nullptr, 0, "\n   XML Scenario Step (RESPONSE):\n%s", answer.c_str());
  }
  return true;
}

uint32_t TRFID_Thread_Base::SetTerminal(const std::string& certificate) {
  TRFIDTerminalTypeRequest terminal{};
  TRFIDOptions& o = *options;
  if (o.GetTerminalManualConfig()) {
    terminal.TermType = static_cast<uint32_t>(o.GetCurrentTerminalType());
    const bool universal = o.GetUniversalAccessRights();
    auto on = [](const TRFIDDGSwitches* s, uint32_t group) {
      return s != nullptr && group >= 1 && group <= s->count && group <= s->bytes.size() && s->bytes[group - 1] != 0;
    };
    switch (terminal.TermType) {
      case 1:
        if (universal) {
          terminal.AuthReq |= 3;
        } else {
          if (on(o.Switches(1), 3)) terminal.AuthReq |= 1;
          if (on(o.Switches(1), 4)) terminal.AuthReq |= 2;
        }
        break;
      case 2:
        if (universal) {
          terminal.AuthReq |= 0x3FFFFFFu;
          terminal.AuthReq2 |= 0xFF;
        } else {
          for (uint32_t n = 1; n <= 21; ++n)
            if (on(o.Switches(2), n) || n == 14 || n == 15 || n == 16) terminal.AuthReq |= 1u << (n - 1);
          const bool writes[] = {o.GetAuthorized_Write_DG17(), o.GetAuthorized_Write_DG18(), o.GetAuthorized_Write_DG19(),
                                 o.GetAuthorized_Write_DG20(), o.GetAuthorized_Write_DG21()};
          for (int i = 0; i < 5; ++i)
            if (writes[i]) terminal.AuthReq |= 0x200000u << i;
          const bool rights[] = {o.GetAuthorized_Install_QCert(),      o.GetAuthorized_Install_Cert(),
                                 o.GetAuthorized_PIN_Managment(),      o.GetAuthorized_CAN_Allowed(),
                                 o.GetAuthorized_PrivilegedTerminal(), o.GetAuthorized_RestrictedIdentification(),
                                 o.GetAuthorized_Verify_CommunityID(), o.GetAuthorized_Verify_Age()};
          for (int i = 0; i < 8; ++i)
            if (rights[i]) terminal.AuthReq2 |= 1u << i;
        }
        break;
      case 3:
        if (universal) {
          terminal.AuthReq |= 3;
        } else {
          if (o.GetAuthorized_ST_Signature()) terminal.AuthReq |= 2;
          if (o.GetAuthorized_ST_QSignature()) terminal.AuthReq |= 1;
        }
        break;
      default: break;
    }
  } else if (!certificate.empty()) {
    terminal.CertificateFile = certificate.c_str();
  }
  return Command(RFID_Command_Session_SetTerminalType, reinterpret_cast<intptr_t>(&terminal), SessionHandle());
}

uint32_t TRFID_Thread_Base::SetAccessKey(uint32_t accessType, std::string& key) {
  TRFIDOptions& o = *options;
  TRFIDAccessKeyRequest request{};
  const int32_t password = o.GetCurrentPACEPasswordType();
  std::string next = key;
  if (accessType == 1) {
    request.AccessType = 1;
    request.KeyType = password == 6 || password == 7 ? static_cast<uint32_t>(password) : 1u;
    request.CheckFullKeyMatching = o.GetFullMRZMatching() ? 1 : 0;
    next = password == 6 ? o.GetPassword() : o.GetMRZ();
  } else if (accessType == 2) {
    request.AccessType = 2;
    request.KeyType = static_cast<uint32_t>(password);
    if (password == 1 || password == 7) next = o.GetMRZ();
    else if (password >= 2 && password <= 5) next = o.GetPassword();
    request.CheckFullKeyMatching = o.GetFullMRZMatching() ? 1 : 0;
  } else if (accessType == 0 && password == 5) {
    request.AccessType = 0;
    request.KeyType = 5;
    request.CheckFullKeyMatching = static_cast<uint32_t>(o.GeteSignPIN_Index());
    next = o.GetPassword();
  }
  if (!key.empty()) Wipe(key);
  key = std::move(next);
  request.KeyLength = static_cast<uint32_t>(key.size());
  request.Key = key.empty() ? nullptr : reinterpret_cast<const uint8_t*>(key.data());
  return Command(RFID_Command_Session_SetAccessKey, reinterpret_cast<intptr_t>(&request), SessionHandle());
}

TRFID_Thread_Base::Class TRFID_Thread_Base::ClassifyResult(uint32_t& result) {
  if (cardLost && result != 1) return Class::Stop;
  if (result == RFID_LAYER6_SECURITY_MANAGER) {
    if (options->GetCompatibilityMode()) return Class::Stop;
    RequestAccessKey();
    if (answered) return Class::Restart;
    result = RFID_Error_PCSC_OperationCancelled;
    return Class::Stop;
  }
  if (result == kNoChipDetected) return Class::Stop;
  if (result == RFID_Error_PCSC_ExtLe_Failed) {
    transferBufferReset = true;
    return Class::Restart;
  }
  // Secure-messaging failures end the reading, a lost session included:
  // nothing after it would be authentic.
  if (result == kPcscFailed || result == RFID_Error_PCSC_OperationCancelled || result == kPcscFailedSCard ||
      (result >= 0x86000100u && result <= 0x86000103u) || (result >= 0x86000200u && result <= RFID_LAYER6_SM_SESSION_LOST))
    return Class::Stop;
  if (result == 1) return Class::Continue;
  return Class::Failure;
}

int TRFID_Thread_Base::PerformPACE(uint32_t& result) {
  TRFIDOptions& o = *options;
  if (!o.Getpace_option_requested()) {
    o.SetCurrentACType(2);
    RequestACOptionSelection();
    if (!answered) {
      result = RFID_Error_PCSC_OperationCancelled;
      return 3;
    }
    o.Setpace_option_requested(true);
  }
  const RFIDAccessControlSelection pace{static_cast<uint32_t>(o.GetCurrentACOptionIdx()),
                                        o.Getpwd_management_action() == 6 ? 1u : 0u};
  result = AccessControl(2, &pace);
  if (result == 1) {
    if (o.Getpwd_management_action() != 6) return 1;
    o.Setpwd_management_action(0);
    o.SetCurrentPACEPasswordType(3);
    blockedPasses &= static_cast<uint8_t>(~0x08);
    return 4;
  }
  const bool passwordTrouble = result == RFID_LAYER6_PWD_DEACTIVATED || result == RFID_LAYER6_PWD_BLOCKED ||
                               result == RFID_LAYER6_PWD_SUSPENDED ||
                               (result >= RFID_LAYER6_PWD_BLOCKED_2 && result <= RFID_LAYER6_PWD_SUSPENDED_2) ||
                               (result & 0xFFFFFFF0u) == RFID_LAYER6_PWD_FAILED || result == RFID_LAYER6_SECURITY_MANAGER;
  if (!passwordTrouble) return 3;
  o.Setpwd_management_status(static_cast<int32_t>(result));
  o.Setpwd_post_action(0);
  RequestKeyManagement();
  if (!answered) {
    result = RFID_Error_PCSC_OperationCancelled;
    return 3;
  }
  switch (o.Getpwd_post_action()) {
    case 3:
      o.Setpwd_management_action(6);
      o.SetCurrentPACEPasswordType(2);
      break;
    case 4:
      o.Setpwd_management_action(5);
      if (blockedPasses & 0x04) {
        o.SetCurrentPACEPasswordType(4);
        o.SetCurrentTerminalType(4);
      } else {
        o.SetCurrentPACEPasswordType(2);
      }
      break;
    case 5:
      o.Setpwd_management_action(3);
      o.SetCurrentPACEPasswordType(2);
      break;
    default: break;
  }
  o.Setkey_requested(false);
  return 2;
}

bool TRFID_Thread_Base::ChooseOption(int32_t type, int32_t index) {
  TRFIDOptions& o = *options;
  o.SetCurrentACOptionIdx(index);
  o.SetCurrentACType(type);
  RequestACOptionSelection();
  if (answered) return true;
  lastResult = RFID_Error_PCSC_OperationCancelled;
  return false;
}

bool TRFID_Thread_Base::PrepareCAAndPerformTA(bool auxiliary, bool firstTAOption) {
  TRFIDOptions& o = *options;
  if (!ChooseOption(3, 0)) return false;
  const RFIDAccessControlSelection prepare{static_cast<uint32_t>(o.GetCurrentACOptionIdx()), 1};
  lastResult = AccessControl(3, &prepare);
  if (lastResult != 1) return false;
  if (firstTAOption) o.SetCurrentACOptionIdx(0);
  o.SetCurrentACType(4);
  RequestACOptionSelection();
  if (!answered) {
    lastResult = RFID_Error_PCSC_OperationCancelled;
    return false;
  }
  lastResult = TerminalAuthentication(auxiliary);
  return lastResult == 1;
}

TRFID_Thread_Base::KeyStep TRFID_Thread_Base::SetKeyAndPerformPACE(bool usePace, int& pace) {
  TRFIDOptions& o = *options;
  // After PACE with the CAN that resumes the PIN the key is asked by the
  // conditions alone: the answer held the CAN, the PIN comes next.
  bool resumed = false;
  for (;;) {
    const bool skipAsk = !resumed && o.Getkey_requested() && o.GetAlwaysAskForMRZ();
    resumed = false;
    if (!skipAsk && (o.GetAlwaysAskForMRZ() || lastResult == RFID_Error_Session_AccessKey_IncorrectData ||
                     o.Getpwd_post_action() != 0)) {
      BeforeKeyRequest();
      RequestAccessKey();
      o.Setkey_requested(true);
      if (!answered) {
        lastResult = RFID_Error_PCSC_OperationCancelled;
        return KeyStep::End;
      }
    }
    lastResult = SetAccessKey(usePace ? 2 : 1, keyText_);
    sameKey_ = !keyText_.empty() && keyText_ == previousKey_;
    previousKey_ = keyText_;
    if (lastResult == RFID_Error_Session_AccessKey_IncorrectData && !o.Getkey_requested()) continue;
    if (lastResult != 1) return KeyStep::End;
    if (!usePace) return KeyStep::Done;
    pace = PerformPACE(lastResult);
    if (pace == 1) return KeyStep::Done;
    if (pace == 4) {
      resumed = true;
      continue;
    }
    return pace == 5 ? KeyStep::StartOver : KeyStep::PaceFailed;
  }
}

bool TRFID_Thread_Base::IsPACEWithChipAuthMapping() const {
  const TRFIDAccessControlInfo* pace = FirstOfType(session, 2);
  if (pace == nullptr) return false;
  const auto* option = Item<TRFIDAccessControlOption>(pace->AccessControlOptions, pace->ActiveOptionIdx);
  if (option == nullptr) return false;
  const std::string oid = TextOf(option->Data2);
  return oid == "0.4.0.127.0.7.2.2.4.6.2" || oid == "0.4.0.127.0.7.2.2.4.6.3" || oid == "0.4.0.127.0.7.2.2.4.6.4";
}

// --- Steps ---

const TRFIDAccessControlInfo* TRFID_Thread_Base::FirstControl(uint32_t type) const { return FirstOfType(session, type); }
const TRFIDAccessControlInfo* TRFID_Thread_Base::LastControl(uint32_t type) const { return LastOfType(session, type); }
int32_t TRFID_Thread_Base::OptionIndexOfVersion(const TRFIDAccessControlInfo* info, uint32_t version) {
  return OptionOfVersion(info, version);
}

int TRFID_Thread_Base::PendingPasswordWork() {
  TRFIDOptions& o = *options;
  const int32_t action = o.Getpwd_management_action();
  if (action != 5 && action != 3) return 0;
  lastResult = Command(action == 5 ? RFID_Command_Session_Password_UnblockPIN : RFID_Command_Session_Password_ActivatePIN,
                       0, SessionHandle());
  if (lastResult != 1) return 2;
  o.SetCurrentPACEPasswordType(3);
  blockedPasses &= static_cast<uint8_t>(~0x08);
  if (action == 5) o.SetCurrentTerminalType(o.GetTerminalType());
  return 1;
}

TRFID_Thread_Base::Step TRFID_Thread_Base::Judge(uint32_t rc) {
  lastResult = rc;
  switch (ClassifyResult(lastResult)) {
    case Class::Continue: return Step::Go;
    case Class::Failure: return Step::Fail;
    case Class::Stop: return Step::End;
    case Class::Restart: return !sameKey_ || transferBufferReset ? Step::Restart : Step::End;
  }
  return Step::End;
}

uint32_t TRFID_Thread_Base::ReadFile(const uint8_t* id, uint32_t length) {
  const TRFIDFileIdentifier file{id, length, 1, 1, 0};
  return Command(RFID_Command_Session_ReadFile, reinterpret_cast<intptr_t>(&file), SessionHandle());
}

uint32_t TRFID_Thread_Base::SelectApplication(const uint8_t* aid, uint32_t length) {
  std::vector<uint8_t> request(4 + length);
  std::memcpy(request.data(), &length, 4);
  std::memcpy(request.data() + 4, aid, length);
  return Command(RFID_Command_Session_SelectApplication, reinterpret_cast<intptr_t>(request.data()), SessionHandle());
}

uint32_t TRFID_Thread_Base::AccessControl(uint32_t type, const void* parameters) {
  const TRFIDAccessControlRequest request{type, parameters};
  return Command(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&request), SessionHandle());
}

uint32_t TRFID_Thread_Base::TerminalAuthentication(bool auxiliary, bool staticBinding) {
  TRFIDOptions& o = *options;
  RFIDTAParams params;
  params.OptionIndex = o.GetCurrentACOptionIdx();
  params.Mode = o.GetOnlineTA() ? 1 : 0;
  params.StaticBinding = staticBinding ? 1 : 0;
  // The block's records point at these until the procedure returns.
  std::vector<uint8_t> communityId, dateOfBirth, dateOfExpiry;
  auto record = [](const std::vector<uint8_t>& bytes) {
    return RFIDBinaryData{0, 0, static_cast<uint32_t>(bytes.size()),
                          bytes.empty() ? nullptr : const_cast<uint8_t*>(bytes.data())};
  };
  if (auxiliary) {
    if (o.GetAuxVerification_CommunityID()) {
      // Two hexadecimal digits and a separator a byte, the last separator
      // may be missing.
      std::string text = o.GetAuxVerification_CommunityID_Data();
      while (text.size() % 3 != 0) text += ' ';
      ParseHexByteList(text, communityId);
    }
    if (o.GetAuxVerification_DateOfBirth()) {
      const std::string text = o.GetAuxVerification_DateOfBirth_Data();
      dateOfBirth.assign(text.begin(), text.end());
      dateOfBirth.push_back(0);
    }
    if (o.GetAuxVerification_DateOfExpiry()) {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      char today[9];
      std::snprintf(today, sizeof today, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
      dateOfExpiry.assign(today, today + 8);
      dateOfExpiry.push_back(0);
    }
  }
  params.CommunityId = record(communityId);
  params.DateOfBirth = record(dateOfBirth);
  params.DateOfExpiry = record(dateOfExpiry);
  return AccessControl(4, &params);
}

uint32_t TRFID_Thread_Base::CheckSecurityObjects(int32_t applicationType) {
  for (uint32_t i = 0; session != nullptr && i < CountOf(session->SecurityObjects); ++i) {
    const auto* object = Item<TRFIDSecurityObject>(session->SecurityObjects, i);
    if (object == nullptr) continue;
    if (applicationType >= 0) {
      const TRFIDDataFile* file = object->FileReference;
      if (file == nullptr || file->Application == nullptr ||
          file->Application->Type != static_cast<uint32_t>(applicationType))
        continue;
    }
    for (uint32_t s = 0; s < CountOf(object->SignerInfos); ++s) {
      const auto* signer = Item<RFIDSignerInfoEx>(object->SignerInfos, s);
      if (signer == nullptr) continue;
      uint32_t checked;
      std::memcpy(&checked, &signer->PA_Status, sizeof checked);
      if (checked != RFID_Error_NotPerformed) continue;
      uint8_t request[48] = {};
      std::memcpy(request, &i, 4);
      std::memcpy(request + 4, &s, 4);
      const uint32_t rc = Command(RFID_Command_Session_PA_CheckSO, reinterpret_cast<intptr_t>(request), SessionHandle());
      if (rc != 1) return rc;
    }
  }
  return 1;
}

// The file checks after a read: every read file of the application that is
// not checked yet.
uint32_t TRFID_Thread_Base::CheckFiles(uint32_t applicationType) {
  if (!options->GetPassiveAuth() || session == nullptr) return 1;
  const int32_t index = session->IndexOfApplication(static_cast<int32_t>(applicationType));
  const auto* app = index < 0 ? nullptr : Item<TRFIDApplication>(session->Applications, static_cast<uint32_t>(index));
  for (uint32_t f = 0; app != nullptr && f < CountOf(app->Files); ++f) {
    auto* file = Item<TRFIDDataFile>(app->Files, f);
    if (file == nullptr || file->PA_Status != RFID_Error_NotPerformed || file->ReadingStatus != 1) continue;
    const uint32_t rc = Command(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(file), SessionHandle());
    if (rc == kHashCheckFailed && Strict()) {
      // The failure ends the reading and is its result.
      lastResult = rc;
      return rc;
    }
  }
  return 1;
}

int TRFID_Thread_Base::ReadUserFiles(uint32_t applicationType) {
  const uint32_t keptResult = lastResult;
  const uint32_t keptStatus = session != nullptr ? session->Status : 0;
  const int32_t keptApplication = session != nullptr ? session->CurrentApplication : -1;
  auto leave = [&](Class c) { return c == Class::Restart ? 1 : 2; };
  for (const TRFIDUserFile& file : options->userFiles) {
    if ((file.type & 0xFFFFu) != applicationType || !file.read) continue;
    std::vector<std::vector<uint8_t>> path;
    ParseHexByteGroups(file.identifier, path);
    bool moved = false;
    for (size_t i = 0; i < path.size(); ++i) {
      const std::vector<uint8_t>& element = path[i];
      const bool last = i + 1 == path.size();
      const TRFIDFileSelectRequest select{element.data(), static_cast<uint32_t>(element.size()),
                                          last ? static_cast<int32_t>(file.type >> 16) : 5, file.sm ? 1u : 0u};
      uint32_t rc = Command(RFID_Command_Session_SelectFile, reinterpret_cast<intptr_t>(&select), SessionHandle());
      Class c = ClassifyResult(rc);
      if (c == Class::Restart || c == Class::Stop) return leave(c);
      if (rc != 1) break;
      if (!last) {
        if (applicationType != 0 || (element.size() >= 2 && !(element[0] == 0x3F && element[1] == 0x00)))
          moved = true;
        continue;
      }
      const TRFIDFileIdentifier read{element.data(), static_cast<uint32_t>(element.size()), 0, file.sm ? 1u : 0u,
                                     file.length};
      rc = Command(RFID_Command_Session_ReadFile, reinterpret_cast<intptr_t>(&read), SessionHandle());
      c = ClassifyResult(rc);
      if (c == Class::Restart || c == Class::Stop) return leave(c);
    }
    if (moved) {
      static const uint8_t kEsign[] = {0xA0, 0x00, 0x00, 0x01, 0x67, 0x45, 0x53, 0x49, 0x47, 0x4E};
      static const uint8_t kEdl[] = {0xA0, 0x00, 0x00, 0x04, 0x56, 0x45, 0x44, 0x4C, 0x2D, 0x30, 0x31};
      const TRFIDApplication* before =
          session != nullptr && keptApplication >= 0
              ? Item<TRFIDApplication>(session->Applications, static_cast<uint32_t>(keptApplication))
              : nullptr;
      const uint32_t kind = before != nullptr ? before->Type : applicationType;
      uint32_t rc = 1;
      if (kind == 1 || kind == 8) rc = SelectApplication(kPassportAid, sizeof kPassportAid);
      else if (kind == 2) rc = SelectApplication(kEidAid, sizeof kEidAid);
      else if (kind == 3) rc = SelectApplication(kEsign, sizeof kEsign);
      else if (kind == 4) rc = SelectApplication(kEdl, sizeof kEdl);
      if (rc != 1) break;
    }
  }
  lastResult = keptResult;
  if (session != nullptr) session->Status = keptStatus;
  return 0;
}

// --- The reading scenario ---

void TRFID_Thread_Base::Execute() {
  if (entry.ExecuteCommand == nullptr) {
    scenarioResult = RFID_Error_NotAvailable;
    return;
  }
  TRFIDOptions& o = *options;
  threadId = std::hash<std::thread::id>{}(std::this_thread::get_id());
  wishPassport_ = o.IsAnyDGEnabled(1) && o.GetRead_ePassport();
  wishDtc_ = o.IsAnyDGEnabled(8) && o.GetRead_DTC();
  wishId_ = o.IsAnyDGEnabled(2) && o.GetRead_eID();
  wishDl_ = o.IsAnyDGEnabled(4) && o.GetRead_eDL();
  wishUser_ = !o.userFiles.empty() && o.GetRead_User();
  userFilesIn_ = 0;
  for (const TRFIDUserFile& file : o.userFiles) {
    const uint32_t type = file.type & 0xFFFFu;
    if (type == 1 || type == 2 || type == 4) {
      userFilesIn_ = type;
      break;
    }
  }
  terminalCertificate_ = RFIDUtils::ToUtf8String(o.GetTerminalCertificate());
  o.SetCurrentPACEPasswordType(o.GetPACEPasswordType());
  o.SetCurrentTerminalType(o.GetTerminalType());
  openFlags_ = (o.GetRead_LDS2() ? 4u : 0u) | (o.GetCompatibilityMode() ? 1u : 0u);
  session = nullptr;
  transferBufferReset = false;
  o.Setkey_requested(false);
  o.Setpace_option_requested(false);
  o.SetCurrentACOptionIdx(0);

  Round round = Round::StartOver;
  while (round != Round::End) {
    if (round == Round::StartOver) {
      o.Setpwd_post_action(0);
      o.Setpwd_management_action(0);
      blockedPasses = 0;
    }
    round = RunRound();
  }

  scenarioResult = lastResult;
  if (triedBac_) o.SetBaseSMProcedure(2);
  if (session != nullptr) {
    if (o.GetPassiveAuth()) Command(RFID_Command_Session_PA_CrossCheck, 0, SessionHandle());
    Command(RFID_Command_Session_Close, o.GetManualChipDetection() ? -1 : 0, SessionHandle());
  }
  OnFinalStep();
}

TRFID_Thread_Base::Round TRFID_Thread_Base::RunRound() {
  TRFIDOptions& o = *options;
  cardLost = false;
  sameKey_ = false;
  if (session != nullptr && (session->CardProperties.Support_4 != 0 || session->CardProperties.RFID_Type == 0)) {
    Command(RFID_Command_Session_Close, -3, SessionHandle());
    session = nullptr;
  }
  Command(RFID_Command_Set_Processing_Amendment, 0, 0);
  bool proceedMark = false;
  for (const std::string& text : o.amendments) {
    Command(RFID_Command_Set_Processing_Amendment, reinterpret_cast<intptr_t>(text.c_str()), 0);
    proceedMark |= text == "ProceedAnyway";
  }
  proceedAnyway_ = proceedMark && !Strict();
  if (transferBufferReset) Command(RFID_Command_SetTransferBufferSize, 0, 0);
  passportStates_.assign(o.passportDGs.count + 1, 0);
  idStates_.assign(o.idDGs.count + 1, 0);
  dtcStates_.assign(o.dtcDGs.count + 1, 0);
  licenceStates_.assign(o.licenceDGs.count + 1, 0);
  if (o.GetBaseSMProcedure() == 1)
    Command(RFID_Command_Set_Processing_Amendment, reinterpret_cast<intptr_t>("SkipCardAccess"), 0);

  // Card access given as Base64: the opening takes it as EF.CardAccess.
  std::vector<uint8_t> cardAccess;
  const std::string encoded = o.GetCardAccess();
  TRFIDHostDataBlock block{};
  intptr_t cell = 0;
  if (!encoded.empty()) {
    cardAccess.resize(encoded.size());
    uint32_t size = static_cast<uint32_t>(cardAccess.size());
    if (RFIDUtils::Base64DecodeStd(encoded, cardAccess.data(), &size) && size != 0) {
      block = {cardAccess.data(), size};
      cell = reinterpret_cast<intptr_t>(&block);
    }
  }
  lastResult = Command(RFID_Command_Session_Open, openFlags_, reinterpret_cast<intptr_t>(&cell));
  session = reinterpret_cast<TRFID_Session_Access*>(cell);
  if (lastResult != 1 || session == nullptr) return Round::End;
  answered = false;
  cardLost = false;
  o.Setpwd_management_status(1);

  const bool iso4 = session->CardProperties.Support_4 != 0 || session->CardProperties.RFID_Type == 0;
  lastResult = SetTerminal(terminalCertificate_);
  if (lastResult != 1) return Round::End;
  const uint32_t termType = session->Session_terminal.TermType;
  if (iso4) {
    bool passport = wishPassport_ && termType == 1, id = wishId_ && (termType == 1 || termType == 2);
    bool dtc = wishDtc_ && termType == 1, dl = wishDl_ && termType == 1;
    const bool user = wishUser_ && termType == 1;
    if (session->AccessControls == nullptr) return Round::End;
    const bool paceOffered = FirstOfType(session, 2) != nullptr;
    const TRFIDAccessControlInfo* dtcInfo = LastOfType(session, 11);
    const bool dtcAllowed = dtcInfo != nullptr && dtcInfo->Status == 1;
    const bool usePace = paceOffered && (o.GetBaseSMProcedure() == 2 || o.GetAuthProcType() == 3);
    if (!usePace) blockedPasses |= 0x04;
    int procedure = termType == 4 ? 0 : o.GetAuthProcType();
    if (procedure == 3 && !usePace) procedure = 2;
    if (procedure == 3) {
      const bool v2 = OptionOfVersion(FirstOfType(session, 3), 2) >= 0 && OptionOfVersion(FirstOfType(session, 4), 2) >= 0;
      if (!v2 || dtc) procedure = 2;
    }
    lastResult = Command(RFID_Command_Session_SetProcedureType, procedure, SessionHandle());
    if (lastResult != 1) return Round::End;

    int pace = 0;
    switch (SetKeyAndPerformPACE(usePace, pace)) {
      case KeyStep::Done:
        break;
      case KeyStep::End:
        return Round::End;
      case KeyStep::StartOver:
        return Round::StartOver;
      case KeyStep::PaceFailed:
        if (std::find(o.amendments.begin(), o.amendments.end(), "TryBACAfterPACE") != o.amendments.end() && !triedBac_) {
          // Opt-in fallback, recorded as a finding of the reading.
          RFIDChip().session->SendUserNotification(0x00011000u, lastResult);
          o.SetBaseSMProcedure(1);
          triedBac_ = true;
          return Round::Restart;
        }
        // A restart with the key that just failed would fail the same way
        // for ever (an application that leaves the key step unchanged).
        return pace == 2 && !sameKey_ ? Round::Restart : Round::End;
    }

    bool caDone = false, taDone = false;
    if (procedure == 3) {
      // The general procedure: chip authentication prepared, terminal
      // authentication, then the chip's signed security data.
      if (!PrepareCAAndPerformTA(termType == 2, true)) return Round::End;
      taDone = true;
      const uint8_t cardSecurity[] = {0x01, 0x1D};
      const Step s = Judge(ReadFile(cardSecurity, 2));
      if (s == Step::Restart) return Round::Restart;
      if (s == Step::End) return Round::End;
      // An inspection system or a privileged terminal also reads the
      // chip-individual security data; a refusal does not end the reading.
      if (termType == 1 || (session->Session_terminal.AuthReq2 & 0x10) != 0) {
        const uint8_t chipSecurity[] = {0x01, 0x1B};
        const Step c = Judge(ReadFile(chipSecurity, 2));
        if (c == Step::Restart) return Round::Restart;
        if (c == Step::End) return Round::End;
        lastResult = 1;
      }
      if (s == Step::Fail) procedure = 2;
    } else if (procedure == 2 && usePace && IsPACEWithChipAuthMapping()) {
      const uint8_t cardSecurity[] = {0x01, 0x1D};
      const Step s = Judge(ReadFile(cardSecurity, 2));
      if (s == Step::Restart) return Round::Restart;
      if (s == Step::End) return Round::End;
    }
    if (o.GetPassiveAuth()) {
      lastResult = CheckSecurityObjects();
      if (lastResult != 1) return Round::End;
    }
    if (procedure == 3) {
      const RFIDAccessControlSelection complete{static_cast<uint32_t>(o.GetCurrentACOptionIdx()), 0};
      lastResult = AccessControl(3, &complete);
      if (lastResult != 1) return Round::End;
      caDone = true;
    }
    if (const int work = PendingPasswordWork(); work != 0) return work == 1 ? Round::StartOver : Round::End;
    if (!(procedure == 3 && o.GetAuthProcType() == 3)) id = false;
    if (!dtcAllowed) dtc = false;
    if ((!passport && !id && !dl && !dtc && !user) || (termType != 1 && termType != 2)) return Round::End;

    // Restricted identification, once the record showed it not performed
    // and the sector keys are given.
    if (const TRFIDAccessControlInfo* riInfo = LastOfType(session, 6);
        riInfo != nullptr && riInfo->Status == RFID_Error_NotPerformed)
      riNotPerformed_ = true;
    if (riNotPerformed_ && o.GetPerform_RestrictedIdentification()) {
      const std::string sector1 = RFIDUtils::ToUtf8String(o.GetSectorPKCertificate1());
      const std::string sector2 = RFIDUtils::ToUtf8String(o.GetSectorPKCertificate2());
      if (!sector1.empty() || !sector2.empty()) {
        if (!ChooseOption(6, 0)) return Round::End;
        RFIDRIParams ri;
        ri.OptionIndex = o.GetCurrentACOptionIdx();
        ri.SectorKey1File = sector1.c_str();
        ri.SectorKey2File = sector2.c_str();
        lastResult = AccessControl(6, &ri);
        if (lastResult != 1 && Strict()) return Round::End;
      }
    }

    // The auxiliary data sent with terminal authentication, verified by
    // the chip.
    if (termType == 2) {
      const bool kinds[] = {o.GetAuxVerification_DateOfBirth(), o.GetAuxVerification_DateOfExpiry(),
                            o.GetAuxVerification_CommunityID()};
      for (int kind = 1; kind <= 3; ++kind) {
        if (!kinds[kind - 1]) continue;
        lastResult = Command(RFID_Command_Session_Verify, kind, SessionHandle());
        if (lastResult != 1 && Strict()) return Round::End;
      }
    }

    // User files: 0 read on, else the round ends (restarted by the key rule).
    auto userFiles = [&](uint32_t type, Round& next) {
      const int c = ReadUserFiles(type);
      next = c == 1 && (!sameKey_ || transferBufferReset) ? Round::Restart : Round::End;
      return c == 0;
    };
    Round next = Round::End;
    if (user && !userFiles(0, next)) return next;
    if (dtc) {
      // The eDTC-PC shares the ePassport identifier and is read in its place.
      const Round r = ReadDtc(procedure, caDone);
      if (r != Round::Next) return r;
    } else if (passport || (user && userFilesIn_ == 1)) {
      bool passportSelected = true;
      const Round r = ReadPassport(passport, procedure, caDone, taDone, passportSelected);
      // Next: the ePassport is done, whatever its last result (a failed
      // terminal authentication of the guarded groups); End goes on only
      // with the last result 1.
      if (r == Round::Restart || (r == Round::End && lastResult != 1)) return r;
      // The host's files of the ePassport are read also after an EF.COM
      // that could not be read: they are named by the host, not by EF.COM.
      if (user && passportSelected && !userFiles(1, next)) return next;
    }
    // The eID is entered only when wished: host files marked for it alone
    // would find no eID application (it is never selected then) and end
    // the reading before the driving licence.
    if (id) {
      bool eidSelected = true;
      const Round r = ReadEid(eidSelected);
      if (r != Round::End || lastResult != 1) return r;
      // A failed selection goes on with the driving licence: the host's
      // eID files would be read from whatever application is selected.
      if (user && eidSelected && !userFiles(2, next)) return next;
    }
    bool licenceSelected = true;
    if (dl) {
      const Round r = ReadLicence(procedure, caDone, taDone, licenceSelected);
      if (r != Round::Next) return r;
    }
    if (user && licenceSelected && !userFiles(4, next)) return next;
  }

  ReadMemories();
  return Round::End;
}

// The ePassport application; Round::End with last result 1 and Round::Next
// go on.
TRFID_Thread_Base::Round TRFID_Thread_Base::ReadPassport(bool wished, int& procedure, bool& caDone, bool& taDone,
                                                         bool& selected) {
  TRFIDOptions& o = *options;
  const uint32_t status = session->Status;
  selected = true;
  Step s = Judge(SelectApplication(kPassportAid, sizeof kPassportAid));
  if (s == Step::Restart) return Round::Restart;
  if (s == Step::End) return Round::End;
  // A chip without the ePassport application (a driving licence, say) is
  // read on with its other applications.
  if (s == Step::Fail) {
    selected = false;
    return GoOnWithout(status) ? Round::Next : Round::End;
  }
  // Only the host's files: an earlier failure that did not end the reading
  // does not keep them from being read.
  if (!wished) {
    passportStates_.assign(passportStates_.size(), 0);
    return Round::Next;
  }
  for (uint32_t n = 1; n < passportStates_.size(); ++n)
    passportStates_[n] = n - 1 < o.passportDGs.bytes.size() && o.passportDGs.bytes[n - 1] != 0 ? 1 : 0;
  if (o.GetPassiveAuth()) {
    const uint8_t sod[] = {0x01, 0x1D};
    s = Judge(ReadFile(sod, 2));
    if (s == Step::Restart) return Round::Restart;
    if (s == Step::End || (s == Step::Fail && Strict())) return Round::End;
    const uint32_t rc = CheckSecurityObjects();
    if (rc != 1 && Strict()) {
      lastResult = rc;
      return Round::End;
    }
  }
  const uint8_t com[] = {0x01, 0x1E};
  s = Judge(ReadFile(com, 2));
  if (s == Step::Restart) return Round::Restart;
  if (s == Step::End) return Round::End;
  if (s == Step::Fail) {
    if (Strict()) return Round::End;
    // Without the directory no group is known: the reading goes on with
    // the other applications, the failed read staying its last result.
    if (!proceedAnyway_) return Round::Next;
  }
  const int32_t index = session->IndexOfApplication(1);
  const auto* app = index < 0 ? nullptr : Item<TRFIDApplication>(session->Applications, static_cast<uint32_t>(index));
  if (app == nullptr) return Round::End;
  // The groups the directory lists are present.
  for (uint32_t f = 0; f < CountOf(app->Files); ++f) {
    const auto* file = Item<TRFIDDataFile>(app->Files, f);
    if (file == nullptr || file->Type != 700) continue;
    const auto* listed = static_cast<const RFIDList*>(file->ParsedData);
    for (uint32_t i = 0; i < CountOf(listed); ++i) {
      const uint32_t type = static_cast<uint32_t>(listed->Items[i]);
      if (type >= 1 && type < passportStates_.size() && passportStates_[type] == 1) passportStates_[type] = 2;
    }
  }
  auto readGroup = [&](uint32_t n) -> Step {
    const uint8_t id[] = {0x01, static_cast<uint8_t>(n)};
    return Judge(ReadFile(id, 2));
  };
  if (passportStates_.size() > 14 && passportStates_[14] == 2) {
    s = readGroup(14);
    if (s == Step::Restart) return Round::Restart;
    if (s == Step::End) return Round::End;
    if (s == Step::Fail && procedure == 2) procedure = 1;
    if (CheckFiles(1) != 1) return Round::End;
    passportStates_[14] = 3;
  }
  int32_t taIndex = 0;
  if (procedure == 2) {
    const TRFIDAccessControlInfo* ca = LastOfType(session, 3);
    int32_t caIndex = OptionOfVersion(ca, 1);
    taIndex = std::max(0, OptionOfVersion(LastOfType(session, 4), 1));
    if (caIndex < 0) {
      if (IsPACEWithChipAuthMapping()) caIndex = 0;
      else procedure = 1;
    }
    // A refused choice ends the reading; a failed authentication only
    // without proceed-anyway mode.
    if (procedure == 2 && !ChipAuthentication(caIndex, caDone) && (!answered || !proceedAnyway_)) return Round::End;
  }
  if (passportStates_.size() > 15 && passportStates_[15] == 2) {
    s = readGroup(15);
    if (s == Step::Restart) return Round::Restart;
    if (s == Step::End || (s == Step::Fail && Strict())) return Round::End;
    if (CheckFiles(1) != 1) return Round::End;
    if (procedure != 2 || !o.GetSkipAA()) {
      lastResult = AccessControl(5, nullptr);
      if (lastResult != 1 && Strict()) return Round::End;
    }
    passportStates_[15] = 3;
  }
  // DG3 and DG4 behind terminal authentication.
  return ReadPresentGroups(passportStates_, 16, {3, 4}, 1, 0x01, procedure, taIndex, taDone);
}

bool TRFID_Thread_Base::GoOnWithout(uint32_t keptStatus) {
  if (Strict()) return false;
  session->Status = keptStatus;
  lastResult = 1;
  return true;
}

TRFID_Thread_Base::Round TRFID_Thread_Base::ReadEid(bool& selected) {
  TRFIDOptions& o = *options;
  const uint32_t status = session->Status;
  selected = true;
  lastResult = SelectApplication(kEidAid, sizeof kEidAid);
  if (lastResult != 1) {
    selected = false;
    GoOnWithout(status);
    return Round::End;
  }
  if (session->IndexOfApplication(2) < 0) return Round::End;
  for (uint32_t n = 1; n < idStates_.size(); ++n) {
    if (n - 1 >= o.idDGs.bytes.size() || o.idDGs.bytes[n - 1] == 0) continue;
    const uint8_t id[] = {0x01, static_cast<uint8_t>(n)};
    const Step s = Judge(ReadFile(id, 2));
    if (s == Step::Restart) return Round::Restart;
    if (s == Step::End || (s == Step::Fail && Strict())) return Round::End;
    if (CheckFiles(2) != 1) return Round::End;
    idStates_[n] = 3;
    lastResult = 1;
  }
  return Round::End;
}

// --- The application steps of the reading thread ---

void TRFID_Thread_SDK::RequestAccessKey() { AskAccessKey(true); }
void TRFID_Thread_SDK::RequestKeyManagement() { AskKeyManagement(true); }
void TRFID_Thread_SDK::RequestACOptionSelection() { AskACOptionSelection(true); }

void TRFID_Thread_Base::AskAccessKey(bool logged) {
  TRFIDOptions& o = *options;
  o.SetFullMRZMatching(false);
  const int32_t password = o.GetCurrentPACEPasswordType();
  const uint32_t term = session != nullptr ? session->Session_terminal.TermType : 0;
  const uint32_t authReq = session != nullptr ? session->Session_terminal.AuthReq : 0;
  const uint32_t authReq2 = session != nullptr ? session->Session_terminal.AuthReq2 : 0;
  if (password == 5 && term == 3) {
    blockedPasses |= 0x02 | 0x04 | 0x08 | 0x10;
  } else {
    blockedPasses |= 0x20;
    if (term == 1) blockedPasses |= 0x08 | 0x10;
    if (term == 2) {
      blockedPasses |= 0x02 | 0x10;
      if ((authReq2 & 0x08) == 0) blockedPasses |= 0x04;
    }
    if (term == 3 || term == 4) blockedPasses |= 0x02;
  }
  Request request("AccessKey");
  request.Add("TerminalType", term);
  request.Add("AuthReq", authReq);
  request.Add("AuthReq2", authReq2);
  request.Add("PACEPasswordType", password);
  request.Add("PwdManagementAction", o.Getpwd_management_action());
  if (logged) request.Add("BlockedPasses", blockedPasses);
  std::string text;
  const bool depersonalised = RFIDLog_Depersonalising();
  if (logged && RFIDLog_IsOn())
    RFIDLog_Printf(0, nullptr, 0, "%s   isDepersonalized :  %d", RFIDLog_IndentText().c_str(), depersonalised ? 1 : 0);
  answered = SendStep(request.Print(), text, logged, !depersonalised);
  if (!answered) return;
  const Answer answer(text);
  o.SetCurrentPACEPasswordType(answer.Int("PACEPasswordType", password));
  o.SetFullMRZMatching(answer.Flag("FullMRZMatching", o.GetFullMRZMatching()));
  o.SetMRZ(answer.String("MRZ", o.GetMRZ()));
  o.SetPassword(answer.String("Password", o.GetPassword()));
  o.SetAlwaysAskForMRZ(true);
  Wipe(text);
}

void TRFID_Thread_Base::AskKeyManagement(bool logged) {
  TRFIDOptions& o = *options;
  const int32_t password = o.GetCurrentPACEPasswordType();
  Request request("KeyManagement");
  request.Add("PACEPasswordType", password);
  request.Add("PwdManagementStatus", o.Getpwd_management_status());
  blockedPasses = 0;
  std::string text;
  answered = SendStep(request.Print(), text, logged, true);
  if (!answered) return;
  const Answer answer(text);
  const int32_t post = answer.Int("PwdPostAction", o.Getpwd_post_action());
  o.Setpwd_post_action(post);
  if (post != 0 && post != 1 && password >= 1 && password <= 6) blockedPasses |= static_cast<uint8_t>(1u << password);
  if (password == 3) {
    const uint32_t term = session != nullptr ? session->Session_terminal.TermType : 0;
    const uint32_t authReq2 = session != nullptr ? session->Session_terminal.AuthReq2 : 0;
    if (post == 3 || post == 5) blockedPasses |= 0x10;
    if (post == 4 && term == 2 && (authReq2 & 0x0C) != 0x0C) blockedPasses |= 0x04;
  }
}

void TRFID_Thread_Base::AskACOptionSelection(bool logged) {
  TRFIDOptions& o = *options;
  answered = true;
  const TRFIDAccessControlInfo* info = FirstOfType(session, static_cast<uint32_t>(o.GetCurrentACType()));
  if (info == nullptr || CountOf(info->AccessControlOptions) < 2) return;
  Request request("AC_Option_Selection");
  request.Add("AC_Type", RFIDUtils::ToUtf8String(RFIDUtils::AccessControlTypeName(info->Type)));
  request.Add("CurrentACOptionIdx", o.GetCurrentACOptionIdx());
  {
    // The application compares protocol identifiers: the options go out
    // with bare dotted OIDs, the display names switched off meanwhile.
    struct BareOids {
      bool before = RFIDBareOidText;
      BareOids() { RFIDBareOidText = true; }
      ~BareOids() { RFIDBareOidText = before; }
    } bare;
    const TTavrinXMLNode2 parent(request.request);
    for (uint32_t i = 0; i < CountOf(info->AccessControlOptions); ++i)
      TRFIDAccessControlOption_WriteXml(Item<TRFIDAccessControlOption>(info->AccessControlOptions, i), parent,
                                        info->Type);
  }
  std::string text;
  answered = SendStep(request.Print(), text, logged, true);
  if (!answered) return;
  const Answer answer(text);
  o.SetCurrentACOptionIdx(answer.Int("ActiveOptionIdx", o.GetCurrentACOptionIdx()));
}
