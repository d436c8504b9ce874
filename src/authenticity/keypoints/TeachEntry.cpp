/*
 * Runs the teaching step once samples are collected. getStatResults works on the manager's live
 * parameter object: it adds shift limits, then template thresholds, then key-point results, and
 * last hue, sample count and ink results, so a later step replaces members of the same name.
 * getSampleGroups goes over all patterns instead and works on copies, leaving the parameters for
 * the teaching that follows. Both set the manager's scale from the pattern in hand and stop with
 * -1 when it is zero.
 */
#include "authenticity/keypoints/TeachEntry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/KeyPointsTeacher.h"
#include "authenticity/patterns/PatternSimilarity.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Profiles.h"

namespace keypoints {

namespace {

// Members of the same name are overwritten and others stay; a source that is not an object, such
// as a null value, changes nothing.
void copyMembers(const Json::Value& from, Json::Value& to) {
  if (!from.isObject()) return;
  for (const std::string& name : from.getMemberNames()) to[name] = from[name];
}

// A template-matching pattern accepts at its taught template threshold.
void acceptAtTemplateThreshold(Json::Value& p) {
  // The member is read as the stored objects have always been read: one
  // that is missing appears as null in the taught object.
  if (!p.isMember("templateMatching")) p["templateMatching"] = Json::Value();
  if (readInt(p, "templateMatching", 0) == 0 || !hasKey(p, "threshTemplateMatching")) return;
  const int32_t v = readInt(p, "threshTemplateMatching", 0);
  // A zero threshold leaves an existing threshOk in place.
  if (v == 0) return;
  p.removeMember("threshOk");
  p["threshOk"] = v;
}

// Converts pixels per metre to pixels per millimetre: 8000 gives 8.0. A missing resolution gives
// 0, which the callers refuse.
double scaleOf(const Json::Value& p) { return readNumber(p, "resolution", 0.0) / 1000.0; }

}  // namespace

int32_t getHueStatistics(CKeyPointsManager& manager, int32_t key, int32_t& hue, int32_t& hueDisp) {
  // Must be asked before the next line, because operator[] inserts an empty list for an unknown
  // key.
  const bool present = manager.m_sampleColors.count(key) != 0;
  const std::vector<SampleColor>& colours = manager.m_sampleColors[key];
  if (colours.empty()) return present ? 0 : -1;
  std::vector<int32_t> hues;
  for (const SampleColor& c : colours) hues.push_back(patterns::RgbToHue(c[0], c[1], c[2]));
  if (hues.size() == 1) {
    hue = hues.front();
    // One colour has no deviation, so a fixed spread is used.
    hueDisp = 20;
    return 0;
  }
  float mean = 0.0f;
  int32_t deviation = 0;
  computeMeanStdDev(hues, &mean, &deviation);
  hue = static_cast<int32_t>(mean);
  hueDisp = deviation;
  // A deviation of 90 or more suggests hues on both sides of the 0/360 seam. Hues 350 and 10
  // average 180; with 10 moved to 370 the mean is 360, which is brought back to 0.
  if (2 * hueDisp >= 180) {
    for (int32_t& h : hues)
      if (h < 180) h += 360;
    computeMeanStdDev(hues, &mean, &deviation);
    hue = static_cast<int32_t>(mean);
    hueDisp = deviation;
    if (hue >= 360) hue -= 360;
  }
  return 0;
}

namespace teach {

int32_t getStatResults(CKeyPointsManager& manager, int32_t key, Json::Value& result, int32_t& light) {
  const std::string k = std::to_string(key);
  if (!manager.m_patternParams.isObject() || !manager.m_patternParams.isMember(k)) return 0;
  Json::Value& p = manager.m_patternParams[k];
  if (!p.isObject() && !p.isNull()) return -1;
  manager.m_scale = scaleOf(p);
  // A missing light appears as null in the taught object.
  if (!p.isMember("light")) p["light"] = Json::Value();
  light = readInt(p, "light", 0);

  common::log::function_scope fs("Patterns:CKeyPointsManager");
  common::log::function_scope_guard guard(fs);
  fs.log("teach::getStatResults start");
  const double scale = manager.m_scale;
  // Converting a NaN or an out-of-range double to int is undefined, so such a scale becomes 0.
  // Otherwise the fraction is cut: 11.8 gives 11.
  const int32_t mm = scale > -1e9 && scale < 1e9 ? static_cast<int32_t>(scale) : 0;
  manager.m_shiftStatistics.writeResults(key, mm, p);
  fs.log("teach::getStatResults finish");
  if (std::fabs(scale) < DBL_EPSILON) return -1;

  Json::Value taught;
  manager.m_templateMatching.computeThresholds(key);
  manager.m_templateMatching.writeThresholds(taught);
  copyMembers(taught, p);
  // Has to follow the copy, so that it sees the thresholds just merged.
  acceptAtTemplateThreshold(p);

  if (p.isMember("descriptorImg")) {
    KeyPointsTeacher teacher(manager.m_samples, scale, p);
    const auto range = manager.m_excludedRects.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) teacher.m_excludedRects.push_back(it->second);
    // Cloned because cv::Mat copies share pixels, and work on the image must not reach the stored
    // template.
    cv::Mat image = manager.m_templates[key].clone();
    Json::Value work = p;
    fs.log("teach::getInliersMap start");
    teacher.getInliersMap(key, false, image, work);
    fs.log("teach::getInliersMap finish");
    copyMembers(work, p);
    // Repeated because the members copied back may have replaced threshOk.
    acceptAtTemplateThreshold(p);
  }

  // Both stay -1 in the taught object when the pattern has no sample colours.
  int32_t hue = -1, hueDisp = -1;
  getHueStatistics(manager, key, hue, hueDisp);
  p["totalNsamples"] = manager.m_samplesCount;
  p["hue"] = hue;
  p["hueDisp"] = hueDisp;
  if (manager.m_oviResults.isObject() && !manager.m_oviResults.empty()) copyMembers(manager.m_oviResults, p);
  manager.m_excludedRects.clear();
  result = p;
  return 0;
}

int32_t getSampleGroups(CKeyPointsManager& manager, std::vector<int32_t>& representatives,
                        std::vector<int32_t>& members, std::vector<int32_t>& outliers) {
  if (!manager.m_patternParams.isObject() || manager.m_patternParams.empty()) return 0;
  for (const std::string& name : manager.m_patternParams.getMemberNames()) {
    const Json::Value& p = std::as_const(manager.m_patternParams)[name];
    if (!p.isObject() || p.empty()) return 0;
    const int32_t id = readInt(p, "id", 0);
    manager.m_scale = scaleOf(p);
    if (std::fabs(manager.m_scale) < DBL_EPSILON) return -1;
    // Template-matching patterns have no key-point groups; their worst samples count as
    // representatives, and members and outliers get nothing.
    if (readBool(p, "templateMatching", false)) {
      std::vector<int32_t> worst;
      manager.m_templateMatching.worstSamples(id, worst);
      representatives.insert(representatives.end(), worst.begin(), worst.end());
      continue;
    }
    KeyPointsTeacher teacher(manager.m_samples, manager.m_scale, p);
    cv::Mat image = manager.m_templates[id].clone();
    // Grouping works on a copy: the pattern keeps its parameters for the
    // teaching that follows.
    Json::Value work = p;
    // The groups are read from the teacher afterwards, so this call has to come first.
    teacher.getInliersMap(id, true, image, work);
    representatives.insert(representatives.end(), teacher.m_representatives.begin(),
                           teacher.m_representatives.end());
    members.insert(members.end(), teacher.m_members.begin(), teacher.m_members.end());
    outliers.insert(outliers.end(), teacher.m_outliers.begin(), teacher.m_outliers.end());
  }
  for (std::vector<int32_t>* list : {&representatives, &members, &outliers}) {
    // unique drops only neighbouring repeats, hence the sort: 7, 3, 7 becomes 3, 7. Entries the
    // caller passed in are sorted along, and a number may still stand in two of the lists.
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return 0;
}

}  // namespace teach

}  // namespace keypoints
