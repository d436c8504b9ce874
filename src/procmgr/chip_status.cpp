// Chip notification codes against a status.
#include "procmgr/chip_status.h"

#include <algorithm>

int32_t IsChipStatusClean(int32_t status, const RFIDList* notifications,
                          const std::vector<uint32_t>& sensitive) {
  if (status == 0 || notifications == nullptr || notifications->Count == 0 ||
      notifications->Items == nullptr) {
    return status;
  }
  for (uint32_t i = 0; i < notifications->Count; ++i) {
    const auto code = static_cast<uint32_t>(notifications->Items[i] & 0xFFFFFFFFu);
    const bool mrzNotification = code >= 0x22001 && code <= 0x22019;
    if (code == 1 || (code < 0x80000000u && !mrzNotification)) continue;
    if (code <= 0x8FFFFFFFu && !mrzNotification) return 0;
    if (std::find(sensitive.begin(), sensitive.end(), code) != sensitive.end()) return 0;
  }
  return status;
}

std::vector<uint32_t>& ChipStatusSensitiveCodes() {
  static std::vector<uint32_t> codes;
  return codes;
}

std::vector<uint32_t>& ChipStatusWorkingCodes() {
  static std::vector<uint32_t> codes;
  return codes;
}
