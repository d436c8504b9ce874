// Comparison of two frames of the same page shot under different lights:
// did the document move between the shots?
#pragma once

#include <cstdint>
#include <vector>

struct TRawImageContainer;
namespace cv {
class Mat;
}

namespace common::images {

// Verdicts of CompareFrameHistograms.
inline constexpr int32_t kFramesAgree = 0;
inline constexpr int32_t kFramesMoved = 1;
inline constexpr int32_t kFramesUndecided = 2;

// Compares the centre regions of both frames. Returns 0 when compared, -1 for
// a missing pair or verdict pointer, 254 for a missing header or rows (or a
// depth that is not 8, 24 or 32 bits), 253 when resolution or depth differ;
// the verdict is kFramesUndecided whenever the result is not 0. OpenCV errors
// (for instance a second frame smaller than the first) pass as exceptions.
int32_t CompareFrameHistograms(const TRawImageContainer* first, const TRawImageContainer* second,
                               int32_t* verdict);

// Histogram of a one-channel 8-bit image: `bins` bins spread over 0..254 (the
// value 255 is not counted). The vector is left untouched for an empty or
// multi-channel image; -1 when no histogram could be made.
int32_t FrameHistogram(const cv::Mat& image, std::vector<int32_t>& counts, int32_t bins);

// Replaces a one-channel image by its mask against the smoothed background:
// detail darker than its surroundings 0, everything else 255.
int32_t BinariseAgainstBackground(cv::Mat& image);

}  // namespace common::images
