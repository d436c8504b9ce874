// One message item of a visible digital seal, as far as the shared text
// decoders read it.
#pragma once

#include <cstdint>

struct SealMessageItem {
  const uint8_t* valueCursor = nullptr;  // next unread value octet; decoders advance it
  uint64_t valueLength = 0;
};
