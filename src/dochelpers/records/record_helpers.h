// Copy, grow and release operations on plain result records that several
// modules build and pass around: the barcode field list and raw images.
#pragma once

#include <cstdint>

#include "results/records/barcode_records.h"
#include "results/result_container.h"

// Grows the list's field array to `capacity` zero-filled records (never below
// the present count), moving the present records over as they are: their
// buffers go with them, nothing is duplicated. The count is unchanged; the
// capacity is the allocated element count of the array. Returns 0.
int32_t BarcodeInfoList_Reserve(TDocBarCodeInfo& list, uint32_t capacity);
// Releases every field's buffers and the array; count and array pointer 0.
void BarcodeInfoList_Clear(TDocBarCodeInfo& list);

// Replaces the image with a copy of a 1064-byte header block (allocated when
// the image has none) and of the pixel bytes the header gives (its image
// size, or rows x row bytes when the header leaves the size 0). 0, or 1 when
// there is no source header or the header names pixels that are missing.
int32_t assignRawImage(TRawImageContainer& image, const BITMAPINFO* header, const uint8_t* pixels);
