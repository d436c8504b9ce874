// The set-up steps of a step-by-step chip session: terminal type (with the
// rights taken from a terminal certificate), procedure type and access key.
// Each works on a session record, stores its result in the record's Status
// and returns it; a refusal leaves the record's settings as they were.
#pragma once

#include <cstdint>

#include "RFIDSDKLib/session/rfid_requests.h"

struct TRFID_Session_Access;

// Derives terminal type and rights from the request's certificate (a named
// file takes precedence over the bytes) into the request; stores the request
// in the record when the session is open. 1, 2 when the terminal type was
// already set, or an error.
uint32_t Session_SetTerminalType(TRFID_Session_Access& record, TRFIDTerminalTypeRequest* request);
// 0 none, 1 standard, 2 advanced, 3 general, as the terminal type allows.
uint32_t Session_SetProcedureType(TRFID_Session_Access& record, uint32_t type);
// Checks the key against access type, key type and terminal, then keeps a
// copy (the eSign PIN separately).
uint32_t Session_SetAccessKey(TRFID_Session_Access& record, const TRFIDAccessKeyRequest* request);
