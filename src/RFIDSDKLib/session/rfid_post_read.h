// The work a successfully read chip file triggers in its session: security
// objects, access-control options, the EF.COM / EF.SOD agreement, the
// application directory, the DTC follow-ups and the DG1 / access-key
// comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TRFIDThread;
struct TRFID_Session_Access;
struct TRFIDDataFile;
struct TRFIDApplication;

// Runs for a file read with status 1 and an empty notification list, when
// the record has its access-control and security-object lists. Codes that
// belong to this read's report are appended to `extraCodes`.
void RFIDPostRead(TRFIDThread& session, TRFID_Session_Access& record, TRFIDDataFile* file,
                  TRFIDApplication* application, std::vector<uint32_t>& extraCodes);
// The DG1 / access-key comparison: the MRZ element of DG1 against the key
// text held in a zeroed 128-byte buffer (127 characters at most); a value
// longer than the buffer is a mismatch. True when they agree.
bool RFIDMrzMatchesKey(const uint8_t* dg1, size_t dg1Length, const uint8_t* key, size_t keyLength);

// The country cross-check of passive authentication: DG1's issuing state,
// the MRZ access key's and those of the signer certificate chains. 1, or
// RFID_Error_NotAvailable without applications.
uint32_t RFIDGroupCrossCheck(TRFID_Session_Access& record);

// EF.CardAccess against DG14 of the ePassport application: their PACE
// entries must agree (0x91000110 on the files otherwise).
void RFIDCheckPACEInfosConsistency(TRFID_Session_Access& record);
