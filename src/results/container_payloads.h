// The payload table: copy and release of a container's buffer per result type.
#pragma once

#include <cstdint>

#include "results/result_container.h"

struct PayloadOps {
  // A deep copy of the source's buffer (the source's buffer is not null).
  uint8_t* (*copy)(const TResultContainer& source);
  // Frees what the buffer holds (the buffer is not null).
  void (*release)(TResultContainer& container);
};

// The row for a result type, or null.
const PayloadOps* FindPayloadOps(uint32_t resultType);

// How a buffer the host built itself is copied for a result type, or null
// when the type is not accepted from the host. Arrays inside host records are
// read by the records' own counts; families whose copy would rely on our
// array allocation header have no host copy.
using HostPayloadCopy = uint8_t* (*)(const TResultContainer& source);
HostPayloadCopy FindHostPayloadCopy(uint32_t resultType);
