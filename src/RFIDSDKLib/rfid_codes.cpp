// The chip library's vocabularies of result, notification and command codes.
#include "RFIDSDKLib/rfid_codes.h"

#include "RFIDSDKLib/rfid_vocabulary.inc"
