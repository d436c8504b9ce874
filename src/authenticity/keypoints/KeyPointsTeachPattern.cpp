// Teaching of key-point patterns by the key-point manager: the bind etalon
// of a pattern from its first sample (the etalon cut, its grey conversion
// and the description's defaults), the further samples of a taught
// pattern, the packing of a taught description with its etalon images,
// and the setters of the per-pattern image maps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <utility>

#include <json/writer.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/FieldExclusionRects.h"
#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/PatternImagePreparation.h"
#include "authenticity/patterns/CellGrid.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/PatternMasks.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Rectangles.h"

namespace keypoints {
namespace {

constexpr uint32_t kUvLight = 128;
constexpr uint32_t kWhiteLight = 6;
constexpr int32_t kPortraitArea = 210;

cv::Rect ScaledRound(const cv::Rect& r, double k) {
  return {static_cast<int32_t>(std::roundf(static_cast<float>(r.x * k))),
          static_cast<int32_t>(std::roundf(static_cast<float>(r.y * k))),
          static_cast<int32_t>(std::roundf(static_cast<float>(r.width * k))),
          static_cast<int32_t>(std::roundf(static_cast<float>(r.height * k)))};
}

bool SaneRect(const cv::Rect& r) {
  for (int32_t v : {r.x, r.y, r.width, r.height})
    if (v < -1000000 || v > 1000000) return false;
  return true;
}

// The rectangles cut to the area and made relative to it as
// clipRectsToRect does (one that reaches the area's far edge stops a pixel
// short of it), their types kept beside them; empty ones go.
void ClipTyped(std::vector<cv::Rect>& rects, std::vector<int32_t>& types, const cv::Rect& area) {
  std::vector<cv::Rect> keptRects;
  std::vector<int32_t> keptTypes;
  for (size_t i = 0; i < rects.size(); ++i) {
    std::vector<cv::Rect> one{rects[i]};
    patterns::clipRectsToRect(one, area);
    if (one.empty()) continue;
    keptRects.push_back(one.front());
    keptTypes.push_back(i < types.size() ? types[i] : 0);
  }
  rects.swap(keptRects);
  types.swap(keptTypes);
}

void ClipPlain(std::vector<cv::Rect>& rects, const cv::Rect& area) { patterns::clipRectsToRect(rects, area); }

bool IsBindingLight(uint32_t light) { return light == kUvLight || patterns::IsListedLightType(light); }

std::string CompactText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace

int32_t CKeyPointsManager::setEtalonImage(int32_t id, const cv::Mat& image) {
  cv::Mat& entry = m_templates[id];
  if (!image.empty()) entry = image.clone();
  return 0;
}

int32_t CKeyPointsManager::setPreviewEtalon(int32_t id, const cv::Mat& image) {
  cv::Mat& entry = m_previewEtalons[id];
  if (!image.empty()) entry = image.clone();
  return 0;
}

int32_t CKeyPointsManager::setTeachPageImage(int32_t id, const cv::Mat& image) {
  cv::Mat& entry = m_teachPageImages[id];
  if (!image.empty()) entry = image.clone();
  return 0;
}

int32_t CKeyPointsManager::teachPattern(const TResultContainerList* list, Json::Value& desc) {
  if (list == nullptr || list->Count == 0 || !desc.isObject() || desc.empty()) return -1;
  if (!hasKey(desc, "resolution")) desc["resolution"] = 8000;
  if (!hasKey(desc, "detectorName")) desc["detectorName"] = 0;
  if (!hasKey(desc, "descriptorName")) desc["descriptorName"] = 505;
  if (!hasKey(desc, "id") || !hasKey(desc, "light") || !hasKey(desc, "rect")) return -1;
  const int32_t id = readInt(desc, "id", 0);
  const auto light = static_cast<uint32_t>(readInt(desc, "light", 0));
  const bool hd = hasKey(desc, "hdPattern");
  const cv::Rect rect = patterns::ReadRectFromJson(desc, "rect");
  if (!SaneRect(rect)) return -1;

  int32_t working = 8000;
  // A description without "staticFlag" is taught as a floating pattern (at
  // 8000), although a written description defaults the flag to true: the
  // check reads an absent flag as floating too (its decision and the walk
  // over the pattern's position), so one description is taught and checked
  // under the same rule. Descriptions made by this system always carry it.
  if (readInt(desc, "staticFlag", 0) != 0 && std::min(rect.width, rect.height) > 30 &&
      static_cast<int64_t>(rect.width) * rect.height > 1200)
    working = 4000;
  desc["resolution"] = working;
  if (!readBool(desc, "groupSamplesFlag", false) && IsBindingLight(light) != m_bindingLights) return 0;

  TRawImageContainer* raw = nullptr;
  cv::Mat page;
  int32_t pageResolution = 0;
  if (patterns::GetImageByLight(list, light, &raw, page, pageResolution) != 0 || page.empty()) return 0;
  if (pageResolution < 1) return -1;
  m_pageImage = page;
  m_workImage = page;
  m_pageRaw = raw;
  m_imageResolution = pageResolution;
  m_currentLight = light;
  if (hd) {
    working = pageResolution;
    desc["resolution"] = working;
  }

  // The pattern area in page pixels, turned to image rows as the check
  // turns it (whole millimetres of page height) and clipped.
  cv::Rect area = rect;
  if (hd) {
    area.y = std::max(page.rows, area.y + area.height) - area.height - area.y;
  } else {
    const double e = pageResolution / 1000.0;
    const auto pageMm = static_cast<int32_t>(page.rows / e);
    area.y = std::max(pageMm, area.y + area.height) - area.height - area.y;
    ScaleRect(area, static_cast<float>(e));
  }
  area &= cv::Rect(0, 0, page.cols, page.rows);
  const int32_t oneMm = static_cast<int32_t>(pageResolution / 1000.0);
  if (area.width < oneMm || area.height < oneMm || area.empty()) return -1;

  if (light == kUvLight) {
    m_workImage = page.clone();
    const auto margin = static_cast<int32_t>(2.0 * pageResolution / 1000.0);
    patterns::ZeroImageMargins(m_workImage, margin, margin, margin, margin);
  }

  const double k = static_cast<double>(working) / pageResolution;
  std::vector<cv::Rect> textRects, graphicRects;
  std::vector<int32_t> graphicTypes;
  collectTextFieldRects(list, static_cast<float>(k), page.size(), textRects);
  collectGraphicFieldRects(list, static_cast<float>(k), page.size(), graphicRects, graphicTypes);
  const cv::Rect p = ScaledRound(area, k);
  ClipPlain(textRects, p);
  ClipTyped(graphicRects, graphicTypes, p);
  std::vector<cv::Rect> portraits;
  for (size_t g = 0; g < graphicRects.size(); ++g)
    if (graphicTypes[g] == kPortraitArea) portraits.push_back(graphicRects[g]);

  cv::Mat blackMask;
  if (light == kUvLight) {
    // The pattern rectangle at the scale the check uses, so the mask covers
    // the pattern image.
    const cv::Rect u = ScaledRound(rect, pageResolution / 1000.0);
    if (BlackObjDetection(list, portraits, u, k, blackMask) == -1) return -1;
  }
  m_textFieldRects = textRects;
  addExcludedRects(id, graphicRects);
  if (!blackMask.empty()) m_keyPointMask = blackMask;

  const int32_t perMm = static_cast<int32_t>(working / 1000.0);
  const cv::Size size = hd ? rect.size() : cv::Size(rect.width * perMm, rect.height * perMm);
  if (size.width <= 0 || size.height <= 0) return -1;
  cv::Mat etalon;
  const auto kept = m_templates.find(id);
  if (light == kUvLight && kept != m_templates.end() && !kept->second.empty()) {
    etalon = kept->second;
  } else if (CropMat(m_workImage, etalon, area) != 0 || etalon.empty()) {
    return -1;
  }
  cv::Mat resized;
  if (ResizeMat(etalon, resized, size) != 0) return -1;
  setEtalonImage(id, resized);

  cv::Mat grey;
  const int32_t channel = readInt(desc, "channel", 0);
  if (channel != 0) {
    ConvertToGrayChannel(resized, grey, channel);
  } else {
    int32_t mode = 1;
    if (selectBestChannel(resized, mode, grey) != 0) return -1;
    desc["channel"] = mode;
  }
  if (grey.empty()) return -1;
  if (grey.size() != size) cv::resize(grey, grey, size, 0, 0, cv::INTER_LINEAR);

  if (!hd) {
    const int32_t m = 2 * static_cast<int32_t>(working * 10 / 1000.0) - 1;
    patterns::writeRectListToJson(desc, "shiftLimits", {cv::Rect(0, 0, m, m)});
  }
  const bool ink = readInt(desc, "mode", 0) == 10;
  if (ink && !m_bindingLights) {
    // The ink checker keeps the etalon and takes the first sample's
    // measurements, its point converted as a bind sample.
    m_patternsOVI.setEtalon(grey, id);
    m_patternsOVI.m_layerShift = m_layerShift;
    m_patternsOVI.m_bindingTeach = true;
    m_patternsOVI.addSample(list, m_workImage, desc);
    m_patternsOVI.m_bindingTeach = false;
    if (grey.type() == CV_8UC1) m_etalonImage = grey;
    return saveEtalon(desc);
  }
  if (grey.type() == CV_8UC1) m_etalonImage = grey;
  if ((light == kUvLight && hasKey(desc, "detectorKeyPoints")) || ink) return 0;
  return saveEtalon(desc);
}

int32_t CKeyPointsManager::addPatternSample(int32_t id, const TResultContainerList* list) {
  if (list == nullptr || list->Count == 0) return -1;
  const std::string key = std::to_string(id);
  Json::Value d =
      m_patternParams.isObject() && m_patternParams.isMember(key) ? std::as_const(m_patternParams)[key] : Json::Value();
  const auto light = static_cast<uint32_t>(readInt(d, "light", 0));
  const bool ink = readInt(d, "mode", 0) == 10;
  // Set afresh for every sample: one that stopped early on the white page
  // must not mark the next as taken on white.
  m_runsOnWhite = false;
  TRawImageContainer* raw = nullptr;
  cv::Mat page;
  int32_t pageResolution = 0;
  if (patterns::GetImageByLight(list, light, &raw, page, pageResolution) != 0 || page.empty()) {
    if (!ink || patterns::GetImageByLight(list, kWhiteLight, &raw, page, pageResolution) != 0 || page.empty())
      return 0;
    m_runsOnWhite = true;
  }
  m_pageImage = page;
  m_workImage = page;
  m_pageRaw = raw;
  m_imageResolution = pageResolution;
  if (pageResolution <= 100 || page.empty()) return 0;
  m_currentLight = light;
  // A taught description comes from a store: a working resolution beyond
  // any scanner is refused before anything is scaled by it.
  const double working = readNumber(d, "resolution", 8000.0);
  if (!(working >= 1.0 && working <= 100000.0)) return -1;
  cv::Rect search;
  cv::Mat prepared;
  preparePatternImage(d, search, prepared);
  if (prepared.empty()) return -1;
  addSampleColor(id, m_patternColour, m_colourValid);

  const double t = working / pageResolution;
  std::vector<cv::Rect> textRects, graphicRects;
  std::vector<int32_t> graphicTypes;
  collectTextFieldRects(list, static_cast<float>(t), page.size(), textRects);
  collectGraphicFieldRects(list, static_cast<float>(t), page.size(), graphicRects, graphicTypes);
  const cv::Rect p = search.area() > 0 ? ScaledRound(search, t) : search;
  ClipPlain(textRects, p);
  ClipTyped(graphicRects, graphicTypes, p);
  addExcludedRects(id, graphicRects);
  std::vector<cv::Rect> portraits;
  for (size_t g = 0; g < graphicRects.size(); ++g)
    if (graphicTypes[g] == kPortraitArea) portraits.push_back(graphicRects[g]);

  cv::Mat blackMask;
  if (light == kUvLight && !hasKey(d, "hdPattern")) {
    const cv::Rect u = ScaledRound(patterns::ReadRectFromJson(d, "rect"), pageResolution / 1000.0);
    const int32_t code = BlackObjDetection(list, portraits, u, t, blackMask);
    if (code == -1) return -1;
    if (code != 0) return 0;
  }
  if (light != kUvLight) {
    blackMask.release();
    m_keyPointMask.release();
  }
  m_textFieldRects = textRects;
  if (!blackMask.empty()) m_keyPointMask = blackMask;
  if (ink) {
    // The ink measures of the sample belong to the ink checker's teaching.
    m_patternsOVI.m_layerShift = m_layerShift;
    m_patternsOVI.m_bindingTeach = false;
    m_patternsOVI.m_runsOnWhite = m_runsOnWhite;
    m_patternsOVI.addSample(list, m_workImage, d);
    m_patternsOVI.m_runsOnWhite = false;
    m_runsOnWhite = false;
    if (!readBool(d, "templateMatching", false)) return 0;
  }
  return addTeachSample(id, prepared);
}

int32_t CKeyPointsManager::packDescription(patterns::PatternStore& pack) {
  if (m_taughtDescription.isNull() || (m_taughtDescription.isObject() && m_taughtDescription.empty())) return 0;
  std::string text = CompactText(m_taughtDescription);
  text.push_back('\0');
  patterns::PatternStore::addBytes(pack, patterns::kRecordKeyPointJson, static_cast<int64_t>(text.size()),
                                   reinterpret_cast<const uint8_t*>(text.data()), m_currentPatternId);
  if (!m_templates.empty() && m_currentLight != kUvLight && !patterns::IsListedLightType(m_currentLight))
    patterns::AttachImageJpegsToPack(pack, m_templates);
  return 0;
}

}  // namespace keypoints
