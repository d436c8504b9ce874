#include "docloc/module/Bounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "common/config/TavrinConfig.h"
#include "common/images/document_format.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "docloc/classic/PositionRefinement.h"
#include "docloc/networks/PageEdgeRefinement.h"
#include "docloc/classic/TextUtils.h"
#include "docloc/module/SeriesProcess.h"
#include "dochelpers/mrz/mrz_geometry.h"
#include "docloc/module/DocumentCandidate.h"
#include "docloc/pipeline/LineGeometry.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/position_helpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/candidate_records.h"
#include "results/records/mrz_detector_records.h"

namespace docloc {

using common::container::RclHolder;

namespace {

constexpr const char* kTag = "Bounds";
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzText = 3;
constexpr uint32_t kMrzQuality = 7;
constexpr uint32_t kChosenDocumentType = 9;
constexpr uint32_t kRawUncroppedImage = 16;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kMrzDetector = 87;
constexpr uint32_t kDocFormat = 95;
constexpr int32_t kDeviceAllowingNetwork = 0x10000004;

void logLine(int32_t level, const std::string& text) { common::log::get_logger()->log(kTag, level, "{}", text); }

const Json::Value& member(const Json::Value& v, const char* key) {
  static const Json::Value kNull;
  return v.isObject() && v.isMember(key) ? v[key] : kNull;
}

bool boolAt(const Json::Value& v, const char* key, bool fallback) {
  const Json::Value& m = member(v, key);
  return m.isBool() || m.isNumeric() ? m.asBool() : fallback;
}

float floatAt(const Json::Value& v, const char* key, float fallback) {
  const Json::Value& m = member(v, key);
  return m.isNumeric() ? m.asFloat() : fallback;
}

TResultContainer* addOwnedCopy(RclHolder& holder, uint32_t type, void* payload, uint32_t light, uint32_t page) {
  TResultContainer source{};
  source.result_type = type;
  source.light = light;
  source.buf_length = type == kDocumentPosition ? sizeof(TBoundsResult) : 8;
  source.buffer = static_cast<uint8_t*>(payload);
  TResultContainer copy{};
  copyResultContainer(&source, page, &copy);
  return holder.addOwned(copy);
}

struct ImageGeometry {
  int32_t width = 0;
  int32_t height = 0;
  int32_t resolution = 0;  // pixels per metre, 0 when unknown
};

// The size and resolution of the holder's first raw image that has a
// header; none when there is no such image or it has no area.
std::optional<ImageGeometry> firstImageGeometry(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    const ImageGeometry g{raw->bmi->bmiHeader.biWidth, std::abs(raw->bmi->bmiHeader.biHeight),
                          raw->bmi->bmiHeader.biXPelsPerMeter};
    if (g.width == 0 || g.height == 0) return std::nullopt;
    return g;
  }
  return std::nullopt;
}

cv::Rect2f boundingBox(const std::vector<cv::Point2f>& points) {
  if (points.empty()) return {};
  float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (const cv::Point2f& p : points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

int32_t mapBoundsResult(int32_t code) {
  if (code == 0 || code == 1 || (code >= -20699 && code <= -20600)) return code;
  return kBoundsFailed;
}

void removeOverlappingDetections(std::vector<nuvex::DetectedPage>& detections) {
  std::vector<cv::Rect2f> boxes;
  for (auto& d : detections) {
    boxes.push_back(boundingBox(d.points));
    if (d.points.empty() || boxes.back().area() < 1.1920929e-7f) d.probability = -1;
  }
  for (size_t i = 0; i < detections.size(); ++i)
    for (size_t j = i + 1; j < detections.size(); ++j) {
      if (detections[i].probability < 0 || detections[j].probability < 0) continue;
      const float overlap = (boxes[i] & boxes[j]).area();
      if (overlap > 0.4f * std::min(boxes[i].area(), boxes[j].area())) {
        if (detections[j].probability <= detections[i].probability)
          detections[j].probability = -1;
        else
          detections[i].probability = -1;
      }
    }
  detections.erase(std::remove_if(detections.begin(), detections.end(),
                                  [](const nuvex::DetectedPage& d) { return d.probability < 0; }),
                   detections.end());
}

// True when an outline's sides run across those of the page its MRZ gives:
// its bottom side, left to right, and the page's lie more than 45 degrees
// apart. A document's MRZ runs along its page's bottom side, so such an
// outline is not the MRZ's page as it lies (an open booklet photographed
// on its side, the MRZ running down the picture).
bool acrossMrzPage(const TBoundsResult& outline, const TBoundsResult& page) {
  const cv::Point2f a(static_cast<float>(outline.RightBottom.x - outline.LeftBottom.x),
                      static_cast<float>(outline.RightBottom.y - outline.LeftBottom.y));
  const cv::Point2f b(static_cast<float>(page.RightBottom.x - page.LeftBottom.x),
                      static_cast<float>(page.RightBottom.y - page.LeftBottom.y));
  const double na = cv::norm(a), nb = cv::norm(b);
  if (na < 1.0 || nb < 1.0) return false;
  return std::fabs(a.dot(b)) < std::sqrt(0.5) * na * nb;
}

bool encloseMrz(Quadrangle& quad, const std::vector<cv::Point2f>& mrz) {
  if (quad.size() != 4 || mrz.size() != 4) return false;
  cv::Point2f centre(0, 0);
  for (const cv::Point2f& p : mrz) centre += p * 0.25f;
  if (cv::pointPolygonTest(quad, centre, false) < 0) return false;
  // The quadrangle's own turning sense decides which side of each edge is
  // outside.
  double area = 0;
  for (size_t i = 0; i < 4; ++i) area += quad[i].cross(quad[(i + 1) % 4]);
  const float sense = area > 0 ? 1.0f : -1.0f;
  // The outline keeps a clearance around the MRZ's outer characters: a
  // third of the MRZ's shorter side.
  const float mrzW = static_cast<float>(cv::norm(mrz[1] - mrz[0])), mrzH = static_cast<float>(cv::norm(mrz[2] - mrz[1]));
  const float margin = std::min(mrzW, mrzH) / 3.0f;
  bool grown = false;
  Quadrangle out = quad;
  for (size_t i = 0; i < 4; ++i) {
    const cv::Point2f a = quad[i], b = quad[(i + 1) % 4];
    const cv::Point2f edge = b - a;
    const float length = static_cast<float>(cv::norm(edge));
    if (length < 1e-3f) continue;
    // Outward normal.
    const cv::Point2f normal = cv::Point2f(edge.y, -edge.x) * (sense / length);
    float reach = -std::numeric_limits<float>::max(), depth = 0;
    for (const cv::Point2f& p : mrz) reach = std::max(reach, (p - a).dot(normal));
    for (const cv::Point2f& p : quad) depth = std::max(depth, -(p - a).dot(normal));
    if (reach + margin <= 0) continue;
    // An MRZ reaching far beyond the outline disagrees with it: the
    // outline is left as it is.
    if (reach > 0.2f * depth) return false;
    const cv::Point2f shift = normal * (reach + margin);
    out[i] += shift;
    out[(i + 1) % 4] += shift;
    grown = true;
  }
  if (grown) quad = out;
  return grown;
}

void assignListIndexes(RclHolder& holder, size_t first, uint32_t listIndex) {
  TResultContainerList& list = holder.list();
  bool chosen = false;
  for (size_t i = first; i < list.Count; ++i) {
    const TResultContainer& c = list.List[i];
    if (c.result_type == kChosenDocumentType && c.buffer != nullptr &&
        reinterpret_cast<const TOneCandidate*>(c.buffer)->ID != 0)
      chosen = true;
  }
  uint32_t n = 0;
  for (size_t i = first; i < list.Count; ++i) {
    TResultContainer& c = list.List[i];
    if (!chosen && c.result_type == kDocumentPosition) c.page_idx = listIndex * 100 + n++;
    c.list_idx = listIndex;
  }
}

}  // namespace docloc

using namespace docloc;

Bounds::Bounds()
    : IProcessFunction({12205, 12209, 521, 205, 206, 209, 501, 516, 511, 512, 514, 520, 522, 523, 524, 519, 518, 525,
                        526}) {
  // Two switches whose state is the input pointer itself: on when it is
  // not null.
  for (int32_t command : {501, 521})
    DeclareData(command, moduleprocessgl::CommandData::Number, moduleprocessgl::CommandData::List);
  // 516 answers the first position record itself through the output slot.
  DeclareData(516, moduleprocessgl::CommandData::List, moduleprocessgl::CommandData::Record);
  // Callable with data read from a JSON text: 209 and 522 read the text as
  // JSON settings; 511, 523, 525 and 526 read page images (1), the MRZ
  // results (3, 7, 87), the device type (82) and a video position (86) as
  // the reader builds them, the text as JSON parameters, and answer a list
  // of their own; 520, 12205 and 12209 read nothing. Refused: 501 and 521
  // (the switch is the pointer itself), 514 (the start: it reloads the
  // configuration from archives among the list's byte arrays), 516 (a
  // record through the output), 512 and 518 (they crop the input's own
  // images in place), 519 (a type-43 buffer is the address of the caller's
  // holder to fill) and 524 (it writes the mapped points into the input's
  // point buffers).
  DeclareCallable({209, 511, 520, 522, 523, 525, 526, 12205, 12209});
  // The detections answer 0 also when they found nothing (a list without a
  // page image, no document, no stamp): the positions and stamps in the
  // output are the work done.
  DeclareSuccessWithOutput({511, 525, 526}, {0});
  // A frame of the location series (523) answers -20607 while the series
  // has not settled on the position: the frame is taken, the series goes on.
  DeclareGoingOn({523}, {kBoundsSeriesIncomplete});
  catalogue.setFormatList({});
}

Bounds::~Bounds() = default;

int32_t Bounds::init(const TResultContainerList* input) {
  common::log::apply_debug_view_setting();
  common::log::function_scope fs_("Bounds::init");
  std::string text;
  readConfigFileText(input, "Bounds.json", text);
  if (text.empty()) readConfigFileText(input, "Bounds.ini", text);
  if (text.empty()) {
    fs_.log(common::log::level::Error,
            "neither \"Bounds.json\" nor \"Bounds.ini\" was found: document location runs with the default "
            "parameters only");
    return 2;
  }
  fs_.log("Reading networks started");
  nuvex::DnnInitializer::loadData({&pagesDetector_}, "");
  nuvex::DnnInitializer::initSync({&pagesDetector_}, "");
  if (!pagesDetector_.ready)
    fs_.log(common::log::level::Error, "the pages detector \"DNN_docDetect.dat\" did not load");
  Json::Value root;
  if (parseJsonBuffer(text.data(), text.size(), root) != 0 || !root.isObject()) {
    fs_.log(common::log::level::Error, "the document location configuration is not JSON");
    return 2;
  }
  try {
    config.read(root, catalogue);
  } catch (const Json::Exception& e) {
    fs_.log(common::log::level::Error, "document location configuration: {}", e.what());
    return 2;
  }
  saveImage = config.main.SaveImage;
  generateTestSample = config.main.GenerateTestSample;
  deviceIDDebug = config.main.deviceIDDebug;
  isNeedUpdateDPI = config.main.isNeedUpdateDPI;
  resetPending = true;
  seriesCount = 0;
  return 0;
}

void Bounds::reset() {
  recognition.results.clear();
  recognition.resultFound = recognition.mrzCandidateUsed = false;
  seriesCount = 0;
  series_.clear();
  resetPending = false;
  resultFound = false;
  mrzCandidateUsed = false;
}

int32_t Bounds::setAdditionalDocGroups(const char* text) {
  if (text == nullptr || *text == '\0') {
    additionalGroups.clear();
    return 0;
  }
  Json::Value root;
  if (parseJsonBuffer(text, std::strlen(text), root) != 0) return 1;
  for (const std::string& name : splitString(member(root, "AdditionalDocGroups").asString(), ','))
    additionalGroups.push_back(name);
  return 0;
}

int Bounds::process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                    char** outputText) {
  try {
    switch (command) {
      case 205:
      case 514:
        init(input);
        return 0;
      case 206:
        // Freeing the module lets go of every network it loaded: the stamp
        // networks of 525 and 526 too, which those commands load again.
        nuvex::DnnHolderOps::release(stampsSegmentator_);
        nuvex::DnnHolderOps::release(stampsDetector_);
        nuvex::DnnHolderOps::release(registrationSegmentator_);
        pagesDetector_.runner.reset();
        locatedPages_.clear();
        resultText_.clear();
        nuvex::DnnHolderOps::release(pagesDetector_);
        return 0;
      case 209: {
        if (json == nullptr) return 0;
        Json::Value settings;
        if (parseJsonBuffer(json, std::strlen(json), settings) == 0) extraSettings = settings;
        return 0;
      }
      case 501:
        // The list argument is a flag here: only its being null matters.
        config.mainOverrides["OnlyDocFromIni"] = reinterpret_cast<intptr_t>(input) != 0;
        return 0;
      case 521:
        saveImage = reinterpret_cast<intptr_t>(input) != 0 ? 1 : 0;
        return 0;
      case 511:
        return detectBounds(input, json, output);
      case 516:
        return detectBounds(input, json, output, true);
      case 512:
      case 518:
        return mapBoundsResult(locateSamePlace(input));
      case 519:
        return mapBoundsResult(locateNewPlace(input, output));
      case 520:
        return 0;
      case 522:
        setAdditionalDocGroups(json);
        return 0;
      case 523:
        return mapBoundsResult(ProcessCommand::processSeries(*this, input, json, output, outputText));
      case 524: {
        RclHolder points;
        points.addReferencesFromList(input);
        return mapBoundsResult(docloc::mapPointsIntoDocument(points));
      }
      case 525:
        if (loadStampNetworks(true) != 0) return kBoundsFailed;
        return mapBoundsResult(detectEUEntryStamp(input, output));
      case 526:
        if (loadStampNetworks(false) != 0) return kBoundsFailed;
        return mapBoundsResult(detectRussianRegistrationStamp(input, output));
      case 12205:
      case 12209:
        reset();
        return 0;
      default:
        return 1;
    }
  } catch (const std::exception& e) {
    logLine(common::log::level::Error, std::string("command failed: ") + e.what());
    return kBoundsFailed;
  }
}

namespace {

constexpr uint32_t kFlaggedLight = 0x40000000;
constexpr uint32_t kFlaggedImage = 23;
constexpr uint32_t kHolderHandOver = 43;

// Raw images under a flagged light travel as type 23 around the location
// commands, so that they are not taken for page images.
void hideFlaggedImages(TResultContainerList* list) {
  for (uint32_t i = 0; list != nullptr && list->List != nullptr && i < list->Count; ++i)
    if (list->List[i].result_type == kRawImage && (list->List[i].light & kFlaggedLight) != 0)
      list->List[i].result_type = kFlaggedImage;
}

void restoreFlaggedImages(TResultContainerList* list) {
  for (uint32_t i = 0; list != nullptr && list->List != nullptr && i < list->Count; ++i)
    if (list->List[i].result_type == kFlaggedImage && (list->List[i].light & kFlaggedLight) != 0)
      list->List[i].result_type = kRawImage;
}

}  // namespace

docloc::PageLocationSettings Bounds::locationSettings() const {
  docloc::PageLocationSettings s;
  s.isNeedUpdateDPI = isNeedUpdateDPI;
  s.pageGenerationMode = pageGenerationMode;
  return s;
}

int32_t Bounds::locateSamePlace(const TResultContainerList* input) {
  // The input's own containers are changed: their images become the
  // document's.
  auto* list = const_cast<TResultContainerList*>(input);
  hideFlaggedImages(list);
  RclHolder holder;
  holder.addReferencesFromList(input);
  const int32_t code = docloc::locateInSamePlace(locationSettings(), holder);
  restoreFlaggedImages(list);
  return code;
}

int32_t Bounds::locateNewPlace(const TResultContainerList* input, TResultContainerList** output) {
  locatedPages_.clear();
  RclHolder holder;
  holder.addReferencesFromList(input);
  RclHolder* target = &locatedPages_;
  for (TResultContainer* c : holder.findByType(kHolderHandOver)) {
    if (c->buffer != nullptr) target = reinterpret_cast<RclHolder*>(c->buffer);
    break;
  }
  const Json::Value request = rclhelp::getProcessParams(holder, nullptr);
  pageGenerationMode = boolAt(member(request, "processParam"), "generateDoublePageSpreadImage", false) ? 15 : 1;
  auto* list = const_cast<TResultContainerList*>(input);
  hideFlaggedImages(list);
  RclHolder hidden;
  hidden.addReferencesFromList(input);
  int32_t code = 0;
  try {
    code = docloc::locatePagesInNewPlace(locationSettings(), hidden, *target);
  } catch (...) {
    pageGenerationMode = 1;
    restoreFlaggedImages(list);
    throw;
  }
  pageGenerationMode = 1;
  restoreFlaggedImages(list);
  restoreFlaggedImages(&locatedPages_.list());
  if (output != nullptr) *output = &locatedPages_.list();
  return code;
}

int32_t Bounds::detectDocument(RclHolder& input, const Json::Value& request, RclHolder& output) {
  common::log::function_scope fs_("Bounds::detectDocument");
  faceValid = false;
  int32_t device = 0;
  uint32_t secondId = 0;
  readDeviceType(&input.list(), device, secondId);
  if (!firstImageGeometry(input).has_value()) return kBoundsNoImage;
  storedRequest = request;
  moduleSettings = member(request, "boundsParam");
  if (moduleSettings.isNull()) moduleSettings = member(member(request, "processParam"), "boundsParam");
  const Json::Value& face = member(moduleSettings, "FaceRect");
  const Json::Value& processParam = member(request, "processParam");
  const bool single = boolAt(processParam, "singleImageProcess", false);
  const bool cropped = boolAt(processParam, "alreadyCropped", false);
  // Each page is searched with its own images and MRZ results and with
  // every other container of the input (the request, the device record):
  // 511 hands its pages one by one, a series frame may carry several.
  const auto parts = common::container::splitRclByResultTypes(input, {kRawImage, kMrzText, kMrzQuality, kMrzDetector});
  const std::vector<uint32_t> pages = common::container::getPageIndicesOfList(parts[0]->list());
  const size_t first = output.list().Count;
  bool noImage = false;
  for (size_t k = 0; k < pages.size(); ++k) {
    const uint32_t pageIndex = pages[k];
    RclHolder page;
    page.addReferences(parts[0]->findByPage(pageIndex));
    page.addReferencesFrom(*parts[1]);
    page.setPageIndex(pageIndex);
    const TResultContainerList* list = &page.list();
    // The flags that end a series speak of this page's detection: the
    // detector clears them before it starts, as it empties its results.
    resultFound = mrzCandidateUsed = false;
    // A page without usable images (none, or of two sizes) gets no position
    // and makes the answer -20601; the other pages are still searched.
    // The page's own first image gives the size that its positions' area
    // share, its whole-image position and the face rectangle are measured
    // on, and the resolution its positions carry: the pages of one frame
    // may differ in size.
    const std::optional<ImageGeometry> geometry = firstImageGeometry(page);
    if (!geometry.has_value()) {
      noImage = true;
      continue;
    }
    const int32_t width = geometry->width, height = geometry->height;
    faceValid = false;
    if (face.isObject() && face.isMember("bottom")) {
      const int32_t l = face["left"].asInt(), b = face["bottom"].asInt(), r = face["right"].asInt(),
                    t = face["top"].asInt();
      // Each side within the image (the request may name any int32
      // values): a hint beside the page is none.
      if (l >= 0 && b >= 0 && r >= 0 && t >= 0 && l <= width && r <= width && b <= height && t <= height) {
        faceValid = true;
        faceRect[0] = l, faceRect[1] = b, faceRect[2] = r, faceRect[3] = t;
        faceCentre = {static_cast<float>((l + r) / 2), static_cast<float>((b + t) / 2)};
      }
    }
    const size_t pageFirst = output.list().Count;
    const auto markPositions = [&] {
      for (size_t i = pageFirst; i < output.list().Count; ++i) {
        TResultContainer& c = output.list().List[i];
        if (c.result_type != kDocumentPosition || c.buffer == nullptr) continue;
        auto* r = reinterpret_cast<TBoundsResult*>(c.buffer);
        r->ResultStatus |= 1;
        if (device != 0 && geometry->resolution != 0) r->Dpi = geometry->resolution;
      }
    };
    std::vector<TBoundsResult> found;
    if (detectDoc(list, request, moduleSettings, found) == kBoundsNoImage) {
      noImage = true;
      continue;
    }
    if (recognition.results.list().Count > 0) {
      // The crops that recognition chose are the page's documents, with
      // their types. The output takes copies, not references, so that they
      // outlive the detector's next page; the detector empties its holder
      // when it starts that page. Only the last page's flags are kept.
      output.addCopiesFromList(&recognition.results.list());
      if (k + 1 == pages.size()) {
        resultFound = recognition.resultFound;
        mrzCandidateUsed = recognition.mrzCandidateUsed;
      } else {
        recognition.results.clear();
        recognition.resultFound = recognition.mrzCandidateUsed = false;
      }
      markPositions();
      continue;
    }
    const int64_t area = static_cast<int64_t>(width) * height;
    for (TBoundsResult& r : found) {
      r.ObjArea = static_cast<uint8_t>(std::clamp<int64_t>(static_cast<int64_t>(r.Width) * r.Height * 100 / area, 0, 255));
      if (r.Center.x == 0)
        r.Center = {(r.LeftTop.x + r.RightTop.x + r.RightBottom.x + r.LeftBottom.x) / 4,
                    (r.LeftTop.y + r.RightTop.y + r.RightBottom.y + r.LeftBottom.y) / 4};
    }
    bool fallback = false;
    if (found.empty() && (single || cropped)) {
      workScale = 1.0f;
      DocumentCandidate whole;
      fullImageCandidate(width, height, 3, whole);
      whole.toBoundsResults(referencePositions.empty() ? nullptr : &referencePositions.front(), 1.0f, false, found);
      for (TBoundsResult& r : found) r.ObjArea = 100;
      resultFound = true;
      fallback = true;
    }
    const bool visa = IsVisaMrz(list);
    uint32_t n = 0;
    for (TBoundsResult& r : found) {
      if (!fallback && visa && (r.ResultStatus & 2) != 0) refineBoundsByMrzMargins(list, r, {0.05f, 0.0f, 0.05f, 0.1f});
      TResultContainer* added = addOwnedCopy(output, kDocumentPosition, &r, 0, pageIndex);
      added->list_idx = n++;
    }
    markPositions();
  }
  // The physical resolution comes from the document's size: a chosen
  // type's travels beside its positions.
  if (output.list().Count > first) {
    RclHolder added;
    for (size_t i = first; i < output.list().Count; ++i) added.add(output.list().List[i]);
    rclhelp::updateDocumentPositionResolution(added);
  }
  return noImage ? kBoundsNoImage : 0;
}

int32_t Bounds::detectBounds(const TResultContainerList* input, const char* json, TResultContainerList** output,
                             bool firstOnly) {
  output_.clear();
  RclHolder in;
  in.addReferencesFromList(input);
  // 516 is the classic flow alone on the JSON text as given: no
  // process-parameter container, no network switch and no single-image
  // fallback, so that a page without a document answers no position.
  Json::Value request;
  if (firstOnly) {
    if (json == nullptr || parseJsonBuffer(json, std::strlen(json), request) != 0) request = Json::Value();
  } else {
    request = rclhelp::getProcessParams(in, json);
    if (!request.isObject()) request = Json::Value(Json::objectValue);
  }
  // The request is stored for the network road too: its format groups
  // ("activeDocFormatGroups") are this request's, not those of the last
  // classic call.
  storedRequest = request;
  moduleSettings = member(request, "boundsParam");
  if (moduleSettings.isNull()) moduleSettings = member(member(request, "processParam"), "boundsParam");
  int32_t device = -1;
  uint32_t secondId = 0;
  const bool hasRecord = readDeviceType(input, device, secondId);
  const auto& allowed = config.main.useDnnForDevices;
  const bool dnnFlag =
      std::find(allowed.begin(), allowed.end(), device) != allowed.end() || dnnOnDevicesFromEnvironment();
  const bool fromDevice = hasRecord && ((device != 0 && device != -1) || secondId != 0) &&
                          device != kDeviceAllowingNetwork && !dnnFlag;
  const bool byNetwork =
      fromDevice || firstOnly ? false : boolAt(member(request, "processParam"), "detectByNN", true);
  if (!firstOnly) {
    request["processParam"]["detectByNN"] = byNetwork;
    request["processParam"]["singleImageProcess"] = true;
  }
  const float distance = floatAt(member(request, "processParam"), "distFromBorderMax", 0.05f);

  // The classic flow answers "no usable image" for an input without one;
  // 511 goes through its pages and has nothing to do then.
  int32_t result = firstOnly ? kBoundsNoImage : 0;
  for (const auto& page : common::container::splitRclByPages(in, common::container::getPageIndicesOfList(in.list()))) {
    const auto raws = page->findByType(kRawImage);
    if (raws.empty()) continue;
    if (firstOnly && result == kBoundsNoImage) result = 0;
    const uint32_t listIndex = raws.front()->list_idx;
    const size_t before = output_.list().Count;
    if (byNetwork) {
      detectDocumentByNN(*page, request, output_, distance, true);
    } else {
      // 511 answers the last page's classic detection, so an earlier page
      // without pixels does not fail pages located after it; 516 reports
      // the first failure it meets.
      const int32_t code = detectDocument(*page, request, output_);
      if (firstOnly) {
        if (code != 0) result = code;
      } else {
        result = code;
      }
    }
    assignListIndexes(output_, before, listIndex);
  }
  if (firstOnly) {
    // Only the first record is handed out.
    TResultContainerList& list = output_.list();
    size_t first = list.Count;
    for (size_t i = 0; i < list.Count; ++i)
      if (list.List[i].result_type == kDocumentPosition) {
        first = i;
        break;
      }
    RclHolder kept;
    if (first < list.Count) {
      TResultContainer copy{};
      copyResultContainer(&list.List[first], list.List[first].page_idx, &copy);
      copy.list_idx = list.List[first].list_idx;
      kept.addOwned(copy);
    }
    output_.clear();
    if (kept.list().Count > 0) {
      TResultContainer copy{};
      copyResultContainer(&kept.list().List[0], kept.list().List[0].page_idx, &copy);
      copy.list_idx = kept.list().List[0].list_idx;
      output_.addOwned(copy);
    }
    // The caller of this command reads its output as the position record
    // itself: it receives the first record's buffer, and nothing when no
    // position was found.
    if (output != nullptr && output_.list().Count > 0)
      *output = reinterpret_cast<TResultContainerList*>(output_.list().List[0].buffer);
    return mapBoundsResult(result);
  }
  if (output != nullptr) *output = &output_.list();
  return mapBoundsResult(result);
}

void Bounds::filterDetectionByFrame(std::vector<Quadrangle>& quadrangles, const cv::Rect2f& frame,
                                    float distFromBorderMax) {
  common::log::function_scope fs_("Bounds::filterDetectionByFrame");
  if (frame.width <= 0 || frame.height <= 0) return;
  std::vector<Quadrangle> kept;
  for (Quadrangle& q : quadrangles) {
    float d = 1.0f;
    for (const cv::Point2f& p : q) {
      const float dx = std::min(frame.x + frame.width - p.x, p.x - frame.x) / frame.width;
      const float dy = std::min(frame.y + frame.height - p.y, p.y - frame.y) / frame.height;
      d = std::min({d, dx, dy});
    }
    if (distFromBorderMax > d) {
      fs_.log("Corner is outside of Frame or Image: {} > {}. Detection removed", distFromBorderMax, d);
      continue;
    }
    kept.push_back(std::move(q));
  }
  quadrangles.swap(kept);
}

void Bounds::makeRectangular(std::vector<Quadrangle>& quadrangles) {
  common::log::function_scope fs_("Bounds::makeRectangular");
  for (Quadrangle& q : quadrangles) {
    if (q.empty()) continue;
    cv::Point2f p[4];
    cv::minAreaRect(q).points(p);
    q = {p[3], p[2], p[1], p[0]};
  }
}

std::vector<std::string> Bounds::namedFormatGroups() const {
  const auto text = [](const Json::Value& v) { return v.isString() ? v.asString() : std::string(); };
  std::string names = text(member(moduleSettings, "activeDocFormatGroups"));
  if (names.empty())
    names = text(member(member(member(storedRequest, "processParam"), "boundsParam"), "activeDocFormatGroups"));
  return splitString(names, ',');
}

void Bounds::applyFormatGroups(const TResultContainerList* list) {
  // Groups the host names are searched as named, whatever the page's format
  // record or MRZ says; the network road's restriction to the page's format
  // is for the groups of the work mode only.
  const std::vector<std::string> groups = namedFormatGroups();
  if (groups.empty()) {
    setActiveDocFormatGroups(list);
    return;
  }
  catalogue.clearFormatList();
  for (const std::string& g : groups) catalogue.appendFormatGroup(g);
  catalogue.setActiveFormats({});
}

void Bounds::setActiveDocFormatGroups(const TResultContainerList* input) {
  int32_t format = -1;
  bool haveFormat = false;
  for (uint32_t i = 0; input && input->List && i < input->Count; ++i)
    if (input->List[i].result_type == kDocFormat) {
      format = static_cast<int32_t>(reinterpret_cast<intptr_t>(input->List[i].buffer));
      haveFormat = format != -1;
      break;
    }
  // Without a format the MRZ read on the page gives it by its size type.
  if (!haveFormat) format = rclhelp::getMrzDocFormat(input);
  std::vector<int32_t> allowedFormats =
      format == 0 || format == 1 || format == 2 || format == 5 ? std::vector<int32_t>{format} : std::vector<int32_t>{0, 2};
  std::vector<std::string> groups = namedFormatGroups();
  if (groups.empty()) {
    groups = config.current.ActiveGroups;
    groups.insert(groups.end(), additionalGroups.begin(), additionalGroups.end());
    if (!forcedFormats.empty()) allowedFormats = forcedFormats;
  }
  catalogue.clearFormatList();
  for (const std::string& g : groups) catalogue.appendFormatGroup(g);
  catalogue.setActiveFormats(allowedFormats);
}

int32_t Bounds::detectDocumentByNN(RclHolder& input, const Json::Value& request, RclHolder& output,
                                   float distFromBorderMax, bool wholeImageFallback) {
  common::log::function_scope fs_("Bounds::detectDocumentByNN");
  cv::Mat image;
  for (TResultContainer* c : input.findByTypeAndLights(kRawImage, rclhelp::getWhiteAndIrLights())) {
    if (c->buffer == nullptr) continue;
    image = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer));
    break;
  }
  if (image.empty()) {
    fs_.log(common::log::level::Error, "Image absent in input parameters!");
    return 2;
  }
  // The network takes three channels: a grey image is widened and a
  // four-channel one loses its alpha, each into a copy.
  if (image.type() == CV_8UC1) {
    cv::Mat three;
    cv::cvtColor(image, three, cv::COLOR_GRAY2BGR);
    image = three;
  } else if (image.type() == CV_8UC4) {
    cv::Mat three;
    cv::cvtColor(image, three, cv::COLOR_BGRA2BGR);
    image = three;
  }
  initHelpInfo(&input.list());
  const Json::Value& processParam = member(request, "processParam");
  const bool alreadyCropped = boolAt(processParam, "alreadyCropped", false);
  const bool frameFilter = request.isObject() && request.isMember("imageInputParam") &&
                           boolAt(processParam, "useFrameAsFilter", false);
  std::vector<Quadrangle> quads;
  cv::Rect2f frame(0, 0, static_cast<float>(image.cols), static_cast<float>(image.rows));
  if (!alreadyCropped) {
    const Json::Value& etalon = member(member(processParam, "etalon"), "documentPosition");
    if (etalon.isNull() || etalon.empty()) {
      std::vector<nuvex::DetectedPage> pages;
      if (pagesDetector_.process(image, pages) == 0 && !pages.empty()) {
        removeOverlappingDetections(pages);
        for (const auto& p : pages) quads.push_back(p.points);
        // The detector's corners are coarse at full size: each side is
        // moved onto the contrast edge beside it before the other filters.
        for (Quadrangle& q : quads)
          if (nuvex::refinePageEdges(image, q)) fs_.log("the page's sides were moved onto the image's edges");
        if (dnnOnDevice) makeRectangular(quads);
        if (frameFilter && !input.findByTypeAndLight(kRawImage, 6).empty()) {
          // The sides' differences as floats: the frame may hold any int32
          // values.
          const TRect r = rclhelp::readFrameRect(request["imageInputParam"]);
          frame = cv::Rect2f(static_cast<float>(std::min(r.left, r.right)), static_cast<float>(std::min(r.top, r.bottom)),
                             std::fabs(static_cast<float>(r.right) - static_cast<float>(r.left)),
                             std::fabs(static_cast<float>(r.bottom) - static_cast<float>(r.top)));
        }
        filterDetectionByFrame(quads, frame, distFromBorderMax);
      }
    } else {
      rclhelp::readDocumentShapes(etalon, "Document", quads);
      // The request may name any numbers: an outline reaching farther than
      // the image's own size beyond it is no outline of this image (its
      // corners are measured in int pixels).
      const float w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
      quads.erase(std::remove_if(quads.begin(), quads.end(),
                                 [w, h](const Quadrangle& q) {
                                   return std::any_of(q.begin(), q.end(), [w, h](const cv::Point2f& p) {
                                     return !(p.x >= -w && p.x <= 2 * w && p.y >= -h && p.y <= 2 * h);
                                   });
                                 }),
                  quads.end());
    }
  }
  const float w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
  if (quads.empty() && (wholeImageFallback || alreadyCropped)) quads.push_back({{0, h - 1}, {w - 1, h - 1}, {w - 1, 0}, {0, 0}});
  if (quads.empty()) return 0;
  if (boolAt(processParam, "generateBoundsDnnImage", false)) {
    cv::Mat drawing;
    cv::flip(image, drawing, 0);
    for (const Quadrangle& q : quads) {
      std::vector<cv::Point> poly;
      for (const cv::Point2f& p : q) poly.emplace_back(cvRound(p.x), cvRound(h - p.y));
      cv::polylines(drawing, poly, true, cv::Scalar(0, 0, 255), 2);
    }
    if (frameFilter)
      cv::rectangle(drawing, cv::Rect(cvRound(frame.x), cvRound(h - frame.y - frame.height), cvRound(frame.width),
                                      cvRound(frame.height)),
                    cv::Scalar(0, 255, 0), 2);
    TRawImageContainer raw = rawImageFromMat(drawing, 0, 0);
    if (raw.bmi != nullptr) {
      addOwnedCopy(output, kRawUncroppedImage, &raw, 0, 0);
      FreeRawImageBlocks(raw);
    }
  }
  // A document cut through its own MRZ would lose it to the crop: a
  // quadrangle holding the MRZ's centre grows to hold all of it.
  if (mrzQuadrangle.size() == 4)
    for (Quadrangle& q : quads) {
      if (encloseMrz(q, mrzQuadrangle)) fs_.log("the document was grown to hold its MRZ");
    }
  config.current = config.lookup("BoundsWorkDefMode");
  catalogue.setActiveFormats({});
  setActiveDocFormatGroups(&input.list());
  generateResultList(request, quads, output, image.cols, image.rows);
  return 0;
}

void Bounds::generateResultList(const Json::Value& request, const std::vector<Quadrangle>& quadrangles,
                                RclHolder& output, int32_t imageWidth, int32_t imageHeight) {
  common::log::function_scope fs_("Bounds::generateResultList");
  if (quadrangles.empty()) return;
  const Json::Value& processParam = member(request, "processParam");
  const float minDPI = floatAt(processParam, "minDPI", 0);
  const float perspectiveAngle = floatAt(processParam, "perspectiveAngle", -1);
  const bool alreadyCropped = boolAt(processParam, "alreadyCropped", false);
  struct Working {
    TBoundsResult record;
    float relativeSize;
  };
  std::vector<Working> list;
  float largest = 0;
  auto toPoint = [](cv::Point2f p) { return POINT{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)}; };
  for (const Quadrangle& q : quadrangles) {
    if (q.size() < 4) continue;
    TBoundsResult r{};
    r.docFormat = 3;
    r.LeftTop = toPoint(q[0]);
    r.RightTop = toPoint(q[1]);
    r.RightBottom = toPoint(q[2]);
    r.LeftBottom = toPoint(q[3]);
    const auto [qw, qh] = rclhelp::getQuadrangleSize(r);
    r.Width = static_cast<int32_t>(std::lround(qw)) + 1;
    r.Height = static_cast<int32_t>(std::lround(qh)) + 1;
    float deviation = 0;
    for (float a : rclhelp::getQuadrangleAngles(r))
      if (std::isfinite(a)) deviation = std::max(deviation, std::fabs(a - 90.0f));
    if (perspectiveAngle > 0 && deviation > perspectiveAngle) {
      fs_.log("block candidate by perspective angle (current value = {}, max value = {})", std::lround(deviation),
              perspectiveAngle);
      continue;
    }
    r.ObjIntAngleDev = static_cast<uint8_t>(std::lround(deviation));
    r.Angle = static_cast<float>(std::lround(quadrangleSkew(r)));
    if (r.Width < r.Height) {
      const TBoundsResult old = r;
      r.LeftBottom = old.RightBottom;
      r.RightBottom = old.RightTop;
      r.RightTop = old.LeftTop;
      r.LeftTop = old.LeftBottom;
      r.Angle += 90.0f;
      std::swap(r.Width, r.Height);
    }
    if (r.Width == imageWidth && r.Height == imageHeight) r.ResultStatus |= 8;
    float sx = 0, sy = 0;
    for (size_t k = 0; k < 4; ++k) {
      sx += q[k].x;
      sy += q[k].y;
    }
    r.Center = {static_cast<int32_t>(sx * 0.25f), static_cast<int32_t>(sy * 0.25f)};
    const int64_t area = static_cast<int64_t>(imageWidth) * imageHeight;
    r.ObjArea = area > 0 ? static_cast<uint8_t>(static_cast<int64_t>(r.Width) * r.Height * 100 / area) : 0;
    const cv::Rect2f box = boundingBox({q.begin(), q.begin() + 4});
    const float relative = std::max(imageHeight > 0 ? box.height / static_cast<float>(imageHeight) : 0.0f,
                                    imageWidth > 0 ? box.width / static_cast<float>(imageWidth) : 0.0f);
    largest = std::max(largest, relative);
    float score = 0;
    catalogue.bestFormatByAspect(static_cast<float>(r.Width), static_cast<float>(r.Height), score, r.docFormat);
    r.PerspectiveTr = !alreadyCropped && (deviceType == 0 || dnnOnDevice) ? 1 : 0;
    if (minDPI > 0) {
      float wmm = 0, hmm = 0;
      common::images::GetDocumentFormatSizeMm(r.docFormat == 3 ? 0 : r.docFormat, &wmm, &hmm);
      const float m = std::max(wmm, hmm);
      const int32_t ppm =
          m != 0 ? static_cast<int32_t>(static_cast<float>(std::max(r.Width, r.Height)) * 1000.0f / m) : 0;
      const float dpi = static_cast<float>(ppm) * 2.54f / 100.0f;
      if (minDPI > dpi) {
        fs_.log("block candidate by DPI (current value = {}, min value = {})", dpi, minDPI);
        continue;
      }
    }
    bool front = false;
    if (!mrzQuadrangle.empty() && allPointsInside(boundsResultCorners(r), mrzQuadrangle)) {
      r.ResultStatus |= 2;
      front = true;
      const TBoundsResult* page = referencePositions.empty() ? nullptr : &referencePositions.front();
      if (page != nullptr && page->docFormat != 5 && acrossMrzPage(r, *page)) {
        // Turned by a quarter to its MRZ: the document is the page the MRZ
        // gives, its corners in the MRZ's reading order (the crop is then
        // upright).
        fs_.log("the outline lies across its MRZ; the MRZ's page is taken");
        r.LeftTop = page->LeftTop;
        r.RightTop = page->RightTop;
        r.RightBottom = page->RightBottom;
        r.LeftBottom = page->LeftBottom;
        r.Width = page->Width;
        r.Height = page->Height;
        r.Angle = page->Angle;
        r.Center = page->Center;
        r.ObjIntAngleDev = page->ObjIntAngleDev;
        r.ResultStatus = static_cast<uint8_t>(r.ResultStatus & ~8);
        r.ObjArea = area > 0 ? static_cast<uint8_t>(std::min<int64_t>(
                                   static_cast<int64_t>(r.Width) * r.Height * 100 / area, 100))
                             : 0;
        catalogue.bestFormatByAspect(static_cast<float>(r.Width), static_cast<float>(r.Height), score, r.docFormat);
      } else if (page != nullptr && fitsTurned(boundsResultCorners(r), *page)) {
        turnHalf(r);
      }
    }
    if (front)
      list.insert(list.begin(), {r, relative});
    else
      list.push_back({r, relative});
  }
  const bool single = boolAt(processParam, "singleImageProcess", false);
  const Json::Value& k = member(member(processParam, "boundsParam"), "kSideFilterMin");
  const float kMin = k.isNumeric() ? k.asFloat() : 0.6f;
  const float threshold = kMin < largest ? kMin - 0.15f : kMin;
  uint32_t page = 0;
  for (Working& w : list) {
    if (!single && w.relativeSize < threshold) continue;
    addOwnedCopy(output, kDocumentPosition, &w.record, 0, page++);
  }
}
