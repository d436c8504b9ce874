// Connection exports of the MRZ reader library.
#include <cstdint>

#include "common/export.h"
#include "quorzel/reader/checksum_recalc.h"
#include "quorzel/reader/module_options.h"
#include "quorzel/reader/strings_parser.h"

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

// The caller's text fields are changed in place: edited characters are
// written into the MRZ strings field (the main library relies on it).
TAVRIN_EXPORT int32_t QUORZEL_ReCalcCheckSums(TResultContainer* input, TResultContainer** output) {
  int32_t code;
  try {
    code = quorzel::ReCalcCheckSums(input, output);
  } catch (...) {
    code = -5006;
  }
  quorzel::NotifyResult(code);
  return code;
}

TAVRIN_EXPORT int32_t QUORZEL_ParserStringsResult(TResultContainerList* input, TResultContainerList** output) {
  int32_t code;
  try {
    code = quorzel::ParserStringsResult(input, output);
  } catch (...) {
    code = -5006;
  }
  quorzel::NotifyResult(code);
  return code;
}
