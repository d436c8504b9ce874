// The conformity test of the MRZ reader library.
#include <cstdint>

#include "common/export.h"
#include "quorzel/formats/conformity.h"
#include "quorzel/module_callbacks.h"

TAVRIN_EXPORT int32_t QUORZEL_Conformity_Testing(const char* data, int32_t** p) {
  int32_t result;
  try {
    result = quorzel::ConformityTesting(data, p);
  } catch (...) {
    result = -5006;
  }
  if (result != 0)
    if (quorzel::NotifyFunctionType notify = quorzel::NotifyFunction()) notify(0, result);
  return result;
}
