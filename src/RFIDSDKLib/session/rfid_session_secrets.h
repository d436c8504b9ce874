// Session commands that change or use secrets on the chip: auxiliary-data
// verification (RFID_Command_Session_Verify), the eID password management
// (change PIN and CAN, unblock, activate, deactivate) and the eSign PIN,
// key-pair and signing commands, and file writing
// (RFID_Command_Session_WriteFile).
#pragma once

#include <cstdint>

bool RFIDSessionSecrets_Handles(uint32_t command);
// Runs one of those commands on the live session record.
uint32_t RFIDSessionSecrets_Run(uint32_t command, intptr_t parameter);
