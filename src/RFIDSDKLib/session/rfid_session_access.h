// The state of one chip reading session as the host sees it is the session
// record of the result tree (TRFID_Session_Access, rfid_session_records.h).
// The chip interface builds its initialisation when a session opens, the
// two look-ups and the gate that decides whether a session operation may
// run in the current state; its reset is the record's own.
#pragma once

#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "RFIDSDKLib/rfid_session.h"

// Copies the card properties block as the reader reports it into the
// session record's card properties, field by field.
void RFIDCardProperties_FromReader(TRFIDCardProperties* target, const CardProperties& block);
