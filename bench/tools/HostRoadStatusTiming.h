// The status generation (status::generateStatus) timed on the containers of
// a one-request answer, with the request's processing parameters.
#pragma once

#include <string>

namespace hostroad {

// The median of `runs` timings in milliseconds; -1 when the answer holds no
// container.
double MedianStatusGenerationMs(const std::string& answer, const std::string& request, int runs);

}  // namespace hostroad
