#include "authenticity/patterns/elements/PhotoChecks.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"

namespace patterns {

using namespace elements;

namespace {

// One channel: an 8-bit one-channel image unchanged, of three channels the green plane.
cv::Mat OneChannel(const cv::Mat& image) {
  if (image.empty() || image.channels() == 1) return image.clone();
  cv::Mat green;
  cv::extractChannel(image, green, 1);
  return green;
}

// Mean level of the 256-bin histogram with level 0 left out.
double MeanWithoutZero(const cv::Mat& grey) {
  std::vector<int32_t> hist = Histogram256(grey);
  hist[0] = 0;
  double sum = 0, count = 0;
  for (int32_t i = 1; i < 256; ++i) {
    sum += static_cast<double>(hist[i]) * i;
    count += hist[i];
  }
  return count > 0 ? sum / count : 0.0;
}

cv::Mat Otsu(const cv::Mat& grey) {
  cv::Mat out;
  cv::threshold(grey, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  return out;
}

}  // namespace

bool PhotoCorrelationReported(float score) { return score > kPhotoCrossCorrLimit; }

CPhotoCrossCorr::CPhotoCrossCorr(const TRawImageContainer* white, const TRawImageContainer* infrared) {
  whiteImage = white;
  irImage = infrared;
}

CPhotoCrossCorr::~CPhotoCrossCorr() { CPhotoCrossCorr::reset(); }

int32_t CPhotoCrossCorr::reset() {
  whiteMat.release();
  irMat.release();
  return CUniquePattern::reset();
}

int32_t CPhotoCrossCorr::loadImages() {
  whiteMat.release();
  if (whiteImage != nullptr) matCopyFromRawImage(whiteImage, whiteMat);
  if (irImage != nullptr) matCopyFromRawImage(irImage, irMat);
  return 0;
}

int32_t CPhotoCrossCorr::check(const TResultContainerList* list, TAuthenticityImageElement& element) {
  if (list == nullptr) return -17002;
  loadImages();
  cv::Rect p;
  if (GetGraphicFieldRect(list, p) != 0) return -17002;
  if (whiteMat.empty() || irMat.empty() || p.width <= 0) return 0;
  const int32_t w = whiteMat.rows;
  const cv::Rect t(static_cast<int32_t>(p.x + 0.25 * p.width),
                   static_cast<int32_t>((std::max(p.y + p.height, w) - p.y - p.height) + 0.35 * p.height),
                   static_cast<int32_t>(0.5 * p.width), static_cast<int32_t>(0.5 * p.height));
  cv::Mat crop, templ, search;
  CropMat(whiteMat, crop, t);
  ConvertToGrayChannel(crop, templ, 1);
  const cv::Rect s(p.x, FlipY(p.y, p.height, irMat.rows), p.width, p.height);
  cv::Mat irCrop;
  CropMat(irMat, irCrop, s);
  // The search image takes the template's one channel: a colour infrared
  // image could not be matched against the grey template otherwise.
  ConvertToGrayChannel(irCrop, search, 1);
  if (templ.empty() || search.empty() || templ.cols > search.cols || templ.rows > search.rows) return 1;
  const cv::Mat response = MatchCoeffNormed(search, templ);
  if (response.empty()) return 1;
  const float score = AbsExtreme(response);
  if (!PhotoCorrelationReported(score)) return 1;
  element.ElementResult = kFailed;
  element.ElementDiagnose = 13;
  const auto percent = static_cast<int32_t>(score * 100.0f);
  if (percent <= 100) element.PercentValue = static_cast<uint32_t>(percent);
  element.ElementID = 99;
  const int32_t rows = irMat.rows;
  const int32_t r = std::max(p.y + p.height, rows) - p.y;
  const int32_t top = std::max(r, rows) - s.y;
  SetAreaIfValid(element, s.x, top - s.height, s.x + s.width, top);
  SetResultImageCrops(whiteImage, irImage, &s, &element);
  element.LightIndex = 6;
  return 0;
}

CPhotoHalo::CPhotoHalo(const cv::Mat& infrared, const cv::Mat& white, const cv::Mat& uv, int32_t ppm)
    : irMat(infrared.clone()), whiteMat(white.clone()), uvMat(uv.clone()), resolution(ppm) {}

bool CPhotoHalo::hasContrast(const cv::Mat& grey) {
  if (grey.empty()) return false;
  const auto t = static_cast<int64_t>(0.05 * grey.rows * grey.cols);
  return HistogramTails(Histogram256(grey), t, t).spread > 30;
}

int32_t CPhotoHalo::kernelSize(int32_t ppm) {
  int32_t k = ppm / 1000;
  if (k % 2 == 0) k += 1;
  if (k == 1) k = 7;
  return k;
}

void CPhotoHalo::buildHaloMasks(const cv::Rect& region, cv::Mat& portrait, cv::Mat& band) const {
  portrait.release();
  band.release();
  cv::Mat whiteCrop, irCrop;
  CropMat(whiteMat, whiteCrop, region);
  const cv::Mat white = OneChannel(whiteCrop);
  if (white.empty() || white.type() != CV_8UC1 || !hasContrast(white)) return;
  cv::Mat whiteMask = Otsu(white);
  CropMat(irMat, irCrop, region);
  const cv::Mat ir = OneChannel(irCrop);
  cv::Mat irMask = !ir.empty() && ir.size() == white.size() && ir.type() == CV_8UC1 && hasContrast(ir)
                       ? Otsu(ir)
                       : whiteMask.clone();
  cv::bitwise_and(whiteMask, irMask, whiteMask);
  cv::bitwise_not(whiteMask, whiteMask);
  cv::morphologyEx(whiteMask, portrait, cv::MORPH_CLOSE, cv::Mat());
  auto edges = [](const cv::Mat& m) {
    cv::Mat dx, dy, sum;
    cv::Sobel(m, dx, CV_8U, 1, 0, 3);
    cv::Sobel(m, dy, CV_8U, 0, 1, 3);
    cv::add(dx, dy, sum);
    return sum;
  };
  cv::Mat mirrored, e2, e;
  cv::flip(portrait, mirrored, 1);
  cv::flip(edges(mirrored), e2, 1);
  cv::bitwise_or(edges(portrait), e2, e);
  const int32_t k = kernelSize(resolution);
  cv::dilate(e, band, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
}

int32_t CPhotoHalo::check(const TResultContainerList* list, TAuthenticityImageElement& element) {
  if (list == nullptr) return -17002;
  cv::Rect p;
  if (GetGraphicFieldRect(list, p) != 0) return -17002;
  if (irMat.empty() || whiteMat.empty() || uvMat.empty() || p.width <= 0) return -17002;
  const int32_t rows = whiteMat.rows;
  cv::Rect r(p.x + static_cast<int32_t>(-0.05 * p.width), 0, p.width - static_cast<int32_t>(-0.1 * p.width),
             p.height - static_cast<int32_t>(-0.1 * p.height));
  r.y = std::max(p.y + p.height, rows) - static_cast<int32_t>(0.05 * p.height) - p.y - p.height;
  r = ClipTo(r, whiteMat);
  if (r.empty()) return 1;
  cv::Mat m, b;
  buildHaloMasks(r, m, b);
  cv::Mat uvCrop;
  CropMat(uvMat, uvCrop, r);
  cv::Mat g = OneChannel(uvCrop);
  if (g.empty() || m.empty() || b.empty() || g.size() != m.size() || g.type() != CV_8UC1) return 1;
  cv::Mat n;
  cv::bitwise_not(m, n);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(m.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  cv::Rect u;
  for (const auto& c : contours) {
    const cv::Rect box = cv::boundingRect(c);
    if (box.width > 9 || box.height > 9) u = u.empty() ? box : (u | box);
  }
  cv::Mat a = g.clone(), c = g.clone();
  if (!u.empty()) g(u).setTo(0);
  const double m1 = MeanWithoutZero(g);
  if (m1 <= 0) return 1;
  cv::bitwise_and(b, a, a);
  cv::bitwise_and(n, a, a);
  const double m2 = MeanWithoutZero(a);
  if (!(m2 > 0 && m2 >= 10 && static_cast<float>((m2 - m1) / m1) > 0.1f)) return 1;
  cv::bitwise_and(m, c, c);
  const double m3 = u.empty() ? 0.0 : MeanWithoutZero(c(u));
  if (!(m3 > 0 && (m3 + 5 < m1 || (m2 - m3) / m2 > 0.35))) return 1;
  element.ElementResult = kFailed;
  element.ElementDiagnose = 21;
  const int32_t top = FlipY(r.y, r.height, irMat.rows);
  SetAreaIfValid(element, r.x, top, r.x + r.width, top + r.height);
  SetResultImagePair(whiteMat(r).clone(), uvCrop, {resolution, resolution}, &element);
  element.LightIndex = 128;
  return 0;
}

}  // namespace patterns
