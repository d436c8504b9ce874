// Look-ups and helpers shared by the authenticity checks.
#pragma once

#include <cstdint>
#include <string>

#include "quorzel/mrz_records.h"

namespace halvorex {

inline constexpr uint32_t kResultTypeRawImage = 1;
inline constexpr uint32_t kResultTypeMrzOcrExtended = 3;
inline constexpr uint32_t kResultTypeAuthenticity = 20;
inline constexpr uint16_t kFieldTypeMrzStrings = 51;

// The first container of type 3; its text when it has a buffer with fields,
// else null (the search stops at the first such container).
TDocVisualExtendedInfo* FindMrzResult(const TResultContainerList* list);
// The first infrared raw image with a header, bits and `bits` bits per
// pixel; an infrared container without a buffer ends the search.
TRawImageContainer* FindInfraredImage(const TResultContainerList* list, int bits);
// The field of the MRZ lines (type 51); null when none.
const TDocVisualExtendedField* FindMrzStringsField(const TDocVisualExtendedInfo* info);
// The union of a line's symbol rectangles; false for a line without
// symbols.
bool LineBox(const TStringResultSDK& line, TRect& box);

// A zeroed element with the given type: not done, visible, critical.
TAuthenticityElement* NewElement(int32_t type);
void ResetElement(TAuthenticityElement& e, int32_t type);

// Saves a debug image (8 or 24 bits, bottom-up) under the fixed name when
// debug images are on; with `keepPrevious` an existing file of that name is
// first moved to the name with "~" before ".bmp".
void SaveDebugImage(const uint8_t* data, int32_t step, int32_t width, int32_t height, int32_t bits,
                    const std::string& name, bool keepPrevious);

void LogLine(const std::string& text);

}  // namespace halvorex
