// Running a holder's network for the image-quality checks.
#pragma once

#include <cstdint>
#include <vector>

#include "face/DnnHolder.h"

namespace nuvex::imagequality {

// One run with the holder's batch size; false (outputs empty) without a
// runner or when the tensors do not fit the network. A network error
// raises std::runtime_error.
template <typename T>
bool runNetwork(DnnHolder& holder, const std::vector<std::vector<T>>& tensors,
                std::vector<std::vector<float>>& outputs) {
  outputs.clear();
  if (!holder.runner) return false;
  if (!holder.runner->run(holder.batchValue, tensors, {}, outputs)) outputs.clear();
  return !outputs.empty();
}

}  // namespace nuvex::imagequality
