// Re-encoding an image as JPEG under a byte-size limit (the processing
// parameter "jpegImageSizeMax").
#pragma once

#include <cstdint>
#include <string>

#include "results/result_container.h"

// Base64 text of a JPEG of the image strictly smaller than `limit` bytes (0
// means no limit): qualities 85 down to 55 at full size, then quality 50 at
// 95 % down to 10 % of the size, the first that fits. When none fits, the
// last attempt's JPEG; empty when the last encoding produced nothing.
std::string EncodeJpegWithinSize(const TRawImageContainer& image, uint32_t limit);
