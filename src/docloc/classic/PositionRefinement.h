// Small operations on document positions shared by the module's flows: the
// MRZ-derived document widened by margins inside a found position, the
// same-place test of two frames of a series, and a candidate covering a
// whole image.
#pragma once

#include <cstdint>
#include <vector>

#include "docloc/module/DocumentCandidate.h"
#include "results/records/document_position_records.h"
#include "results/result_container.h"

namespace docloc {

// The position becomes the document the MRZ of the list gives, widened by
// the margins (relative to its width, height, width, height; other than four
// values count as none) and kept inside the position. The MRZ geometry's code
// when it fails (the position unchanged), else 0.
int32_t refineBoundsByMrzMargins(const TResultContainerList* list, TBoundsResult& position,
                                 std::vector<float> margins);
// True when the document positions of the two lists differ in number or
// when some document of `a` has none of `b` within its width x `tolerance`
// (corners in the same roles or turned by 180 degrees).
bool isSeriesPositionChanged(const TResultContainerList* a, const TResultContainerList* b, float tolerance);
// A candidate of the format covering an image of w x h; always 0.
int32_t fullImageCandidate(int32_t w, int32_t h, int32_t format, DocumentCandidate& candidate);

}  // namespace docloc
