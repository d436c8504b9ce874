// The security-pattern engine: the three reference stores of a document
// type, the pattern description, the teaching state, the per-document inputs
// and the result records it hands out. One engine per module object; every
// command reaches it through `process` one at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "authenticity/patterns/ContactChip.h"
#include "authenticity/patterns/IdentificationStage.h"
#include "authenticity/patterns/PatternStore.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/bind_records.h"
#include "results/result_container.h"

namespace common::log {
class function_scope;
}

namespace patterns {

// The record through which the data commands exchange bytes: laid out like
// the first four fields of a result container, without padding.
#pragma pack(push, 1)
struct PatternDataRecord {
  uint32_t size;
  uint32_t length;
  int32_t value;
  void* data;
};
#pragma pack(pop)
static_assert(sizeof(PatternDataRecord) == 20);

// Result codes of the module.
enum PatternResult : int32_t {
  kPatternsOk = 0,
  kPatternsUnsupported = 1,
  kPatternsMissingData = -1,
  kPatternsBadRecord = -17001,
  kPatternsMissingInput = -17002,
  kPatternsMaskStepFailed = -17005,
  kPatternsReferenceMissing = -17006,
  kPatternsFailed = -17009,
  kPatternsTooManySamples = -17025,
};

// Store indexes.
enum PatternStoreIndex : int32_t { kStoreUv = 0, kStoreOther = 1, kStoreExtended = 2 };

// A pattern description: pattern id -> the pattern's JSON object; 99 is the
// document-level ("blank") entry.
using PatternDescription = std::map<int32_t, Json::Value>;

// Image encoding produced nothing.
inline constexpr int32_t kPatternsEncodingFailed = -17010;

class CPatterns {
 public:
  CPatterns();
  ~CPatterns();
  CPatterns(const CPatterns&) = delete;
  CPatterns& operator=(const CPatterns&) = delete;

  // Dispatch of one command. `input` is a result-container list for the
  // image commands and a PatternDataRecord for the data commands; `output`
  // receives a list owned by the engine, or carries TeachMode's value.
  int32_t process(int32_t command, const void* input, const char* params, void* output);

  // Back to the state without document and references (914, 12205, 12209).
  void reset();

  // Stores (commands 915-920, 942-944, 934, 935).
  int32_t getStoreData(int32_t store, PatternDataRecord& record);
  int32_t setStoreData(int32_t store, const PatternDataRecord& record);
  int32_t packStore(int32_t store, PatternDataRecord& record);
  int32_t loadStore(int32_t store, uint16_t& stamp);
  int32_t deleteOnePattern(int32_t id);
  void updateSampleGroups();
  // The groups by the three sample lists of the teaching statistics.
  void groupSamples(std::vector<int32_t> first, std::vector<int32_t> second, const std::vector<int32_t>& third);
  int32_t getSampleGroups(PatternDataRecord& record);

  // Description (commands 924-928 and the first step of Process).
  int32_t setDescriptionJson(const PatternDataRecord* record);
  int32_t getDescriptionJson(PatternDataRecord& record);
  int32_t updateDescriptionJson(const PatternDataRecord& record);
  int32_t setExcludeRects(const PatternDataRecord* record);
  int32_t getExcludeRects(PatternDataRecord& record);
  int32_t lookupDescriptions(common::container::RclHolder& work, common::log::function_scope& fs);

  // Luminescence mask of the UV page (process-wide data, see MaskLumData.h).
  // One teaching sample into the statistic.
  int32_t processNewSampleMaskLum(const TResultContainerList* input);
  // One update sample merged into the taught mask; 0 or -17002.
  int32_t updateTeachMaskLum(const TResultContainerList* input);
  // The binarised luminescence of the page as the mask sees it, handed out
  // in `binaryImage`; 0, -1 without a mask, -17005 when a step failed.
  int32_t getBinaryImage(const TResultContainerList* input, TRawImageContainer** out);
  // The UV page at the mask's size, aligned, its dark areas raised and the
  // portrait painted over unless it is checked; the portrait rectangle comes
  // back at the mask scale.
  // With `shift`, the shift of the alignment comes back there.
  cv::Mat prepareUvForMask(const cv::Mat& uv, cv::Mat dark, int32_t resolution, cv::Rect& photo,
                           cv::Point2f* shift = nullptr);
  // The luminescence and glare masks of a prepared page; 0 or -17005.
  int32_t binarizeSampleForMask(const cv::Mat& page, int32_t resolution, cv::Mat& maskCopy, cv::Mat& lum,
                                cv::Mat& glare);
  // A copy of the mask widened by the mean trusted shift of the bind layers.
  cv::Mat shiftMaskByBindLayers(int32_t resolution);
  // The object rectangles of the mask handed out in `lumMaskRectsOut`.
  int32_t handOutLumMaskRects(PatternDataRecord& record);

  // The unique-pattern element checks over the description (the element
  // library's driver): results into patternCheck and photoCheck, thresholds
  // rewritten and stores stamped in teach mode. 0, or -1 without input list
  // or description.
  int32_t checkUniquePatterns(const TResultContainerList* input, bool teach);
  // The shift of the pattern's bind layer when its confidence is above 0.7.
  cv::Point getPatternLayerShift(const Json::Value& desc) const;

  // Whole-page reference images: the etalon show image (kind 4, 4000 pixels
  // per metre) and the shape etalons (kind 5 and the extended-light pages
  // 12-15, 8000), kept and stored as JPEG records. 0, -17002 (no input, kind
  // unknown, page missing or of too low resolution, display image that does
  // not fit the shape etalon), -17005 (scaling gave nothing) or -17010
  // (encoding gave nothing).
  int32_t saveEtalonImage(const TResultContainerList* input, int32_t kind, int32_t target);
  // The shape etalon of the UV page, then those of the extended lights
  // (their codes ignored); the UV page's code.
  int32_t saveShapeEtalons(const TResultContainerList* input);
  // The high-resolution reference of one pattern: its hue, brightness and
  // area parameters written into the entry, its cut kept as the template.
  int32_t saveEtalonHR(const TResultContainerList* input, Json::Value& entry);
  // Lightness of the UV paper background against the blank entry (911), and
  // the lightness difference of two such measurements (912).
  int32_t analyzeBackground(const TResultContainerList* input);
  int32_t compareBackgrounds(const TResultContainerList* input);
  // PreProcess (901): the key-point preview of key-point and ink patterns,
  // the light image test of the others.
  int32_t preProcess(const TResultContainerList* input, const char* text);
  int32_t prepareLightImage(const TResultContainerList* input, const Json::Value& object);

  // Clears the per-page results: the cached light images, the background,
  // photo and pattern check results and the 16 result slots. Returns 0.
  int32_t resetIdentificationResults();
  // Every pattern check of the current page in the fixed order; the check
  // result (owned by the engine) or null comes back in `out` (may be null).
  // The unique-pattern driver's result, or -17009 (no description), -17002
  // (dull-paper stage or key-point walk failed), -1 (UV page unreadable);
  // 1 when no library registered the identification stage.
  int32_t identification(const TResultContainerList* input, TAuthenticityCheckResult** out);
  // The identification stage (key-point manager and element checks), made
  // on first use from the registered maker; null without one.
  IdentificationStage* stage();
  // Whole-page luminescence and dull paper of the UV page: 0 (tested, or
  // nothing to test), 33 (specks), -1 (UV page without resolution) or
  // -17002 (the blue-plane test met a page that is not in colour). A
  // luminescent page sets wholePageLumFound and fills one slot (diagnose 24).
  int32_t checkDullPaper(const TResultContainerList* input);
  // A printed imitation of a watermark on the UV page: one slot (diagnose
  // 21) when found. 0, or -1 when the white or infrared page is missing,
  // their resolutions disagree or the UV raw image has no resolution.
  int32_t checkFalseWatermarks(const TResultContainerList* input, const cv::Mat& uvPage, int32_t uvResolution);
  // False luminescence of the UV page: objects that luminesce where the
  // taught mask has none become failed elements ("FAKE OBJECT", diagnose 21,
  // or 33 under image-quality areas); unconfirmed failed UV pattern elements
  // are removed; a clean page without other elements gets one passed
  // element. 0, -17002 (page, mask or shape etalon missing) or -17005 (a
  // mask step failed).
  int32_t checkFalseLuminescence(const cv::Mat& uv, const cv::Mat& dark, int32_t resolution,
                                 common::log::function_scope& log);
  int32_t fillFalseLuminescenceElement(cv::Rect& rect, cv::Size uvSize, TAuthenticityImageElement& slot);
  // The passed element over the whole UV page when no other element exists;
  // with notChecked it reports the page not checked (result 2) instead.
  int32_t addPageOkElement(bool notChecked = false);
  int32_t collectUvPatternAreas(cv::Size uvSize, int32_t resolution, std::vector<cv::Rect>& clear,
                                std::map<int32_t, cv::Rect>& areas);
  int32_t dropUnconfirmedElements(const std::map<int32_t, cv::Rect>& areas, const cv::Mat& candidates,
                                  int32_t resolution);
  int32_t screenFalseLuminescenceCandidates(std::vector<cv::Rect>& candidates, const std::map<int32_t, cv::Rect>& areas,
                                            const cv::Mat& uv, const cv::Mat& etalon, int32_t resolution,
                                            const cv::Mat& saturated, int32_t strict, float limit);
  // Appends the element to the pattern check result; a failed growth leaves
  // it unlisted.
  void appendElement(TAuthenticityImageElement* element);

  // Teaching (TeachMode 902, ProcessNewSample 903, Teach 904, SaveBindEtalon
  // 908, GetKeypointsMap 909) and the update of taught references (905).
  int32_t processNewSample(const TResultContainerList* input);
  int32_t processNewSampleKeyPoints(const TResultContainerList* input);
  int32_t saveBindEtalon(const TResultContainerList* input);
  int32_t runTeach();
  int32_t teachPatterns();
  int32_t teachMaskLum();
  int32_t getKeypointsMap(const TResultContainerList* input, const char* request);
  int32_t parseKeypointsMapRequest(Json::Value& object) const;
  int32_t rebuildStoreTemplates(int32_t store);
  int32_t updateTeach(const TResultContainerList* input);
  int32_t repackAllPatterns();

  // Accessors of the stores, stamps and blobs.
  PatternStore& storeAt(int32_t index);
  uint16_t& stampAt(int32_t index);
  std::string& blobAt(int32_t index);
  // A fresh stamp 1..32767 from a generator seeded once.
  uint16_t newStamp();

  // References and description.
  PatternStore uvStore, otherStore, extendedStore;
  std::string uvBlob, otherBlob, extendedBlob;
  uint16_t uvStatus = 0, otherStatus = 0, extendedStatus = 0;
  PatternDescription description;
  PatternDescription baseDescription;
  std::map<int32_t, cv::Mat> templateImages;
  cv::Mat etalonShowImage;
  cv::Mat shapeEtalonImage;
  std::array<cv::Mat, 4> extendedShapeImages;
  // The unscaled UV page of the last shape-etalon save, kept for one
  // comparison with the next etalon show image.
  cv::Mat previousShapeSample;
  // The last request text given to PreProcess or GetKeypointsMap.
  std::string requestText;
  bool referencesChanged = false;

  // Teaching state.
  int32_t teachMode = 0;
  int32_t etalonMode = 1;
  int32_t sampleCounter = 0;
  std::map<int32_t, std::string> samplePaths;
  std::map<std::string, int32_t> sampleGroups;
  std::vector<int32_t> sampleList;
  // The mode-2 pattern area (x -1: none).
  cv::Rect mode2Area{0, 0, 0, 0};
  // The engine's own copy of the bind result given by SetBindResult, rather
  // than the caller's pointer: the caller need not keep it alive until reset.
  std::unique_ptr<TBindResult, void (*)(TBindResult*)> bindResult;

  // Per-document inputs and settings. The three page images point into the
  // list of the command being run and are null between commands.
  TRawImageContainer* uvImageRef = nullptr;
  TRawImageContainer* irImageRef = nullptr;
  TRawImageContainer* whiteImageRef = nullptr;
  cv::Mat uvWorkImage;
  std::array<int32_t, 10> uvDullPaper{};
  bool uvTorchPresent = false;
  bool safeMode = false;
  Json::Value safeModeSettings;
  bool deviceInFixedSet = false;
  std::vector<cv::Rect> securityRects;
  Json::Value chipField;
  bool wholePageLumFlag = false;
  bool wholePageLumFound = false;
  bool elementsPresent = false;
  cv::Rect portraitRect;
  // Image-quality areas of the page (page pixels, image rows).
  std::vector<cv::Rect> imageQualityAreas;
  int32_t chosenDocumentId = 0;

  // Results.
  TAuthenticityCheckResult patternCheck{};
  std::array<TAuthenticityImageElement, 16> elements{};
  int32_t elementCount = 0;
  TAuthenticityCheckResult backgroundCheck{};
  std::array<TAuthenticityFibersElement, 2> backgroundElements{};
  int32_t backgroundElementCount = 0;
  std::vector<int32_t> expectedDifferences;
  std::vector<int32_t> expectedDifferenceSigmas;
  TAuthenticityCheckResult photoCheck{};
  TAuthenticityImageElement photoElement{};
  common::container::RclHolder processOut, photoOut, comparisonOut, analysisOut;
  TRawImageContainer lumMaskImage{}, binaryImage{}, etalonShowOut{}, shapeEtalonOut{}, previewOut{};
  TAreaArray lumMaskRectsOut{}, excludeRectsOut{};
  std::string outputText;

  // Networks.
  CContactChipClassifier chipClassifier;

 private:
  int32_t dispatch(int32_t command, const void* input, const char* params, void* output,
                   common::container::RclHolder& work, common::log::function_scope& fs);
  int32_t runProcess(int32_t command, const char* params, void* output, common::container::RclHolder& work,
                     common::log::function_scope& fs);
  int32_t runUpdateTeach(const TResultContainerList* input, common::log::function_scope& fs);
  void prepareInput(const TResultContainerList* input, const char* params, common::container::RclHolder& work);
  void resetResults();
  void releaseOutputImages();
  int32_t handOutImage(const cv::Mat& image, int32_t ppm, TRawImageContainer& out, PatternDataRecord& record);
  // Steps of the unique-pattern driver (the element library).
  int32_t runVariableElement(const TResultContainerList* input, int32_t id, Json::Value& desc,
                             TAuthenticityImageElement& slot, int32_t teachFlag, common::log::function_scope& log);
  int32_t runColoredTextElement(const TResultContainerList* input, Json::Value& desc, TAuthenticityImageElement& slot,
                                bool teach, int32_t& cachedResolution, common::log::function_scope& log);
  void runPhotoChecks(const TResultContainerList* input, common::log::function_scope& log);

  std::unique_ptr<IdentificationStage> stage_;
  std::mt19937 random_;
  int32_t depth_ = 0;  // nesting of process calls (the lookup sends SetData)
};

}  // namespace patterns
