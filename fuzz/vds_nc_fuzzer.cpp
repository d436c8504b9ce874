// Feeds arbitrary text to the decoding of a visible digital seal for
// non-constrained environments (JSON): members, Base64 values and the sorted
// signed part.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/session/rfid_seals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  RFIDVisibleSealNC seal{};
  RFIDVisibleSealNC_Decode(seal, copy.get(), size);
  RFIDVisibleSealNC_Clear(&seal);
  return 0;
}
