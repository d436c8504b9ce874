// Publishes the process-wide chip results JSON writer (CRFIDJson, made on
// the first call) to the container writer of the result model. Kept apart
// from rfid_json.h so the chip interface needs no result records for it.
#pragma once

void RFIDJson_Register();
// Withdraws it: the container writer then leaves chip containers out.
void RFIDJson_Withdraw();
// True while the instance is the registered writer.
bool RFIDJson_IsRegistered();
