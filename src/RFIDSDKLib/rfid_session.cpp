// Session records of the chip reader.
#include "RFIDSDKLib/rfid_session.h"

#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_session_files.h"

namespace {
std::atomic<int32_t> gProfilerType{2};
}

int32_t TRFIDDataFile::Parse(const uint8_t* bytes, size_t length, uint32_t /*flags*/) {
  TRFIDDataFile* file = this;
  RFIDBinaryData source{};
  source.Status = file->FileData.Status;
  source.Length = bytes != nullptr ? static_cast<uint32_t>(length) : 0;
  source.Data = const_cast<uint8_t*>(bytes);
  RFIDBinaryData_Assign(&file->FileData, &source);
  if (file->Type >= static_cast<uint32_t>(dftPostCA_Response) && file->Type <= static_cast<uint32_t>(dftPostCA_Check_SK))
    return 1;
  return static_cast<int32_t>(RFID_Error_NotAvailable);
}

TRFIDThread::~TRFIDThread() {
  for (TRFIDApplication& application : applications) TRFIDApplication_Release(&application);
}

void TRFIDThread::SendUserNotification(uint32_t code, uint64_t value) {
  RFIDLog_Printf(0, nullptr, 0, "%sSending User Notification:   %-50s\t(0x%08X)", RFIDLog_IndentText().c_str(),
                 RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(code, 0)).c_str(), code);
  if (callback_) callback_(code, value);
}

TRFIDApplication* TRFIDThread::CurrentApplication() {
  if (currentApplication < 0 || static_cast<size_t>(currentApplication) >= applications.size()) return nullptr;
  return &applications[static_cast<size_t>(currentApplication)];
}

int32_t GetProfilerType() { return gProfilerType.load(); }

bool SetProfilerType(int32_t type) {
  if (type != 1 && type != 2) return false;
  gProfilerType.store(type);
  return true;
}
