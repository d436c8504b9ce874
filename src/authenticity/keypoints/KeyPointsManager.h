// The key-point manager: saves the reference of a security pattern (key
// points and descriptors of its reference image, or the decision to match the
// image itself), checks a pattern crop against that reference and fills one
// authenticity element with the verdict, and runs the reference update that
// widens the learnt limits with a genuine document. The security-pattern
// module owns one manager and drives it from one thread at a time.
//
// The matching primitives live under these names here:
//   shift estimator        = KeyPointsDetector (detection, description) and
//                            KeyPointsShift (translation and inliers)
//   shift statistics       = ShiftStatistics
//   inlier thresholds      = KeyPointsStatistics::getInliersLimits
//   robust minimum/maximum = KeyPointsStatistics::getLowerPoint/getUpperPoint
//   grid cells, moved cells = patterns::tileCells, patterns::expandCellRects
//   cell pair cut          = patterns::cropAroundRect
//   per-cell inlier record = patterns::CellRecord (see KeyPointsCellDecision.h)
//   hue of a colour        = patterns::RgbToHue
//   object rectangles      = findObjectRects (ObjectMasks.h), which keeps
//                            neighbouring objects apart
//   decision data          = KeyPointsDecision::setup
//   template teaching      = TemplateMatching::computeThresholds,
//                            writeThresholds, worstSamples, clear
// and the stored reference is read with the readers of PatternJsonForms.h.
//
// Element results written by a check (result, diagnose): (1, 1) found;
// (0, 22) not found; (0, 28) position beyond its limits; (0, 250) colour
// mismatch; (0, 21) extra objects in the pattern area.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/PatternsOVI.h"
#include "authenticity/keypoints/ShiftStatistics.h"
#include "authenticity/keypoints/TemplateMatching.h"
#include "authenticity/patterns/PatternStore.h"
#include "results/records/authenticity_records.h"

struct TAuthenticityImageElement;
struct TResultContainerList;
struct TRawImageContainer;

namespace common::log {
class function_scope;
}

namespace keypoints {

struct KeyPointsSample {
  int32_t id = 0;
  std::vector<cv::KeyPoint> keyPoints;
  cv::Mat descriptors;
};

using SampleColor = std::array<uint8_t, 3>;

// Result and diagnose of a check from its findings.
void checkVerdict(bool found, bool extraObjects, int32_t probability, bool colourOk, bool shiftFlag,
                  uint16_t& result, uint16_t& diagnose);

class CKeyPointsManager {
 public:
  CKeyPointsManager() = default;

  // Checks the crop (at the pattern's resolution) against the reference in
  // the parameter object. 0 when a result was written, -1 otherwise. The
  // extractor writes its detector parameters into params; ignoreRects are
  // left out of the extra-object search.
  int32_t process(Json::Value& params, const cv::Mat& crop, const std::vector<cv::Rect>& ignoreRects,
                  TAuthenticityImageElement& element);
  // Makes the reference of a pattern from m_etalonImage. 0 when the
  // parameter object was stored, -1 otherwise.
  int32_t saveEtalon(Json::Value& params);
  // m_patternParams[decimal id] := a copy; nothing without "id".
  void storePatternParams(const Json::Value& params);
  // The check by matching the reference image itself. Always 0.
  int32_t checkTemplateMatching(Json::Value& params, const cv::Mat& reference, const cv::Mat& crop,
                                TAuthenticityImageElement& element);
  // Whether the measured colour of the pattern fits its learnt hue; in the
  // update run a misfit widens "hueDisp".
  bool checkPatternColor(Json::Value& params);
  // Objects in an ultraviolet pattern's area that neither the page's
  // luminescence mask nor the reference explains, as rectangles of the
  // reference's frame. 0 when nothing is to be reported, -1 when objects were
  // found outside learning or the page mask is missing. Learning adds the
  // objects to the page mask.
  int32_t checkExtraObjects(Json::Value& params, cv::Point2f corner, const cv::Mat& crop,
                            const std::vector<cv::Rect>& ignoreRects, std::vector<cv::Rect>& objects, bool learning);
  // The reference update with a genuine crop: widens the learnt limits in
  // params. -1 when nothing could be updated, else 0.
  int32_t updateTeach(Json::Value& params, const cv::Mat& crop);

  // Collects one teaching sample of a stored pattern: its template scores,
  // its key points, and the shift and inliers of its match with the stored
  // reference. -1 for an empty image or an unknown pattern, else 0.
  int32_t addTeachSample(int32_t id, const cv::Mat& sample);
  void addSampleColor(int32_t id, const SampleColor& colour, bool measured);
  void addExcludedRects(int32_t id, const std::vector<cv::Rect>& rects);
  // Empties the teaching and check state; m_colorMeasured and
  // m_relaxedMode keep their values: both are set afresh before they are
  // read (every sample colour sets the one, every pattern of the walk sets
  // the other from the lenient mode), so clearing them changes nothing.
  void reset();

  double m_scale = 0.0;
  int32_t m_imageResolution = 0;
  ShiftStatistics m_shiftStatistics;
  int32_t m_samplesCount = 0;
  std::vector<cv::Rect> m_textFieldRects;
  std::vector<KeyPointsSample> m_samples;
  std::map<int32_t, cv::Mat> m_templates;
  cv::Mat m_etalonImage;
  std::multimap<int32_t, cv::Rect> m_excludedRects;
  TemplateMatching m_templateMatching;
  std::unordered_map<int32_t, std::vector<SampleColor>> m_sampleColors;
  cv::Mat m_keyPointMask;
  float m_shiftX = 0.0f;
  float m_shiftY = 0.0f;
  Json::Value m_patternParams{Json::objectValue};
  Json::Value m_paramOverrides{Json::objectValue};
  Json::Value m_oviResults{Json::objectValue};
  bool m_updateTeach = false;
  bool m_colorMeasured = false;
  bool m_relaxedMode = false;
  bool m_safeMode = false;
  int32_t m_relaxedInliersProbability = 75;
  int32_t m_relaxedTemplateThreshold = 70;

  // Pattern images of the walk (see PatternImagePreparation.cpp and
  // BlackObjects.cpp). The page image under the current pattern's light and
  // its working copy; the page resolution is m_imageResolution.
  //
  // For an ultraviolet pattern: the mask of the objects dark under white and
  // infrared light in the pattern's area at the working scale (255 light,
  // 0 black objects; portraits stay 255). 0, also when neither image was
  // usable (the mask then stays empty); m_whiteMissingCode without a white
  // image or for differing sizes or resolutions, m_irMissingCode without an
  // infrared image. `rect` is the description rectangle in page pixels,
  // `portraits` the portrait rectangles at the working scale, `k` the
  // working over the page resolution.
  int32_t BlackObjDetection(const TResultContainerList* list, const std::vector<cv::Rect>& portraits, cv::Rect rect,
                            double k, cv::Mat& mask);
  // The grey White_Full image of the pattern's area at the working size. 0,
  // also without list or white image (the output then stays empty);
  // m_whiteMissingCode when its size or resolution differ from the page's.
  int32_t prepareWhitePattern(const TResultContainerList* list, cv::Rect rect, double k, cv::Mat& out);
  // The search area of a pattern (page pixels) and its prepared grey image
  // at the working resolution; measures the pattern colour and the glare
  // flag. 0, or -1 without "staticFlag" or "channel", for an empty area or
  // a failing cut.
  int32_t preparePatternImage(const Json::Value& desc, cv::Rect& search, cv::Mat& out);
  // Cuts the search area (clipped in place; off-page parts padded back with
  // 0.8 x the mean), scales it to `resolution`, converts it with `mode`. 0 or -1.
  int32_t cutPatternImage(cv::Rect& search, int32_t resolution, int32_t mode, cv::Mat& out);
  // The mean colour of the pattern pixels of the cut into m_patternColour
  // (kept when no pixel is found). 0, or -1 for an empty image.
  int32_t measurePatternColour(const cv::Mat& cut, cv::Mat& grey, int32_t share);

  // The walk over the taught patterns (m_patternParams, ascending id):
  // appends the elements to report (owned by m_resultElements, valid until
  // the next walk). 0; -1 for a pattern of resolution below 1; -2 without
  // input or for a page below 101 pixels per metre. Ink patterns (mode 10)
  // go through the ink checker first (checkOviPattern).
  int32_t checkPatterns(const TResultContainerList* list, std::vector<TAuthenticityImageElement*>& out);
  // m_layerShift := the first position of the pattern's bind layer when it
  // is trusted (confidence above 0.8, layer 0..3), else (0, 0).
  void readLayerShift(int32_t id);
  // Places a checked element on the page and attaches its images: 0 when it
  // is to be reported, -1 otherwise.
  int32_t placeResult(TAuthenticityImageElement& element, cv::Point2f shift, const Json::Value& desc);
  // Frees the walk's elements and images (part of reset).
  void resetWalk();
  // The ink check of a mode-10 pattern on the working image: the etalon
  // goes to the ink checker under the id; in the update run the checker
  // widens the description's limits (-1 when it cannot), otherwise `code`
  // receives its result and the element its images (a passed check without
  // template matching passes the element). 0 otherwise.
  int32_t checkOviPattern(const TResultContainerList* list, int32_t id, const cv::Mat& etalon,
                          TAuthenticityImageElement& element, int32_t& code);

  // The ink checker of the mode-10 patterns.
  PatternsOVI m_patternsOVI;

  // Bind layers as {x shift, y shift, confidence} lists.
  std::vector<std::vector<cv::Point3f>> m_bindLayers;
  cv::Point m_layerShift;
  std::vector<cv::Rect> m_securityRects;
  std::vector<cv::Rect> m_imageQualityAreas;
  std::map<int32_t, cv::Mat> m_previewEtalons;
  // One element of the walk; frees its data with it.
  struct WalkElement {
    WalkElement() = default;
    ~WalkElement();
    WalkElement(const WalkElement&) = delete;
    WalkElement& operator=(const WalkElement&) = delete;
    TAuthenticityImageElement element{};
  };
  std::vector<std::unique_ptr<WalkElement>> m_resultElements;
  const TRawImageContainer* m_pageRaw = nullptr;
  cv::Mat m_whiteTwin;
  bool m_torchMode = false;
  bool m_lenientMode = false;
  Json::Value m_safeModeSettings;
  int32_t m_uvPercentLimit = 75;
  int32_t m_uvPercentDrop = 25;

  cv::Mat m_pageImage;
  cv::Mat m_workImage;
  uint32_t m_currentLight = 0;
  std::map<int32_t, cv::Mat> m_teachPageImages;
  bool m_docWholePageLum = false;    // the document's "wholePageLum"
  bool m_wholePageLumFound = false;  // the page luminesces as a whole
  bool m_extraObjectsFlag = false;
  bool m_glareFlag = false;
  bool m_colourValid = false;
  SampleColor m_patternColour{};
  int32_t m_whiteMissingCode = -1;
  int32_t m_irMissingCode = -2;

  // Teaching of key-point patterns (see KeyPointsTeachPattern.cpp): the
  // bind etalon of one pattern from its first sample (the description is
  // completed in place), a further sample of a taught pattern, and the
  // taught description packed with its etalon images. 0 done or nothing to
  // do, -1 failure, or the result of the reference saving / sample step.
  int32_t teachPattern(const TResultContainerList* list, Json::Value& desc);
  int32_t addPatternSample(int32_t id, const TResultContainerList* list);
  int32_t packDescription(patterns::PatternStore& pack);
  // The per-pattern image maps: the entry is created, and takes a copy of
  // a non-empty image. Always 0.
  int32_t setEtalonImage(int32_t id, const cv::Mat& image);
  int32_t setPreviewEtalon(int32_t id, const cv::Mat& image);
  int32_t setTeachPageImage(int32_t id, const cv::Mat& image);
  // Only patterns of the UV and extended lights are taught while set.
  bool m_bindingLights = false;
  // The pattern being packed and its taught description.
  int32_t m_currentPatternId = 0;
  Json::Value m_taughtDescription;
  // An ink pattern whose own light was missing takes the white page.
  bool m_runsOnWhite = false;

 private:
  static constexpr int32_t kUseTemplate = 1;

  int32_t templatePath(Json::Value& params, const cv::Mat& crop, TAuthenticityImageElement& element, bool colourOk);
  int32_t keyPointPath(common::log::function_scope& fs, Json::Value& params, const cv::Mat& crop,
                       const cv::Mat& prepared, const std::vector<cv::Rect>& ignoreRects,
                       TAuthenticityImageElement& element, bool colourOk, bool update);
};

}  // namespace keypoints
