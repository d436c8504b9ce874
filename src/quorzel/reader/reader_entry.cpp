// Connection exports of the MRZ reader library.
#include <cstdint>

#include "common/export.h"
#include "quorzel/reader/module_options.h"

namespace {

// Unloading the library releases its connection.
__attribute__((destructor)) void DisconnectOnUnload() { quorzel::DisconnectModule(); }

}  // namespace

TAVRIN_EXPORT int32_t QUORZEL_Connect(int32_t deviceType) {
  try {
    return quorzel::ConnectModule(deviceType);
  } catch (...) {
    return -5006;
  }
}

TAVRIN_EXPORT int32_t QUORZEL_SetParams_DRAVLIK(int32_t code, int32_t* value) {
  try {
    return quorzel::SetParamsDravlik(code, value);
  } catch (...) {
    return -5006;
  }
}
