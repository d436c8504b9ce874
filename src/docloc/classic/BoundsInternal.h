// What the document locator keeps between its stages: the configuration
// and the format catalogue, and the help information gathered from the
// other results of a page before it is searched (device type, formats
// forced by the MRZ, document positions that follow from the MRZ, the
// reader's own video detection).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/types.hpp>

#include "dochelpers/bankcard/card_number_layout.h"
#include "docloc/byrecognition/DetectByRecognize.h"
#include "docloc/module/BoundsConfig.h"
#include "docloc/pipeline/FormatCatalogue.h"
#include "results/records/document_position_records.h"
#include "results/records/video_document_position_records.h"
#include "results/result_container.h"

namespace docloc {

// "1", "on" or "true" in any case.
bool isTrueValue(const std::string& text);
// isTrueValue of the variable TAVRIN_ENABLE_DNN_ON_DEVICES; false when unset.
bool dnnOnDevicesFromEnvironment();
// The device type of the first device-type record (82) with a buffer, and its
// second identifier (devId; 0 for a record too short to hold it); false when
// there is none.
bool readDeviceType(const TResultContainerList* list, int32_t& deviceType, uint32_t& secondId);

// Position of a video-detection record on an image of w x h pixels.
int32_t videoResultToPosition(const TVideoDocumentPosition& record, int32_t w, int32_t h, TBoundsResult& out);
// Turns the position by 180 degrees when it fits the first reference better
// so; 1 when the list is empty.
int32_t alignVideoPositionWithMrz(TBoundsResult& position, std::vector<TBoundsResult> references);
// Size, angle, corners, centre and corner deviation from up to four corners
// in ring order; `position`.docFormat is set by the caller.
int32_t positionFromQuadrangle(TBoundsResult& position, const std::vector<cv::Point2f>& corners);

class ImagesListProcess;
struct DocumentCandidate;
struct DetectionContext;

// The page images of the list by light into the image list, with the
// resolution (0 below 3000) and size of the last one found: -20601 without
// raw images or for images of two sizes, 1 when none has a known light.
int32_t collectDetectionImages(const TResultContainerList* list, ImagesListProcess& images, int32_t& resolution,
                               int32_t& width, int32_t& height);
// The centres of the faces of the first face-detection result.
std::vector<cv::Point> collectFaceCentres(const TResultContainerList* list);

// The positions of the classic search's end: the best candidate P in front
// of the further pages found beside it, filtered by the request's minimum
// resolution and corner deviation; the MRZ's own document instead when
// further pages stand beside a P that does not fit the MRZ, or when
// `UseMRZForCrop` is set and nothing is left.
void placeFinalPositions(const Json::Value& request, const BoundsModeParams& params, const DocumentCandidate& best,
                         std::vector<std::shared_ptr<DocumentCandidate>>& finalList,
                         const std::vector<TBoundsResult>& mrzPositions, const TBoundsResult* reference,
                         float workScale, std::vector<TBoundsResult>& positions);

class BoundsInternal {
 public:
  BoundsInternal();
  virtual ~BoundsInternal() = default;

  // Gathers the help information of a page; always 0.
  int32_t initHelpInfo(const TResultContainerList* list);

  // The classic detector on one page: the positions found, in page pixels.
  // 0 (also when nothing is found), 1 for a failed grouping, -20601 without
  // usable images.
  int32_t detectDoc(const TResultContainerList* list, const Json::Value& request, const Json::Value& settings,
                    std::vector<TBoundsResult>& positions);
  // False when the whole image of w x h pixels at r pixels per metre is a
  // document; the candidate then covers it.
  bool checkFullImageAsDocument(int32_t w, int32_t h, int32_t r, bool changingDpi, float fullDocDiff,
                                DocumentCandidate& candidate);
  // Detection by recognition over the mode's candidates (work
  // coordinates); fills the recognition state.
  void recogniseCandidates(const TResultContainerList* list, const Json::Value& request,
                           const std::vector<int32_t>& variants, std::vector<std::shared_ptr<DocumentCandidate>>& candidates,
                           const DetectionContext& context, int32_t width, int32_t height);
  // The work-mode name for the page.
  std::string chooseWorkMode(const Json::Value& settings, int32_t width, int32_t height, int32_t resolution) const;
  // The resolution the card-number line of the page gives (0 when the text
  // detector finds no number line); the card-number result stays in
  // `cardNumber`. With a "resultOutFolder" in the request and the debug
  // images allowed, what the detector saw is written below the debug root.
  int32_t resolutionFromCardNumber(const TResultContainerList* list, const Json::Value& request);
  // Whether debug images may be written; off unless the module says so.
  virtual bool debugImagesAllowed() const { return false; }
  // Sets the active formats of the catalogue for the page.
  virtual void applyFormatGroups(const TResultContainerList* list) { (void)list; }

  // The settings of command 209; its "UseVDAsMainResult" decides whether
  // the reader's own detection is taken as the page's document.
  Json::Value extraSettings;
  std::string workModeName;
  // The forced bank card's number line and the resolution it gave.
  CardNumberResult cardNumber;
  int32_t textResolution = 0;
  // The face hint of the request, in page pixels.
  bool faceValid = false;
  int32_t faceRect[4] = {0, 0, 0, 0};  // left, bottom, right, top
  cv::Point2f faceCentre{};
  float workScale = 1.0f;
  BoundsConfiguration config;
  FormatCatalogue catalogue;

  int32_t deviceType = 0;
  bool dnnOnDevice = false;
  std::vector<int32_t> forcedFormats;
  std::vector<TBoundsResult> mrzPositions;
  std::vector<TBoundsResult> referencePositions;
  std::vector<cv::Point2f> mrzQuadrangle;
  int32_t mrzResolution = 0;
  bool videoDetection = false;
  TBoundsResult videoPosition{};
  // The best proposal's results when the request's check variants decided
  // among the candidates by recognition.
  bounds::byrecognize::RecognitionState recognition;
};

}  // namespace docloc
