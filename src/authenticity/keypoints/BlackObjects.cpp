// Black-object masks and white twins of ultraviolet patterns: print that is
// dark under white and infrared light gives key points of its own, which the
// key-point check of a luminescent pattern must not count.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/patterns/CellGrid.h"
#include "authenticity/patterns/PatternImages.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/RawImages.h"
#include "dochelpers/imageops/Thresholds.h"
#include "results/result_container.h"

namespace keypoints {
namespace {

// Rows of the image for a rectangle counted from the lower edge.
cv::Rect Turned(cv::Rect r, int32_t height) {
  r.y = std::max(height, r.y + r.height) - r.height - r.y;
  return r;
}

int32_t RoundHalfUp(double v) { return static_cast<int32_t>(v + 0.5); }

// The grey crop at the working size; empty when the area is empty.
cv::Mat GreyCrop(const cv::Mat& image, const cv::Rect& area, double k) {
  cv::Mat grey;
  if (ConvertToGrayChannel(image, grey, 1) != 0 || grey.empty() || area.area() <= 0) return {};
  cv::Mat crop = grey(area).clone();
  const cv::Size size(RoundHalfUp(area.width * k), RoundHalfUp(area.height * k));
  if (size.width != 0 && size.height != 0) cv::resize(crop, crop, size, 0, 0, cv::INTER_LINEAR);
  return crop;
}

// Whether the grey crop has enough spread to be binarised: its levels at
// 0.1 % from either end lie more than 20 apart.
bool HasSpread(const cv::Mat& grey) {
  std::vector<int32_t> hist(256, 0);
  if (grey.empty() || CalcHistogram(grey, hist, 256, 0, 256) != 0) return false;
  const auto n = static_cast<int32_t>(0.001 * static_cast<double>(grey.total()));
  int32_t low = 0;
  int32_t high = 0;
  imageops::PercentileLevels(hist.data(), n, n, low, high);
  if (low == high && low != 0) return false;
  return high - low >= 21;
}

// The first raw image of exactly this light, matched as the pattern image
// look-up matches: the light code without its top four bits, images without
// pixels and high-resolution ones (bit 0x40000000) skipped. A
// high-resolution white image has another resolution than the page and is
// never the white twin.
const TRawImageContainer* RawOfLight(const TResultContainerList* list, uint32_t light) {
  constexpr uint32_t kLightCodeMask = 0x0FFFFFFFu;
  constexpr uint32_t kHighResolutionBit = 0x40000000u;
  for (uint32_t i = 0; list != nullptr && i < list->Count; ++i) {
    const TResultContainer* c = TResultContainerList::At(list, i);
    if (c == nullptr || c->result_type != 1 || (c->light & kLightCodeMask) != light) continue;
    if (c->buffer == nullptr || (c->light & kHighResolutionBit) != 0) continue;
    return reinterpret_cast<const TRawImageContainer*>(c->buffer);
  }
  return nullptr;
}

int32_t MeanResolution(const TRawImageContainer* raw) {
  if (raw == nullptr || raw->bmi == nullptr) return 0;
  return static_cast<int32_t>(
      (static_cast<int64_t>(raw->bmi->bmiHeader.biXPelsPerMeter) + raw->bmi->bmiHeader.biYPelsPerMeter) / 2);
}

}  // namespace

int32_t CKeyPointsManager::BlackObjDetection(const TResultContainerList* list, const std::vector<cv::Rect>& portraits,
                                             cv::Rect rect, double k, cv::Mat& mask) {
  common::log::function_scope fs("Patterns: BlackObjDetection");
  mask.release();
  cv::Mat white;
  int32_t whiteResolution = 0;
  for (uint32_t light : {6u, 2u, 4u, 0x800000u, 32u}) {
    TRawImageContainer* raw = nullptr;
    cv::Mat image;
    int32_t res = 0;
    if (patterns::GetImageByLight(list, light, &raw, image, res) == 0 && !image.empty()) {
      white = image;
      whiteResolution = res;
      break;
    }
  }
  if (white.empty()) {
    fs.log("WHITE not found");
    return m_whiteMissingCode;
  }
  TRawImageContainer* irRaw = nullptr;
  cv::Mat ir;
  int32_t irResolution = 0;
  if (patterns::GetImageByLight(list, 24, &irRaw, ir, irResolution) != 0 || ir.empty()) {
    fs.log("IR not found");
    return m_irMissingCode;
  }
  if (white.size() != ir.size()) {
    fs.log("resolutions or size of IR and WHITE images are not equal");
    return m_whiteMissingCode;
  }
  if (whiteResolution != m_imageResolution || white.size() != m_workImage.size()) {
    fs.log("resolution or size of UV and White are not eaqual");
    return m_whiteMissingCode;
  }
  const cv::Rect area = Turned(rect, white.rows) & cv::Rect(0, 0, white.cols, white.rows);
  cv::Mat w = GreyCrop(white, area, k);
  cv::Mat i = GreyCrop(ir, area, k);
  bool whiteUsable = HasSpread(w);
  if (whiteUsable) {
    cv::Mat otsu = w.clone();
    const int32_t level = ThresholdInPlaceGetLevel(otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (level == 0) whiteUsable = false;
    else if (level > 100) cv::threshold(w, w, 100, 255, cv::THRESH_BINARY);
    else w = otsu;
  }
  bool irUsable = HasSpread(i);
  if (irUsable) irUsable = ThresholdInPlaceGetLevel(i, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU) != 0;
  if (!whiteUsable && !irUsable) {
    fs.log("IMAGES IR AND WHITE are both BAD!");
    return 0;
  }
  cv::Mat combined;
  if (whiteUsable && irUsable) cv::multiply(w, i, combined, 1.0);
  else combined = whiteUsable ? w : i;
  ErodeCross(combined, mask, cv::Size(1, 1));
  cv::Rect scaled = area;
  if (area.width != 0 && area.height != 0)
    scaled = {static_cast<int32_t>(std::roundf(static_cast<float>(area.x * k))),
              static_cast<int32_t>(std::roundf(static_cast<float>(area.y * k))),
              static_cast<int32_t>(std::roundf(static_cast<float>(area.width * k))),
              static_cast<int32_t>(std::roundf(static_cast<float>(area.height * k)))};
  std::vector<cv::Rect> inside = portraits;
  patterns::clipRectsToRect(inside, scaled);
  for (const cv::Rect& p : inside) {
    const cv::Rect r = p & cv::Rect(0, 0, mask.cols, mask.rows);
    if (r.area() > 0) mask(r).setTo(255);
  }
  return 0;
}

int32_t CKeyPointsManager::prepareWhitePattern(const TResultContainerList* list, cv::Rect rect, double k,
                                               cv::Mat& out) {
  common::log::function_scope fs("Patterns: prepareWhitePattern");
  out.release();
  if (list == nullptr) return 0;
  const TRawImageContainer* raw = RawOfLight(list, 6);
  const cv::Mat white = matViewOfRawImage(raw);
  if (white.empty()) return 0;
  if (MeanResolution(raw) != m_imageResolution || white.size() != m_workImage.size()) {
    fs.log("resolution or size of UV and White are not eaqual");
    return m_whiteMissingCode;
  }
  const cv::Rect area = Turned(rect, white.rows) & cv::Rect(0, 0, white.cols, white.rows);
  cv::Mat grey;
  if (ConvertToGrayChannel(white, grey, 1) != 0 || grey.empty() || area.area() <= 0) return 0;
  ResizeMat(grey(area), out, cv::Size(RoundHalfUp(area.width * k), RoundHalfUp(area.height * k)));
  return 0;
}

}  // namespace keypoints
