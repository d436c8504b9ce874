// The classic detector's driver: the page images of the call, the shortcuts
// (the reader's own detection, the whole image as a document, an MRZ
// document filling the image), the work scale, and the loop over the
// configured process modes that gathers lines, builds candidates and picks
// the documents.
#include <algorithm>
#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "common/files/PrivateFolders.h"
#include "common/images/document_format.h"
#include "common/log/function_scope.h"
#include "docloc/classic/BoundsInternal.h"
#include "docloc/classic/CandidateSearch.h"
#include "docloc/classic/TextDetectorDebug.h"
#include "procmgr/helpers/light_helpers.h"
#include "procmgr/position_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/records/face_detection_records.h"

namespace docloc {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kFaceDetection = 97;
constexpr int32_t kScannerDevice = 0x10000004;
// The bank card, whose number line gives the resolution.
constexpr int32_t kCardDocument = 643060834;
constexpr float kTiny = 1.1920929e-7f;
// No page is taken at more than 25 400 dots per inch: a header or an MRZ
// that gives more (a request may carry any value) gives no resolution, and
// the sizes measured from one stay far within the int range.
constexpr int32_t kMostResolution = 1000000;

// Lights and the image kinds they fill, in the order they are looked for;
// a white or infrared light falls back to another light of its family.
constexpr std::pair<uint32_t, int32_t> kLightKinds[] = {
    {24, eBPI_IR}, {0x2000000, eBPI_WHITE_Gray}, {6, eBPI_WHITE}, {32, eBPI_WHITE_TR}, {128, eBPI_UV}};

const Json::Value& at(const Json::Value& v, const char* key) {
  return v.isObject() && v.isMember(key) ? v[key] : Json::Value::nullSingleton();
}

// A size or angle computed from a request's number (which may be any
// number) as an int: held to the int32 range, 0 for no number.
int32_t heldToInt(double v) {
  return v != v ? 0 : static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

LineSegment borderSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  LineSegment s;
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  s.x1 = x1, s.y1 = y1, s.x2 = x2, s.y2 = y2;
  s.origin = kSegmentImageBorder;
  const int32_t dx = x2 - x1, dy = y2 - y1;
  s.angle = dx == 0 ? 90.0 : std::atan(static_cast<double>(dy) / dx) * 180.0 / CV_PI;
  s.length = static_cast<float>(std::hypot(dx, dy));
  return s;
}

void fillWholeImage(DocumentCandidate& c, int32_t format, int32_t w, int32_t h, bool turned) {
  resetCandidate(c);
  c.format = format;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  c.centre = {fw / 2, fh / 2};
  if (!turned) {
    c.angle = 0;
    c.width = fw;
    c.height = fh;
    c.corners = {cv::Point2f(0, 0), cv::Point2f(fw - 1, 0), cv::Point2f(fw - 1, fh - 1), cv::Point2f(0, fh - 1)};
  } else {
    c.angle = 90;
    c.width = fh;
    c.height = fw;
    c.corners = {cv::Point2f(fw, 0), cv::Point2f(fw, fh), cv::Point2f(0, fh), cv::Point2f(0, 0)};
  }
  c.probability = c.combinedProbability = 1.0f;
}

}  // namespace

int32_t collectDetectionImages(const TResultContainerList* list, ImagesListProcess& images, int32_t& resolution,
                               int32_t& width, int32_t& height) {
  if (list == nullptr || list->List == nullptr || list->Count == 0) return -20601;
  int32_t firstW = -1, firstH = -1;
  bool any = false;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kRawImage || c.buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (raw->bmi == nullptr || raw->bits == nullptr) continue;
    any = true;
    const int32_t w = raw->bmi->bmiHeader.biWidth, h = std::abs(raw->bmi->bmiHeader.biHeight);
    if (firstW < 0) {
      firstW = w;
      firstH = h;
    } else if (w != firstW || h != firstH) {
      return -20601;
    }
  }
  if (!any) return -20601;
  bool found = false;
  for (const auto& [light, kind] : kLightKinds) {
    const TRawImageContainer* raw = rclhelp::findRawImageByLight(list, light, false, false, false, false);
    if (raw == nullptr || raw->bmi == nullptr || raw->bmi->bmiHeader.biBitCount < 8) continue;
    const cv::Mat m = matFromRawImage(*raw);
    if (m.empty()) continue;
    found = true;
    resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
    width = m.cols;
    height = m.rows;
    // The preparation steps take one or three channels: a four-channel
    // image loses its alpha.
    cv::Mat three = m;
    if (m.channels() == 4) cv::cvtColor(m, three, cv::COLOR_BGRA2BGR);
    images.setSource(kind, three);
  }
  if (resolution < 3000 || resolution > kMostResolution) resolution = 0;
  return found ? 0 : 1;
}

bool BoundsInternal::checkFullImageAsDocument(int32_t w, int32_t h, int32_t r, bool changingDpi, float d,
                                              DocumentCandidate& candidate) {
  common::log::function_scope fs_("BoundsInternal::detectDoc");
  const float m = 1.0f - d;
  const float wmm = static_cast<float>(w) * 1000.0f / static_cast<float>(r);
  const float hmm = static_cast<float>(h) * 1000.0f / static_cast<float>(r);
  auto usable = [](int32_t f) { return f == 0 || f == 1 || f == 2 || f == 5; };
  float score = 0;
  int32_t format = 3;
  catalogue.bestFormatBySize(wmm, hmm, score, format);
  if (usable(format) && score > m) {
    fs_.log("Full image");
    fillWholeImage(candidate, format, w, h, false);
    return false;
  }
  score = 0;
  format = 3;
  catalogue.bestFormatBySize(hmm, wmm, score, format);
  if (usable(format) && score > m) {
    fs_.log("Full image(angle 90)");
    fillWholeImage(candidate, format, w, h, true);
    return false;
  }
  if (changingDpi) {
    float aspect = 0, size = 0;
    format = 3;
    catalogue.bestFormatByAspectAndSize(wmm, hmm, 0.92f, aspect, size, format);
    if (aspect > m) {
      fs_.log("Full image");
      fillWholeImage(candidate, format, w, h, false);
      return false;
    }
  }
  return true;
}

std::vector<cv::Point> collectFaceCentres(const TResultContainerList* list) {
  std::vector<cv::Point> centres;
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kFaceDetection) continue;
    if (c.buffer == nullptr) return centres;
    const auto* r = reinterpret_cast<const TFaceDetectionResult*>(c.buffer);
    for (int32_t k = 0; r->Res != nullptr && k < r->Count; ++k) {
      // The sums in 64 bits: a face from a host's request may hold any
      // int32 sides.
      const TRect& f = r->Res[k].FaceRect;
      centres.emplace_back(static_cast<int>((int64_t{f.left} + f.right) / 2),
                           static_cast<int>((int64_t{f.top} + f.bottom) / 2));
    }
    return centres;
  }
  return centres;
}

int32_t BoundsInternal::resolutionFromCardNumber(const TResultContainerList* list, const Json::Value& request) {
  common::log::function_scope fs_("BoundsInternal::resolutionFromCardNumber");
  cardNumber = CardNumberResult{};
  for (uint32_t i = 0; list != nullptr && list->List != nullptr && i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kRawImage || c.buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (raw->bmi == nullptr || raw->bmi->bmiHeader.biWidth == 0 || raw->bmi->bmiHeader.biHeight == 0) continue;
    cardNumber.imageWidth = raw->bmi->bmiHeader.biWidth;
    cardNumber.imageHeight = std::abs(raw->bmi->bmiHeader.biHeight);
    break;
  }
  std::vector<TextBlock> all, filtered;
  char* answer = nullptr;
  DetectCardTextBlocks(list, all, &answer);
  if (!all.empty()) {
    FilterTextBlocksByAspect(all, cardNumber, &filtered);
    fs_.log("card number line {} px wide, resolution {}", cardNumber.w, cardNumber.resolution);
  }
  const Json::Value& folder = at(request, "resultOutFolder");
  if (folder.isString() && !folder.asString().empty()) {
    if (debugImagesAllowed())
      saveTextDetectorDebug(common::files::privateDebugRoot(), folder.asString(), list, cardNumber, all, filtered, answer);
    else
      fs_.log("debug images are off: nothing written for the result folder");
  }
  return cardNumber.resolution;
}

std::string BoundsInternal::chooseWorkMode(const Json::Value& settings, int32_t width, int32_t height,
                                           int32_t resolution) const {
  if (deviceType == kScannerDevice) return "BoundsMode_Scanner";
  // A reader's pages take the mode of its device type, the default mode
  // when the configuration names none; the request's mode is for host
  // images.
  if (deviceType != 0) {
    const std::string name = config.modeOfDevice(deviceType);
    return name.empty() ? "BoundsWorkDefMode" : name;
  }
  if (resolution > 0 &&
      common::images::IsA4Size((static_cast<uint64_t>(height) << 32) | static_cast<uint32_t>(width), resolution, 0.03f))
    return "BoundsMode_Scanner";
  const std::string asked = at(settings, "processMode").isString() ? at(settings, "processMode").asString() : "";
  for (const auto& [name, block] : config.workModes)
    if (name == asked) return name;
  return "BoundsMode_NoDPI_Perspective";
}

void BoundsInternal::recogniseCandidates(const TResultContainerList* list, const Json::Value& request,
                                         const std::vector<int32_t>& variants,
                                         std::vector<CandidatePtr>& candidates, const DetectionContext& context,
                                         int32_t width, int32_t height) {
  bounds::byrecognize::RecognitionInput in;
  common::container::RclHolder working(list);
  working.AddProcessParams(const_cast<Json::Value*>(&request), 0);
  in.page = &working;
  in.candidates = &candidates;
  std::vector<int32_t> all;
  for (size_t i = 0; i < candidates.size(); ++i) all.push_back(static_cast<int32_t>(i));
  const bool many = at(at(request, "processParam"), "multiDocOnImage").asBool();
  selectCandidatesByCoverage(all, candidates, in.considered, false, 0, false, many ? 5000 : 2000, context);
  int32_t cover = -1;
  if (bestCandidateByCoverage(all, candidates, cover) == 0 && cover >= 0) in.considered.push_back(cover);
  for (const cv::Point& c : collectFaceCentres(list)) in.faceCentres.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y));
  in.catalogue = &catalogue;
  in.mrzPositions = mrzPositions;
  in.mrzPositionsCopy = referencePositions;
  in.mrzQuadrangle = mrzQuadrangle;
  in.mrzResolution = mrzResolution;
  in.variants = variants;
  in.imageWidth = width;
  in.imageHeight = height;
  const Json::Value& frame = at(at(request, "imageInputParam"), "frame");
  if (frame.isObject()) {
    const TRect r = rclhelp::readFrameRect(at(request, "imageInputParam"));
    in.frame[0] = r.left, in.frame[1] = r.top, in.frame[2] = r.right, in.frame[3] = r.bottom;
  }
  in.workScale = workScale;
  bounds::byrecognize::detectByRecognize(in, recognition);
}

void placeFinalPositions(const Json::Value& request, const BoundsModeParams& p, const DocumentCandidate& best,
                         std::vector<CandidatePtr>& finalList, const std::vector<TBoundsResult>& mrzPositions,
                         const TBoundsResult* reference, float workScale, std::vector<TBoundsResult>& positions) {
  common::log::function_scope fs_("BoundsInternal::detectDoc");
  filterCandidatesByDpiAndAngle(request, finalList, workScale);
  // Further pages found beside a document that does not fit the MRZ: the
  // MRZ's own document is the answer.
  if (!finalList.empty() && !mrzPositions.empty() && (best.mrzPositionFit < 0.93f || best.mrzCornerFit < 0.9f)) {
    snapToFormatAspect(mrzPositions.front(), positions, p.PerspectiveTr);
    return;
  }
  if (best.combinedProbability > kTiny) finalList.insert(finalList.begin(), std::make_shared<DocumentCandidate>(best));
  filterCandidatesByDpiAndAngle(request, finalList, workScale);
  if (p.UseMRZForCrop && !mrzPositions.empty() && finalList.empty()) {
    snapToFormatAspect(mrzPositions.front(), positions, p.PerspectiveTr);
    return;
  }
  fs_.log("BoundsInternal::detectDoc {} docs detected", finalList.size());
  toBoundsResultsAll(finalList, reference, workScale, p.PerspectiveTr, positions);
}

int32_t BoundsInternal::detectDoc(const TResultContainerList* list, const Json::Value& request,
                                  const Json::Value& settings, std::vector<TBoundsResult>& positions) {
  common::log::function_scope fs_("BoundsInternal::detectDoc");
  positions.clear();
  recognition.results.clear();
  recognition.resultFound = recognition.mrzCandidateUsed = false;
  const Json::Value& processParam = at(request, "processParam");
  // The help information is this page's before anything returns: the
  // caller's whole-image answer for a cropped page is oriented by it.
  initHelpInfo(list);
  if (at(processParam, "alreadyCropped").asBool()) return 0;
  textResolution = 0;
  const Json::Value& forced = at(processParam, "forceDocID");
  if (forced.isIntegral() && forced.asInt64() == kCardDocument) textResolution = resolutionFromCardNumber(list, request);
  // Deciding by recognition is for host images and the scanner.
  std::vector<int32_t> variants;
  if ((deviceType == 0 || deviceType == kScannerDevice) && at(settings, "checkVariants").isString())
    variants = parseCheckVariants(at(settings, "checkVariants").asString());
  // The mode of the device (the default mode without one) says whether the
  // reader's own detection is the answer. The setting of command 209 is
  // applied here, before that answer, rather than after it to the block
  // that is read no more (where it would change nothing).
  const std::string deviceMode = deviceType != 0 ? config.modeOfDevice(deviceType) : std::string();
  int32_t useVd = config.lookup(deviceMode.empty() ? "BoundsWorkDefMode" : deviceMode).UseVDAsMainResult;
  if (extraSettings.isObject() && std::as_const(extraSettings)["UseVDAsMainResult"].isNumeric())
    useVd = std::as_const(extraSettings)["UseVDAsMainResult"].asInt();
  if (useVd != 0 && videoDetection) {
    positions.push_back(videoPosition);
    return 0;
  }
  ImagesListProcess images;
  int32_t r = 0, width = 0, height = 0;
  const int32_t collected = collectDetectionImages(list, images, r, width, height);
  if (collected != 0) return collected;
  if (r == 0 && textResolution >= 3000) r = textResolution;
  if (width < 2 || height < 2) return -20601;
  // Without the image's resolution the MRZ's second document, the spread
  // of an ID-3 page and the page above it, is not trusted: the MRZ's own
  // page is kept alone.
  if (r == 0 && mrzPositions.size() == 2) mrzPositions.resize(1);

  fs_.log("DevType = {:#0X}", deviceType);
  workModeName = chooseWorkMode(settings, width, height, r);
  config.currentModeName = workModeName;
  config.current = config.lookup(workModeName);
  BoundsModeParams& p = config.current;
  fs_.log("current work mode = {}", workModeName);
  // Format groups. Without groups named by the request the page's formats
  // follow the rule of the network road: its format record, else its MRZ's
  // size, else ID-1 and ID-3 (no scanner-, visa- or spread-specific lists),
  // so that a booklet filling a scan is one position rather than two split
  // pages. Groups the request names are searched unrestricted.
  applyFormatGroups(list);
  if (config.mainOverrides.isMember("OnlyDocFromIni"))
    p.OnlyDocFromIni = std::as_const(config.mainOverrides)["OnlyDocFromIni"].asBool();

  // Work scale.
  const int32_t m = std::min(width, height);
  float g = 1.0f;
  if (r > p.WorkDPI) {
    g = static_cast<float>(p.WorkDPI) / static_cast<float>(r);
    if (static_cast<float>(p.WorkW) > static_cast<float>(m) * g) g = static_cast<float>(p.WorkW) / static_cast<float>(m);
  } else {
    // Several documents on one image are searched on a larger work image.
    if (at(processParam, "multiDocOnImage").asBool()) p.WorkW = 1080;
    g = static_cast<float>(p.WorkW) / static_cast<float>(m);
  }
  p.workScale = g;
  workScale = g;
  // The work sizes held to the int32 range (a page of two rows may have any
  // width) and the work resolution to the resolutions a page is taken at.
  const auto working = [g](int32_t v) {
    return static_cast<int32_t>(std::clamp(static_cast<double>(static_cast<float>(v) * g), -2147483648.0, 2147483647.0));
  };
  const int32_t given = r != 0 ? r : mrzResolution;
  const int32_t R = given > 0 && given <= kMostResolution ? std::min(working(given), kMostResolution) : 0;
  const int32_t W = working(width);
  const int32_t H = working(height);
  fs_.log("Work image size = {}x{}", W, H);
  const float F = static_cast<float>(R > 5000 ? R : 5000);
  p.MinLenghtLineForDetect *= F / 1000.0f;
  p.MinLinesLengthForContour *= F / 1000.0f;
  p.LineDistForUnion *= F / 1000.0f;
  p.AverContour *= F / 1000.0f;

  std::vector<TBoundsResult> scaledMrz;
  for (const TBoundsResult& q : mrzPositions) {
    TBoundsResult s{};
    scaleBoundsResult(q, s, g, g);
    scaledMrz.push_back(s);
  }
  DetectionContext x;
  x.params = &p;
  x.catalogue = &catalogue;
  x.resolution = R;
  // Candidates are judged by their physical size whenever the page carries
  // a resolution (and always unless the configuration's "useDpiFromImage"
  // is 0), not only for reader pages or on request: a known resolution is
  // trusted for host images too.
  x.useDpiFromImage = !(config.mainOverrides.isMember("useDpiFromImage") &&
                        std::as_const(config.mainOverrides)["useDpiFromImage"].asInt() == 0) ||
                      r != 0;
  x.changingDpi = p.CalcProb_changingDPI;
  x.width = W;
  x.height = H;
  for (const cv::Point2f& q : mrzQuadrangle) x.mrzQuadrangle.push_back(q * g);
  // The MRZ-derived documents always rate how a candidate fits the MRZ
  // (its corners and its MRZ band): the switches "UseMRZForFilterCandidate"
  // and "UseMRZForFilterCandidate2" are not read, the MRZ being the surest
  // hint a page has.
  x.mrzPositions = scaledMrz.empty() ? nullptr : &scaledMrz;
  // The face hint narrows the candidates to the document that holds it only
  // when no check variant decides: the variants judge several documents of
  // an image (multiDocs) and take the faces of the page's face results.
  if (faceValid && variants.empty()) {
    x.faceValid = true;
    for (int k = 0; k < 4; ++k) x.faceRect[k] = static_cast<int32_t>(static_cast<float>(faceRect[k]) * g);
    x.faceCentre = faceCentre * g;
  }
  // The results are turned to the MRZ's reading order by the unthinned
  // copy of the MRZ-derived positions: a page whose MRZ kind lets no
  // template place its document (a visa, a one-line card) still has its MRZ
  // the right way up. An MRZ document filling the image is oriented by the
  // working list it comes from.
  const TBoundsResult* reference = referencePositions.empty() ? nullptr : &referencePositions.front();

  // The whole image as a document.
  if (!p.FullImageAnalyzeOff && r != 0) {
    DocumentCandidate c;
    if (!checkFullImageAsDocument(width, height, r, p.CalcProb_changingDPI, p.FullDocDiffReady, c) &&
        (referencePositions.empty() || referencePositions.front().docFormat == c.format)) {
      workScale = 1.0f;
      c.toBoundsResults(reference, 1.0f, p.PerspectiveTr, positions);
      return 0;
    }
  }
  // An MRZ document filling the image.
  for (const TBoundsResult& q : mrzPositions) {
    const float score = borderCoverageScore(q, width, height);
    fs_.log("checkFullImageDoc {}", score);
    if (score > 1.0f - p.FullDocDiffReady) {
      DocumentCandidate c;
      fillWholeImage(c, q.docFormat, W, H, !(H < W));
      c.centre = {static_cast<float>(W) / 2, static_cast<float>(H) / 2};
      c.toBoundsResults(&mrzPositions.front(), g, p.PerspectiveTr, positions);
      return 0;
    }
  }

  // Search set-up.
  const std::vector<LineSegment> borders = {borderSegment(0, 0, 0, H - 1), borderSegment(0, 0, W - 1, 0),
                                            borderSegment(0, H - 1, W - 1, H - 1),
                                            borderSegment(W - 1, 0, W - 1, H - 1)};
  std::vector<const BoundsProcessMode*> modes;
  for (const std::u16string& name : p.Process) {
    const auto it = config.processModes.find(name);
    if (it != config.processModes.end()) modes.push_back(&it->second);
  }
  const float smm = catalogue.minimumSide();
  int32_t B = 0, S = 0;
  if (R != 0) {
    B = p.OnlyDocFromIni ? static_cast<int32_t>(static_cast<float>(R) * smm / 1000.0f) : R * 35 / 1000;
    S = static_cast<int32_t>(static_cast<float>(B) * p.kMinSideSize);
  } else {
    // ... and may each be small beside the image.
    if (at(processParam, "multiDocOnImage").asBool()) p.kMinDocSizebyWHImg = 0.1f;
    B = static_cast<int32_t>(static_cast<float>(std::min(W, H)) * p.kMinDocSizebyWHImg);
    S = B;
    const float minDpi = at(processParam, "minDPI").isNumeric() ? at(processParam, "minDPI").asFloat() : 0.0f;
    if (minDpi != 0) {
      const int32_t D = heldToInt(minDpi * 1000.0f / 25.4f);
      S = D != 0 ? heldToInt(static_cast<float>(heldToInt(static_cast<float>(D) * smm / 1000.0f)) * g)
                 : heldToInt(static_cast<float>(B) * g);
    }
  }
  if (at(processParam, "documentAreaMin").isNumeric())
    p.minimumDocumentArea =
        heldToInt(at(processParam, "documentAreaMin").asFloat() * static_cast<float>(W) * static_cast<float>(H));
  x.minimumSide = S;

  std::vector<SearchRecord> records(modes.size());
  DocumentCandidate best;
  resetCandidate(best);
  bool relaxed = false;
  std::vector<CandidatePtr> finalList;
  const Json::Value& perspective = at(processParam, "perspectiveAngle");
  if (perspective.isNumeric() && perspective.asFloat() != 0)
    p.MaxDevIntAngleForRectObj = heldToInt(perspective.asFloat());
  // The running contour number starts again for this detection.
  SegmentContext contours;
  for (size_t k = 0; k < modes.size(); ++k) {
    finalList.clear();
    size_t next = modes.size();
    gatherSearchLines(modes, k, records, images, p, next, contours);
    k = next;
    if (k >= modes.size()) break;
    SearchRecord& record = records[k];
    if (record.segments.empty() || modes[k]->ProcessType == 0) continue;
    if (k + 1 == modes.size()) relaxed = true;
    if (!variants.empty() && !relaxed) continue;
    findDominantDirections(record.segments, p.AngleRange, p.MinLinesLengthForContour, record.directions);
    record.lists.assign(record.directions.size(), DirectionLists{});
    for (size_t d = 0; d < record.directions.size(); ++d) {
      std::vector<int32_t> far, near;
      splitSegmentsByAngle(borders, record.directions[d].angle, far, near);
      if (groupSimilarSegments(borders, near, p.LineDistForUnion, record.lists[d].groups[2], -1) != 0 ||
          groupSimilarSegments(borders, far, p.LineDistForUnion, record.lists[d].groups[3], -1) != 0)
        return 1;
    }
    const float sideShare = variants.empty() ? p.kMinSideSize : 0.4f;
    if (buildCandidatesFromLines(static_cast<int32_t>(static_cast<float>(B) * sideShare), record, p, catalogue, x) != 0)
      return 1;
    if (!x.useDpiFromImage) raiseCombinedProbability(0.85f, record.candidates);
    const float T = relaxed ? 1.0f - p.DocDeviationLast : 1.0f - p.DocDeviation;
    splitByPerspective(static_cast<float>(p.MaxDevIntAngleForRectObj), record.candidates, record.within, record.other);
    const bool mrz = !x.mrzQuadrangle.empty();
    if (!variants.empty()) recogniseCandidates(list, request, variants, record.candidates, x, width, height);
    if (!record.candidates.empty() && recognition.results.list().Count == 0) {
      std::vector<int32_t> chosen;
      selectCandidatesByProportion(record.within, record.candidates, chosen, mrz, x);
      const int32_t i = chosen.empty() ? -1 : chosen.front();
      int32_t j = -1;
      if (p.UseFreeIntAngle != 0) {
        selectCandidatesByCoverage(record.other, record.candidates, chosen, false, 0, false, 10, x);
        j = chosen.empty() ? -1 : chosen.front();
      }
      auto cand = [&](int32_t n) -> DocumentCandidate& { return *record.candidates[static_cast<size_t>(n)]; };
      if (i >= 0 && j >= 0)
        best = cand(i).probability > cand(j).probability ? cand(i) : cand(j);
      else if (i >= 0 && cand(i).probability >= T)
        best = cand(i);
      else if (j >= 0)
        best = cand(j);
      if (p.MultiPages != 0 && best.scored && best.cornerDeviation <= 2.0f) {
        std::vector<int32_t> others;
        selectCandidatesWithMrz(p, best, record.within, record.candidates, catalogue, others, x);
        for (int32_t n : others) finalList.push_back(record.candidates[static_cast<size_t>(n)]);
      }
      if (finalList.empty() && mrz && (best.mrzPositionFit < 0.93f || best.mrzCornerFit < 0.9f)) resetCandidate(best);
      if (best.probability >= 1.0f - p.DocDeviation) relaxed = true;
    }
    x.searchRan = true;
    if (!relaxed) continue;
    // The largest candidate by size stands in only when no candidate was
    // chosen by its proportions, rather than replacing the one chosen.
    if (!p.OnlyDocFromIni && best.combinedProbability <= kTiny) {
      std::vector<int32_t> bySize;
      rateCandidatesBySize(record.within, record.candidates, bySize, mrz);
      if (!bySize.empty() && record.candidates[static_cast<size_t>(bySize.front())]->probability > 0) {
        best = *record.candidates[static_cast<size_t>(bySize.front())];
        best.format = 3;
      }
    }
    if (best.combinedProbability < kTiny) {
      std::vector<int32_t> strict;
      selectCandidatesStrict(record.other, record.candidates, strict, mrz, x);
      if (!strict.empty()) best = *record.candidates[static_cast<size_t>(strict.front())];
    }
    placeFinalPositions(request, p, best, finalList, mrzPositions, reference, workScale, positions);
    break;
  }
  return 0;
}

}  // namespace docloc
