// Counting the fibres of one fibre type in its binary mask: size and shape
// bounds, border and glare rules, the colour tests on the ultraviolet image
// and the merging of pieces of one fibre.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "authenticity/checks/fibres/CFibres.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Rectangles.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "dochelpers/imageops/Thresholds.h"
#include "results/record_memory.h"

namespace fibres {

namespace {

// One bin per grey level, so the index is the pixel value itself and callers can drop masked-out
// pixels by clearing bin 0.
std::vector<int32_t> hist256(const cv::Mat& image) {
  std::vector<int32_t> h(256, 0);
  CalcHistogram(image, h, 256, 0, 256);
  return h;
}

// Asked separately because trimmedHistogramRange gives lo 255 and hi -1 for 256 zero bins, which
// is not a usable range.
bool emptyHistogram(const std::vector<int32_t>& h) {
  return std::all_of(h.begin(), h.end(), [](int32_t v) { return v == 0; });
}

int64_t pixelsOf(const cv::Mat& m) { return static_cast<int64_t>(m.rows) * m.cols; }

int32_t nonZero(const cv::Mat& m) {
  if (m.empty() || m.type() != CV_8UC1) return 0;
  return cv::countNonZero(m);
}

// A mismatch in size or type yields an empty image here, whereas the helper of the same name in
// FibreImage.cpp falls back to its second operand.
cv::Mat andOf(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type()) return cv::Mat();
  cv::Mat r;
  cv::bitwise_and(a, b, r);
  return r;
}

// Leaves only 0 and 255, so ANDing the result with a hue or saturation plane keeps the plane's
// values under the mask unchanged.
void otsu(cv::Mat& m) {
  if (m.empty() || m.type() != CV_8UC1) return;
  cv::threshold(m, m, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

// Red lies at both ends of the circular hue scale, so it is everything outside the closed range
// redHueLow to redHueHigh.
bool isRed(int32_t h) { return h < CFibres::redHueLow || h > CFibres::redHueHigh; }

}  // namespace

// Size means the number of contour points, not the enclosed area. The largest contour raises the
// bar to a third of its own points: with sizes 60, 25 and 18 and a start of 7, 60 sets the bar to
// 20, 25 still counts and 18 does not, giving 2.
int32_t countLargeContours(const cv::Mat& image, int32_t minimum, float pixelsPerMm) {
  if (image.empty() || image.type() != CV_8UC1) return 0;
  std::vector<std::vector<cv::Point>> contours;
  FindExternalContours(image, contours);
  // Descending order matters: the bar is then set by the largest contour, and smaller ones can no
  // longer raise it.
  std::sort(contours.begin(), contours.end(),
            [](const std::vector<cv::Point>& a, const std::vector<cv::Point>& b) { return a.size() > b.size(); });
  // A minimum of 0 stands for half a millimetre in pixels, for example 7 points at 15 px/mm.
  int64_t a = minimum != 0 ? minimum : static_cast<int64_t>(0.5f * pixelsPerMm);
  int32_t count = 0;
  for (const auto& c : contours) {
    const int64_t points = static_cast<int64_t>(c.size());
    if (points <= a) continue;
    ++count;
    a = std::max<int64_t>(a, std::llround(static_cast<double>(points) / 3.0));
  }
  return count;
}

// On a merge the first rectangle takes the joint extent; the second is never changed, so the
// caller has to remove it. Near means within two millimetres, or two pixels if the resolution is
// below 1 px/mm.
bool CFibres::mergeIfNearLTRB(TRect& first, const TRect& second, float p) {
  cv::Rect a, b;
  RectFromLTRB(a, first);
  RectFromLTRB(b, second);
  const bool merged = MergeRectsIfNear(a, b, 2.0 * std::max(1.0f, p)) != 0;
  RectToLTRB(first, a);
  return merged;
}

// Relies on prepareDescription having turned length and width into working pixels, and on
// prepareElementImage and binariseElement having set the hue, the ultraviolet image and the mask
// for this same type. Returns the number of fibres, or a code that leaves the element untouched.
int32_t CFibres::countFibres(const FibreTypeDescription& type, TAuthenticityFibersElement& element, int32_t resolution) {
  const float p = pixelsPerMm;
  const float L = type.length;
  const float W = type.width;
  const float minArea = 0.1f * L * W;
  // Types thinner than half a millimetre get the wider area bound. At 15 px/mm a 60 by 3 fibre
  // accepts areas from 18 to 1800.
  const float maxArea = (p * 0.5f > W) ? L * W * 10.0f : L * W * 4.0f;
  const float minLen = L * type.lengthC;
  const float minWid = W * type.widthC;
  float maxLen, maxWid, minRatio, maxRatio;
  // Coefficients near 1 ask for a close match. For 60 by 3 the ratio must then be 15 to 25 and the
  // length at most 90; otherwise the ratio may be 2 to 100 and the length up to 300.
  if (type.widthC >= 0.9f && type.lengthC >= 0.9f) {
    maxLen = 1.5f * L;
    maxWid = 2.0f * W;
    minRatio = 0.75f * L / W;
    maxRatio = 1.25f * L / W;
  } else {
    if (W <= 0.0f) return -1;
    maxLen = 5.0f * L;
    maxWid = 10.0f * W;
    minRatio = L / (10.0f * W);
    maxRatio = 5.0f * L / W;
  }
  const int32_t B = static_cast<int32_t>(p);
  // Keeps a margin of one millimetre on every side; a contour that reaches into it is dropped
  // whole below.
  const cv::Rect inner(B, B, fibreMask.cols - 2 * B, fibreMask.rows - 2 * B);
  std::vector<std::vector<cv::Point>> contours;
  if (!fibreMask.empty()) FindContoursByMode(fibreMask, contours, 2);
  cv::Mat chan;
  ConvertToGrayChannel(uvImage, chan, hueClassChannel(fibreHue));
  const int32_t meanLevel = chan.empty() ? 0 : static_cast<int32_t>(cv::mean(chan)[0]);
  // Factor from working pixels to pixels of the received image, in which the glare rectangles are
  // compared: a resolution of 30000 and 15 px/mm give 2.
  const float V = p != 0.0f ? static_cast<float>(resolution) / p / 1000.0f : 0.0f;
  const int32_t R = static_cast<int32_t>(p * 0.5f);
  // The cast truncates towards zero, so S is exactly -R and the box grows equally on all sides, by
  // 7 pixels at 15 px/mm.
  const int32_t S = static_cast<int32_t>(p * -0.5f);

  std::vector<FoundFibre> found;
  for (const auto& contour : contours) {
    const double area = cv::contourArea(contour);
    if (area < minArea || area > maxArea) continue;
    int32_t length = -1, width = -1;
    // fitEllipse needs at least five points. Shorter contours keep -1 for both sizes and so fail
    // any non-negative lower bound below.
    if (contour.size() >= 6) {
      const cv::RotatedRect e = cv::fitEllipse(contour);
      length = static_cast<int32_t>(std::max(e.size.width, e.size.height));
      width = static_cast<int32_t>(std::min(e.size.width, e.size.height));
    }
    if (length < minLen || length > maxLen || width < minWid || width > maxWid) continue;
    // A zero-width ellipse has no usable length-to-width ratio (it would be
    // infinite and pass an infinite bound of a zero-width type): not a fibre.
    if (width == 0) continue;
    const float ratio = static_cast<float>(length) / static_cast<float>(width);
    if (ratio < minRatio || ratio > maxRatio) continue;
    const cv::Rect r = cv::boundingRect(contour);
    if ((r & inner) != r) continue;
    TRect fibre{r.x - R, r.y - R, r.x + r.width - S, r.y + r.height - S};
    if (!glareRects.empty() && p != 0.0f) {
      cv::Rect q(fibre.left, fibre.top, fibre.right - fibre.left, fibre.bottom - fibre.top);
      if (q.width != 0 && q.height != 0) {
        q = cv::Rect(static_cast<int>(std::lround(q.x * V)), static_cast<int>(std::lround(q.y * V)),
                     static_cast<int>(std::lround(q.width * V)), static_cast<int>(std::lround(q.height * V)));
        // More than a tenth of the widened box under glare disqualifies the candidate.
        if (glareRects.IntersectionArea(q) > 0.1 * static_cast<double>(q.width) * q.height) continue;
      }
    }
    // Type 3 is judged by shape and position alone.
    if (type.type != 3 && checkCandidateColour(type, fibre, meanLevel) != 0) continue;
    bool merged = false;
    // A piece near an earlier fibre only enlarges that fibre's box; its length, width and area
    // stay those of the first piece, and the count does not rise.
    for (FoundFibre& f : found) {
      cv::Rect acc, cand;
      RectFromLTRB(acc, f.rect);
      RectFromLTRB(cand, fibre);
      if (MergeRectsIfNear(acc, cand, 2.0 * std::max(1.0f, p)) != 0) {
        RectToLTRB(f.rect, acc);
        merged = true;
        break;
      }
    }
    if (merged) continue;
    found.push_back(FoundFibre{fibre, static_cast<int32_t>(area), length, width});
  }
  // Boxes grow while they absorb pieces, so two entries that were apart when stored may be near
  // each other by now.
  if (found.size() >= 3) {
    size_t e = 0;
    while (true) {
      for (size_t j = e + 1; j < found.size(); ++j) {
        if (mergeIfNearLTRB(found[e].rect, found[j].rect, p))
          found.erase(found.begin() + static_cast<std::ptrdiff_t>(j));
      }
      // Erasing can shrink the list below two entries; the signed casts keep the size minus 2 from
      // wrapping to a huge value.
      if (!(static_cast<int64_t>(e) + 1 < static_cast<int64_t>(found.size()) - 2)) break;
      ++e;
    }
  }
  const int32_t n = static_cast<int32_t>(found.size());
  if (n == 100) return kHundredFibres;
  freeElement(element);
  element.RectCount = static_cast<uint32_t>(n);
  element.RectArray = results::NewArray<TRect>(found.size());
  element.Width = results::NewArray<uint32_t>(found.size());
  element.Length = results::NewArray<uint32_t>(found.size());
  element.Area = results::NewArray<uint32_t>(found.size());
  // Undoes the reduction made by cropAndScale: with a scale of 0.5 a left edge of 40 is reported
  // as 80.
  const float s = scale != 0.0f ? scale : 1.0f;
  for (int32_t i = 0; i < std::min(n, 200); ++i) {
    const FoundFibre& f = found[i];
    element.RectArray[i] = TRect{lightcheck::truncSaturated(f.rect.left / s), lightcheck::truncSaturated(f.rect.top / s),
                                 lightcheck::truncSaturated(f.rect.right / s),
                                 lightcheck::truncSaturated(f.rect.bottom / s)};
    element.Length[i] = static_cast<uint32_t>(std::max(0, lightcheck::truncSaturated(f.length / s)));
    element.Width[i] = static_cast<uint32_t>(std::max(0, lightcheck::truncSaturated(f.width / s)));
    element.Area[i] = static_cast<uint32_t>(std::max(0, lightcheck::truncSaturated(f.area / s)));
  }
  element.ExpectedCount = static_cast<uint32_t>(type.count);
  return n;
}

// Returns 0 to keep the candidate and 1 to drop it. Mixed types and low-resolution or torch images
// go to their own tests; the rest must pass contrast, hue, number of pieces and saturation in
// turn.
int32_t CFibres::checkCandidateColour(const FibreTypeDescription& type, const TRect& rect, int32_t meanLevel) {
  const int32_t h = fibreHue;
  float c = type.lightC;
  // prepareDescription may have stored the factor as a percentage, so 60 becomes 0.6 while a value
  // up to 5 is taken as it is.
  if (c > 5.0f) c /= 100.0f;
  const int32_t t = type.hueTolerance;
  const float p = pixelsPerMm;
  const cv::Rect box(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (static_cast<int64_t>(box.width) * box.height == 0) return 0;
  cv::Mat patch;
  CropMat(uvImage, patch, box);
  if (patch.empty() || patch.channels() != 3) return 1;
  cv::Mat hueP, lightP, satP;
  SplitHlsFullHue(patch, hueP, lightP, satP);
  if (type.type == 2) return checkMixedColour(patch, hueP);
  cv::Mat chan;
  ConvertToGrayChannel(patch, chan, hueClassChannel(h));
  const int32_t tol2 = t <= hueTolHalving ? t : t / 2;
  if ((p != 0.0f && p < lowResolution) || uvTorchPresent)
    return checkColourLowResolution(chan, hueP, std::max(tol2, minHueTolerance), p);
  int32_t minSpan = 75, maxSpan = 200, maxTop = 230, r = 20;
  // This covers every hue that is not red, so the starting values survive only for red, whose
  // branch below returns without reading them.
  if (h >= redHueLow && h <= redHueHigh) {
    r = (h >= greenHueMin && h <= greenHueMax) ? 50 : 75;
    maxSpan = 245;
    maxTop = 256;
  }
  if (c >= 1.0f) {
    maxSpan = p < lowResolution ? 230 : 245;
    maxTop = 256;
  } else {
    // A light factor below 1 lowers the contrast demanded: 0.5 with a green hue gives 25 levels
    // instead of 75.
    minSpan = static_cast<int32_t>(static_cast<float>(r) * c);
  }
  const int64_t pixels = pixelsOf(patch);
  const std::vector<int32_t> hc = hist256(chan);
  // Red needs only 40 levels of contrast after trimming one percent at each end. The hue test
  // further down compares with a single interval, which cannot describe a hue that wraps around.
  if (isRed(h)) {
    const HistRange q = trimmedHistogramRange(hc, static_cast<int64_t>(0.01 * pixels));
    if (emptyHistogram(hc) || (q.lo == q.hi && q.lo != 0) || q.hi - q.lo < 40) return 1;
    return 0;
  }
  HistRange q = trimmedHistogramRange(hc, static_cast<int64_t>(0.005 * pixels));
  if (q.span <= 0) q = HistRange{};
  if (q.span < minSpan || q.span > maxSpan || q.hi >= maxTop || q.hi - meanLevel < 40) return 1;
  // The subtraction saturates at 0, so everything up to minSpan above the dark end goes black
  // before Otsu separates the fibre from the rest.
  cv::subtract(chan, cv::Scalar::all(q.lo + minSpan), chan);
  otsu(chan);
  hueP = andOf(chan, hueP);
  std::vector<int32_t> hh = hist256(hueP);
  // Bin 0 is filled by the pixels the mask removed and would otherwise pull the lower end of the
  // range to 0.
  hh[0] = 0;
  const HistRange q2 = trimmedHistogramRange(hh, static_cast<int64_t>(p));
  if (emptyHistogram(hh) || (q2.lo == q2.hi && q2.lo != 0)) return 1;
  // The measured hues must overlap the expected band. With hue 160 and tolerance 10, a range of
  // 120 to 150 passes and 120 to 149 fails.
  if (q2.hi - q2.lo < 2 || q2.hi - q2.lo > 75 || h + tol2 < q2.lo || h - tol2 > q2.hi) return 1;
  const int32_t k = countLargeContours(hueP, 0, p);
  // Type 1 is accepted when it shows several large pieces, and then skips the saturation test; the
  // other types must not fall apart.
  if (k > 1) return type.type == 1 ? 0 : 1;
  if (type.type == 1 && p >= lowResolution) return 1;
  satP = andOf(chan, satP);
  const int32_t cnt = nonZero(satP);
  if (cnt > static_cast<int64_t>(0.5 * static_cast<double>(pixelsOf(satP)))) return 1;
  std::vector<int32_t> hs = hist256(satP);
  hs[0] = 0;
  const HistRange q3 = trimmedHistogramRange(hs, static_cast<int64_t>(0.01 * cnt));
  if (emptyHistogram(hs)) return 1;
  // A saturation range of at least 40 levels passes anywhere, a narrower one only if it starts at
  // 40 or more: 10 to 55 and 60 to 70 pass, 20 to 45 does not.
  if (q3.lo == q3.hi && q3.lo != 0) return q3.lo >= 40 ? 0 : 1;
  if (q3.span <= 0) return 1;
  if (q3.span >= 40) return 0;
  return q3.lo >= 40 ? 0 : 1;
}

// Accepts a patch whose bright pixels show at least two separate hue groups, so one wide group is
// not enough.
int32_t CFibres::checkMixedColour(const cv::Mat& patch, const cv::Mat& hueP) const {
  const int32_t b = uvTorchPresent ? colourOffsetTorch : colourOffset;
  std::vector<cv::Mat> planes;
  cv::split(patch, planes);
  cv::Mat v;
  // The strongest plane decides, so each colour of the mix counts as bright in its own channel, as
  // in the grey image built for type 2.
  cv::max(planes[0], planes[1], v);
  cv::max(v, planes[2], v);
  cv::subtract(v, cv::Scalar::all(b), v);
  otsu(v);
  cv::Mat m;
  // Lifting the hues off 0 keeps a true hue of 0 apart from the pixels that the AND below sets to
  // 0.
  ApplyRampLut(hueP, m, 0, 255, 1, 254);
  const cv::Mat vm = andOf(m, v);
  const int64_t N = pixelsOf(hueP);
  const std::vector<int32_t> h = hist256(vm);
  const int64_t nz = N - h[0];
  if (nz < 2 || pixelsPerMm > nz || nz > static_cast<int64_t>(0.5 * static_cast<double>(N))) return 1;
  // Counts the distinct hue levels present, not pixels, so a large area of one single hue adds
  // only 1.
  auto bins = [&](int32_t from, int32_t to) {
    int32_t k = 0;
    for (int32_t i = from; i <= to; ++i) k += h[i] != 0 ? 1 : 0;
    return k;
  };
  int32_t groups = 0;
  // Both ends of the hue scale form one group because red wraps around: two levels near 10 and one
  // near 200 are enough together.
  if (bins(1, 49) + bins(175, 254) > 2) ++groups;
  if (bins(80, 139) > 2) ++groups;
  if (bins(140, 159) > 2) ++groups;
  return groups >= 2 ? 0 : 1;
}

// Passing cv::Mat by value copies only the header, so the in-place work may write into the
// caller's pixels; checkCandidateColour returns at once and does not read them again.
int32_t CFibres::checkColourLowResolution(cv::Mat chan, cv::Mat hueP, int32_t tol, float p) const {
  const int32_t h = fibreHue;
  const int32_t b = uvTorchPresent ? colourOffsetTorch : colourOffset;
  cv::subtract(chan, cv::Scalar::all(b), chan);
  otsu(chan);
  hueP = andOf(chan, hueP);
  if (hueP.empty()) return 1;
  if (!isRed(h)) {
    // Green uses a fixed band in place of the tolerance around the fibre's hue.
    const bool green = h >= greenHueMin && h <= greenHueMax;
    const int32_t low = green ? 80 : h - tol;
    const int32_t high = green ? 150 : h + tol;
    ThresholdBand(hueP, low, 0, high, 0);
  }
  std::vector<int32_t> hh = hist256(hueP);
  hh[0] = 0;
  int32_t span = 0, lo = 0, hi = 0;
  int64_t nz = 0;
  if (!isRed(h)) {
    // With level 0 nothing is trimmed, so the range runs from the first to the last hue present.
    HistRange q = trimmedHistogramRange(hh, 0);
    if (q.span <= 0) q = HistRange{};
    lo = q.lo;
    hi = q.hi;
    span = q.span;
    nz = nonZero(hueP);
  } else {
    // For red the span is the number of hue levels present at the two ends, since a distance from
    // lowest to highest would cover nearly the whole scale.
    for (int32_t i = 0; i < 256; ++i) {
      if (i < 50 || i >= 175) {
        span += hh[i] != 0 ? 1 : 0;
        nz += hh[i];
      }
    }
  }
  // The glow must have some hue spread, at least about p pixels, at most half the patch and
  // exactly one large contour.
  if (span < 2 || p > nz || nz > static_cast<int64_t>(0.5 * static_cast<double>(pixelsOf(hueP))) ||
      countLargeContours(hueP, 2, p) != 1)
    return 1;
  // Under the torch the closeness to the expected hue is not checked, and for red the ends of a
  // single interval would mean nothing.
  if (uvTorchPresent || isRed(h)) return 0;
  if (span > 75 || h + tol < lo || h - tol > hi) return 1;
  return 0;
}

}  // namespace fibres
