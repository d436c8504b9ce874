// Raw images and matrices.
#include "dochelpers/imageops/RawImages.h"

#include <cstring>

#include "results/image/buffer_image.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

// 8-bit matrix type of a bit count (1, 2, 3 or 4 channels); -1 for others.
int MatTypeOfBitCount(uint32_t bits) {
  switch (bits) {
    case 8: return CV_8UC1;
    case 16: return CV_8UC2;
    case 24: return CV_8UC3;
    case 32: return CV_8UC4;
    default: return -1;
  }
}

bool HasImage(const TRawImageContainer* image) {
  return image != nullptr && image->bmi != nullptr && image->bits != nullptr;
}

}  // namespace

int32_t matCopyFromRawImage(const TRawImageContainer* image, cv::Mat& out) {
  if (!HasImage(image)) return -1;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const int type = MatTypeOfBitCount(h.biBitCount);
  if (type < 0 || h.biWidth <= 0 || h.biHeight <= 0) return -1;
  // Every view and copy of the rows takes the records' one row rule, so a
  // record whose image size holds unpadded rows is read where they were
  // written and not past its block.
  const size_t step = RawImageRowStep(h);
  if (step == 0) return -1;
  const cv::Mat rows(h.biHeight, h.biWidth, type, image->bits, step);
  if (rows.empty()) return -1;
  out = rows.clone();
  return 0;
}

cv::Mat matWrapRawImage(const TRawImageContainer* image) {
  if (!HasImage(image)) return cv::Mat();
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const int type = MatTypeOfBitCount(h.biBitCount);
  if (type < 0 || h.biWidth <= 0 || h.biHeight <= 0) return cv::Mat();
  // The records' one row rule rather than the image size over the height: a
  // record without an image size keeps its rows padded, and one whose block
  // has slack past its rows keeps them at the aligned row all the same.
  const size_t step = RawImageRowStep(h);
  if (step == 0) return cv::Mat();
  return cv::Mat(h.biHeight, h.biWidth, type, image->bits, step);
}

cv::Mat matViewOfRawImage(const TRawImageContainer* image) {
  if (!HasImage(image)) return cv::Mat();
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const int channels = h.biBitCount / 8;
  if (channels < 1 || channels > CV_CN_MAX || h.biWidth <= 0 || h.biHeight <= 0) return cv::Mat();
  const size_t step = RawImageRowStep(h);
  if (step == 0) return cv::Mat();
  return cv::Mat(h.biHeight, h.biWidth, CV_8UC(channels), image->bits, step);
}

int32_t copyMatToRawImage(const cv::Mat& mat, TRawImageContainer* image) {
  if (mat.empty() || !HasImage(image) || mat.depth() != CV_8U) return 0;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  // The rows are written by the container's geometry: a container of another
  // size would be written past its end.
  if (h.biWidth != mat.cols || h.biHeight != mat.rows || h.biBitCount != mat.channels() * 8) return 0;
  const size_t rowBytes = static_cast<size_t>(mat.cols) * mat.channels();
  // The rows go where the container's views and copies read them (one row
  // rule for all): a container whose image size holds unpadded rows is not
  // written past its end, and one whose size holds no rows is not written.
  const size_t stride = RawImageRowStep(h);
  if (stride == 0) return 0;
  for (int y = 0; y < mat.rows; ++y) {
    std::memcpy(image->bits + stride * static_cast<size_t>(y), mat.ptr<uint8_t>(y), rowBytes);
  }
  return 0;
}

int32_t rawImageAssignFromMat(const cv::Mat& mat, int32_t ppm, TRawImageContainer* image) {
  if (mat.empty() || image == nullptr) return -1;
  FreeRawImageBlocks(*image);
  *image = rawImageFromMat(mat, ppm, ppm);
  if (image->bmi != nullptr) {
    image->bmi->bmiHeader.biXPelsPerMeter = ppm;
    image->bmi->bmiHeader.biYPelsPerMeter = ppm;
  }
  return 0;
}

int32_t bufferImageFromMat(const cv::Mat& mat, CBufferImage& image) {
  return image.Attach(mat.cols, mat.rows, mat.data, static_cast<int32_t>(mat.step[0]), 8,
                      mat.channels());
}
