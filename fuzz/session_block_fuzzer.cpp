// Feeds arbitrary bytes to the session block loader: header check,
// validation, relinking in place, and then the walks of the working copy
// (which keeps the access keys) and the size and save walks over the
// relinked tree (which must only ever touch the block).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RFIDSDKLib/results/rfid_session_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  std::vector<uint64_t> aligned(size / 8 + 1);
  auto* bytes = reinterpret_cast<uint8_t*>(aligned.data());
  if (size != 0) std::memcpy(bytes, data, size);
  RFIDSessionInput in{bytes, static_cast<uint32_t>(size)};
  TRFID_Session_Access* session = nullptr;
  if (RFIDSession_LoadBlock(&in, &session) != 0x00000001u || session == nullptr) return 0;
  const uint64_t alignedSize = RFIDSession_AlignedSize(session);
  if (alignedSize != 0) {
    std::vector<uint64_t> working((alignedSize + 7) / 8);
    RFIDSession_PackAligned(session, reinterpret_cast<uint8_t*>(working.data()));
  }
  RFIDSessionOutput out{nullptr, 0};
  if (RFIDSession_SaveData(&out, session) != 0x00000001u) return 0;
  std::vector<uint8_t> copy(out.Size);
  out.Buffer = copy.data();
  RFIDSession_SaveData(&out, session);
  return 0;
}
