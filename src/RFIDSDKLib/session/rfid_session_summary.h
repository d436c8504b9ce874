// What a session's close adds besides the files: the security summary of a
// compatibility-mode session with its access-control part and data-group
// statuses, and the text fields of the signer certificates.
#pragma once

#include <cstdint>

#include "RFIDSDKLib/session/rfid_chip_state.h"

// Fills the summary (EF.SOD part, then chip, active and terminal
// authentication); false when the record has no access-control list.
bool RFIDSessionSummary_Fill(TRFIDThread& session, TRFID_Session_Access& r, RFIDAuthenticationInfo& summary);
// Each data-group entry of the summary takes the PA status of the matching
// ePassport file (RFID_Error_NotPerformed when the file is missing).
void RFIDSessionSummary_SetGroupStatuses(RFIDAuthenticationInfo& summary, const TRFIDApplication* passport);
