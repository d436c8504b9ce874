/*
 * Draws detected or taught key points onto the page image found for a description's light and
 * writes the result back into that page's container. Both drawing functions get the page through
 * PageOfLight, work on copies and call copyMatToRawImage as their last step, so the early returns
 * leave the container as it was. The detected points come from running KeyPointsPreprocessor and
 * FAST afresh, the taught ones from the description after rescaling. Registration passes two
 * wrappers to the patterns module.
 */
#include "authenticity/keypoints/KeyPointsPreview.h"

#include <vector>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/KeyPointsPreprocessor.h"
#include "authenticity/keypoints/KeyPointsStatistics.h"
#include "authenticity/patterns/KeyPointPreviews.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/RawImages.h"

namespace keypoints {
namespace {

// Gives nullptr both for an absent member and for a value that is no object. The type test comes
// first because JsonCpp's find does not accept arrays or scalars.
const Json::Value* Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}

// The page image of the description's light: its container, a view on its
// pixels and its resolution. False when something is missing.
bool PageOfLight(const TResultContainerList* list, const Json::Value& description, TRawImageContainer*& raw,
                 cv::Mat& page, int32_t& resolution) {
  if (list == nullptr || list->List == nullptr || list->Count == 0) return false;
  const Json::Value* light = Member(description, "light");
  if (light == nullptr || !light->isNumeric()) return false;
  raw = nullptr;
  if (patterns::GetImageByLight(list, static_cast<uint32_t>(light->asInt64()), &raw, page, resolution) != 0)
    return false;
  return raw != nullptr && !page.empty();
}

}  // namespace

int32_t drawPatternKeyPoints(CKeyPointsManager& manager, const TResultContainerList* list,
                             const Json::Value& description) {
  TRawImageContainer* raw = nullptr;
  cv::Mat page;
  int32_t resolution = 0;
  if (!PageOfLight(list, description, raw, page, resolution)) return -1;
  // Set before the later checks, so the manager holds the page's resolution even when the function
  // then returns -1.
  manager.m_imageResolution = resolution;
  const bool colour = page.channels() == 3;
  cv::Mat grey;
  if (colour) {
    const Json::Value* channel = Member(description, "channel");
    if (channel == nullptr || !channel->isNumeric()) return -1;
    ConvertToGrayChannel(page, grey, channel->asInt());
    if (grey.empty() || grey.channels() != 1) return -1;
  } else {
    grey = page.clone();
  }
  Json::Value working = description;
  // The preprocessor sizes its background window from this member, so a copy gets the page's own
  // value and the caller's description stays as it was.
  working["resolution"] = resolution;
  const KeyPointsPreprocessor preprocessor({}, working);
  cv::Mat prepared;
  preprocessor.preprocessImage(grey, prepared);
  // preprocessImage returns 0 even when it produced nothing, for instance when no ink mask could
  // be made, so the image is tested instead of the return value.
  if (prepared.empty()) return -1;

  cv::Mat canvas;
  // The canvas has to keep the page's channel count, since it goes back into the page's container.
  if (colour) MergeChannels(canvas, prepared, prepared, prepared);
  else canvas = prepared.clone();
  // The flags are read as the check reads them: infrared patterns keep
  // "templateMatching" as an integer.
  const bool noKeyPoints =
      readInt(description, "mode", 0) == 10 || readBool(description, "templateMatching", false);
  if (!noKeyPoints) {
    // Low-contrast patterns take the lower FAST threshold, which lets weaker corners through as
    // well; the last argument of cv::FAST turns on non-maximum suppression.
    const int threshold = readBool(description, "lowContrast", false) ? 15 : 50;
    std::vector<cv::KeyPoint> points;
    cv::FAST(prepared, points, threshold, true);
    cv::Mat drawn;
    if (colour) {
      cv::drawKeypoints(canvas, points, drawn, cv::Scalar(0, 0, 255));
    } else {
      cv::drawKeypoints(canvas, points, drawn, cv::Scalar(255, 255, 255));
      // cv::drawKeypoints gives a three-channel image here, and a grey page needs a single channel
      // again.
      cv::cvtColor(drawn, drawn, cv::COLOR_BGR2GRAY);
    }
    canvas = drawn;
  }
  copyMatToRawImage(canvas, raw);
  return 0;
}

int32_t drawTaughtKeyPointsMap(CKeyPointsManager& manager, const TResultContainerList* list,
                               const Json::Value& description) {
  (void)manager;
  TRawImageContainer* raw = nullptr;
  cv::Mat page;
  int32_t resolution = 0;
  if (!PageOfLight(list, description, raw, page, resolution)) return -1;
  if (Member(description, "detectorKeyPoints") == nullptr || Member(description, "cellInliersParams") == nullptr)
    return -1;
  // page is a view on the container's pixels, so drawing on it directly would alter the container
  // before the last check has passed.
  cv::Mat copy = page.clone();
  const Json::Value* taught = Member(description, "resolution");
  const double taughtResolution = (taught != nullptr && taught->isNumeric()) ? taught->asDouble() : 0.0;
  // Without a taught resolution there is no scale to put the points at.
  if (taughtResolution <= 0.0) return -1;
  // A page at 20000 with points taught at 10000 gives s = 2, and a point at (30, 40) moves to (60,
  // 80). The cells are passed on as read, without this factor.
  const double s = resolution / taughtResolution;
  std::vector<cv::KeyPoint> points = patterns::readKeyPointsFromJson(description, "detectorKeyPoints");
  for (cv::KeyPoint& p : points) {
    p.pt.x = static_cast<float>(p.pt.x * s);
    p.pt.y = static_cast<float>(p.pt.y * s);
  }
  const std::vector<patterns::CellRecord> cells = patterns::readCellsFromJson(description, "cellInliersParams");
  drawKeyPointsMap(copy, points, cells);
  // The container is overwritten only by a drawing of the page's own size and channel count.
  if (copy.size() != page.size() || copy.channels() != page.channels()) return -1;
  copyMatToRawImage(copy, raw);
  return 0;
}

namespace {

// Both drawings read only the description and the page; the page resolution
// the key-point drawing writes into its manager is set afresh by every check
// and teaching run, so a manager of their own serves and leaves the engine's
// teaching state untouched.
int32_t PatternKeyPointsOnOwnManager(const TResultContainerList* list, const Json::Value& description) {
  CKeyPointsManager manager;
  return drawPatternKeyPoints(manager, list, description);
}

int32_t TaughtMapOnOwnManager(const TResultContainerList* list, const Json::Value& description) {
  CKeyPointsManager manager;
  return drawTaughtKeyPointsMap(manager, list, description);
}

}  // namespace

// The drawers are plain function pointers and carry no state, which is why the two wrappers create
// their manager inside the call.
void RegisterKeyPointPreviews() {
  patterns::KeyPointPreviewDrawers drawers;
  drawers.patternKeyPoints = &PatternKeyPointsOnOwnManager;
  drawers.taughtKeyPointsMap = &TaughtMapOnOwnManager;
  patterns::SetKeyPointPreviewDrawers(drawers);
}

}  // namespace keypoints
