/*
 * Judges a patch of a page image by the share of its pixels that have the expected hue and enough
 * light. CheckVariablePattern builds the dark mask, which also sets the bright flag, then the hue
 * mask, and holds the share against a threshold. A patch lying on the portrait takes
 * CheckPhotoLuminescence instead, which can subtract the background and finally search the
 * reference's shapes in the patch. Planes, masks and flags are shared as members, so makeDarkMask
 * must come first. In teach mode a low share rewrites the description's "areaPercent".
 */
#include "authenticity/patterns/elements/VariablePattern.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Histograms.h"

namespace patterns {

using namespace elements;

namespace {

int32_t DistinctLevels(const std::vector<int32_t>& hist) {
  return static_cast<int32_t>(std::count_if(hist.begin(), hist.end(), [](int32_t c) { return c > 0; }));
}

int32_t ModeSpread(const cv::Mat& image, int32_t mode, double fraction) {
  cv::Mat grey;
  ConvertToGrayChannel(image, grey, mode);
  return grey.empty() ? 0 : ImageTails(grey, fraction).spread;
}

}  // namespace

// A share above 1 but under the threshold is left undecided with -17023 when the resolution is
// below 12000, and the element is not written. With 2 against 3, a resolution of 10000 gives
// -17023 and 12000 gives a failure; 0.5 fails at either.
int32_t VariablePatternVerdict(double a, double threshold, int32_t resolution, TAuthenticityImageElement& element) {
  if (a >= threshold) {
    element.ElementResult = kPassed;
    element.ElementDiagnose = 1;
    return 0;
  }
  if (a > 1.0 && resolution < 12000) return -17023;
  element.ElementResult = kFailed;
  element.ElementDiagnose = 22;
  return 0;
}

void ApplyHueWindow(cv::Mat& hue, int32_t hueDegrees, int32_t dispersionDegrees, bool& wrapped) {
  // OpenCV keeps 8-bit hue as 0 to 179, so degrees are halved: hue 120 with dispersion 20 gives
  // the window 50 to 70.
  const int64_t h = static_cast<int64_t>(hueDegrees) * 180 / 360, d = static_cast<int64_t>(dispersionDegrees) * 180 / 360;
  const int64_t lo = h - d, hi = h + d;
  wrapped = lo < 0 || hi >= 180;
  if (hue.empty()) return;
  if (!wrapped) {
    hue.forEach<uint8_t>([lo, hi](uint8_t& v, const int*) {
      if (v < lo || v > hi) v = 0;
    });
    return;
  }
  // A window across the zero point is the outside of a middle range. Hue 350 with dispersion 20
  // gives 165 to 185, so low is 5 and high 165; values under 5 or over 165 become 255, the rest 0.
  const int64_t a = lo < 0 ? lo + 180 : lo, b = hi > 180 ? hi - 180 : hi;
  const int64_t low = std::min(a, b), high = std::max(a, b);
  hue.forEach<uint8_t>([low, high](uint8_t& v, const int*) { v = (v < low || v > high) ? 255 : 0; });
}

// The qualified call names this class's reset, the one that virtual dispatch would reach in a
// destructor anyway.
CVariablePattern::~CVariablePattern() { CVariablePattern::reset(); }

int32_t CVariablePattern::reset() {
  workingImage.release();
  huePlane.release();
  lightnessPlane.release();
  saturationPlane.release();
  darkMask.release();
  return CUniquePattern::reset();
}

// Splits the patch at its isodata level. It counts as bright when it has at least four grey
// levels, some spread and an upper tail above 245; only then does hueAreaPercent use the mask.
void CVariablePattern::makeDarkMask() {
  ConvertToGrayChannel(workingImage, darkMask, 4);
  bright = false;
  if (darkMask.empty()) return;
  const std::vector<int32_t> hist = Histogram256(darkMask);
  const auto total = static_cast<double>(darkMask.total());
  const Tails t = HistogramTails(hist, static_cast<int64_t>(total * 0.05), static_cast<int64_t>(total * 0.02));
  int32_t level = 0;
  ImageIsodataThreshold(darkMask, &level, 256);
  if (DistinctLevels(hist) >= 4 && t.spread > 0 && t.hi > 245) {
    bright = true;
    if (t.spread < 101) {
      // With little spread the dark pixels keep their grey values; in the other branch they all
      // become 255.
      darkMask.setTo(0, darkMask > level);
    } else {
      // The comparison must be taken before the mask is overwritten with 255.
      cv::Mat above = darkMask > level;
      darkMask.setTo(255);
      darkMask.setTo(0, above);
    }
    return;
  }
  darkMask.setTo(255, darkMask > level);
}

// Leaves in huePlane a nonzero value for each pixel within the hue window and light enough. The
// planes are rebuilt from workingImage on each call, so it can be repeated after the image was
// changed. Negative returns are errors.
int32_t CVariablePattern::makeHueMask(const Json::Value& desc) {
  if (workingImage.empty()) return -1;
  // A working image without three channels has no hue: the planes stay
  // empty, the hue mask covers nothing and the share comes out 0, so the
  // element is judged (and reported) like one that shows no luminescence.
  if (workingImage.channels() != 3) {
    huePlane.release();
    lightnessPlane.release();
    saturationPlane.release();
    return 0;
  }
  SplitHls(workingImage, huePlane, lightnessPlane, saturationPlane);
  if (huePlane.empty() || lightnessPlane.empty()) return -1;
  effectiveBright_ = bright;
  if (workingImage.type() == CV_8UC3 && JsonHas(desc, "channel")) {
    const int32_t channel = JsonInt(desc, "channel");
    if (channel < 1 || channel > 7) return -17009;
    ConvertToGrayChannel(workingImage, lightnessPlane, channel);
    int32_t chosen = 0, others = 0;
    // Only channels 2 to 4 are compared; for another channel chosen stays 0, which skips the test
    // below and turns effectiveBright_ off.
    for (int32_t mode = 2; mode <= 4; ++mode) {
      const int32_t s = ModeSpread(workingImage, mode, 0.005);
      if (mode == channel) chosen = s;
      else others = std::max(others, s);
    }
    // A channel much flatter than the strongest other one shows no signal: a spread of 20 against
    // 50 is under the limit of 30, so the mask is cleared and the share becomes 0.
    if (chosen != 0 && chosen < 0.6 * others) {
      huePlane.setTo(0);
      return 0;
    }
    effectiveBright_ = bright && chosen > 49;
  }
  bool wrapped = false;
  ApplyHueWindow(huePlane, JsonInt(desc, "hue"), JsonInt(desc, "hueDisp"), wrapped);
  int32_t first = wrapped ? 40 : 35, second = wrapped ? 40 : 30;
  if (!effectiveBright_) first = second = 30;
  // Equal limits compare strictly, so 40 or 30 itself drops out. The pair 35 and 30 includes 35;
  // the second value only selects the comparison.
  cv::Mat level = first == second ? lightnessPlane > first : lightnessPlane >= first;
  cv::bitwise_and(level, huePlane, huePlane);
  return 0;
}

// The share is measured against the described rectangle, not the crop. Resolution 8000 and a
// rectangle of 10 by 5 give 8 * 8 * 50 = 3200 pixels, so 160 marked ones are 5 percent. A
// resolution below 1000 divides to 0 and yields 0.
double CVariablePattern::hueAreaPercent(const Json::Value& desc) const {
  cv::Mat mask = huePlane;
  if (bright && !darkMask.empty() && darkMask.size() == huePlane.size()) cv::bitwise_and(huePlane, darkMask, mask);
  const int32_t n = NonZero(mask);
  const int32_t r = JsonInt(desc, "resolution") / 1000;
  const cv::Rect rect = ReadRectFromJson(desc, "rect");
  const double area = static_cast<double>(r) * r * rect.width * rect.height;
  return area > 0 ? n / area * 100.0 : 0.0;
}

int32_t CVariablePattern::writeResult(const Json::Value& desc, TAuthenticityImageElement& element) {
  if (SetResultImagePair(etalonImage, workingImage, PpmPair(uvImage), &element) != 0) return -1;
  element.LightIndex = 128;
  element.ElementID = static_cast<uint16_t>(JsonInt(desc, "id"));
  element.ElementType = photoOverlap ? 2 : 0;
  cv::Rect rect = ReadRectFromJson(desc, "rect");
  // The rectangle is in millimetres: at 20000 pixels per metre an x of 10 becomes 200.
  if (rect.width != 0 && rect.height != 0) rect = ScaleRounded(rect, static_cast<float>(PpmX(uvImage)) / 1000.0f);
  SetAreaIfValid(element, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
  return 0;
}

int32_t CVariablePattern::CheckVariablePattern(const cv::Mat& working, const cv::Mat& photo, Json::Value& desc,
                                               TAuthenticityImageElement& element,
                                               common::log::function_scope& log) {
  log.log("CVariablePattern::CheckVariablePattern START");
  // The copy is needed because the photo path subtracts from workingImage in place.
  workingImage = working.clone();
  if (!photo.empty()) photoImage = photo.clone();
  makeDarkMask();
  if (etalonImage.empty()) return -17002;
  if (photoOverlap)
    return CheckPhotoLuminescence(desc, element, listedDocument ? listedProbabilityThreshold : probabilityThreshold,
                                  log);
  const int32_t hue = makeHueMask(desc);
  if (hue < 0) return hue;
  // The default is written back, so the caller's description changes even outside teach mode.
  if (JsonInt(desc, "areaPercent") <= 0) desc["areaPercent"] = 1;
  const int32_t areaPercent = JsonInt(desc, "areaPercent");
  int32_t threshold = areaPercent;
  // A listed document is held to at least 3 percent, or to exactly 3 with "degradation"; an
  // areaPercent of 1 thus gives 3 here and 1 for other documents.
  if (listedDocument) threshold = JsonBool(desc, "degradation") ? 3 : std::max(areaPercent, 3);
  if (threshold == 0) threshold = 3;
  const double a = hueAreaPercent(desc);
  log.log("current area: {}, threshold: {}", a, threshold);
  // The threshold is already fixed, so teaching does not alter this verdict. A share of 2 against
  // 10 stores 9.
  if (teachMode != 0 && a < areaPercent) desc["areaPercent"] = std::max(5.0 * a - 1.0, 0.0);
  const int32_t verdict = VariablePatternVerdict(a, threshold, resolution, element);
  if (verdict != 0) return verdict;
  const int32_t written = writeResult(desc, element);
  return written < 0 ? written : 0;
}

// Gives the level to subtract from one channel: the lower tail, or for a bright patch the larger
// of its own and the photo's. A channel whose upper tail is at most 49 gives 0.
int32_t CVariablePattern::backgroundLevel(int32_t mode) const {
  cv::Mat grey;
  ConvertToGrayChannel(workingImage, grey, mode);
  if (grey.empty()) return 0;
  const Tails t = ImageTails(grey, 0.02);
  if (t.hi <= 49) return 0;
  if (!bright) return t.lo;
  cv::Mat photoGrey;
  ConvertToGrayChannel(photoImage, photoGrey, mode);
  int32_t photoLow = 0;
  if (!photoGrey.empty()) {
    const Tails p = ImageTails(photoGrey, 0.02);
    photoLow = p.spread > 0 ? p.lo : 0;
  }
  return std::max(t.lo, photoLow);
}

// Raises p when a shape of the reference is found in the patch with a better score, and otherwise
// returns it unchanged; -1 means no reference.
int32_t CVariablePattern::templatesProbability(const Json::Value& desc, int32_t p) const {
  if (etalonImage.empty()) return -1;
  const int32_t channel = JsonInt(desc, "channel", 1);
  cv::Mat reference, sample;
  ConvertToGrayChannel(etalonImage, reference, channel);
  ConvertToGrayChannel(workingImage, sample, channel);
  if (reference.empty() || sample.empty() || reference.type() != CV_8UC1 || sample.type() != CV_8UC1) return p;
  cv::Mat blurred = BoxBlur(reference, 3), mask;
  // Otsu's method picks the level, so the 0 passed as threshold is ignored.
  cv::threshold(blurred, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  if (ImageTails(sample, 0.005).spread <= 25) return p;
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  std::sort(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
    return cv::contourArea(a) > cv::contourArea(b);
  });
  int32_t visited = 0;
  for (const auto& contour : contours) {
    if (visited >= 7) break;
    if (contour.empty()) continue;
    // Shapes too small to search also use up one of the seven visits.
    ++visited;
    const cv::Rect box = cv::boundingRect(contour) & cv::Rect(0, 0, blurred.cols, blurred.rows);
    if (box.width <= 20 || box.height <= 20) continue;
    const cv::Mat templ = blurred(box);
    // Template matching needs a sample at least as large as the template.
    if (sample.cols < templ.cols || sample.rows < templ.rows) continue;
    cv::Point at;
    const float s = AbsExtreme(MatchCoeffNormed(sample, templ), &at);
    if (100.0f * s <= static_cast<float>(p)) continue;
    const cv::Rect window = cv::Rect(at, templ.size()) & cv::Rect(0, 0, sample.cols, sample.rows);
    // A match on a nearly flat window is not accepted. With p at 60, a score of 0.724 gives 73,
    // which the next shape has to beat.
    if (ImageTails(sample(window), 0.005).spread > 24) p = 1 + static_cast<int32_t>(100.0f * s);
  }
  return p;
}

int32_t CVariablePattern::CheckPhotoLuminescence(Json::Value& desc, TAuthenticityImageElement& element,
                                                 int32_t threshold, common::log::function_scope& log) {
  if (resolution < std::min(JsonInt(desc, "resolution"), minimumResolution)) return -17023;
  log.log("CVariablePattern::CheckPhotoLuminescence START");
  const int32_t z = darkMask.type() == CV_8UC1 ? NonZero(darkMask) : 0;
  int32_t hue = makeHueMask(desc);
  if (hue < 0) return hue;
  double a = hueAreaPercent(desc);
  const int32_t areaPercent = JsonInt(desc, "areaPercent");
  // An areaPercent of 20 requires a share of 4, while 5 gives 1 and is lifted to 2.5.
  const double t = std::max(0.2 * areaPercent, 2.5);
  if (a < t) {
    // Modes 4, 3 and 2 supply the levels for image channels 0, 1 and 2, in that order; the
    // subtraction stops at 0.
    const cv::Scalar levels(backgroundLevel(4), backgroundLevel(3), backgroundLevel(2));
    if (levels[0] != 0 || levels[1] != 0 || levels[2] != 0) {
      cv::subtract(workingImage, levels, workingImage);
      hue = makeHueMask(desc);
      if (hue < 0) return hue;
      a = hueAreaPercent(desc);
    }
    hue = makeHueMask(desc);
    if (hue < 0) return hue;
    a = hueAreaPercent(desc);
  }
  log.log("CVariablePattern::CheckPhotoLuminescence hue area: {}, threshold: {}", a, t);
  // Starting at the threshold makes p greater than it only when a shape was found; the maximum
  // also absorbs the -1.
  int32_t p = threshold;
  if (a < t) {
    p = std::max(p, templatesProbability(desc, threshold));
    log.log("CVariablePattern::CheckPhotoLuminescence TemplatesProbability {}", p);
    if (p == threshold) log.log("CVariablePattern::CheckPhotoLuminescence No objects");
  }
  if (teachMode != 0 && a != 0.0 && 0.2 * areaPercent > a)
    desc["areaPercent"] = std::max(static_cast<int32_t>(a / 0.2 - 1.0), 0);
  if (p > threshold || a >= t) {
    element.ElementResult = kPassed;
    element.ElementDiagnose = 1;
  } else if (bright && z < static_cast<int32_t>(static_cast<double>(darkMask.total()) * darkShare)) {
    return listedDocument ? -1 : 0;
  } else {
    log.log("CVariablePattern::Photo Luminescence Pattern ERROR!");
    element.ElementResult = kFailed;
    element.ElementDiagnose = 22;
  }
  const int32_t written = writeResult(desc, element);
  if (written < 0) return written;
  log.log("CVariablePattern::CheckPhotoLuminescence FINISH");
  return 0;
}

}  // namespace patterns
