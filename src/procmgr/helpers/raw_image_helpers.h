// Page images as OpenCV matrices: new zero-filled images, the first page
// image of a list (by lights), and the two pages of an open passport booklet
// stacked into one picture. Matrices over an image share its memory.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// A new zero-filled image (grey-ramp palette, positive height, resolution 0);
// record from new, blocks from AllocBitmapInfo / AllocImageBits.
TRawImageContainer* createRawImage(int32_t width, int32_t height, int32_t channels);
// The same image with its pixels left unwritten for a caller that fills every
// pixel at once (a colour conversion into it); only the padding at the end of
// each row is zeroed, so the rows hold no stray bytes.
TRawImageContainer* createRawImageForOverwrite(int32_t width, int32_t height, int32_t channels);
// The first raw image (1) among the non-null pointers as a matrix; empty
// when there is none.
cv::Mat getRawImageMat(const std::vector<TResultContainer*>& containers);
// The first raw image of the list under the lights, in their order.
cv::Mat getRawImageMatByLights(const TResultContainerList* list, const std::vector<uint32_t>& lights);
// For a recognised ID-3 document on exactly two pages with white images:
// adds an owned White_Full image (page 2) of both pages stacked, each resized
// to the wider page's size. 0 when added, 1 otherwise (holder untouched).
int32_t addBookletSpreadImage(RclHolder& holder);

}  // namespace rclhelp
