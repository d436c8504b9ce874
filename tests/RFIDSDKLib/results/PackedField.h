// A copy of a packed record's field, taken before the test macros bind a
// reference to it (a reference into a packed record may be misaligned).
#pragma once

namespace rfidtest {

template <typename T>
T Val(T value) {
  return value;
}

}  // namespace rfidtest
