// Look-ups in result-container lists and reads of the MRZ text records
// that the MRZ modules share. None of them allocates or frees memory.
#pragma once

#include <cstdint>
#include <string>

#include "quorzel/mrz_records.h"

namespace quorzel {

// The result types looked up here.
inline constexpr uint32_t kResultTypeRawImage = 1;
inline constexpr uint32_t kResultTypeChosenDocumentTypeCandidate = 9;
inline constexpr uint32_t kResultTypeVisualOcrExtended = 17;

// The first-candidate characters (8-bit) of every symbol of every line, in
// order, without separators; empty for null.
std::string MRZRecordToString(const TDocVisualExtendedField* field);

// From the first field of the list (the MRZ lines): the line count and, for
// each line, its symbol count, its slope (InComparison in thousandths of a
// degree, as radians) and each symbol's character and rectangle. The record
// holds 3 lines of 44 symbols; the counts written are limited to that, so
// that no reader of the record runs past it.
void FillTestQualityStrings(const TDocVisualExtendedInfo* info, TDocMRZTestQuality& quality);

// A counted list (32-bit count, then entries of 52 bytes): the rectangle in
// bytes 4-19 of every entry is set to zero.
inline constexpr size_t kRectListEntrySize = 52;
void ClearRectList(void* list);

// The 32-bit value at byte 8 of the first chosen-document-type container
// with a buffer (a stated length too short for it passes the container
// over); -1 when there is none.
int32_t GetDocumentTypeId(const TResultContainerList* list);
// The raw image of the first image container whose light matches the
// requested one (LightsMatch); for an infrared request without a match, the
// first image container of light 0x2000000. Null otherwise.
TRawImageContainer* FindRawImageByLight(const TResultContainerList* list, uint32_t light);
// By the lights 6, 0x800000, 2, 4 (white) or 24, 0x1000000, 8, 16
// (infrared), the first found.
TRawImageContainer* FindWhiteRawImage(const TResultContainerList* list);
TRawImageContainer* FindInfraredRawImage(const TResultContainerList* list);
// In the first visual-zone text container: the first field of the type
// (16-bit field type), or with -1 the first field. Null when none.
TDocVisualExtendedField* FindVisualOcrField(const TResultContainerList* list, int32_t field_type);

}  // namespace quorzel
