// Whether the notifications of a chip result spoil a status, and the
// process-wide list of notification codes that count as failures.
#pragma once

#include <cstdint>
#include <vector>

#include "RFIDSDKLib/rfid_records.h"

// The status, or 0 when a notification of the list fails: codes
// 0x80000000-0x8FFFFFFF always, the MRZ notifications 0x22001-0x22019 and
// codes from 0x90000000 up only when `sensitive` holds them; code 1 and other
// codes below 0x80000000 never. A status of 0 or a missing or empty list
// gives the status unchanged.
int32_t IsChipStatusClean(int32_t status, const RFIDList* notifications,
                          const std::vector<uint32_t>& sensitive);

// The process-wide sensitive notification codes (the configured codes less
// the ignored ones), created empty on first use; the chip reader fills it.
// The reference is for single-threaded set-up (tests); taking it counts as
// a change of the list. Readers take ChipStatusSensitiveCodesSnapshot.
std::vector<uint32_t>& ChipStatusSensitiveCodes();

// A copy of the effective list for one status generation: the list of the
// calling thread's current request when one was set since the lists last
// changed, else the process-wide list, read under its lock. No request ever
// sees another's ignored codes.
std::vector<uint32_t> ChipStatusSensitiveCodesSnapshot();
// Replaces the process-wide effective list under its lock.
void setChipStatusSensitiveCodes(const std::vector<uint32_t>& codes);
// Sets the effective list of the calling thread's current request (kept
// until the thread's next request sets or clears it, or the process-wide
// lists change).
void setRequestChipStatusSensitiveCodes(const std::vector<uint32_t>& codes);
void clearRequestChipStatusSensitiveCodes();
// A copy of the configured list (below) under the lock.
std::vector<uint32_t> ChipStatusWorkingCodesSnapshot();
// Sets the configured and the effective list together under the lock.
void setChipStatusCodes(const std::vector<uint32_t>& working, const std::vector<uint32_t>& effective);

// Signer findings that no code list can wave through: the signer does not
// chain to a trusted anchor (0x90000116, 0x90000117), its certificate is
// revoked (0x90000118) or not signed by its issuer (0x90000119), or the
// signed attributes do not cover the content (0x9000010D-0x9000010F). Every
// check of a signer's trust asks this one list; a certificate's validity
// period (0x90000115) is not among them and stays with the code lists.
bool IsTrustFailure(uint32_t code);
// Whether any notification of the list (low 32 bits) is such a finding;
// false for a missing or empty list.
bool HasTrustFailure(const RFIDList* notifications);

// The certificate-chain rule: a certificate whose PA_Status is neither 1
// nor 0x83000000, or that carries a trust finding (IsTrustFailure), fails
// the status, else its notifications may spoil it.
int32_t applyCertificateChainRule(int32_t status, const RFIDList* chain, const std::vector<uint32_t>& sensitive);

// The second list of the same codes, edited while the sensitive codes are
// set (the base list of the chip reader); copied into the list above.
std::vector<uint32_t>& ChipStatusWorkingCodes();

struct TRFID_Session_Access;
struct TRFIDApplication;
struct TRFIDStatus;

// The chip verdicts of one reading session: passive, active, chip and
// terminal authentication, BAC and PACE, each 1 passed, 0 failed or 2 not
// done, and the overall chip verdict. A procedure fails also when the chip
// reader left a spoiling notification on what it relies on. A null session
// gives every procedure "not done" and an overall 2. When the processing
// manager answers a reprocessing run (module command 12117, "rfidReprocCheck"
// true), CA and AA are corrected by the keys of that request (12120).
void RfidStatusGenerator(const TRFID_Session_Access* session, TRFIDStatus* status);
// The status summary of a chip-reading session for the chip results (the
// session-status element of the result XML and JSON): the verdicts above,
// each 0 failed, 1 passed, 2 not performed. Never fails.
void RFIDSessionStatus_Build(const TRFID_Session_Access* session, TRFIDStatus* status);
// The active application: the one at the session's index when set (none
// for an index outside the list), else the first whose Status is 1.
const TRFIDApplication* getActiveApplication(const TRFID_Session_Access* session);
// The passive-authentication verdict over the security objects, their
// signer infos and chains, and the files of the active application: 1 only
// when every security object read verifies and chains to a trusted CSCA
// (no untrusted or missing root, no revoked or badly signed certificate,
// no messageDigest finding, whatever the code lists say) and every data
// group read has its hash checked and equal; 0 when any of them fails;
// 2 (not checked) when something read was not checked, for example data
// groups read without EF.SOD or a group the security object does not hash.
int32_t getPassiveAuthStatus(const TRFID_Session_Access* session, const std::vector<uint32_t>& sensitive);
// The verdict of access control 3 (CA), 4 (TA) or 5 (AA), from its record
// or, without one, from its security file.
int32_t getAccessControlStatus(const TRFID_Session_Access* session, uint32_t type);
// The CA and AA corrections of a reprocessing run.
void applyReprocessingKeyCheck(const TRFID_Session_Access* session, TRFIDStatus* status);
