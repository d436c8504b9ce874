// Memory of the records the MRZ modules fill: every block a module hands
// out in a record (texts, masks, line and symbol arrays, field arrays,
// bitmap headers and pixels, authenticity areas and element records) comes
// from AllocRecordMemory and goes back through FreeRecordMemory of the same
// module. The functions below clear and copy records on that rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quorzel/mrz_records.h"

namespace quorzel {

// A zeroed block; throws std::bad_alloc when none can be had.
void* AllocRecordMemory(size_t bytes);
void FreeRecordMemory(void* block);

// Clears a text field: empty rectangle, type 50 (other), language, font
// layer, index, validity and comparison 0, name zeroed, text, mask and lines
// freed. The document type (Reserved2) keeps its value.
void ClearVisualField(TDocVisualExtendedField* field);
// Clears the destination, then copies the source into blocks of its own:
// rectangle, type, name, language, font layer, index, comparison, validity,
// document type, a non-empty mask, the lines with their symbols, and the
// text when Buf_Length is above 0. Nothing for a null argument.
void CopyVisualField(const TDocVisualExtendedField* source, TDocVisualExtendedField* dest);
// Clears every field (last first), frees the array, nFields 0. Only the
// count and the array pointer are touched.
void ClearVisualExtendedInfo(TDocVisualExtendedInfo* info);
// Clears the destination and copies the source's fields into a new array;
// 0.
int32_t CopyVisualExtendedInfo(const TDocVisualExtendedInfo* source, TDocVisualExtendedInfo* dest);

// Replace `header` by a new zeroed 1064-byte block: a 40-byte header for an
// 8-bit (grey palette, 256 colours used) or a 24-bit image of the size, the
// image size being height x the row stride padded to 4 bytes, and the grey
// ramp in the colour table.
void CreateGray8Header(BITMAPINFO*& header, int32_t height, int32_t width);
void CreateRGB24Header(BITMAPINFO*& header, int32_t height, int32_t width);
void FreeHeader(BITMAPINFO*& header);
// Frees the header and the pixels and clears both; 1, or 0 for null.
int32_t FreeRawImage(TRawImageContainer* image);

// Frees the areas of an element (points, point lists, rectangles, the list)
// and resets it: Visibility 1, CriticalFlag 1, result 2 (not done),
// diagnosis 0, empty rectangle. Type and Reserved2 keep their values.
void ClearSecurityFeatureCheck(TAuthenticityElement* check);
// For the check types 2, 4096 and 8192 only: clears and frees every element,
// frees the list, Count 0, Result 2.
void ClearAuthenticityCheckResult(TAuthenticityCheckResult* result);
// Frees the objects, Count 0; the objects type stays.
void ClearObjectsList(TObjectsList* list);

}  // namespace quorzel
