// The command descriptor table.
#include "RFIDSDKLib/session/rfid_command_table.h"

#include "RFIDSDKLib/session/rfid_command_table.inc"

const RFIDCommandDescriptor* RFIDFindCommand(uint32_t code) {
  for (unsigned i = 0; i < RFIDCommandTableSize; ++i)
    if (RFIDCommandTable[i].code == code) return &RFIDCommandTable[i];
  return nullptr;
}
