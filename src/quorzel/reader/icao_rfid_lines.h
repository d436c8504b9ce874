// ICAO MRZ lines for chip access: for formats whose MRZ does not follow the
// ICAO layout the chip reader needs, an extra text field with ICAO lines
// built from the recognised and corrected fields.
#pragma once

#include <cstdint>

#include "quorzel/mrz_records.h"

namespace quorzel {

// Appends a field of type 464 ("MRZ Strings ICAO for RFID") to `fields`
// when the MRZ format of its lines asks for it: three lines of 30 ("ID1_ICAO"
// layout) for "ID-1" formats with ADD_MRZLines_ICAO_RFID, else two lines of
// 44 ("ID3_ICAO" layout) with ADD_MRZLines_ID3_ICAO_RFID. `quality` is the
// print-quality record of the same read and must be given. 0 (also when
// nothing was added), -5001 for a missing argument, -5003 without fields,
// -5005 when the MRZ format or the ICAO format is not found or the field
// array cannot grow (a field already appended then stays).
int32_t SetField_MRZ_Strings_With_Correct_CheckSums(const TDocMRZTestQuality* quality,
                                                     TDocVisualExtendedInfo* fields);

}  // namespace quorzel
