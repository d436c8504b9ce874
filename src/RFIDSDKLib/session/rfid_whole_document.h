// Whole-document commands: RFID_Command_ParseRawData (chip files the host
// holds, parsed in a virtual session with passive authentication) and
// RFID_Command_ReadProtocol3 (a MIFARE card). Both hand back the session's
// result container list in the result cell.
#pragma once

#include <cstdint>

// parameter = {32-bit count, pointer to count {bytes, 32-bit length}}
// (4-byte packing); result = the cell for the container list (required).
uint32_t RFIDParseRawData(intptr_t parameter, intptr_t result);
// The DTC virtual component (the chip data package of a closed session:
// the travel document's groups and security object) parsed as chip files
// the host holds. parameter = {bytes, 32-bit length} (4-byte packing);
// result = optional cell for the container list.
uint32_t RFIDParseDTC_VC(intptr_t parameter, intptr_t result);
// result = optional cell for the container list.
uint32_t RFIDReadProtocol3(intptr_t result);
