// The engine's whole-page ultraviolet checks: dull paper (with the colour
// test of a luminescent page and its specks) and printed imitations of a
// watermark.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternMasks.h"
#include "authenticity/patterns/PatternSimilarity.h"
#include "authenticity/patterns/UvPageChecks.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/RawImages.h"
#include "dochelpers/imageops/Thresholds.h"
#include "procmgr/container_queries.h"
#include "results/records/graphic_records.h"
#include "results/result_container.h"

namespace patterns {
namespace {

// Judges the UV page as a whole and reports failures as elements of patternCheck. checkDullPaper
// finds the UV image, notes it in uvImageRef and looks for a page that luminesces all over, either
// with WholePageLum or by its share of bright blue pixels. checkFalseWatermarks brings white,
// infrared and UV images to the size of the taught mask and has FindFalseWatermark search them for
// one print. It takes the scale of its result from uvImageRef, so that pointer must be set first,
// as checkDullPaper does. Both fill the next free slot of elements and list it through
// appendElement; resetIdentificationResults empties all this again.
constexpr int32_t kSlotCount = 16;
constexpr int32_t kCheckImagePattern = 4;
constexpr uint32_t kResultRawImage = 1;
constexpr uint32_t kResultGraphics = 6;
constexpr uint32_t kUvLight = 128;
// Positions of the dull-paper settings in the engine's array.
constexpr size_t kCheckBlank = 3;
constexpr size_t kBlankLuminPercent = 4;
// Copied over settings 3 to 9 when the percentage at index 4 is unusable. The first two values
// switch the blank test on and set its percentage to 35.
constexpr int32_t kForcedDullPaper[7] = {1, 35, 1, 25, 1, 25, 1};

// A switch of the blank entry as a flag of any numeric form (1 as well as
// true), the way the identification reads the same switch to open its UV
// stage; absent or of another type it is off.
bool BlankFlag(const PatternDescription& description, const char* key) {
  const auto blank = description.find(99);
  if (blank == description.end() || !blank->second.isObject()) return false;
  const Json::Value* v = blank->second.find(key, key + std::strlen(key));
  return v != nullptr && !v->isNull() && v->isConvertibleTo(Json::booleanValue) && v->asBool();
}

std::vector<int32_t> Histogram256(const cv::Mat& plane) {
  std::vector<int32_t> counts(256, 0);
  CalcHistogram(plane, counts, 256, 0, 256);
  return counts;
}

cv::Mat Grey(const cv::Mat& image) {
  cv::Mat grey;
  if (image.channels() == 3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  else if (image.channels() == 4) cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
  else grey = image.clone();
  return grey;
}

// The resized grey image as the bright-zone mask: Otsu's level, or 150 when
// Otsu's lies above it.
cv::Mat BrightZone(const cv::Mat& resized) {
  // Otsu works on a copy, because the fixed level has to be applied to the grey values and not to
  // an image already turned to 0 and 255.
  cv::Mat zone = resized.clone();
  if (ThresholdInPlaceGetLevel(zone, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU) > 150)
    cv::threshold(resized, zone, 150, 255, cv::THRESH_BINARY);
  return zone;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, where a plain cast would give 2 and -2.
int32_t RoundAway(float v) { return static_cast<int32_t>(std::round(v)); }

}  // namespace

// patternCheck is cleared before the element data is freed, because its list points into elements.
int32_t CPatterns::resetIdentificationResults() {
  uvImageRef = irImageRef = whiteImageRef = nullptr;
  for (TAuthenticityCheckResult* check : {&backgroundCheck, &photoCheck, &patternCheck}) {
    const int32_t type = check->Type;
    check->Clear();
    check->Type = type;
  }
  backgroundElements = {};
  backgroundElementCount = 0;
  FreeAuthenticityElementData(photoElement);
  patternCheck.Type = kCheckImagePattern;
  for (TAuthenticityImageElement& e : elements) FreeAuthenticityElementData(e);
  elementCount = 0;
  // The area a mode-2 Teach found belongs to the page it was found on; a
  // left-over "no area" mark would keep the next mode-2 teaching from ever
  // building its mask.
  mode2Area = cv::Rect(0, 0, 0, 0);
  return kPatternsOk;
}

// Stores the address and no copy, so the element must stay in place as long as the list is used;
// the callers pass slots of the engine's own array. If Reserve fails, the element is left out of
// the list.
void CPatterns::appendElement(TAuthenticityImageElement* element) {
  if (patternCheck.Reserve(patternCheck.Count + 1) != 0 || patternCheck.List == nullptr) return;
  patternCheck.List[patternCheck.Count] = element;
  ++patternCheck.Count;
}

// Expects a three-channel BGR page and answers kPageDull for an empty one or another type. Specks
// are tested before colour, and a green mean below 100 gives kPageLuminesces whatever the hue.
int32_t WholePageLum(const cv::Mat& uv) {
  common::log::function_scope fs("WholePageLum");
  if (uv.empty() || uv.type() != CV_8UC3) return kPageDull;
  // Leaves 5 % off each side: of 1000 columns, 50 to 949 remain.
  const int32_t x0 = static_cast<int32_t>(uv.cols * 0.05);
  const int32_t y0 = static_cast<int32_t>(uv.rows * 0.05);
  const cv::Mat region = uv(cv::Rect(x0, y0, uv.cols - 2 * x0, uv.rows - 2 * y0));
  std::vector<cv::Mat> planes;
  cv::split(region, planes);
  const cv::Mat& green = planes[1];
  cv::Mat mask;
  cv::threshold(green, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  const int64_t pixels = static_cast<int64_t>(region.rows) * region.cols;
  const int64_t limit = pixels * 40 / 100;
  if (cv::countNonZero(mask) < pixels - limit) {
    // Mostly dark: the level that leaves at most 40 % of the region below it.
    const std::vector<int32_t> hist = Histogram256(green);
    int64_t s = 0;
    for (int32_t i = 0; i < 75; ++i) s += hist[static_cast<size_t>(i)];
    // The level starts at 75 and can only fall, so green values above 75 stay in the mask whatever
    // the histogram holds.
    int32_t level = 75;
    while (s > limit && level > 0) {
      s -= hist[static_cast<size_t>(level)];
      --level;
    }
    cv::threshold(green, mask, level, 255, cv::THRESH_BINARY);
  }
  int32_t saturated = 0;
  int32_t means[3] = {0, 0, 0};
  bool tooDark = false;
  for (int32_t c = 0; c < 3; ++c) {
    cv::Mat masked;
    cv::bitwise_and(planes[static_cast<size_t>(c)], mask, masked);
    std::vector<int32_t> h = Histogram256(masked);
    // Bin 0 holds the pixels the mask has blanked out; left in, they would pull the mean down.
    h[0] = 0;
    int64_t top = 0;
    for (int32_t i = 230; i < 256; ++i) top += h[static_cast<size_t>(i)];
    // Measured against the whole region and not just its masked part: of 540000 pixels, 108000 at
    // 230 or above make a channel saturated.
    if (top >= static_cast<int64_t>(static_cast<double>(pixels) * 0.2)) ++saturated;
    float mean = -1.0f;
    HistogramMeanOfVector(h, &mean, 0, 256);
    if (c == 1) tooDark = mean < 100.0f;
    means[c] = static_cast<int32_t>(mean);
  }
  if (saturated >= 2) {
    fs.log("Specks in UV image");
    return kPageSpecks;
  }
  // The planes are in BGR order, so the means go in from last to first as red, green and blue.
  const int32_t blankHue = RgbToHue(means[2], means[1], means[0]);
  if (tooDark) fs.log("Too dark in green channel");
  fs.log("blankHue = {}", blankHue);
  return (blankHue >= 70 && blankHue <= 195 && !tooDark) ? kPageDull : kPageLuminesces;
}

// kPageSpecks leaves as the return value and adds no element, whereas luminescence sets
// wholePageLumFound, adds a failed element and returns kPatternsOk. With checkFalseLum off neither
// test runs, and the wholePageLum switch replaces the blue test.
int32_t CPatterns::checkDullPaper(const TResultContainerList* input) {
  // Taken as unsigned after subtracting 1, both 0 and 101 come out above 99, so one comparison
  // catches either side of 1 to 100.
  if (static_cast<uint32_t>(uvDullPaper[kBlankLuminPercent] - 1) > 99u)
    std::copy(std::begin(kForcedDullPaper), std::end(kForcedDullPaper), uvDullPaper.begin() + kCheckBlank);
  cv::Mat uv;
  for (TResultContainer* c : rclhelp::findContainersInList(input, kResultRawImage)) {
    if ((c->light & 0x0FFFFFFFu) != kUvLight) continue;
    // Points into the input's buffer, which has to live as long as uvImageRef is used;
    // checkFalseWatermarks reads the bitmap header through it.
    uvImageRef = reinterpret_cast<TRawImageContainer*>(c->buffer);
    matCopyFromRawImage(uvImageRef, uv);
    break;
  }
  if (uv.empty()) return kPatternsOk;
  if (uvImageRef->bmi == nullptr || uvImageRef->bmi->bmiHeader.biXPelsPerMeter == 0) return kPatternsMissingData;
  wholePageLumFound = false;
  if (!BlankFlag(description, "checkFalseLum")) return kPatternsOk;
  auto fail = [&](int32_t right, int32_t bottom) {
    // With all 16 slots in use no element is added, and wholePageLumFound alone carries the
    // finding.
    if (elementCount >= kSlotCount) return;
    TAuthenticityImageElement& slot = elements[static_cast<size_t>(elementCount)];
    slot.ElementResult = 0;
    slot.ElementDiagnose = 24;
    if (right > 0 && bottom > 0) slot.Area = TRect{0, 0, right, bottom};
    appendElement(&slot);
    ++elementCount;
  };
  if (BlankFlag(description, "wholePageLum")) {
    const int32_t verdict = WholePageLum(uv);
    if (verdict == kPageSpecks) return kPageSpecks;
    if (verdict == kPageLuminesces) {
      wholePageLumFound = true;
      fail(uv.cols - 1, uv.rows - 1);
    }
    return kPatternsOk;
  }
  if (uvDullPaper[kCheckBlank] == 0) return kPatternsOk;
  if (uv.channels() != 3) return kPatternsMissingInput;
  cv::Mat blue;
  cv::extractChannel(uv, blue, 0);
  // Ten equal bins over 0 to 256 are 25.6 levels wide, so bin 9 begins at 231 and bin 8 at 205.
  // With a torch only bin 9 counts, against the fixed limit of 0.95.
  std::vector<int32_t> hist(10, 0);
  CalcHistogram(blue, hist, 10, 0, 256);
  int64_t bright = 0;
  float limit = 0.95f;
  if (uvTorchPresent) {
    bright = hist[9];
  } else {
    bright = static_cast<int64_t>(hist[8]) + hist[9];
    // A setting of 35 gives 35 * 1.33 / 100 = 0.4655 of the page; from 72 on, the cap of 0.95
    // holds.
    const float t = static_cast<float>(uvDullPaper[kBlankLuminPercent]) * 1.33f / 100.0f;
    limit = t <= 0.95f ? t : 0.95f;
  }
  if (static_cast<float>(bright) > static_cast<float>(blue.total()) * limit) {
    wholePageLumFound = true;
    fail(uv.cols, uv.rows);
  }
  return kPatternsOk;
}

// Searches the bright zone z of the grey UV image u for a dark print, leaving out what luminesces
// or lies in the taught mask m. It paints u and later reuses it for the blurred edges, so the
// caller must not take u for a page afterwards. out is set only when the answer is true.
bool FindFalseWatermark(cv::Mat& u, cv::Mat& z, const cv::Mat& m, cv::Rect& out) {
  if (u.empty() || u.size() != z.size() || u.size() != m.size()) return false;
  if (u.type() != CV_8UC1 || z.type() != CV_8UC1 || m.type() != CV_8UC1) return false;
  cv::Mat lum = u.clone();
  BinarizeLuminescence(50, 70, lum, 0);
  cv::bitwise_or(m, lum, lum);
  int64_t sum = 0;
  int64_t n = 0;
  for (int32_t i = 0; i + 1 < u.rows; ++i) {
    uint8_t* up = u.ptr<uint8_t>(i);
    const uint8_t* zp = z.ptr<uint8_t>(i);
    const uint8_t* lp = lum.ptr<uint8_t>(i);
    for (int32_t j = 0; j < u.cols; ++j) {
      // Pixels outside the bright zone that do not luminesce supply the background mean and are
      // then painted 255. That value means left out, so a portrait the caller has painted white
      // adds nothing to the mean.
      if (zp[j] == 0 && up[j] != 255 && lp[j] != 255) {
        sum += up[j];
        ++n;
        up[j] = 255;
      }
      if (lp[j] == 255 || up[j] > 60) up[j] = 255;
    }
  }
  // Without background pixels there is no mean to compare with, and the division below would be by
  // zero.
  if (n == 0) return false;
  const int32_t mean = static_cast<int32_t>(sum / n);
  FillImageMargins(u, 28, 28, 28, 28);
  cv::Mat notZone;
  cv::bitwise_not(z, notZone);
  cv::bitwise_or(u, notZone, u);
  std::vector<int32_t> hist(256, 0);
  if (CalcHistogram(u, hist, 256, 0, 256) != 0) return false;
  const int32_t onePercent = static_cast<int32_t>(static_cast<double>(u.total()) * 0.01);
  int32_t lo = 0;
  int32_t hi = 0;
  // Sets 1 % of the pixels aside at each end before measuring the spread; under 20 levels the
  // image counts as too flat to hold a print.
  imageops::PercentileLevels(hist.data(), onePercent, onePercent, lo, hi);
  if (hi - lo < 20) return false;
  cv::Mat e;
  if (SobelEdges(u, e, 2) != 0) return false;
  for (int32_t i = 0; i + 1 < e.rows; ++i) {
    uint8_t* ep = e.ptr<uint8_t>(i);
    const uint8_t* up = u.ptr<uint8_t>(i);
    // Keeps edges of middling strength on dark pixels: with a mean of 30, an edge of 120 counts at
    // level 49 but not at level 50.
    for (int32_t j = 0; j < e.cols; ++j)
      ep[j] = (ep[j] >= 51 && ep[j] <= 199 && up[j] < mean + 20) ? 255 : 0;
  }
  cv::GaussianBlur(e, u, cv::Size(3, 3), 0, 0, cv::BORDER_REFLECT_101);
  std::vector<cv::Rect> rects;
  const cv::Mat objects = u.clone();
  if (CollectObjectRects(objects, rects, static_cast<int32_t>(static_cast<double>(e.total()) * 0.001)) != 0 ||
      rects.empty())
    return false;
  cv::Rect p = rects.front();
  // All objects must share a common part: (10, 10, 100, 100) and (60, 60, 100, 100) leave (60, 60,
  // 50, 50). One object lying apart empties the intersection, and nothing is reported.
  for (const cv::Rect& r : rects) p &= r;
  if (p.area() == 0) return false;
  out = p & cv::Rect(0, 0, u.cols, u.rows);
  return true;
}

// The search runs on the grid of the taught mask, taken as 4000 pixels per metre, and the find is
// scaled back to the UV raw image. Missing images give kPatternsMissingData; an empty mask or no
// find gives kPatternsOk without an element.
int32_t CPatterns::checkFalseWatermarks(const TResultContainerList* input, const cv::Mat& uvPage,
                                        int32_t uvResolution) {
  (void)uvResolution;  // the element is placed by the UV raw image's own header
  cv::Mat white;
  int32_t tw = 0;
  // The first light in this order that yields an image wins, and its resolution also scales the
  // portrait below.
  for (uint32_t light : {6u, 2u, 4u, 0x800000u, 32u}) {
    TRawImageContainer* raw = nullptr;
    cv::Mat image;
    int32_t res = 0;
    if (GetImageByLight(input, light, &raw, image, res) == 0 && !image.empty()) {
      white = image;
      tw = res;
      break;
    }
  }
  if (white.empty()) return kPatternsMissingData;
  TRawImageContainer* irRaw = nullptr;
  cv::Mat ir;
  int32_t ti = 0;
  if (GetImageByLight(input, 24, &irRaw, ir, ti) != 0 || ir.empty() || tw == 0) return kPatternsMissingData;
  // With white at 8000, infrared at 7200 is just accepted (0.1) and at 7100 refused (0.1125). The
  // test for tw == 0 above keeps this division and the portrait scale valid.
  if (ti != tw && std::fabs(static_cast<double>(tw - ti)) / tw > 0.1) return kPatternsMissingData;
  const cv::Mat whiteGrey = Grey(white);
  const cv::Mat irGrey = Grey(ir);
  cv::Mat uvGrey;
  if (uvPage.channels() == 3) ConvertToGrayChannel(uvPage, uvGrey, 1);
  else uvGrey = uvPage.clone();
  cv::Mat d;
  {
    LockedMaskLum data;
    // Cloned so that the lock is held just for the copy and not during the image work below.
    d = data->m_maskLum.clone();
  }
  if (d.empty() || whiteGrey.empty() || irGrey.empty() || uvGrey.empty()) return kPatternsOk;
  cv::Mat a, b, c;
  cv::resize(whiteGrey, a, d.size(), 0, 0, cv::INTER_LINEAR);
  cv::resize(uvGrey, c, d.size(), 0, 0, cv::INTER_LINEAR);
  cv::resize(irGrey, b, d.size(), 0, 0, cv::INTER_LINEAR);
  if (a.empty() || b.empty() || c.empty()) return kPatternsOk;
  a = BrightZone(a);
  b = BrightZone(b);
  // Both masks hold 0 or 255 and 255 * 255 saturates to 255, so the product is the area bright in
  // white as well as in infrared.
  cv::multiply(a, b, b, 1.0);
  // The portrait is painted white so that it never counts as a watermark.
  const auto graphics = rclhelp::findContainersInList(input, kResultGraphics);
  if (!graphics.empty() && graphics.front()->buffer != nullptr) {
    const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(graphics.front()->buffer);
    for (uint32_t i = 0; info->pArrayFields != nullptr && i < info->nFields; ++i) {
      const TDocGraphicField& field = info->pArrayFields[i];
      if (field.FieldType != kGraphicFieldPortrait) continue;
      const TRect r = field.FieldRect;
      // Coordinates far off any page (an unset field) exclude nothing,
      // rather than overflowing the scaled rectangle.
      bool onPage = true;
      for (int32_t v : {r.left, r.top, r.right, r.bottom}) onPage = onPage && v > -1000000 && v < 1000000;
      if (onPage && r.right != r.left && r.bottom != r.top) {
        const float s = 4000.0f / static_cast<float>(tw);
        const int32_t top = RoundAway(static_cast<float>(r.top) * s);
        const int32_t h0 = RoundAway(static_cast<float>(r.bottom - r.top) * s);
        cv::Rect p(RoundAway(static_cast<float>(r.left) * s) - 8, 0, RoundAway(static_cast<float>(r.right - r.left) * s) + 16,
                   h0 + 16);
        // The field is measured from the lower edge, so it is turned over, with 8 pixels added on
        // each side. For 350 rows, top 100 and h0 200 it starts at 350 - 200 - 100 - 8 = 42 and is
        // 216 high.
        p.y = std::max(d.rows, top + h0) - h0 - top - 8;
        if (p.width != 0 && p.height != 0) {
          p &= cv::Rect(0, 0, c.cols, c.rows);
          if (p.area() > 0) c(p).setTo(255);
        }
      }
      // Only the first portrait field is looked at, even when its rectangle could not be used.
      break;
    }
  }
  cv::Rect q;
  if (!FindFalseWatermark(c, b, d, q) || elementCount >= kSlotCount) return kPatternsOk;
  TAuthenticityImageElement& slot = elements[static_cast<size_t>(elementCount)];
  slot.ElementResult = 0;
  slot.ElementDiagnose = 21;
  slot.PercentValue = 0;
  const BITMAPINFOHEADER* hdr =
      uvImageRef != nullptr && uvImageRef->bmi != nullptr ? &uvImageRef->bmi->bmiHeader : nullptr;
  const float g = static_cast<float>(hdr != nullptr ? hdr->biXPelsPerMeter : 0) / 4000.0f;
  // At 8000 pixels per metre g is 2, and (60, 60, 50, 50) becomes (120, 120, 100, 100). A missing
  // header makes g 0 and ends the method here, which is why hdr needs no test below. elementCount
  // has not risen yet, so the slot stays free.
  if (std::fabs(g) < 2.220446e-16f) return kPatternsMissingData;
  if (q.width != 0 && q.height != 0)
    q = cv::Rect(RoundAway(q.x * g), RoundAway(q.y * g), RoundAway(q.width * g), RoundAway(q.height * g));
  const int32_t W = hdr->biWidth;
  // A negative biHeight marks rows stored from the top down; only the size is wanted here.
  const int32_t H = std::abs(hdr->biHeight);
  cv::Mat E;
  if (!etalonShowImage.empty() && W > 0 && H > 0) cv::resize(etalonShowImage, E, cv::Size(W, H));
  q &= cv::Rect(0, 0, std::max(W, 0), std::max(H, 0));
  if (q.width == 0 || q.height == 0) q = cv::Rect();
  cv::Mat crop;
  if (!E.empty() && q.area() > 0) crop = E(q & cv::Rect(0, 0, E.cols, E.rows)).clone();
  // Area is measured from the lower edge: with 700 rows, q.y 120 and height 100 give y = 480. The
  // rectangle passed to SetResultImageAndCrop is turned back, 700 - 480 - 100 = 120.
  const int32_t y = std::max(E.rows, q.y + q.height) - q.y - q.height;
  if (y >= 0 && y + q.height > 0 && q.x >= 0 && q.x + q.width > 0)
    slot.Area = TRect{q.x, y, q.x + q.width, y + q.height};
  slot.LightIndex = kUvLight;
  SetResultImageAndCrop(crop, uvImageRef, cv::Rect(q.x, std::max(H, y + q.height) - y - q.height, q.width, q.height),
                        &slot);
  appendElement(&slot);
  ++elementCount;
  return kPatternsOk;
}

}  // namespace patterns
