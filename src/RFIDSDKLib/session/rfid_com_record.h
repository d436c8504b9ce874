// The EF.COM record a session's close hands out: the parsed EF.COM as the
// packed host record, with the byte count and reading time of each listed
// data group the application read.
#pragma once

#include <cstdint>

#include "RFIDSDKLib/results/rfid_data_groups.h"

struct TRFIDApplication;
struct TRFIDDataFile;

// False when the file has no parsed EF.COM.
bool RFIDComData_FromFile(const TRFIDDataFile& com, const TRFIDApplication& application, RFIDComData& out);

// The EF.COM record of a closed session: the host record (the result item
// points here, so its 112 bytes come first and keep their layout), then the
// byte and reading-time totals of the session's user-defined files, which
// the host record has no place for.
struct RFIDSessionComRecord {
  RFIDComData com{};
  uint32_t userFileBytes = 0;
  uint32_t userFileTime = 0;
};
