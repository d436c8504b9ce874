// The row step of a raw image record's pixel rows.
#pragma once

#include <cstddef>

#include "results/result_container.h"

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
