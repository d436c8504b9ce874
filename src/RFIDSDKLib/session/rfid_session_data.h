// Stored session data: the save, load and load-with-reparse commands over
// the session data block, and the session file written for the chip module.
//
// A loaded block is never relocated where the host keeps it: the library
// copies it into a buffer of its own, checks every offset and length of the
// copy and only then relocates the copy. The packed records lie at any byte
// offset, so the session is then copied once more with every record at an
// 8-byte boundary; the session record handed back lives in that copy, valid
// until the next load or RFID_Free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRFID_Session_Access;

// RFID_Command_Session_SaveData: parameter = {buffer pointer, 32-bit size}
// (the size is updated), result = the session record.
uint32_t RFIDSessionData_Save(intptr_t parameter, intptr_t result);
// RFID_Command_Session_LoadData(_Reparse): parameter = {data pointer,
// 32-bit length}, result = where the session record's address is written.
uint32_t RFIDSessionData_Load(intptr_t parameter, intptr_t result, bool reparse);
// Releases the library's copy of the last loaded block (RFID_Free).
void RFIDSessionData_Free();

// Writes the session as stored data to "RFID_Session.dat" in the folder, a
// folder below the private debug root (common::files::privateDebugRoot,
// made 0700 when missing), as a new file readable and writable by the owner
// only. 1, or the failure: RFID_Error_InvalidParameter without folder or
// record, 0x80010008 when the folder is refused (outside the root, a link, a
// folder that is not the user's alone) or cannot be made, 0x8001000A when
// the file cannot be written completely.
uint32_t RFIDSessionData_WriteFile(const std::string& folder, const TRFID_Session_Access* session);
// The same for bytes already saved.
uint32_t RFIDSessionData_WriteBytes(const std::string& folder, const std::vector<uint8_t>& bytes);
inline constexpr char kRFIDSessionFileName[] = "RFID_Session.dat";
