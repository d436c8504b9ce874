// The answer of a database look-up (result types 28, 40 and 41): how many
// records matched, the matching records as JSON and XML text and the SQL
// request that was run. Shared with host programs byte for byte, 4-byte
// packing (the pointers follow the count without a gap).
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

struct TDatabaseCheckResult {
  uint32_t recordsCount;
  char* recordsJson;
  char* sqlRequest;
  char* recordsXml;
};

#pragma pack(pop)

static_assert(offsetof(TDatabaseCheckResult, recordsJson) == 4);
static_assert(sizeof(TDatabaseCheckResult) == 28);
