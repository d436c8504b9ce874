/*
 * Judges from several frames whether a hologram area changes its colour. setReference stores the
 * first glare-free crop and its colour planes, and measureColourChange compares later crops of the
 * same size with them. Changed pixels gather across calls in saturationMaximum and changeImage,
 * and their share of approveArea becomes percent. updateVerdict turns percent, the frame count and
 * the coverage into a verdict, which storeImages and logDiagnose accompany with pictures and a log
 * line.
 */
#include "authenticity/holoestim/HoloElementState.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Morphology.h"

namespace choloestimation {

namespace {

// A grey level of glare, and the level from which a pixel counts in the mask.
constexpr double kGlareMaximum = 250.0;
// Lower than kGlareMaximum on purpose of the test order: one pixel above 250 starts the search for
// glare, and the mask then takes in the dimmer rim above 240 as well.
constexpr double kGlareMaskLevel = 240.0;

double maximumOf(const cv::Mat& image) {
  double low = 0.0, high = 0.0;
  cv::minMaxLoc(image, &low, &high);
  return high;
}

// int((mean + 250) x 0.5): the level the greys are cut at.
int32_t cutLevel(const cv::Mat& grey) { return static_cast<int32_t>((cv::mean(grey)[0] + 250.0) * 0.5); }

}  // namespace

// Three percent of the area, but at least 200 pixels: 200 x 200 gives 1200, while 50 x 60 would
// give 90 and is raised to 200.
int32_t approveAreaOf(int32_t rows, int32_t cols) {
  return std::max(200, static_cast<int32_t>(static_cast<double>(rows) * cols * 0.03));
}

cv::Mat makeGlareMask(const cv::Mat& image, int32_t a, int32_t b) {
  cv::Mat mask;
  cv::threshold(image, mask, kGlareMaskLevel, 255.0, cv::THRESH_BINARY);
  if (mask.type() == CV_8UC1) {
    cv::Mat opened;
    if (MorphOpenCross(mask, opened, cv::Size(1, 1)) == 0) mask = opened;
  }
  // The ellipse widens each glare spot by a pixels sideways and b pixels up and down, so 5 and 5
  // give an 11 x 11 kernel.
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * a + 1, 2 * b + 1), cv::Point(a, b));
  cv::Mat dilated;
  cv::dilate(mask, dilated, kernel, cv::Point(a, b), 1, cv::BORDER_CONSTANT);
  return dilated;
}

int32_t hasGlare(const cv::Mat& image, int32_t percent, bool& glare) {
  glare = false;
  cv::Mat grey;
  if (image.channels() == 3) {
    if (image.depth() != CV_8U) return -1;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    if (grey.empty()) return -2;
  } else if (image.channels() == 1) {
    grey = image.clone();
  } else {
    return -1;
  }
  if (grey.empty()) return -1;
  if (maximumOf(grey) > kGlareMaximum) {
    const int64_t covered = cv::countNonZero(makeGlareMask(grey, 5, 5));
    // The share is taken from the widened mask, not from the bright pixels alone. For a 200 x 100
    // image and 15 percent, 3000 mask pixels are enough.
    glare = covered >= static_cast<int64_t>(grey.cols) * grey.rows * percent / 100;
  }
  return 0;
}

// Level 0 stands for the image's own mean. Pixels above the level are lowered to it and the others
// keep their value.
int32_t truncateAbove(cv::Mat& image, int32_t level) {
  if (image.empty() || image.channels() != 1) return -1;
  const double t = level == 0 ? cv::mean(image)[0] : static_cast<double>(level);
  cv::threshold(image, image, t, 255.0, cv::THRESH_TRUNC);
  return image.empty() ? -1 : 0;
}

int32_t HoloElementState::allocate(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return -1;
  const cv::Size size(width, height);
  currentGrey = cv::Mat::zeros(size, CV_8UC1);
  referenceColour = cv::Mat::zeros(size, CV_8UC3);
  referenceHue = cv::Mat::zeros(size, CV_8UC1);
  referenceSaturation = cv::Mat::zeros(size, CV_8UC1);
  referenceLightness = cv::Mat::zeros(size, CV_8UC1);
  referenceGrey = cv::Mat::zeros(size, CV_8UC1);
  changeImage = cv::Mat::zeros(size, CV_8UC3);
  saturationMaximum = cv::Mat::zeros(size, CV_8UC1);
  referenceLightnessCopy = cv::Mat::zeros(size, CV_8UC1);
  resultImage = cv::Mat::zeros(size, CV_8UC3);
  return 0;
}

// With the reference released, measureColourChange returns -1 until allocate or setReference fills
// it again.
void HoloElementState::reset() {
  for (cv::Mat* m : {&referenceColour, &referenceHue, &referenceSaturation, &referenceLightness, &referenceGrey,
                     &changeImage, &saturationMaximum, &referenceLightnessCopy, &resultImage})
    m->release();
  trackCount = 0;
  verdict = kVerdictUnknown;
}

int32_t HoloElementState::setReference(const cv::Mat& crop, bool& glare) {
  glare = false;
  if (crop.type() != CV_8UC3) return -1;
  cv::Mat grey;
  cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
  if (grey.empty()) return -2;
  const int32_t code = hasGlare(grey, 15, glare);
  if (code != 0) return code;
  // A glaring crop also returns 0 but leaves the stored reference as it was, so callers must look
  // at glare as well as the code.
  if (glare) return 0;
  truncateAbove(grey, cutLevel(grey));
  referenceGrey = grey;
  referenceColour = crop.clone();
  changeImage = crop.clone();
  resultImage = crop.clone();
  // The reference counts as the first frame, so the next measured crop is number 2 and is really
  // compared.
  trackCount = 1;
  SplitHls(referenceColour, referenceHue, referenceLightness, referenceSaturation);
  referenceLightnessCopy = referenceLightness.clone();
  saturationMaximum = referenceSaturation.clone();
  // Dark pixels hardly show their hue: their saturation counts as 64 at most.
  cv::Mat dark = (referenceSaturation >= 64) & (referenceLightness < 50);
  // The mask holds only saturations from 64 up, so this lowers values and never raises a weaker
  // one.
  referenceSaturation.setTo(64, dark);
  const bool complete = !referenceHue.empty() && !referenceGrey.empty() && !referenceSaturation.empty() &&
                        !saturationMaximum.empty() && !referenceLightness.empty() && !referenceLightnessCopy.empty();
  return complete ? 0 : -1;
}

int32_t HoloElementState::measureColourChange(const cv::Mat& crop, int32_t coverage) {
  if (crop.type() != CV_8UC3 || referenceColour.empty() || crop.size() != referenceColour.size()) return -1;
  // Pass and absent are final: later frames change neither the count nor the images. Unknown and
  // uncertain stay open to more frames.
  if (verdict == kVerdictPass || verdict == kVerdictAbsent) return 0;
  if (++trackCount <= 1) {
    verdict = kVerdictUnknown;
    return 0;
  }
  cv::Mat hue, lightness, saturation;
  SplitHls(crop, hue, lightness, saturation);
  if (hue.empty()) return -1;
  cv::Mat glareMask;
  if (maximumOf(lightness) > kGlareMaximum) glareMask = makeGlareMask(lightness, 10, 10);
  // A much brighter frame than the reference says nothing about the hologram.
  if (cv::mean(lightness)[0] - cv::mean(referenceLightnessCopy)[0] > 100.0) {
    // The frame has already been counted, so it still brings trackCount closer to kTrackLimit.
    verdict = kVerdictUnknown;
    return 0;
  }
  for (int y = 0; y < crop.rows; ++y) {
    const uint8_t* h = hue.ptr<uint8_t>(y);
    const uint8_t* l = lightness.ptr<uint8_t>(y);
    const uint8_t* s = saturation.ptr<uint8_t>(y);
    const uint8_t* rh = referenceHue.ptr<uint8_t>(y);
    const uint8_t* rl = referenceLightnessCopy.ptr<uint8_t>(y);
    const uint8_t* g = glareMask.empty() ? nullptr : glareMask.ptr<uint8_t>(y);
    uint8_t* m = saturationMaximum.ptr<uint8_t>(y);
    const cv::Vec3b* source = crop.ptr<cv::Vec3b>(y);
    cv::Vec3b* changed = changeImage.ptr<cv::Vec3b>(y);
    for (int x = 0; x < crop.cols; ++x) {
      if (g != nullptr && g[x] != 0) continue;
      const int32_t sat = s[x];
      if (sat < 128) continue;
      // A pixel must be clearly more saturated than what was gathered so far, by 64 or more, or be
      // strongly saturated in itself.
      if (!(sat - m[x] >= 64 || sat >= 192)) continue;
      if (l[x] < std::min<int32_t>(rl[x], 100)) continue;
      const int32_t dh = hueDistance(h[x], rh[x]);
      // A hue shift below 30 counts only with high saturation: 240 with shift 20 reaches 260 and
      // passes, 220 with shift 20 does not.
      if (dh < 30 && sat + dh < 256) continue;
      const float weighted = 1.5f * static_cast<float>(dh);
      // Saturation and hue shift can make up for each other: 150 with shift 40 gives 150 + 60 =
      // 210 and passes, 130 with shift 40 gives 190 and fails. The passing pixel is stored as 150
      // + 40 / 5 = 158.
      if (static_cast<float>(sat) + weighted < 192.0f || weighted < 30.0f) continue;
      m[x] = static_cast<uint8_t>(std::min(255, sat + dh / 5));
      changed[x] = source[x];
    }
  }
  cv::Mat difference;
  cv::absdiff(saturationMaximum, referenceSaturation, difference);
  cv::Mat smoothed;
  // The median removes single changed pixels, so noise does not add to the count.
  cv::medianBlur(difference, smoothed, 3);
  std::vector<int32_t> counts;
  if (CalcHistogram(smoothed, counts, 1, 128, 256) != 0 || counts.empty()) {
    percent = 0;
  } else {
    // A count of 150 against an approveArea of 300 gives 50; anything beyond the full area is
    // capped at 100. approveArea must be set before this call.
    const double value = std::round(counts[0] * 100.0 / approveArea);
    percent = static_cast<int32_t>(std::min(100.0, value));
  }
  updateVerdict(false, coverage);
  // Until the verdict is settled, resultImage remains the copy of the reference crop made by
  // setReference.
  if (verdict == kVerdictPass || verdict == kVerdictAbsent) resultImage = changeImage.clone();
  return 0;
}

void HoloElementState::updateVerdict(bool final, int32_t coverage) {
  const int32_t p = percent;
  // Order matters: giving up outweighs even a full percent, and a full percent outweighs the frame
  // count and coverage.
  if (givenUp) {
    verdict = kVerdictUnknown;
  } else if (p >= 100) {
    verdict = kVerdictPass;
  } else if (!final && trackCount < kTrackLimit) {
    // While frames may still follow, a low percent means absent only if the whole area was
    // covered; otherwise the verdict stays open.
    verdict = p >= 90 ? kVerdictPass : p >= 10 ? kVerdictUncertain : coverage >= 100 ? kVerdictAbsent : kVerdictUnknown;
  } else if (coverage >= 100) {
    verdict = p >= 90 ? kVerdictPass : p >= 10 ? kVerdictUncertain : kVerdictAbsent;
  } else if (coverage >= 75) {
    // With most of the area seen, the limits move to 80 and 20: percent 15 at coverage 80 is
    // uncertain while frames continue, but absent at the end.
    verdict = p >= 80 ? kVerdictPass : p >= 20 ? kVerdictUncertain : kVerdictAbsent;
  } else {
    // Too little was seen to call the element absent, so a low percent ends as unknown.
    verdict = p >= 90 ? kVerdictPass : p >= 10 ? kVerdictUncertain : kVerdictUnknown;
  }
}

void HoloElementState::storeImages(TAuthenticityImageElement& record) const {
  // Empty images are skipped, so after reset the record keeps what it had.
  if (!referenceColour.empty()) record.SetEtalonImage(referenceColour, resolution);
  if (!resultImage.empty()) record.SetImage(resultImage, resolution);
}

void HoloElementState::logDiagnose(int32_t index) const {
  common::log::function_scope fs("CHoloEstimLib", common::log::level::Debug);
  switch (verdict) {
    case kVerdictUnknown:
      fs.log("checkHoloElement #{}, TrackCount = {}, ElementDiagnose = chd_Unknown, verify_Percent = {}", index,
             trackCount, percent);
      break;
    case kVerdictPass:
      fs.log("checkHoloElement #{}, TrackCount = {}, ElementDiagnose = chd_Pass, verify_Percent = {}", index,
             trackCount, percent);
      break;
    case kVerdictUncertain:
      fs.log("checkHoloElement #{}, TrackCount = {}, ElementDiagnose = chd_UncertainVerification, verify_Percent = {}",
             index, trackCount, percent);
      break;
    case kVerdictAbsent:
      fs.log("checkHoloElement #{}, TrackCount = {}, ElementDiagnose = chd_HologramElementAbsent, verify_Percent = {}",
             index, trackCount, percent);
      break;
    default:
      break;
  }
}

}  // namespace choloestimation
