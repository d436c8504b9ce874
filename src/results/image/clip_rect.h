// Shrinking a search window into an image about its own centre.
#pragma once

#include <cstdint>

// Clips the rectangle (x, y, width, height) into [0, imageWidth) x
// [0, imageHeight), each axis on its own, keeping it centred where it was
// (centre = x + round(width / 2)). When the centre lies outside the image or
// on its far border the extent becomes 0 at the nearer border.
void ClipRectAboutCentre(int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t imageWidth,
                         int32_t imageHeight);
