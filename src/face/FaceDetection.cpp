/*
 * Finds faces on page images and reports one result record per page that has an image. process
 * loads the networks on demand and stores the command, which selects the main or the mobile
 * network. detectOnPages splits the input by page, runs faceDetectionRun and, when the page's
 * description has more portraits than faces were found, lets detectInPortraitFields search single
 * fields. setCRectCandidatesStruct is the callback that turns raw detections into the result
 * structure. These steps share faces_, which is reused from page to page, while output_ keeps the
 * copied records until the next detection or the free command.
 */
#include "face/FaceDetection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <json/json.h>
#include <opencv2/core.hpp>

#include "common/config/TavrinConfig.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "face/DnnInitializer.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/helpers/description_helpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"

namespace lvl = common::log::level;
using common::container::RclHolder;

namespace {

// The light passed for whole pages, and assumed for a graphic field without an integer
// "lightType".
constexpr int32_t kWhiteFull = 6;

bool isPortraitType(int32_t type) { return type == 201 || type == 210 || type == 212; }

// A member of another type, such as the string "5", counts as missing and gives the fallback.
int32_t intMember(const Json::Value& v, const char* name, int32_t fallback) {
  return v.isObject() && v.isMember(name) && v[name].isInt() ? v[name].asInt() : fallback;
}

}  // namespace

FaceDetection::FaceDetection()
    : IProcessFunction({205, 400, 206, 401, 402}),
      output_(std::make_unique<RclHolder>()),
      main_("DNNFD.dat", "FaceDetection", "faceDetection"),
      mobile_("DNNFD.dat", "FaceDetection", "faceDetectionMobile") {
  // Callable with a request's data: 401 and 402 read the page images (1),
  // the description (68, 9) and the binding (70), load the networks from
  // the installation and leave a list of their own. 400 is refused: it
  // loads the network the list's archives (64) carry, kept for every later
  // detection, and the inference runtime is not made to run a network
  // built by whoever sends the request.
  DeclareCallable({401, 402});
  common::log::apply_debug_view_setting();
}

FaceDetection::~FaceDetection() { clearFaces(faces_); }

// Res is a raw array that the structure owns. The reset drops the freed pointer, so a second call
// does not release the same array again.
void FaceDetection::clearFaces(TFaceDetectionResult& faces) {
  results::DeleteArray(faces.Res);
  faces = TFaceDetectionResult{};
}

// Measures the angle between "up" and the line from the mouth's midpoint (points 3 and 4) to the
// eyes' midpoint (points 0 and 1); point 2 is not used. With eyes at (80,50) and mouth at (40,50),
// w is (40,-1), the angle about 88.6 degrees and the code 8.
int32_t FaceDetection::orientationCode(const std::array<cv::Point, 5>& p) {
  const cv::Point eyes((p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2);
  const cv::Point mouth((p[3].x + p[4].x) / 2, (p[3].y + p[4].y) / 2);
  const cv::Point2f u(0.f, -1.f);
  // The extra 1 keeps the vector from being zero when both midpoints coincide; w is then (0,-1),
  // which counts as upright.
  const cv::Point2f w(static_cast<float>(eyes.x - mouth.x), static_cast<float>(eyes.y - (mouth.y + 1)));
  const float nw = std::sqrt(w.x * w.x + w.y * w.y);
  float angle = 0.f;
  if (nw != 0.f) {
    float c = (w.x * u.x + w.y * u.y) / nw;
    // Rounding can push the cosine slightly past 1 or -1, where acos gives NaN.
    c = std::max(-1.f, std::min(1.f, c));
    angle = static_cast<float>(std::acos(c) * 57.29577951308232);
  }
  // acos covers 0 to 180 degrees only, so vectors pointing left are mirrored: (-40,-1) gives 360 -
  // 88.6 = 271.4 and code 4. An upright face has w.x = 0, becomes 360 here and returns to 0 on the
  // next line.
  if (w.x < 1.1920929e-7f) angle = 360.f - angle;
  if (angle > 315.f) angle -= 360.f;
  static const int32_t kCodes[] = {1, 8, 2, 4};
  // The windows are (-45,45], (45,135], (135,225] and (225,315], which together cover the range
  // left by the two corrections above.
  for (int k = 0; k < 4; ++k)
    if (k * 90 - 45 < angle && angle <= k * 90 + 45) return kCodes[k];
  return 1;
}

// Without detections it returns false and leaves `faces` untouched; that is why faceDetectionRun
// sets the count to 0 before each run.
bool FaceDetection::setCRectCandidatesStruct(const nuvex::face::DetectionMap& detections, int32_t rows, int32_t light,
                                             const TResultContainerList* input, TFaceDetectionResult& faces) {
  common::log::function_scope scope("FaceDetection::setCRectCandidatesStruct");
  common::log::function_scope_guard guard(scope);
  if (detections.empty()) return false;
  results::DeleteArray(faces.Res);
  faces = TFaceDetectionResult{};
  // Owned by `faces` from here on and to be released with results::DeleteArray, as clearFaces
  // does.
  faces.Res = results::NewArray<TFaceDetectionItem>(detections.size());
  faces.Count = static_cast<int32_t>(detections.size());
  scope.log("count found faces {}", faces.Count);
  RclHolder holder(input);
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(holder, nullptr, description);
  int i = 0;
  for (const auto& [score, d] : detections) {
    TFaceDetectionItem& item = faces.Res[i];
    item.Orientation = orientationCode(d.landmarks);
    // Flips the vertical axis: with 1000 rows, a box at y = 100 of height 200 gets top 700 and
    // bottom 900. A box reaching past the last row would give a negative top and is placed at 0
    // instead.
    const int32_t top = d.rect.y + d.rect.height > rows ? 0 : rows - d.rect.y - d.rect.height;
    item.LightType = static_cast<uint32_t>(light);
    // Truncated, not rounded: a score of 0.987 becomes 98.
    item.Probability = static_cast<int32_t>(score * 100.f);
    item.FaceRect = {d.rect.x, top, d.rect.x + d.rect.width, top + d.rect.height};
    bool noMatch = false;
    if (!description.isNull()) rclhelp::matchPortraitToGraphicRect(holder, &item, noMatch, &description);
    scope.log("face #{}: ({}, {}, {}, {})", i, item.FaceRect.left, item.FaceRect.right, item.FaceRect.top,
              item.FaceRect.bottom);
    // The points take the same flip as the box; in the example above, y = 150 becomes 850, inside
    // 700 to 900.
    for (int k = 0; k < 5; ++k) item.Landmarks[k] = {d.landmarks[k].x, rows - d.landmarks[k].y};
    ++i;
  }
  return true;
}

int FaceDetection::process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
                           char**) {
  common::log::function_scope scope("FaceDetection::process");
  common::log::function_scope_guard guard(scope);
  switch (command) {
    case 205:
    case 400: {
      scope.log("init()");
      common::log::function_scope init("FaceDetection::init from TResultContainerList");
      common::log::function_scope_guard initGuard(init);
      const char* data = nullptr;
      size_t length = 0;
      std::string bytes;
      getConfigFileWithUpdate(input, "DNNFD.dat", &data, &length, bytes);
      if (bytes.empty()) return 2;
      init.log("Reading networks from the container started.");
      // The 0 returned below says only that network bytes were found. Whether they gave a usable
      // network shows in main_.ready, which the detection commands check.
      nuvex::initDnnHolderSyncFromData(main_, bytes);
      return 0;
    }
    case 206:
      scope.log("free()");
      main_.release();
      mobile_.release();
      output_->clear();
      clearFaces(faces_);
      return 0;
    case 401:
    case 402: {
      {
        common::log::function_scope init("FaceDetection::init");
        common::log::function_scope_guard initGuard(init);
        // Tried for 402 as well, because detectInPortraitFields runs on the main network whichever
        // command was given. While the network is not ready, each detection command tries again.
        if (!main_.ready) nuvex::initDnnHolderSync(main_);
      }
      // Has to be stored before detectOnPages runs, since faceDetectionRun picks its network by
      // this value.
      lastCommand_ = command;
      if (output != nullptr) *output = nullptr;
      // Without the network the pages run on there is nothing to detect
      // with: the command answers "currently unavailable" (4), the
      // framework's code for a missing network, instead of running pages
      // that can only fail (2). 402 runs them on the mobile network (loaded
      // here rather than at the first page), so the main one need not be
      // there for it.
      if (command == 402 && !mobile_.ready) {
        scope.log("run Mobile net initialization");
        nuvex::initDnnHolderSync(mobile_);
      }
      if (!(command == 402 ? mobile_.ready : main_.ready)) {
        scope.log(lvl::Error, "ePC_FaceDetection_Detect: the network is not available.");
        return 4;
      }
      scope.log("ePC_FaceDetection_Detect command: start process()");
      const int result = detectOnPages(input, output);
      scope.log("ePC_FaceDetection_Detect: end process()");
      // Any other code from the pages, such as 1 or -20401, reaches the caller as 2.
      if (result != 0) {
        scope.log("ePC_FaceDetection_Detect: command result - bad input data.");
        return 2;
      }
      scope.log("ePC_FaceDetection_Detect: command result - ok.");
      return 0;
    }
    default:
      return 1;
  }
}

int FaceDetection::faceDetectionRun(RclHolder& page, TFaceDetectionResult*& reported) {
  common::log::function_scope scope("FaceDetection::faceDetectionRun");
  common::log::function_scope_guard guard(scope);
  // Only the count is reset, so faces of the previous page are not reported again. The old array
  // stays owned by faces_ until the callback or clearFaces frees it.
  faces_.Count = 0;
  reported = &faces_;
  if (page.list().Count == 0) {
    scope.log("wrong input data");
    return -20401;
  }
  nuvex::face::FaceDetector* detector = &main_;
  if (lastCommand_ == 402) {
    if (!mobile_.ready) {
      scope.log("run Mobile net initialization");
      nuvex::initDnnHolderSync(mobile_);
      if (!mobile_.ready) return 1;
    }
    scope.log("run Mobile net process");
    detector = &mobile_;
  }
  return detector->process(&page.list(), faces_, kWhiteFull, &FaceDetection::setCRectCandidatesStruct);
}

// Searches each portrait field that no face in faces_ is assigned to by cropping the field and
// running the main network on the crop. Found faces are appended to faces_, so a page run must
// have filled it first.
void FaceDetection::detectInPortraitFields(RclHolder& page) {
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(page, nullptr, description);
  if (!description.isObject() || !std::as_const(description)["document"].isObject() ||
      !std::as_const(description)["document"].isMember("graphicRects"))
    return;
  const std::vector<TResultContainer*> images = rclhelp::findContainersInList(&page.list(), 1);
  if (images.empty()) return;
  int32_t height = 0, resolution = 0;
  for (TResultContainer* c : images) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    // A bitmap header may carry a negative height to mark top-down rows; only the size matters
    // here.
    height = std::abs(raw->bmi->bmiHeader.biHeight);
    resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
    // The first image with a real size supplies the height and resolution used for all fields of
    // the page.
    if (raw->bmi->bmiHeader.biWidth != 0 && height != 0) break;
  }
  const double f = resolution == 0 ? 1.0 : resolution;
  // The resolution is in pixels per metre, so dividing by 1e9 reads the values as nanometres:
  // 20000000 at 10000 pixels per metre gives 200 pixels.
  auto toPixels = [f](int32_t v) { return static_cast<int32_t>(v / 1e9 * f); };
  for (const Json::Value& g : std::as_const(description)["document"]["graphicRects"]) {
    const int32_t type = intMember(g, "fieldType", -1);
    const int32_t number = intMember(g, "number", -1);
    if (!isPortraitType(type)) continue;
    bool taken = false;
    // faces_ grows inside this loop, so a later field with the number of one just found is skipped
    // too.
    for (int32_t k = 0; k < faces_.Count; ++k) taken = taken || faces_.Res[k].GraphFieldNumber == number;
    if (taken) continue;
    const int32_t light = intMember(g, "lightType", kWhiteFull);
    const std::vector<TResultContainer*> lit = rclhelp::filterContainersByLight(images, static_cast<uint32_t>(light));
    const std::string relRect = g.isMember("relRect") && g["relRect"].isString() ? g["relRect"].asString() : "";
    if (lit.empty() || lit.front()->buffer == nullptr || relRect.empty()) continue;
    const cv::Mat stored = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(lit.front()->buffer));
    if (stored.empty()) continue;
    int32_t q[4];
    StringUtils::ParseIntQuad(relRect, q);
    TRect field{toPixels(q[0]), 0, toPixels(q[2]), 0};
    if (height != 0) {
      field.top = height - toPixels(q[1]);
      field.bottom = height - toPixels(q[3]);
    } else {
      field.top = toPixels(std::min(q[1], q[3]));
      field.bottom = toPixels(std::max(q[1], q[3]));
    }
    rclhelp::applyBindOffsetToRectSigned(&page.list(), field, intMember(g, "layer", 0), 0.65f, true);
    // The field as stored rows: from (H - bottom) upwards over bottom - top rows.
    const cv::Rect crop(field.left, std::max(height, field.bottom) - field.bottom, field.right - field.left,
                        field.bottom - field.top);
    // The binding may have moved the field. A crop that is empty or partly outside the image is
    // skipped, since taking such a region from the matrix would throw.
    if (crop.width <= 0 || crop.height <= 0 || (crop & cv::Rect(0, 0, stored.cols, stored.rows)) != crop) continue;
    // clone gives the crop continuous pixels of its own; a plain sub-matrix would keep the row
    // step of the whole image.
    TRawImageContainer piece = rawImageFromMat(stored(crop).clone(), 0, 0);
    if (piece.bmi == nullptr) continue;
    TResultContainer container{};
    container.result_type = 1;
    container.light = static_cast<uint32_t>(light);
    container.buf_length = sizeof(TRawImageContainer);
    // The container and its list live on the stack and borrow `piece`, so its blocks may be freed
    // only after the detector has run.
    container.buffer = reinterpret_cast<uint8_t*>(&piece);
    TResultContainerList one{1, &container};
    TFaceDetectionResult found{};
    // The results go into a separate structure because the callback frees and replaces the array
    // it is given, which would lose the page's faces.
    const int result = main_.process(&one, found, light, &FaceDetection::setCRectCandidatesStruct);
    FreeRawImageBlocks(piece);
    // Exactly one face is accepted; a field with two or more is left without a result, just like
    // one with none.
    if (result == 0 && found.Count == 1) {
      TFaceDetectionItem item = found.Res[0];
      const int32_t dy = height - field.bottom;
      item.FaceRect = {item.FaceRect.left + field.left, item.FaceRect.top + dy, item.FaceRect.right + field.left,
                       item.FaceRect.bottom + dy};
      for (POINT& p : item.Landmarks) p = {p.x + field.left, p.y + dy};
      item.GraphFieldNumber = number;
      item.FieldRect = {field.left, height - field.bottom, field.right, height - field.top};
      // The array has no spare room, so each added face means a new array one longer, a copy and
      // the release of the old one.
      TFaceDetectionItem* grown = results::NewArray<TFaceDetectionItem>(static_cast<size_t>(faces_.Count) + 1);
      std::copy(faces_.Res, faces_.Res + faces_.Count, grown);
      grown[faces_.Count] = item;
      results::DeleteArray(faces_.Res);
      faces_.Res = grown;
      ++faces_.Count;
    }
    clearFaces(found);
  }
}

int FaceDetection::detectOnPages(const TResultContainerList* input, TResultContainerList** output) {
  if (input == nullptr || output == nullptr) return 2;
  output_->clear();
  *output = nullptr;
  RclHolder all(input);
  const std::vector<std::shared_ptr<RclHolder>> pages =
      common::container::splitRclByPages(all, common::container::getPageIndicesOfList(all.list()));
  // This 2 stands when no page has an image; otherwise the value of the last page with one is
  // returned.
  int result = 2;
  for (const auto& page : pages) {
    if (page->findByType(1).empty()) continue;
    TFaceDetectionResult* reported = nullptr;
    result = faceDetectionRun(*page, reported);
    const bool counts = result == 0 && reported != nullptr && reported->Count != 0 && reported->Res != nullptr;
    // `reported` points at faces_, so faces appended by this call are part of the record written
    // below.
    if (counts && rclhelp::countPortraitGraphicRects(*page) > reported->Count) detectInPortraitFields(*page);
    // The page has at least the image found above, so its first container exists and can supply
    // the list and page numbers.
    const TResultContainer& first = page->list().List[0];
    TResultContainer record{};
    record.result_type = 97;
    record.light = 0;
    record.buf_length = sizeof(TFaceDetectionResult);
    record.list_idx = first.list_idx;
    record.page_idx = first.page_idx;
    TResultContainer copy{};
    // The copy is needed because faces_ is refilled for the next page. A page without faces still
    // gets its record, but with no buffer, so readers have to test for that.
    if (counts) {
      record.buffer = reinterpret_cast<uint8_t*>(&faces_);
      copyResultContainer(&record, first.page_idx, &copy);
    } else {
      copy = record;
    }
    output_->addOwned(copy);
  }
  if (output_->list().Count != 0) *output = &output_->list();
  return result;
}
