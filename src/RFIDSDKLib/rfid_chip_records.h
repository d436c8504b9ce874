// Result records of the chip reader: release and deep copy of a text-field
// record, and the session's summary status in the result XML.
#pragma once

#include <cstdint>

#include "results/records/visual_field_records.h"

class TTavrinXMLNode2;

// Frees the record's lines, value and mask, zeroes it and marks it valid (1).
void RFIDChipRecord_Release(TDocVisualExtendedField* record);
// Releases the target and gives it its own copy of the source; nothing when
// both are the same record. Returns the target.
TDocVisualExtendedField* RFIDChipRecord_Copy(TDocVisualExtendedField* target, const TDocVisualExtendedField* source);

// The session's summary status, in memory order.
struct RFID_Session_Data_Status {
  int32_t overallStatus = 0;
  int32_t PA = 0;
  int32_t AA = 0;
  int32_t CA = 0;
  int32_t TA = 0;
  int32_t BAC = 0;
  int32_t PACE = 0;
};

// Children "PA", "CA", "AA", "TA", "BAC", "PACE", "overallStatus" in this
// order, each the decimal integer.
void WriteSessionDataStatus(const RFID_Session_Data_Status* status, TTavrinXMLNode2& node);
