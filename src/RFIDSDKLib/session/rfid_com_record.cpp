// The EF.COM record of a session's close.
#include "RFIDSDKLib/session/rfid_com_record.h"

#include <algorithm>
#include <cstring>

#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_session_records.h"

namespace {

const TRFIDDataFile* FileOfType(const TRFIDApplication& application, uint32_t type) {
  const RFIDList* files = application.Files;
  for (uint32_t i = 0; files != nullptr && files->Items != nullptr && i < files->Count; ++i)
    if (const auto* file = reinterpret_cast<const TRFIDDataFile*>(files->Items[i]); file && file->Type == type)
      return file;
  return nullptr;
}

}  // namespace

bool RFIDComData_FromFile(const TRFIDDataFile& com, const TRFIDApplication& application, RFIDComData& out) {
  if (com.ParsedData == nullptr) return false;
  RFIDComData record{};
  std::memcpy(static_cast<void*>(&record), com.ParsedData, sizeof record);
  record.DataGroupCount = static_cast<uint8_t>(std::min<uint32_t>(record.DataGroupCount, RFIDComData_MaxTags));
  uint32_t rowCount = 0;
  const TRFIDFileDescriptor* rows = RFID_FileDescriptorTable(&rowCount);
  for (uint32_t i = 0; i < record.DataGroupCount; ++i) {
    const TRFIDDataFile* group = nullptr;
    for (uint32_t k = 0; k < rowCount && group == nullptr; ++k)
      if (rows[k].ApplicationType == application.Type && rows[k].Tag == record.Tags[i])
        group = FileOfType(application, rows[k].FileType);
    const uint16_t size = group != nullptr ? static_cast<uint16_t>(group->FileData.Length) : 0;
    const uint16_t time = group != nullptr ? static_cast<uint16_t>(group->ReadingTime) : 0;
    std::memcpy(&record.Sizes[i], &size, sizeof size);
    std::memcpy(&record.Times[i], &time, sizeof time);
  }
  std::memcpy(static_cast<void*>(&out), &record, sizeof record);
  return true;
}
