// Command 523: a frame of a video series. The series completes once the
// document has been found in the same place on enough consecutive frames.
#pragma once

#include <cstdint>

#include "results/result_container.h"

class Bounds;

namespace docloc {

struct ProcessCommand {
  // 0 when the series completes with this frame, else -20607.
  static int32_t processSeries(Bounds& module, const TResultContainerList* input, const char* json,
                               TResultContainerList** output, char** outputText);
};

}  // namespace docloc
