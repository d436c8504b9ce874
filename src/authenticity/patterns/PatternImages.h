// The shared first and last steps of the pattern checks: the page image of a
// light from a result-container list, the portrait and face rectangles, the
// sample and reference images of a result element, JPEG copies of pattern
// images for a reference store, and the store a light's references go to.
// Free functions without state; none of them logs.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "authenticity/patterns/PatternStore.h"
#include "results/records/authenticity_records.h"
#include "results/result_container.h"

namespace patterns {

// True for the extended lights 0x100, 0x10000, 0x80000 and 0x100000.
bool IsListedLightType(uint32_t light);
// The reference store of a light: 0 (UV) for 128, 2 (extended lights) for a
// listed light, 1 (other lights) for every other.
int32_t StoreIndexForLight(uint32_t light);

// The first usable raw image of the light's family (family order; images
// without pixels and high-resolution ones skipped) as a matrix over the
// container's pixels, and its resolution (mean of both axes). 1 for a null
// list or out pointer, -1 when none is usable or the first usable one gives
// an empty matrix, 0 when found.
int32_t GetImageByLight(const TResultContainerList* list, uint32_t light, TRawImageContainer** raw, cv::Mat& image,
                        int32_t& resolution);
// The raw image of the light (White_Full and IR_Full walk their fallback
// orders light by light) and a deep copy of it. 1 for a null list or out
// pointer, -1 when not found or not copied (the raw pointer is then set when
// found), 0 when copied.
int32_t GetImageCopyByLightFamily(const TResultContainerList* list, uint32_t light, TRawImageContainer** raw,
                                  cv::Mat& image);
// The first detected face as a top-down rectangle of the page image: 0 when
// it lies inside the page, -1 otherwise (written whenever a face was read).
int32_t GetFaceRect(const TResultContainerList* list, cv::Rect& rect);

// Sample and reference crops of two raw images at one rectangle.
int32_t SetResultImageCrops(const TRawImageContainer* sample, const TRawImageContainer* reference,
                            const cv::Rect* rect, TAuthenticityImageElement* element);
// Image slot: the crop of the source raw image; reference slot: the matrix;
// both at the source's resolution. -1 for an empty matrix or a null pointer.
int32_t SetResultImageAndCrop(const cv::Mat& image, const TRawImageContainer* source, const cv::Rect& rect,
                              TAuthenticityImageElement* element);
// Image slot: the second matrix; reference slot: the first; one resolution
// pair for both. -1 when either matrix is empty.
int32_t SetResultImagePair(const cv::Mat& first, const cv::Mat& second, cv::Point resolution,
                           TAuthenticityImageElement* element);
int32_t SetResultImagePairWithResolutions(const cv::Mat& first, cv::Point firstResolution, const cv::Mat& second,
                                          cv::Point secondResolution, TAuthenticityImageElement* element);

// The matrix as JPEG at the quality (75 for 0); false only for an empty
// matrix; callers test the byte count.
bool EncodeJpeg(const cv::Mat& image, std::vector<uint8_t>& bytes, int32_t quality);
// For every key-point (7) and static (9) pattern record of the store whose id
// the map holds an image 1..2999 pixels wide for, an etalon-image record (8)
// of that id with the image as JPEG. 0, or -1 when an encoding gave no bytes.
int32_t AttachImageJpegsToPack(PatternStore& store, const std::map<int32_t, cv::Mat>& images);

}  // namespace patterns
