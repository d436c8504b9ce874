// Session commands that change or use secrets on the chip: auxiliary-data
// verification (RFID_Command_Session_Verify), the eID password management
// (change PIN and CAN, unblock, activate, deactivate) and the eSign PIN,
// key-pair and signing commands, and file writing
// (RFID_Command_Session_WriteFile).
#pragma once

#include <cstdint>

#include "RFIDSDKLib/results/rfid_session_records.h"

// The parameter records of those commands.
#pragma pack(push, 4)
// The eSign commands: the eSign reference and, for creating and changing
// the PIN, the PIN text.
struct RFIDESignRequest {
  uint8_t index;
  const char* pin;
};
// Data to sign.
struct RFIDDataBlockRequest {
  const uint8_t* data;
  uint32_t length;
};
// The file descriptor of file reading followed by the data to write.
struct RFIDWriteRequest {
  TRFIDFileIdentifier file;
  const uint8_t* data;
  uint32_t length;
};
#pragma pack(pop)

bool RFIDSessionSecrets_Handles(uint32_t command);
// Runs one of those commands on the live session record.
uint32_t RFIDSessionSecrets_Run(uint32_t command, intptr_t parameter);
