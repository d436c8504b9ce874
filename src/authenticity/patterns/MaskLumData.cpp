/*
 * Builds one luminescence mask from a series of page images, kept in a single process-wide object
 * behind a recursive mutex. updateMaskLum2 scales a page to a common grid, aligns it with the
 * first page, binarises it and blends it into a running mean; AccumulatePatternArea blends in a
 * single area. ExtractMaskLum thresholds that mean into the mask, which GetLumMaskRects turns into
 * rectangles and MergeIntoMaskLum extends. The order matters: extraction needs a mean, and the
 * last two return -1 without a mask. clear starts a new series.
 */
#include "authenticity/patterns/MaskLumData.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/PatternMasks.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/Rectangles.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "dochelpers/imageops/Thresholds.h"

namespace patterns {
namespace {

// countNonZero takes single-channel input only, so other images count as having nothing set.
int64_t CountSet(const cv::Mat& mask) {
  if (mask.empty() || mask.channels() != 1) return 0;
  return cv::countNonZero(mask);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, as the cast cuts toward zero after the
// shift.
int32_t RoundAway(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

cv::Rect ScaledAway(const cv::Rect& r, double f) {
  if (r.width == 0 || r.height == 0) return r;
  return {RoundAway(r.x * f), RoundAway(r.y * f), RoundAway(r.width * f), RoundAway(r.height * f)};
}

// Turns a row counted from one edge into one counted from the other: y 100 and height 200 in 1000
// rows give 700. A rectangle reaching past the rows gives 0, not a negative value.
int32_t MirroredRow(const cv::Rect& r, int32_t rows) {
  const int64_t bottom = static_cast<int64_t>(r.y) + r.height;
  return static_cast<int32_t>(std::max<int64_t>(rows, bottom) - bottom);
}

// On failure the mask stays as it was. On success the Mat is re-seated on new pixels, so another
// Mat sharing the old ones does not see the change.
void CloseSquare(cv::Mat& mask) {
  cv::Mat closed;
  if (MorphClose(mask, closed, cv::MORPH_RECT, cv::Size(3, 3)) == 0 && !closed.empty()) mask = closed;
}

// The running-mean step of one pixel (n samples in the statistic before).
uint8_t MeanStep(int32_t n, uint8_t stat, uint8_t sample) {
  // True mean while there are few samples, cut to an integer: n 4, mean 200 and sample 0 give 800
  // / 5 = 160.
  if (n < 10) return static_cast<uint8_t>((n * stat + sample) / (n + 1));
  // From ten samples on, a new one weighs 1/11: mean 100 and sample 255 give 1255 / 11 = 114. The
  // division cuts down, so a mean less than 11 below its sample no longer rises; from below,
  // steady samples of 255 bring it to 245.
  if (stat != sample) return static_cast<uint8_t>((sample + 10 * stat) / 11);
  return stat;
}

}  // namespace

// The alignment reference and first percentage stay, but with the count at 0 the next accepted
// page replaces the one and ignores, then rewrites, the other. The photo rectangle is kept.
void MaskLumData::clear() {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  m_maskLum.release();
  m_maskLumStat.release();
  m_statCount = 0;
  m_haveBlueObj = 0;
}

// Created on the first call; the language makes that initialisation thread-safe. All callers share
// the one object.
std::shared_ptr<MaskLumData> GetMaskLumData() {
  static const std::shared_ptr<MaskLumData> data = std::make_shared<MaskLumData>();
  return data;
}

// data_ must be declared before lock_, since members are initialised in declaration order and the
// lock needs the mutex. The mutex is recursive because functions holding this lock call others
// that take it, as updateMaskLum2 does with AlignToMaskReference.
LockedMaskLum::LockedMaskLum() : data_(GetMaskLumData()), lock_(data_->mutex) {}

// Does not advance the sample count; updateMaskLum2 does so after the blend. Images that differ in
// size or are not 8-bit single-channel are ignored silently.
void AccumulateMaskLumStat(const cv::Mat& sample, cv::Mat& stat) {
  if (sample.empty() || stat.empty() || sample.size() != stat.size() || sample.type() != CV_8UC1 ||
      stat.type() != CV_8UC1)
    return;
  const int32_t n = LockMaskLumData()->m_statCount;
  for (int r = 0; r < stat.rows; ++r) {
    uint8_t* s = stat.ptr<uint8_t>(r);
    const uint8_t* v = sample.ptr<uint8_t>(r);
    for (int c = 0; c < stat.cols; ++c) s[c] = MeanStep(n, s[c], v[c]);
  }
}

bool IsOutlierSample(const cv::Mat& sample, const cv::Mat& reference) {
  const auto reference_set = static_cast<double>(CountSet(reference));
  // A reference with 5 percent or less set is too sparse to judge by, so the sample is accepted.
  // Otherwise, with 1000 pixels set in the reference, 1600 in the sample still pass and 1601 do
  // not.
  if (!(reference_set > 0.05 * static_cast<double>(reference.total()))) return false;
  return static_cast<double>(CountSet(sample)) > 1.6 * reference_set;
}

cv::Point2f AlignToMaskReference(cv::Mat& image, cv::Mat* companion) {
  LockedMaskLum data;
  if (image.empty() || data->m_alignRef.empty()) return {0.0f, 0.0f};
  // The border gives the reference room to slide by m pixels either way; two images of equal size
  // would match at one position only.
  const int32_t m = static_cast<int32_t>(image.cols * 0.05);
  cv::Mat padded;
  AddConstantBorder(image, padded, m, m, m, m);
  cv::Mat probe;
  if (padded.channels() == 1) probe = padded;
  else ConvertToGrayChannel(padded, probe, 1);
  float x = 0.0f, y = 0.0f, score = 0.0f;
  if (probe.type() != data->m_alignRef.type() ||
      MatchTemplateLocate(probe, data->m_alignRef, &x, &y, &score, 0) != 0)
    return {0.0f, 0.0f};
  // A weak match or a shift of m or more is not applied. The zero result then looks the same as a
  // perfect fit.
  if (!(score > 0.5f && std::fabs(x - m) < m && std::fabs(y - m) < m)) return {0.0f, 0.0f};
  const int ix = static_cast<int>(std::nearbyint(x));
  const int iy = static_cast<int>(std::nearbyint(y));
  const cv::Rect cut = cv::Rect(ix, iy, image.cols, image.rows) & cv::Rect(0, 0, padded.cols, padded.rows);
  if (cut.size() != image.size()) return {0.0f, 0.0f};
  // With m 20, a match at (23, 18) cuts there and returns (3, -2): the content moves 3 columns
  // left and 2 rows down, and border pixels fill the gap.
  image = padded(cut).clone();
  if (companion != nullptr && !companion->empty()) {
    cv::Mat other;
    AddConstantBorder(*companion, other, m, m, m, m);
    // The companion gets the same cut, and stays unshifted if its own size does not allow it.
    const cv::Rect at = cv::Rect(ix, iy, companion->cols, companion->rows) & cv::Rect(0, 0, other.cols, other.rows);
    if (at.size() == companion->size()) *companion = other(at).clone();
  }
  return {x - static_cast<float>(m), y - static_cast<float>(m)};
}

int32_t updateMaskLum2(const cv::Mat& image, int32_t resolution, bool paintPhoto, int32_t percent) {
  if (image.empty() || image.channels() != 3 || image.depth() != CV_8U) return -1;
  common::log::function_scope fs("Patterns: updateMaskLum2");
  fs.log("START");
  if (resolution == 0) return -1;
  LockedMaskLum data;
  // Brings the page to 4000 pixels per metre, 4 per millimetre, the same factor 4 used for the
  // description rectangles below. A negative resolution is refused by the next test.
  const float f = 4000.0f / static_cast<float>(resolution);
  if (!(f > 0.0f)) return -1;
  cv::Size target;
  if (data->m_statCount == 0 || data->m_maskLumStat.empty()) {
    // The width is rounded to a multiple of 4. At resolution 8000, 1001 x 700 pixels become 500 x
    // 350. Later pages are resized to the first one's grid, as the mean is taken pixel by pixel.
    const double w = 4.0 * static_cast<int64_t>(image.cols * f * 0.25 + 0.5);
    const double h = static_cast<int64_t>(image.rows * f + 0.5);
    // Pages far larger than any document at this scale are not taken.
    if (w < 1 || h < 1 || w > 20000 || h > 20000) return -1;
    target = cv::Size(static_cast<int>(w), static_cast<int>(h));
  } else {
    target = data->m_maskLumStat.size();
  }
  cv::Mat small;
  if (ResizeMat(image, small, target) != 0) return -1;
  const bool havePhoto = data->m_photoRect.width != 0 && data->m_photoRect.height != 0;
  cv::Rect photo = ScaledAway(data->m_photoRect, f);
  // Repeated for each page until one exceeds the share; the flag then holds until clear. The
  // region is a copy, so the call cannot alter the stored photo rectangle.
  if (data->m_haveBlueObj == 0) {
    cv::Mat glare;
    cv::Rect region = data->m_photoRect;
    DetectGlareMask(image, target, region, glare);
    data->m_haveBlueObj = MaskShareExceeds(glare, 0.05f) ? 1 : 0;
    if (data->m_haveBlueObj == 1) fs.log("have Blue Objects:");
  }
  cv::Mat grey;
  ConvertToGrayChannel(small, grey, 1);
  // The clone matters: grey may be binarised in place further down, which would spoil the
  // reference for later pages.
  if (data->m_statCount == 0 || data->m_alignRef.empty()) data->m_alignRef = grey.clone();
  else AlignToMaskReference(grey, nullptr);
  cv::Mat v = grey.clone();
  // The photo is blanked before the threshold and set to 255 after it, so it ends up in the mask
  // whatever it shows.
  if (paintPhoto && havePhoto) PaintOverRect(v, photo, 0);
  // Later pages use the share that was set on the first page in place of the argument, unless that
  // share was cut to 0.
  if (data->m_statCount != 0 && data->m_firstPercent != 0) percent = data->m_firstPercent;
  BinarizeLuminescence(percent, 70, v, 0);
  const int64_t total = static_cast<int64_t>(v.rows) * v.cols;
  const int64_t zeros = total - CountSet(v);
  // Over 99 percent of the mask is empty, so a second binarisation of the grey page, photo
  // included, is added to it.
  if (zeros > static_cast<int64_t>(0.99 * static_cast<double>(total))) {
    BinarizeLuminescence(percent, 30, grey, 0);
    BitwiseOrInPlace(grey, v);
  }
  if (paintPhoto && havePhoto) PaintOverRect(v, photo, 255);
  CloseSquare(v);
  fs.log("binarizeImage finish");
  if (data->m_statCount == 0) {
    data->m_maskLumStat = v;
    data->m_statCount = 1;
    data->m_firstPercent = static_cast<int32_t>(CountSet(v) * 100 / total);
    return 0;
  }
  // An outlier page is dropped without being counted, yet the caller gets 0 as for an accepted
  // one.
  if (IsOutlierSample(v, data->m_maskLumStat)) return 0;
  AccumulateMaskLumStat(v, data->m_maskLumStat);
  fs.log("dataObj.m_maskLumStat recalculate finish");
  // Pixels above the level become 255 and the rest keep their value, because the OR puts the old
  // mean back. At count 10 a 33 becomes 255 and a 32 stays; at 20, 30 and so on whatever is not 0
  // becomes 255.
  if (data->m_statCount % 10 == 0) {
    const double level = data->m_statCount == 10 ? 32 : 0;
    const cv::Mat before = data->m_maskLumStat.clone();
    ThresholdInPlace(data->m_maskLumStat, level, 255, cv::THRESH_BINARY);
    BitwiseOrInPlace(before, data->m_maskLumStat);
  }
  data->m_statCount += 1;
  fs.log("finish");
  return 0;
}

// Appends to both lists in step, so equal indexes belong together; entries with an empty rectangle
// are added too. The rows come from the mean, so a page must have been taken before the positions
// mean anything.
void CollectUvPatternRects(const PatternDescription& description, std::vector<cv::Rect>& rects,
                           std::vector<int32_t>& channels) {
  LockedMaskLum data;
  const int32_t rows = data->m_maskLumStat.rows;
  for (const auto& [id, entry] : description) {
    (void)id;
    if (!entry.isObject()) continue;
    const Json::Value* light = entry.find("light", "light" + 5);
    const int64_t code = light != nullptr && light->isIntegral() ? light->asInt64() : 0;
    if (code != 128) continue;
    cv::Rect r = ReadRectFromJson(entry, "rect");
    if (r.width != 0 && r.height != 0) r = ScaledAway(r, 4.0);
    r.y = MirroredRow(r, rows);
    rects.push_back(r);
    const Json::Value* channel = entry.find("channel", "channel" + 7);
    channels.push_back(channel != nullptr && channel->isInt() ? channel->asInt() : 1);
  }
}

void AccumulatePatternArea(cv::Mat image, const cv::Rect& rect, int32_t channel) {
  LockedMaskLum data;
  if (data->m_alignRef.empty() || data->m_maskLumStat.empty() || image.empty()) return;
  // rect is in pixels of the mean, so the image has to have that size first. The clone keeps the
  // caller's pixels apart from the work done here.
  if (image.size() != data->m_maskLumStat.size()) {
    cv::Mat resized;
    if (ResizeMat(image, resized, data->m_maskLumStat.size()) != 0) return;
    image = resized;
  } else {
    image = image.clone();
  }
  AlignToMaskReference(image, nullptr);
  cv::Mat grey;
  ConvertToGrayChannel(image, grey, channel);
  const cv::Rect inside = rect & cv::Rect(0, 0, grey.cols, grey.rows);
  if (grey.empty() || grey.type() != CV_8UC1 || inside.empty()) return;
  cv::Mat cut = grey(inside).clone();
  // Only the cut is binarised, so pixels outside the area have no influence on the result.
  BinarizeLuminescence(50, 70, cut, 0);
  CloseSquare(cut);
  // A view into the mean, not a copy: the loop below writes straight into the shared data. The
  // sample count is left as it is.
  cv::Mat target = data->m_maskLumStat(inside);
  const int32_t n = data->m_statCount;
  for (int r = 0; r < target.rows; ++r) {
    uint8_t* s = target.ptr<uint8_t>(r);
    const uint8_t* v = cut.ptr<uint8_t>(r);
    for (int c = 0; c < target.cols; ++c) s[c] = MeanStep(n, s[c], v[c]);
  }
}

void RemoveSmallObjects(cv::Mat& mask, const std::vector<cv::Rect>& protectedRects) {
  if (mask.empty() || mask.type() != CV_8UC1) return;
  if (static_cast<double>(CountSet(mask)) > 0.99 * static_cast<double>(mask.total())) return;
  // Closing first joins fragments, so that they are measured as one object.
  CloseSquare(mask);
  std::vector<std::vector<cv::Point>> contours;
  FindExternalContours(mask, contours);
  for (const auto& contour : contours) {
    const double area = cv::contourArea(contour);
    // contourArea measures between pixel centres: a filled 6 x 6 block counts 25 and is small, a 7
    // x 7 block counts 36 and stays. A line one pixel wide counts 0 however long it is.
    if (area > 32) continue;
    const cv::Rect box = cv::boundingRect(contour);
    if (box.area() == 0 && contour.size() < 4) {
      for (const cv::Point& p : contour)
        if (p.x >= 0 && p.y >= 0 && p.x < mask.cols && p.y < mask.rows) mask.at<uint8_t>(p) = 0;
      continue;
    }
    bool keep = false;
    // A small object survives if its box lies wholly inside a protected rectangle and its area
    // exceeds 16: the 6 x 6 block stays there, a 5 x 5 block with area 16 goes.
    for (const cv::Rect& r : protectedRects)
      if (box.area() == (box & r).area() && area > 16) keep = true;
    if (keep) continue;
    const cv::Rect inside = box & cv::Rect(0, 0, mask.cols, mask.rows);
    if (!inside.empty()) mask(inside).setTo(0);
  }
}

int32_t ExtractMaskLum(const PatternDescription& description) {
  LockedMaskLum data;
  if (data->m_statCount == 0 || data->m_maskLumStat.empty()) return -1;
  const cv::Mat& stat = data->m_maskLumStat;
  const int64_t limit = static_cast<int64_t>(stat.rows) * stat.cols * 70 / 100;
  std::vector<cv::Rect> rects;
  std::vector<int32_t> channels;
  CollectUvPatternRects(description, rects, channels);
  cv::Mat tmp;
  // Each round starts again from the untouched mean with a higher level, until at most 70 percent
  // is set. If level 240 still leaves more, that result is used.
  for (int level = 48; level <= 240; level += 48) {
    cv::morphologyEx(stat, tmp, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
    ThresholdInPlace(tmp, level, 255, cv::THRESH_BINARY);
    RemoveSmallObjects(tmp, rects);
    if (CountSet(tmp) <= limit) break;
  }
  ZeroImageMargins(tmp, 8, 8, 8, 8);
  data->m_maskLum = tmp;
  return 0;
}

int32_t GetLumMaskRects(std::vector<cv::Rect>& out) {
  LockedMaskLum data;
  const cv::Mat& mask = data->m_maskLum;
  if (mask.empty()) return -1;
  out.clear();
  std::vector<cv::Rect> rects;
  CollectObjectRects(mask, rects, static_cast<int32_t>(0.01 * static_cast<double>(mask.total())));
  for (cv::Rect& r : rects) r = cv::Rect(r.x - 5, r.y - 5, r.width + 10, r.height + 10);
  std::vector<bool> removed(rects.size(), false);
  for (size_t i = 0; i + 1 < rects.size(); ++i) {
    if (removed[i]) continue;
    // Starts at 0, not at i + 1, because a rectangle that has grown by merging may now be near one
    // that was passed over earlier.
    for (size_t j = 0; j < rects.size(); ++j) {
      if (j == i || removed[j]) continue;
      if (MergeRectsIfNear(rects[i], rects[j], 4.0) != 0) removed[j] = true;
    }
  }
  for (size_t i = 0; i < rects.size(); ++i) {
    if (removed[i]) continue;
    const cv::Rect& r = rects[i];
    const int32_t shorter = std::min(r.width, r.height);
    if (shorter <= 0) continue;
    // Drops long thin strips: 510 x 10 goes, 500 x 10 stays. The test above prevents a division by
    // zero.
    if (static_cast<float>(std::max(r.width, r.height)) / static_cast<float>(shorter) > 50.0f) continue;
    // Back from mask pixels to description units, cut toward zero: (15, 15, 90, 50) gives (3, 3,
    // 22, 12).
    out.emplace_back(r.x / 4, r.y / 4, r.width / 4, r.height / 4);
  }
  return 0;
}

int32_t MergeIntoMaskLum(const cv::Mat& sample) {
  LockedMaskLum data;
  if (data->m_maskLum.empty() || sample.empty() || sample.channels() != 1 || sample.depth() != CV_8U) return -1;
  cv::Mat s;
  if (ResizeMat(sample, s, data->m_maskLum.size()) != 0) return -1;
  const int64_t before = CountSet(data->m_maskLum);
  // A sample with far more set than the mask is ignored, and 0 is returned all the same.
  if (IsOutlierSample(s, data->m_maskLum)) return 0;
  RemoveSmallObjects(s, {});
  BitwiseOrInPlace(s, data->m_maskLum);
  // The OR can only add set pixels, so an equal count means the mask covers the same pixels. The
  // flag is raised here but not lowered.
  if (CountSet(data->m_maskLum) != before) data->m_maskChanged = true;
  return 0;
}

}  // namespace patterns
