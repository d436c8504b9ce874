// Terminal type, procedure type and access key of a step-by-step session.
#include "RFIDSDKLib/session/rfid_session_setup.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "RFIDSDKLib/rfid_codes.h"

namespace {

enum : uint32_t { kInspection = 1, kAuthentication = 2, kSignature = 3, kUnauthenticated = 4 };
enum : uint32_t { kBAC = 1, kPACE = 2 };
enum : uint32_t { kMRZ = 1, kCAN = 2, kPIN = 3, kPUK = 4, kESignPIN = 5, kSAI = 6, kMRZDerived = 7 };

bool ReadWholeFile(const char* path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The terminal's rights from its CHAT into the request.
void RightsFromChat(const TCVCHAT* chat, TRFIDTerminalTypeRequest& request) {
  request.TermType = 0;
  request.AuthReq = 0;
  request.AuthReq2 = 0;
  if (chat == nullptr) return;
  request.TermType = static_cast<uint32_t>(chat->TerminalType());
  uint32_t rights = 0;
  uint32_t special = 0;
  switch (request.TermType) {
    case kInspection:
      if (chat->TestBit(0)) rights |= 0x01;
      if (chat->TestBit(1)) rights |= 0x02;
      break;
    case kAuthentication:
      for (uint32_t bit = 0; bit <= 20; ++bit)
        if (chat->TestBit(bit + 8)) rights |= 1u << bit;
      for (uint32_t i = 0; i < 5; ++i)  // write DG17..DG21: CHAT bits 37 down to 33
        if (chat->TestBit(37 - i)) rights |= 1u << (21 + i);
      for (uint32_t bit = 0; bit < 8; ++bit)
        if (chat->TestBit(7 - bit)) special |= 1u << bit;
      break;
    case kSignature:
      if (chat->TestBit(1)) rights |= 0x01;
      if (chat->TestBit(0)) rights |= 0x02;
      break;
    default: break;
  }
  request.AuthReq = rights;
  request.AuthReq2 = special;
}

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

bool MifareOnly(const TRFID_Session_Access& record) {
  return record.CardProperties.RFID_Type != 0 && record.CardProperties.Support_4 == 0;
}

// The preconditions the procedure type and the access key share.
uint32_t SetUpAllowed(const TRFID_Session_Access& record, bool needsProcedure) {
  if ((record.SessionFlags & RFIDSession_ReadingCardAccess) != 0) return 1;
  if ((record.SessionFlags & RFIDSession_TerminalSet) == 0) return RFID_Error_Session_TerminalType_NotSet;
  if (MifareOnly(record)) return RFID_Error_NotAvailable;
  if (needsProcedure && (record.SessionFlags & RFIDSession_ProcedureSet) == 0)
    return RFID_Error_Session_ProcedureType_NotSet;
  return 1;
}

uint32_t CheckKey(const TRFID_Session_Access& record, const TRFIDAccessKeyRequest& request) {
  const uint32_t terminal = record.Session_terminal.TermType;
  const uint32_t key = request.KeyType;
  if (key < kMRZ || key > kMRZDerived) return RFID_Error_Session_AccessKey_UnknownType;
  if (request.AccessType == kBAC) {
    if (key != kMRZ && key != kSAI && key != kMRZDerived) return RFID_Error_Session_AccessKey_IncorrectSMType;
  } else if (request.AccessType == kPACE) {
    if (key == kESignPIN && terminal != kSignature) return RFID_Error_Session_AccessKey_Restricted;
    switch (key) {
      case kMRZ:
      case kMRZDerived:
        if (terminal != kInspection) return RFID_Error_Session_AccessKey_IncorrectSMType;
        break;
      case kCAN:
        if (terminal == kAuthentication && (record.Session_terminal.AuthReq2 & 0x08) == 0)
          return RFID_Error_Session_AccessKey_Restricted;
        break;
      case kPIN:
        if (terminal == kInspection) return RFID_Error_Session_AccessKey_Restricted;
        break;
      case kPUK:
        if (terminal != kSignature && terminal != kUnauthenticated) return RFID_Error_Session_AccessKey_Restricted;
        break;
      default: break;
    }
  } else {
    if (key != kESignPIN) return RFID_Error_Session_AccessKey_UnsupportedSMType;
    if (terminal != kSignature) return RFID_Error_Session_AccessKey_Restricted;
  }
  if (request.Key == nullptr || request.KeyLength == 0) return RFID_Error_Session_AccessKey_IncorrectData;
  if (key == kMRZ && request.KeyLength != 30 && request.KeyLength != 72 && request.KeyLength != 88 &&
      request.KeyLength != 90)
    return RFID_Error_Session_AccessKey_IncorrectData;
  return 1;
}

}  // namespace

uint32_t Session_SetTerminalType(TRFID_Session_Access& record, TRFIDTerminalTypeRequest* request) {
  if (request == nullptr) return record.Status = RFID_Error_InvalidParameter;
  record.Status = 1;
  std::vector<uint8_t> bytes;
  bool haveCertificate = false;
  if (request->CertificateFile != nullptr) {
    haveCertificate = ReadWholeFile(request->CertificateFile, bytes) && !bytes.empty();
  } else if (request->Certificate != nullptr && request->CertificateLength != 0) {
    bytes.assign(request->Certificate, request->Certificate + request->CertificateLength);
    haveCertificate = true;
  }
  if (haveCertificate) {
    TCVCertificate certificate;
    certificate.Parse(bytes.data(), bytes.size(), nullptr, 0);
    if (certificate.status != 1 && certificate.status != errLDS_CV_Certificate_PrivateKey_Missing)
      record.Status = RFID_Error_Session_TerminalType_BadCertificate;
    else
      RightsFromChat(certificate.chat.get(), *request);
    certificate.Release();
  }
  if (record.Status != 1) return record.Status;
  if ((record.SessionFlags & RFIDSession_TerminalSet) != 0) return record.Status = RFID_Error_AlreadyDone;
  if ((record.SessionFlags & RFIDSession_Open) == 0) return 1;
  if (request->TermType < kInspection || request->TermType > kUnauthenticated)
    return record.Status = RFID_Error_Session_TerminalType_Unknown;
  TRFIDSessionTerminal& terminal = record.Session_terminal;
  RFIDBinaryData_Clear(&terminal.Certificate);
  delete[] terminal.CertificateFile;
  terminal.CertificateFile = nullptr;
  terminal.TermType = request->TermType;
  terminal.AuthReq = request->AuthReq;
  terminal.AuthReq2 = request->AuthReq2;
  if (request->Certificate != nullptr && request->CertificateLength != 0)
    RFIDBinaryData_SetBytes(&terminal.Certificate, request->Certificate, request->CertificateLength);
  terminal.CertificateFile = CopyText(request->CertificateFile);
  record.SessionFlags |= RFIDSession_TerminalSet;
  return 1;
}

uint32_t Session_SetProcedureType(TRFID_Session_Access& record, uint32_t type) {
  record.Status = SetUpAllowed(record, false);
  if (record.Status != 1) return record.Status;
  if (type > 3) return record.Status = RFID_Error_Session_ProcedureType_Unknown;
  bool allowed = false;
  switch (record.Session_terminal.TermType) {
    case kInspection: allowed = type >= 1; break;
    case kAuthentication:
    case kSignature: allowed = type == 3; break;
    case kUnauthenticated: allowed = type == 0; break;
    default: break;
  }
  if (!allowed) return record.Status = RFID_Error_Session_ProcedureType_Unsupported;
  record.Session_procedure = type;
  record.SessionFlags |= RFIDSession_ProcedureSet;
  return 1;
}

uint32_t Session_SetAccessKey(TRFID_Session_Access& record, const TRFIDAccessKeyRequest* request) {
  if (request == nullptr) return RFID_Error_InvalidParameter;
  record.Status = SetUpAllowed(record, true);
  if (record.Status != 1) return record.Status;
  record.Status = CheckKey(record, *request);
  if (record.Status != 1) return record.Status;
  const bool eSign = request->KeyType == kESignPIN;
  TRFIDAccessKey& target = eSign ? record.Session_eSignPIN : record.Session_key;
  TRFIDAccessKey_Set(&target, request->Key, request->KeyLength);
  target.AccessType = request->AccessType;
  target.KeyType = request->KeyType;
  // The word after the key type is the full-MRZ-matching flag of an access
  // key and, for an eSign PIN, the PIN's reference on the chip, which the
  // eSign PIN operations address.
  if (eSign)
    record.eSignPIN_Index = request->CheckFullKeyMatching;
  else
    record.CheckFullKeyMatching = static_cast<uint16_t>(request->CheckFullKeyMatching != 0 ? 1 : 0);
  record.SessionFlags |= eSign ? RFIDSession_eSignPINSet : RFIDSession_AccessKeySet;
  return 1;
}
