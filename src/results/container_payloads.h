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
