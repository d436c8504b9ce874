/*
 * Decides whether a fluorescent object is present by subtracting the UV crop from the white-light
 * crop and judging what remains. CheckFluorescentPattern places the search rectangle, reduces
 * crops and reference to grey, subtracts, and binarises the difference if it has enough contrast.
 * FindBestBlobMatch is then called repeatedly to compare the largest blobs with the reference, and
 * FluorescentVerdict combines covered area and shape score. The images and the reference must
 * already be set in the object before the check is called.
 */
#include "authenticity/patterns/elements/FluorescentPattern.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"
#include "platform/wintypes.h"
#include "procmgr/container_helpers.h"

namespace patterns {

using namespace elements;

int32_t FindBestBlobMatch(const cv::Mat& reference, const cv::Mat& mask, float& score) {
  if (reference.empty() || mask.empty() || mask.type() != CV_8UC1) return 0;
  // The smallest accepted blob is tied to the reference's size, not the mask's: a 200 x 100
  // reference gives 40. The area is that of the contour polygon, so a line one pixel wide has area
  // 0 and is dropped even when the limit is 0.
  const double amin = static_cast<int32_t>(static_cast<double>(reference.total()) * 0.002);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  std::vector<std::pair<double, size_t>> kept;
  for (size_t i = 0; i < contours.size(); ++i) {
    const double area = cv::contourArea(contours[i]);
    if (area <= amin) continue;
    bool same = false;
    // Of several blobs with exactly equal area just the first found is kept.
    for (const auto& k : kept) same = same || k.first == area;
    if (!same) kept.emplace_back(area, i);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  int32_t visited = 0;
  for (const auto& k : kept) {
    if (visited >= 7) break;
    const auto& contour = contours[k.second];
    if (contour.empty()) continue;
    // Counted before the box size is tested, so a blob with a box of at most 20 x 20 still uses up
    // one of the seven places.
    ++visited;
    const cv::Rect box = cv::boundingRect(contour) & cv::Rect(0, 0, mask.cols, mask.rows);
    if (box.empty()) continue;
    if (box.width <= 20 && box.height <= 20) continue;
    // The patch is the whole box of the mask, including parts of neighbouring blobs that reach
    // into it.
    const cv::Mat z = mask(box);
    float s = 0.0f;
    if (reference.cols >= z.cols && reference.rows >= z.rows && reference.type() == z.type())
      s = AbsExtreme(MatchCoeffNormed(reference, z));
    if (s > score) {
      score = s;
      // Stops at the first improvement, not at the best of the seven; the caller repeats the call
      // to get further.
      break;
    }
  }
  return 0;
}

void FluorescentVerdict(int64_t b, int64_t total, float shapeScore, float shapeThreshold,
                        TAuthenticityImageElement& element) {
  const auto bound = static_cast<int64_t>(std::llround(static_cast<double>(total) * 0.1));
  // An object none of whose largest blobs matches the reference above the
  // threshold fails like one that covers too little of the area.
  if (b < bound || shapeScore < shapeThreshold) {
    element.ElementResult = kFailed;
    element.ElementDiagnose = 22;
  } else {
    element.ElementResult = kPassed;
    element.ElementDiagnose = 1;
  }
  element.ElementType = 34;
}

int32_t CFluorescentPattern::CheckFluorescentPattern(const TResultContainerList* list, const Json::Value& desc,
                                                     TAuthenticityImageElement& element) {
  common::log::function_scope log("Patterns: Unique patterns");
  auto is24 = [](const TRawImageContainer* raw) {
    return raw != nullptr && raw->bmi != nullptr && (raw->bmi->bmiHeader.biBitCount / 8) * 8 == 24;
  };
  if (whiteImage == nullptr || uvImage == nullptr || etalonImage.empty() || !is24(whiteImage) || !is24(uvImage)) {
    log.log("Invalid input data");
    return -1;
  }
  const cv::Mat wi = matViewOfRawImage(whiteImage), vi = matViewOfRawImage(uvImage);
  if (wi.empty() || vi.empty() || wi.type() != CV_8UC3 || vi.type() != CV_8UC3) return -17002;
  cv::Rect r = ReadRectFromJson(desc, "rect");
  if (r.width < 1 || r.width > 200 || r.height < 1 || r.height > 200) return -17002;
  const int32_t res = PpmX(whiteImage);
  // Pixels per metre over 1000 is pixels per millimetre: at 12000 a width of 10 becomes 120
  // pixels.
  r = ScaleRounded(r, static_cast<float>(res) / 1000.0f);
  // The margin is a tenth of the height for both directions, half on each side: a height of 120
  // moves the origin by 6 and adds 12 to both sizes. It has to be added before the flip, which
  // uses the final y and height.
  const auto j = static_cast<int32_t>(r.height * 0.1);
  r = cv::Rect(r.x - j / 2, r.y - j / 2, r.width + j, r.height + j);
  r.y = FlipY(r.y, r.height, wi.rows);
  rclhelp::applyBindOffsetToRect(list, r.x, r.y, r.width, r.height, JsonInt(desc, "layer"), 0.65f);
  // The area is stored before clipping and before the later checks, so a call that ends in an
  // error may already have changed it.
  SetAreaIfValid(element, r.x, r.y, r.x + r.width, r.y + r.height);

  // The search rectangle may reach past the page after the margin: clip it.
  const cv::Rect inside = ClipTo(r, wi) & ClipTo(r, vi);
  if (inside.width <= 0 || inside.height <= 0) return -17002;
  const cv::Mat wr = wi(inside), vr = vi(inside);
  const int32_t channel = JsonInt(desc, "channel", 1);
  cv::Mat s, u, e;
  ConvertToGrayChannel(wr, s, channel);
  ConvertToGrayChannel(vr, u, channel);
  ConvertToGrayChannel(etalonImage, e, channel);
  const int32_t t = JsonInt(desc, "resolution");
  // The smaller resolution is the common scale. If either one is 0 and the other is not negative,
  // m is 0 and there is no scale to work at.
  const int32_t m = std::min(res, t);
  if (m == 0) {
    log.log("Invalid resolution in desc or in image");
    return -1;
  }
  if (m < 0) return -17002;
  ResizeByRatio(s, resolution, m);
  ResizeByRatio(u, resolution, m);
  ResizeByRatio(e, t, m);
  // The subtraction saturates: 180 under white and 120 under UV leave 60, while 120 and 180 leave
  // 0. What survives is the part that is darker in the UV image.
  if (!s.empty() && !u.empty() && s.size() == u.size()) cv::subtract(s, u, u);
  if (u.empty() || u.type() != CV_8UC1) return -17002;

  const auto z = static_cast<int64_t>(std::llround(static_cast<double>(u.total()) * 0.01));
  const Tails tails = HistogramTails(Histogram256(u), z, z);
  int64_t b = 0;
  const float shapeThreshold = static_cast<float>(JsonInt(desc, "threshOk", 60)) / 100.0f;
  float score = 0.0f;
  // Otsu's method splits any image in two, even plain noise, so a difference whose 1 % tails lie
  // less than 30 levels apart is treated as having no object.
  if (tails.spread < 30) {
    u.setTo(0);
  } else {
    cv::threshold(u, u, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    b = cv::countNonZero(u);
    // The best blob score from 0: each pass raises the score to the next
    // blob that beats it, until none does.
    for (float before = -1.0f; score > before;) {
      before = score;
      FindBestBlobMatch(e, u, score);
    }
  }
  const int64_t pct = u.total() > 0 ? b * 100 / static_cast<int64_t>(u.total()) : 0;
  log.log("fluorescent area percent: {} (thresh = 10)", pct);
  // Without contrast no shape was scored; handing in the threshold as the score leaves the
  // decision to the coverage, and b = 0 fails there for a crop of five pixels or more.
  FluorescentVerdict(b, static_cast<int64_t>(u.total()), tails.spread < 30 ? shapeThreshold : score, shapeThreshold,
                     element);
  element.ElementID = static_cast<uint16_t>(JsonInt(desc, "id"));
  SetResultImagePairWithResolutions(etalonImage, {t, t}, vr.clone(), PpmPair(uvImage), &element);
  return 0;
}

}  // namespace patterns
