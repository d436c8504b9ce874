// Copy, grow and release operations on graphic fields, graphic field lists
// and the device-type record: who owns which buffer and what a copy
// duplicates.
#pragma once

#include <cstdint>

#include "results/records/device_type_records.h"
#include "results/records/graphic_records.h"

using PackedImageRecord = TDeviceTypeInfo;
using DocGraphicField = TDocGraphicField;
using DocGraphicsInfo = TDocGraphicsInfo;

// Copy assignment: the leading and trailing members are copied and the
// destination gets its own copy of the source's extension (none when the
// source has none). Copying a record onto itself changes nothing.
PackedImageRecord& CopyPackedImageRecord(PackedImageRecord& destination, const PackedImageRecord& source);
// Releases the extension; the rest of the record stays.
void FreePackedImageRecordExtension(PackedImageRecord& record);

// Zero-fills the record.
DocGraphicField& DocGraphicField_Init(DocGraphicField& field);
// Releases the image's header block and pixel bytes and clears both pointers.
void DocGraphicField_FreeImage(DocGraphicField& field);
// Copies the image in (assignRawImage), sets the type and the type's standard
// name (cut to fit); the rectangle stays. 0, or 1 when the image cannot be
// copied.
int32_t DocGraphicField_SetImage(DocGraphicField& field, const TRawImageContainer& image, int32_t fieldType);
// Copies the source's image, type and rectangle; the name becomes the type's
// standard name. 0, or 1 when the image cannot be copied.
int32_t DocGraphicField_CopyFrom(DocGraphicField& destination, const DocGraphicField& source);

// Reallocates the field array to `capacity` zero-filled records (never below
// the present count) holding copies of the present fields, then releases the
// old array and its images; the count stays. The record keeps no capacity
// member: the capacity is the array's allocated element count. 0, or 1 (list
// unchanged) when no array could be allocated.
int32_t DocGraphicsInfo_Reserve(DocGraphicsInfo& list, int32_t capacity);
