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
std::vector<uint32_t>& ChipStatusSensitiveCodes();

// The second list of the same codes, edited while the sensitive codes are
// set (the base list of the chip reader); copied into the list above.
std::vector<uint32_t>& ChipStatusWorkingCodes();
