// The names of the MRZ detector's result codes, as the logs write them.
#pragma once

#include <cstdint>

namespace processmanagerdefault {

// "MRZ_DETECTED" (0) to "NO_RECOGNITION_MRZ_IS_VERY_SMALL" (21); "unknown
// result" for any other code.
const char* mrzResultCodeName(int32_t code);

}  // namespace processmanagerdefault
