// The false-luminescence check of the UV page: whatever luminesces where
// the taught luminescence mask of the document type has nothing becomes a
// candidate; candidates that the taught UV page or the taught pattern areas
// explain are dropped, the rest are reported as fake objects.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/PatternMasks.h"
#include "authenticity/patterns/PatternSimilarity.h"
#include "authenticity/patterns/UvPageChecks.h"
#include "common/images/rect_list.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/Rectangles.h"

namespace patterns {
namespace {

// Turns the binarised UV page into rectangles, discards those that can be explained and reports
// the rest as elements until sixteen slots are in use. checkFalseLuminescence drives the run: it
// prepares the page, gathers the taught areas, reconsiders earlier elements, cleans the candidate
// image, screens the objects and fills slots, or falls back to one element for the whole page. Two
// scales meet here, mask images at resolution 4000 and the page at its own, and taught areas count
// rows from the bottom while images count them from the top. The run works on the element slots,
// elementCount and patternCheck of the class.
constexpr int32_t kSlotCount = 16;
constexpr uint32_t kUvLight = 128;
constexpr int32_t kCheckImagePattern = 4;

const Json::Value* Member(const Json::Value& v, const char* key) {
  return v.isObject() ? v.find(key, key + std::strlen(key)) : nullptr;
}

// A flag of any numeric form (1 as well as true), as the identification
// reads the flags of the same description and safe-mode settings.
bool BoolMember(const Json::Value& v, const char* key, bool fallback = false) {
  // An absent or null member, or one with no boolean form such as a string, gives the fallback, so
  // a caller can tell "not stated" from an explicit false by passing true.
  const Json::Value* m = Member(v, key);
  return m != nullptr && !m->isNull() && m->isConvertibleTo(Json::booleanValue) ? m->asBool() : fallback;
}

// A member that is the JSON value true itself.
bool IsTrueValue(const Json::Value& v, const char* key) {
  const Json::Value* m = Member(v, key);
  return m != nullptr && m->isBool() && m->asBool();
}

// Booleans read as 1 or 0, and a fractional number is cut towards zero, so 3.7 gives 3. Doubles
// that are not finite or reach 2e9 in size give the fallback, because converting them could
// overflow int32_t.
int32_t IntMember(const Json::Value& v, const char* key, int32_t fallback = 0) {
  const Json::Value* m = Member(v, key);
  if (m == nullptr) return fallback;
  if (m->isBool()) return m->asBool() ? 1 : 0;
  if (m->isInt()) return m->asInt();
  if (m->isUInt()) return static_cast<int32_t>(m->asUInt());
  if (m->isDouble() && std::isfinite(m->asDouble()) && std::fabs(m->asDouble()) < 2e9)
    return static_cast<int32_t>(m->asDouble());
  return fallback;
}

// The type test comes first because countNonZero accepts one channel only; a missing or unsuitable
// image simply counts as having nothing set.
int64_t CountSet(const cv::Mat& m) {
  if (m.empty() || m.type() != CV_8UC1) return 0;
  return cv::countNonZero(m);
}

cv::Rect AreaAsRect(const TRect& a) {
  return {a.left, a.top, std::abs(a.right - a.left), std::abs(a.bottom - a.top)};
}

TAuthenticityImageElement* ElementAt(const TAuthenticityCheckResult& check, int32_t i) {
  return static_cast<TAuthenticityImageElement*>(check.List[i]);
}

// Bounds the four values at one million in size, so the multiplication by 4 in
// collectUvPatternAreas stays within int32_t.
bool SaneRect(const cv::Rect& r) {
  for (int32_t v : {r.x, r.y, r.width, r.height})
    if (v < -1000000 || v > 1000000) return false;
  return true;
}

}  // namespace

// The shift is the layer's own (the binding's answer for the whole layer: the
// mean of its accepted elements, or its best candidate), gated by the
// confidence of the layer's first position; the first position's own shift
// is that one element's alone. Every other reader of the bind result (page
// rectangles, the infrared and graphics areas) moves by the layer's shift, so
// a pattern moves with the rest of its page; for a one-element layer the
// binding accepted the two are the same.
cv::Point CPatterns::getPatternLayerShift(const Json::Value& desc) const {
  if (!bindResult || bindResult->pArrayResults == nullptr) return {0, 0};
  // A description without "layer" reads as layer 0. A missing bind result, an index outside the
  // layers or a layer without positions gives no shift at all.
  const int32_t layer = IntMember(desc, "layer");
  if (layer < 0 || layer >= bindResult->nLayers) return {0, 0};
  const TBindLayer& entry = bindResult->pArrayResults[layer];
  if (entry.position == nullptr || entry.countPosition <= 0) return {0, 0};
  if (static_cast<double>(entry.position[0].probability) > 0.7) return {entry.shiftX, entry.shiftY};
  return {0, 0};
}

// Compares how far the bright end of each plane rises above the page mean passed in, and returns
// 4, 3 or 2 for plane 0, 1 or 2, or 1 when no plane stands out. Rises of 80, 20 and 35 differ by
// 60 from best to smallest, so the answer is 4; rises of 40, 35 and 20 differ by only 20, which is
// under 30, so it is 1.
int32_t DominantColourChannel(const cv::Mat& crop, const cv::Scalar& mean) {
  if (crop.empty() || crop.type() != CV_8UC3) return 1;
  // Five percent of the pixels are left out at either end of the histogram, so a few stray pixels
  // do not set the level; a crop of 20000 pixels gives 1000.
  const auto d = static_cast<int32_t>(static_cast<double>(crop.total()) * 0.05);
  std::vector<cv::Mat> planes;
  cv::split(crop, planes);
  int32_t raise[3] = {0, 0, 0};
  for (int32_t c = 0; c < 3; ++c) {
    std::vector<int32_t> hist(256, 0);
    CalcHistogram(planes[static_cast<size_t>(c)], hist, 256, 0, 256);
    int32_t lo = 0;
    int32_t hi = 0;
    imageops::PercentileLevels(hist.data(), d, d, lo, hi);
    // The upper level counts if it lies above the lower one or both share a non-zero value; a
    // plane whose levels are both 0 contributes no rise.
    const int32_t e = ((lo == hi && lo != 0) || hi > lo) ? hi : 0;
    raise[c] = e > mean[c] ? static_cast<int32_t>(e - mean[c]) : 0;
  }
  int32_t best = 0;
  for (int32_t c = 1; c < 3; ++c)
    if (raise[c] > raise[best]) best = c;
  const int32_t smallest = std::min({raise[0], raise[1], raise[2], 255});
  if (raise[best] - smallest < 30) return 1;
  return 4 - best;
}

// Changes r while it works: r arrives in image rows, is clipped, and leaves counted from the
// bottom. Callers must pass a copy if they still need the rectangle.
int32_t CPatterns::fillFalseLuminescenceElement(cv::Rect& r, cv::Size uvSize, TAuthenticityImageElement& slot) {
  const int32_t W = uvSize.width;
  const int32_t H = uvSize.height;
  slot.ElementResult = 0;
  slot.ElementDiagnose = 21;
  slot.ElementID = 99;
  slot.PercentValue = 0;
  common::images::RectList quality;
  quality.assign(imageQualityAreas.begin(), imageQualityAreas.end());
  // The quality areas are compared in rows counted from the bottom, so the rectangle is turned
  // first: with H 1000, y 100 and height 50 it starts at 850. The max keeps the result from going
  // negative when the rectangle reaches past the page. More than a tenth of its area inside
  // quality areas changes the diagnose from 21 to 33.
  const cv::Rect turned(r.x, std::max(H, r.y + r.height) - r.height - r.y, r.width, r.height);
  if (static_cast<double>(quality.IntersectionArea(turned)) > 0.1 * r.width * r.height) slot.ElementDiagnose = 33;
  r &= cv::Rect(0, 0, std::max(W, 0), std::max(H, 0));
  if (r.width == 0 || r.height == 0) r = cv::Rect();
  r.x = std::max(r.x, 4);
  r.y = std::max(r.y, 4);
  const BITMAPINFOHEADER* hdr =
      uvImageRef != nullptr && uvImageRef->bmi != nullptr ? &uvImageRef->bmi->bmiHeader : nullptr;
  const int32_t hw = hdr != nullptr ? hdr->biWidth : 0;
  const int32_t hh = hdr != nullptr ? std::abs(hdr->biHeight) : 0;
  cv::Mat crop;
  // The reference crop is cut while r still counts rows from the top, after the reference has been
  // brought to the size of the UV image, so that both crops show the same place. Without an
  // overlap the crop stays empty.
  if (!etalonShowImage.empty() && hw > 0 && hh > 0) {
    cv::Mat e;
    cv::resize(etalonShowImage, e, cv::Size(hw, hh));
    const cv::Rect inside = r & cv::Rect(0, 0, e.cols, e.rows);
    if (inside.area() > 0) crop = e(inside).clone();
  }
  // From here r counts rows from the bottom, as Area needs it. The call below turns it back for
  // the image crop, so row 850 from the step above becomes row 100 again when hh equals H.
  r.y = std::max(H, r.y + r.height) - r.height - r.y;
  if (r.y >= 0 && r.y + r.height > 0 && r.x >= 0 && r.x + r.width > 0)
    slot.Area = TRect{r.x, r.y, r.x + r.width, r.y + r.height};
  slot.LightIndex = kUvLight;
  SetResultImageAndCrop(crop, uvImageRef, cv::Rect(r.x, std::max(hh, r.y + r.height) - r.height - r.y, r.width, r.height),
                        &slot);
  return kPatternsOk;
}

// Adds one element for the whole page, and only if the run has no element yet. Result 1 with
// diagnose 1 says passed; result 2 with diagnose 0 says not checked.
int32_t CPatterns::addPageOkElement(bool notChecked) {
  if (elementsPresent) return kPatternsOk;
  const BITMAPINFOHEADER* hdr =
      uvImageRef != nullptr && uvImageRef->bmi != nullptr ? &uvImageRef->bmi->bmiHeader : nullptr;
  const int32_t W = hdr != nullptr ? hdr->biWidth : 0;
  const int32_t H = hdr != nullptr ? std::abs(hdr->biHeight) : 0;
  TAuthenticityImageElement& slot = elements[0];
  // Slot 0 may hold an element the run removed again; its data goes first.
  FreeAuthenticityElementData(slot);
  slot.ElementResult = notChecked ? 2 : 1;
  slot.ElementDiagnose = notChecked ? 0 : 1;
  slot.PercentValue = 0;
  slot.ElementType = 0;
  slot.ElementID = 99;
  const cv::Rect r(5, 5, W - 5, H - 5);
  cv::Mat crop;
  if (!etalonShowImage.empty() && W > 0 && H > 0) {
    cv::Mat e;
    cv::resize(etalonShowImage, e, cv::Size(W, H));
    const cv::Rect inside = r & cv::Rect(0, 0, W, H);
    if (inside.area() > 0) crop = e(inside).clone();
  }
  if (H > 0 && W > 0) slot.Area = TRect{5, 5, W, H};
  slot.LightIndex = kUvLight;
  SetResultImageAndCrop(crop, uvImageRef, r, &slot);
  patternCheck.Type = kCheckImagePattern;
  appendElement(&slot);
  ++elementCount;
  return kPatternsOk;
}

// Fills two lists at two scales: areas holds the pattern rectangles in page pixels, keyed by id,
// and clear holds the regions to blank in mask pixels. Description rectangles are taken as drawn
// at resolution 1000, so at 8000 an x of 50 becomes 400 in areas, and 200 in clear at the mask's
// 4000.
int32_t CPatterns::collectUvPatternAreas(cv::Size uvSize, int32_t resolution, std::vector<cv::Rect>& clear,
                                         std::map<int32_t, cv::Rect>& areas) {
  cv::Size maskSize;
  {
    LockedMaskLum data;
    maskSize = data->m_maskLum.size();
  }
  const cv::Rect maskRect(0, 0, maskSize.width, maskSize.height);
  for (const auto& [key, el] : description) {
    (void)key;
    // The first entry that lacks mode, light or rect ends the walk, so entries after it are not
    // read.
    if (!el.isObject() || el.empty() || !Member(el, "mode") || !Member(el, "light") || !Member(el, "rect")) break;
    const int32_t mode = IntMember(el, "mode");
    if ((mode != 2 && mode != 3 && mode != 11 && mode != 12) || IntMember(el, "light") != static_cast<int32_t>(kUvLight))
      continue;
    cv::Rect r = ReadRectFromJson(el, "rect");
    if (!SaneRect(r)) continue;
    if (r.width != 0 && r.height != 0 && resolution != 0) ScaleRect(r, static_cast<float>(resolution) / 1000.0f);
    const int32_t id = IntMember(el, "id");
    // emplace keeps the first rectangle if an id repeats. Later steps look the id up as a key of
    // description, so the two must agree for the mode and flags of an area to be found.
    areas.emplace(id, r & cv::Rect(0, 0, uvSize.width, uvSize.height));
    cv::Rect c;
    // Mode 12 blanks its own area, while the other modes blank only what a non-empty
    // "floatingRects" text names. A pattern with neither adds nothing to clear.
    if (mode == 12) {
      c = areas[id];
      if (c.height != 0 && resolution != 0) ScaleRect(c, 4000.0f / static_cast<float>(resolution));
    } else {
      const Json::Value* floating = Member(el, "floatingRects");
      if (floating != nullptr && floating->isString() && !floating->asString().empty()) {
        c = ReadRectFromJson(el, "floatingRects");
        if (!SaneRect(c)) c = cv::Rect();
        if (c.height != 0) c = cv::Rect(c.x * 4, c.y * 4, c.width * 4, c.height * 4);
      }
    }
    if (c.width == 0) continue;
    if (c.width != 0 && c.height != 0) clear.push_back(c & maskRect);
  }
  return kPatternsOk;
}

int32_t CPatterns::dropUnconfirmedElements(const std::map<int32_t, cv::Rect>& areas, const cv::Mat& cand,
                                           int32_t resolution) {
  // With fewer elements than taught areas nothing is removed. Otherwise an area is paired with the
  // first element that covers more than three quarters of it.
  if (patternCheck.Count < static_cast<int32_t>(areas.size())) return kPatternsOk;
  for (const auto& [id, R] : areas) {
    int32_t i = -1;
    for (int32_t k = 0; k < patternCheck.Count; ++k) {
      const cv::Rect a = AreaAsRect(ElementAt(patternCheck, k)->Area);
      if (static_cast<double>((a & R).area()) > 0.75 * R.width * R.height) {
        i = k;
        break;
      }
    }
    if (i < 0 || ElementAt(patternCheck, i)->LightIndex != kUvLight) continue;
    const TAuthenticityImageElement& e = *ElementAt(patternCheck, i);
    const auto found = description.find(id);
    const Json::Value desc = found != description.end() ? found->second : Json::Value();
    const int32_t h = std::abs(e.Area.bottom - e.Area.top);
    bool remove = false;
    if (IntMember(desc, "mode") == 3 && e.ElementResult != 1) {
      // The count is the live one, so a removal earlier in the loop matters: with 3 elements for 2
      // areas, removing one leaves 2 for 2, and a failed mode 3 element met after that stays.
      if (patternCheck.Count > 1 && patternCheck.Count == static_cast<int32_t>(areas.size())) continue;
      bool kept = false;
      // A failed mode 3 element stays only if some other element looks like its neighbour on the
      // same line: wider than tall, of similar height, with its top less than one height away, and
      // either passed or with diagnose 26.
      for (int32_t j = 0; j < patternCheck.Count && !kept; ++j) {
        if (j == i) continue;
        const TAuthenticityImageElement& o = *ElementAt(patternCheck, j);
        const int32_t hj = std::abs(o.Area.bottom - o.Area.top);
        kept = hj < std::abs(o.Area.right - o.Area.left) && std::abs(hj - h) < hj &&
               (o.ElementResult == 1 || o.ElementDiagnose == 26) && std::abs(o.Area.top - e.Area.top) < hj;
      }
      remove = !kept;
    } else if (e.ElementResult != 1 && BoolMember(desc, "degradation") && !BoolMember(desc, "criticalFlag", true)) {
      cv::Rect w = R;
      if (w.width != 0 && w.height != 0 && resolution != 0) ScaleRect(w, 4000.0f / static_cast<float>(resolution));
      // The area counts rows from the bottom and cand from the top, hence the turn. The element is
      // removed if under 3 percent of the region is set, for example fewer than 300 of 10000
      // pixels; an empty cut removes nothing.
      w.y = cand.rows - w.y - w.height;
      const cv::Rect cut = w & cv::Rect(0, 0, cand.cols, cand.rows);
      const int64_t set = cut.area() > 0 ? CountSet(cand(cut)) : 0;
      remove = 0.03 * cut.area() > static_cast<double>(set);
    }
    if (remove) {
      patternCheck.RemoveAt(i);
      // Clearing the flag lets addPageOkElement add its page element later, which it refuses while
      // elements are present.
      if (patternCheck.Count == 0) elementsPresent = false;
    }
  }
  return kPatternsOk;
}

// Takes candidates at resolution 4000 and replaces them with the survivors in page pixels, so the
// caller must not scale them to the page again. A candidate passes through the colour and contrast
// test, the taught areas, the existing elements and finally the similarity to the reference.
int32_t CPatterns::screenFalseLuminescenceCandidates(std::vector<cv::Rect>& candidates,
                                                     const std::map<int32_t, cv::Rect>& areas, const cv::Mat& uv,
                                                     const cv::Mat& etalon, int32_t res, const cv::Mat& sat,
                                                     int32_t strict, float limit) {
  const float B = 8000.0f / static_cast<float>(res);
  // Distance within which rectangles count as near: 16 pixels at resolution 8000.
  const double C = res * 2.0 / 1000.0;
  const cv::Scalar mean = cv::mean(uv);
  const cv::Rect page(0, 0, uv.cols, uv.rows);
  const auto blank = description.find(99);
  const Json::Value blankDesc = blank != description.end() ? blank->second : Json::Value();
  std::vector<cv::Rect> kept;
  auto similarity = [&](cv::Rect at, int32_t channel) {
    float s = 0.0f;
    // A place that cannot be compared keeps similarity 0, which counts as unlike the reference and
    // so leaves the candidate standing.
    if (!etalon.empty() && (at & page).area() > 0) CropPairSimilarity(etalon, uv, at, channel, s, B);
    return s;
  };
  for (cv::Rect q : candidates) {
    ScaleRect(q, static_cast<float>(res) / 4000.0f);
    q &= page;
    if (q.width <= 0 || q.height <= 0) continue;
    // Bright means that more than a thousandth of the candidate is set in sat, so 100 by 50 pixels
    // need at least 6. It applies only if the blank description does not report haveBlueObj, and
    // it switches off the excuses by taught area below.
    const bool bright = IntMember(blankDesc, "haveBlueObj") == 0 && !sat.empty() &&
                        CountSet(sat(q & cv::Rect(0, 0, sat.cols, sat.rows))) > (q.width * q.height) / 1000;
    const int32_t strictQ = bright ? 1 : strict;
    const int32_t v = DominantColourChannel(uv(q), mean);
    // A candidate without a leading colour must at least show contrast on the page or in the
    // reference; a flat patch in both is dropped.
    if (v == 1 && !bright) {
      const cv::Rect e = q & cv::Rect(0, 0, etalon.cols, etalon.rows);
      const bool range = (e.area() > 0 && HasDynamicRange(etalon(e), 1)) || HasDynamicRange(uv(q), 1);
      if (!range) continue;
    }
    bool dropped = false;
    if (strictQ == 0) {
      for (const auto& [id, R] : areas) {
        cv::Rect r2(R.x, std::max(uv.rows, R.y + R.height) - R.height - R.y, R.width, R.height);
        const auto found = description.find(id);
        const Json::Value desc = found != description.end() ? found->second : Json::Value();
        if (IntMember(desc, "mode") == 12) {
          // For mode 12 the whole page width counts, one area height above and below included: a
          // height of 40 at row 300 excuses anything touching rows 260 to 379.
          const cv::Rect band(0, r2.y - R.height, uv.cols, 3 * R.height);
          if ((q & band).area() > 0) {
            dropped = true;
            break;
          }
        }
        r2 += getPatternLayerShift(desc);
        r2 &= cv::Rect(0, 0, etalon.cols, etalon.rows);
        // U stays 1 unless the candidate lies at least a fifth inside the area. For a small
        // overlap the colour part of the later test is therefore met, and size alone decides; for
        // a large one, reaching that test means that the colours differ.
        int32_t U = 1;
        if ((q & r2).area() >= (q.width * q.height) / 5) {
          if (v == 1) {
            dropped = true;
            break;
          }
          U = DominantColourChannel(etalon(r2), mean);
          if (U == v || U == 1) {
            dropped = true;
            break;
          }
        }
        if (MergeRectsIfNear(r2, q, C) == 1) {
          if (IntMember(desc, "mode") == 3 || (q.area() < r2.area() / 20 && (U == v || v == 1 || U == 1))) {
            dropped = true;
            break;
          }
          const float s = similarity(r2, v);
          // Explained if the two pages look alike around the area, measured in the candidate's own
          // colour channel.
          if (s > 0.7f || s > limit) {
            dropped = true;
            break;
          }
        }
      }
    }
    if (dropped) continue;
    for (int32_t k = 0; k < patternCheck.Count && !dropped; ++k) {
      TAuthenticityImageElement& e = *ElementAt(patternCheck, k);
      if (e.LightIndex != kUvLight) continue;
      cv::Rect a(e.Area.left, std::max(uv.rows, e.Area.bottom) - e.Area.bottom, e.Area.right - e.Area.left,
                 e.Area.bottom - e.Area.top);
      if (MergeRectsIfNear(a, q, 1.0) == 1 && e.ElementDiagnose == 21) {
        e.Area = TRect{a.x, a.y, a.x + a.width, a.y + a.height};
        dropped = true;
      }
    }
    if (dropped) continue;
    const float s = similarity(q, v);
    // A bright candidate has to resemble the reference much more closely to be dismissed: with a
    // limit of 0.7, a similarity of 0.8 drops an ordinary one but keeps a bright one.
    if (!(s < limit || (bright && s < 0.95f))) continue;
    bool merged = false;
    for (cv::Rect& k : kept)
      if (MergeRectsIfNear(k, q, C) == 1) {
        merged = true;
        break;
      }
    if (!merged) kept.push_back(q);
  }
  candidates = kept;
  return kPatternsOk;
}

int32_t CPatterns::checkFalseLuminescence(const cv::Mat& uv, const cv::Mat& dark, int32_t resolution,
                                          common::log::function_scope& log) {
  const auto blank = description.find(99);
  // Without description entry 99 the check adds no element at all, unlike the skip below, which
  // still reports the page.
  if (blank == description.end()) return kPatternsOk;
  log.log("check False Luminescence  START");
  const Json::Value& b = blank->second;
  const Json::Value* check = Member(b, "checkFalseLum");
  // Only a missing checkFalseLum or the JSON value false skips the check here; a numeric 0 does
  // not.
  const bool skip = check == nullptr || (check->isBool() && !check->asBool()) ||
                    (safeMode && !BoolMember(safeModeSettings, "Patterns_falseLum")) ||
                    IsTrueValue(b, "wholePageLum");
  if (skip) {
    // Safe mode leaves the check out: the page is reported not checked,
    // never passed.
    const bool safeSkip = safeMode && !BoolMember(safeModeSettings, "Patterns_falseLum");
    if (safeSkip) log.log("Safe mode: false luminescence not checked");
    addPageOkElement(safeSkip);
    log.log("check False Luminescence  FINISH");
    return kPatternsOk;
  }
  cv::Mat mask;
  {
    LockedMaskLum data;
    mask = data->m_maskLum.clone();
  }
  if (uv.empty() || mask.empty() || shapeEtalonImage.empty() || resolution <= 0) return kPatternsMissingInput;
  if (etalonShowImage.empty()) etalonShowImage = shapeEtalonImage.clone();
  // A copy, because prepareUvForMask rescales the rectangle it is given.
  cv::Rect photo = portraitRect;
  cv::Point2f shift;
  const cv::Mat page = prepareUvForMask(uv, dark, resolution, photo, &shift);
  cv::Mat ref, cand, extra;
  const int32_t compared = binarizeSampleForMask(page, resolution, ref, cand, extra);
  if (compared != kPatternsOk) return compared;
  std::map<int32_t, cv::Rect> areas;
  std::vector<cv::Rect> clear;
  collectUvPatternAreas(uv.size(), resolution, clear, areas);
  // Has to run while cand still holds everything binarised from the page, since it counts the set
  // pixels under an area, and before the screening, which looks at the remaining elements.
  dropUnconfirmedElements(areas, cand, resolution);
  bool fewSamples = false;
  for (const auto& [id, el] : description) {
    (void)id;
    const int32_t n = IntMember(el, "totalNsamples");
    // One entry with 1 to 9 samples is enough; an absent or zero count does not make the statistic
    // small.
    if (n != 0 && n < 10) {
      fewSamples = true;
      break;
    }
  }
  if (SubtractMaskAndExcludeRects(cand, clear, ref, fewSamples) != 0) return kPatternsMaskStepFailed;
  if (!cand.empty() && cand.type() == CV_8UC1) {
    cv::Mat closed;
    if (MorphClose(cand, closed, cv::MORPH_CROSS, cv::Size(1, 1)) == 0) cand = closed;
  }
  int32_t strict = 0;
  if (!BoolMember(b, "haveBlueObj")) {
    log.log("HAVE NO BLUE OBJ IN STAT");
    const int64_t n = CountSet(extra);
    // If over 0.6 percent of extra is set, 1050 of 175000 pixels for instance, its pixels become
    // candidates too and strict stops taught areas from excusing them.
    if (n > static_cast<int64_t>(static_cast<double>(extra.total()) * 0.6 / 100.0)) {
      strict = 1;
      if (!extra.empty() && !cand.empty() && extra.size() == cand.size()) cv::bitwise_or(cand, extra, cand);
    }
  }
  const cv::Rect candRect(0, 0, cand.cols, cand.rows);
  for (cv::Rect s : securityRects) {
    if (s.width == 0 || s.height == 0) continue;
    ScaleRect(s, 4000.0f / static_cast<float>(resolution));
    s &= candRect;
    if (s.area() > 0) cand(s).setTo(0);
  }
  // These regions were already passed to the mask step, but the bitwise_or above can set pixels in
  // them again, so they are blanked once more.
  for (const cv::Rect& c : clear) {
    const cv::Rect s = c & candRect;
    if (s.area() > 0) cand(s).setTo(0);
  }
  std::vector<cv::Rect> objects;
  bool found = false;
  // The smallest object is a 4000th of the mask, 43 pixels for 175000. The check after merging
  // asks for four times that share.
  if (CollectObjectRects(cand, objects, static_cast<int32_t>(static_cast<double>(ref.total()) * 0.0005 * 0.5)) != 0)
    return kPatternsMaskStepFailed;
  if (!objects.empty()) {
    const cv::Rect maskRect(0, 0, mask.cols, mask.rows);
    for (cv::Rect& o : objects) {
      o.x = static_cast<int32_t>(o.x + shift.x);
      o.y = static_cast<int32_t>(o.y + shift.y);
      o &= maskRect;
    }
    cv::Mat etalon;
    cv::resize(shapeEtalonImage, etalon, uv.size());
    cv::Mat sat;
    ConvertToGrayChannel(uv, sat, 4);
    if (!sat.empty()) {
      cv::threshold(sat, sat, 250, 255, cv::THRESH_BINARY);
      FillBorderBand(sat, false, false);
    }
    screenFalseLuminescenceCandidates(objects, areas, uv, etalon, resolution, sat, strict, 0.7f);
    if (!objects.empty()) {
      MergeNearRects(objects, static_cast<int32_t>(resolution * 10 / 1000));
      const auto minPix = static_cast<int64_t>(static_cast<double>(ref.total()) * 0.0005 * 2);
      std::vector<cv::Rect> confirmed;
      // Merging can join rectangles across empty space, so the pixels inside the result are
      // counted again, back at mask scale.
      for (const cv::Rect& o : objects) {
        cv::Rect w = o;
        ScaleRect(w, 4000.0f / static_cast<float>(resolution));
        w &= candRect;
        if (w.area() > 0 && CountSet(cand(w)) >= minPix) confirmed.push_back(o);
      }
      objects = confirmed;
      found = !objects.empty();
    }
  }
  if (!found) {
    log.log("check False Luminescence  FINISH, objects not found");
    addPageOkElement();
    return kPatternsOk;
  }
  // Taken by value because filling the slot alters the rectangle. Objects beyond the last free
  // slot are not reported.
  for (cv::Rect o : objects) {
    if (elementCount >= kSlotCount) break;
    log.log("Check False Luminescence: FAKE OBJECT!!!");
    TAuthenticityImageElement& slot = elements[static_cast<size_t>(elementCount)];
    fillFalseLuminescenceElement(o, uv.size(), slot);
    appendElement(&slot);
    ++elementCount;
  }
  log.log("Check False Luminescence  FINISH");
  return kPatternsOk;
}

}  // namespace patterns
