// Commands that run a scenario thread in the caller's thread.
#pragma once

#include <cstdint>
#include <string>

class TRFIDOptions;
struct TRFID_Session_Access;

// RFID_Command_ReadProtocol4: parameter = bits 0-15 ePassport DG1-DG16,
// bit 16 passive authentication, 0x100000 the host's user-defined files;
// result = optional cell for the result container list.
uint32_t RFIDReadProtocol4(intptr_t parameter, intptr_t result);
// RFID_Command_Scenario_Process: parameter = the options document (XML, or
// JSON when it starts with "{"); result = optional cell for the results XML.
uint32_t RFIDScenario_Process(intptr_t parameter, intptr_t result);
// RFID_Command_Scenario_ProcessRequest: parameter = the request document;
// result = the cell for the answer document.
uint32_t RFIDScenario_ProcessRequest(intptr_t parameter, intptr_t result);

// The host's user-defined file list (32 entries and a count) as user files
// of the options: kind-5 entries are path components.
void RFIDUserFilesFromHost(const void* hostList, TRFIDOptions& options);
// The position of a read user-defined file among the host's entries that
// end a file (every kind but 5), found by the entry's identifier bytes; 0
// when no such entry names it or there is no list.
uint32_t RFIDUserFileIndex(const void* hostList, const uint8_t* id, uint32_t length);
// The session's results as XML text.
std::string RFIDResults_ToXmlText(const TRFID_Session_Access* session);
