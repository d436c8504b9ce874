// Publishes the process-wide chip results JSON writer (CRFIDJson, made on
// the first call) to the container writer of the result model. Kept apart
// from rfid_json.h so the chip interface needs no result records for it.
#pragma once

void RFIDJson_Register();
