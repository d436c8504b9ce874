// The walk of the key-point manager over the taught fixed and floating
// patterns of a document: each pattern's page image, search area, field
// exclusions and black-object mask, the key-point check, and the placement
// of the result on the page.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <utility>

#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/FieldExclusionRects.h"
#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/PatternWalk.h"
#include "authenticity/patterns/CellGrid.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "common/images/rect_list.h"
#include "dochelpers/imageops/Colour.h"
#include "results/records/authenticity_records.h"

namespace keypoints {
namespace {

constexpr uint32_t kUvLight = 128;
constexpr uint32_t kWhiteLight = 6;
constexpr uint32_t kIrLight = 24;
constexpr int32_t kPortraitArea = 210;

// A non-object gives null here because jsoncpp's find accepts nothing but an object or null value.
// A member that is present but holds null still returns a pointer, so it counts as present.
const Json::Value* Member(const Json::Value& desc, const char* key) {
  return desc.isObject() ? desc.find(key, key + std::strlen(key)) : nullptr;
}

// A missing member, a string, a non-finite number or one too large gives the fallback. Booleans
// become 0 or 1, fractions are cut towards zero (2.9 gives 2), and an unsigned 3000000000 is
// capped at 2147483647.
int32_t IntOf(const Json::Value& desc, const char* key, int32_t fallback = 0) {
  const Json::Value* v = Member(desc, key);
  if (v == nullptr) return fallback;
  if (v->isBool()) return v->asBool() ? 1 : 0;
  if (v->isInt()) return v->asInt();
  if (v->isUInt()) return static_cast<int32_t>(std::min<uint32_t>(v->asUInt(), 2147483647u));
  if (v->isDouble() && std::isfinite(v->asDouble()) && std::fabs(v->asDouble()) < 2e9)
    return static_cast<int32_t>(v->asDouble());
  return fallback;
}

// Nothing but a JSON true counts: a missing key, 1 or "true" all read as false, which in safe mode
// means the light stays switched off.
bool BoolOf(const Json::Value& settings, const char* key) {
  const Json::Value* v = Member(settings, key);
  return v != nullptr && v->isBool() && v->asBool();
}

// The four values are rounded separately, halves away from zero, so the far edge can differ from
// the rounded far edge of the source. With k = 1.5, x = 1 and width = 1 both become 2, which ends
// at 4 and not at 3.
cv::Rect ScaledRound(const cv::Rect& r, double k) {
  return {static_cast<int32_t>(std::roundf(static_cast<float>(r.x * k))),
          static_cast<int32_t>(std::roundf(static_cast<float>(r.y * k))),
          static_cast<int32_t>(std::roundf(static_cast<float>(r.width * k))),
          static_cast<int32_t>(std::roundf(static_cast<float>(r.height * k)))};
}

cv::Point ResolutionPair(const TRawImageContainer* raw) {
  if (raw == nullptr || raw->bmi == nullptr) return {0, 0};
  return {raw->bmi->bmiHeader.biXPelsPerMeter, raw->bmi->bmiHeader.biYPelsPerMeter};
}

}  // namespace

// Resolutions are in pixels per metre. Values between the bands, such as 12000, and those below
// 7201 give 0, which MergePatternDpi leaves without effect.
int32_t PatternDpiBand(int32_t resolution) {
  if (resolution >= 9001 && resolution <= 10599) return 1;
  if (resolution >= 7201 && resolution <= 8799) return 2;
  if (resolution >= 15001 && resolution <= 16599) return 3;
  if (resolution > 16600) return 4;
  return 0;
}

// Folds the band b of one more page into the stored code s. A stored 0 takes the band as it is,
// and bands 0 and 4 leave any other code alone. Example: 1 with band 2 gives 7, then 7 with band 3
// gives 5, and row 5 maps to itself, so the code stays there.
int32_t MergePatternDpi(int32_t s, int32_t b) {
  if (s == 0) return b;
  if (b < 1 || b > 3 || s > 8) return s;
  // Rows: stored 1..8 (3 and 4 share a row); columns: band 1..3.
  static const int32_t kMerge[8][3] = {{1, 7, 8}, {7, 2, 6}, {8, 6, 3}, {8, 6, 4}, {5, 5, 5},
                                       {5, 6, 6}, {7, 7, 5}, {8, 5, 8}};
  // Must come before the table access, since s - 1 is the row index; zero and codes above 8 have
  // already returned.
  if (s < 0) return s;
  return kMerge[s - 1][b - 1];
}

// An exact half goes down, unlike in ScaledRound: 2.5 gives 2, 2.6 gives 3 and -2.5 gives -3.
int32_t RoundShift(float value) {
  const float f = std::floor(value);
  return static_cast<int32_t>(value > f + 0.5f ? f + 1.0f : f);
}

// Each element is freed once, because WalkElement cannot be copied. This also covers the temporary
// twin element in checkPatterns.
CKeyPointsManager::WalkElement::~WalkElement() { FreeAuthenticityElementData(element); }

// Pointers handed out by an earlier checkPatterns dangle after this. The bind layers go too, so
// readLayerShift yields (0, 0) until they are filled again. The taught descriptions and
// m_templates are not touched here.
void CKeyPointsManager::resetWalk() {
  m_resultElements.clear();
  m_pageImage.release();
  m_workImage.release();
  m_pageRaw = nullptr;
  m_teachPageImages.clear();
  m_previewEtalons.clear();
  m_whiteTwin.release();
  m_bindLayers.clear();
  m_layerShift = {0, 0};
  m_extraObjectsFlag = m_glareFlag = m_colourValid = false;
  m_docWholePageLum = m_wholePageLumFound = m_torchMode = m_lenientMode = false;
  m_patternsOVI.reset();
}

void CKeyPointsManager::readLayerShift(int32_t id) {
  m_layerShift = {0, 0};
  // Reading through the const operator keeps an unknown id from being inserted into the map as a
  // null member.
  const Json::Value& desc = std::as_const(m_patternParams)[std::to_string(id)];
  if (Member(desc, "layer") == nullptr) return;
  const int32_t layer = IntOf(desc, "layer");
  if (layer < 0 || layer > 3 || layer >= static_cast<int32_t>(m_bindLayers.size())) return;
  const std::vector<cv::Point3f>& shifts = m_bindLayers[static_cast<size_t>(layer)];
  // Written as a negated comparison so that a NaN confidence is refused as well.
  if (shifts.empty() || !(shifts.front().z > 0.8f)) return;
  m_layerShift = {static_cast<int32_t>(shifts.front().x), static_cast<int32_t>(shifts.front().y)};
}

// Works in millimetres of the description and turns them into page pixels late, unless "hdPattern"
// is present, in which case the rectangle is taken as pixels. The verdict must already be in the
// element, because it decides whether the layer shift applies and whether glare overrides it.
int32_t CKeyPointsManager::placeResult(TAuthenticityImageElement& element, cv::Point2f shift, const Json::Value& desc) {
  // Result and diagnose both zero mean that no check wrote a verdict.
  if (element.ElementResult == 0 && element.ElementDiagnose == 0) return -1;
  const bool hd = Member(desc, "hdPattern") != nullptr;
  const double res = m_imageResolution;
  const double perMm = res / 1000.0;
  const int32_t id = IntOf(desc, "id");
  const uint32_t light = static_cast<uint32_t>(IntOf(desc, "light"));
  const double pageMm = perMm > 0 ? m_pageImage.rows / perMm : 0.0;
  const double pageHeight = hd ? m_pageImage.rows : pageMm;
  const cv::Rect r = patterns::ReadRectFromJson(desc, "rect");
  double y = r.y;
  const auto teach = m_teachPageImages.find(id);
  // Keeps the pattern's distance from the far edge of the page it was taught on. With 800 taught
  // rows (100 units) and y = 30 that distance is 70, so on a page of 120 mm y becomes 50.
  if (light == kUvLight && teach != m_teachPageImages.end()) y = pageMm - (teach->second.rows / 8.0 - r.y);
  const int32_t sx = RoundShift(shift.x);
  const int32_t sy = RoundShift(shift.y);
  const bool moved = sx != 0 || sy != 0;
  const bool floating = IntOf(desc, "staticFlag") == 0;
  const Json::Value* floatingRects = Member(desc, "floatingRects");
  const bool hasFloating = floatingRects != nullptr && floatingRects->isString() && !floatingRects->asString().empty();
  double x = 0.0;
  // For a floating pattern that was found somewhere, the shift is the position itself, counted
  // from the floating area if there is one; the stored rectangle then gives just the size. In the
  // other branch the shift is a correction to the stored place.
  if (floating && moved) {
    if (hasFloating) {
      int32_t q[4];
      patterns::readIntQuadFromJson(desc, "floatingRects", q);
      cv::Rect f(q[0], q[1], q[2] - q[0], q[3] - q[1]);
      // The 64-bit product avoids overflow. An area without extent is replaced by one as high as
      // the working image, so y starts near 0 when that image is as high as the page.
      if (static_cast<int64_t>(f.width) * f.height == 0)
        f = cv::Rect(0, 0, 0, static_cast<int32_t>(hd ? m_workImage.rows : (perMm > 0 ? m_workImage.rows / perMm : 0)));
      x = f.x + sx;
      y = std::max(pageHeight - f.y - f.height, 0.0) + sy;
    } else {
      x = sx;
      y = sy;
    }
  } else {
    x = r.x + sx;
    // The sign is opposite to that of x because y is turned over just below for descriptions in
    // millimetres.
    y = y - sy;
  }
  double width = r.width;
  const double height = r.height;
  if (!(floating && moved) && !hd) {
    // Turns y over within the page: 125 mm of page, height 20 and y = 30 give 75. The maximum
    // keeps a rectangle that overruns the page at 0 and not below it.
    y = std::max(pageMm, std::rint(height) + std::rint(y)) - std::rint(height) - std::rint(y);
    x = std::rint(x);
    width = std::rint(width);
  }
  cv::Rect placed(static_cast<int32_t>(std::rint(x)), static_cast<int32_t>(std::rint(y)),
                  static_cast<int32_t>(std::rint(width)), static_cast<int32_t>(std::rint(height)));
  if (!hd && placed.width != 0 && placed.height != 0) placed = ScaledRound(placed, perMm);
  // A found pattern with a measured shift already has its true place, so adding the layer's shift
  // would move it twice.
  if (!(element.ElementResult == 1 && moved)) {
    placed.x += m_layerShift.x;
    placed.y -= m_layerShift.y;
  }
  placed &= cv::Rect(0, 0, m_pageImage.cols, m_pageImage.rows);
  cv::Rect area = placed;
  // From here `placed` stays in image rows for the cut while `area` runs the other way. At 8
  // pixels per mm on 1000 rows, placed.y = 600 with height 160 gives area.y = 240.
  if (!hd) area.y = m_pageImage.rows - placed.y - placed.height;
  // A rectangle clipped to nothing has x + width = 0 and leaves Area as it was. The width is cut
  // down to a multiple of 4, so 103 becomes 100.
  if (area.x >= 0 && area.y >= 0 && area.x + area.width > 0 && area.y + area.height > 0)
    element.Area = TRect{area.x, area.y, area.x + area.width / 4 * 4, area.y + area.height};
  // Brings the listed rectangles from the working scale to page pixels, relative to Area, so Area
  // has to be set first. With a pattern resolution of 6000 on a 12000 page k is 0.5, and left = 50
  // becomes Area.left + 100. The k > 0 test prevents a division by zero when "resolution" is
  // missing.
  if (element.AreaList != nullptr && element.AreaList->List != nullptr && res > 0) {
    const double k = IntOf(desc, "resolution") / res;
    for (int32_t i = 0; k > 0 && i < element.AreaList->Count; ++i) {
      TRect& a = element.AreaList->List[i];
      a = TRect{static_cast<int32_t>(a.left / k) + element.Area.left, static_cast<int32_t>(a.top / k) + element.Area.top,
                static_cast<int32_t>(a.right / k) + element.Area.left,
                static_cast<int32_t>(a.bottom / k) + element.Area.top};
    }
  }
  element.LightIndex = light;
  // Glare replaces just the results 0 and 2, so a found pattern survives it; a page that
  // luminesces as a whole overrides every result.
  if (light == kUvLight &&
      ((m_glareFlag && (element.ElementResult == 0 || element.ElementResult == 2)) || m_wholePageLumFound)) {
    element.PercentValue = 0;
    element.ElementResult = 0;
    element.ElementDiagnose = 33;
  }
  if (element.HasImage()) return 0;
  cv::Rect cutArea = placed;
  if (hasFloating) {
    int32_t q[4];
    patterns::readIntQuadFromJson(desc, "floatingRects", q);
    // A zero right edge selects the whole working image. Otherwise the area is turned over and
    // scaled: {10, 20, 60, 50} on a 125 mm page at 8 pixels per mm gives x 80, y 600, width 400,
    // height 240.
    if (q[2] == 0) {
      cutArea = cv::Rect(0, 0, m_workImage.cols, m_workImage.rows);
    } else {
      cv::Rect mm(q[0], static_cast<int32_t>(pageMm - q[3]), q[2] - q[0], std::abs(q[1] - q[3]));
      if (q[0] != q[2] && mm.height != 0) mm = ScaledRound(mm, perMm);
      cutArea = mm;
    }
    cutArea &= cv::Rect(0, 0, m_workImage.cols, m_workImage.rows);
    cutArea.width = cutArea.width / 4 * 4;
  }
  // The element is dropped from the report here although its area and verdict are already written.
  if (cutArea.height == 1) return -1;
  const auto preview = m_previewEtalons.find(id);
  const auto etalon = m_templates.find(id);
  cv::Mat cut;
  // The second clipping is needed because the area may have been clipped to the working image, and
  // OpenCV throws for a region outside the matrix. The clone makes the cut independent of the
  // page's pixels.
  if (cutArea.area() > 0 && !m_pageImage.empty()) cut = m_pageImage(cutArea & cv::Rect(0, 0, m_pageImage.cols, m_pageImage.rows)).clone();
  cv::Mat reference;
  // A filled preview wins over the template; an empty preview entry falls back to it.
  if (preview != m_previewEtalons.end() && !preview->second.empty()) reference = preview->second.clone();
  else if (etalon != m_templates.end()) reference = etalon->second.clone();
  if (preview != m_previewEtalons.end() && preview->second.empty() && cut.empty() &&
      (etalon == m_templates.end() || etalon->second.empty()))
    return -1;
  // Without a reference entry or a cut the element is still reported, just without images.
  if ((preview == m_previewEtalons.end() && etalon == m_templates.end()) || cut.empty()) return 0;
  patterns::SetResultImagePair(reference, cut, ResolutionPair(m_pageRaw), &element);
  return 0;
}

// Every pattern goes through the same order: description tests, page image, search area,
// exclusions and masks, ink check, then either the update or the key-point check with placement. A
// `continue` skips one pattern, while a negative return ends the walk and leaves the elements
// appended so far in `out`.
int32_t CKeyPointsManager::checkPatterns(const TResultContainerList* list,
                                         std::vector<TAuthenticityImageElement*>& out) {
  if (list == nullptr || list->Count == 0) return -2;
  common::images::RectList quality;
  quality.FromResultList(list);
  m_imageQualityAreas.assign(quality.begin(), quality.end());
  std::vector<int32_t> ids;
  for (const std::string& key : m_patternParams.getMemberNames()) {
    char* end = nullptr;
    const long id = std::strtol(key.c_str(), &end, 10);
    if (end != key.c_str() && *end == '\0' && id >= INT32_MIN && id <= INT32_MAX) ids.push_back(static_cast<int32_t>(id));
  }
  // Member names come in string order, where "10" precedes "9", so the numeric order has to be
  // made here.
  std::sort(ids.begin(), ids.end());
  m_resultElements.clear();
  // One element per id is made in advance, so index i serves both lists. Holding them by pointer
  // keeps the addresses in `out` stable.
  for (size_t i = 0; i < ids.size(); ++i) m_resultElements.push_back(std::make_unique<WalkElement>());
  for (size_t i = 0; i < ids.size(); ++i) {
    // A copy: the checks called below may store parameter objects of their own.
    const std::string key = std::to_string(ids[i]);
    Json::Value desc = std::as_const(m_patternParams)[key];
    TAuthenticityImageElement& element = m_resultElements[i]->element;
    bool complete = true;
    for (const char* key : {"id", "light", "resolution", "channel", "rect"}) complete = complete && Member(desc, key);
    if (!complete) continue;
    const cv::Rect place = patterns::ReadRectFromJson(desc, "rect");
    // A stored place beyond any page is skipped like an incomplete
    // description, before anything is scaled by it.
    bool sane = true;
    for (int32_t v : {place.x, place.y, place.width, place.height}) sane = sane && v >= -1000000 && v <= 1000000;
    if (!sane) continue;
    const int32_t id = IntOf(desc, "id");
    const int32_t r = IntOf(desc, "resolution");
    if (r < 1) return -1;
    const auto light = static_cast<uint32_t>(IntOf(desc, "light"));
    if (m_safeMode && ((light == kIrLight && !BoolOf(m_safeModeSettings, "Patterns_ir")) ||
                       (light == kWhiteLight && !BoolOf(m_safeModeSettings, "Patterns_white"))))
      continue;
    // Has to run while m_patternParams still holds the descriptions, as the map is swapped out
    // further down.
    readLayerShift(id);
    const bool ink = IntOf(desc, "mode") == 10;
    m_patternsOVI.m_runsOnWhite = false;
    TRawImageContainer* raw = nullptr;
    cv::Mat page;
    int32_t pageResolution = 0;
    if (patterns::GetImageByLight(list, light, &raw, page, pageResolution) != 0 || page.empty()) {
      if (!ink || patterns::GetImageByLight(list, kWhiteLight, &raw, page, pageResolution) != 0 || page.empty())
        continue;
      // The ink is checked on the white page; its etalon search decides.
      m_patternsOVI.m_runsOnWhite = true;
      if (!m_updateTeach) {
        // Both copies are changed because desc is read again from the map after the ink check,
        // which would bring the old value back.
        desc["templateMatching"] = false;
        m_patternParams[key]["templateMatching"] = false;
      }
    }
    if (pageResolution < 101) return -2;
    m_pageImage = page;
    m_workImage = page;
    m_pageRaw = raw;
    m_imageResolution = pageResolution;
    m_currentLight = light;
    cv::Rect search;
    cv::Mat prepared;
    if (preparePatternImage(desc, search, prepared) != 0 || prepared.empty()) continue;
    // Leaves the current pattern's colour as the sole sample; colours of earlier patterns would
    // otherwise mix into the check.
    m_sampleColors.clear();
    addSampleColor(id, m_patternColour, m_colourValid);
    m_templateMatching.torchMark = m_torchMode;
    m_relaxedMode = m_lenientMode;
    // Factor from page pixels to the working scale: 6000 over 12000 gives 0.5. The text and
    // graphic rectangles are collected with it, and `p` is the search area brought to the same
    // scale for clipping.
    const double k = static_cast<double>(r) / pageResolution;
    std::vector<cv::Rect> textRects, graphicRects;
    std::vector<int32_t> graphicTypes;
    collectTextFieldRects(list, static_cast<float>(k), page.size(), textRects);
    collectGraphicFieldRects(list, static_cast<float>(k), page.size(), graphicRects, graphicTypes);
    const cv::Rect p = (search.width != 0 && search.height != 0) ? ScaledRound(search, k) : search;
    patterns::clipRectsToRect(textRects, p);
    m_textFieldRects = textRects;
    addExcludedRects(id, graphicRects);
    std::vector<cv::Rect> portraits;
    for (size_t g = 0; g < graphicRects.size(); ++g)
      if (graphicTypes[g] == kPortraitArea) portraits.push_back(graphicRects[g]);
    // A twin left from an earlier pattern would trigger the second check below for a pattern it
    // does not belong to.
    m_whiteTwin.release();
    cv::Mat blackMask;
    if (light == kUvLight) {
      const cv::Rect u = ScaledRound(patterns::ReadRectFromJson(desc, "rect"), pageResolution / 1000.0);
      if (m_torchMode) {
        if (prepareWhitePattern(list, u, k, m_whiteTwin) != 0) continue;
      } else {
        int32_t code = BlackObjDetection(list, portraits, u, k, blackMask);
        // Without an infrared image no black-object mask can be made, so the white image is
        // prepared for a comparison instead. Any other non-zero code skips the pattern. Torch mode
        // goes straight to the white image.
        if (code == m_irMissingCode) code = prepareWhitePattern(list, u, k, m_whiteTwin);
        if (code != 0) continue;
      }
    }
    const auto etalon = m_templates.find(id);
    if (etalon == m_templates.end()) continue;
    cv::Mat patternImage;
    ConvertToGrayChannel(etalon->second, patternImage, IntOf(desc, "channel"));
    if (patternImage.type() == CV_8UC1) m_etalonImage = patternImage;
    // Other lights must drop the mask, or that of the previous ultraviolet pattern would stay in
    // force.
    if (light == kUvLight) m_keyPointMask = blackMask;
    else m_keyPointMask.release();
    // 1 means that the ink raises no objection; any other code overrides the key-point verdict
    // after the check.
    int32_t oviCode = 1;
    if (ink) {
      if (checkOviPattern(list, id, m_etalonImage, element, oviCode) != 0) {
        m_patternsOVI.m_runsOnWhite = false;
        continue;
      }
      // The update run may have widened the ink limits.
      desc = std::as_const(m_patternParams)[key];
      if (IntOf(desc, "templateMatching") == 0 && m_patternsOVI.m_colourPercent != 0) {
        if (m_patternsOVI.m_colourPercent <= 100) element.PercentValue = static_cast<uint32_t>(m_patternsOVI.m_colourPercent);
        element.ElementResult = 1;
        element.ElementDiagnose = static_cast<uint16_t>(oviCode);
      }
    }
    // The checks below empty the manager's pattern map; the walk keeps it.
    Json::Value kept;
    if (m_updateTeach) {
      // A missing "patternDpi" counts as 3. A stored 1 on a page of 8000 pixels per metre (band 2)
      // becomes 7.
      desc["patternDpi"] = MergePatternDpi(IntOf(desc, "patternDpi", 3), PatternDpiBand(pageResolution));
      kept.swap(m_patternParams);
      updateTeach(desc, prepared);
      m_patternParams.swap(kept);
      // The widened description is stored after the swap back; written before it, it would end up
      // in the map that is thrown away.
      m_patternParams[key] = desc;
      m_patternsOVI.m_runsOnWhite = false;
      continue;
    }
    std::vector<cv::Rect> security;
    for (const cv::Rect& s : m_securityRects) {
      const cv::Rect o = s & search;
      // Moves the overlap into the coordinates of the prepared image. With the search corner at
      // (100, 200) and k = 0.5, a rectangle at (140, 220) of 40 x 20 becomes (20, 10) of 20 x 10.
      if (o.area() > 0) security.push_back(ScaledRound(o - search.tl(), k));
    }
    kept.swap(m_patternParams);
    // An ink pattern without a key-point reference keeps the ink verdict.
    const uint16_t inkResult = element.ElementResult, inkDiagnose = element.ElementDiagnose;
    if (process(desc, prepared, security, element) != 0 && ink) {
      element.ElementResult = inkResult;
      element.ElementDiagnose = inkDiagnose;
    }
    // The twin check below runs process again, which may overwrite the shift, so the first result
    // is kept for placeResult.
    const cv::Point2f found(m_shiftX, m_shiftY);
    // Below the limit, the pattern is also checked on the white image. With the default drop of
    // 25, scores of 70 and 40 set diagnose 5, while 70 and 50 leave the verdict alone. The signed
    // 64-bit difference keeps a higher twin score from wrapping around.
    if (light == kUvLight && !m_whiteTwin.empty() && element.PercentValue < static_cast<uint32_t>(m_uvPercentLimit)) {
      WalkElement twin;
      process(desc, m_whiteTwin, security, twin.element);
      if (static_cast<int64_t>(element.PercentValue) - static_cast<int64_t>(twin.element.PercentValue) >=
          m_uvPercentDrop) {
        element.ElementResult = 0;
        element.ElementDiagnose = 5;
      }
    }
    m_patternParams.swap(kept);
    m_shiftX = found.x;
    m_shiftY = found.y;
    if (oviCode != 1) {
      // Under image-quality areas the ink cannot be judged.
      cv::Rect turned = search;
      // Turns the search area over to compare it with the quality areas: y = 200 and height 100 on
      // 1000 rows give 700. For an area of 200 x 100 more than 2000 covered pixels yield diagnose
      // 33; overlapping quality areas count more than once.
      turned.y = std::max(m_workImage.rows, search.y + search.height) - search.height - search.y;
      int64_t covered = 0;
      for (const cv::Rect& q : m_imageQualityAreas) covered += (turned & q).area();
      element.ElementDiagnose =
          static_cast<double>(covered) > 0.1 * search.width * search.height ? 33 : static_cast<uint16_t>(oviCode);
      element.ElementResult = 0;
    }
    if (placeResult(element, {m_shiftX, m_shiftY}, desc) == 0) out.push_back(&element);
    // Must follow placeResult, which sets the light and area from the description. An incomplete
    // or empty found place keeps that area.
    if (ink && m_patternsOVI.m_runsOnWhite) {
      element.LightIndex = kWhiteLight;
      const std::array<int32_t, 4>& f = m_patternsOVI.m_foundPlace;
      if (f[0] >= 0 && f[1] >= 0 && f[2] > f[0] && f[3] > f[1] && f[2] > 0 && f[3] > 0)
        element.Area = TRect{f[0], f[1], f[2], f[3]};
    }
    m_patternsOVI.m_runsOnWhite = false;
  }
  return 0;
}

}  // namespace keypoints
