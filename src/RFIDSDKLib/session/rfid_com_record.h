// The EF.COM record a session's close hands out: the parsed EF.COM as the
// packed host record, with the byte count and reading time of each listed
// data group the application read.
#pragma once

#include <cstdint>

struct RFIDComData;
struct TRFIDApplication;
struct TRFIDDataFile;

// False when the file has no parsed EF.COM.
bool RFIDComData_FromFile(const TRFIDDataFile& com, const TRFIDApplication& application, RFIDComData& out);
