// The BMP file of a chip graphic field, as the XML text and the JSON of
// graphic containers carry it in "File_Image".
#pragma once

#include <cstdint>

#include "results/records/graphic_records.h"

// Encodes the field's image as a BMP file in memory (a portrait scaled to
// the check-result height first, when that height is set). True with
// `*bytes` (new[]; the caller frees it with delete[]) and `*size` on
// success; false, with nothing allocated, for a field without image header
// or pixels, with a width or height that is not positive, a depth a bitmap
// does not have, a stated image size that is zero or below what its width,
// height and depth need, or when encoding fails.
// The image is encoded through the image helper's ConvertImage (format 0,
// quality 100).
bool RFIDGraphicField_EncodeBmp(const TDocGraphicField& field, uint8_t** bytes, uint32_t* size);
