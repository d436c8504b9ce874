// The laser-ink check: fine horizontal lines across the portrait left by
// laser-engraved ink, looked for in each colour channel of the portrait
// area of the white image.
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "results/records/authenticity_records.h"

namespace common::container {
class RclHolder;
}

inline constexpr int32_t kLasInkElementType = 43;
inline constexpr int32_t kLasInkMinResolution = 13780;

// 0 the element holds a decision; 2 not made (element "not decided"); 4 no
// device type and no image-quality result.
int32_t lasInkCheck(common::container::RclHolder& holder, TAuthenticityElement& element);
// 0 with the portrait area of the white image (stored row order) and the
// resolution, else 2. `rect` receives the portrait rectangle before the
// margins ({x, y, width, height}).
int32_t lasInkImage(common::container::RclHolder& holder, cv::Mat& area, int32_t& resolution, cv::Rect* rect = nullptr);
// 0 decided, 2 when the image is not 8-bit three-channel.
int32_t lasInkDecide(const cv::Mat& area, int32_t resolution, TAuthenticityElement& element);
// Mean line spacing and longest gap in millimetres of one 8-bit channel.
void lineProfileMeasures(const cv::Mat& channel, int32_t resolution, double& spacing, double& gap);
