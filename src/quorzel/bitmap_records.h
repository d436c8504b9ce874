// Bitmaps of the MRZ modules as raw-image records: the address and stride of
// a bitmap's rows, its 40-byte information header, and a TRawImageContainer
// that owns a copy of the rows or points into them. Header and pixel blocks
// come from AllocRecordMemory, as every block the modules hand out.
#pragma once

#include <cstdint>

#include "quorzel/mrz_records.h"

class TDib;

namespace quorzel {

// Address of the bottom pixel row (the first buffer row) and the row stride
// in bytes. An empty bitmap (width or height below 1) gives no address and
// stride 0. With one row the stride is computed for 1, 8, 24 and 32 bits a
// pixel (rows padded to 4 bytes); any other depth gives 0.
uint8_t* BitmapBitsAndStride(const TDib* bitmap, int32_t& stride);

// Fills a 40-byte information header from the bitmap: size 40, width,
// height, one plane, its bits a pixel, no compression, image size = stride x
// height, resolutions and colour counts 0. A missing or empty bitmap leaves
// the header untouched.
void FillBitmapInfoHeader(const TDib* bitmap, BITMAPINFOHEADER& header);

// Replaces the image's header by a zeroed 1064-byte block filled from the
// bitmap; an 8-bit bitmap gets 256 colours used and important and the grey
// ramp. False (nothing changed) for a missing or empty bitmap.
bool RawImageHeaderFromBitmap(TRawImageContainer* image, const TDib* bitmap);

// Frees both buffers of the image, builds the header and copies the rows
// (bottom row first) into a new pixel block; true when the image size is
// not 0.
bool BitmapToRawImage(const TDib* bitmap, TRawImageContainer* image);
// As BitmapToRawImage, but the pixels point into the bitmap's own rows:
// nothing is copied, the image does not own them and the bitmap must
// outlive it (release such an image with FreeHeader on its header only).
bool BitmapToRawImageRef(const TDib* bitmap, TRawImageContainer* image);

}  // namespace quorzel
