// Selection of the MRZ format that recognised lines belong to, and the
// shaping of the lines to it.
#pragma once

#include <cstdint>
#include <vector>

#include "quorzel/formats/mrz_formats.h"

namespace quorzel {

// Picks a description of ListMRZDescriptions for the MRZ lines (the first
// field of type 51 of `fields`): candidates by line count and length, then
// the code, check-digit, name and date checks, ties by mask confirmation and
// a final score. On success the MRZ field is cut or padded (with "?" of
// probability 50) to the format and `*index` is the description's index;
// 0. -5000 when no format fits, -5001 for missing input; `*index` -1 then.
int32_t GetFormatMRZbyStrings(TDocVisualExtendedInfo* fields, const std::vector<NamedFormat>* formats,
                              int32_t* index);

}  // namespace quorzel
