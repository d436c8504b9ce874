// Image work of the fibres check up to the binary mask of one fibre type:
// the ultraviolet image reduced to at most 15 px/mm, the white-light mask,
// the description in working pixels, empty areas and borders, bright specks
// and over-exposure, the grey image of a fibre type, its threshold over the
// background and its hue band.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "authenticity/checks/fibres/CFibres.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/Rectangles.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "dochelpers/imageops/Thresholds.h"
#include "procmgr/container_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/record_memory.h"

using common::container::RclHolder;

namespace fibres {

namespace {

std::vector<int32_t> hist256(const cv::Mat& image) {
  std::vector<int32_t> h(256, 0);
  CalcHistogram(image, h, 256, 0, 256);
  return h;
}

// Widened to 64 bits before the multiplication, so a large image cannot overflow.
int64_t pixelsOf(const cv::Mat& m) { return static_cast<int64_t>(m.rows) * m.cols; }

// The type test comes first because countNonZero raises an error on a multi-channel image.
int32_t nonZero(const cv::Mat& m) {
  if (m.empty() || m.type() != CV_8UC1) return 0;
  return cv::countNonZero(m);
}

// If the dilation fails the caller gets an undilated copy, so the result never shares pixels with
// the source.
cv::Mat dilate3(const cv::Mat& src) {
  cv::Mat dst;
  if (DilateShape(src, dst, 0, cv::Size(3, 3)) != 0) return src.clone();
  return dst;
}

// The mask goes first and the image second: a missing or mismatched mask returns a copy of the
// image unrestricted, so swapping the arguments would change the outcome.
cv::Mat andOf(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type()) return b.clone();
  cv::Mat r;
  cv::bitwise_and(a, b, r);
  return r;
}

}  // namespace

// Finds the lowest and highest levels left after ignoring up to level pixels at each end. Counts
// 1, 0, 6, 3, 1 with level 1 give lo 2, hi 3 and span 1. If the total never exceeds level, lo is
// the last bin, hi is -1 and the span is negative, which is why callers test for a span of 0 or
// less.
HistRange trimmedHistogramRange(const std::vector<int32_t>& hist, int64_t level) {
  HistRange r;
  const int32_t n = static_cast<int32_t>(hist.size());
  if (n == 0) return r;
  r.lo = n - 1;
  int64_t sum = 0;
  for (int32_t i = 0; i <= n - 2; ++i) {
    sum += hist[i];
    if (sum > level) {
      r.lo = i;
      break;
    }
  }
  r.hi = -1;
  sum = 0;
  for (int32_t j = n - 1; j >= 0; --j) {
    sum += hist[j];
    if (sum > level) {
      r.hi = j;
      break;
    }
  }
  // A single remaining level counts as span 1, unless it is level 0: an all-black image has span 0
  // and is treated as having no range.
  r.span = (r.lo == r.hi && r.lo != 0) ? 1 : r.hi - r.lo;
  return r;
}

// Returns 0 with an image the caller owns, or -1 with the image empty. The resolution may already
// have been overwritten when -1 is returned.
int32_t CFibres::getRawImageOfLight(const TResultContainerList* input, uint32_t light, cv::Mat& image,
                                    int32_t& resolution) {
  image.release();
  if (!input) return -1;
  RclHolder holder(input);
  const auto found = holder.findByTypeAndLights(lightcheck::kRawImage, {light});
  if (found.empty()) return -1;
  const TResultContainer* c = found.front();
  const TRawImageContainer* raw = lightcheck::rawImageOf(c);
  resolution = lightcheck::meanResolution(raw);
  if (!c->buffer || !raw) return -1;
  const cv::Mat view = matFromRawImage(*raw);
  if (view.empty()) return -1;
  // The view refers to the container's pixels, so it is cloned to let later steps change the image
  // without touching the input.
  image = view.clone();
  return 0;
}

// Cuts half a millimetre off each side, sets the scale that countFibres later divides by, and
// returns the working resolution in px/mm. An image of 1000 by 700 at 20 px/mm is cropped to 980
// by 680 and reduced by 0.75 to 735 by 510.
float CFibres::cropAndScale(const cv::Mat& received, int32_t resolution, cv::Mat& working) {
  const float ppmm = static_cast<float>(resolution) / 1000.0f;
  // The resolution is in pixels per metre.
  cv::Mat flipped = received.clone();
  FlipMatVertically(flipped);
  const int32_t offset = static_cast<int32_t>(ppmm * 0.5f);
  // Rounds the width down to a multiple of 4.
  const int32_t width = 4 * static_cast<int32_t>((static_cast<float>(flipped.cols) - ppmm) * 0.25f);
  const int32_t height = static_cast<int32_t>(static_cast<float>(flipped.rows) - ppmm);
  cv::Mat cropped;
  CropMat(flipped, cropped, cv::Rect(offset, offset, std::max(width, 0), std::max(height, 0)));
  scale = 1.0f;
  // Images up to 16 px/mm keep their size and scale 1, so the returned value can lie slightly
  // above 15.
  if (ppmm > 16.0f && !cropped.empty()) {
    scale = 15.0f / ppmm;
    const int32_t w = static_cast<int32_t>(static_cast<float>(cropped.cols) * scale + 0.5f);
    const int32_t h = static_cast<int32_t>(static_cast<float>(cropped.rows) * scale + 0.5f);
    // A failed resize still returns 15 and shows only as an empty working image.
    if (ResizeMat(cropped, working, cv::Size(w, h)) != 0) working.release();
    return 15.0f;
  }
  working = cropped;
  return ppmm;
}

// Builds the mask by which thresholdAboveBackground raises the background. An empty mask is a
// valid result and simply switches that step off.
void CFibres::buildWhiteMask(const TResultContainerList* input, const cv::Mat& working) {
  whiteMask.release();
  cv::Mat white;
  int32_t resolution = 0;
  // The front light is read only if the full white light gives no image.
  if (getRawImageOfLight(input, lightcheck::kLightWhiteFull, white, resolution) != 0 || white.empty())
    getRawImageOfLight(input, lightcheck::kLightWhiteFront, white, resolution);
  if (white.empty()) {
    ConvertToGrayChannel(working, whiteMask, 4);
    // Without white light the darkest tenth of the ultraviolet range is marked instead: with
    // levels 20 to 120 left after trimming, pixels up to 30 become 255.
    const HistRange r = trimmedHistogramRange(hist256(whiteMask), static_cast<int64_t>(pixelsOf(whiteMask) * 0.001));
    const int32_t lo = r.span > 0 ? r.lo : 0;
    const int32_t span = r.span > 0 ? r.span : 0;
    if (!whiteMask.empty())
      cv::threshold(whiteMask, whiteMask, lo + 0.1 * span, 255, cv::THRESH_BINARY_INV);
  } else {
    ConvertToGrayChannel(white, whiteMask, 1);
    if (!whiteMask.empty() && whiteMask.type() == CV_8UC1) {
      cv::threshold(whiteMask, whiteMask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
      // The raw image has to be turned over as cropAndScale does with the ultraviolet one, or the
      // mask would lie upside down on it.
      FlipMatVertically(whiteMask);
    } else {
      whiteMask.release();
    }
  }
  if (whiteMask.empty()) return;
  // A mask covering more than 30 percent would raise the background over much of the image, so it
  // is discarded.
  if (nonZero(whiteMask) > static_cast<int64_t>(pixelsOf(whiteMask) * 0.3)) {
    whiteMask.release();
    return;
  }
  const cv::Size full = whiteMask.size();
  cv::Mat small;
  // Dilating at a tenth of the size widens each mark by about ten full-size pixels at little cost.
  // If this step fails, the mask stays as it was, without the widening.
  if (ResizeMat(whiteMask, small, cv::Size(full.width / 10, full.height / 10)) != 0) return;
  cv::Mat grown;
  if (DilateShape(small, grown, 0, cv::Size(3, 3)) != 0) return;
  ResizeMat(grown, whiteMask, full);
}

// Converts millimetres to working pixels in place, so a second call on the same description would
// scale it twice. After kBadInput, the rectangles and the earlier types have already been
// converted.
int32_t CFibres::prepareDescription(const TResultContainerList* input, cv::Size size) {
  // The copy keeps the received values readable while the member is being overwritten.
  const FibresDescription source = description;
  if (source.count == 0 && source.types[0].count == 0 && source.types[0].hueTolerance == 0) return kNoDescription;
  const int32_t rects = std::clamp(source.emptyRectCount, 0, kMaxEmptyRects);
  for (int32_t i = 0; i < rects; ++i) {
    const TRect& s = source.emptyRects[i];
    TRect r{lightcheck::truncSaturated(s.left * static_cast<double>(pixelsPerMm)),
            lightcheck::truncSaturated(s.top * static_cast<double>(pixelsPerMm)),
            lightcheck::truncSaturated(s.right * static_cast<double>(pixelsPerMm)),
            lightcheck::truncSaturated(s.bottom * static_cast<double>(pixelsPerMm))};
    // A rectangle far outside any image (a corrupt description) becomes empty
    // so that the offsets and flips below cannot overflow.
    if (!lightcheck::plausibleRect(r)) r = TRect{0, 0, 0, 0};
    rclhelp::applyBindOffsetToRectSigned(input, r, 0, 0.65f, false);
    const int32_t oldTop = r.top, oldBottom = r.bottom;
    // Rows are mirrored to match the flipped image: in a height of 600, a rectangle from 100 to
    // 150 moves to 450 to 500. The absolute difference keeps the bottom from ending up above the
    // top.
    r.top = size.height - oldBottom;
    r.bottom = r.top + std::abs(oldBottom - oldTop);
    TRect clipped{};
    ClipLTRBToSize(clipped, r, size);
    description.emptyRects[i] = clipped;
  }
  const int32_t types = std::clamp(source.count, 0, kMaxTypes);
  for (int32_t i = 0; i < types; ++i) {
    const FibreTypeDescription& s = source.types[i];
    // Comparisons written so that a NaN passes, as the block's tools expect.
    if (s.count < 0 || s.count > 100 || s.hueTolerance < 0 || s.hueTolerance > 100 || s.lengthC < 0.0f ||
        s.lengthC > 1.0f || s.widthC < 0.0f || s.widthC > 1.0f)
      return kBadInput;
    FibreTypeDescription& t = description.types[i];
    t.length = s.length * pixelsPerMm;
    t.width = s.width * pixelsPerMm;
    // Stores the factor as a percentage; the threshold and colour steps divide values above 5 by
    // 100 again, so 0.6 and 60 mean the same.
    if (s.lightC >= 0.2f && s.lightC <= 1.0f) t.lightC = s.lightC * 100.0f;
  }
  // The old element count still bounds this reset, so it may be cleared only after the loop.
  for (int32_t i = 0; i < std::clamp(elementCount, 0, kMaxTypes); ++i) {
    elements[i].ElementResult = 0;
    elements[i].ElementDiagnose = 0;
    elements[i].ColorValues[0] = description.types[i].red;
    elements[i].ColorValues[1] = description.types[i].green;
    elements[i].ColorValues[2] = description.types[i].blue;
  }
  elementCount = 0;
  return 0;
}

// Smooths the areas expected to be free of fibres and caps them, so that little in them can stand
// out as one. It works on grey images as well as on masks.
void CFibres::suppressEmptyAreas(cv::Mat& image) const {
  if (image.empty()) return;
  const double m = 10.0 * pixelsPerMm;
  cv::Scalar mean, deviation;
  cv::meanStdDev(image, mean, deviation);
  // Taken from the whole image before any area is changed, so the order of the rectangles does not
  // affect the cap.
  const cv::Scalar ceiling = mean + deviation;
  const int32_t count = std::clamp(description.emptyRectCount, 0, kMaxEmptyRects);
  for (int32_t i = 0; i < count; ++i) {
    TRect r = description.emptyRects[i];
    // A rectangle within ten millimetres of an edge is stretched to or almost to that edge: at 15
    // px/mm a left side of 120 becomes 0.
    if (m > r.left) r.left = 0;
    if (m > r.top) r.top = 0;
    if (r.bottom >= image.rows - m) r.bottom = image.rows - 2;
    if (r.right >= image.cols - m) r.right = image.cols - 2;
    // The prepared rectangles already count rows from the top, like the
    // working image.
    const int32_t width = ((r.right - r.left) / 4) * 4;
    const int32_t height = r.bottom - r.top;
    if (width == 0 || height == 0) continue;
    // Clipping is required because taking a region outside the image raises an error.
    const cv::Rect region = cv::Rect(r.left, r.top, width, height) & cv::Rect(0, 0, image.cols, image.rows);
    if (region.empty()) continue;
    // The region shares its pixels with the image, so the cap below writes straight into it.
    cv::Mat roi = image(region);
    BlurAtReducedScale(roi, pixelsPerMm, cv::Size(3, 3), cv::Point(-1, -1));
    cv::min(roi, ceiling, roi);
  }
}

// All strip sizes derive from the image width: at 1000 columns the top strip is 100 rows high and
// the other three are 25 pixels thick. A negative value asks for the image mean, which hides the
// border without creating an edge of strong contrast.
void CFibres::fillBorderStrips(cv::Mat& image, int32_t value) {
  if (image.empty()) return;
  const int32_t b = static_cast<int32_t>(image.cols * 0.05);
  const int32_t b2 = b / 2;
  int32_t v = value;
  if (v < 0) v = static_cast<int32_t>(cv::mean(image)[0]);
  const cv::Rect strips[] = {{0, 0, image.cols, 2 * b},
                             {0, 0, b2, image.rows},
                             {0, image.rows - b2, image.cols, b2},
                             {image.cols - b2, 0, b2, image.rows}};
  const cv::Rect whole(0, 0, image.cols, image.rows);
  for (const cv::Rect& s : strips) {
    // On small or very flat images a strip can reach past the edge, so it is cut to the image
    // first.
    const cv::Rect c = s & whole;
    if (c.width == 0 || c.height == 0) continue;
    image(c).setTo(cv::Scalar::all(v));
  }
}

// Marks pixels that are very bright in both channels and returns true when they cover more than
// three quarters of the image. The mask is filled in either case, with its borders cleared so that
// light at the edge does not count.
bool CFibres::brightMask(const cv::Mat& working, cv::Mat& bright) const {
  cv::Mat blue, green;
  ConvertToGrayChannel(working, blue, 4);
  ThresholdInPlace(blue, 245, 255, 0);
  ConvertToGrayChannel(working, green, 3);
  ThresholdInPlace(green, 230, 255, 0);
  bright = green;
  BitwiseAndInPlace(blue, bright);
  fillBorderStrips(bright, 0);
  return nonZero(bright) > 0.75 * static_cast<double>(pixelsOf(bright));
}

// Looks for compact bright blobs and reports them in the element when at least three remain. On
// false the element is left as it was.
bool CFibres::findBrightSpecks(const cv::Mat& bright, TAuthenticityFibersElement& element) {
  if (bright.empty()) return false;
  // When over a tenth of the image is bright, no separate specks are looked for.
  if (nonZero(bright) > 0.1 * static_cast<double>(pixelsOf(bright))) return false;
  const float p = pixelsPerMm;
  std::vector<std::vector<cv::Point>> contours;
  FindContoursByMode(bright, contours, 2);
  std::vector<cv::Rect> blobs;
  for (const auto& contour : contours) {
    const double area = cv::contourArea(contour);
    // Accepts one to fifteen square millimetres, that is 225 to 3375 pixels at 15 px/mm.
    if (area < p * p || area > p * 3.0 * p * 5.0) continue;
    if (contour.size() < 6) continue;
    const cv::RotatedRect e = cv::fitEllipse(contour);
    const float longer = std::max(e.size.width, e.size.height);
    const float shorter = std::min(e.size.width, e.size.height);
    // Written as a negation so that a zero or NaN short axis is refused before the division.
    if (!(shorter > 0.0f) || longer / shorter > 10.0f) continue;
    const cv::Rect r = cv::boundingRect(contour);
    bool merged = false;
    for (cv::Rect& blob : blobs) {
      if (MergeRectsIfNear(blob, r, p / 3.0) != 0) {
        merged = true;
        break;
      }
    }
    if (!merged && r.width != 0 && r.height != 0) blobs.push_back(r);
  }
  const int32_t empties = std::clamp(description.emptyRectCount, 0, kMaxEmptyRects);
  blobs.erase(std::remove_if(blobs.begin(), blobs.end(),
                             [&](const cv::Rect& b) {
                               for (int32_t i = 0; i < empties; ++i) {
                                 const TRect& e = description.emptyRects[i];
                                 const cv::Rect er(e.left, e.top, e.right - e.left, e.bottom - e.top);
                                 // Both overlaps must be positive, so a blob that merely touches
                                 // an empty area is kept.
                                 const int32_t w = std::min(b.x + b.width, er.x + er.width) - std::max(b.x, er.x);
                                 const int32_t h = std::min(b.y + b.height, er.y + er.height) - std::max(b.y, er.y);
                                 if (w > 0 && h > 0) return true;
                               }
                               return false;
                             }),
              blobs.end());
  if (!blobs.empty()) {
    // Starting with the largest lets big blobs absorb their smaller neighbours.
    std::sort(blobs.begin(), blobs.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    for (size_t e = 0; e + 1 < blobs.size(); ++e) {
      size_t j = e + 1;
      while (j < blobs.size()) {
        if (MergeRectsIfNear(blobs[e], blobs[j], p) != 0) {
          blobs.erase(blobs.begin() + static_cast<std::ptrdiff_t>(j));
          // A grown blob may now reach one that was passed over before, so the comparison starts
          // again right behind it.
          j = e + 1;
        } else {
          ++j;
        }
      }
    }
  }
  std::vector<TRect> kept;
  for (const cv::Rect& b : blobs) {
    // Only a blob over three millimetres in both directions is dropped; a long narrow one stays.
    if (b.width > 3.0f * p && b.height > 3.0f * p) continue;
    kept.push_back(TRect{b.x, b.y, b.x + b.width, b.y + b.height});
  }
  if (kept.size() < 3) return false;
  freeElement(element);
  element.RectCount = static_cast<uint32_t>(kept.size());
  element.RectArray = results::NewArray<TRect>(kept.size());
  std::copy(kept.begin(), kept.end(), element.RectArray);
  element.ElementResult = 0;
  element.ElementDiagnose = 21;
  element.ColorValues[0] = 200;
  element.ColorValues[1] = 230;
  element.ColorValues[2] = 255;
  return true;
}

// Pulls over-exposed pixels down to at most the image mean in each channel and leaves the others
// alone. Images with one percent or less of bright pixels are not changed.
void CFibres::dimBrightAreas(const cv::Mat& bright, cv::Mat& working) {
  if (bright.empty() || working.empty() || working.channels() != 3 || bright.size() != working.size()) return;
  if (nonZero(bright) <= 0.01 * static_cast<double>(pixelsOf(bright))) return;
  cv::Mat t;
  cv::cvtColor(bright, t, cv::COLOR_GRAY2BGR);
  // For a mean of 64 a bright pixel goes from 255 to 191 and, once inverted, to 64, while the
  // others go from 0 to 255. The final AND therefore keeps dark pixels as they are and cannot
  // leave a bright one above 64.
  cv::subtract(t, cv::mean(working), t);
  cv::bitwise_not(t, t);
  cv::bitwise_and(t, working, working);
}

// Sets the members that the threshold, hue and colour steps read for one type, so it must run
// before binariseElement and countFibres for that type.
int32_t CFibres::prepareElementImage(const FibreTypeDescription& type, const cv::Mat& working, bool first) {
  cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(type.blue, type.green, type.red));
  cv::Mat hls;
  cv::cvtColor(pixel, hls, cv::COLOR_BGR2HLS);
  const cv::Vec3b v = hls.at<cv::Vec3b>(0, 0);
  // OpenCV stores 8-bit hue as 0 to 179; the factor 256/180 stretches it to the full byte, so pure
  // blue goes from 120 to 171 and can be compared with hueImage.
  fibreHue = static_cast<uint8_t>(std::min(255.0f, v[0] * 1.4222223f + 0.5f));
  fibreLightness = v[1];
  fibreSaturation = v[2];
  // The hue, lightness and saturation planes depend only on the working image, so they are built
  // for the first type and reused by the later ones.
  if (first) {
    SplitHlsFullHue(working, hueImage, lightnessImage, saturationMask);
    std::vector<int32_t> tenBins(10, 0);
    CalcHistogram(lightnessImage, tenBins, 10, 0, 256);
    const int64_t pixels = pixelsOf(working);
    // The last two of ten bins hold lightness from 205 upwards; more than one percent of such
    // pixels marks the image as a problem.
    if (static_cast<int64_t>(tenBins[8]) + tenBins[9] > 0.01 * static_cast<double>(pixels)) {
      uvImageProblem = true;
    } else {
      ThresholdInPlace(saturationMask, 50, 255, 0);
      // Without too much light, the image is still a problem if fewer than 90 percent of its
      // pixels pass the saturation threshold.
      uvImageProblem = nonZero(saturationMask) < static_cast<int64_t>(0.9 * static_cast<double>(pixels));
    }
  }
  cv::Mat grey;
  if (type.type == 2 && working.channels() == 3) {
    std::vector<cv::Mat> planes;
    cv::split(working, planes);
    // A mixed type has no single hue to choose a channel by, so the brightest plane is taken at
    // each pixel.
    cv::max(planes[0], planes[1], grey);
    cv::max(grey, planes[2], grey);
  } else {
    ConvertToGrayChannel(working, grey, hueClassChannel(fibreHue));
  }
  suppressEmptyAreas(grey);
  // Filling with the mean comes after the empty areas are smoothed, so their blur cannot carry
  // border light back in.
  fillBorderStrips(grey, -1);
  elementImage = grey;
  uvImage = working.clone();
  return 0;
}

// Turns the grey image of the type into fibreMask. Needs prepareElementImage first and returns
// kUselessMask when too much of the image is lit.
int32_t CFibres::binariseElement(const FibreTypeDescription& type) {
  thresholdAboveBackground(type);
  // Both decisions below use this one histogram, so masking by saturation does not affect the
  // second.
  const std::vector<int32_t> h = hist256(elementImage);
  const double n = static_cast<double>(pixelsOf(elementImage));
  if (h[0] < 0.9 * n) elementImage = dilate3(andOf(saturationMask, elementImage));
  // With over 99 percent black there is next to nothing to filter, so the remains are only
  // thickened and kept without another hue step.
  if (h[0] > 0.99 * n) {
    fibreMask = dilate3(elementImage);
    SetBelowThresholdToValue(fibreMask, 5, 0);
    return 0;
  }
  if (hist256(elementImage)[0] < 0.97 * n) restrictToHue(type);
  fibreMask = elementImage.clone();
  SetBelowThresholdToValue(fibreMask, 5, 0);
  SetAboveThresholdToValue(fibreMask, 5, 255);
  elementImage = fibreMask.clone();
  if (!elementImage.empty() && elementImage.type() == CV_8UC1) MorphOpenCross(elementImage, fibreMask, cv::Size(1, 1));
  // Done again on the mask because the morphology works on the whole image; the borders are
  // cleared last so that nothing from the smoothing stays in them.
  suppressEmptyAreas(fibreMask);
  fillBorderStrips(fibreMask, 0);
  const std::vector<int32_t> f = hist256(fibreMask);
  const double fn = static_cast<double>(pixelsOf(fibreMask));
  // The smoothing can leave levels between 0 and 255, so the black and white shares need not add
  // up to the whole and both are tested.
  if (f[0] < 0.75 * fn && f[255] > 0.2 * fn) return kUselessMask;
  return 0;
}

// Takes the blurred image as local background, adds an offset and keeps what is brighter. The
// excess over the background stays in t and feeds the later Otsu rounds.
void CFibres::thresholdAboveBackground(const FibreTypeDescription& type) {
  float c = type.lightC;
  if (c > 5.0f) c /= 100.0f;
  const std::vector<int32_t> h1 = hist256(elementImage);
  cv::Mat t = elementImage.clone();
  BlurAtReducedScale(t, pixelsPerMm, cv::Size(3, 3), cv::Point(-1, -1));
  const int64_t level = static_cast<int64_t>(0.005f * static_cast<float>(pixelsOf(t)));
  HistRange r1 = trimmedHistogramRange(h1, level);
  int32_t top1 = r1.hi;
  if (r1.span <= 0) {
    r1.span = 0;
    top1 = 0;
  }
  const HistRange r2 = trimmedHistogramRange(hist256(t), level);
  const int32_t top2 = r2.span > 0 ? r2.hi : 0;
  if (!whiteMask.empty() && !t.empty()) {
    cv::Mat wm;
    if (ResizeMat(whiteMask, wm, t.size()) == 0) {
      // Limiting the mask to the mean turns its 255 into a modest level, so the maximum below
      // lifts the background under the marks to the mean and leaves brighter parts alone.
      cv::min(wm, cv::mean(t)[0], wm);
      cv::max(wm, t, t);
    }
  }
  // The step is a share of how far the sharp peaks rise above the blurred ones, taken as at least
  // 25. Peaks of 180 and 100 with a factor of 0.5 give 40.
  const int32_t g = static_cast<int32_t>(static_cast<float>(std::max(25, top1 - top2)) * c);
  // Falls back to 50 if the step is very large or would push the background's top beyond 255,
  // where the sum saturates and no pixel could exceed it.
  int32_t offset = ((g > 100 && r1.span > 100) || g + top2 > 255) ? 50 : std::min(g, 100);
  // Under the torch, hues other than blue move halfway towards 25: an offset of 40 becomes 32.
  if (uvTorchPresent && (fibreHue < blueHueMin || fibreHue > blueHueMax)) offset = (offset + 25) / 2;
  cv::add(t, cv::Scalar::all(offset), t);
  if (!elementImage.empty() && !t.empty()) cv::subtract(elementImage, t, t);
  cv::threshold(t, elementImage, 0, 255, cv::THRESH_BINARY);
  fillBorderStrips(elementImage, 0);
  suppressEmptyAreas(elementImage);
  restrictToHue(type);
  const double pixels = static_cast<double>(pixelsOf(elementImage));
  // If the hue filter leaves almost nothing, the plain mask is kept and the Otsu rounds are
  // skipped.
  if (hist256(elementImage)[0] > 0.99 * pixels) {
    cv::threshold(elementImage, elementImage, 0, 255, cv::THRESH_BINARY);
    return;
  }
  const int32_t p = static_cast<int32_t>(pixelsPerMm);
  const int64_t limit = static_cast<int64_t>(pixels * 0.5);
  cv::Mat k;
  // Lowering T by 10 until the closed mask covers at most half the image: 26
  // steps bring every value to 0, where the mask is empty, so 27 rounds end
  // the loop as the unbounded one would.
  for (int round = 0; round < 27; ++round) {
    cv::Mat o;
    cv::threshold(t, o, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // Closing with a kernel of one millimetre joins broken pieces, so the coverage test sees the
    // joined area.
    MorphClose(o, k, 0, cv::Size(p, p));
    if (nonZero(k) <= limit) break;
    cv::subtract(t, cv::Scalar::all(10), t);
  }
  elementImage = k;
  // fibreMask is only scratch space here; binariseElement assigns it anew on both of its paths.
  GaussianBlurMat(elementImage, fibreMask, cv::Size(5, 5), 0, 0);
  if (!fibreMask.empty() && fibreMask.type() == CV_8UC1) MorphOpenCross(fibreMask, elementImage, cv::Size(1, 1));
}

// Keeps only pixels near the type's hue. Type 2 passes unchanged because it mixes several hues.
void CFibres::restrictToHue(const FibreTypeDescription& type) {
  if (elementImage.empty() || type.type == 2 || hueImage.empty()) return;
  const int32_t tol = type.hueTolerance;
  const int32_t h = fibreHue;
  cv::Mat m;
  if (h >= redHueLow && h <= redHueHigh) {
    // The band is twice the tolerance on each side: hue 170 with tolerance 12 keeps 146 to 194. At
    // low resolution it is not allowed to fall below a minimum.
    int32_t a = 2 * tol;
    if (pixelsPerMm != 0.0f && pixelsPerMm < lowResolution) a = std::max(a, minHueTolerance);
    const int32_t lo = std::max(h - a, 0);
    const int32_t hi = std::min(h + a, 255);
    cv::Mat band = hueImage.clone();
    ThresholdBand(band, lo, 0, hi, 0);
    cv::threshold(band, fibreMask, 1, 255, cv::THRESH_BINARY);
    // One pixel of growth keeps the rim of a fibre, where the hue may already drift towards the
    // background.
    m = dilate3(fibreMask);
  } else {
    // Type 3 is filtered by hue only when its hue is not red.
    if (type.type == 3) return;
    int32_t e = 175, f = 50;
    // Red needs two open ranges joined by OR. Hue 180 with tolerance 12 lowers the upper limit to
    // 168, and hue 45 raises the lower one to 57; the limits never become narrower than 175 and
    // 50.
    if (h >= redHueHigh) {
      e = std::min(h - tol, 175);
      f = 50;
    } else {
      e = 175;
      f = std::max(h + tol, 50);
    }
    cv::Mat above, below;
    cv::threshold(hueImage, above, e, 255, cv::THRESH_BINARY);
    cv::threshold(hueImage, below, f, 255, cv::THRESH_BINARY_INV);
    cv::bitwise_or(below, above, above);
    m = dilate3(above);
  }
  elementImage = andOf(m, elementImage);
}

}  // namespace fibres
