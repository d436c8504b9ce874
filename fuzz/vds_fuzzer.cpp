// Feeds arbitrary bytes to the decoding of a binary visible digital seal
// (the 0xDC magic is put in front): header, C40 texts, dates, features and
// signature zone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/session/rfid_seals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that any read past the input is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size + 1]);
  copy[0] = 0xDC;
  if (size > 0) std::memcpy(copy.get() + 1, data, size);
  RFIDVisibleSeal seal{};
  RFIDVisibleSeal_Decode(seal, copy.get(), size + 1);
  RFIDVisibleSeal_Clear(&seal);
  return 0;
}
