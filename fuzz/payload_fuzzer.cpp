// Arbitrary payloads through every registered payload parser and the shared
// extraction services: nothing may crash, leak or read out of bounds.
#include "fuzz/payload_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  payload_fuzz::RunOne(data, size);
  return 0;
}
