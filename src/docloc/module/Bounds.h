// The document-location module: finds where the document pages lie on the
// page images and reports them as document positions (85). It joins the
// configuration, the pages detector network and the help information of the
// classic detector, and turns the network's quadrangles into positions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/types.hpp>

#include "docloc/byrecognition/PageLocation.h"
#include "docloc/classic/BoundsInternal.h"
#include "docloc/networks/DocumentPagesDetector.h"
#include "docloc/networks/StampNetworks.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace docloc {

inline constexpr int32_t kBoundsFailed = -20600;
inline constexpr int32_t kBoundsNoImage = -20601;
inline constexpr int32_t kBoundsSeriesIncomplete = -20607;

// 0 and 1 and the module's own codes pass; any other code becomes -20600.
int32_t mapBoundsResult(int32_t code);

using Quadrangle = std::vector<cv::Point2f>;

// Detections without points or area get score -1; of two whose boxes
// overlap by more than 0.4 of the smaller box, the lower-scored (the later
// on a tie) is dropped; negative scores are removed.
void removeOverlappingDetections(std::vector<nuvex::DetectedPage>& detections);
// Grows the quadrangle, side by side, so that it holds the MRZ's corners
// with a clearance of a third of the MRZ's height, when it holds the MRZ's
// centre; true when it grew. An MRZ reaching beyond a side by more than a
// fifth of the quadrangle's depth across it disagrees with the outline,
// which then stays.
bool encloseMrz(Quadrangle& quad, const std::vector<cv::Point2f>& mrz);
// Numbers the position records of the containers [first, end) of the
// holder: page index L x 100 + i unless a chosen document type is held, and
// list index L for every container.
void assignListIndexes(common::container::RclHolder& holder, size_t first, uint32_t listIndex);

}  // namespace docloc

// Row 42 of the built-in module table.
class Bounds : public moduleprocessgl::IProcessFunction, public docloc::BoundsInternal {
 public:
  Bounds();
  ~Bounds() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Configuration and the pages detector; 0, or 2 when neither file has
  // text or the text is not JSON.
  int32_t init(const TResultContainerList* input);
  // The network road of one page; 0 or 2.
  using Quadrangle = docloc::Quadrangle;
  int32_t detectDocumentByNN(common::container::RclHolder& input, const Json::Value& request,
                             common::container::RclHolder& output, float distFromBorderMax, bool wholeImageFallback);
  void generateResultList(const Json::Value& request, const std::vector<Quadrangle>& quadrangles,
                          common::container::RclHolder& output, int32_t imageWidth, int32_t imageHeight);
  void filterDetectionByFrame(std::vector<Quadrangle>& quadrangles, const cv::Rect2f& frame, float distFromBorderMax);
  void makeRectangular(std::vector<Quadrangle>& quadrangles);
  void setActiveDocFormatGroups(const TResultContainerList* input);
  // The group names of the module settings' "activeDocFormatGroups", else
  // of the stored request's; empty pieces dropped.
  std::vector<std::string> namedFormatGroups() const;
  // The classic road's formats: the named groups' formats unrestricted, or
  // without named groups the network road's rule.
  void applyFormatGroups(const TResultContainerList* list) override;
  bool debugImagesAllowed() const override { return saveImage != 0; }
  // The classic road, page by page: the positions into `output`; 0, or
  // -20601 when the input or a page has no usable image.
  int32_t detectDocument(common::container::RclHolder& input, const Json::Value& request,
                         common::container::RclHolder& output);
  int32_t setAdditionalDocGroups(const char* text);
  // Commands 512/518 and 519 with the flagged images hidden around them.
  int32_t locateSamePlace(const TResultContainerList* input);
  int32_t locateNewPlace(const TResultContainerList* input, TResultContainerList** output);
  docloc::PageLocationSettings locationSettings() const;
  common::container::RclHolder& locatedPages() { return locatedPages_; }
  void reset();

  nuvex::DocumentPagesDetector& pagesDetector() { return pagesDetector_; }
  // The stamp flows: 0, 2 for a missing or unsuitable image, or a network's
  // code (4 for registration stamps when their network is not loaded).
  int32_t detectEUEntryStamp(const TResultContainerList* input, TResultContainerList** output);
  int32_t detectRussianRegistrationStamp(const TResultContainerList* input, TResultContainerList** output);
  // Loads the entry-stamp networks or the registration-stamp network while
  // not ready: 0, or -20600 when the needed network did not load.
  int32_t loadStampNetworks(bool entryStamps);
  nuvex::stamps_detector::StampsDetector& stampsDetector() { return stampsDetector_; }
  nuvex::stamps_segmentator::StampsSegmentator& stampsSegmentator() { return stampsSegmentator_; }
  nuvex::rus_stamps_segmentator::StampsSegmentator& registrationSegmentator() { return registrationSegmentator_; }
  common::container::RclHolder& outputHolder() { return output_; }

  int32_t saveImage = 0;
  bool generateTestSample = false;
  int32_t deviceIDDebug = 0;
  bool isNeedUpdateDPI = false;
  int32_t pageGenerationMode = 1;
  Json::Value moduleSettings;
  Json::Value storedRequest;
  std::vector<std::string> additionalGroups;
  bool resetPending = true;
  int32_t seriesCount = 0;
  bool resultFound = false;
  bool mrzCandidateUsed = false;
  int32_t lastSeriesCount = 0;  // the count the last frame of a series reached
  common::container::RclHolder& seriesHolder() { return series_; }
  std::string& seriesText() { return resultText_; }

 private:
  int32_t detectBounds(const TResultContainerList* input, const char* json, TResultContainerList** output,
                       bool firstOnly = false);

  nuvex::DocumentPagesDetector pagesDetector_;
  nuvex::stamps_detector::StampsDetector stampsDetector_;
  nuvex::stamps_segmentator::StampsSegmentator stampsSegmentator_;
  nuvex::rus_stamps_segmentator::StampsSegmentator registrationSegmentator_;
  common::container::RclHolder output_;
  common::container::RclHolder locatedPages_;
  common::container::RclHolder series_;
  std::string resultText_;
};
