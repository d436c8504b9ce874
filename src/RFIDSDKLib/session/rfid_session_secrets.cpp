// Session commands that change or use secrets on the chip after access
// control: auxiliary-data verification, the eID password management and the
// eSign PIN, key-pair and signing commands.
#include "RFIDSDKLib/session/rfid_session_secrets.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include <openssl/crypto.h>
#include <algorithm>
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_command_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNotAuthorized = 0x8300001Cu;  // RFID_Error_Session_PwdManagement_NotAuthorized
constexpr uint32_t kESignRequiresApp = 0x83000050u;
constexpr uint32_t kCardIsNotConnected = 0x80020003u;

using ESignRequest = RFIDESignRequest;
using DataBlock = RFIDDataBlockRequest;
using WriteRequest = RFIDWriteRequest;

class Timer {
 public:
  uint32_t Ms() const {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Marks the command data secret while it is sent.
struct Secret {
  explicit Secret(TRFIDApduChannel& c) : channel(c) { channel.secretCommandData = 1; }
  ~Secret() { channel.secretCommandData = 0; }
  TRFIDApduChannel& channel;
};

// Sends one command; the status word, or 0 with `failure` set when the
// exchange itself failed.
uint16_t Send(TRFIDApduChannel& channel, const uint8_t header[4], const Bytes& data, int32_t le, bool extended,
              uint32_t& failure, Bytes* response = nullptr) {
  std::unique_ptr<TRFIDApdu> apdu = channel.BuildCommand(header, static_cast<uint32_t>(data.size()),
                                                         data.empty() ? nullptr : data.data(), le, extended);
  if (!apdu) {
    failure = RFID_Error_Failed;
    return 0;
  }
  if (channel.SendCommand(apdu.get()) != 1) {
    failure = channel.cancel.load() != 0 ? RFID_Error_PCSC_OperationCancelled : RFID_Error_Failed;
    return 0;
  }
  if (response != nullptr) response->assign(apdu->response, apdu->response + std::min<uint32_t>(apdu->dataLength, 1024));
  return apdu->statusWord;
}

// The answers of the password, eSign PIN and key-pair commands.
uint32_t Management(uint16_t sw, uint32_t failure) {
  if (sw == 0) return failure;
  if (sw == 0x9000) return 1;
  if (sw == 0x6982) return kNotAuthorized;
  return 0x80000000u + sw;
}

// DER encoding of a dotted object identifier.
Bytes EncodeOid(const std::string& dotted) {
  std::vector<uint64_t> arcs;
  size_t from = 0;
  while (from <= dotted.size()) {
    const size_t dot = std::min(dotted.find('.', from), dotted.size());
    arcs.push_back(std::stoull(dotted.substr(from, dot - from)));
    from = dot + 1;
  }
  if (arcs.size() < 2) return {};
  Bytes body;
  auto put = [&](uint64_t v) {
    Bytes groups{static_cast<uint8_t>(v & 0x7F)};
    for (v >>= 7; v != 0; v >>= 7) groups.insert(groups.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    body.insert(body.end(), groups.begin(), groups.end());
  };
  put(arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  Bytes out{0x06, static_cast<uint8_t>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TRFIDApplication* ESignApplication(TRFID_Session_Access& r) {
  const int32_t index = r.IndexOfApplication(3);
  return index < 0 ? nullptr : static_cast<TRFIDApplication*>(RFIDList_At(r.Applications, index));
}

TRFIDDataFile* FileOfType(TRFIDApplication* app, uint32_t type) {
  for (uint32_t i = 0; app->Files != nullptr && app->Files->Items != nullptr && i < app->Files->Count; ++i)
    if (auto* f = static_cast<TRFIDDataFile*>(RFIDList_At(app->Files, i)); f != nullptr && f->Type == type) return f;
  return nullptr;
}

int32_t OperationOf(uint32_t command) {
  switch (command) {
    case RFID_Command_Session_Password_ChangePIN: return 17;
    case RFID_Command_Session_Password_ChangeCAN: return 18;
    case RFID_Command_Session_Password_UnblockPIN: return 19;
    case RFID_Command_Session_Password_ActivatePIN: return 20;
    case RFID_Command_Session_Password_DeactivatePIN: return 21;
    case RFID_Command_Session_eSign_ChangePIN: return 22;
    case RFID_Command_Session_eSign_UnblockPIN: return 23;
    case RFID_Command_Session_eSign_CreatePIN: return 24;
    case RFID_Command_Session_eSign_VerifyPIN: return 25;
    case RFID_Command_Session_eSign_TerminatePIN: return 26;
    case RFID_Command_Session_eSign_TerminateKeyPair: return 27;
    case RFID_Command_Session_eSign_GenerateKeyPair: return 28;
    case RFID_Command_Session_eSign_SignData: return 29;
    default: return -1;
  }
}

uint32_t Verify(TRFIDThread& session, TRFID_Session_Access& r, int64_t kind) {
  const Timer timer;
  auto finish = [&](uint32_t status) {
    r.Status = status;
    r.ProcessTime += timer.Ms();
    session.SendUserNotification(0x000D0000u + static_cast<uint32_t>(kind), r.Status);
    return r.Status;
  };
  if (kind < 1 || kind > 3) return finish(RFID_Error_InvalidParameter);
  const uint8_t F = r.SessionFlags, A = r.AccessFlags;
  const uint32_t T = r.Session_terminal.TermType;
  if ((F & RFIDSession_ReadingCardAccess) == 0) {
    uint32_t gate = 1;
    if ((F & RFIDSession_TerminalSet) == 0) gate = 0x83000012u;
    else if (r.CardProperties.Support_4 == 0 && r.CardProperties.RFID_Type != 0) gate = RFID_Error_NotAvailable;
    else if ((F & RFIDSession_ProcedureSet) == 0) gate = 0x83000015u;
    else if ((F & RFIDSession_AccessKeySet) == 0) gate = 0x8300001Bu;
    else if (T == 4) gate = 0x83000002u;
    else if ((A & RFIDAccess_SM_PACE) == 0) gate = 0x83000022u;
    else if ((A & RFIDAccess_CAKeys) == 0) gate = 0x83000023u;
    else if ((A & RFIDAccess_TA) == 0) gate = 0x83000024u;
    else if ((A & RFIDAccess_CA) == 0) gate = 0x83000025u;
    else if (T != 2) gate = 0x83000002u;
    if (gate != 1) return r.Status = gate;
  }
  static const struct {
    const char* oid;
    uint32_t failure;
  } kKinds[] = {{"0.4.0.127.0.7.3.1.4.1", 0x83000041u},
                {"0.4.0.127.0.7.3.1.4.2", 0x83000040u},
                {"0.4.0.127.0.7.3.1.4.3", 0x83000042u}};
  RFIDBinaryData* verified[] = {&r.DateOfBirth, &r.DateOfExpiry, &r.CommunityID};
  TRFIDApduChannel* channel = session.connectedChannel;
  if (channel == nullptr) return finish(kCardIsNotConnected);
  const Bytes oid = EncodeOid(kKinds[kind - 1].oid);
  if (oid.empty()) return finish(RFID_Error_PCSC_Failed);
  TRFIDLogScope scope(u"PCSC --- Verify (auxiliary data)...");
  const uint8_t header[4] = {0x80, 0x20, 0x80, 0x00};
  uint32_t failure = RFID_Error_Failed;
  const uint16_t sw = Send(*channel, header, oid, 0, oid.size() >= 256, failure);
  const uint32_t answer = sw == 0 ? failure : sw == 0x9000 ? 1u : 0x80000000u + sw;
  verified[kind - 1]->Type = answer;
  return finish(answer == 1 ? 1u : kKinds[kind - 1].failure);
}

uint32_t WriteFile(TRFIDThread& session, TRFID_Session_Access& r, intptr_t parameter) {
  if (parameter == 0) return RFID_Error_InvalidParameter;
  WriteRequest request;
  std::memcpy(&request, reinterpret_cast<const void*>(parameter), sizeof request);
  if (request.file.Id == nullptr || request.data == nullptr) return RFID_Error_InvalidParameter;
  const uint32_t gate = r.CheckOperation(16);
  if (gate != 1) return r.Status = gate;
  r.Status = 1;
  TRFIDApduChannel* channel = session.connectedChannel;
  if (channel == nullptr) return kCardIsNotConnected;
  if (r.Applications == nullptr) return RFID_Error_Failed;
  const Timer timer;
  const auto* app = static_cast<const TRFIDApplication*>(RFIDList_At(r.Applications, r.CurrentApplication));
  const TRFIDFileDescriptor* row =
      RFID_FindFileDescriptorByFID(request.file.Id, request.file.IdLength, app != nullptr ? app->Type : 0);
  const uint32_t type = row != nullptr ? row->FileType : 1000;
  r.Status = channel->UpdateFile(request.file.Id, request.file.IdLength, request.file.SelectionMode, request.data,
                                 request.length);
  if (r.Status == 0x80006A82u) session.SendUserNotification(0x00040000u + type, 1);
  if (r.Status == RFID_LAYER6_SECURITY_MANAGER) session.SendUserNotification(0x00060000u + type, 0);
  r.ProcessTime += timer.Ms();
  return r.Status;
}

}  // namespace

bool RFIDSessionSecrets_Handles(uint32_t command) {
  return command == RFID_Command_Session_Verify || command == RFID_Command_Session_WriteFile ||
         OperationOf(command) > 0;
}

uint32_t RFIDSessionSecrets_Run(uint32_t command, intptr_t parameter) {
  RFIDChipState& chip = RFIDChip();
  if (!chip.session) return RFID_Error_Failed;
  TRFIDThread& session = *chip.session;
  TRFID_Session_Access& r = chip.liveRecord;
  if (r.VirtualMode != 0) return RFID_Error_NotAvailable;
  if (command == RFID_Command_Session_Verify) return Verify(session, r, static_cast<int64_t>(parameter));
  if (command == RFID_Command_Session_WriteFile) return WriteFile(session, r, parameter);

  const bool eSignPin = command == RFID_Command_Session_eSign_CreatePIN || command == RFID_Command_Session_eSign_ChangePIN ||
                        command == RFID_Command_Session_eSign_UnblockPIN || command == RFID_Command_Session_eSign_TerminatePIN;
  const bool keyPair = command == RFID_Command_Session_eSign_GenerateKeyPair ||
                       command == RFID_Command_Session_eSign_TerminateKeyPair;
  const bool sign = command == RFID_Command_Session_eSign_SignData;
  if ((eSignPin || keyPair || sign) && parameter == 0) return RFID_Error_InvalidParameter;
  TRFIDApduChannel* channel = session.connectedChannel;
  if (channel == nullptr) return kCardIsNotConnected;
  if ((keyPair || sign) && r.Applications == nullptr) return RFID_Error_Failed;
  const Timer timer;
  const uint32_t gate = r.CheckOperation(OperationOf(command));
  if (gate != 1) return r.Status = gate;

  ESignRequest request{};
  if (eSignPin || keyPair) std::memcpy(&request, reinterpret_cast<const void*>(parameter), sizeof request);
  const uint8_t reference = static_cast<uint8_t>(0x80 | request.index);
  uint32_t failure = RFID_Error_Failed;
  uint32_t status = RFID_Error_Failed;
  switch (command) {
    case RFID_Command_Session_Password_ChangePIN:
    case RFID_Command_Session_Password_ChangeCAN: {
      const char* text = reinterpret_cast<const char*>(parameter);
      if (text == nullptr) {
        status = RFID_Error_InvalidParameter;
        break;
      }
      const Bytes value(text, text + std::strlen(text));
      status = channel->ResetRetryCounter(command == RFID_Command_Session_Password_ChangePIN ? 3 : 2, &value);
      break;
    }
    case RFID_Command_Session_Password_UnblockPIN: status = channel->ResetRetryCounter(3, nullptr); break;
    case RFID_Command_Session_Password_ActivatePIN:
    case RFID_Command_Session_Password_DeactivatePIN: {
      const bool activate = command == RFID_Command_Session_Password_ActivatePIN;
      TRFIDLogScope scope(activate ? u"PCSC --- Activate (PIN Management)..." : u"PCSC --- Deactivate (PIN Management)...");
      const uint8_t header[4] = {0x00, static_cast<uint8_t>(activate ? 0x44 : 0x04), 0x10, 0x03};
      status = Management(Send(*channel, header, {}, 0, false, failure), failure);
      break;
    }
    case RFID_Command_Session_eSign_CreatePIN:
    case RFID_Command_Session_eSign_ChangePIN: {
      const bool change = command == RFID_Command_Session_eSign_ChangePIN;
      if (change && request.index != r.eSignPIN_Index) {
        status = RFID_Error_InvalidParameter;
        break;
      }
      if (request.pin == nullptr) {
        status = RFID_Error_InvalidParameter;
        break;
      }
      const Bytes pin(request.pin, request.pin + std::strlen(request.pin));
      Bytes old;
      if (change && r.Session_eSignPIN.AccessKey.Data != nullptr)
        old.assign(r.Session_eSignPIN.AccessKey.Data, r.Session_eSignPIN.AccessKey.Data + r.Session_eSignPIN.AccessKey.Length);
      status = channel->ChangeESignPIN(change ? &old : nullptr, &pin, change ? request.index : 1);
      if (!old.empty()) OPENSSL_cleanse(old.data(), old.size());
      break;
    }
    case RFID_Command_Session_eSign_UnblockPIN:
    case RFID_Command_Session_eSign_TerminatePIN: {
      const bool unblock = command == RFID_Command_Session_eSign_UnblockPIN;
      TRFIDLogScope scope(unblock ? u"PCSC --- Reset Retry Counter (unblocking eSign-PIN)..."
                                  : u"PCSC --- Terminating eSign-PIN...");
      const uint8_t header[4] = {0x00, static_cast<uint8_t>(unblock ? 0x2C : 0xE6),
                                 static_cast<uint8_t>(unblock ? 0x03 : 0x10), reference};
      status = Management(Send(*channel, header, {}, 0, false, failure), failure);
      break;
    }
    case RFID_Command_Session_eSign_VerifyPIN: {
      TRFIDLogScope scope(u"PCSC --- Verifying eSign-PIN...");
      Bytes pin;
      if (r.Session_eSignPIN.AccessKey.Data != nullptr)
        pin.assign(r.Session_eSignPIN.AccessKey.Data, r.Session_eSignPIN.AccessKey.Data + r.Session_eSignPIN.AccessKey.Length);
      const uint8_t header[4] = {0x00, 0x20, 0x00, static_cast<uint8_t>(0x80 | r.eSignPIN_Index)};
      uint16_t sw;
      {
        const Secret secret(*channel);
        sw = Send(*channel, header, pin, 0, false, failure);
      }
      if (!pin.empty()) OPENSSL_cleanse(pin.data(), pin.size());
      if (sw == 0) status = failure;
      else if (sw == 0x9000) status = 1;
      else if ((sw & 0xFFF0) == 0x63C0) status = RFID_LAYER6_PWD_FAILED + (sw & 0x0F);
      else status = 0x80000000u + sw;
      if (status == 1) r.SessionFlags |= RFIDSession_eSignPINVerified;
      break;
    }
    case RFID_Command_Session_eSign_GenerateKeyPair:
    case RFID_Command_Session_eSign_TerminateKeyPair: {
      TRFIDApplication* app = ESignApplication(r);
      if (app == nullptr) {
        status = kESignRequiresApp;
        break;
      }
      if (app->Files == nullptr) {
        status = RFID_Error_Failed;
        break;
      }
      if (command == RFID_Command_Session_eSign_TerminateKeyPair) {
        status = channel->TerminateESignKeyPair(reference);
        break;
      }
      uint8_t out[1024];
      uint32_t length = sizeof out;
      const Timer chip;
      status = channel->GenerateESignKeyPair(reference, out, &length);
      if (status == 1) {
        TRFIDDataFile* file = FileOfType(app, 500);
        if (file == nullptr) {
          file = TRFIDDataFile_New(500, app);
          file->ReadingStatus = RFID_Error_NotAvailable;
          file->Parse(out, length, 1);
          TRFIDApplication_AddFile(app, file);
        } else {
          file->Parse(out, length, 1);
        }
        file->PA_Status = RFID_Error_NotAvailable;
        file->ReadingTime = chip.Ms();
        RFIDLog_Printf(0, nullptr, 0, "%s", "");
        RFIDLog_Printf(0, out, static_cast<int32_t>(length), "%seSign Generated Public Key DO:",
                       RFIDLog_IndentText().c_str());
        RFIDLog_Printf(0, nullptr, 0, "%s", "");
      }
      break;
    }
    case RFID_Command_Session_eSign_SignData: {
      TRFIDApplication* app = ESignApplication(r);
      if (app == nullptr) {
        status = kESignRequiresApp;
        break;
      }
      if (app->Files == nullptr) {
        status = RFID_Error_Failed;
        break;
      }
      DataBlock block;
      std::memcpy(&block, reinterpret_cast<const void*>(parameter), sizeof block);
      const Bytes data(block.data, block.data + (block.data != nullptr ? block.length : 0));
      const uint8_t header[4] = {0x00, 0x2A, 0x9E, 0x9A};
      const bool extended = data.size() >= 256;
      Bytes signature;
      const Timer chip;
      uint16_t sw;
      {
        TRFIDLogScope scope(u"PCSC --- Computing Digital Signature...");
        sw = Send(*channel, header, data, extended ? 65536 : 256, extended, failure, &signature);
      }
      status = sw == 0 ? failure : sw == 0x9000 ? 1u : 0x80000000u + sw;
      if (status == 1) {
        TRFIDDataFile* file = TRFIDDataFile_New(501, app);
        Bytes both = data;
        both.insert(both.end(), signature.begin(), signature.end());
        RFIDBinaryData_SetBytes(&file->FileData, both.data(), both.size());
        file->ReadingStatus = RFID_Error_NotAvailable;
        file->PA_Status = RFID_Error_NotAvailable;
        file->ReadingTime = chip.Ms();
        TRFIDApplication_AddFile(app, file);
        RFIDLog_Printf(0, nullptr, 0, "%s", "");
        RFIDLog_Printf(0, data.data(), static_cast<int32_t>(data.size()), "%sData to sign:", RFIDLog_IndentText().c_str());
        RFIDLog_Printf(0, signature.data(), static_cast<int32_t>(signature.size()), "%sSignature:",
                       RFIDLog_IndentText().c_str());
        RFIDLog_Printf(0, nullptr, 0, "%s", "");
      }
      break;
    }
    default: status = RFID_Error_NotAvailable; break;
  }
  r.Status = status;
  r.ProcessTime += timer.Ms();
  return r.Status;
}
