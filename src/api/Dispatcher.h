// _ExecuteCommand of the main library.
#pragma once

#include <cstdint>

namespace lumtar40 {

int32_t ExecuteCommand(int32_t command, intptr_t parameter, intptr_t output);

}  // namespace lumtar40
