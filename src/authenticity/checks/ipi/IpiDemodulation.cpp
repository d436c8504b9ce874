// Demodulation of the IPI line pattern once its angle and step are known:
// the region turned so the lines run vertically and scaled to a step of 4
// pixels, band-passed around the carrier, then read as amplitude and phase
// against a carrier of period 4.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/ipi/CIPI_Ver2.h"

namespace {

constexpr float kEps = 1.1920929e-07f;

// The bits read as an IEEE float are about 0.70833, or 255/360, so the 0 to 360 degrees of
// cv::fastAtan2 land in 0 to 255. A quarter turn gives 63.75, which the callers cut to 63.
float phaseFactor() {
  const uint32_t bits = 0x3F355555u;
  float q;
  std::memcpy(&q, &bits, sizeof q);
  return q;
}

}  // namespace

// Puts an all-255 picture through the same turn and scaling as the image, so that validityMask
// marks which pixels of rotatedImage came from it. Preproces has to follow before Decode.
int32_t CIPI_Ver2::RotateAndResizeImage(const cv::Mat& image, float angle, float sigma) {
  if (sigma < 2 || image.empty() || image.rows == 0 || image.cols == 0) return -1;
  // A step below 4 is doubled first, so the last resize shrinks or keeps the picture: sigma 3
  // becomes 6 and k is 4/6, sigma 8 stays and k is 0.5.
  const int d = sigma < 4 ? 2 : 1;
  cv::Mat scaled;
  if (d == 2)
    cv::resize(image, scaled, cv::Size(image.cols * 2, image.rows * 2), 0, 0, cv::INTER_NEAREST);
  else
    scaled = image.clone();
  cv::Mat turned, ones(scaled.size(), scaled.type(), cv::Scalar::all(255)), turnedOnes;
  if (RotateImage(scaled, angle + 90, turned, 1) != 0 || RotateImage(ones, angle + 90, turnedOnes, 1) != 0) return -1;
  const double k = 4.0 / (d * sigma);
  const cv::Size size(static_cast<int>(turned.cols * k), static_cast<int>(turned.rows * k));
  if (size.width <= 0 || size.height <= 0) return -1;
  cv::resize(turned, rotatedImage, size, 0, 0, cv::INTER_LINEAR);
  cv::resize(turnedOnes, validityMask, size, 0, 0, cv::INTER_LINEAR);
  return 0;
}

// Fills bandPassed, which has the padded DFT size, and with normalize 1 also normalisedImage. It
// releases rotatedImage at the end, so a second call without a new RotateAndResizeImage returns
// -1.
int32_t CIPI_Ver2::Preproces(int32_t normalize) {
  if (rotatedImage.empty() || rotatedImage.rows <= 8 || rotatedImage.cols <= 8 || normalize > 1) return -1;
  const int bw = std::max(10, static_cast<int>(0.2f * rotatedImage.cols));
  const int bh = std::max(10, static_cast<int>(0.1f * rotatedImage.rows));
  const int Wd = cv::getOptimalDFTSize(rotatedImage.cols), Hd = cv::getOptimalDFTSize(rotatedImage.rows);
  // A real cv::dft packs horizontal frequency n into columns 2n-1 and 2n. Period 4 is frequency
  // Wd/4, hence column Wd/2: for Wd 200, column 100 holds frequency 50.
  const int half = static_cast<int>(Wd * 0.5);
  cv::Mat padded = cv::Mat::zeros(Hd, Wd, CV_8U);
  rotatedImage.copyTo(padded(cv::Rect(0, 0, rotatedImage.cols, rotatedImage.rows)));
  cv::Mat f, s;
  padded.convertTo(f, CV_32F);
  cv::dft(f, s, 0, rotatedImage.rows);
  auto zero = [&](int x0, int y0, int x1, int y1) {
    const cv::Rect r = cv::Rect(x0, y0, x1 - x0, y1 - y0) & cv::Rect(0, 0, Wd, Hd);
    if (r.area() > 0) s(r).setTo(0);
  };
  zero(0, 0, half - bw, Hd);
  // Inside the pass band the middle rows go, because the rows near 0 and near Hd hold the low
  // vertical frequencies of nearly vertical lines.
  zero(half - bw, bh, half + bw, Hd - bh);
  zero(half + bw, 0, Wd, Hd);
  // Without DFT_SCALE the values come out Wd * Hd times larger. The phase does not depend on that,
  // and the amplitude maps are later divided by their own maximum.
  cv::dft(s, bandPassed, cv::DFT_INVERSE, rotatedImage.rows);
  normalisedImage.release();
  if (normalize == 0) {
    if (validityMask.size() != bandPassed.size())
      cv::resize(validityMask, validityMask, bandPassed.size(), 0, 0, cv::INTER_LINEAR);
  } else {
    cv::Mat q = cv::Mat::zeros(bandPassed.size(), CV_32F);
    for (int i = 4; i <= validityMask.rows - 5 && i < bandPassed.rows; ++i)
      for (int j = 4; j <= validityMask.cols - 5 && j < bandPassed.cols; ++j) {
        const cv::Rect w = cv::Rect(j - 4, i - 4, 8, 8) & cv::Rect(0, 0, bandPassed.cols, bandPassed.rows);
        double mn = 0, mx = 0;
        cv::minMaxLoc(bandPassed(w), &mn, &mx);
        // Divides by half the swing of a window two carrier periods wide: 15 in a window from -30
        // to 30 becomes 0.5. A flat window gives 0 instead of a division by almost nothing.
        q.at<float>(i, j) = std::fabs(mx - mn) < kEps ? 0.0f : static_cast<float>(bandPassed.at<float>(i, j) * 2 / (mx - mn));
      }
    normalisedImage = q;
  }
  rotatedImage.release();
  return 0;
}

// The blank probe is rotated only to learn the output size, and the scaled region is centred in
// it: 300 columns at step 8 become 150, starting at column 125 of 400. An empty rectangle reports
// failure.
cv::Rect CIPI_Ver2::backRotatedCrop(cv::Size size) {
  cv::Mat probe = cv::Mat::zeros(size, CV_8U), back;
  if (RotateImage(probe, -foundAngle - 90, back, 1) != 0) return cv::Rect();
  const double k = 4.0 / foundStep;
  const int w = static_cast<int>(regionImage.cols * k), h = static_cast<int>(regionImage.rows * k);
  if (w == 0 || h == 0 || back.cols == 0 || back.rows == 0) return cv::Rect();
  return cv::Rect(back.cols / 2 - w / 2, back.rows / 2 - h / 2, w, h) & cv::Rect(0, 0, back.cols, back.rows);
}

// Sums a square of 4b pixels into two carrier components and writes the result at its centre, so a
// border stays zero. A source no larger than the square gives a zero map and still returns 0.
int32_t CIPI_Ver2::DemodulateBlocks(const cv::Mat& source, int32_t b, bool writePhase, cv::Mat& phase,
                                    cv::Mat& amplitude) {
  amplitude = cv::Mat::zeros(source.size(), CV_32F);
  const int rows = source.rows, cols = source.cols, span = 4 * b;
  if (rows - span <= 0 || cols - span <= 0) return 0;
  const float q = phaseFactor();
  // Column sums of the four carrier phases over each group of 4 columns.
  for (int i = 0; i < rows - span; ++i)
    for (int j = 0; j < cols - span; ++j) {
      double C = 0, S = 0;
      for (int r = i; r < i + span && r < bandPassed.rows; ++r) {
        const float* p = source.ptr<float>(r);
        for (int x = j; x + 3 < j + span && x + 3 < cols; x += 4) {
          C += p[x] - p[x + 2];
          S += p[x + 1] - p[x + 3];
        }
      }
      amplitude.at<float>(i + 2 * b, j + 2 * b) = static_cast<float>(std::sqrt(C * C + S * S));
      if (writePhase) {
        const float phi = cv::fastAtan2(static_cast<float>(C), static_cast<float>(S));
        // One column to the right turns the carrier by a quarter, 64 of 256, which is taken off so
        // that an even pattern gives a constant. For 1, 0, -1, 0 repeated, column 0 gives 63 - 64
        // and column 1 gives 127 - 128, both 255 after the mask.
        const int v = static_cast<int>(phi * q) - 64 * (j + 1);
        phase.at<float>(i + 2 * b, j + 2 * b) = static_cast<float>(static_cast<uint8_t>(v & 0xFF));
      }
    }
  return 0;
}

// Leaves output as it was when the map is empty, the rotation fails or the crop misses the map;
// Decode notices this only through an empty imageC.
void CIPI_Ver2::FinishDecodedMap(const cv::Mat& map, const cv::Rect& crop, int32_t b, cv::Mat& output) {
  if (map.empty()) return;
  cv::Mat back;
  if (RotateImage(map, -foundAngle - 90, back, 1) != 0) return;
  const cv::Rect c = crop & cv::Rect(0, 0, back.cols, back.rows);
  if (c.area() <= 0) return;
  const cv::Mat kept = back(c);
  // The maximum is taken deeper inside than the border blanked below, 10 against 6 pixels for b 2,
  // so edge effects do not set the scale. Brighter pixels between the two saturate at 255.
  const cv::Rect inner =
      cv::Rect(4 * b + 2, 4 * b + 2, kept.cols - 8 * b - 4, kept.rows - 8 * b - 4) & cv::Rect(0, 0, kept.cols, kept.rows);
  double mx = 0;
  if (inner.area() > 0) cv::minMaxLoc(kept(inner), nullptr, &mx);
  if (mx == 0) mx = 255;
  cv::Mat g;
  cv::convertScaleAbs(kept, g, 255.0 / mx);
  cv::Mat mask = cv::Mat::zeros(kept.size(), CV_8U);
  const cv::Rect border =
      cv::Rect(2 * b + 2, 2 * b + 2, kept.cols - 4 * b - 4, kept.rows - 4 * b - 4) & cv::Rect(0, 0, kept.cols, kept.rows);
  if (border.area() > 0) mask(border).setTo(255);
  cv::bitwise_and(g, mask, output);
}

int32_t CIPI_Ver2::DemodulatePixels(const cv::Rect& crop) {
  if (bandPassed.empty()) return -1;
  cv::Mat a1 = cv::Mat::zeros(bandPassed.size(), CV_32F), a2;
  if (params.normalize) a2 = cv::Mat::zeros(bandPassed.size(), CV_32F);
  cv::Mat phase = cv::Mat::zeros(bandPassed.size(), CV_32F);
  const float q = phaseFactor();
  for (int i = 0; i < validityMask.rows && i < bandPassed.rows; ++i) {
    const float* p = bandPassed.ptr<float>(i);
    const float* pn = params.normalize && !normalisedImage.empty() && i < normalisedImage.rows
                          ? normalisedImage.ptr<float>(i)
                          : nullptr;
    for (int k = 0; k < bandPassed.cols - 4 && k + 2 < validityMask.cols; ++k) {
      if (validityMask.at<uint8_t>(i, k + 2) == 0) continue;
      const float dc = p[k] - p[k + 2], ds = p[k + 1] - p[k + 3];
      // The angle runs the other way round than in DemodulateBlocks, since the arguments are
      // swapped, so the column term is added. For 1, 0, -1, 0 repeated, k 0 gives 64 and k 1 gives
      // 128 + 191 = 319, masked to 63.
      const int v = 64 * (k + 1) + static_cast<int>(cv::fastAtan2(ds, dc) * q);
      phase.at<float>(i, k + 2) = static_cast<float>(static_cast<uint8_t>(v & 0xFF));
      a1.at<float>(i, k + 2) = std::sqrt(dc * dc + ds * ds);
      if (pn && k + 3 < normalisedImage.cols) {
        const float ndc = pn[k] - pn[k + 2], nds = pn[k + 1] - pn[k + 3];
        a2.at<float>(i, k + 2) = std::sqrt(ndc * ndc + nds * nds);
      }
    }
  }
  auto amplitudeMap = [&](const cv::Mat& a, cv::Mat& out) {
    cv::Mat back;
    if (RotateImage(a, -foundAngle - 90, back, 1) != 0) return;
    const cv::Rect c = crop & cv::Rect(0, 0, back.cols, back.rows);
    if (c.area() <= 0) return;
    cv::Mat kept = back(c).clone();
    cv::Mat side = cv::Mat::zeros(kept.size(), CV_32F);
    if (kept.cols > 4) side(cv::Rect(2, 0, kept.cols - 4, kept.rows)).setTo(1.0f);
    kept = kept.mul(side);
    const cv::Rect inner = cv::Rect(12, 12, kept.cols - 24, kept.rows - 24) & cv::Rect(0, 0, kept.cols, kept.rows);
    double mx = 0;
    if (inner.area() > 0) cv::minMaxLoc(kept(inner), nullptr, &mx);
    if (mx == 0) mx = 255;
    cv::convertScaleAbs(kept, out, 255.0 / mx);
  };
  amplitudeMap(a1, imageA);
  if (params.normalize) amplitudeMap(a2, imageB);
  cv::Mat back;
  if (RotateImage(phase, -foundAngle - 90, back, 1) != 0) return -2;
  const cv::Rect c = crop & cv::Rect(0, 0, back.cols, back.rows);
  if (c.area() <= 0) return -2;
  cv::Mat kept;
  // The phase is converted without the stretch used for the amplitudes, so its byte still stands
  // for the angle.
  back(c).convertTo(kept, CV_8U);
  cv::Mat side = cv::Mat::zeros(kept.size(), CV_8U);
  if (kept.cols > 4) side(cv::Rect(2, 0, kept.cols - 4, kept.rows)).setTo(255);
  cv::bitwise_and(kept, side, imageC);
  return 0;
}

// Needs the output of Preproces and still uses regionImage for the crop. Success releases the
// working images, so a second call returns -1; a failure leaves them in place. Block size 0
// selects the per-pixel reading.
int32_t CIPI_Ver2::Decode() {
  if (bandPassed.empty() || params.blockSize > 16 || params.blockSize < 0) return -1;
  const cv::Rect crop = backRotatedCrop(bandPassed.size());
  const int b = params.blockSize;
  if (b > 0) {
    cv::Mat phase = cv::Mat::zeros(bandPassed.size(), CV_32F), a1, a2;
    if (DemodulateBlocks(bandPassed, b, true, phase, a1) != 0) return -1;
    if (params.normalize && !normalisedImage.empty() && DemodulateBlocks(normalisedImage, b, false, phase, a2) != 0)
      return -1;
    FinishDecodedMap(a1, crop, b, imageA);
    if (params.normalize) FinishDecodedMap(a2, crop, b, imageB);
    FinishDecodedMap(phase, crop, b, imageC);
    if (imageC.empty()) return -2;
  } else {
    const int32_t code = DemodulatePixels(crop);
    if (code != 0) return code;
  }
  regionImage.release();
  validityMask.release();
  bandPassed.release();
  normalisedImage.release();
  return 0;
}
