// Conversions between raw image records and matrices, channel and colour
// helpers, and the per-pixel joins of two images (darker, brighter, the
// optically variable device difference). Every helper answers 0 or one of
// the module's codes; none throws for bad arguments.
#pragma once

#include <opencv2/core/mat.hpp>

#include "results/result_container.h"

namespace colorcompensation {

// The largest width or height of an image the helpers take.
inline constexpr int kMaxImageSide = 1 << 16;

// Frees the record's blocks and gives it a new header (size 40, one plane,
// grey palette, rows padded to 4 bytes, resolution 0) and new zeroed pixels.
// A size that is not positive or beyond kMaxImageSide, or a channel count
// other than 1, 3 or 4, answers -20501 with the record untouched, rather than
// a header no reader of the record could take.
int allocRawImage(int height, int width, int channels, TRawImageContainer* image);
// Replaces the target's blocks by copies of the source's header block and
// image-size bytes of pixels.
int duplicateRawImage(const TRawImageContainer* source, TRawImageContainer* target);
// A view of the record's pixels (no copy): rows of the header's height,
// columns of its width, bit count / 8 channels, rows padded to 4 bytes.
// -20502 when the header's image size is too small for those rows.
int rawImageToMat(const TRawImageContainer* image, cv::Mat& mat);
// Rebuilds the record (new header and pixels) from an 8-bit matrix.
int matToRawImage(const cv::Mat& mat, TRawImageContainer* image);
// Copies the matrix into the record's existing pixels.
int matIntoRawImage(const cv::Mat& mat, TRawImageContainer* image);
// One channel of an image: a one-channel source is copied; of a
// three-channel one, 0 red, 1 green, 2 blue, 3 the grey value. -20501 for
// any other channel number or channel count (the target is then untouched).
int pickChannel(const cv::Mat& source, cv::Mat& target, int channel);
// Applies a row-major 3x4 matrix (row = output channel blue, green, red;
// columns = weights of blue, green, red and an offset) to a three-channel
// 8-bit matrix in place, saturating. -20501 when nothing could be applied.
int imgColorTwist(const float* matrix, cv::Mat& image);
// Demosaics with the colour conversion code; a three-channel source is
// taken as a mosaic stored in a colour image and made grey first.
int RawDemosaic(const cv::Mat& source, cv::Mat& target, int code);

namespace procImages {
// Per pixel the whole pixel of the image with the lower grey value (the
// second on ties).
int GlueRGBImagesMin(const cv::Mat& first, const cv::Mat& second, cv::Mat& target);
// Writes the pixels of the first image that are darker into the second.
int UppendRGBImagesMin(const cv::Mat& first, cv::Mat& second);
}  // namespace procImages

// Per pixel the whole pixel of the image with the higher grey value.
int maxJoinImages(const cv::Mat& first, const cv::Mat& second, cv::Mat& target);
// Saturation times value of every pixel, scaled by the brightest channel
// mean (at least 64).
int saturationValueMap(const cv::Mat& image, cv::Mat& target);
// The image of an optically variable device from two 24-bit images of one
// size: the brighter image darkened where the two agree in colour strength,
// by `level` percent. The output is left as it is when the level is 0 or
// the two agree everywhere.
int makeOVDImage(const TRawImageContainer* first, const TRawImageContainer* second, int level,
                 TRawImageContainer* output);

}  // namespace colorcompensation
