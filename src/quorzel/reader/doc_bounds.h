// The bounds of a visa sticker on a passport page, from the MRZ a read found
// on it.
#pragma once

#include <cstdint>

#include "quorzel/mrz_records.h"
#include "results/result_container.h"

namespace quorzel {

// When the read's format is an ID-2 visa and the page has the ID-3 size:
// straightens the caller's page images by the MRZ skew (above 1 degree),
// places the ID-2 rectangle against the MRZ, moves the caller's text-field
// rectangles into it and sets the print-quality DOC_FORMAT to 1; status 1
// and the rectangle. Otherwise status 0 and the whole image, nothing
// changed. 0; -5001 missing argument; -5002 empty list, no 8- or 24-bit
// image, no MRZ field; -5005 document-format query failed; else the status
// of the last straightening step.
int32_t GetDocBoundsByMRZ(TResultContainerList* images, TResultContainerList* results, int32_t* status, TRect* rect);

}  // namespace quorzel
