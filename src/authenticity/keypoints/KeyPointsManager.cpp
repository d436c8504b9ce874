/*
 * Learns patterns from a reference image and judges page crops against them, by key points or by
 * template matching. saveEtalon writes the reference's key points and descriptors into the
 * pattern's params, or marks the pattern for template matching; process later reads them back,
 * tries keyPointPath and falls back to templatePath, filling the element. updateTeach sends a
 * further sample through the same checks to adjust params instead. The paths share m_etalonImage,
 * which must hold the reference beforehand, and m_scale, which is resolution / 1000 in saveEtalon
 * but the undivided resolution in process and updateTeach.
 */
#include "authenticity/keypoints/KeyPointsManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/KeyPointsCellDecision.h"
#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/keypoints/KeyPointsPreprocessor.h"
#include "authenticity/keypoints/KeyPointsShift.h"
#include "authenticity/keypoints/ObjectMasks.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/CellGrid.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternMasks.h"
#include "authenticity/patterns/PatternSimilarity.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "results/records/authenticity_records.h"

namespace keypoints {

namespace {

constexpr int32_t kFoundProbability = 85;

// A count of 0, which is also what a missing key gives, does not count as few.
bool fewSamplesOf(const Json::Value& params) {
  const int32_t n = readInt(params, "totalNsamples", 0);
  return n >= 1 && n <= 10;
}

// An empty or single-channel image is returned as it is, sharing its pixels, so the result must
// not be written to. The depth is not changed here.
cv::Mat greyOf(const cv::Mat& image) {
  if (image.empty() || image.channels() == 1) return image;
  cv::Mat g;
  if (image.channels() == 3) cv::cvtColor(image, g, cv::COLOR_BGR2GRAY);
  else if (image.channels() == 4) cv::cvtColor(image, g, cv::COLOR_BGRA2GRAY);
  else cv::extractChannel(image, g, 0);
  return g;
}

// Where the reference lies best in the crop, with its score; a score of 0
// when it cannot be matched.
float locateReference(const cv::Mat& reference, const cv::Mat& crop, cv::Point& at) {
  if (reference.empty() || crop.empty() || reference.cols > crop.cols || reference.rows > crop.rows) return 0.0f;
  cv::Mat t = greyOf(reference), s = greyOf(crop);
  if (t.depth() != CV_8U) t.convertTo(t, CV_8U);
  if (s.depth() != CV_8U) s.convertTo(s, CV_8U);
  float x = 0, y = 0, score = 0;
  // The position is stored only after a successful match with a finite score, so a caller has to
  // look at the score before using it.
  if (MatchTemplateLocate(s, t, &x, &y, &score, 0) != 0 || !std::isfinite(score)) return 0.0f;
  at = cv::Point(static_cast<int>(x), static_cast<int>(y));
  return std::fabs(score);
}

// A rectangle of the reference's frame as an element area, its rows counted
// from the bottom of a reference of `height` rows.
TRect bottomUpArea(const cv::Rect& r, int32_t height) {
  // In a reference 100 high, a rectangle at y 10 with height 20 becomes rows 70 to 90. Taking the
  // larger of its lower edge and the height keeps rows from going negative when it reaches past
  // the reference: y 90 with height 20 gives 0 to 20.
  const int32_t bottom = std::max(r.y + r.height, height) - r.y;
  return TRect{r.x, bottom - r.height, r.x + r.width, bottom};
}

// Clamped before the cast, since converting a double beyond the int range is undefined.
int32_t roundTo(double v) { return static_cast<int32_t>(std::clamp(std::round(v), -1e9, 1e9)); }

}  // namespace

// Result 1 needs a found pattern, no extra objects and a fitting colour; the remaining branches
// only choose the diagnose. With extra objects a probability of 95 gives 21, while 85 gives 28 for
// a flagged shift and 250 for a wrong colour, the colour winning when both apply. For a pattern
// not found, a probability below 51 gives 22 before colour or shift is considered.
void checkVerdict(bool found, bool extraObjects, int32_t probability, bool colourOk, bool shiftFlag,
                  uint16_t& result, uint16_t& diagnose) {
  result = 0;
  if (found && !extraObjects) {
    if (colourOk) {
      result = 1;
      diagnose = 1;
    } else {
      diagnose = 250;
    }
    return;
  }
  if (found) {
    diagnose = 21;
    if (probability < 90) {
      if (shiftFlag) diagnose = 28;
      if (!colourOk) diagnose = 250;
    }
    return;
  }
  if (probability < 51) diagnose = 22;
  else if (!colourOk) diagnose = 250;
  else if (shiftFlag) diagnose = 28;
  else diagnose = 22;
}

// Keyed by the id as text; storing the same id again replaces the earlier entry, and params
// without an id are not stored.
void CKeyPointsManager::storePatternParams(const Json::Value& params) {
  if (!hasKey(params, "id")) return;
  m_patternParams[std::to_string(readInt(params, "id", 0))] = params;
}

// Colours of one id are collected, but checkPatternColor reads only the first. The measured flag
// belongs to the whole manager, so the last call decides it.
void CKeyPointsManager::addSampleColor(int32_t id, const SampleColor& colour, bool measured) {
  m_colorMeasured = measured;
  m_sampleColors[id].push_back(colour);
}

void CKeyPointsManager::addExcludedRects(int32_t id, const std::vector<cv::Rect>& rects) {
  for (const cv::Rect& r : rects) m_excludedRects.emplace(id, r);
}

// Drops the taught references along with the state of the last check, so saveEtalon has to run
// again before a pattern can be checked.
void CKeyPointsManager::reset() {
  resetWalk();
  m_patternParams = Json::Value(Json::objectValue);
  m_paramOverrides = Json::Value(Json::objectValue);
  m_shiftStatistics = ShiftStatistics();
  m_samples.clear();
  m_textFieldRects.clear();
  m_excludedRects.clear();
  m_templates.clear();
  m_sampleColors.clear();
  m_templateMatching.clear();
  m_templateMatching.foundPosition = {0.0f, 0.0f};
  m_templateMatching.located = false;
  m_templateMatching.rewritten = false;
  m_etalonImage.release();
  m_keyPointMask.release();
  m_oviResults = Json::Value(Json::objectValue);
  m_samplesCount = 0;
  m_updateTeach = false;
  m_safeMode = false;
}

// params is both input and result: the key points and descriptors, or the switch to template
// matching, are written into it and a copy is kept under its id.
int32_t CKeyPointsManager::saveEtalon(Json::Value& params) {
  m_updateTeach = false;
  if (!params.isObject() || params.empty()) return -1;
  const bool useTemplate = readInt(params, "templateMatching", 0) != 0;
  // Such a pattern is stored before the reference image is tested, so it can be saved without one.
  if (readInt(params, "mode", 0) == 10 && !useTemplate) {
    storePatternParams(params);
    return 0;
  }
  m_scale = readNumber(params, "resolution", 0.0) / 1000.0;
  const int32_t id = readInt(params, "id", 0);
  if (m_etalonImage.empty() || m_scale == 0.0) return -1;
  // Each side must measure at least 3 after division by the scale: at resolution 10000 that is 30
  // pixels, and 29 are refused.
  if (m_etalonImage.cols / m_scale < 3.0 || m_etalonImage.rows / m_scale < 3.0) {
    common::log::function_scope fs("Patterns: CKeyPointsManager::saveEtalon");
    fs.log("ePC_Patterns_saveEtalon: error too small rect, id = {}", id);
    return -1;
  }
  KeyPointsPreprocessor preprocessor(m_textFieldRects, params);
  cv::Mat image;
  preprocessor.preprocessImage(m_etalonImage, image);
  // A preprocessing that gives nothing leaves the reference as it is: the
  // template and the key points are then taken from it, not from an empty
  // image that would store an empty template.
  if (useTemplate || image.empty()) image = m_etalonImage.clone();
  // The first image saved for an id stays until reset; saving again replaces neither the template
  // nor the cell grid below.
  if (m_templates.find(id) == m_templates.end()) m_templates[id] = image;
  if (!image.empty()) {
    // The scale is cut to a whole number before the multiplication: 11.8 gives 11 x 7 = 77. A
    // resolution below 1000 gives 0 and an empty grid.
    const int32_t cell = static_cast<int32_t>(std::min(m_scale, 1e6)) * 7;
    std::vector<cv::Rect> grid;
    if (cell > 0) patterns::tileCells(image, cv::Size(cell, cell), cell + 1, grid);
    if (m_templateMatching.cells.find(id) == m_templateMatching.cells.end()) m_templateMatching.cells[id] = grid;
  }
  if (useTemplate) {
    storePatternParams(params);
    return 0;
  }
  KeyPointsDetector extractor(params, 1, m_keyPointMask.clone());
  const int32_t detector = readInt(params, "detectorName", kDetectorFast);
  const int32_t descriptor = readInt(params, "descriptorName", kDescriptorBrief);
  std::vector<cv::KeyPoint> points;
  cv::Mat descriptors;
  // The reference is padded here, while keyPointPath runs without padding. A reference stopped by
  // the contrast gate also returns 0; its points are then empty and the count test below turns it
  // into a template pattern.
  if (extractor.detectAndCompute(image, true, {detector, descriptor}, points, descriptors, params) != 0) return -1;
  if (points.empty() && readInt(params, "templateMatching", 0) != 0) {
    storePatternParams(params);
    return 0;
  }
  // Descriptor rows that do not pair one to one with the key points cannot
  // serve as a reference either: such a pattern falls back to template
  // matching like one with too few key points.
  if (points.size() < 20 || descriptors.rows != static_cast<int>(points.size())) {
    // Written into params so that later checks of this pattern go straight to the template path.
    params["templateMatching"] = true;
    if (m_templates.find(id) == m_templates.end()) m_templates[id] = m_etalonImage.clone();
    storePatternParams(params);
    return 0;
  }
  m_samples.push_back(KeyPointsSample{id, points, descriptors.clone()});
  // keyPointPath reads these two keys back; rows and points must stay in the same order.
  patterns::writeMatToJson(params, "descriptorImg", descriptors);
  patterns::writeKeyPointsToJson(params, "detectorKeyPoints", points);
  storePatternParams(params);
  return 0;
}

// The return value is always 0. The verdict is in the element, and the place found stays in
// m_templateMatching, where templatePath picks it up.
int32_t CKeyPointsManager::checkTemplateMatching(Json::Value& params, const cv::Mat& reference, const cv::Mat& crop,
                                                 TAuthenticityImageElement& element) {
  common::log::function_scope fs("Patterns: CKeyPointsManager checkTemplateMatching");
  const int32_t id = readInt(params, "id", 0);
  const bool few = fewSamplesOf(params);
  int32_t threshold = readInt(params, "threshTemplateMatching", 80);
  // This and the next two steps can only lower the threshold. With 5 samples and 12 cells an 88
  // becomes 81, while the default 80 stays; few samples together with fewer than 10 cells go down
  // to the relaxed value.
  if (m_relaxedMode || m_safeMode) threshold = std::min(threshold, m_relaxedTemplateThreshold);
  const std::vector<patterns::CellRecord> cells = patterns::readCellsFromJson(params, "threshCellsTemplateMatching");
  if (few && cells.size() < 10) threshold = std::min(threshold, m_relaxedTemplateThreshold);
  else if (few || cells.size() < 10) threshold = std::min(threshold, 81);
  // Text fields are left out for every pattern, the excluded rectangles only for the id they were
  // added under.
  std::vector<cv::Rect> rects = m_textFieldRects;
  const auto range = m_excludedRects.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) rects.push_back(it->second);

  m_templateMatching.threshold = threshold;
  m_templateMatching.cellRecords = cells;
  m_templateMatching.exclusionRects = rects;
  m_templateMatching.isStatic = readBool(params, "staticFlag", false);
  m_templateMatching.torchMark = m_relaxedMode;
  cv::Rect found;
  int32_t probability = 0;
  std::vector<cv::Rect> areas;
  m_templateMatching.process(m_updateTeach, static_cast<int32_t>(std::clamp(m_scale, 0.0, 2e9)), reference, crop,
                             found, probability, areas, few);
  probability = std::max(probability, 0);
  // A score of 0 is not raised, so a pattern without any score still fails against a threshold
  // above 0.
  if (probability != 0 && probability < threshold && m_safeMode) {
    // Safe mode is the host's choice: any score found passes.
    fs.log("safe mode: score {} taken as the threshold {}", probability, threshold);
    probability = threshold;
  }
  if (probability <= 100) element.PercentValue = static_cast<uint32_t>(probability);
  for (const cv::Rect& r : areas) AuthenticityElement::AddArea(element, TRect{r.x, r.y, r.x + r.width, r.y + r.height});
  if (m_updateTeach) {
    if (probability < threshold) {
      // Sets the learnt threshold 2 below the sample's score, but not under 55: 74 gives 72 and 40
      // gives 55. The local threshold is unchanged, so this run's verdict still uses the old one.
      const int32_t v = std::max(probability - 2, 55);
      params["threshTemplateMatching"] = v;
      params["threshOk"] = v;
    }
    Json::Value taught(Json::objectValue);
    m_templateMatching.writeThresholds(taught);
    // Stored cell thresholds stay unless they are missing or the matching rewrote them.
    if (!hasKey(params, "threshCellsTemplateMatching") || m_templateMatching.rewritten) {
      static const std::string kCellsKey = "threshCellsTemplateMatching";
      const Json::Value* cellsText = taught.find(kCellsKey.data(), kCellsKey.data() + kCellsKey.size());
      params["threshCellsTemplateMatching"] = cellsText != nullptr ? *cellsText : Json::Value();
    }
  }
  if (probability >= threshold) {
    element.ElementResult = 1;
    element.ElementDiagnose = 1;
  } else {
    element.ElementResult = 0;
    element.ElementDiagnose = 22;
  }
  return 0;
}

// Runs the template check, turns the position into a shift and applies the colour result last.
int32_t CKeyPointsManager::templatePath(Json::Value& params, const cv::Mat& crop, TAuthenticityImageElement& element,
                                        bool colourOk) {
  checkTemplateMatching(params, m_etalonImage.clone(), crop.clone(), element);
  m_shiftX = m_templateMatching.foundPosition.x;
  m_shiftY = m_templateMatching.foundPosition.y;
  // The found corner becomes a shift from the centred place only when the
  // search placed the template: a verdict that passes without a place (an
  // ink pattern's threshold of 0, the safe mode's raised score) leaves the
  // element where it is described, not moved by the search margin.
  if (hasKey(params, "staticFlag") && readInt(params, "staticFlag", 0) != 0 && m_templateMatching.located &&
      (m_shiftX != 0.0f || element.ElementResult == 1)) {
    // With a reference 100 wide in a crop of 140, the centred place starts at 20. A corner found
    // at 23 gives 23 + (100 - 140) / 2 = 3 pixels.
    m_shiftX += static_cast<float>((m_etalonImage.cols - crop.cols) * 0.5);
    m_shiftY += static_cast<float>((m_etalonImage.rows - crop.rows) * 0.5);
  }
  // m_scale is the undivided resolution here, so this is pixels per unit: 3 pixels at resolution
  // 10000 become a shift of 0.3.
  const double mm = m_scale / 1000.0;
  m_shiftX = static_cast<float>(m_shiftX / mm);
  m_shiftY = static_cast<float>(m_shiftY / mm);
  // The colour can only take a pass away; a failed match keeps its diagnose 22.
  if (element.ElementResult == 1 && !colourOk) {
    element.ElementResult = 0;
    element.ElementDiagnose = 250;
  }
  return 0;
}

// Matches the crop's key points with the stored reference, estimates the shift and lets the cell
// decision judge the inliers. Returns 0 once judged, -1 when it cannot go on, and kUseTemplate
// when a check should switch to template matching. With update set it changes params and leaves
// the element alone.
int32_t CKeyPointsManager::keyPointPath(common::log::function_scope& fs, Json::Value& params, const cv::Mat& crop,
                                        const cv::Mat& prepared, const std::vector<cv::Rect>& ignoreRects,
                                        TAuthenticityImageElement& element, bool colourOk, bool update) {
  const int32_t detector = readInt(params, "detectorName", kDetectorFast);
  const int32_t descriptor = readInt(params, "descriptorName", kDescriptorBrief);
  const std::vector<cv::KeyPoint> reference = patterns::readKeyPointsFromJson(params, "detectorKeyPoints");
  const cv::Mat referenceDescriptors = patterns::readMatFromJson(params, "descriptorImg");
  fs.log("get etalon keypoints");
  if (reference.empty() || referenceDescriptors.empty()) return -1;
  // A stored reference whose descriptor rows do not pair with its key points
  // (a damaged description) is refused like one without key points: the
  // matcher's query indices would name the wrong points.
  if (static_cast<size_t>(referenceDescriptors.rows) != reference.size()) {
    fs.log("reference key points ({}) and descriptor rows ({}) differ", reference.size(), referenceDescriptors.rows);
    return -1;
  }
  fs.log("get description etalon");
  KeyPointsDetector extractor(params, update ? 2 : 1, m_keyPointMask.clone());
  std::vector<cv::KeyPoint> current;
  cv::Mat currentDescriptors;
  // The check hands its detector parameters on in the pattern's object; the
  // update run rewrites that object only once the shift is estimated.
  Json::Value scratch = params;
  extractor.detectAndCompute(prepared, false, {detector, descriptor}, current, currentDescriptors,
                             update ? scratch : params);
  fs.log("computeDetectorDescriptor");
  // A crop stopped by the contrast gate arrives here with no points, as detectAndCompute returns 0
  // for it as well. A check then tries the template; an update gives up and learns nothing.
  if (currentDescriptors.cols != referenceDescriptors.cols || currentDescriptors.type() != referenceDescriptors.type() ||
      current.size() < 10)
    return update ? -1 : kUseTemplate;

  const std::vector<patterns::CellRecord> cells = patterns::readCellsFromJson(params, "cellInliersParams");
  // Weight per reference key point, collected from the cells. Points in no cell keep 0, and
  // indices outside the reference are ignored.
  std::vector<int32_t> stability(reference.size(), 0);
  for (const patterns::CellRecord& cell : cells)
    for (size_t i = 0; i < cell.L1.size() && i < cell.L2.size(); ++i)
      if (cell.L1[i] >= 0 && static_cast<size_t>(cell.L1[i]) < stability.size())
        stability[static_cast<size_t>(cell.L1[i])] = cell.L2[i];
  std::vector<cv::DMatch> all, selected;
  // The reference is the query side, so each of its key points gets one match and queryIdx can
  // index both the weights and the flags.
  matchDescriptorsWeighted(referenceDescriptors, currentDescriptors, stability, all, selected);
  fs.log("get matches");
  if (selected.empty()) {
    if (!update) {
      element.ElementResult = 0;
      element.ElementDiagnose = 22;
    }
    return -1;
  }
  cv::Mat translation;
  std::vector<uint8_t> bits;
  // With fewer than 5 matches bits and translation stay empty, and the inlier test below ends the
  // check as not found.
  if (selected.size() >= 5 && !extractor.params.empty()) {
    KeyPointsShift estimator(extractor.params, extractor.mode);
    estimator.stats = extractor.stats;
    estimator.evaluate(reference, current, all, selected, translation, bits);
    // The results go back into the extractor, whose params and outside are read further down.
    if (extractor.mode == 0) extractor.stats = estimator.stats;
    else extractor.outside = estimator.outside;
    if (extractor.mode == 2) extractor.params = estimator.params;
  }
  // From here on the decision and the extra-object check work with the parameters changed by the
  // estimator.
  if (update) params = extractor.params;
  std::vector<int64_t> flags(reference.size(), 0);
  int32_t inliers = 0;
  for (size_t i = 0; i < bits.size() && i < flags.size(); ++i) {
    flags[i] = bits[i] != 0 ? 1 : 0;
    inliers += static_cast<int32_t>(flags[i]);
  }
  fs.log("Inlier count {}", inliers);
  if (inliers == 0 || translation.empty()) {
    m_shiftX = m_shiftY = 0.0f;
    if (!update) {
      element.ElementResult = 0;
      element.ElementDiagnose = 22;
    }
    return -1;
  }
  cv::Mat t64;
  translation.convertTo(t64, CV_64F);
  // A matrix with three rows is homogeneous and its offsets are divided by the last element; a 0
  // there is replaced by 1 to avoid dividing by zero.
  const double w = t64.rows == 3 ? t64.at<double>(2, 2) : 1.0;
  const cv::Point2f corner(static_cast<float>(t64.at<double>(0, 2) / (w != 0 ? w : 1.0)),
                           static_cast<float>(t64.at<double>(1, 2) / (w != 0 ? w : 1.0)));
  // Only a starting value: decide receives it by reference and may change it.
  bool enough = inliers > 14;
  m_samplesCount = readInt(params, "totalNsamples", 0);
  if (update) {
    // An update learns the objects around the pattern into the stored mask; the rectangles and the
    // return value are not needed.
    std::vector<cv::Rect> learnt;
    checkExtraObjects(params, corner, crop, {}, learnt, true);
  }

  KeyPointsCellDecision decision;
  decision.params = params;
  decision.setup(prepared, update ? prepared : crop, m_etalonImage, static_cast<int32_t>(std::clamp(m_scale, 0.0, 2e9)),
                 {}, corner, m_imageResolution);
  // Belongs between setup and decide, so that key points under text fields are marked before the
  // cells are judged.
  decision.markExcludedKeyPoints(reference, corner, m_textFieldRects);
  const bool isStatic = readInt(params, "staticFlag", 0) != 0;
  // Only a pattern with a fixed place can be out of place.
  bool shiftFlag = isStatic ? extractor.outside : false;
  m_shiftX = static_cast<float>((m_etalonImage.cols - prepared.cols) * 0.5 + corner.x);
  m_shiftY = static_cast<float>((m_etalonImage.rows - prepared.rows) * 0.5 + corner.y);
  // The shift is gross beyond the larger of this limit and 30 percent of the reference's side. At
  // resolution 10000 the limit is 300 pixels: a reference 400 wide allows 300, one 1200 wide
  // allows 360.
  const double limit = m_scale * 3.0 / 100.0;
  const bool gross = std::fabs(m_shiftX) > std::max(limit, 0.3 * m_etalonImage.cols) ||
                     std::fabs(m_shiftY) > std::max(limit, 0.3 * m_etalonImage.rows);
  if (gross && isStatic) {
    // A taught sample that lies this far off switches the gross-shift test off for later checks of
    // the pattern.
    if (update) params["DontCheckShift"] = 1;
    else if (!hasKey(params, "DontCheckShift")) shiftFlag = true;
  }
  decision.setTemplateCells(patterns::readCellsFromJson(params, "threshCellsTemplateMatching"));
  if (!update) {
    decision.expertMode = readBool(params, "expertMode", false);
    decision.relaxed = m_relaxedMode || m_safeMode;
  }
  int32_t probability = 0;
  std::vector<cv::Rect> areas;
  decision.decide(enough, shiftFlag, m_updateTeach, params, flags, cells, probability, areas);
  // An update ends here, with whatever decide wrote into params, before the element is touched.
  if (update) return 0;

  if (probability <= 100) element.PercentValue = static_cast<uint32_t>(std::max(probability, 0));
  // For these patterns the field carries the inlier count, which may exceed 100.
  if (hasKey(params, "hdPattern")) element.PercentValue = static_cast<uint32_t>(inliers);
  bool found = enough;
  // In the relaxed or safe mode a pattern refused by decide still counts as found when its
  // probability reaches the relaxed limit.
  if ((m_relaxedMode || m_safeMode) && !enough) found = probability >= m_relaxedInliersProbability;
  bool extraObjects = false;
  if (found) {
    std::vector<cv::Rect> objects;
    // -1 alone is not enough, because checkExtraObjects returns it also when it could not run;
    // only filled rectangles count as extra objects.
    if (checkExtraObjects(params, corner, crop, ignoreRects, objects, false) != 0 && !objects.empty()) {
      areas.insert(areas.end(), objects.begin(), objects.end());
      extraObjects = true;
    }
  }
  checkVerdict(found, extraObjects, probability, colourOk, shiftFlag, element.ElementResult, element.ElementDiagnose);
  for (const cv::Rect& r : areas) AuthenticityElement::AddArea(element, bottomUpArea(r, m_etalonImage.rows));
  // No shift is reported when nothing was found and no area marks a place, nor when the shift
  // itself was flagged.
  if (!found && areas.empty()) {
    m_shiftX = m_shiftY = 0.0f;
  } else if (shiftFlag) {
    m_shiftX = m_shiftY = 0.0f;
  } else {
    const double mm = m_scale / 1000.0;
    // A pattern without a fixed place reports its corner in the crop, not the distance from the
    // centred place.
    if (!isStatic) {
      m_shiftX = corner.x;
      m_shiftY = corner.y;
    }
    // Pixels become units, except for an hdPattern without a fixed place, whose shift stays in
    // pixels.
    if (isStatic || !hasKey(params, "hdPattern")) {
      m_shiftX = static_cast<float>(m_shiftX / mm);
      m_shiftY = static_cast<float>(m_shiftY / mm);
    }
  }
  return 0;
}

// Judges one crop against the taught pattern. The colour is judged once and handed to whichever
// path gives the verdict; kUseTemplate is resolved here and does not reach the caller.
int32_t CKeyPointsManager::process(Json::Value& params, const cv::Mat& crop, const std::vector<cv::Rect>& ignoreRects,
                                   TAuthenticityImageElement& element) {
  // The taught descriptions of the other patterns stay: the walk checks
  // them one after another.
  m_shiftX = m_shiftY = 0.0f;
  m_updateTeach = false;
  m_scale = readNumber(params, "resolution", 0.0);
  // Set before the first exit, so that an element left unjudged still names its pattern.
  element.ElementID = static_cast<uint16_t>(readInt(params, "id", 0));
  if (crop.empty() || m_scale == 0.0) return -1;
  common::log::function_scope fs("Patterns: CKeyPointsManager process");
  common::log::function_scope_guard guard(fs);
  // Only the state of the last check goes; the cell grids saved with the
  // references stay for the checks to come.
  m_templateMatching.foundPosition = {0.0f, 0.0f};
  m_templateMatching.located = false;
  m_templateMatching.rewritten = false;
  bool useTemplate = readInt(params, "templateMatching", 0) != 0;
  bool colourOk = true;
  // Skipped in the relaxed mode but not in the safe mode; without a measured colour it counts as
  // fitting.
  if (m_colorMeasured && readInt(params, "mode", 0) != 10 && readInt(params, "checkColor", 0) != 0 && !m_relaxedMode)
    colourOk = checkPatternColor(params);
  KeyPointsPreprocessor preprocessor(m_textFieldRects, params);
  preprocessor.modeFlag = m_relaxedMode || m_safeMode;
  cv::Mat prepared;
  // A crop that cannot be prepared is still checked, by its template.
  if (preprocessor.preprocessImage(crop, prepared) != 0 || prepared.empty()) useTemplate = true;
  if (useTemplate) return templatePath(params, crop, element, colourOk);
  const int32_t rc = keyPointPath(fs, params, crop, prepared, ignoreRects, element, colourOk, false);
  if (rc == kUseTemplate) return templatePath(params, crop, element, colourOk);
  fs.set_result(rc);
  return rc;
}

int32_t CKeyPointsManager::updateTeach(Json::Value& params, const cv::Mat& crop) {
  m_scale = readNumber(params, "resolution", 0.0);
  // Makes checkPatternColor, checkTemplateMatching and the decision adjust their limits. It stays
  // set until process, saveEtalon or reset clears it.
  m_updateTeach = true;
  if (crop.empty() || m_scale == 0.0) return -1;
  const bool useTemplate = readInt(params, "templateMatching", 0) != 0;
  if (readInt(params, "mode", 0) == 10 && !useTemplate) return 0;
  // Called for its side effect on hueDisp; the verdict is not used.
  if (readInt(params, "checkColor", 0) != 0) checkPatternColor(params);
  common::log::function_scope fs("Patterns: CKeyPointsManager updateTeach");
  common::log::function_scope_guard guard(fs);
  // The checks need an element to write to, but this one is thrown away; its data is freed below.
  TAuthenticityImageElement element{};
  int32_t rc = 0;
  KeyPointsPreprocessor preprocessor(m_textFieldRects, params);
  cv::Mat prepared;
  preprocessor.preprocessImage(crop, prepared);
  if (useTemplate) {
    checkTemplateMatching(params, m_etalonImage.clone(), crop.clone(), element);
  } else if (prepared.empty()) {
    rc = -1;
  } else {
    rc = keyPointPath(fs, params, crop, prepared, {}, element, true, true);
  }
  FreeAuthenticityElementData(element);
  fs.set_result(rc);
  return rc;
}

// Compares the first measured colour with the taught hue. Anything missing, such as an untaught
// hue, no sample or a black 0, 0, 0, counts as a fit, so only a clear difference returns false.
bool CKeyPointsManager::checkPatternColor(Json::Value& params) {
  const int32_t hue = readInt(params, "hue", -1);
  const int32_t spread = readInt(params, "hueDisp", -1);
  const int32_t id = readInt(params, "id", 0);
  if (hue == -1 || spread == -1 || m_sampleColors.empty()) return true;
  const auto it = m_sampleColors.find(id);
  if (it == m_sampleColors.end() || it->second.empty()) return true;
  const SampleColor c = it->second.front();
  if (c[0] == 0 && c[1] == 0 && c[2] == 0) return true;
  const int32_t measured = patterns::RgbToHue(c[0], c[1], c[2]);
  int32_t d = std::abs(hue - measured);
  // Hue is a circle: 350 and 10 differ by 340 one way and by 20 the other, and 20 counts.
  d = std::min(d, 360 - d);
  // Four times the taught spread, held between 30 and 90: a spread of 5 gives 30, 20 gives 80, and
  // 23 gives 92, cut to 90.
  int32_t tolerance = std::min(spread, 50) * 4;
  tolerance = std::max(tolerance, 30);
  if (tolerance >= 89) tolerance = 90;
  if (d < tolerance) return true;
  // Hues around red get half as much again: with a tolerance of 30, a measured hue of 20 may be up
  // to 44 away.
  if (tolerance * 1.5 > d && (measured < 60 || measured > 300)) return true;
  // Widens the spread enough for a moderate difference to pass next time: 50 gives ceil(13.5) =
  // 14, hence a tolerance of 56.
  if (m_updateTeach) params["hueDisp"] = static_cast<int32_t>(std::ceil(d * 0.25 + 1.0));
  const int32_t lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
  if (lo > 220) return true;
  // Saturation as in the HSL model, because the hue of a greyish colour says little. 120, 100, 100
  // gives 20 / 220 = 0.09 and passes; 200, 100, 100 gives 100 / 212 = 0.47 and fails.
  const int32_t s = hi + lo <= 255 ? hi + lo : 512 - hi - lo;
  if (hi != lo && static_cast<double>(hi - lo) / s >= 0.25) return false;
  return true;
}

// Looks for objects in the crop that the stored mask does not know. -1 means either that the check
// could not run or that objects were found, and only the second fills objects. When learning, new
// objects are merged into the mask and the result is 0.
int32_t CKeyPointsManager::checkExtraObjects(Json::Value& params, cv::Point2f corner, const cv::Mat& crop,
                                             const std::vector<cv::Rect>& ignoreRects, std::vector<cv::Rect>& objects,
                                             bool learning) {
  if (m_relaxedMode || m_safeMode) return 0;
  if (readInt(params, "checkExtraObjects", 0) == 0 || readInt(params, "light", 0) != 128 ||
      hasKey(params, "hdPattern"))
    return 0;
  if (crop.empty()) return -1;
  const double res = readNumber(params, "resolution", 0.0);
  cv::Point at;
  cv::Point origin(roundTo(corner.x), roundTo(corner.y));
  // A good template match gives a better origin than the key-point shift, which remains the
  // fallback.
  if (locateReference(m_etalonImage, crop, at) > 0.75f) origin = at;
  cv::Rect place = cv::Rect(origin, m_etalonImage.size()) & cv::Rect(0, 0, crop.cols, crop.rows);

  cv::Mat mask;
  {
    patterns::LockedMaskLum data = patterns::LockMaskLumData();
    // Copied inside its own block, so that the lock is given up before the slow image work begins.
    mask = data->m_maskLum.clone();
  }
  if (mask.empty()) return -1;
  cv::Mat scaled;
  // Brings the mask from resolution 4000 to the pattern's: at 8000 a width of 1000 becomes 2000.
  const int w = static_cast<int>(std::clamp(mask.cols * res / 4000.0, 0.0, 1e5));
  const int h = static_cast<int>(std::clamp(mask.rows * res / 4000.0, 0.0, 1e5));
  // A resolution no pattern has would make a mask larger than any page.
  if (static_cast<int64_t>(w) * h > (int64_t{1} << 26)) return -1;
  if (w > 0 && h > 0) cv::resize(mask, scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);

  cv::Rect r = patterns::ReadRectFromJson(params, "rect");
  if (r.width != 0 && r.height != 0) {
    const double k = res / 1000.0;
    r = cv::Rect(roundTo(r.x * k), roundTo(r.y * k), roundTo(r.width * k), roundTo(r.height * k));
  }
  // Turns the rows round, as the rectangle counts them from the other end: in a mask 1000 high, y
  // 100 with height 50 moves to 850.
  r.y = std::max(r.y + r.height, scaled.rows) - r.height - r.y;
  r = scaled.empty() || r.width <= 0 || r.height <= 0 ? cv::Rect() : (r & cv::Rect(0, 0, scaled.cols, scaled.rows));
  // Both cuts must have the same size, since they are subtracted pixel by pixel below.
  if (r.width != place.width || r.height != place.height) {
    const int mw = std::min(r.width, place.width), mh = std::min(r.height, place.height);
    r.width = place.width = mw;
    r.height = place.height = mh;
  }
  if (r.empty() || place.empty()) return -1;
  // A view into scaled, not a copy: what is later added to it is what MergeIntoMaskLum receives.
  cv::Mat maskCut = scaled(r);
  // Half the percentage of set pixels: 300 of 1000 in a one-byte mask give 15.
  const double coverage =
      cv::countNonZero(maskCut) * 0.5 * 100.0 / (static_cast<double>(maskCut.elemSize()) * maskCut.total());
  const cv::Mat cropCut = crop(place);
  cv::Mat bright, found;
  buildBrightMask(cropCut, cv::Rect(), cv::Rect(), bright);
  if (segmentObjects(cropCut, bright, coverage, static_cast<int64_t>(cropCut.total()), found) != 0) return -1;
  cv::Mat diff;
  // Subtraction saturates at 0, leaving what was found outside the mask. It has to come before the
  // found objects are added to the mask, or nothing would remain.
  cv::subtract(found, maskCut, diff);
  if (learning) maskCut |= found;
  std::vector<cv::Rect> blobs;
  // The size limit follows the whole scaled mask, not the cut: 2000 x 1000 pixels give 1800.
  if (findObjectRects(diff, blobs, static_cast<int32_t>(0.0009 * scaled.total())) != 0) return -1;

  const cv::Mat grey = greyOf(cropCut);
  std::vector<cv::Rect> extra;
  for (const cv::Rect& q : blobs) {
    // An object is ignored when one ignore rectangle covers more than a third of it; overlaps with
    // several are not added up.
    const int64_t third = static_cast<int64_t>(q.area()) / 3;
    bool ignored = false;
    for (const cv::Rect& g : ignoreRects)
      if (static_cast<int64_t>((g & q).area()) > third) ignored = true;
    if (ignored) continue;
    const cv::Rect qc = q & cv::Rect(0, 0, grey.cols, grey.rows);
    if (qc.empty()) continue;
    int hist[256] = {};
    for (int y = qc.y; y < qc.y + qc.height; ++y)
      for (int x = qc.x; x < qc.x + qc.width; ++x) ++hist[grey.at<uint8_t>(y, x)];
    int lo = 0, hi = 255, sum = 0;
    for (lo = 0; lo < 255; ++lo)
      if ((sum += hist[lo]) > 5) break;
    sum = 0;
    for (hi = 255; hi > 0; --hi)
      if ((sum += hist[hi]) > 5) break;
    // Up to 5 pixels at either end of the histogram are disregarded as outliers; an object whose
    // remaining grey levels span 49 or less is too faint to count.
    if (hi - lo <= 49) continue;
    // The same place in the reference, 5 pixels wider on each side to allow for a small offset. An
    // object that matches there with 0.75 or more belongs to the pattern itself.
    cv::Rect g(qc.x - 5, qc.y - 5, qc.width + 10, qc.height + 10);
    g &= cv::Rect(0, 0, m_etalonImage.cols, m_etalonImage.rows);
    if (g.empty()) continue;
    const cv::Mat refCut = m_etalonImage(g);
    if (refCut.cols >= qc.width && refCut.rows >= qc.height && matchTemplateInRect(cropCut(qc), refCut) >= 0.75f)
      continue;
    extra.push_back(qc);
  }
  if (extra.empty()) return 0;
  objects.insert(objects.end(), extra.begin(), extra.end());
  if (!learning) return -1;
  // Reached only when new objects were left over; otherwise the stored mask stays as it was.
  patterns::MergeIntoMaskLum(scaled);
  return 0;
}

}  // namespace keypoints
