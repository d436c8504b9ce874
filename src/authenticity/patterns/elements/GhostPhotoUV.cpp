/*
 * Compares the holder's portrait from the white-light page with the ghost portrait visible in the
 * UV image. GhostPhotoUV loads the images, has getPortraitTemplate build a template at the ghost's
 * size, crops the UV image with a margin, patches masked pixels and optionally fits an ellipse or
 * rectangle. The correlation peak becomes a percentage, which GhostPhotoRescue may lift to the
 * threshold on key-point evidence before GhostPhotoVerdict judges it. The key-point copies are
 * taken before the shape step changes the crops, and the verdict comes last because teaching can
 * rewrite the threshold in the description.
 */
#include "authenticity/patterns/elements/GhostPhotoUV.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/PatternMasks.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "authenticity/patterns/elements/KeyPointInliers.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"

namespace patterns {

using namespace elements;

namespace {

// 255-bin histogram tails of an image over 0..256 at 1 % of its pixels.
Tails GhostTails(const cv::Mat& grey) {
  // With 255 bins over 256 levels, levels 0 and 1 share bin 0 and a higher level v falls into bin
  // v - 1, so level 200 is reported as 199. An empty image ends with lo 254 and hi 0; the negative
  // spread is passed on, and callers have to treat it as no contrast.
  std::vector<int32_t> hist(255, 0);
  if (!grey.empty() && grey.type() == CV_8UC1) {
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    const int32_t bins = 255;
    cv::Mat h;
    cv::calcHist(&grey, 1, nullptr, cv::Mat(), h, 1, &bins, ranges);
    for (int32_t i = 0; i < 255; ++i) hist[i] = static_cast<int32_t>(h.at<float>(i));
  }
  const auto c = static_cast<int64_t>(static_cast<double>(grey.total()) * 0.01);
  Tails t;
  int64_t sum = 0;
  t.lo = 254;
  for (int32_t i = 0; i <= 254; ++i) {
    sum += hist[i];
    if (sum > c) {
      t.lo = i;
      break;
    }
  }
  sum = 0;
  t.hi = 0;
  for (int32_t i = 254; i >= 0; --i) {
    sum += hist[i];
    if (sum > c) {
      t.hi = i;
      break;
    }
  }
  t.spread = (t.lo == t.hi && t.lo != 0) ? 1 : t.hi - t.lo;
  return t;
}

cv::Rect Clip(const cv::Rect& r, const cv::Mat& m) { return r & cv::Rect(0, 0, m.cols, m.rows); }

}  // namespace

// Finds the bright ellipse in the ghost crop g and neutralises what surrounds it in both g and the
// template t. Both images are unchanged whenever -1 is returned, so the caller can go on with
// them.
int32_t MaskGhostPhotoEllipse(cv::Mat& g, cv::Mat& t, cv::Size size, int32_t frame) {
  if (g.empty() || g.type() != CV_8UC1) return -1;
  const Tails gt = GhostTails(g);
  const int32_t bright = gt.spread <= 0 ? 0 : gt.hi;
  Tails tt = GhostTails(t);
  if (tt.spread <= 0) {
    tt.spread = 0;
    tt.hi = 0;
  }
  // A level a fifth of the spread below the template's bright end: hi 200 and spread 150 give 170.
  const auto fill = static_cast<int32_t>(tt.hi - 0.2 * tt.spread);
  int32_t w = size.width, h = size.height;
  if (frame != 0) {
    w += 2 * frame;
    h += 2 * frame;
  }
  if (w <= 0 || h <= 0) return -1;
  // The search shape includes the frame on both sides; it is an ellipse at the ghost's bright
  // level on black.
  cv::Mat e = cv::Mat::zeros(h, w, CV_8UC1);
  cv::ellipse(e, cv::RotatedRect(cv::Point2f(w / 2.0f, h / 2.0f), cv::Size2f(static_cast<float>(w), static_cast<float>(h)), 0),
              cv::Scalar(bright), cv::FILLED, cv::LINE_8);
  cv::Point loc;
  float score = 0.0f;
  if (g.cols >= e.cols && g.rows >= e.rows) score = AbsExtreme(MatchCoeffNormed(g, e), &loc);
  if (score < 0.45f) return -1;
  cv::Mat shape = e;
  if (frame != 0) {
    w -= 2 * frame;
    h -= 2 * frame;
    // The match was for the framed shape, so the inner one starts a frame further in. For size 100
    // x 140 and frame 10, a 120 x 160 shape found at (30, 20) gives an inner box at (40, 30).
    loc += cv::Point(frame, frame);
    if (w <= 0 || h <= 0) return -1;
    cv::resize(e, shape, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  }
  // A negative frame can push the location below 0; the part outside is then taken off the size: x
  // = -5 with width 100 becomes x = 0 with width 95.
  const cv::Rect b = Clip(cv::Rect(std::max(0, loc.x), std::max(0, loc.y), w + std::min(loc.x, 0), h + std::min(loc.y, 0)), g);
  // Trims the template evenly to about the shape's size, so that one offset addresses the same
  // place in both: 120 columns against 100 give ox = 9 and a cut of 101.
  const int32_t ox = std::max(0, (t.cols - 1 - shape.cols) / 2), oy = std::max(0, (t.rows - 1 - shape.rows) / 2);
  const cv::Rect cut(ox, oy, t.cols - 1 - 2 * ox, t.rows - 1 - 2 * oy);
  if (cut.width > 0 && cut.height > 0) t = t(cut).clone();
  for (int32_t i = 0; i + 1 < g.rows; ++i) {
    for (int32_t j = 1; j < g.cols; ++j) {
      if (!b.contains(cv::Point(j, i))) {
        g.at<uint8_t>(i, j) = static_cast<uint8_t>(bright);
        continue;
      }
      const int32_t dx = j - loc.x, dy = i - loc.y;
      // Box corners outside the ellipse get a flat level in both images, so that background there
      // does not weigh on the correlation. Soft edge pixels from the resize are not 0 and stay as
      // they are.
      if (dx >= 0 && dx < w - 1 && dy >= 0 && dy < h - 1 && shape.at<uint8_t>(dy, dx) == 0) {
        g.at<uint8_t>(i, j) = static_cast<uint8_t>(bright);
        if (dx < t.cols && dy < t.rows && t.type() == CV_8UC1)
          t.at<uint8_t>(dy, dx) = static_cast<uint8_t>(std::clamp(fill, 0, 255));
      }
    }
  }
  return 0;
}

// Locates the blurred template in g and trims t to the part of the box that lies inside g. g is
// just read, and t is unchanged when -1 is returned.
int32_t FitGhostPhotoRectangle(cv::Mat& g, cv::Mat& t, cv::Size size, int32_t frame) {
  int32_t w = size.width, h = size.height;
  if (frame != 0) {
    w += 2 * frame;
    h += 2 * frame;
  }
  cv::Mat tb = BoxBlur(t, 25);
  if (g.empty() || tb.empty() || tb.cols > g.cols || tb.rows > g.rows) return -1;
  cv::Mat r = MatchCoeffNormed(g, tb);
  if (r.empty()) return -1;
  cv::Point loc;
  // The strength is taken without its sign, so a ghost printed as a negative also passes the 0.5
  // limit.
  if (AbsExtreme(r, &loc) < 0.5f) return -1;
  cv::bitwise_not(tb, tb);
  r = MatchCoeffNormed(g, tb);
  if (!r.empty()) AbsExtreme(r, &loc);
  if (frame != 0) {
    w -= 2 * frame;
    h -= 2 * frame;
    loc += cv::Point(frame, frame);
  }
  const cv::Rect b = Clip(cv::Rect(std::max(0, loc.x), std::max(0, loc.y), w + std::min(loc.x, 0), h + std::min(loc.y, 0)), g);
  // Equal strips go from both sides, leaving at most one pixel more than the box: 130 columns
  // against 101 give ox = 14 and a width of 102. A template already narrower than the box keeps
  // its width.
  const int32_t ox = t.cols > b.width ? (t.cols - b.width) / 2 : 0;
  const int32_t oy = t.rows > b.height ? (t.rows - b.height) / 2 : 0;
  const cv::Rect cut(ox, oy, t.cols - 2 * ox, t.rows - 2 * oy);
  if (cut.width > 0 && cut.height > 0) t = t(cut).clone();
  return 0;
}

float GhostPhotoRescueFloor(int32_t threshold) { return threshold < 65 ? 20.0f : 45.0f; }

// The limits of the two helpers differ, so thresholds 60 to 64 combine the low floor of 20 with
// the high demand of 15 inliers.
int32_t GhostPhotoRescueInliers(int32_t threshold) { return threshold < 60 ? 7 : 15; }

float GhostPhotoRescue(float probability, int32_t threshold, const std::function<int32_t()>& inliers) {
  // The inlier count is the last condition, so the key-point comparison runs just for a
  // probability between floor and threshold. With threshold 62 and probability 30, 15 inliers give
  // 62 and 14 leave 30.
  if (probability < static_cast<float>(threshold) && probability > GhostPhotoRescueFloor(threshold) &&
      inliers() >= GhostPhotoRescueInliers(threshold))
    return static_cast<float>(threshold);
  return probability;
}

void GhostPhotoVerdict(float probability, Json::Value& desc, bool teach, TAuthenticityImageElement& element) {
  // Teaching lowers the stored threshold to the probability reached, in the caller's description.
  // JsonInt reads it back cut to an integer, so 57.8 is tested against 57 and the taught sample
  // passes.
  if (teach && static_cast<float>(JsonInt(desc, "threshOk")) > probability) desc["threshOk"] = probability;
  const int32_t threshold = JsonInt(desc, "threshOk");
  if (probability >= static_cast<float>(threshold)) {
    element.ElementResult = kPassed;
    element.ElementDiagnose = 1;
  } else {
    element.ElementDiagnose = 22;
    // A miss is a failure just for an element marked critical; otherwise it counts as not done,
    // with the same diagnosis 22.
    element.ElementResult = JsonBool(desc, "criticalFlag") ? kFailed : kNotDone;
  }
}

CGhostPhotoUV::~CGhostPhotoUV() { CGhostPhotoUV::reset(); }

int32_t CGhostPhotoUV::reset() {
  uvMat.release();
  whiteMat.release();
  irMat.release();
  return CUniquePattern::reset();
}

// The copies of the white and infrared images are replaced when such an image is present and
// otherwise keep their content; reset() empties all three.
int32_t CGhostPhotoUV::loadImages() {
  uvMat.release();
  if (uvImage != nullptr) matCopyFromRawImage(uvImage, uvMat);
  if (whiteImage != nullptr) matCopyFromRawImage(whiteImage, whiteMat);
  if (irImage != nullptr) matCopyFromRawImage(irImage, irMat);
  return 0;
}

int32_t CGhostPhotoUV::getPortraitTemplate(const cv::Rect& ghost, int32_t ppm, const cv::Mat& white, cv::Mat& crop,
                                           cv::Mat& templ) const {
  crop.release();
  templ.release();
  cv::Rect p = portraitRect;
  if (p.width <= 0) return -17002;
  // Clipping comes before the flip, while the rectangle still counts from the bottom, so the
  // flipped top row cannot be negative.
  p = ClipTo(p, white);
  p.y = FlipY(p.y, p.height, white.rows);
  CropMat(white, crop, p);
  cv::Mat grey;
  if (white.type() == CV_8UC3) ConvertToGrayChannel(crop, grey, 1);
  else grey = crop.clone();
  templ = grey;
  // The kernel is one millimetre wide, 12 pixels at 12000 per metre. The ghost crop gets the same
  // kernel before matching.
  if (!templ.empty()) templ = BoxBlur(templ, ppm / 1000);
  // A height difference above 1 % rescales the template, with separate factors for width and
  // height so that it takes on the ghost's proportions. The colour crop keeps its own size for the
  // result image.
  if (p.height != 0 && std::abs(p.height - ghost.height) > 0.01 * p.height && !templ.empty()) {
    const float fy = static_cast<float>(ghost.height) / static_cast<float>(p.height);
    const float fx = static_cast<float>(ghost.width) / static_cast<float>(p.width);
    cv::Mat resized;
    if (ResizeMat(templ, resized, cv::Size(static_cast<int32_t>(templ.cols * fx), static_cast<int32_t>(templ.rows * fy))) ==
        0)
      templ = resized;
  }
  return 0;
}

int32_t CGhostPhotoUV::GhostPhotoUV(Json::Value& desc, TAuthenticityImageElement& element,
                                   common::log::function_scope& log) {
  log.log("GhostPhotoUV START");
  loadImages();
  if (uvMat.empty() || whiteMat.empty()) return -17002;
  log.log("GhostPhotoUV Image loading");
  if (!JsonHas(desc, "rect") || !JsonHas(desc, "channel")) return -17002;
  const int32_t ppm = PpmX(whiteImage);
  // Below 1000 pixels per metre the blur kernels have no size: no verdict.
  if (ppm < 1000) return -17023;
  cv::Rect q = ReadRectFromJson(desc, "rect");
  if (q.width < 1 || q.width > 200 || q.height < 1 || q.height > 200) return -17002;
  q = ScaleRounded(q, static_cast<float>(ppm) / 1000.0f);
  q.y = FlipY(q.y, q.height, uvMat.rows);

  cv::Mat c, t;
  getPortraitTemplate(q, ppm, whiteMat, c, t);
  // Without a portrait the call returns 0 with the element untouched, so 0 alone does not prove
  // that a verdict was written.
  if (t.empty()) return 0;

  // ppm / 50 is 20 mm, split into 10 mm on each side: the room in which the match may slide to
  // absorb placement errors.
  const int32_t e = ppm / 50;
  const cv::Rect x = ClipTo(cv::Rect(q.x - e / 2, q.y - e / 2, q.width + e, q.height + e), uvMat);
  cv::Mat d, g;
  CropMat(uvMat, d, x);
  if (d.empty()) return -17002;
  const int32_t channel = JsonInt(desc, "channel");
  ConvertToGrayChannel(d, g, channel >= 2 && channel <= 4 ? channel : 1);

  cv::Mat wc, ic, k;
  CropMat(whiteMat, wc, x);
  if (!irMat.empty()) CropMat(irMat, ic, x);
  if (!wc.empty() && !ic.empty() && BrightInBothMask(wc, ic, k) == 0 && !k.empty()) {
    const int32_t rows = std::min(k.rows, g.rows), cols = std::min(k.cols, g.cols);
    for (int32_t i = 0; i + 1 < rows; ++i)
      for (int32_t j = 1; j < cols; ++j)
        if (k.at<uint8_t>(i, j) == 0) g.at<uint8_t>(i, j) = g.at<uint8_t>(i, j - 1);
  }
  log.log("GhostPhotoUV black objects deleted");

  // Brings the key-point copies to 8 pixels per millimetre whatever the scan resolution; at 16000
  // per metre s is 0.5.
  const float s = 8000.0f / static_cast<float>(ppm);
  cv::Mat g8, t8;
  const cv::Size gs(static_cast<int32_t>(g.cols * s), static_cast<int32_t>(g.rows * s));
  const cv::Size ts(static_cast<int32_t>(t.cols * s), static_cast<int32_t>(t.rows * s));
  if (gs.area() > 0) cv::resize(g, g8, gs, 0, 0, cv::INTER_LINEAR);
  if (ts.area() > 0) cv::resize(t, t8, ts, 0, 0, cv::INTER_LINEAR);

  if (JsonHas(desc, "ghostPhotoShape")) {
    // The border is in tenths of a millimetre: 5 at 12000 pixels per metre gives 6 pixels. The
    // product is formed in 64 bits to avoid overflow and then limited to 1000 either way.
    const auto frame = static_cast<int32_t>(
        JsonHas(desc, "border") ? std::clamp<int64_t>(static_cast<int64_t>(JsonInt(desc, "border")) * ppm / 10000, -1000, 1000) : 0);
    const int32_t shape = JsonInt(desc, "ghostPhotoShape");
    if (shape == 4) MaskGhostPhotoEllipse(g, t, q.size(), frame);
    else if (shape == 0) FitGhostPhotoRectangle(g, t, q.size(), frame);
  }
  const cv::Mat f = BoxBlur(g, ppm / 1000);
  log.log("GhostPhotoUV black ellipse deleted");
  // The template must fit inside the crop, or the matching has no position to test.
  if (t.cols > f.cols || t.rows > f.rows) return -17005;

  float prob = 100.0f * AbsExtreme(MatchCoeffNormed(f, t));
  log.log("GhostPhotoUV:GhostPhotoUV prob {}", prob);
  const int32_t thr = JsonInt(desc, "threshOk");
  prob = GhostPhotoRescue(prob, thr, [&]() {
    const int32_t n = CountKeyPointInliers(desc, t8, g8);
    log.log("GhostPhotoUV:Photo opencv comparison inliers {}", n);
    return n;
  });

  element.LightIndex = static_cast<uint32_t>(JsonInt(desc, "light"));
  // Taken after the rescue, so a rescued element reports the threshold as its percentage.
  const auto percent = static_cast<int32_t>(prob);
  if (percent >= 0 && percent <= 100) element.PercentValue = static_cast<uint32_t>(percent);
  element.ElementType = 14;
  element.ElementID = static_cast<uint16_t>(JsonInt(desc, "id"));
  // Turns the top-down row back into the bottom-up one of the description: 1000 rows, y = 850 and
  // height 50 give bottom 150 and top 100.
  const int32_t bottom = std::max(uvMat.rows, q.y + q.height) - q.y;
  SetAreaIfValid(element, q.x, bottom - q.height, q.x + q.width, bottom);
  SetResultImagePairWithResolutions(c, PpmPair(whiteImage), d, PpmPair(uvImage), &element);
  GhostPhotoVerdict(prob, desc, teachMode != 0, element);
  log.log("GhostPhotoUV FINISH");
  return 0;
}

}  // namespace patterns
