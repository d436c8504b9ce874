// The card handle the simulated reader gives (platform/pcsc.h), and the
// access number and PIN the simulated chips of the access-control tests take.
#pragma once

#include "platform/pcsc.h"

namespace rfidtest {

inline constexpr SCARDHANDLE kCard = 0x7171;
inline constexpr char kCan[] = "123456";
inline constexpr char kPin[] = "735921";

}  // namespace rfidtest
