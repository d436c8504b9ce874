// The image measures of the infrared visibility check and the operations
// they share: tail levels, the normalised crop, the local-darkness
// binarisation, the stretch table and the mean of the darkest pixels.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "authenticity/checks/irvisibility/CIRVisibility.h"
#include "common/images/region_colour.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/Thresholds.h"
#include "dochelpers/imageops/Filters.h"

using lightcheck::Tails;

namespace {

Tails tailsOf(const cv::Mat& image, double fraction) { return lightcheck::tailLevelsOf(image, fraction); }

// The largest absolute normalised correlation coefficient of the template
// anywhere in the image.
double bestCorrelation(const cv::Mat& image, const cv::Mat& templ) {
  cv::Mat map;
  cv::matchTemplate(image, templ, map, cv::TM_CCOEFF_NORMED);
  double mn = 0, mx = 0;
  cv::minMaxLoc(map, &mn, &mx);
  // Taking the absolute value lets a pattern that appears with light and dark swapped count as
  // strongly as a direct match. A result that is not finite becomes 0, so callers can compare it
  // freely.
  const double best = std::max(std::fabs(mn), std::fabs(mx));
  return std::isfinite(best) ? best : 0.0;
}

// Both ends are included and clamped to 0..255, and a reversed range gives 0. The histogram must
// hold 256 entries.
int64_t countRange(const std::vector<int32_t>& h, int32_t from, int32_t to) {
  int64_t s = 0;
  for (int32_t i = std::max(0, from); i <= std::min(255, to); ++i) s += h[static_cast<size_t>(i)];
  return s;
}

void zeroFrom(std::vector<int32_t>& h, int32_t from) {
  for (int32_t i = std::max(0, from); i < 256; ++i) h[static_cast<size_t>(i)] = 0;
}

}  // namespace

namespace irvis {

// The fraction becomes a pixel count that is cut from each tail: 1000 x 600 at 0.5 percent gives
// 3000 pixels. The span between the remaining levels is then spread over 0..254, and only levels
// above `high` become 255. With tails 20 and 220, level 120 maps to 100 * 254 / 200 = 127.
std::vector<int32_t> buildStretchTable(const std::vector<int32_t>& histogram, double fractionPercent,
                                       int32_t columns, int32_t rows) {
  const int64_t g = static_cast<int64_t>(static_cast<double>(columns) * rows * fractionPercent / 100.0);
  Tails t = lightcheck::tailLevelsRaw(histogram, g, g);
  // A histogram with a single level would leave a span of zero, so the low end moves down by one.
  // Level 0 cannot move down; for it the `high > low` test below keeps the division from running.
  if (t.lo == t.hi && t.lo != 0) t.lo = t.hi - 1;
  // The caps keep at least the levels above 230 at white, and no level from 30 upwards is forced
  // to black by the lower cut.
  const int32_t high = std::min(t.hi, 230), low = std::min(t.lo, 30);
  std::vector<int32_t> table(256, 0);
  for (int32_t i = 0; i < 256; ++i) {
    if (i < low)
      table[static_cast<size_t>(i)] = 0;
    else if (i > high)
      table[static_cast<size_t>(i)] = 255;
    else
      table[static_cast<size_t>(i)] = high > low ? (i - low) * 254 / (high - low) : 0;
  }
  return table;
}

// Level 0 is left out because callers blank the pixels outside a mask to 0. Whole levels are added
// until the share is reached, so the mean may cover more than the share. With 100 pixels at 40 and
// 100 at 80, a fraction of 0.33 stops after the first level and gives 40, while 0.75 takes in both
// and gives 60.
int32_t meanOfDarkestFraction(const std::vector<int32_t>& histogram, float fraction) {
  int64_t N = 0;
  for (int32_t i = 1; i < 256 && i < static_cast<int32_t>(histogram.size()); ++i) N += histogram[static_cast<size_t>(i)];
  if (N == 0) return -1;
  const int64_t limit = static_cast<int64_t>(static_cast<float>(N) * fraction);
  // Very few pixels round down to a limit of 0: three pixels at 0.33 already give -1, the same
  // answer as an empty histogram.
  if (limit == 0) return -1;
  int64_t c = 0, s = 0;
  for (int32_t i = 1; i < 256; ++i) {
    c += histogram[static_cast<size_t>(i)];
    s += static_cast<int64_t>(i) * histogram[static_cast<size_t>(i)];
    if (c >= limit) break;
  }
  return c == 0 ? -1 : static_cast<int32_t>(s / c);
}

// Element rectangles count rows from the bottom edge, so top and bottom are flipped here into
// image rows. The sides are also kept off the image border. In a 1000 x 600 image the element 5,
// 100, 995, 200 becomes columns 8 to 988 and rows 400 to 500. A bottom beyond the image height
// makes `t2` negative and the element unusable.
int32_t normaliseCrop(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t W, int32_t H, cv::Rect& crop) {
  int32_t t2 = H - bottom, b2 = H - top;
  const int32_t l2 = left < 9 ? 8 : left;
  const int32_t r2 = right >= W - 10 ? ((W - 10) / 4) * 4 : right;
  if (b2 >= H - 1) b2 = ((H - 1) / 4) * 4;
  if (t2 < 0 || t2 >= b2 || l2 >= r2) return kUnusable;
  crop = cv::Rect(l2, t2, r2 - l2, b2 - t2);
  return 0;
}

float ghostLevel(int32_t t) { return t < 2 ? static_cast<float>(t) : static_cast<float>(t) / 100.0f; }

int32_t ghostVerdict(float ratio, float level) {
  if (ratio > level) return 0;
  if (ratio < level - 0.1f) return 1;
  return 2;
}

// The correlation is cut to whole percent before comparing. For 0.62 and a threshold of 70 the
// torch lowers the need to 55 and the verdict becomes 1; without it the outcome is kBelowThreshold
// and `verdict` keeps its previous value.
int32_t areaThresholdOutcome(double correlation, int32_t t, bool uvTorch, int32_t& verdict) {
  const int32_t p = static_cast<int32_t>(100.0 * correlation);
  const int32_t needed = uvTorch ? t - 15 : t;
  if (p >= needed) {
    verdict = 1;
    return kSettledByRange;
  }
  return kBelowThreshold;
}

// Example: mean 120 and spread 160 give low 100 (108 clamped), range 40, and high 100, which the
// rule for middling means then lowers to 90.
IrThresholds irThresholds(int32_t meanIr, int32_t spread) {
  IrThresholds t;
  t.low = std::clamp(static_cast<int32_t>(0.9 * meanIr), 75, 100);
  t.range = std::clamp(spread / 4, 30, 75);
  t.high = std::max(spread / 2, 100);
  if (meanIr >= 100 && meanIr <= 150) t.high = std::min(t.high, static_cast<int32_t>(0.75 * meanIr));
  return t;
}

int32_t binarizeLocalDark(cv::Mat& image, bool ghost) {
  // The box spans half the image width but at least 75 pixels, so that the local mean reflects the
  // surroundings and not just the stroke itself. Replicated borders keep the image edge from
  // looking darker than it is.
  const int32_t k = std::max(image.cols / 2, 75);
  cv::Mat box;
  cv::boxFilter(image, box, -1, cv::Size(k, k), cv::Point(k / 2, k / 2), true, cv::BORDER_REPLICATE);
  cv::Mat d;
  // The subtraction saturates, so pixels brighter than their surroundings become 0 and can never
  // count as dark.
  cv::subtract(box, image, d);
  int32_t L = 10;
  ImageIsodataThreshold(d, &L, 256);
  // Ghost mode caps the level at 5 to catch faint images; otherwise it is at least 25. At level
  // 25, a pixel of 90 in surroundings of 120 turns 0, while one of 100 turns 255.
  const int32_t level = ghost ? std::min(L, 5) : std::max(L, 25);
  cv::threshold(d, image, level, 255, cv::THRESH_BINARY_INV);
  return k;
}

}  // namespace irvis

void CIRVisibility::classify(const cv::Mat& whiteCrop, const cv::Rect& rect) {
  if (!colourTest) return;
  const cv::Rect c = lightcheck::clipToImage(rect, whiteImage.size());
  // Regions that are too small after clipping leave `colourVerdict` as it was, as does a
  // classification that fails.
  if (c.width < minColourSide || c.height < minColourSide) return;
  uint32_t flag = 0;
  if (classifyRegionHls(whiteCrop, flag, 1) == 0) colourVerdict = flag ? 4 : 2;
}

// Either a wide spread or a single dark tail is enough. The two thresholds are members and must be
// set for the current infrared image before any measure runs.
bool CIRVisibility::hasIrContrast(const cv::Mat& irCrop) {
  const Tails t = tailsOf(irCrop, 0.005);
  return t.spread >= rangeThreshold || t.lo < lowThreshold;
}

bool CIRVisibility::hasWhiteContrast(const cv::Mat& grey) {
  const Tails t = tailsOf(grey, 0.005);
  const std::vector<int32_t> h = lightcheck::histogram256(grey);
  // This is a side effect that checkGhost reads afterwards: more than a tenth of the pixels at 245
  // or above marks glare. The flag is rewritten on each call.
  glareFlag = grey.total() > 0 &&
              static_cast<double>(countRange(h, 245, 255)) / static_cast<double>(grey.total()) > 0.1;
  return t.spread >= 50;
}

// The result compares which dark details of the white image are missing under infrared. A return
// of 0 means that `irVerdict` was set; other outcomes leave it alone. The same crop is applied to
// both images, so they must be aligned and of equal size.
int32_t CIRVisibility::checkGhost(TRect r, int32_t t) {
  cv::Rect crop;
  if (irvis::normaliseCrop(r.left, r.top, r.right, r.bottom, whiteImage.cols, whiteImage.rows, crop) != 0)
    return irvis::kUnusable;
  // Glare rectangles are compared in rows counted from the bottom, so the crop is flipped back.
  // More than a tenth of its area under glare ends the measure.
  const cv::Rect glareArea(crop.x, irImage.rows - (crop.y + crop.height), crop.width, crop.height);
  if (glareRects.IntersectionArea(glareArea) > 0.1 * crop.area()) return irvis::kGlareOrBright;
  cv::Mat irCrop, whiteCrop, grey;
  CropMat(irImage, irCrop, crop);
  CropMat(whiteImage, whiteCrop, crop);
  if (irCrop.empty() || whiteCrop.empty()) return irvis::kUnusable;
  ConvertToGrayChannel(whiteCrop, grey, 1);
  classify(whiteCrop, crop);
  if (!hasIrContrast(irCrop)) {
    irVerdict = 0;
    return 0;
  }
  if (!hasWhiteContrast(grey)) {
    irVerdict = 0;
    return 0;
  }
  // Glare is tested only after both contrast tests, so a crop without contrast still gets verdict
  // 0 when it is overexposed.
  if (glareFlag) return irvis::kGlareOrBright;
  cv::Mat binIr = irCrop.clone(), binWhite = grey.clone();
  irvis::binarizeLocalDark(binIr, ghostMode);
  irvis::binarizeLocalDark(binWhite, ghostMode);
  // Binarised dark pixels are 0, so B is the number of dark pixels in the white image.
  const int64_t B = static_cast<int64_t>(binWhite.total()) - cv::countNonZero(binWhite);
  cv::Mat diff;
  // Saturation keeps only the pixels that are dark in white but not in infrared. With 2000 dark
  // pixels of which 500 vanish, the ratio is 0.25, and a threshold of 30 leaves the verdict at 2.
  cv::subtract(binIr, binWhite, diff);
  const int64_t G = cv::countNonZero(diff);
  const float ratio = B == 0 ? 0.0f : static_cast<float>(G) / static_cast<float>(B);
  irVerdict = irvis::ghostVerdict(ratio, irvis::ghostLevel(t));
  return 0;
}

// Two passes settle the clear cases: the wide tails can prove visibility, then the narrow tails
// can prove its absence. Elements of type 24, or a listed device, use the element's own threshold:
// at 40, a first spread above 50 gives 1 and a second spread up to 33 gives 0. `bright` is written
// only when neither pass settles.
int32_t CIRVisibility::testIrRange(const cv::Mat& irCrop, int32_t& hi, float& bright) {
  const Tails t5 = tailsOf(irCrop, 0.05);
  hi = t5.hi;
  const bool own = currentElementType == 24 || deviceInList;
  if (own) {
    if (t5.spread > currentThreshold + 10) {
      irVerdict = 1;
      return irvis::kSettledByRange;
    }
  } else if (t5.spread > highThreshold || t5.hi < 50 || (t5.spread < rangeThreshold && t5.lo <= 30)) {
    irVerdict = 1;
    return irvis::kSettledByRange;
  }
  const Tails t = tailsOf(irCrop, 0.005);
  hi = t.hi;
  if (own) {
    if (t.spread <= currentThreshold - 7) {
      irVerdict = 0;
      return irvis::kSettledByRange;
    }
  } else if (t.spread < rangeThreshold && t.lo >= lowThreshold) {
    irVerdict = 0;
    return irvis::kSettledByRange;
  }
  const std::vector<int32_t> h = lightcheck::histogram256(irCrop);
  bright = irCrop.total() == 0 ? 0.0f
                               : static_cast<float>(countRange(h, 235, 255)) / static_cast<float>(irCrop.total());
  // On an infrared image that is bright overall, many bright pixels say nothing about glare, so
  // their share is dropped.
  if (meanIr > 215) bright = 0.0f;
  return bright > 0.2f ? irvis::kGlareOrBright : 0;
}

int32_t CIRVisibility::checkInvisibleObject(TRect r, int32_t t) {
  cv::Rect crop;
  if (irvis::normaliseCrop(r.left, r.top, r.right, r.bottom, irImage.cols, irImage.rows, crop) != 0)
    return irvis::kUnusable;
  const cv::Rect glareArea(crop.x, irImage.rows - (crop.y + crop.height), crop.width, crop.height);
  if (glareRects.IntersectionArea(glareArea) > 0.1 * crop.area()) return irvis::kGlareOrBright;
  cv::Mat irCrop;
  CropMat(irImage, irCrop, crop);
  if (irCrop.empty()) return irvis::kUnusable;
  int32_t hi = 0;
  float bright = 0;
  // Only a settled verdict stops here; the bright outcome of testIrRange does not end this
  // measure.
  if (testIrRange(irCrop, hi, bright) == irvis::kSettledByRange) return irvis::kSettledByRange;
  // The white crop is enlarged by a tenth of the shorter side so that the infrared template can
  // slide and absorb a small offset between the images. A 200 x 100 crop is searched in 210 x 110.
  const int32_t v = static_cast<int32_t>(0.1 * std::min(crop.width, crop.height));
  const cv::Rect around(crop.x - v / 2, crop.y - v / 2, crop.width + v, crop.height + v);
  cv::Mat whiteCrop, grey;
  CropMat(whiteImage, whiteCrop, around);
  if (!whiteCrop.empty()) ConvertToGrayChannel(whiteCrop, grey, 1);
  if (tailsOf(grey, 0.01).spread < 30) return -1;
  double A = 0;
  if (!grey.empty() && !irCrop.empty() && grey.cols >= irCrop.cols && grey.rows >= irCrop.rows)
    A = bestCorrelation(grey, irCrop);
  lastCorrelation = A;
  // The correlation is kept as 0..1 in `lastCorrelation`; only the local copy is scaled, since
  // thresholds above 1 are percentages. For 60, a correlation of 0.65 gives verdict 1.
  if (t > 1) A *= 100.0;
  irVerdict = A > t ? 1 : 0;
  if (A > 50) classify(whiteCrop, crop);
  return 0;
}

// With a threshold, the correlation alone determines the outcome. Without one, the tests run from
// cheap to detailed, namely range, correlation, dark mask and brightness, and the first nonzero
// outcome ends the chain.
int32_t CIRVisibility::checkAreaVisibility(TRect r, int32_t t) {
  cv::Rect crop;
  if (irvis::normaliseCrop(r.left, r.top, r.right, r.bottom, irImage.cols, irImage.rows, crop) != 0)
    return irvis::kUnusable;
  const cv::Rect glareArea(crop.x, irImage.rows - (crop.y + crop.height), crop.width, crop.height);
  if (glareRects.IntersectionArea(glareArea) > 0.1 * crop.area()) return irvis::kGlareOrBright;
  const cv::Rect c = lightcheck::clipToImage(crop, irImage.size());
  if (c.area() <= 0) return irvis::kUnusable;
  const cv::Mat irCrop = irImage(c).clone();
  // The rectangle was clipped to the infrared image only, so the white image must be at least as
  // large, or OpenCV throws.
  const cv::Mat whiteCrop = whiteImage(c).clone();
  cv::Mat grey;
  ConvertToGrayChannel(whiteCrop, grey, documentInList ? 6 : 1);
  classify(whiteCrop, crop);
  int32_t hi = 0;
  float bright = 0;
  const int32_t range = testIrRange(irCrop, hi, bright);
  // When a threshold is given the range outcome is ignored, but a verdict that testIrRange has set
  // stays in `irVerdict` if the correlation then falls short.
  if (range != 0 && t == 0) return range;
  // The search margin is the shorter side or five millimetres, whichever is larger, with
  // `resolution` in pixels per metre. At 12000 that is 60 pixels, so a 40 x 300 crop grows by 30
  // on each side.
  const int32_t m = std::max(std::min(c.width, c.height), resolution * 5 / 1000);
  const cv::Rect wide = lightcheck::clipToImage(cv::Rect(c.x - m / 2, c.y - m / 2, c.width + m, c.height + m),
                                                irImage.size());
  cv::Mat big;
  CropMat(irImage, big, wide);
  double D = 0;
  if (!big.empty() && !grey.empty() && big.cols >= grey.cols && big.rows >= grey.rows) D = bestCorrelation(big, grey);
  lastCorrelation = D;
  if (t != 0) return irvis::areaThresholdOutcome(D, t, uvTorchPresent, irVerdict);
  if (D > 0.75) {
    irVerdict = 1;
    return irvis::kSettledByRange;
  }
  const int32_t dm = compareDarkMaskLevels(grey, irCrop, hi);
  if (dm != 0) return dm;
  return rateIrBrightness(irCrop, c.width, c.height, bright);
}

// The dark parts of the white crop form a mask, and the infrared levels under it are compared with
// those around it: ink that still absorbs infrared is darker than its reference. A return of 0
// sends the caller on to rateIrBrightness, which may replace the verdict.
int32_t CIRVisibility::compareDarkMaskLevels(const cv::Mat& grey, const cv::Mat& irCrop, int32_t hi) {
  const Tails g = tailsOf(grey, 0.005);
  const int32_t spread = g.spread;
  const bool printed = spread > 50 && g.lo < 100 && g.hi >= 151 && g.hi <= 239;
  const bool wide = spread >= 75 && g.hi >= 76 && g.hi <= 239;
  if (!(currentElementType == 24 || printed || wide || documentInList || meanIr < 150)) {
    if (hi > 230 || spread < 30) {
      irVerdict = 2;
      return irvis::kGlareOrBright;
    }
    return 0;
  }
  int32_t L = 0;
  ImageIsodataThreshold(grey, &L, 256);
  cv::Mat mask;
  if (L > 0) cv::threshold(grey, mask, L, 255, cv::THRESH_BINARY_INV);
  // Without a dark level the mask covers nothing: an all-zero mask of the crop's
  // size stands for it so that the masked histograms below stay well formed.
  if (mask.empty()) mask = cv::Mat::zeros(grey.size(), CV_8UC1);
  cv::Mat dilated, ring;
  DilateShape(mask, dilated, 1, cv::Size(7, 7));
  // The ring is the narrow band just outside the dark parts, which serves as the local background.
  cv::subtract(dilated, mask, ring);
  cv::Mat inMask, inRing, outMask, notMask;
  cv::bitwise_and(irCrop, mask, inMask);
  const int32_t m = irvis::meanOfDarkestFraction(lightcheck::histogram256(inMask), 0.33f);
  int32_t t = 0;
  // Clearly dark ink on a bright page is compared with the darkest third of the ring. Otherwise
  // the darkest three quarters of everything outside the mask serve as reference.
  if (m < 100 && meanIr >= 150 && currentElementType != 2) {
    cv::bitwise_and(irCrop, ring, inRing);
    t = irvis::meanOfDarkestFraction(lightcheck::histogram256(inRing), 0.33f);
  } else {
    cv::bitwise_not(mask, notMask);
    cv::bitwise_and(irCrop, notMask, outMask);
    t = irvis::meanOfDarkestFraction(lightcheck::histogram256(outMask), 0.75f);
  }
  const int32_t diff = t - m;
  if (currentElementType == 24) {
    // With a threshold of 40, a difference of 40 or more gives 1, below 30 gives 0, and 30 to 39
    // gives 2.
    irVerdict = diff >= currentThreshold ? 1 : (diff < currentThreshold - 10 ? 0 : 2);
    return irvis::kSettledByRange;
  }
  if (diff < std::min(spread / 2, 40)) {
    const int32_t q = std::min(spread / 4, 30);
    // Verdict 0 needs a small difference, light ink and a reference near the bright tail. With
    // spread 60, m 150, t 160 and hi 200 the difference of 10 is below the limit of 30 and within
    // q = 15, so the element counts as not visible.
    if ((q >= diff || q > meanIr - m) && m > 100 && hi - t < 50) {
      irVerdict = 0;
      return irvis::kSettledByRange;
    }
    irVerdict = 2;
    return 0;
  }
  irVerdict = 1;
  return irvis::kSettledByRange;
}

// Passing the matrix by value copies only its header, so the stretch and the flattening below
// write into the caller's pixels. The caller must hand over a copy it no longer needs, as
// checkAreaVisibility does with its clone.
int32_t CIRVisibility::rateIrBrightness(cv::Mat irCrop, int32_t w, int32_t h, float bright) {
  std::vector<int32_t> Hist = lightcheck::histogram256(irCrop);
  const int64_t g = static_cast<int64_t>(0.05 * static_cast<double>(irCrop.rows) * irCrop.cols);
  Tails t = lightcheck::tailLevels(Hist, g);
  if (t.spread < 100) {
    if (stretchTable.size() != 256) return -1;
    cv::Mat lut(1, 256, CV_8UC1);
    for (int32_t i = 0; i < 256; ++i) lut.at<uint8_t>(i) = static_cast<uint8_t>(std::clamp(stretchTable[i], 0, 255));
    cv::LUT(irCrop, lut, irCrop);
    Hist = lightcheck::histogram256(irCrop);
    // A table from buildStretchTable holds 254 or 255 at 230, so only nearly white pixels leave
    // the histogram before the tails are measured again.
    zeroFrom(Hist, stretchTable[230]);
    t = lightcheck::tailLevels(Hist, g);
  }
  int32_t cut = 0;
  bool skipToVerdict = false;
  if (!(t.spread > rangeThreshold && t.lo <= 150)) {
    // The mean infrared level, passed through the table, marks where the background begins. Levels
    // from there up are removed so that `dark` counts only darker pixels; an empty table means no
    // cut. The tails in `t` are not measured again after this.
    cut = stretchTable.empty() ? 256 : stretchTable[static_cast<size_t>(std::clamp(meanIr, 0, 255))];
    if (cut < 256) zeroFrom(Hist, cut);
    if (t.spread <= rangeThreshold) skipToVerdict = true;
  }
  if (!skipToVerdict && t.spread < std::min(highThreshold, 125) && t.hi > 100) {
    if (!stretchTable.empty()) {
      const int32_t c = stretchTable[static_cast<size_t>(std::clamp(meanIr, 0, 255))];
      // Flattening everything above the background level keeps bright pixels from pulling the
      // automatic threshold upwards.
      SetAboveThresholdToValue(irCrop, c, c);
      ImageIsodataThreshold(irCrop, &cut, 256);
    }
    if (cut < 256) zeroFrom(Hist, cut);
  }
  if (t.spread < rangeThreshold && t.lo > 100) {
    // With a range threshold of 40, a spread of 15 gives 0, and a spread of 30 gives 2 unless the
    // low tail lies above 175.
    irVerdict = (t.spread < rangeThreshold / 2 || t.lo > 175) ? 0 : 2;
    return irvis::kSettledByRange;
  }
  const float dark = t.spread < highThreshold
                         ? static_cast<float>(countRange(Hist, 0, 254)) / static_cast<float>(std::max(1, w * h))
                         : 1.0f;
  // A dark share of 0.25 with few bright pixels gives 1, and 0.04 gives 0. A share of 0.08 gives
  // 0, or 2 when `documentInList` is set; 0.15 gives 2, as does a large dark share alongside many
  // bright pixels.
  if (dark >= 0.2f && bright < 0.2f)
    irVerdict = 1;
  else if (dark < 0.05f || (dark < 0.1f && !documentInList))
    irVerdict = 0;
  else
    irVerdict = 2;
  return 0;
}

// Returns 0 when the comparison cannot be made, 1 when the portrait agrees in both lights and 44
// when it does not. It leaves `irVerdict` untouched, so the caller must act on the return value.
int32_t CIRVisibility::checkPhotoWhiteIRCorr(const IRVisibilityElement& el, int32_t t) {
  if (whiteImage.empty() || irImage.empty() || resolution < 1) return 0;
  const int32_t H = irImage.rows;
  const cv::Rect roi(el.left, std::max(el.bottom, H) - el.bottom, el.right - el.left, el.bottom - el.top);
  const int32_t k = resolution / 1000;
  // Below one pixel per millimetre the eye squares would be empty: the
  // correlation is not made.
  if (k == 0 || !(k < roi.width && k < roi.height)) return 0;
  const cv::Rect r = lightcheck::clipToImage(roi, irImage.size());
  if (r.area() <= 0) return 0;
  cv::Mat ir = irImage(r).clone();
  cv::blur(ir, ir, cv::Size(3, 3));
  if (!(tailsOf(ir, 0.01).spread > 49)) return 0;
  ThresholdInPlace(ir, 0, 255, 0);
  InvertInPlace(ir);
  cv::Mat white;
  const cv::Mat wr = whiteImage(r);
  if (wr.channels() == 1)
    white = wr.clone();
  else if (wr.channels() == 3)
    cv::extractChannel(wr, white, 1);
  if (white.empty()) return 0;
  cv::blur(white, white, cv::Size(3, 3));
  const int64_t g = static_cast<int64_t>(0.01 * static_cast<double>(roi.width) * roi.height);
  const Tails tw = lightcheck::tailLevels(lightcheck::histogram256(white), g);
  int32_t iso = 0;
  ImageIsodataThreshold(white, &iso, 256);
  // The level lies t percent into the white crop's range but never above the automatic threshold.
  // With low tail 40, spread 160 and t = 25 it is 80, unless `iso` is lower.
  const int32_t level = std::min(tw.lo + static_cast<int32_t>(static_cast<double>(t) * tw.spread / 100.0), iso);
  ThresholdInPlace(white, level, 255, 0);
  InvertInPlace(white);
  cv::Mat diff;
  cv::subtract(ir, white, diff);
  const int64_t differing = cv::countNonZero(diff);
  // Integer division lets anything below 6 percent pass: 599 of 10000 pixels gives 5 and is
  // accepted, 600 is not.
  if (differing * 100 / static_cast<int64_t>(diff.total()) <= 5) return 1;
  const FaceEyesRecord* face = nullptr;
  for (const FaceEyesRecord& f : faces)
    if (roi.x <= f.x && f.x < roi.x + roi.width && roi.y <= f.y && f.y < roi.y + roi.height) {
      face = &f;
      break;
    }
  if (!face) return 44;
  const cv::Point eyes[2] = {{face->eye1x, face->eye1y}, {face->eye2x, face->eye2y}};
  for (const cv::Point& eye : eyes) {
    // The square around each eye has sides of four millimetres: 48 pixels for k = 12.
    const cv::Rect square = lightcheck::clipToImage(cv::Rect(eye.x - 2 * k, eye.y - 2 * k, 4 * k, 4 * k), irImage.size());
    if (square.area() <= 0) return 44;
    const std::vector<int32_t> h = lightcheck::histogram256(irImage(square));
    int32_t lo = 0, hi = 0;
    while (lo < 255 && h[static_cast<size_t>(lo)] == 0) ++lo;
    hi = 255;
    while (hi > 0 && h[static_cast<size_t>(hi)] == 0) --hi;
    // An eye must span at least 70 infrared levels from darkest to brightest pixel; a flatter one
    // means the portrait lacks detail there.
    if ((lo == hi && lo != 0) || hi - lo <= 0 || hi - lo <= 69) return 44;
    // The square moves from page coordinates to those of `diff`, whose origin is the clipped
    // rectangle r; the two roi terms cancel out.
    const cv::Rect inDiff = lightcheck::clipToImage(square - cv::Point(roi.x, roi.y) + cv::Point(roi.x - r.x, roi.y - r.y),
                                                    diff.size());
    // The limit is a quarter of the full square, 576 of 2304 pixels for k = 12. If both eyes stay
    // within it, the portrait is accepted despite the larger overall difference.
    if (inDiff.area() > 0 && cv::countNonZero(diff(inDiff)) > 4 * k * k) return 44;
  }
  return 1;
}

// The area counts rows from the bottom and is flipped here. The shift dx, dy moves only the
// infrared crop, to make up for an offset between the images. An empty crop is not stored, yet the
// return is still 0.
int32_t CIRVisibility::storeElementImages(TAuthenticityImageElement& result, int32_t dx, int32_t dy) {
  const TRect a = result.Area;
  const int32_t y = std::max(a.bottom, irImage.rows) - a.bottom;
  if (a.left < 0 || a.top >= a.bottom || a.right <= a.left) return irvis::kUnusable;
  cv::Mat whiteCrop, irCrop;
  CropMat(whiteImage, whiteCrop, cv::Rect(a.left, y, a.right - a.left, a.bottom - a.top));
  CropMat(irImage, irCrop, cv::Rect(a.left + dx, y + dy, a.right - a.left, a.bottom - a.top));
  if (!whiteCrop.empty()) result.SetEtalonImage(whiteCrop, resolution);
  if (!irCrop.empty()) result.SetImage(irCrop, resolution);
  return 0;
}
