// Matrix and raw-image conversions.
#include "results/image/mat_raw_image.h"

#include <cstring>

#include "results/raw_image.h"

TRawImageContainer rawImageFromMat(const cv::Mat& image, int32_t xPpm, int32_t yPpm) {
  TRawImageContainer raw{nullptr, nullptr};
  if (image.empty()) return raw;
  cv::Mat bytes = image;
  if (image.depth() != CV_8U) image.convertTo(bytes, CV_8U);
  initRawImageGray8(raw);
  BITMAPINFOHEADER& h = raw.bmi->bmiHeader;
  int channels = bytes.channels();
  h.biWidth = bytes.cols;
  h.biHeight = bytes.rows;
  h.biBitCount = static_cast<WORD>(8 * channels);
  h.biXPelsPerMeter = xPpm;
  h.biYPelsPerMeter = yPpm;
  uint32_t line = DibRowBytes(bytes.cols, h.biBitCount);
  h.biSizeImage = line * static_cast<uint32_t>(bytes.rows);
  // Every byte is written below (the rows, then their padding), so the
  // block is not zero-filled first.
  raw.bits = AllocImageBitsForOverwrite(h.biSizeImage);
  size_t rowBytes = static_cast<size_t>(bytes.cols) * channels;
  for (int y = 0; y < bytes.rows; ++y) {
    uint8_t* row = raw.bits + static_cast<size_t>(y) * line;
    std::memcpy(row, bytes.ptr(y), rowBytes);
    if (line > rowBytes) std::memset(row + rowBytes, 0, line - rowBytes);
  }
  return raw;
}

cv::Mat matFromRawImage(const TRawImageContainer& image) {
  if (!image.bmi || !image.bits) return {};
  const BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight <= 0) return {};
  int channels = h.biBitCount / 8;
  if (channels != 1 && channels != 3 && channels != 4) return {};
  // The records' one row rule: rows padded to 4 bytes, or unpadded where
  // the image size holds only those, so the view never reaches past the
  // block; no view when the size holds no rows.
  const size_t step = RawImageRowStep(h);
  if (step == 0) return {};
  return cv::Mat(h.biHeight, h.biWidth, CV_8UC(channels), image.bits, step);
}
