// The page image and input tensors of the image-quality networks: the page
// image is taken from the first raw image under the most preferred white
// light, and images are packed into one 8-bit or float tensor per call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "results/result_container.h"

namespace nuvex::imagequality {

// Check results of one image-quality check.
inline constexpr int32_t kCheckError = 0;
inline constexpr int32_t kCheckOk = 1;
inline constexpr int32_t kCheckWasNotDone = 2;

// "ch_Check_Error (0)", "ch_Check_OK (1)", "ch_Check_WasNotDone (2)",
// "Unknown check result".
std::string checkResultName(int32_t result);

// White_Full, White_Front, White_Side, White_Top, Transmitted,
// White_Special, White_Holo.
const std::vector<uint32_t>& qualityLightPreference();

// A page image the networks can rate: at least 2 x 2 pixels (a single
// pixel or line has no focus, glare or texture to judge).
bool usablePageImage(const cv::Mat& image);

// True when the list is missing, counts no container or has no array.
bool emptyInputs(const TResultContainerList* list);

// The page image of the preferred light (none when it is not usable): resized (bicubic) when both sides of
// `size` are at least 1, else a deep copy; a grey image becomes three equal
// channels; flipped upside down and converted to RGB on request. False when
// there is no image.
bool getContainerImage(const TResultContainerList* list, cv::Mat& image, bool toRgb, cv::Size size, bool flip);

// One tensor of all the images appended to `tensors` (nothing for an empty
// list, a channel count other than `channels` when that is not 0, or a
// failed conversion to `type` when that is not -1; the images are converted
// in place). Planar unless `interleaved`.
void imagesToFloatTensor(std::vector<cv::Mat>& images, std::vector<std::vector<float>>& tensors, int32_t channels,
                         int32_t type, bool interleaved);
void imagesToByteTensor(std::vector<cv::Mat>& images, std::vector<std::vector<uint8_t>>& tensors, int32_t channels,
                        int32_t type, bool interleaved);
// The 8-bit packing with the channel check and no conversion.
void imagesToByteTensorChecked(const std::vector<cv::Mat>& images, std::vector<std::vector<uint8_t>>& tensors,
                               int32_t channels, bool interleaved);

// The page image resized (bilinear) to the network's input, turned upside
// down and packed by imagesToByteTensorChecked; nothing when the input size
// is not known.
void resizedPageToByteTensor(const cv::Mat& page, cv::Size input, int32_t channels, bool interleaved,
                             std::vector<std::vector<uint8_t>>& tensors);

// The index of the largest value (the first of equal ones); -1 when empty.
int32_t argMax(const std::vector<float>& values);

}  // namespace nuvex::imagequality
