// Allocation of the blocks behind a TRawImageContainer, and the small
// raw-image helpers every result family shares.
//
// Every library that fills a TRawImageContainer allocates its two blocks with
// these functions, so that any other part of the library can release them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/result_container.h"

// A new zero-filled 1064-byte bitmap information block.
BITMAPINFO* AllocBitmapInfo();
void FreeBitmapInfo(BITMAPINFO* bmi);
// New zero-filled pixel rows of `size` bytes.
uint8_t* AllocImageBits(size_t size);
// New pixel rows of `size` bytes left as the allocator gives them, for a
// caller that writes every byte next (padding included); released with
// FreeImageBits like the others.
uint8_t* AllocImageBitsForOverwrite(size_t size);
void FreeImageBits(uint8_t* bits);

// Frees both blocks of the record and sets its pointers to null.
void FreeRawImageBlocks(TRawImageContainer& image);

// Bytes of one pixel row: bit count times width rounded up to whole 32-bit
// words.
inline uint32_t DibRowBytes(int32_t width, uint32_t bitCount) {
  return static_cast<uint32_t>(((static_cast<uint64_t>(width < 0 ? 0 : width) * bitCount + 31) / 32) * 4);
}

// Size of the pixel rows of a header: biSizeImage when set, else row bytes
// times the height.
size_t DibImageBytes(const BITMAPINFOHEADER& header);

// Bytes from one stored pixel row to the next: the one row rule of every view
// of a record's rows and of every copy into them. The rows are the 4-byte
// aligned ones when the image size is 0 or holds that many of them (bytes
// past them are slack, as a reused pixel block keeps). Some writers store
// their rows without padding and size the block to them: an image size that
// holds the unpadded rows but not the aligned ones gives the unpadded row, so
// that the rows are found where they were written and nothing is read or
// written past the block. 0 when the image size holds neither, or the width,
// height or bit count give no row.
size_t RawImageRowStep(const BITMAPINFOHEADER& header);

// Gives the record a new header block (size 40, one plane, a 256-entry grey
// palette, every other field 0) and no pixel rows. Returns the record.
TRawImageContainer& initRawImageGray8(TRawImageContainer& image);

// Replaces the blocks of `destination` with deep copies of those of `source`.
void copyRawImage(const TRawImageContainer& source, TRawImageContainer& destination);
