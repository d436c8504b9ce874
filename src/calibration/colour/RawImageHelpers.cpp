/*
 * Moves pixels between bitmap-style records, which own their blocks, and OpenCV matrices, which
 * here are mostly views of those blocks, and builds the image joins on top. The usual path is
 * rawImageToMat for the inputs, a join or colour step on the matrices, then matIntoRawImage to
 * copy the result into a record allocated earlier. Record rows are padded to 4 bytes while matrix
 * rows need not be, so copies into a record from a matrix go row by row. A view is valid only as
 * long as its record keeps its blocks. Failures come back as codes that callers test before going
 * on.
 */
#include "calibration/colour/RawImageHelpers.h"

#include <algorithm>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/colour/ColourTypes.h"
#include "common/log/function_scope.h"
#include "results/raw_image.h"

namespace colorcompensation {
namespace {

bool HasBlocks(const TRawImageContainer* image) { return image && image->bmi && image->bits; }

// The height is widened to 64 bits before its sign is flipped, because the lowest 32-bit value has
// no positive counterpart. A record with negative height thus still has its full pixel block
// counted.
size_t ImageBytes(const BITMAPINFOHEADER& h) {
  return h.biSizeImage != 0 ? h.biSizeImage
                            : static_cast<size_t>(DibRowBytes(h.biWidth, h.biBitCount)) *
                                  static_cast<size_t>(h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight);
}

// Bytes from one row to the next, for the views and the copies alike: the
// 4-byte-aligned row of the header's width and depth. A header whose image
// size is larger than that row times the height keeps its rows at the aligned
// row all the same; the rest of its pixel block is left as it is.
size_t RowStep(const BITMAPINFOHEADER& h) { return DibRowBytes(h.biWidth, 8u * (h.biBitCount / 8u)); }

// The memset comes first so that header fields not set below, such as the resolution, are 0. The
// grey palette maps index i to the colour (i, i, i), which one-channel images need to display as
// grey.
void FillHeader(BITMAPINFO* bmi, int width, int height, int channels) {
  std::memset(bmi, 0, sizeof(BITMAPINFO));
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  h.biSize = 40;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(8 * channels);
  h.biCompression = BI_RGB;
  h.biWidth = width;
  h.biHeight = height;
  h.biSizeImage = DibRowBytes(width, h.biBitCount) * static_cast<uint32_t>(height);
  h.biClrUsed = 256;
  h.biClrImportant = 256;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<BYTE>(i);
    bmi->bmiColors[i] = RGBQUAD{v, v, v, v};
  }
}

}  // namespace

// The record's pointers must be null or own their blocks when this is called, since they are freed
// before the new ones are stored. The freeing comes after the argument check, so a refused call
// loses nothing.
int allocRawImage(int height, int width, int channels, TRawImageContainer* image) {
  if (image == nullptr || height <= 0 || width <= 0 || height > kMaxImageSide || width > kMaxImageSide ||
      (channels != 1 && channels != 3 && channels != 4))
    return kBadInput;
  FreeRawImageBlocks(*image);
  image->bmi = AllocBitmapInfo();
  FillHeader(image->bmi, width, height, channels);
  image->bits = AllocImageBits(image->bmi->bmiHeader.biSizeImage);
  return kOk;
}

int duplicateRawImage(const TRawImageContainer* source, TRawImageContainer* target) {
  if (!HasBlocks(source) || target == nullptr) return kBadInput;
  // Without this exit, a record duplicated onto itself would have its blocks freed before they are
  // read.
  if (source == target) return kOk;
  const size_t bytes = ImageBytes(source->bmi->bmiHeader);
  FreeRawImageBlocks(*target);
  target->bmi = AllocBitmapInfo();
  std::memcpy(target->bmi, source->bmi, sizeof(BITMAPINFO));
  // The copied header gets the computed size, so a source that left biSizeImage at 0 yields a
  // duplicate that states its real byte count.
  target->bmi->bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
  target->bits = AllocImageBits(bytes);
  std::memcpy(target->bits, source->bits, bytes);
  return kOk;
}

// The matrix shares the record's pixels: writing to it changes the record, and it must not outlive
// the record's blocks. Once the block check has passed, mat is emptied, so later failures leave no
// earlier view in it.
int rawImageToMat(const TRawImageContainer* image, cv::Mat& mat) {
  if (!HasBlocks(image)) return kBadInput;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  mat = cv::Mat();
  if (h.biWidth <= 0 || h.biHeight <= 0) return kNoImage;
  const int channels = h.biBitCount / 8;
  if (channels != 1 && channels != 3 && channels != 4) return kBadInput;
  if (h.biWidth > kMaxImageSide || h.biHeight > kMaxImageSide) return kMismatch;
  const size_t step = RowStep(h);
  // A stated size must cover all the padded rows. For a 24-bit image of 101 by 50 the step is 304,
  // so 15200 bytes are needed and a header stating 15150, the unpadded total, is refused. A size
  // of 0 means unstated and passes.
  if (h.biSizeImage != 0 && h.biSizeImage < step * static_cast<size_t>(h.biHeight)) return kMismatch;
  mat = cv::Mat(h.biHeight, h.biWidth, CV_8UC(channels), image->bits, step);
  return mat.empty() ? kNoImage : kOk;
}

int matToRawImage(const cv::Mat& mat, TRawImageContainer* image) {
  if (mat.empty() || image == nullptr || mat.depth() != CV_8U) return kBadInput;
  const int channels = mat.channels();
  // This frees the record's old blocks, so mat must not be a view of the same record;
  // matIntoRawImage is the one that copes with that.
  if (allocRawImage(mat.rows, mat.cols, channels, image) != kOk) return kBadInput;
  const size_t stride = DibRowBytes(mat.cols, 8u * channels);
  const size_t row = static_cast<size_t>(mat.cols) * channels;
  // Rows are copied singly because the matrix may have a different step. The padding at each row's
  // end keeps the zeros from the allocation.
  for (int y = 0; y < mat.rows; ++y) std::memcpy(image->bits + stride * y, mat.ptr(y), row);
  return kOk;
}

// Keeps the record's header and block, so the matrix has to match it exactly in channels, width
// and height; nothing is resized or converted.
int matIntoRawImage(const cv::Mat& mat, TRawImageContainer* image) {
  if (mat.empty() || !HasBlocks(image) || mat.depth() != CV_8U) return kBadInput;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  if (h.biBitCount / 8 != mat.channels()) return kBadInput;
  if (h.biWidth != mat.cols || h.biHeight != mat.rows) return kMismatch;
  const size_t stride = RowStep(h);
  const size_t row = static_cast<size_t>(mat.cols) * mat.channels();
  if (h.biHeight <= 0 || ImageBytes(h) < stride * static_cast<size_t>(h.biHeight)) return kMismatch;
  if (mat.data == image->bits && mat.step[0] == stride) return kOk;  // a view of the record itself
  // memmove is used because the matrix may overlap the record's pixels without being the exact
  // view caught above.
  for (int y = 0; y < mat.rows; ++y) std::memmove(image->bits + stride * y, mat.ptr(y), row);
  return kOk;
}

// A channel number or channel count it has no plane for answers -20501
// (the target untouched) rather than a success that picked nothing.
int pickChannel(const cv::Mat& source, cv::Mat& target, int channel) {
  if (source.empty() || source.depth() != CV_8U) return kBadInput;
  // A one-channel source is copied whichever channel number is asked for, even one the switch
  // below would refuse.
  if (source.channels() == 1) {
    source.copyTo(target);
    return kOk;
  }
  if (source.channels() != 3) return kBadInput;
  // Matrices store blue, green, red while the channel numbers start at red, so 0 picks plane 2 and
  // 2 picks plane 0.
  switch (channel) {
    case 0: cv::extractChannel(source, target, 2); return kOk;
    case 1: cv::extractChannel(source, target, 1); return kOk;
    case 2: cv::extractChannel(source, target, 0); return kOk;
    case 3: cv::cvtColor(source, target, cv::COLOR_BGR2GRAY); return kOk;
    default: return kBadInput;
  }
}

// A twist the matrix library refuses answers -20501, so the caller does not
// hand out an image it believes twisted.
int imgColorTwist(const float* matrix, cv::Mat& image) {
  if (matrix == nullptr || image.empty() || image.channels() != 3 || image.depth() != CV_8U) return kBadInput;
  try {
    // The const_cast only satisfies the matrix constructor; transform reads the weights and does
    // not write them. A row of (1, 0, 0, 10) adds 10 to blue, and a blue of 250 saturates at 255.
    const cv::Mat m(3, 4, CV_32F, const_cast<float*>(matrix));
    cv::transform(image, image, m);
  } catch (const cv::Exception&) {
    return kBadInput;
  }
  return kOk;
}

int RawDemosaic(const cv::Mat& source, cv::Mat& target, int code) {
  TAVRIN_FUNCTION_SCOPE_NAMED("RawDemosaic()");
  if (source.empty()) return kBadInput;
  if (source.channels() == 3) {
    cv::Mat grey;
    // The grey weights add up to one, so a mosaic stored with three equal channels comes back with
    // its values unchanged and can be demosaiced as usual.
    cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, target, code);
  } else {
    cv::cvtColor(source, target, code);
  }
  return target.empty() ? kNoImage : kOk;
}

namespace {

// Run before the joins, since the masks and per-pixel operations need both images to have the same
// shape and depth.
int CheckPair(const cv::Mat& first, const cv::Mat& second) {
  if (first.empty() || second.empty()) return kBadInput;
  if (first.rows != second.rows || first.cols != second.cols || first.channels() != second.channels() ||
      first.depth() != second.depth())
    return kMismatch;
  return kOk;
}

cv::Mat Grey(const cv::Mat& image) {
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

}  // namespace

namespace procImages {

// Whole pixels are chosen by grey value so that no new colours arise. With (10, 200, 10) at grey
// 122 and (100, 100, 100) at grey 100, the second wins outright, whereas a minimum per channel
// would give (10, 100, 10), found in neither image. One-channel images use the plain minimum.
int GlueRGBImagesMin(const cv::Mat& first, const cv::Mat& second, cv::Mat& target) {
  if (int r = CheckPair(first, second); r != kOk) return r;
  if (first.channels() == 1) {
    cv::min(first, second, target);
    return kOk;
  }
  if (first.channels() != 3) return kBadInput;
  TAVRIN_FUNCTION_SCOPE_NAMED("procImages::GlueRGBImagesMin()");
  const cv::Mat g1 = Grey(first), g2 = Grey(second);
  fs_.log("to gray finished");
  const cv::Mat mask = g1 < g2;
  fs_.log("compare done");
  cv::Mat joined = second.clone();
  fs_.log("copy 1 done");
  first.copyTo(joined, mask);
  fs_.log("copy 2 done");
  // The target is assigned last, after both inputs have been read, so it may be the same matrix as
  // one of them.
  target = joined;
  return kOk;
}

// Works in place: if second is a view of a record, the record's pixels change. GlueRGBImagesMin
// leaves both inputs alone instead.
int UppendRGBImagesMin(const cv::Mat& first, cv::Mat& second) {
  if (int r = CheckPair(first, second); r != kOk) return r;
  if (first.channels() == 1) {
    cv::min(first, second, second);
    return kOk;
  }
  if (first.channels() != 3) return kBadInput;
  TAVRIN_FUNCTION_SCOPE_NAMED("procImages::UppendRGBImagesMin()");
  const cv::Mat g1 = Grey(first), g2 = Grey(second);
  fs_.log("to gray finished");
  const cv::Mat mask = g1 < g2;
  fs_.log("compare done");
  first.copyTo(second, mask);
  fs_.log("copy by Mask done");
  return kOk;
}

}  // namespace procImages

int maxJoinImages(const cv::Mat& first, const cv::Mat& second, cv::Mat& target) {
  if (int r = CheckPair(first, second); r != kOk) return r;
  if (first.channels() == 1) {
    cv::max(first, second, target);
    return kOk;
  }
  if (first.channels() != 3) return kBadInput;
  // The comparison is strict, so pixels of equal grey come from the second image, as in the darker
  // join.
  const cv::Mat mask = Grey(first) > Grey(second);
  cv::Mat joined = second.clone();
  first.copyTo(joined, mask);
  target = joined;
  return kOk;
}

int saturationValueMap(const cv::Mat& image, cv::Mat& target) {
  if (image.empty() || image.channels() != 3) return kBadInput;
  const cv::Scalar means = cv::mean(image);
  int m = 0;
  for (int c = 0; c < 3; ++c) m = std::max(m, static_cast<int>(means[c]));
  // Dividing by the brightest channel mean evens out exposure between two frames; the floor of 64
  // avoids dividing by zero on a black image and keeps dark noise from being blown up. Saturation
  // 100 and value 128 at a mean of 100 give 128. At a mean of 20, saturation 100 and value 30 give
  // 3000 / 64, about 47, instead of 150.
  const double scale = 1.0 / std::max(m, 64);
  cv::Mat hsv;
  cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
  if (hsv.empty()) return kNoImage;
  cv::Mat planes[3];
  cv::split(hsv, planes);
  cv::Mat product;
  cv::multiply(planes[1], planes[2], product, scale, CV_8U);
  target = product;
  return kOk;
}

int makeOVDImage(const TRawImageContainer* first, const TRawImageContainer* second, int level,
                 TRawImageContainer* output) {
  if (!HasBlocks(first) || !HasBlocks(second) || !HasBlocks(output)) return kBadInput;
  level = std::clamp(level, 0, 100);
  cv::Mat a, b;
  if (int r = rawImageToMat(first, a); r != kOk) return r;
  if (int r = rawImageToMat(second, b); r != kOk) return r;
  cv::Mat joined;
  // Joining comes before the level test, so images of different size are reported as a mismatch
  // even at level 0.
  if (int r = maxJoinImages(a, b, joined); r != kOk) return r;
  if (level == 0) return kOk;
  cv::Mat s1, s2;
  if (int r = saturationValueMap(a, s1); r != kOk) return r;
  if (int r = saturationValueMap(b, s2); r != kOk) return r;
  cv::Mat diff;
  cv::absdiff(s1, s2, diff);
  double maxValue = 0;
  cv::minMaxLoc(diff, nullptr, &maxValue);
  const int dmax = static_cast<int>(maxValue);
  // Besides leaving the output alone when the frames agree, this exit protects the division by
  // dmax below.
  if (dmax == 0) return kOk;
  const int h = level * 255 / 100;
  cv::Mat table(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) {
    // Weights rise linearly with the difference, from 255 - h where the frames agree up to the top
    // at dmax. At level 75, h is 191; with dmax 100, a difference of 0 gets weight 64 and 50 gets
    // 159. A joined value of 200 at weight 64 then becomes about 50.
    const int x = std::min(i, dmax);
    table.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(static_cast<int>(255 - h + static_cast<double>(h) / dmax * x));
  }
  cv::Mat weights;
  cv::LUT(diff, table, weights);
  cv::Mat weights3;
  // The same weight goes to all three channels, so a pixel is darkened without shifting its colour
  // balance.
  cv::Mat w[] = {weights, weights, weights};
  cv::merge(w, 3, weights3);
  cv::Mat result;
  cv::multiply(joined, weights3, result, 1.0 / 255.0, CV_8U);
  // Only here is the output written, so the earlier error exits leave it untouched. It must
  // already be a three-channel record of the inputs' size.
  return matIntoRawImage(result, output);
}

}  // namespace colorcompensation
