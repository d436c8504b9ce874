/*
 * Finds dark regions on a page image taken under axial light and reports them as the elements of
 * one authenticity check. Command 1200 drives the whole path: reset, sort the description's
 * rectangles, then check, which makes a grey image, flattens glare, whitens rectangles, builds a
 * dark mask and turns its contours into elements. The steps pass their work through grey_ and
 * mask_ and release each as soon as it is used up, so their order is fixed. check_.List points
 * into elements_, so the two must change together. Dynamic-print elements divert check to
 * checkDynaPrint before any of this.
 */
#include "authenticity/checks/coaxial/CAxialProtection.h"

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "common/resources/DataFiles.h"
#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "dochelpers/imageops/RawImages.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/json_utils.h"

using common::container::RclHolder;

namespace {

constexpr int32_t kFailed = -10102;
constexpr int32_t kCheckType = 8;
constexpr int32_t kDarkRegionDiagnose = 60;

// The range test comes before the cast because converting an out-of-range double to int32_t is
// undefined. Fractions are cut towards zero, so 30.7 gives 30; a missing key, a string or a
// boolean gives the fallback.
int32_t jsonInt(const Json::Value& v, const char* key, int32_t fallback) {
  const Json::Value& m = v[key];
  if (m.isInt()) return m.asInt();
  if (m.isUInt()) return static_cast<int32_t>(m.asUInt());
  if (m.isDouble()) {
    const double d = m.asDouble();
    if (d > -2147483648.0 && d < 2147483647.0) return static_cast<int32_t>(d);
  }
  return fallback;
}

}  // namespace

namespace axial {

ColumnProfile columnBrightnessProfile(const cv::Mat& grey) { return lightcheck::columnProfile(grey); }

void whitenBorders(cv::Mat& grey, int32_t d) {
  if (grey.empty() || d <= 0) return;
  const cv::Size size = grey.size();
  const cv::Rect bands[] = {
      {0, 0, size.width, d},
      {0, 0, d, size.height},
      {0, size.height - 2 * d, size.width, 2 * d},
      {size.width - 2 * d, 0, 2 * d, size.height},
  };
  for (const cv::Rect& b : bands) {
    // Clipping matters on small images, where a band can start outside: height 60 with d 50 puts
    // the bottom band at row -40.
    const cv::Rect r = lightcheck::clipToImage(b, size);
    if (r.area() > 0) grey(r).setTo(255);
  }
}

}  // namespace axial

CAxialProtection::CAxialProtection() : IProcessFunction({205, 206, 1201, 1202, 1203, 1200}) {
  // Callable with data read from a JSON text: 1200 reads the coaxial image
  // and the description; 1201 reads its settings file, from an archive in a
  // byte array (64) when the list has one; 1203 reads the text's security
  // rectangles (without a text a byte array as rectangles, as many as its
  // length holds, at most ten); 1202 reads nothing.
  DeclareCallable({1200, 1201, 1202, 1203});
  // The check answers 0 also when it performed nothing (no area to check):
  // the check result in the output is the work done.
  DeclareSuccessWithOutput({1200}, {0});
  params_ = defaults_;
  reset();
}

CAxialProtection::~CAxialProtection() { check_.Clear(); }

// params_ and whitenRelative_ survive a reset, so 1200 sets the flag back itself. check_ is
// cleared before elements_ because its list points there.
void CAxialProtection::reset() {
  grey_.release();
  mask_.release();
  check_.Clear();
  elements_.clear();
  output_.clear();
  dynaPrint_.clear();
  exclusions_.clear();
  whiten_.clear();
}

void CAxialProtection::loadParamsFromText(const std::string& text) {
  // Starting from the defaults keeps values of an earlier load from mixing in; text that is empty,
  // unparsable or not an object leaves exactly the defaults.
  params_ = defaults_;
  if (text.empty()) return;
  Json::Value v;
  if (parseJsonBuffer(text.data(), text.size(), v) != 0 || !v.isObject() || v.empty()) return;
  params_.minRange = jsonInt(v, "dynaPrintMinRangeAxial", params_.minRange);
  params_.minBackgroundDiff = jsonInt(v, "dynaPrintBackgrMinDiff", params_.minBackgroundDiff);
  // The file holds whole percent and the parameter a fraction: 40 becomes 0.4, and 37.5 is cut to
  // 37 and becomes 0.37.
  if (v.isMember("dynaPrintAreaMinPercent"))
    params_.minAreaFraction =
        static_cast<float>(jsonInt(v, "dynaPrintAreaMinPercent", static_cast<int32_t>(params_.minAreaFraction * 100))) /
        100.0f;
}

void CAxialProtection::loadParams(const TResultContainerList* list) {
  std::string text;
  readConfigFileText(list, "AxialProtection.json", text);
  if (text.empty())
    common::log::get_logger()->log("CAxialProtection::loadParams", common::log::level::Info,
                                   "AxialProtection.json not found - default parameters");
  loadParamsFromText(text);
}

void CAxialProtection::readSecurityRects(const Json::Value& description) {
  if (!description.isObject()) return;
  const Json::Value& doc = description["document"];
  if (!doc.isObject()) return;
  const Json::Value& rects = doc["securityRects"];
  // Without a usable list the method returns before touching any of the three lists. With one,
  // dynaPrint_ is rebuilt while exclusions_ and whiten_ are appended to, so they grow until the
  // next reset.
  if (!rects.isArray() || rects.empty()) return;
  dynaPrint_.clear();
  for (const Json::Value& e : rects) {
    if (!e.isObject()) continue;
    const int32_t cls = jsonInt(e, "elementClass", -1);
    const int32_t type = jsonInt(e, "elementType", -1);
    if (cls == 4) {
      dynaPrint_.push_back(e);
    } else if (cls == 2 && type == 7) {
      exclusions_.push_back(e);
    } else if (cls == 2 && type == 1) {
      int32_t q[4] = {0, 0, 0, 0};
      if (e["relRect"].isString()) StringUtils::ParseIntQuad(e["relRect"].asString(), q);
      // A quad that is absent or not a string stays all zero and is dropped here.
      if (q[2] != 0 && q[3] != 0) whiten_.push_back(TRect{q[0], q[1], q[2], q[3]});
    }
  }
  if (!whiten_.empty()) whitenRelative_ = true;
}

int CAxialProtection::process(int command, const TResultContainerList* input, const char* json,
                              TResultContainerList** output, char**) {
  switch (command) {
    case 1200: {
      common::log::function_scope fs("CAxialProtection::process");
      fs.log("ePC_AxialProtection_Process start:");
      reset();
      whitenRelative_ = false;
      if (!input || input->Count == 0) return kFailed;
      RclHolder holder(input);
      Json::Value description;
      rclhelp::getDocumentJson(holder, description);
      // The text argument is only a fallback for a list that carries no document description.
      if (description.isNull() && json) description = rclhelp::jsonFromCString(json);
      readSecurityRects(description);
      const int32_t result = check(holder);
      // Result 2 means nothing was judged; the caller's output pointer is then left untouched
      // although the command may still answer 0.
      if (check_.Result != 2 && output) {
        rclhelp::setSingleAuthenticityCheck(&check_, output_);
        *output = &output_.list();
      }
      fs.log("ePC_AxialProtection_Process finish:");
      return result;
    }
    case 1201:
      reset();
      loadParams(input);
      return 0;
    case 1202:
    case 206:
      reset();
      return 0;
    case 1203: {
      if (json) {
        readSecurityRects(rclhelp::jsonFromCString(json));
        return 0;
      }
      if (!input || input->Count != 1 || !input->List || input->List[0].result_type != lightcheck::kByteArray)
        return kFailed;
      const TResultContainer& c = input->List[0];
      // Integer division drops an incomplete last record. No record, or more than ten, leaves
      // whiten_ as it was and still answers 0.
      const size_t count = c.buffer ? c.buf_length / sizeof(TRect) : 0;
      if (count >= 1 && count <= 10) {
        whiten_.assign(count, TRect{});
        std::memcpy(whiten_.data(), c.buffer, count * sizeof(TRect));
        whitenRelative_ = false;
      }
      return 0;
    }
    default:
      return 1;
  }
}

int32_t CAxialProtection::check(RclHolder& holder) {
  const TResultContainer* c = lightcheck::findRawImage(holder, lightcheck::kLightAxial);
  const TRawImageContainer* raw = lightcheck::rawImageOf(c);
  const int32_t resolution = lightcheck::meanResolution(raw);
  cv::Mat image;
  if (!raw || matCopyFromRawImage(raw, image) != 0 || image.empty() || resolution < 10) return kFailed;
  if (!dynaPrint_.empty()) {
    // Resolution is in pixels per metre, so 13780 is 350 dpi. Below that the elements are not
    // tested and the answer is 0; the dark-region search is not used as a substitute.
    if (resolution >= 13780) checkDynaPrint(holder, image, resolution);
    return 0;
  }
  // Scaling works on a copy, so a second call of check does not scale the same rectangles twice.
  std::vector<TRect> converted = whiten_;
  if (whitenRelative_) {
    // With pixels per metre this factor makes the relative unit a nanometre: 10,000,000 (10 mm) at
    // 13780 gives 137.8, cut to pixel 137.
    const double s = resolution / 1e9;
    for (TRect& r : converted) {
      // Columns left..right; rows bottom..top in stored order.
      const TRect rel = r;
      r.left = lightcheck::truncSaturated(rel.left * s);
      r.right = lightcheck::truncSaturated(rel.right * s);
      r.top = lightcheck::truncSaturated(rel.top * s);
      r.bottom = lightcheck::truncSaturated(rel.bottom * s);
    }
  }
  if (image.channels() == 3)
    cv::cvtColor(image, grey_, cv::COLOR_BGR2GRAY);
  else if (image.channels() == 4)
    cv::cvtColor(image, grey_, cv::COLOR_BGRA2GRAY);
  else
    grey_ = image.clone();
  // Runs before the rectangles are whitened, because their 255 would otherwise enter the column
  // brightness profile.
  flattenGlare();
  for (const TRect& r : converted) {
    if (!lightcheck::plausibleRect(r)) continue;
    // Top may be the larger or the smaller value, so the rows are ordered first. A rectangle that
    // leaves the image on any side is skipped whole, not clipped.
    const int32_t lo = std::min(r.bottom, r.top), hi = std::max(r.bottom, r.top);
    if (r.left < 0 || r.left >= grey_.cols || r.right < 0 || r.right >= grey_.cols) continue;
    if (lo < 0 || hi >= grey_.rows) continue;
    if (static_cast<int64_t>(r.right) - r.left <= 0 || static_cast<int64_t>(hi) - lo <= 0) continue;
    grey_(cv::Rect(r.left, lo, r.right - r.left, hi - lo)).setTo(255);
  }
  // Saved now because makeDarkMask releases grey_, after which its row count is 0.
  const int32_t height = grey_.rows;
  if (makeDarkMask() < 0) {
    grey_.release();
    mask_.release();
    return kFailed;
  }
  findDarkRegions(height);
  check_.Type = kCheckType;
  // 1 means no dark region was found, 0 at least one.
  check_.Result = elements_.empty() ? 1 : 0;
  grey_.release();
  mask_.release();
  return 0;
}

// Estimates glare on a small blurred copy and subtracts only what exceeds the mean plus the
// largest column excess. With mean 150 and excess 30, a blurred level of 220 lowers its pixels by
// 40, while 170 changes nothing. Images with a mean below 100 are left alone.
void CAxialProtection::flattenGlare() {
  const lightcheck::ColumnProfile p = axial::columnBrightnessProfile(grey_);
  if (p.excess.empty() || p.mean < 100) return;
  const int32_t b = *std::max_element(p.excess.begin(), p.excess.end());
  const int32_t rows = static_cast<int32_t>(300.0 / grey_.cols * grey_.rows);
  // A very wide strip, such as 4000 by 10, would shrink to zero rows, which resize rejects.
  if (rows <= 0) return;
  cv::Mat small;
  cv::resize(grey_, small, cv::Size(300, rows), 0, 0, cv::INTER_LINEAR);
  cv::GaussianBlur(small, small, cv::Size(5, 5), 0);
  // The 8-bit subtraction saturates at 0, so areas below the limit become 0 instead of wrapping
  // round.
  cv::subtract(small, cv::Scalar::all(p.mean + b), small);
  cv::Mat back;
  cv::resize(small, back, grey_.size(), 0, 0, cv::INTER_LINEAR);
  cv::subtract(grey_, back, grey_);
}

int32_t CAxialProtection::makeDarkMask() {
  if (grey_.empty()) return kFailed;
  // On a page 1000 columns wide d is 50: 50 rows and columns go white at the top and left, 100 at
  // the bottom and right.
  axial::whitenBorders(grey_, static_cast<int32_t>(0.05 * grey_.cols));
  std::vector<int32_t> bins16;
  {
    const std::vector<int32_t> h = lightcheck::histogram256(grey_);
    bins16.assign(16, 0);
    // Sixteen bins of 15 levels cover 0 to 239. Levels from 240 up are not counted, which keeps
    // the whitened borders and rectangles out of the histogram.
    for (int32_t v = 0; v < 240; ++v) bins16[static_cast<size_t>(v / 15)] += h[static_cast<size_t>(v)];
  }
  const int64_t e = static_cast<int64_t>(0.01 * grey_.rows * grey_.cols);
  int32_t j = 16;
  int64_t run = 0;
  for (int32_t b = 0; b < 16; ++b) {
    run += bins16[static_cast<size_t>(b)];
    if (run > e) {
      j = b;
      break;
    }
  }
  int32_t k = 15;
  int64_t top = bins16[15];
  while (top <= e && k > 0) {
    --k;
    top += bins16[static_cast<size_t>(k)];
  }
  // k reaches 0 only when bins 1 to 15 together hold at most one percent of the pixels, so there
  // are no two populations to separate.
  if (k == 0) return kFailed;
  // From the first bin where the dark tail passes one percent, l climbs to the nearest peak: bins
  // 2, 3 and 4 with 500, 900 and 700 pixels give l = 3. Below, i climbs from k towards the dark
  // side in the same way.
  int32_t l = (j >= 1 && j <= k) ? j : 0;
  while (l + 1 < 16 && bins16[static_cast<size_t>(l + 1)] > bins16[static_cast<size_t>(l)]) ++l;
  if (l == 0) return kFailed;
  int32_t i = k;
  while (i >= 1 && bins16[static_cast<size_t>(i - 1)] > bins16[static_cast<size_t>(i)]) --i;
  const std::vector<int32_t> H = lightcheck::histogram256(grey_);
  auto at = [&H](int32_t m) { return (m >= 0 && m < 256) ? H[static_cast<size_t>(m)] : 0; };
  // The peak is refined on single levels around the bin's lower edge: l = 3 searches 38 to 51.
  // Without a local maximum higher than the count at g, t is g + 1.
  const int32_t g = 15 * l - 7;
  int32_t best = at(g), pos = 0;
  for (int32_t m = g; m < 15 * l + 7; ++m) {
    if (m > 0 && at(m) > best && at(m) > at(m - 1) && at(m) > at(m + 1)) {
      pos = m;
      best = at(m);
    }
  }
  int32_t t = pos != 0 ? pos : g + 1;
  const int32_t o = 15 * i - 7;
  int32_t end = 0;
  if (o >= 0 && o < 230) {
    int32_t bestO = at(o), posO = 0;
    for (int32_t m = o; m <= 229; ++m) {
      if (at(m) > bestO && at(m) > at(m - 1) && at(m) > at(m + 1)) {
        posO = m;
        bestO = at(m);
      }
    }
    end = posO;
  }
  // For l of 9 or more t lies within g to g + 13, so this applies: l = 9 gives g = 128 and t =
  // 118.
  if (g > 115 && t >= g && t - g < 15) t = g - 10;
  int32_t a = 0;
  // The valley is sought only between peaks far enough apart. With t = 60 and end = 200 the
  // emptiest level in between becomes the threshold, the darkest one on a tie. With t = 150 and
  // end = 190 the gap is too small, a stays 0 and only pixels of level 0 count as dark.
  if (t != 0 && end != 0 && end > t + 10 && (end > t + static_cast<int32_t>(end * 0.25) || t > 190)) {
    a = std::max(t, 0);
    for (int32_t m = std::max(t, 0); m <= end; ++m)
      if (at(m) < at(a)) a = m;
  }
  cv::Mat binary;
  cv::threshold(grey_, binary, a, 255, cv::THRESH_BINARY);
  const int64_t pixels = static_cast<int64_t>(binary.rows) * binary.cols;
  // Closing and dilating grow the bright area, which removes dark specks and thins dark regions.
  // When at least 99 percent is bright already this is skipped, so the little that is dark keeps
  // its size.
  if (cv::countNonZero(binary) < static_cast<int64_t>(0.99 * static_cast<double>(pixels))) {
    cv::Mat closed;
    cv::morphologyEx(binary, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
    cv::dilate(closed, mask_, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
  } else {
    mask_ = binary.clone();
  }
  // Contours are taken around non-zero pixels, so the dark areas must be the 255 ones.
  cv::bitwise_not(mask_, mask_);
  grey_.release();
  return 0;
}

void CAxialProtection::findDarkRegions(int32_t imageHeight) {
  elements_.clear();
  std::vector<std::vector<cv::Point>> contours;
  if (FindExternalContours(mask_, contours) != 0 || contours.empty()) {
    mask_.release();
    publishElements();
    return;
  }
  // Many contours mean a fragmented mask. At a fifth of the size, closing the bright area drops
  // small dark spots and opening it joins dark parts across thin bright gaps; the contours are
  // then taken afresh.
  if (contours.size() > 20) {
    cv::Mat m;
    cv::bitwise_not(mask_, m);
    cv::Mat small;
    const cv::Size reduced(mask_.cols / 5, mask_.rows / 5);
    if (reduced.width > 0 && reduced.height > 0) {
      cv::resize(m, small, reduced, 0, 0, cv::INTER_LINEAR);
      const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
      cv::morphologyEx(small, small, cv::MORPH_CLOSE, cross);
      cv::morphologyEx(small, small, cv::MORPH_OPEN, cross);
      cv::resize(small, m, mask_.size(), 0, 0, cv::INTER_LINEAR);
      cv::bitwise_not(m, m);
      contours.clear();
      FindExternalContours(m, contours);
    }
  }
  const double A = static_cast<double>(mask_.rows) * mask_.cols;
  // A page of 1000 by 1500 pixels keeps contours with areas from 1500 to 450000.
  const int32_t minArea = static_cast<int32_t>(0.001 * A), maxArea = static_cast<int32_t>(0.3 * A);
  struct Candidate {
    TRect r;
    int32_t area;
  };
  std::vector<Candidate> candidates;
  for (const auto& contour : contours) {
    const double area = cv::contourArea(contour);
    if (area < minArea || area > maxArea) continue;
    const cv::Rect b = cv::boundingRect(contour);
    candidates.push_back({TRect{b.x, b.y, b.x + b.width, b.y + b.height}, static_cast<int32_t>(area)});
  }
  // Largest first, so the loop below needs to compare a region only with those after it.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& x, const Candidate& y) { return x.area > y.area; });
  for (size_t i = 0; i < candidates.size(); ++i) {
    const TRect outer = candidates[i].r;
    size_t j = i + 1;
    while (j < candidates.size()) {
      const TRect in = candidates[j].r;
      // Only a box strictly inside on all four sides is dropped; one sharing an edge stays. After
      // an erase j stands still because the next candidate has moved into its place.
      if (in.left > outer.left && in.top > outer.top && in.right < outer.right && in.bottom < outer.bottom)
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(j));
      else
        ++j;
    }
  }
  for (const Candidate& cand : candidates) {
    TAuthenticityElement e{};
    e.ElementResult = 0;
    e.ElementDiagnose = kDarkRegionDiagnose;
    e.ElementType = 0;
    // Rows are flipped to count from the bottom: in an image 1000 high, top 100 and bottom 300
    // become 700 and 900.
    e.ElementRect = TRect{cand.r.left, imageHeight - cand.r.bottom, cand.r.right, imageHeight - cand.r.top};
    e.Visibility = static_cast<uint32_t>(cand.area);
    elements_.push_back(e);
  }
  mask_.release();
  publishElements();
}

void CAxialProtection::publishElements() {
  const int32_t type = check_.Type, result = check_.Result;
  check_.Clear();
  check_.Type = type;
  check_.Result = result;
  if (elements_.empty()) return;
  check_.Reserve(static_cast<int32_t>(elements_.size()));
  // The list borrows the addresses of the vector's entries, so elements_ must not grow or be
  // cleared while check_ is still being read.
  for (size_t i = 0; i < elements_.size(); ++i) check_.List[i] = &elements_[i];
  check_.Count = static_cast<int32_t>(elements_.size());
}
