// Teaching fibre types from rectangles an operator marked around fibres on
// an ultraviolet image: each fibre is measured, fibres of near hue become
// one type, and the types are written as the JSON the check reads.
#include <algorithm>
#include <cstring>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "authenticity/checks/fibres/CFibres.h"
#include "common/log/logger.h"
#include "common/text/StringUtils.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "dochelpers/imageops/Thresholds.h"

namespace fibres {

namespace {

// The vector is sized and zeroed here with one bin per 8-bit level, so callers may clear or sum
// any index from 0 to 255 without a check.
std::vector<int32_t> hist256(const cv::Mat& image) {
  std::vector<int32_t> h(256, 0);
  CalcHistogram(image, h, 256, 0, 256);
  return h;
}

int32_t spanOf(const HistRange& r) { return r.span > 0 ? r.span : 0; }

// A failed mean comes back as 0, so measureFibre carries on with hue or saturation 0 instead of
// refusing the fibre.
float meanOf(const std::vector<int32_t>& h, int32_t start, int32_t end) {
  float m = 0.0f;
  if (HistogramMeanOfVector(h, &m, start, end) != 0) return 0.0f;
  return m;
}

}  // namespace

// Brings a hue spread into 10..30 in steps, not by clamping: 1 becomes 11, 20 stays, and 47 goes
// down through 42, 37 and 32 to 27.
int32_t foldHueSpread(int32_t d) {
  while (d < 10) d += 10;
  while (d > 30) d -= 5;
  return d;
}

// Merges types in place while red, green and blue still hold hue, lightness and saturation, so it
// must run before teach turns them into a colour. Each type absorbs the later ones that match it,
// which makes the marking order matter.
void groupTypesByHue(std::vector<FibreTypeDescription>& types) {
  for (size_t e = 0; e + 1 < types.size(); ++e) {
    FibreTypeDescription& te = types[e];
    const int32_t o = te.red;
    // The hue is captured by value because te.red changes during the merge. Hue is a circle, so
    // besides a distance of up to 20 the two ends match as well: 240 and 10 belong together.
    auto matches = [o](const FibreTypeDescription& k) {
      const int32_t q = k.red;
      return std::abs(o - q) <= 20 || (o >= 235 && q <= 20) || (o <= 20 && q >= 235);
    };
    // The group size has to be known first, since every member is divided by it before being
    // added.
    const int32_t t =
        1 + static_cast<int32_t>(std::count_if(types.begin() + static_cast<std::ptrdiff_t>(e) + 1, types.end(), matches));
    if (t == 1) continue;
    // Dividing before adding keeps the sum within a byte. The integer fields lose the remainder of
    // each share: hues 101 and 102 with t = 2 give 50 + 51 = 101.
    te.red = static_cast<uint8_t>(te.red / t);
    te.green = static_cast<uint8_t>(te.green / t);
    te.blue = static_cast<uint8_t>(te.blue / t);
    te.hueTolerance /= t;
    te.length /= static_cast<float>(t);
    te.width /= static_cast<float>(t);
    te.lightC /= static_cast<float>(t);
    te.lengthC /= static_cast<float>(t);
    te.widthC /= static_cast<float>(t);
    size_t k = e + 1;
    while (k < types.size()) {
      if (!matches(types[k])) {
        ++k;
        continue;
      }
      // This reference dies with the erase below, so all its fields are added first. te lies
      // before the erased element and stays valid; k is not advanced, because the next type moves
      // into its place.
      const FibreTypeDescription& tk = types[k];
      te.red = static_cast<uint8_t>(te.red + tk.red / t);
      te.green = static_cast<uint8_t>(te.green + tk.green / t);
      te.blue = static_cast<uint8_t>(te.blue + tk.blue / t);
      te.hueTolerance += tk.hueTolerance / t;
      te.length += tk.length / static_cast<float>(t);
      te.width += tk.width / static_cast<float>(t);
      te.lightC += tk.lightC / static_cast<float>(t);
      te.lengthC += tk.lengthC / static_cast<float>(t);
      te.widthC += tk.widthC / static_cast<float>(t);
      te.count = 15;
      types.erase(types.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  if (types.size() > static_cast<size_t>(kMaxTypes)) {
    common::log::get_logger()->log("Fibers", common::log::level::Warning,
                                   "Teaching: {} fibre types found, the {} after the first eight are dropped",
                                   types.size(), types.size() - kMaxTypes);
    types.resize(kMaxTypes);
  }
}

int32_t CFibres::teach(const TResultContainerList* input) {
  if (!input || fibreRects.empty() || fibreRects.size() > static_cast<size_t>(kMaxTeachRects)) return kBadInput;
  cv::Mat received;
  int32_t resolution = 0;
  if (getRawImageOfLight(input, lightcheck::kLightUv, received, resolution) != 0 || received.empty())
    return kBadInput;
  // Pixels per millimetre, from a resolution in pixels per metre.
  const float ppmm = static_cast<float>(resolution) / 1000.0f;
  if (ppmm <= 10.0f) return kBadInput;
  // The flip comes before the crop, so the four rows lost are the last of the flipped image.
  // Cutting at the right and bottom leaves the origin, and with it the marked rectangles, in
  // place.
  FlipMatVertically(received);
  cv::Mat cropped;
  CropMat(received, cropped, cv::Rect(0, 0, std::max(received.cols - 4, 0), std::max(received.rows - 4, 0)));
  if (cropped.empty() || cropped.channels() != 3) return kBadInput;
  scale = 1.0f;
  float g = ppmm;
  // Finer images are brought to 15 pixels per millimetre: at 20 the scale is 0.75 and 1000 columns
  // become 750. From just above 10 up to 16 the image keeps its size. g holds the density of
  // uvImage in both cases, so lengths measured there convert to millimetres.
  if (ppmm > 16.0f) {
    scale = 15.0f / ppmm;
    const int32_t w = static_cast<int32_t>(static_cast<float>(cropped.cols) * scale + 0.5f);
    const int32_t h = static_cast<int32_t>(static_cast<float>(cropped.rows) * scale + 0.5f);
    if (ResizeMat(cropped, uvImage, cv::Size(w, h)) != 0) return kBadInput;
    g = 15.0f;
  } else {
    uvImage = cropped;
  }
  SplitHlsFullHue(uvImage, hueImage, lightnessImage, saturationMask);

  // The marked rectangles are scaled for this teaching only: the rectangles
  // handed over stay in pixels of the received image, so that a second
  // teaching measures the same fibres.
  const std::vector<TRect> handed = fibreRects;
  for (TRect& r : fibreRects)
    r = TRect{lightcheck::truncSaturated(r.left * static_cast<double>(scale)),
              lightcheck::truncSaturated(r.top * static_cast<double>(scale)),
              lightcheck::truncSaturated(r.right * static_cast<double>(scale)),
              lightcheck::truncSaturated(r.bottom * static_cast<double>(scale))};
  std::vector<FibreTypeDescription> types;
  int32_t result = 0;
  for (size_t i = 0; i < fibreRects.size(); ++i) {
    Measure m;
    result = measureFibre(i, m);
    // Leaves the loop instead of returning, because the marked rectangles must be put back first.
    if (result != 0) break;
    FibreTypeDescription t{};
    t.count = 30;
    t.length = static_cast<float>(m.length) / g;
    t.width = static_cast<float>(m.width) / g;
    // From here to the colour conversion below, red, green and blue carry hue, lightness and
    // saturation.
    t.red = static_cast<uint8_t>(m.hue);
    t.green = static_cast<uint8_t>(m.lightness);
    t.blue = static_cast<uint8_t>(m.saturation);
    t.hueTolerance = m.spread;
    t.lightC = teachLightC;
    t.lengthC = teachLengthC;
    t.widthC = teachWidthC;
    t.type = 0;
    types.push_back(t);
  }
  fibreRects = handed;
  if (result != 0) {
    releaseImages();
    return result;
  }

  groupTypesByHue(types);
  // Clearing also sets count to 0, which the loop uses as its write index; groupTypesByHue has
  // already limited the number of types.
  std::memset(&description, 0, sizeof description);
  for (const FibreTypeDescription& t : types) {
    FibreTypeDescription& d = description.types[description.count++];
    d = t;
    // Full-range hue 0..255 becomes the 0..179 that OpenCV expects for 8-bit HLS (180 / 256 =
    // 0.703125): 128 gives 90 and 255 gives 179.
    const int32_t H = static_cast<int32_t>(t.red * 0.703125f + 0.5f);
    cv::Mat hls(1, 1, CV_8UC3, cv::Scalar(H, t.green, t.blue));
    cv::Mat bgr;
    cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
    if (bgr.total() == 1) {
      const cv::Vec3b px = bgr.at<cv::Vec3b>(0, 0);
      d.red = px[2];
      d.green = px[1];
      d.blue = px[0];
    } else {
      d.red = d.green = d.blue = 0;
    }
  }
  const size_t empties = std::min(teachEmptyRects.size(), static_cast<size_t>(kMaxEmptyRects));
  for (size_t i = 0; i < empties; ++i) {
    const TRect& r = teachEmptyRects[i];
    // These rectangles were not scaled with the image, so they are divided by ppmm and not by g.
    // The result is whole millimetres, cut off: 155 pixels at 20 per millimetre give 7.
    description.emptyRects[i] = TRect{lightcheck::truncSaturated(r.left / ppmm), lightcheck::truncSaturated(r.top / ppmm),
                                      lightcheck::truncSaturated(r.right / ppmm),
                                      lightcheck::truncSaturated(r.bottom / ppmm)};
  }
  description.emptyRectCount = static_cast<int32_t>(empties);
  writeDescription(descriptionText);
  releaseImages();
  return 0;
}

// Isolates the fibre by lightness inside its rectangle, takes its size from an ellipse around the
// largest contour, then averages hue and saturation under the resulting mask. It reads the three
// planes and the scaled rectangles that teach prepares.
int32_t CFibres::measureFibre(size_t index, Measure& m) {
  if (index >= fibreRects.size()) return 0;
  const TRect& r = fibreRects[index];
  const cv::Rect box(r.left, r.top, r.right - r.left, r.bottom - r.top);
  cv::Mat Dp, Lp, Sp;
  CropMat(hueImage, Dp, box);
  CropMat(lightnessImage, Lp, box);
  CropMat(saturationMask, Sp, box);
  if (Lp.empty()) return kNotMeasurable;
  std::vector<int32_t> hl = hist256(Lp);
  // Black and nearly black pixels are left out, so they cannot pull down the low end of the range.
  hl[0] = hl[1] = 0;
  const HistRange q = trimmedHistogramRange(hl, 0);
  if (q.lo == q.hi && q.lo != 0) {
    m.lightness = static_cast<int32_t>(q.hi * 0.85f);
    return kNotMeasurable;
  }
  if (q.hi - q.lo <= 0) {
    m.lightness = 0;
    return kNotMeasurable;
  }
  int32_t L = static_cast<int32_t>(q.hi * 0.85f);
  m.lightness = L;
  if (q.hi - q.lo < 20) return kNotMeasurable;
  int32_t lev = 0;
  ImageIsodataThreshold(Lp, &lev, 256);
  // The subtraction saturates at 0, so everything up to the isodata level becomes background. The
  // span of what remains picks the threshold: Otsu when it exceeds 30, otherwise any pixel above 1
  // counts as fibre.
  cv::subtract(Lp, cv::Scalar::all(lev), Lp);
  const int32_t span2 = spanOf(trimmedHistogramRange(hist256(Lp), 0));
  if (span2 > 30)
    cv::threshold(Lp, Lp, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  else
    cv::threshold(Lp, Lp, 1, 255, cv::THRESH_BINARY);
  // Halved and capped at 200 at the end: a high end of 200 gives 170, and with level 90 and span
  // 60 the sum is 320, stored as 160.
  L = L + lev + span2;
  std::vector<std::vector<cv::Point>> contours;
  FindContoursByMode(Lp, contours, 0);
  double area = 0.0;
  for (const auto& c : contours) {
    const double a = cv::contourArea(c);
    if (a < 20.0 || a <= area) continue;
    area = a;
    // fitEllipse needs at least five points, so a contour this short must not reach it.
    if (c.size() <= 6) return kNotMeasurable;
    const cv::RotatedRect e = cv::fitEllipse(c);
    const int32_t s1 = static_cast<int32_t>(std::lround(e.size.width));
    const int32_t s2 = static_cast<int32_t>(std::lround(e.size.height));
    m.width = std::min(s1, s2);
    m.length = std::max(s1, s2);
  }
  m.area = static_cast<int32_t>(area);
  if (m.width < 5 && m.length < 5) return kNotMeasurable;
  cv::Mat masked;
  // The mask is 0 or 255, so the AND keeps the hue inside the fibre and gives 0 outside. Bin 0 is
  // cleared next for that reason, which also drops fibre pixels whose hue is 0.
  cv::bitwise_and(Lp, Dp, masked);
  std::vector<int32_t> hd = hist256(masked);
  hd[0] = 0;
  int64_t v = 0, u = 0, total = 0;
  for (int32_t i = 0; i < 256; ++i) {
    total += hd[i];
    if (i <= 49) v += hd[i];
    if (i >= 175) u += hd[i];
  }
  // Red lies at both ends of the hue scale. Once over a tenth of the pixels fall there, the mean
  // is taken from the ends alone, with the low end moved up by 255: equal counts at 20 and 245
  // average (275 + 245) / 2 = 260, folded back to 5. A plain mean would land near 132, far from
  // red.
  const bool red = static_cast<float>(v + u) > 0.1f * static_cast<float>(total);
  cv::Mat sat;
  cv::bitwise_and(Lp, Sp, sat);
  std::vector<int32_t> hs = hist256(sat);
  hs[0] = 0;
  float E = 0.0f;
  int32_t D = 0;
  if (red) {
    if (v == 0)
      E = meanOf(hd, 175, 256);
    else if (u == 0)
      E = meanOf(hd, 0, 50);
    else
      E = ((255.0f + meanOf(hd, 0, 50)) * static_cast<float>(v) + meanOf(hd, 175, 256) * static_cast<float>(u)) /
          static_cast<float>(v + u);
    if (E > 255.0f) E -= 255.0f;
    // A fixed spread, because a range measured across both ends would cover nearly the whole
    // scale.
    D = 20;
  } else {
    E = meanOf(hd, 1, 256);
    const HistRange q3 = trimmedHistogramRange(hd, 0);
    // A single hue level counts as 1, as halving its span would give 0.
    D = spanOf(q3) == 1 && q3.lo == q3.hi ? 1 : spanOf(q3) / 2;
  }
  m.hue = static_cast<int32_t>(E);
  m.saturation = static_cast<int32_t>(meanOf(hs, 1, 256));
  m.spread = foldHueSpread(D);
  m.lightness = std::min(static_cast<int32_t>(L * 0.5f), 200);
  return 0;
}

// Leaves text untouched when the number of types is out of range. Sizes and the C values are
// written as whole thousandths, so 1.5 becomes 1500.
void CFibres::writeDescription(std::string& text) const {
  if (description.count < 1 || description.count > kMaxTypes) return;
  Json::Value root(Json::objectValue);
  Json::Value list(Json::arrayValue);
  for (int32_t i = 0; i < description.count; ++i) {
    const FibreTypeDescription& t = description.types[i];
    Json::Value e(Json::objectValue);
    e["count"] = t.count;
    e["width"] = lightcheck::truncSaturated(t.width * 1000.0);
    e["length"] = lightcheck::truncSaturated(t.length * 1000.0);
    e["hue"] = t.hueTolerance;
    e["lightC"] = lightcheck::truncSaturated(t.lightC * 1000.0);
    e["lengthC"] = lightcheck::truncSaturated(t.lengthC * 1000.0);
    e["widthC"] = lightcheck::truncSaturated(t.widthC * 1000.0);
    e["type"] = t.type;
    // Packed as 0xRRGGBB: 255, 128, 0 gives 16744448.
    e["color"] = t.red * 65536 + t.green * 256 + t.blue;
    list.append(e);
  }
  root["elements"] = list;
  Json::Value empties(Json::arrayValue);
  for (int32_t j = 0; j < std::clamp(description.emptyRectCount, 0, kMaxEmptyRects); ++j) {
    const TRect& r = description.emptyRects[j];
    const std::string s = StringUtils::RectToString(r.left, r.top, r.right, r.bottom);
    // Rectangles whose edges were all cut off to 0 millimetres are dropped, and the key is left
    // out when none remain.
    if (s != "0,0,0,0") empties.append(s);
  }
  if (!empties.empty()) root["emptyRects"] = empties;
  text = root.toStyledString();
}

}  // namespace fibres
