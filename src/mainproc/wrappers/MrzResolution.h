// The page resolution measured from the MRZ: the width of the MRZ in pixels
// against its printed length for the document format.
#pragma once

#include <cstdint>

#include "results/result_container.h"

namespace lumtar {

// Pixels per metre for an MRZ `width` pixels long on a document of the
// format (0 ID-1, 1 ID-2, 2 ID-3); 0 for other formats or no width.
uint32_t ResolutionFromMrzWidth(int32_t docFormat, int32_t width);
// The same from the list's last MRZ detector result (type 87); 0 without.
uint32_t ResolutionFromMrzDetector(const TResultContainerList* list);

}  // namespace lumtar
