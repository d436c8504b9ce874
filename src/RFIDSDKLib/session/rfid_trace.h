// The command trace that RFID_ExecuteCommand writes to the chip log, the
// one-line messages of the process log, and the small helpers of the chip
// interface: code transcription, notification lists, flag sets, pointer
// lists and code-list difference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RFIDSDKLib/rfid_records.h"

// Writes the trace of a command (nothing while the chip log is off).
void RFIDLog_TraceCommand(uint32_t command, intptr_t parameter, intptr_t result);
// Writes an MRZ text of 90, 88, 72 or 30 characters as value lines; other
// lengths write nothing. Returns the number of lines written.
int RFIDLog_MrzLines(const std::u16string& mrz);
// The banner at the head of each certificate-store log: asterisks, the
// library line, the SDK version, the local date and time, asterisks.
void RFIDLog_Banner();
// To the process-wide logger, category "Pellamy", information level.
void RFIDLog_Message(const char* text);
void RFIDLog_MessageStr(const std::string& text);
inline void RFIDLog_Message(const std::string& text) { RFIDLog_MessageStr(text); }

namespace RFIDUtils {
// The transcription of a chip result code with the data part of composite
// codes spelled out: a code that carries a chip file type in its low half
// gives its family's name followed by " (", the file type's display name
// and ")". Always 1.
uint32_t CodeToText(std::u16string& out, uint32_t code);
}  // namespace RFIDUtils

// Moves the code to the end of the list (once), growing the slots four at a
// time, and logs it. A null list does nothing.
void RFIDNotificationList_Add(RFIDList* list, uint32_t code);
// Frees the slots of a list made by RFIDNotificationList_Add.
void RFIDNotificationList_Free(RFIDList* list);

// Bit n of a little-endian flag set of up to 16 bits; bits 16 and above
// test false and set nothing.
bool RFIDFlags_Test(const uint8_t* flags, uint32_t bit);
void RFIDFlags_Set(uint8_t* flags, uint32_t bit);

// The entry at the index of a counted pointer list, or null.
void* RFIDList_ItemAt(const RFIDList* list, int64_t index);

// The codes of `a` that are not in `b` (one code of `b` removes one equal
// code of `a`), ascending.
std::vector<uint32_t> RFIDCodes_Difference(std::vector<uint32_t> a, std::vector<uint32_t> b);
