// Look-up in the table of known chip files (the chip vocabulary's file
// descriptors).
#include "RFIDSDKLib/files/rfid_file_parsers.h"

ChipFileRows ChipFileTable() {
  uint32_t count = 0;
  const TRFIDFileDescriptor* rows = RFID_FileDescriptorTable(&count);
  return {rows, count};
}

const TRFIDFileDescriptor* ChipFileTable_Find(uint32_t applicationType, uint32_t fileType) {
  const ChipFileRows rows = ChipFileTable();
  for (uint32_t i = 0; i < rows.count; ++i)
    if (rows.rows[i].ApplicationType == applicationType && rows.rows[i].FileType == fileType) return &rows.rows[i];
  for (uint32_t i = 0; i < rows.count; ++i)
    if (rows.rows[i].FileType == fileType) return &rows.rows[i];
  return nullptr;
}
