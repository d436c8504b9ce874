// Grow and release operations on the barcode field list that several modules
// build and pass around.
#pragma once

#include <cstdint>

#include "results/records/barcode_records.h"

// Grows the list's field array to `capacity` zero-filled records (never below
// the present count), moving the present records over as they are: their
// buffers go with them, nothing is duplicated. The count is unchanged; the
// capacity is the allocated element count of the array. Returns 0.
int32_t BarcodeInfoList_Reserve(TDocBarCodeInfo& list, uint32_t capacity);
// Releases every field's buffers and the array; count and array pointer 0.
void BarcodeInfoList_Clear(TDocBarCodeInfo& list);
