/*
 * Turns page images into 0/255 masks (luminescent traces, glare, pixels dark under white or
 * infrared light) and trims, measures or groups such masks. The longest path is
 * ExtractLuminescenceMask: it resizes, subtracts a blurred background, lets BinarizeLuminescence
 * choose a threshold and joins a second mask. FillBorderBand is the common step that blanks the
 * page edge. Exclusion, glare and paint rectangles arrive with y counted from the bottom edge and
 * are flipped to matrix rows before use. No state is kept between calls; results leave through
 * reference parameters, and several functions overwrite their input.
 */
#include "authenticity/patterns/PatternMasks.h"

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/PatternImages.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/Rectangles.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "dochelpers/imageops/Thresholds.h"

namespace patterns {
namespace {

// Non-zero pixels of a one-channel matrix; 0 for anything else.
int64_t CountSet(const cv::Mat& mask) {
  // cv::countNonZero raises an error for more than one channel, so such matrices are answered here
  // with 0.
  if (mask.empty() || mask.channels() != 1) return 0;
  return cv::countNonZero(mask);
}

// Converts a y counted from the bottom edge into the matrix row of the rectangle's upper edge.
// With 100 rows, y 10 and height 20 give 100 - 30 = 70; a rectangle reaching above the page, y 90
// and height 20, gives 0. The sum is done in 64 bits so that extreme values cannot overflow.
int32_t TopDownRow(int64_t y, int64_t height, int64_t rows) {
  const int64_t bottom = y + height;
  return static_cast<int32_t>(std::clamp<int64_t>(std::max(rows, bottom) - bottom, INT32_MIN, INT32_MAX));
}

// Otsu's binarisation of a one-channel 8-bit copy; the level used.
int32_t OtsuOf(const cv::Mat& image, cv::Mat& mask) {
  // Thresholding overwrites its matrix, and callers still need the grey values for further passes,
  // hence the clone.
  mask = image.clone();
  return ThresholdInPlaceGetLevel(mask, 0, 255, cv::THRESH_OTSU);
}

int32_t TriangleOf(const cv::Mat& image, cv::Mat& mask) {
  mask = image.clone();
  return ThresholdInPlaceGetLevel(mask, 0, 255, cv::THRESH_TRIANGLE);
}

size_t ContourCount(const cv::Mat& mask) {
  std::vector<std::vector<cv::Point>> contours;
  FindExternalContours(mask, contours);
  return contours.size();
}

void SetBand(cv::Mat& image, const cv::Rect& band, const cv::Scalar& value) {
  // Taking a submatrix outside the image raises an OpenCV error, so the band is cut to the image
  // first, and a band entirely outside paints nothing.
  const cv::Rect inside = band & cv::Rect(0, 0, image.cols, image.rows);
  if (!inside.empty()) image(inside).setTo(value);
}

// Paints four bands along the edges. The bottom band is t + b rows high and the right one l + r
// columns wide: for l 10, t 5, r 20, b 15 on a 200 x 100 image, the last 20 rows and the last 30
// columns are painted, besides the first 5 rows and 10 columns.
void BlankMargins(cv::Mat& image, int32_t l, int32_t t, int32_t r, int32_t b, bool clip, const cv::Scalar& value) {
  if (image.empty()) return;
  if (clip) {
    // The margins read as a rectangle and cut to the image.
    const cv::Rect cut = cv::Rect(l, t, r, b) & cv::Rect(0, 0, image.cols, image.rows);
    l = cut.x;
    t = cut.y;
    r = cut.width;
    b = cut.height;
  }
  const int64_t rows = image.rows, cols = image.cols;
  // Works in 64 bits because the sums of two margins may exceed an int. Bands larger than the
  // image are cut to it, and those of zero or negative size are skipped.
  auto band = [&](int64_t x, int64_t y, int64_t w, int64_t h) {
    if (w <= 0 || h <= 0) return;
    const int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
    const int64_t x1 = std::min(cols, x + w), y1 = std::min(rows, y + h);
    if (x1 > x0 && y1 > y0)
      SetBand(image, cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                              static_cast<int>(y1 - y0)), value);
  };
  band(0, 0, cols, t);
  band(0, 0, l, rows);
  band(0, rows - (static_cast<int64_t>(t) + b), cols, static_cast<int64_t>(t) + b);
  band(cols - (static_cast<int64_t>(l) + r), 0, static_cast<int64_t>(l) + r, rows);
}

}  // namespace

// Replaces a border of about 4 % per side by 0 or by the mean of the first channel, in place. For
// 1000 columns and 500 rows the kept area starts at (40, 20) and measures 920 x 460. With
// extraBottom its height loses another 2 % of the width, here 20, so the bottom band grows from 20
// to 40 rows.
int32_t FillBorderBand(cv::Mat& image, bool useMean, bool extraBottom) {
  if (image.empty()) return 0;
  const int32_t fill = useMean ? static_cast<int32_t>(cv::mean(image)[0]) : 0;
  const int32_t x = static_cast<int32_t>(0.04f * static_cast<float>(image.cols));
  const int32_t y = static_cast<int32_t>(0.04f * static_cast<float>(image.rows));
  const int32_t width = image.cols - static_cast<int32_t>(2.0f * static_cast<float>(image.cols) * 0.04f);
  int32_t height = image.rows - static_cast<int32_t>(2.0f * static_cast<float>(image.rows) * 0.04f);
  if (extraBottom) height = static_cast<int32_t>(static_cast<float>(height) - 0.04f * image.cols * 0.5f);
  const cv::Rect inner = cv::Rect(x, y, std::max(0, width), std::max(0, height)) & cv::Rect(0, 0, image.cols, image.rows);
  cv::Mat frame(image.size(), image.type(), cv::Scalar::all(fill));
  if (!inner.empty()) frame(inner).setTo(cv::Scalar::all(255));
  // The frame is all ones inside, so the AND keeps the inner pixels; the OR with a frame that is
  // now 0 inside then sets the border to exactly the fill value. Both steps are needed, since the
  // AND alone would leave mixed bits in the border.
  cv::bitwise_and(frame, image, image);
  if (!inner.empty()) frame(inner).setTo(cv::Scalar::all(0));
  cv::bitwise_or(frame, image, image);
  return 0;
}

int32_t SubtractMaskAndExcludeRects(cv::Mat& mask, const std::vector<cv::Rect>& exclusions, const cv::Mat& remove,
                                    bool grow) {
  if (mask.empty() || remove.empty() || mask.size() != remove.size() || mask.type() != remove.type()) return -1;
  cv::Mat keep;
  cv::bitwise_not(remove, keep);
  // Eroding the kept area widens what is removed by up to 3 pixels around it, which also takes the
  // fringe of the removed marks.
  if (grow) cv::erode(keep, keep, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
  // The result is built in a copy, so other matrices sharing the old pixels of mask stay
  // unchanged.
  cv::Mat result = mask.clone();
  cv::bitwise_and(keep, result, result);
  mask = result;
  FillBorderBand(mask, false, false);
  for (const cv::Rect& r : exclusions) {
    const cv::Rect topDown(r.x, TopDownRow(r.y, r.height, mask.rows), r.width, r.height);
    SetBand(mask, topDown, cv::Scalar::all(0));
  }
  return 0;
}

int32_t BinarizeLuminescence(int32_t maxPercent, int32_t minRange, cv::Mat& image, int32_t fallbackLevel) {
  if (image.empty()) return -1;
  cv::Mat input;
  if (image.channels() == 1) input = image.clone();
  else ConvertToGrayChannel(image, input, 1);
  if (input.empty() || input.depth() != CV_8U) return -1;
  const int64_t n = input.total();
  // Budget of set pixels: the allowed percentage plus a tenth of it, at most 75 % of the image.
  // For maxPercent 20 and 100000 pixels it is 22000. From maxPercent 69 on the cap applies, and
  // then the plain Otsu result below is never accepted.
  const bool capped = maxPercent * 1.1 > 75.0;
  const int64_t budget = capped ? static_cast<int64_t>(0.75 * static_cast<double>(n))
                                : static_cast<int64_t>(maxPercent * static_cast<double>(n) * 1.1 / 100.0);
  // More outer contours than this count as noise: 1000, or 0.5 % of the pixels for larger images,
  // such as 2000 for 400000 pixels.
  const size_t contourLimit = std::max<size_t>(1000, static_cast<size_t>(static_cast<double>(n) * 0.005));

  std::vector<int32_t> counts;
  CalcHistogram(input, counts, 256, 0, 256);
  counts.resize(256, 0);
  const auto tail = static_cast<int32_t>(0.001 * static_cast<double>(n));
  int32_t low = 0, high = 0;
  imageops::PercentileLevels(counts.data(), tail, tail, low, high);
  int32_t range = imageops::SpreadOfLevels(low, high);
  if (range < 1) low = high = range = 0;

  // minRange can be small or negative, as ExtractLuminescenceMask passes 70 minus the background
  // mean, so a spread of more than 30 levels is required in either case.
  if (range > std::max(minRange, 30)) {
    cv::Mat firstOtsu;
    int32_t t = OtsuOf(input, firstOtsu);
    cv::Mat last = firstOtsu;
    int64_t count = CountSet(last);
    size_t contours = ContourCount(last);
    // While the mask is too speckled, the level found is subtracted and Otsu runs again on the
    // remainder, up to three times. Summing the levels keeps t on the scale of the input: 40 and
    // then 25 mean brighter than 65.
    for (int pass = 0; pass < 3 && contours > contourLimit; ++pass) {
      cv::Mat diff;
      cv::subtract(input, cv::Scalar::all(t), diff);
      cv::Mat next;
      t += OtsuOf(diff, next);
      last = next;
      count = CountSet(last);
      contours = ContourCount(last);
    }
    // Otsu's mask is taken when it stays within the budget, its level is at least 20 and the
    // budget is not capped. Otherwise the triangle method takes over.
    if (!((budget > 0 && count > budget) || t < 20 || capped)) {
      image = last;
      return 0;
    }
    cv::Mat mapped = input.clone();
    cv::Mat triangle;
    int64_t triangleCount = 0;
    for (int pass = 1; pass <= 3; ++pass) {
      // Each pass remaps the result of the previous one, so the effect accumulates until the mask
      // fits the budget or the third pass is done.
      ApplyRampLut(mapped, mapped, std::max(t, range / 5), high, low, high);
      if (TriangleOf(mapped, triangle) == 0) {
        image = cv::Mat::zeros(input.size(), CV_8UC1);
        return 0;
      }
      triangleCount = CountSet(triangle);
      if (!(triangleCount > budget && pass < 3)) break;
    }
    // A mask covering over 95 % separates nothing. The minimum of two 0/255 masks is their
    // intersection, so only pixels that both the triangle on the unmapped input and the first Otsu
    // pass call bright remain.
    if (static_cast<double>(triangleCount) > 0.95 * static_cast<double>(n)) {
      cv::Mat fresh;
      TriangleOf(input, fresh);
      cv::Mat both;
      cv::min(fresh, firstOtsu, both);
      image = CountSet(both) <= budget ? both : cv::Mat::zeros(input.size(), CV_8UC1);
    } else {
      // A mask still over budget is replaced by an all-zero one: too much light is reported as no
      // trace, with return value 0.
      image = triangleCount <= budget ? triangle : cv::Mat::zeros(input.size(), CV_8UC1);
    }
    return 0;
  }
  // Too little spread for an automatic level, yet at least 20: the caller's fixed level is used,
  // without a budget check. With fallbackLevel 0 or less spread the mask is all zero.
  if (range >= 20 && fallbackLevel != 0) {
    cv::Mat plain = input.clone();
    ThresholdInPlace(plain, fallbackLevel, 255, cv::THRESH_BINARY);
    image = plain;
    return 0;
  }
  image = cv::Mat::zeros(input.size(), CV_8UC1);
  return 0;
}

int32_t ExtractLuminescenceMask(const cv::Mat& image, const cv::Mat& extra, int32_t maxPercent, cv::Size size,
                                cv::Mat& out, bool cleanBorder) {
  if (image.empty() || extra.empty() || size.width <= 0 || size.height <= 0) return -1;
  cv::Mat resized;
  if (ResizeMat(image, resized, size) != 0) return -1;
  cv::Mat work;
  if (resized.channels() == 1) work = resized;
  else ConvertToGrayChannel(resized, work, 1);
  if (work.empty() || work.type() != CV_8UC1) return -1;
  cv::Mat background = work.clone();
  BlurAtReducedScale(background, 20, cv::Size(5, 5), cv::Point(2, 2));
  const double m = cv::mean(background)[0];
  // The subtraction saturates at 0, so only pixels brighter than their blurred surroundings keep a
  // value.
  cv::subtract(work, background, work);
  // The border gets the mean before thresholding, so that page edges do not distort the histogram,
  // and 0 after the masks are joined, so that nothing from either mask remains there.
  if (cleanBorder) FillBorderBand(work, true, true);
  // A dark background demands more contrast: mean 25 gives minRange 45 and fallback level 25. Mean
  // 60 gives 10, where the floor of 30 applies instead. A mean below 1 makes the fallback level 0
  // and so switches that branch off.
  if (BinarizeLuminescence(maxPercent, static_cast<int32_t>(70.0 - m), work, static_cast<int32_t>(m)) != 0) return -1;
  cv::Mat add = extra;
  if (add.size() != work.size() || add.type() != work.type()) {
    // A mask of another size or type is brought to the working mask's form.
    cv::Mat grey;
    if (add.channels() == 1) grey = add;
    else ConvertToGrayChannel(add, grey, 1);
    if (grey.depth() != CV_8U) return -1;
    // Nearest-neighbour scaling copies existing values, so a 0/255 mask gets no grey levels in
    // between.
    cv::resize(grey, add, work.size(), 0, 0, cv::INTER_NEAREST);
  }
  BitwiseOrInPlace(add, work);
  if (cleanBorder) FillBorderBand(work, false, true);
  out = work;
  return 0;
}

// A glare pixel must be above 250 in channel 0 and above an adjustable level in channel 1. The
// region is overwritten: when it has a size, the caller gets it back with its rows counted from
// the top and cut to the resized image, so it must not be passed in again as it is.
int32_t DetectGlareMask(const cv::Mat& image, cv::Size size, cv::Rect& region, cv::Mat& out) {
  if (image.empty() || size.width <= 0 || size.height <= 0 || image.depth() != CV_8U) return -1;
  cv::Mat resized;
  if (ResizeMat(image, resized, size) != 0) return -1;
  cv::Mat blue, green;
  double factor = 0.0;
  if (resized.channels() >= 3) {
    cv::extractChannel(resized, blue, 0);
    cv::extractChannel(resized, green, 1);
    factor = static_cast<double>(resized.cols) / static_cast<double>(image.cols);
  } else {
    out = resized;
    blue = resized.clone();
    green = resized.clone();
  }
  ThresholdInPlace(blue, 250, 255, cv::THRESH_BINARY);
  int32_t greenLevel = 170;
  if (region.width != 0 && region.height != 0) {
    if (factor != 1.0 && factor != 0.0) {
      region = cv::Rect(static_cast<int>(region.x * factor), static_cast<int>(region.y * factor),
                        static_cast<int>(region.width * factor), static_cast<int>(region.height * factor));
    }
    region = cv::Rect(region.x, TopDownRow(region.y, region.height, blue.rows), region.width, region.height) &
             cv::Rect(0, 0, blue.cols, blue.rows);
    if (region.width >= 2 && region.height >= 2) {
      cv::Mat rest = blue.clone();
      rest(region).setTo(cv::Scalar::all(0));
      const int64_t count = CountSet(rest);
      // If at least 4 % of the image is bright outside the region, the second level may drop: an
      // isodata level of 100 gives (100 + 170) / 2 = 135. Levels outside 61..169 leave it at 170.
      if (count * 100 / (static_cast<int64_t>(rest.rows) * rest.cols) >= 4) {
        int32_t w = 0;
        ImageIsodataThreshold(green, &w, 256);
        if (w > 60 && w < 170) greenLevel = (w + 170) / 2;
      }
    }
  }
  ThresholdInPlace(green, greenLevel, 255, cv::THRESH_BINARY);
  BitwiseAndInPlace(green, blue);
  if (blue.type() == CV_8UC1) {
    cv::Mat closed;
    cv::morphologyEx(blue, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
    out = closed;
  }
  FillBorderBand(out, false, false);
  return 0;
}

// The answer is in flag, which is cleared first; the return value is 0 on all paths. At percent 1,
// a 640 x 480 image needs more than 3072 bright pixels.
int32_t HasBrightGlare(const cv::Mat& image, bool& flag, double percent) {
  flag = false;
  if (image.empty() || image.depth() != CV_8U) return 0;
  const double pixels = static_cast<double>(image.rows) * image.cols;
  if (image.channels() == 3) {
    cv::Mat blue, green;
    cv::extractChannel(image, blue, 0);
    ConvertToGrayChannel(image, green, 3);
    ThresholdInPlace(blue, 230, 255, cv::THRESH_BINARY);
    ThresholdInPlace(green, 230, 255, cv::THRESH_BINARY);
    BitwiseAndInPlace(blue, green);
    flag = static_cast<double>(CountSet(green)) > pixels * percent / 100.0;
  } else if (image.channels() == 1) {
    std::vector<int32_t> bins;
    // Ten bins over 0..256 are 25.6 levels wide, so the last one holds 231..255, the same range as
    // the threshold of 230 in the three-channel branch.
    CalcHistogram(image, bins, 10, 0, 256);
    const int64_t top = bins.size() == 10 ? bins[9] : 0;
    flag = top > static_cast<int64_t>(static_cast<int64_t>(image.cols) * image.rows * percent) / 100;
  }
  // Other channel counts: no glare reported.
  return 0;
}

int32_t CollectObjectRects(const cv::Mat& mask, std::vector<cv::Rect>& rects, int32_t minArea) {
  if (mask.empty()) return -1;
  if (mask.type() != CV_8UC1) return -1;
  // The inner area without the border that FillBorderBand blanks, 2 pixels tighter per side: for
  // 1000 x 500 it is (42, 22) with 916 x 456.
  const cv::Rect frame(static_cast<int>(0.04f * mask.cols + 2), static_cast<int>(0.04f * mask.rows + 2),
                       static_cast<int>(0.92f * mask.cols - 4), static_cast<int>(0.92f * mask.rows - 4));
  std::vector<std::vector<cv::Point>> contours;
  FindExternalContours(mask, contours);
  for (const auto& contour : contours) {
    const double area = cv::contourArea(contour);
    if (area < minArea) continue;
    const cv::Rect box = cv::boundingRect(contour);
    // Blobs reaching into the border need twice the area: with minArea 50 an area of 70 is kept
    // inside the frame but dropped when it crosses it.
    if ((box & frame) != box && area < 2.0 * minArea) continue;
    bool merged = false;
    // A box joins the first listed rectangle found near enough, including those the caller passed
    // in. Listed rectangles are not compared with each other again, so the outcome depends on
    // contour order.
    for (cv::Rect& listed : rects) {
      if (MergeRectsIfNear(listed, box, 4.0) != 0) {
        merged = true;
        break;
      }
    }
    if (!merged && box.width > 0 && box.height > 0) rects.push_back(box);
  }
  return 0;
}

bool MaskShareExceeds(cv::Mat& mask, float percent) {
  if (mask.empty()) return false;
  // Blanks the border in the caller's mask, not in a copy. The share is still measured against the
  // whole area, border included.
  FillBorderBand(mask, false, false);
  const auto count = static_cast<float>(CountSet(mask));
  return count > static_cast<float>(mask.total()) * percent / 100.0f;
}

int32_t ZeroImageMargins(cv::Mat& image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  BlankMargins(image, left, top, right, bottom, true, cv::Scalar::all(0));
  return 0;
}

int32_t FillImageMargins(cv::Mat& image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Unlike ZeroImageMargins, this paints 255 and takes the margins as given, without first cutting
  // them as a rectangle.
  BlankMargins(image, left, top, right, bottom, false, cv::Scalar::all(255));
  return 0;
}

int32_t BrightInBothMask(const cv::Mat& white, const cv::Mat& infrared, cv::Mat& out) {
  if (white.empty() || infrared.empty() || white.depth() != CV_8U || infrared.depth() != CV_8U) return -1;
  cv::Mat w, ir;
  ConvertToGrayChannel(white, w, 1);
  ConvertToGrayChannel(infrared, ir, 1);
  if (w.empty() || ir.empty() || w.size() != ir.size()) return -1;
  cv::Mat whiteMask = w.clone();
  const int32_t level = ThresholdInPlaceGetLevel(whiteMask, 0, 255, cv::THRESH_OTSU);
  // Limits the level for white light to 100: if Otsu chooses 140, pixels from 101 to 140 still
  // count as bright. The threshold has overwritten whiteMask, so it starts again from the grey
  // copy.
  if (level > 100) {
    whiteMask = w.clone();
    ThresholdInPlace(whiteMask, 100, 255, cv::THRESH_BINARY);
  }
  cv::Mat irMask = ir.clone();
  ThresholdInPlaceGetLevel(irMask, 0, 255, cv::THRESH_OTSU);
  cv::Mat both;
  // With 8-bit saturation 255 x 255 stays 255 and anything times 0 is 0, so the product acts as an
  // AND. The erosion then trims bright areas by a pixel, which widens the dark ones once
  // GetWhiteIrDarkMask inverts the result.
  cv::multiply(whiteMask, irMask, both);
  cv::erode(both, out, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
  return 0;
}

void GetWhiteIrDarkMask(const TResultContainerList* list, cv::Mat& out) {
  if (list == nullptr) return;
  TRawImageContainer* raw = nullptr;
  cv::Mat infrared, white;
  // If either image cannot be copied, or the two differ in size, out keeps its earlier content and
  // no error is returned. Callers can tell only by passing an empty matrix.
  if (GetImageCopyByLightFamily(list, 24, &raw, infrared) != 0) return;
  if (GetImageCopyByLightFamily(list, 6, &raw, white) != 0) return;
  if (BrightInBothMask(white, infrared, out) == 0 && !out.empty()) cv::bitwise_not(out, out);
}

int32_t PaintOverRect(cv::Mat& image, cv::Rect& rect, int32_t value) {
  // Value 0 does not mean black but 80 % of the image mean per channel. Other values go to the
  // first channel, and the remaining channels become 0.
  const cv::Scalar colour = value == 0 ? cv::mean(image) * 0.8 : cv::Scalar(value, 0, 0, 0);
  const int64_t x = static_cast<int64_t>(rect.x) - 15;
  // Flips the rectangle to matrix rows and grows it by 15 pixels per side: with 500 rows, y 100
  // and height 50 become row 500 - 150 - 15 = 335 and height 80.
  const int64_t y = static_cast<int64_t>(image.rows) - (static_cast<int64_t>(rect.y) + rect.height) - 15;
  const int64_t w = static_cast<int64_t>(rect.width) + 30;
  const int64_t h = static_cast<int64_t>(rect.height) + 30;
  cv::Rect grown;
  if (w != 0 && h != 0 && image.cols > 0 && image.rows > 0) {
    const int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
    const int64_t x1 = std::min<int64_t>(image.cols, x + w), y1 = std::min<int64_t>(image.rows, y + h);
    if (x1 > x0 && y1 > y0)
      grown = cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                       static_cast<int>(y1 - y0));
  }
  // The caller receives the painted area, rows counted from the top, or an empty rectangle when
  // nothing lies inside the image. Passing it in again would flip it a second time.
  rect = grown;
  if (!grown.empty()) image(grown).setTo(colour);
  return 0;
}

}  // namespace patterns
