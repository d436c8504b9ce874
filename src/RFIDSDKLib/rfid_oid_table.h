// The display-name table of object identifiers.
#pragma once

#include <cstddef>

struct RFIDOidName {
  const char* oid;
  const char16_t* name;
};

extern const RFIDOidName RFIDOidTable[];
extern const size_t RFIDOidTableSize;
