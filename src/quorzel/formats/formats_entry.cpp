// The conformity test of the MRZ reader library.
#include <cstdint>

#include "common/export.h"
#include "quorzel/formats/conformity.h"

TAVRIN_EXPORT int32_t QUORZEL_Conformity_Testing(const char* data, int32_t** p) {
  return quorzel::ConformityTestingExport(data, p);
}
