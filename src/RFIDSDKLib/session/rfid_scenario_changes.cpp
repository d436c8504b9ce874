// The scenarios that change the chip: writing the eID groups DG17-DG21,
// one eSign operation and one password-management operation. They share a
// shorter form of the reading's opening, access key, PACE and general
// procedure, then run their one operation and close the session.
#include <cstring>
#include <functional>
#include <thread>

#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_scenario_thread.h"
#include "RFIDSDKLib/session/rfid_session_access.h"
#include "RFIDSDKLib/session/rfid_session_secrets.h"

namespace {

const uint8_t kEidAid[] = {0xE8, 0x07, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x02};
const uint8_t kESignAid[] = {0xA0, 0x00, 0x00, 0x01, 0x67, 0x45, 0x53, 0x49, 0x47, 0x4E};

}  // namespace

void TRFID_Changing_Thread::Execute() {
  if (entry.ExecuteCommand == nullptr) {
    scenarioResult = RFID_Error_NotAvailable;
    return;
  }
  TRFIDOptions& o = *options;
  threadId = std::hash<std::thread::id>{}(std::this_thread::get_id());
  TakeAction();
  terminalCertificate_ = RFIDUtils::ToUtf8String(o.GetTerminalCertificate());
  o.SetCurrentPACEPasswordType(o.GetPACEPasswordType());
  o.SetCurrentTerminalType(o.GetTerminalType());
  o.Setkey_requested(false);
  o.Setpace_option_requested(false);
  o.SetCurrentACOptionIdx(0);

  Frame frame = Frame::StartOver;
  for (;;) {
    if (frame == Frame::StartOver) {
      o.Setpwd_post_action(0);
      o.Setpwd_management_action(0);
      blockedPasses = 0;
    }
    frame = Open();
    if (frame == Frame::Operate) {
      if (Operate()) {
        frame = Frame::Restart;
        continue;
      }
      break;
    }
    if (frame == Frame::End) break;
  }
  scenarioResult = lastResult;
  if (session != nullptr) Command(RFID_Command_Session_Close, o.GetManualChipDetection() ? -2 : 0, SessionHandle());
}

TRFID_Changing_Thread::Frame TRFID_Changing_Thread::Open() {
  TRFIDOptions& o = *options;
  cardLost = false;
  sameKey_ = false;
  // The session of the previous round is closed first (the card stays
  // connected): the chip is busy while a session is open.
  if (session != nullptr) {
    Command(RFID_Command_Session_Close, -3, SessionHandle());
    session = nullptr;
  }
  Command(RFID_Command_Set_Processing_Amendment, 0, 0);
  for (const std::string& text : o.amendments)
    Command(RFID_Command_Set_Processing_Amendment, reinterpret_cast<intptr_t>(text.c_str()), 0);
  intptr_t cell = 0;
  lastResult = Command(RFID_Command_Session_Open, 0, reinterpret_cast<intptr_t>(&cell));
  session = reinterpret_cast<TRFID_Session_Access*>(cell);
  if (lastResult != 1 || session == nullptr) return Frame::End;
  if (session->CardProperties.Support_4 == 0 && session->CardProperties.RFID_Type != 0) return Frame::End;
  answered = false;
  cardLost = false;
  o.Setpwd_management_status(1);
  lastResult = SetTerminal(terminalCertificate_);
  if (lastResult != 1) return Frame::End;

  // Secure messaging: PACE once the chip offered it (for eSign only while
  // it was not performed yet), else BAC.
  if (const TRFIDAccessControlInfo* pace = FirstControl(2);
      pace != nullptr && (What() != Kind::ESign || pace->Status == RFID_Error_NotPerformed))
    paceSeen_ = true;
  const bool usePace = paceSeen_ && (o.GetBaseSMProcedure() == 2 || o.GetAuthProcType() == 3);
  const uint32_t termType = session->Session_terminal.TermType;
  int procedure = termType == 4 ? 0 : o.GetAuthProcType();
  if (procedure == 3 && !usePace) procedure = 2;
  if (procedure == 3 && (OptionIndexOfVersion(FirstControl(3), 2) < 0 || OptionIndexOfVersion(FirstControl(4), 2) < 0))
    procedure = 2;
  lastResult = Command(RFID_Command_Session_SetProcedureType, procedure, SessionHandle());
  if (lastResult != 1) return Frame::End;

  int pace = 0;
  switch (SetKeyAndPerformPACE(usePace, pace)) {
    case KeyStep::Done:
      // An eSign operation needs PACE.
      if (!usePace && What() == Kind::ESign) return Frame::End;
      break;
    case KeyStep::End:
      return Frame::End;
    case KeyStep::StartOver:
      return Frame::StartOver;
    case KeyStep::PaceFailed:
      // A retry with the key that just failed would fail again, and these
      // threads may have no key management to change it: restarts follow
      // the key rule.
      return pace == 2 && (!sameKey_ || transferBufferReset) ? Frame::Restart : Frame::End;
  }

  if (procedure == 3) {
    // The general procedure: chip-authentication key agreement, terminal
    // authentication, the chip's signed security data, then the final chip
    // authentication.
    // The terminal-authentication option is chosen from where the
    // chip-authentication choice left the index.
    if (!PrepareCAAndPerformTA(false, false)) return Frame::End;
    const uint8_t cardSecurity[] = {0x01, 0x1D};
    Step s = Judge(ReadFile(cardSecurity, 2));
    if (s == Step::Restart) return Frame::Restart;
    if (s == Step::End) return Frame::End;
    const bool securityRead = s == Step::Go;
    if (termType == 1 || (session->Session_terminal.AuthReq2 & 0x10) != 0) {
      const uint8_t chipSecurity[] = {0x01, 0x1B};
      s = Judge(ReadFile(chipSecurity, 2));
      if (s == Step::Restart) return Frame::Restart;
      if (s == Step::End) return Frame::End;
    }
    if (securityRead) {
      if (o.GetPassiveAuth()) {
        lastResult = CheckSecurityObjects();
        if (lastResult != 1) return Frame::End;
      }
      // The final chip authentication starts from the first CA option for
      // every thread, not only the eSign one: the index the terminal-
      // authentication choice left names a TA option and may lie beyond the
      // CA options.
      o.SetCurrentACOptionIdx(0);
      if (What() == Kind::ESign) {
        o.SetCurrentACType(3);
        RequestACOptionSelection();
        if (!answered) {
          lastResult = RFID_Error_PCSC_OperationCancelled;
          return Frame::End;
        }
      }
      const RFIDAccessControlSelection complete{static_cast<uint32_t>(o.GetCurrentACOptionIdx()), 0};
      lastResult = AccessControl(3, &complete);
      if (lastResult != 1) return Frame::End;
    }
  }
  // The managing thread goes straight to its own operation.
  if (What() != Kind::Managing) {
    if (const int work = PendingPasswordWork(); work != 0) return work == 1 ? Frame::StartOver : Frame::End;
  }
  return Frame::Operate;
}

// --- Writing ---

bool TRFIDWritingThread::Operate() {
  TRFIDOptions& o = *options;
  const uint32_t selected = SelectApplication(kEidAid, sizeof kEidAid);
  if (selected != 1 && Strict()) {
    lastResult = selected;
    return false;
  }
  for (uint8_t n = 17; n <= 21; ++n) {
    const uint8_t id[] = {0x01, n};
    const Step s = Judge(ReadFile(id, 2));
    if (s == Step::Restart) return true;
    if (s == Step::End) return false;
    if (s == Step::Fail) {
      if (Strict()) return false;
      lastResult = 1;
    }
  }
  OnFinalStep();
  if (!answered) return false;
  const std::string data = o.GeteID_Data();
  for (uint8_t n = 17; n <= 21; ++n) {
    lastResult = RFID_Error_NotPerformed;
    const uint8_t id[] = {0x01, n};
    const RFIDWriteRequest request{{id, 2, 1, 1, 0}, reinterpret_cast<const uint8_t*>(data.data()),
                                   static_cast<uint32_t>(data.size())};
    lastResult = Command(RFID_Command_Session_WriteFile, reinterpret_cast<intptr_t>(&request), SessionHandle());
    writeResults.push_back(lastResult);
    if (cardLost) break;
  }
  return false;
}

// --- eSign ---

void TRFIDeSignThread::BeforeKeyRequest() {
  TRFIDOptions& o = *options;
  switch (eSignAction) {
    case 3: blockedPasses |= 0x04 | 0x08; break;
    case 7: blockedPasses |= 0x08 | 0x10; break;
    case 2: blockedPasses |= 0x10; break;
    case 1:
    case 4:
    case 5:
    case 6: blockedPasses |= 0x04 | 0x10; break;
    default: break;
  }
  static const int32_t kManagement[] = {0, 8, 10, 7, 9};
  if (eSignAction >= 1 && eSignAction <= 4) o.Setpwd_management_action(kManagement[eSignAction]);
}

bool TRFIDeSignThread::Operate() {
  TRFIDOptions& o = *options;
  lastResult = SelectApplication(kESignAid, sizeof kESignAid);
  if (lastResult != 1) return false;
  RFIDESignRequest request{eSignReference, nullptr};
  auto send = [&](uint32_t command, const char* pin = nullptr) {
    request.pin = pin;
    lastResult = Command(command, reinterpret_cast<intptr_t>(&request), SessionHandle());
  };
  switch (eSignAction) {
    case 1: {
      OnFinalStep();
      const std::string pin = o.GeteSignPIN_Default();
      if (answered) send(RFID_Command_Session_eSign_CreatePIN, pin.c_str());
      else lastResult = RFID_Error_PCSC_OperationCancelled;
      return false;
    }
    case 3: send(RFID_Command_Session_eSign_UnblockPIN); return false;
    case 4: send(RFID_Command_Session_eSign_TerminatePIN); return false;
    case 5: send(RFID_Command_Session_eSign_GenerateKeyPair); return false;
    case 6: send(RFID_Command_Session_eSign_TerminateKeyPair); return false;
    default: break;
  }
  // The eSign PIN first, asked again while the application corrects it.
  for (;;) {
    o.SetCurrentPACEPasswordType(5);
    const std::string pin = o.GeteSignPIN_Default();
    if (lastResult == RFID_Error_Session_AccessKey_IncorrectData || o.Getpwd_post_action() != 0 ||
        o.GetAlwaysAskForMRZ()) {
      RequestAccessKey();
      if (!answered) {
        lastResult = RFID_Error_PCSC_OperationCancelled;
        return false;
      }
    }
    o.SetPassword(pin);
    lastResult = SetAccessKey(0, keyText_);
    o.SetPassword(pin);
    if (lastResult == RFID_Error_Session_AccessKey_IncorrectData) continue;
    if (lastResult != 1) return false;
    break;
  }
  if (eSignAction == 2) {
    OnFinalStep();
    const std::string pin = o.GeteSignPIN_NewValue();
    if (answered) send(RFID_Command_Session_eSign_ChangePIN, pin.c_str());
    else lastResult = RFID_Error_PCSC_OperationCancelled;
  } else if (eSignAction == 7) {
    send(RFID_Command_Session_eSign_VerifyPIN);
    if (lastResult == 1) {
      // Three characters a byte, the last separator may be missing.
      std::string text = o.GeteSign_Data();
      while (text.size() % 3 != 0) text += ' ';
      std::vector<uint8_t> data;
      ParseHexByteList(text, data);
      const RFIDDataBlockRequest block{data.data(), static_cast<uint32_t>(data.size())};
      lastResult = Command(RFID_Command_Session_eSign_SignData, reinterpret_cast<intptr_t>(&block), SessionHandle());
    }
  }
  return false;
}

// --- Password management ---

void TRFIDManagingThread::BeforeKeyRequest() {
  TRFIDOptions& o = *options;
  switch (passwordAction) {
    case 3: blockedPasses |= 0x08 | 0x10; break;
    case 4: blockedPasses |= 0x10; break;
    case 5: {
      blockedPasses |= 0x08;
      const uint32_t term = session != nullptr ? session->Session_terminal.TermType : 0;
      const uint32_t authReq2 = session != nullptr ? session->Session_terminal.AuthReq2 : 0;
      if (term == 2 && (authReq2 & 0x0C) != 0x0C) blockedPasses |= 0x04;
      break;
    }
    default: break;
  }
  o.Setpwd_management_action(static_cast<int32_t>(passwordAction));
}

bool TRFIDManagingThread::Operate() {
  TRFIDOptions& o = *options;
  switch (passwordAction) {
    case 1:
    case 2: {
      OnFinalStep();
      const std::string value = o.GeteSignPIN_NewValue();
      if (answered)
        lastResult = Command(passwordAction == 1 ? RFID_Command_Session_Password_ChangeCAN
                                                 : RFID_Command_Session_Password_ChangePIN,
                             reinterpret_cast<intptr_t>(value.c_str()), SessionHandle());
      else
        lastResult = RFID_Error_PCSC_OperationCancelled;
      break;
    }
    case 5: lastResult = Command(RFID_Command_Session_Password_UnblockPIN, 0, SessionHandle()); break;
    case 3: lastResult = Command(RFID_Command_Session_Password_ActivatePIN, 0, SessionHandle()); break;
    case 4: lastResult = Command(RFID_Command_Session_Password_DeactivatePIN, 0, SessionHandle()); break;
    default: break;
  }
  return false;
}
