/*
 * Answers a tuning lookup by passing it to the modularity tables, unchanged.
 */
#include "imseg/TuningParameters.h"

#include "modularity/RecognitionTables.h"

namespace imseg {

float getTuningParameter(const std::string& name, int32_t lcid) {
  return common::modularity::GetLanguageModelParameter(name, lcid);
}

}  // namespace imseg
