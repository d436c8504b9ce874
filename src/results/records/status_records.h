// The overall status of one processed document (result type 33): optical
// checks, chip reading, portrait comparison and stop list. Every status is a
// check-result code: 0 error, 1 OK, 2 not done. Shared with host programs
// byte for byte, 4-byte packing.
#pragma once

#include <cstdint>

#pragma pack(push, 4)

struct TOpticalStatus {
  int32_t overallStatus;
  int32_t mrz;
  int32_t text;
  int32_t docType;
  int32_t security;
  int32_t imageQA;
  int32_t expiry;
  uint32_t pagesCount;  // a count, not a status
  int32_t vds;
};

struct TRFIDStatus {
  int32_t overallStatus;
  int32_t PA;
  int32_t AA;
  int32_t CA;
  int32_t TA;
  int32_t BAC;
  int32_t PACE;
};

struct TStatusResult {
  int32_t overallStatus;
  TOpticalStatus detailsOptical;
  int32_t optical;
  TRFIDStatus detailsRFID;
  int32_t rfid;
  int32_t portrait;
  int32_t stopList;
};

#pragma pack(pop)

static_assert(sizeof(TOpticalStatus) == 36);
static_assert(sizeof(TRFIDStatus) == 28);
static_assert(sizeof(TStatusResult) == 84);
