// High-resolution etalons: the area of a pattern cut from its page image,
// the hue, hue deviation and bright-area share the later checks use written
// into the pattern's entry, and the cut kept as the pattern's template.
#include "authenticity/patterns/CPatternsEtalonHR.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/CellGrid.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/RawImages.h"
#include "dochelpers/imageops/Thresholds.h"

namespace patterns {
namespace {

// Lights carrying this bit are matched whole against a container's light, while the others go
// through GetImageByLight.
constexpr uint32_t kHighResolutionBit = 0x40000000;

const Json::Value* Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}

// A missing and a non-numeric value both give the fallback, so callers pass -1 where 0 would be a
// valid setting.
int32_t IntOf(const Json::Value* v, int32_t fallback = 0) {
  return (v != nullptr && v->isNumeric()) ? v->asInt() : fallback;
}

int32_t RoundAway(double v) { return static_cast<int32_t>(std::round(v)); }

// Whether the light-64 pattern has a usable spread of brightness: the 1 %
// tails from either end meet above 0 or lie apart.
bool HasBrightnessSpread(const cv::Mat& image) {
  // The header is shared at first; extracting a plane from a colour image changes the type and so
  // allocates new data, leaving the caller's pixels untouched.
  cv::Mat plane = image;
  if (plane.channels() == 3) cv::extractChannel(image, plane, 1);
  std::vector<int32_t> h;
  if (CalcHistogram(plane, h, 256, 0, 256) != 0 || h.size() != 256) return false;
  // One percent of the pixels is ignored at either end. With 1000 pixels the limit is 10, so 5
  // white specks on black leave lo and hi both at 0 and the image is refused.
  const int64_t limit = static_cast<int64_t>(static_cast<double>(plane.total()) * 0.01);
  int32_t lo = 255, hi = -1;
  int64_t sum = 0;
  for (int32_t k = 0; k < 256; ++k) {
    sum += h[static_cast<size_t>(k)];
    if (sum > limit) {
      lo = k;
      break;
    }
  }
  sum = 0;
  for (int32_t k = 255; k >= 0; --k) {
    sum += h[static_cast<size_t>(k)];
    if (sum > limit) {
      hi = k;
      break;
    }
  }
  // An even image of level 40 gives lo = hi = 40 and passes; an all-black one gives 0 and 0 and
  // fails.
  return (lo == hi && lo != 0) || hi > lo;
}

}  // namespace

bool HasUsableBrightnessSpread(const cv::Mat& image) { return HasBrightnessSpread(image); }

// Works in three stages: a hue range from the points if there are any, a binarisation of the grey
// plane, then the hue of the bright part and its share of the area. A single-channel image skips
// both hue stages, so its entry receives only "areaPercent".
int32_t ComputeEtalonHR(CPatterns& engine, cv::Mat& p, Json::Value& j) {
  (void)engine;
  if (p.empty() || !j.isObject() || j.empty()) return kPatternsMaskStepFailed;
  const bool colour = p.channels() == 3;
  cv::Mat hue, lightness, saturation, grey;
  if (colour) {
    SplitHls(p, hue, lightness, saturation);
    grey = lightness;
  } else {
    // Cloned because the threshold below writes into grey in place.
    grey = p.clone();
  }
  const Json::Value* channel = Member(j, "channel");
  if (colour && channel != nullptr) {
    // A "channel" that is present but not numeric becomes -1 and is refused like any number
    // outside the range.
    const int32_t c = IntOf(channel, -1);
    if (c < 1 || c > 7) return kPatternsFailed;
    ConvertToGrayChannel(p, grey, c);
  }
  // saveEtalonHR fills in a missing "resolution" before it calls here, so that step has to come
  // first.
  if (IntOf(Member(j, "resolution")) == 0) return kPatternsMissingInput;

  const bool withPoints = colour && Member(j, "points") != nullptr;
  cv::Mat hueMask;
  if (withPoints) {
    std::vector<cv::Point> points;
    readPointsFromJson(j, "points", points);
    if (points.empty()) return kPatternsMissingInput;
    // The points count rows from the lower image edge.
    cv::Mat flipped;
    cv::flip(hue, flipped, 0);
    int64_t sum = 0;
    int32_t lo = INT_MAX, hi = INT_MIN, inside = 0;
    for (const cv::Point& pt : points) {
      if (pt.x < 0 || pt.y < 0 || pt.x >= flipped.cols || pt.y >= flipped.rows) continue;
      int32_t v = flipped.at<uint8_t>(pt.y, pt.x);
      // Hues run over 180 steps, so 178 and 10 are neighbours. With 10 taken as 190 the mean is
      // 184, which folds back to 4; a plain mean would give 94, the opposite side of the circle.
      if (v < 30) v += 180;  // reds round the wrap of the hue circle
      sum += v;
      lo = std::min(lo, v - 30);
      hi = std::max(hi, v + 30);
      ++inside;
    }
    int32_t m = static_cast<int32_t>(sum / static_cast<int64_t>(points.size()));
    if (m > 180) m -= 180;
    // Stored in degrees, twice the 8-bit hue: 4 becomes 8.
    j["hue"] = 2 * m;
    // Since lo and hi stand 30 either side of a point's hue, this gives 60 as soon as one point
    // lies inside the image, and 2 when none does.
    j["hueDisp"] = inside > 0 ? 2 * std::min((hi - lo) / 2, 30) : 2;
    hueMask = hue;
    if (inside == 0 || m < 30 || m > 150 || IntOf(channel) == 2) {
      cv::Mat low, high;
      // Red lies at both ends of the scale, so no single lo..hi range can hold it; the mask joins
      // the two ends instead.
      cv::compare(hueMask, 30, low, cv::CMP_LE);
      cv::compare(hueMask, 150, high, cv::CMP_GT);
      hueMask = low | high;
    } else if (lo == hi) {
      cv::compare(hueMask, lo, hueMask, cv::CMP_LE);
    } else {
      SetBelowThresholdToValue(hueMask, lo, 0);
      SetAboveThresholdToValue(hueMask, hi, 0);
    }
  }

  int32_t level = 0;
  ImageIsodataThreshold(grey, &level, 256);
  const Json::Value* sens = Member(j, "sensLevel");
  const int32_t mode = IntOf(Member(j, "mode"), -1);
  if (sens != nullptr && mode != 7) {
    const int32_t s = IntOf(sens);
    // Each step takes a tenth off the level: 120 with a sensitivity of 3 becomes 84, and more
    // pixels count as bright. Mode 7 keeps the computed level, and values outside 1..9 change
    // nothing.
    if (s >= 1 && s <= 9) level -= (s * level) / 10;
  }
  if (mode != 11) cv::threshold(grey, grey, level, 255, cv::THRESH_BINARY);

  if (withPoints) {
    cv::bitwise_and(hueMask, grey, grey);
  } else if (colour) {
    cv::bitwise_and(grey, hue, hue);
    std::vector<int32_t> h;
    if (CalcHistogram(hue, h, 256, 0, 256) == 0 && h.size() == 256) {
      // Pixels masked out above have become 0, and would otherwise outweigh the hues of the bright
      // part.
      h[0] = 0;
      float mean = 0.0f;
      HistogramMeanOfVector(h, &mean, 1, 180);
      const int32_t top = static_cast<int32_t>(std::max_element(h.begin(), h.end()) - h.begin());
      double m = mean;
      // With two separate groups the mean falls between them, on a hue hardly present. For 60 % at
      // 170 and 40 % at 10 the mean is 106 and its bin is empty; the peak is 64 away, so 170 is
      // taken and stored as 340.
      if (std::fabs(top - m) > 60 && m >= 0 && h[static_cast<size_t>(static_cast<int32_t>(m))] < h[static_cast<size_t>(top)] / 2)
        m = top;
      j["hue"] = static_cast<int32_t>(m * 360.0 / 180.0);
      j["hueDisp"] = (m < 30 || m > 150) ? 80 : 60;
    }
  }

  cv::Mat bright;
  // By now grey may hold hue values or, in mode 11, unbinarised levels, so it is split once more
  // before counting.
  cv::threshold(grey, bright, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  const int64_t share = static_cast<int64_t>(cv::countNonZero(bright)) * 100 / static_cast<int64_t>(grey.total());
  // A share of 10 % gives 8; from 25 % upwards the result stays at 20.
  j["areaPercent"] = std::min(static_cast<int32_t>(static_cast<double>(share) * 0.8), 20);
  return kPatternsOk;
}

// Finds the page image for the entry's light, brings image and rectangle to one resolution, cuts
// the pattern and hands it to ComputeEtalonHR. Mode 9 succeeds without touching the entry.
int32_t CPatterns::saveEtalonHR(const TResultContainerList* input, Json::Value& j) {
  const Json::Value* mode = Member(j, "mode");
  if (mode == nullptr) return kPatternsMissingInput;
  if (IntOf(mode) == 9) return kPatternsOk;
  const Json::Value* lightValue = Member(j, "light");
  if (lightValue == nullptr) return kPatternsMissingInput;
  const auto light = static_cast<uint32_t>(lightValue->asInt64());

  cv::Mat image;
  int32_t h = 0;
  cv::Rect pattern;
  bool patternMade = false;
  if (light == 128) {
    // An entry that already has a hue is left alone, which also keeps its points, rewritten below
    // at 8000, from being scaled again.
    if (Member(j, "hue") != nullptr) return kPatternsOk;
    if (Member(j, "points") != nullptr) {
      TRawImageContainer* raw = nullptr;
      cv::Mat uv;
      int32_t r = 0;
      // Without a UV page of known resolution the points and the rectangle
      // are taken as they stand, at the shape etalon's 8000.
      if (GetImageByLight(input, 128, &raw, uv, r) == 0 && r > 0 && r != 8000) {
        std::vector<cv::Point> points;
        readPointsFromJson(j, "points", points);
        cv::Rect rect = ReadRectFromJson(j, "rect");
        if (rect.width != 0 && rect.height != 0) {
          // Rectangles are stored at 1000 pixels per metre, hence the factor 8 for 8000.
          rect = cv::Rect(rect.x * 8, rect.y * 8, rect.width * 8, rect.height * 8);
          const int32_t v = static_cast<int32_t>(static_cast<int64_t>(uv.rows) * 8000 / r);
          // Turns the row count from the lower edge to the upper one, using the page height at
          // 8000. For 2000 rows at 4000 that height is 4000, so y = 800 with height 400 becomes
          // 2800.
          rect.y = std::max(v, rect.y + rect.height) - rect.y - rect.height;
        }
        const float f = 8000.0f / static_cast<float>(r);
        for (cv::Point& pt : points) pt = cv::Point(RoundAway(pt.x * f), RoundAway(pt.y * f));
        writePointsToJson(j, "points", points);
        pattern = rect;
        patternMade = true;
      }
    }
    // The shape etalon must have been saved by saveEtalonImage or otherwise be present in the
    // engine before UV patterns are processed.
    if (shapeEtalonImage.empty()) return kPatternsMissingData;
    image = shapeEtalonImage.clone();
    h = 8000;
  } else {
    if ((light & kHighResolutionBit) != 0) {
      for (uint32_t i = 0; input != nullptr && input->List != nullptr && i < input->Count; ++i) {
        const TResultContainer& c = input->List[i];
        if (c.result_type != 1 || c.light != light || c.buffer == nullptr) continue;
        const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
        if (matCopyFromRawImage(raw, image) == 0 && raw->bmi != nullptr) h = raw->bmi->bmiHeader.biXPelsPerMeter;
        break;
      }
    } else {
      TRawImageContainer* raw = nullptr;
      cv::Mat view;
      if (GetImageByLight(input, light, &raw, view, h) == 0) image = view.clone();
    }
    // A page that is absent or has no resolution skips the entry with success; only light 6 is
    // mandatory.
    if (h < 1 || image.empty()) return light == 6 ? kPatternsMissingInput : kPatternsOk;
  }
  if (Member(j, "rect") == nullptr) return kPatternsMissingInput;

  // The rectangle is taken at the resolution of the image it is cut from.
  int32_t scale = h;
  if (const Json::Value* resolution = Member(j, "resolution"); resolution != nullptr) {
    const int32_t target = IntOf(resolution);
    if (target > 0 && target != h) {
      if (ResizeByRatio(image, h, target) != 0 || image.empty()) return kPatternsMaskStepFailed;
      // A rectangle already made at 8000 has to follow the image to its new resolution; one read
      // later is scaled directly from the entry.
      if (patternMade) {
        const double f = static_cast<double>(target) / h;
        pattern = cv::Rect(RoundAway(pattern.x * f), RoundAway(pattern.y * f), RoundAway(pattern.width * f),
                           RoundAway(pattern.height * f));
      }
      scale = target;
    }
  } else {
    j["resolution"] = h;
  }
  if (!patternMade) {
    pattern = ReadRectFromJson(j, "rect");
    if (pattern.width != 0 && pattern.height != 0) {
      const double f = static_cast<double>(scale) / 1000.0;
      pattern = cv::Rect(RoundAway(pattern.x * f), RoundAway(pattern.y * f), RoundAway(pattern.width * f),
                         RoundAway(pattern.height * f));
    }
    // The maximum keeps y from going negative: a rectangle reaching past the upper edge starts at
    // row 0.
    pattern.y = std::max(image.rows, pattern.y + pattern.height) - pattern.height - pattern.y;
  }
  InflateRectWithinImage(pattern, image.size(), 0);
  // Taking a sub-matrix that leaves the image raises an OpenCV error, so the rectangle is clipped
  // and an empty one refused first.
  pattern &= cv::Rect(0, 0, image.cols, image.rows);
  if (pattern.area() <= 0) return kPatternsMaskStepFailed;
  // A separate copy, because ComputeEtalonHR may use it as scratch while the template is still to
  // be cut from the image.
  cv::Mat cut = image(pattern).clone();
  if (light == 64) {
    // A transmitted-infrared pattern is judged on its green plane alone,
    // the spread test and the parameters alike.
    if (cut.channels() == 3) cv::extractChannel(cut, cut, 1);
    if (!HasBrightnessSpread(cut)) return kPatternsMaskStepFailed;
  }
  const int32_t computed = ComputeEtalonHR(*this, cut, j);
  if (computed != kPatternsOk) return computed;

  const int32_t id = IntOf(Member(j, "id"), -1);
  // The first template of an id stays; later calls update the entry but not the picture. Mode 11
  // stores none.
  if (templateImages.count(id) == 0 && IntOf(mode) != 11) {
    cv::Mat templ;
    CropMat(image, templ, pattern);
    if (templ.empty()) return kPatternsMissingData;
    templateImages[id] = templ;
  }
  return kPatternsOk;
}

}  // namespace patterns
