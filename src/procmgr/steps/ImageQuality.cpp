// The image-quality step: module checks of each frame (focus, glares,
// registration stamp), the geometric checks of the located document, and
// the occlusion, advanced and document-liveness checks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "common/images/rect_list.h"
#include "common/log/function_scope.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/field_names.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/document_positions.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/json_utils.h"
#include "procmgr/steps/Steps.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/record_memory.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace processmanagerdefault {

using common::container::RclHolder;
using namespace rclhelp;

namespace {

// Result types of the containers this step looks up or writes.
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzOcrExtended = 3;
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kRawUncroppedImage = 16;
constexpr uint32_t kImageQuality = 30;
constexpr uint32_t kProcessParams = 51;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kFaceDetection = 97;
constexpr uint32_t kInputImageMetaData = 113;
constexpr uint32_t kOcclusionMask = 115;

// Values of a check's type field. They pick a verdict out of a list and decide which old check a
// new one replaces.
constexpr uint32_t kGlares = 0;
constexpr uint32_t kFocus = 1;
constexpr uint32_t kResolution = 2;
constexpr uint32_t kColorness = 3;
constexpr uint32_t kPerspective = 4;
constexpr uint32_t kBounds = 5;
constexpr uint32_t kScreenCapture = 6;
constexpr uint32_t kPortrait = 7;
constexpr uint32_t kHandwritten = 8;
constexpr uint32_t kBrightness = 9;
constexpr uint32_t kElectronicDevice = 100;

// The check key of the glare check in an "expectedPass" list.
constexpr const char* kGlaresKey = "glaresCheck";

const char* checkResultText(int32_t result) {
  switch (result) {
    case 0: return "ch_Check_Error (0)";
    case 1: return "ch_Check_OK (1)";
    case 2: return "ch_Check_WasNotDone (2)";
    default: return "Unknown check result";
  }
}

// The names of the checks made by this step, as the logs show them.
const char* checkName(uint32_t type) {
  switch (type) {
    case kGlares: return "IQC_ImageGlares";
    case kFocus: return "IQC_ImageFocus";
    case kResolution: return "IQC_ImageResolution";
    case kColorness: return "IQC_ImageColorness";
    case kPerspective: return "IQC_Perspective";
    case kBounds: return "IQC_Bounds";
    case kScreenCapture: return "IQC_ScreenCapture";
    case kPortrait: return "IQC_Portrait";
    case kHandwritten: return "IQC_Handwritten";
    case kBrightness: return "IQC_Brightness";
    case 10: return "IQC_Occlusion";
    case kElectronicDevice: return "IQIC_ElectronicDeviceDocument";
    default: return "Unknown check type";
  }
}

// The result type is not tested here, so the caller must pass an image-quality record; hasChecks
// is the variant that tests it.
const TImageQualityCheckList* checkList(const TResultContainer* c) {
  return c && c->buffer ? reinterpret_cast<const TImageQualityCheckList*>(c->buffer) : nullptr;
}

const TImageQualityCheck* firstCheckOfType(const TImageQualityCheckList* list, uint32_t type) {
  // Null entries in the list are passed over, and the first match wins.
  if (!list || !list->List) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i] && list->List[i]->type == type) return list->List[i];
  return nullptr;
}

bool boolMember(const Json::Value& object, const char* key, bool fallback) {
  // Only a JSON boolean counts. The number 1 or the text "true" gives the fallback, as a missing
  // key does.
  if (!object.isObject() || !object.isMember(key) || !object[key].isBool()) return fallback;
  return object[key].asBool();
}

const Json::Value& member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return Json::Value::nullSingleton();
  return object[key];
}

TImageQualityCheck makeCheck(uint32_t type, int32_t result) {
  TImageQualityCheck check{};
  check.type = type;
  check.result = result;
  return check;
}

// An owned copy of the record with its own page index, added to the holder.
void addOwnedCopy(RclHolder& holder, const TResultContainer& record) {
  TResultContainer copy{};
  copyResultContainer(&record, record.page_idx, &copy);
  copy.page_idx = record.page_idx;
  holder.addOwned(copy);
}

uint32_t smallestListIndex(RclHolder& page) {
  uint32_t smallest = std::numeric_limits<uint32_t>::max();
  for (TResultContainer* c : page.getAll()) smallest = std::min(smallest, c->list_idx);
  // A holder without records gives 0, not the start value of the search.
  return smallest == std::numeric_limits<uint32_t>::max() ? 0 : smallest;
}

uint32_t firstPageIndex(RclHolder& page) {
  std::vector<TResultContainer*> all = page.getAll();
  // Meant for a holder split off for one page, where the first record speaks for the rest.
  return all.empty() ? 0 : all.front()->page_idx;
}

// The first raw image of the holder with a width and a height.
cv::Size firstImageSize(RclHolder& holder, uint32_t type = kRawImage) {
  for (TResultContainer* c : holder.findByType(type)) {
    if (!c->buffer) continue;
    cv::Mat image = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer));
    if (!image.empty()) return image.size();
  }
  return {};
}

// The size of a raw image container's picture (empty when it has none).
cv::Size rawImageSize(const TResultContainer* c) {
  if (!c || !c->buffer) return {};
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
  if (!raw->bmi) return {};
  // A bitmap with a negative height stores its rows from the top down; the sign says nothing about
  // the size.
  const int32_t h = raw->bmi->bmiHeader.biHeight;
  return cv::Size(raw->bmi->bmiHeader.biWidth, h < 0 ? -h : h);
}

// Glare areas measured on the uncut frame, moved into the coordinates of the
// page cut out of it: the checks that read them (authenticity, text fields)
// work on the page. The frame is the page's first white image (the one the
// glare check reads); the page is its last white image of another size, or,
// before that is among the images, the size the document position gives the
// cut (the frame checks run on documents that are cut). The position's
// corners (rows counted from the frame's bottom) map the frame onto the
// page. An area outside the page shrinks to nothing. Nothing moves without
// a position.
void moveGlaresOntoThePage(RclHolder& page, RclHolder& checks) {
  const std::vector<TResultContainer*> whites = page.findByTypeAndLight(kRawImage, 6);
  const std::vector<TResultContainer*> positions = page.findByType(kDocumentPosition);
  if (whites.empty() || positions.empty() || !positions.front()->buffer) return;
  const auto& p = *reinterpret_cast<const TDocumentPosition*>(positions.front()->buffer);
  const cv::Size frame = rawImageSize(whites.front());
  cv::Size cut;
  // The search runs from the last image backwards and stops at the first non-empty size that
  // differs from the frame. If the images all have the frame's size, cut stays empty and the
  // position's size is used.
  for (auto it = whites.rbegin(); it != whites.rend() && cut.empty(); ++it)
    if (rawImageSize(*it) != frame) cut = rawImageSize(*it);
  if (cut.empty() && p.Width > 0 && p.Height > 0) cut = cv::Size(p.Width, p.Height);
  if (frame.empty() || cut.empty()) return;
  // In a frame 1000 rows high, a corner with y 900 lies at row 100 from the top, which is how the
  // glare areas and the page count.
  const auto down = [&](const POINT& q) { return cv::Point2f(static_cast<float>(q.x), static_cast<float>(frame.height - q.y)); };
  // The order of the corners must match that of the target points below, or the page would come
  // out turned or mirrored.
  const cv::Point2f from[4] = {down(p.LeftTop), down(p.RightTop), down(p.RightBottom), down(p.LeftBottom)};
  const cv::Point2f to[4] = {{0.f, 0.f},
                             {static_cast<float>(cut.width), 0.f},
                             {static_cast<float>(cut.width), static_cast<float>(cut.height)},
                             {0.f, static_cast<float>(cut.height)}};
  // Corners that coincide or lie on one line span no area, and no usable mapping can be worked out
  // from them. The areas then keep their frame coordinates.
  if (std::abs(cv::contourArea(std::vector<cv::Point2f>(from, from + 4))) < 1.0) return;
  const cv::Mat m = cv::getPerspectiveTransform(from, to);
  for (TResultContainer* c : checks.findByType(kImageQuality)) {
    // The list belongs to the record in the holder, so the areas are changed in place.
    auto* list = reinterpret_cast<TImageQualityCheckList*>(c->buffer);
    for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
      TImageQualityCheck* check = list->List[i];
      if (!check || check->type != kGlares || !check->areas || !check->areas->List) continue;
      for (int32_t a = 0; a < check->areas->Count; ++a) {
        TRect& r = check->areas->List[a];
        std::vector<cv::Point2f> corners = {{static_cast<float>(r.left), static_cast<float>(r.top)},
                                            {static_cast<float>(r.right), static_cast<float>(r.top)},
                                            {static_cast<float>(r.right), static_cast<float>(r.bottom)},
                                            {static_cast<float>(r.left), static_cast<float>(r.bottom)}};
        cv::perspectiveTransform(corners, corners, m);
        // A rectangle can become a slanted quadrangle on the page. TRect cannot hold that, so the
        // upright box around the four moved corners is stored.
        float l = corners[0].x, t = corners[0].y, rr = l, b = t;
        for (const cv::Point2f& q : corners) {
          l = std::min(l, q.x), t = std::min(t, q.y), rr = std::max(rr, q.x), b = std::max(b, q.y);
        }
        // On a page 800 wide, -12.4 becomes 0 and 812 becomes 800. Clamping before rounding also
        // keeps far-off values within the range of the integer.
        const auto clip = [](float v, int32_t hi) {
          return static_cast<int32_t>(std::lround(std::clamp(v, 0.f, static_cast<float>(hi))));
        };
        r.left = clip(l, cut.width), r.right = clip(rr, cut.width);
        r.top = clip(t, cut.height), r.bottom = clip(b, cut.height);
      }
    }
  }
}

// Sends the command straight through the orchestrator; the output's
// containers are added as owned copies and the code is not looked at.
void callDirect(int32_t command, RclHolder& input, const std::string& json, RclHolder& output) {
  TResultContainerList* produced = nullptr;
  char* text = nullptr;
  // An empty text is passed as a null pointer, not as an empty string.
  common::modularity::ModuleOrchestrator::Instance().Call(command, &input.list(), json.empty() ? nullptr : json.c_str(),
                                                           &produced, &text);
  output.addCopiesFromList(produced);
}

// Worst of the counted checks (glare checks count only when expected): 0 for
// a failed one, else 1 for a passed one, else 2.
int32_t countedResult(TImageQualityCheck* const* checks, uint32_t count, bool glaresExpected) {
  // 2 remains when no counted check has passed or failed. A failed glare check next to a passed
  // focus check gives 1 when glares are not expected to pass, and 0 when they are.
  int32_t result = 2;
  for (uint32_t i = 0; checks && i < count; ++i) {
    const TImageQualityCheck* c = checks[i];
    if (!c || (c->type == kGlares && !glaresExpected)) continue;
    if (c->result == 0) return 0;
    if (c->result == 1) result = 1;
  }
  return result;
}

std::vector<std::shared_ptr<RclHolder>> pagesOf(RclHolder& holder) {
  return common::container::splitRclByPages(holder, common::container::getPageIndicesOfList(holder.list()));
}

}  // namespace

// ---- module checks -------------------------------------------------------

int32_t TImageQuality::runFrameChecks(const TResultContainerList* input, RclHolder& output, const std::string& json,
                                      bool stamp) {
  // Each page with a raw image is checked by itself, and its records reach the output with the
  // page and list index of that page. The return value is 0 in any case; the module's code is kept
  // in moduleResult_.
  RclHolder all(input);
  for (const auto& page : pagesOf(all)) {
    if (!page->hasType(kRawImage)) continue;
    RclHolder pageInput(*page);
    RclHolder pageOutput;
    // Overwritten for each page, so after the loop it holds the code of the last page checked.
    moduleResult_ = doModuleChecks(pageInput, pageOutput, json, stamp).cmdResult;
    // This has to follow the module checks, because updateGlaresBetterChecks inside them compares
    // the areas with the uncut frame. It has to come before the copies below, which take the moved
    // areas with them.
    moveGlaresOntoThePage(pageInput, pageOutput);
    const uint32_t pageIndex = firstPageIndex(*page);
    const uint32_t listIndex = smallestListIndex(*page);
    for (TResultContainer* c : pageOutput.getAll()) {
      // A shallow copy: it shares the buffer with the page's record and serves to set the indices
      // before addOwnedCopy duplicates it.
      TResultContainer record = *c;
      record.page_idx = pageIndex;
      record.list_idx = listIndex;
      addOwnedCopy(output, record);
    }
  }
  return 0;
}

ModuleCheckResult TImageQuality::doModuleChecks(RclHolder& input, RclHolder& output, const std::string& json,
                                                bool stamp) {
  // The parameters in the container list take precedence; the json text is parsed when the list
  // has none.
  Json::Value params = getProcessParamsFromList(&input.list());
  if (params.isNull()) parseJsonStdString(json, params);
  const Json::Value& processParam = member(params, "processParam");
  const Json::Value& imageQa = member(processParam, "imageQa");

  // Each check that runs replaces this result, so the glare check depends on the latest one before
  // it. The starting verdict 1 lets it run when neither the stamp nor the focus check is wanted.
  ModuleCheckResult result{0, 1};
  RclHolder collected;
  if (stamp) result = CheckRegistrationStamp(input, collected, json);

  // A boolean focusCheck decides alone; disableFocusCheck is asked only without it. With
  // focusCheck true and disableFocusCheck true the check runs, and with neither present it runs
  // too.
  const bool focus = imageQa.isObject() && imageQa.isMember("focusCheck") && imageQa["focusCheck"].isBool()
                         ? imageQa["focusCheck"].asBool()
                         : !boolMember(processParam, "disableFocusCheck", false);
  if (focus) result = CheckFocus(input, collected, json);

  // In single-image mode the glare check follows even a failed focus check. Otherwise it needs the
  // verdict 1, so a blurred frame ends in the else branch with its records copied one by one.
  if (boolMember(processParam, "singleImageProcess", false) || result.checkResult == 1) {
    const bool glare = boolMember(imageQa, "glaresCheck", true);
    // This member outlives the call: overallResult, updateGlaresBetterChecks and mergePageChecks
    // read it, so it is reset before the list is searched and must be set before the results are
    // collected.
    glaresExpected_ = false;
    const Json::Value& expected = member(imageQa, "expectedPass");
    if (expected.isArray())
      for (const Json::Value& key : expected)
        if (key.isString() && key.asString() == kGlaresKey) glaresExpected_ = true;
    if (glare) result = CheckGlares(input, collected, json);
    collectCheckResults(collected, output);
    const Json::Value& glareParams = member(imageQa, "glaresCheckParams");
    // The new judgement works on the collected record in the output, so it comes after
    // collectCheckResults.
    if (glare && glareParams.isObject()) {
      // A missing or non-numeric parameter reads as 0.0: no margin is cut off, and no glare area
      // at all is tolerated within the frame.
      const Json::Value& margin = glareParams["imgMarginPart"];
      const Json::Value& maxPart = glareParams["maxGlaringPart"];
      updateGlaresBetterChecks(input, output, margin.isNumeric() ? margin.asDouble() : 0.0,
                               maxPart.isNumeric() ? maxPart.asDouble() : 0.0);
    }
  } else {
    // No summary record is built on this path; the records keep the list results they came with.
    for (TResultContainer* c : collected.getAll()) addOwnedCopy(output, *c);
  }
  return result;
}

ModuleCheckResult TImageQuality::runModuleCheck(RclHolder& input, RclHolder& collected, const std::string& json,
                                                int32_t command, uint32_t checkType) {
  // The module writes into a holder of its own, so that a failed call leaves nothing behind in
  // collected.
  RclHolder local;
  const int code = Process(command, &input.list(), local, json);
  // A failed call reports its code with the verdict 2; whatever the module produced is dropped.
  if (code != 0) return {code, 2};
  int32_t verdict = 2;
  std::vector<TResultContainer*> found = local.findByType(kImageQuality);
  // The verdict comes from the first quality record alone. It stays 2 when that record has no
  // check of the wanted type.
  if (!found.empty())
    if (const TImageQualityCheck* check = firstCheckOfType(checkList(found.front()), checkType))
      verdict = check->result;
  // The verdict is read before the move, while local still holds the records that found points to.
  local.moveAllTo(collected);
  return {0, verdict};
}

// One body for the three checks: they differ in the name shown in the log, the module command and
// the check type whose verdict is returned.
#define TAVRIN_MODULE_CHECK(NAME, COMMAND, TYPE)                                                   \
  ModuleCheckResult TImageQuality::NAME(RclHolder& input, RclHolder& collected, const std::string& json) { \
    TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::" #NAME);                                         \
    const ModuleCheckResult r = runModuleCheck(input, collected, json, COMMAND, TYPE);            \
    fs_.log("cmdResult: {}, checkResult: {}", r.cmdResult, checkResultText(r.checkResult));      \
    return r;                                                                                      \
  }
TAVRIN_MODULE_CHECK(CheckFocus, 107, kFocus)
TAVRIN_MODULE_CHECK(CheckGlares, 108, kGlares)
TAVRIN_MODULE_CHECK(CheckRegistrationStamp, 114, kHandwritten)
#undef TAVRIN_MODULE_CHECK

bool TImageQuality::hasChecks(const TResultContainer& container) {
  // A record of another type is an error and not an empty result, since its buffer would be read
  // as the wrong structure.
  if (container.result_type != kImageQuality)
    throw std::runtime_error("TImageQuality::IsEmpty: Invalid container type!");
  const TImageQualityCheckList* list = checkList(&container);
  return list && list->Count != 0;
}

// Sums up the records as 0, 2 or 1, in this order of precedence. It works on whole records and
// their list results, whereas countedResult works on single checks.
int32_t TImageQuality::overallResult(RclHolder& holder) const {
  std::vector<TResultContainer*> all = holder.getAll();
  // The answers are not used. The calls are made for the exception, so that a record of a wrong
  // type is found before its buffer is read below.
  for (TResultContainer* c : all) hasChecks(*c);
  // The first round looks for failures and the second for checks that were not done, so a failure
  // wins wherever it stands among the records.
  for (int32_t bad : {0, 2}) {
    for (TResultContainer* c : all) {
      const TImageQualityCheckList* list = checkList(c);
      // A record without checks counts as failed in the first round and is left out of the second.
      const bool counts = bad == 0 ? (!list || list->Count == 0 || list->result == 0) : (list && list->Count != 0 && list->result == 2);
      if (!counts) continue;
      // When glares are expected to pass, a bad record of any kind decides. Otherwise the first
      // check of the record must show that it is not the glare check, and a record without checks
      // raises because that cannot be told.
      if (glaresExpected_) return bad;
      if (!list || list->Count == 0 || !list->List || !list->List[0])
        throw std::runtime_error("Invalid container! Can't get quality check type!");
      // With focus passed and glares failed, the loop passes over the glare record and the method
      // ends with 1. If glares were expected, the same records would give 0.
      if (list->List[0]->type != kGlares) return bad;
    }
  }
  return 1;
}

// Builds one record from many by taking the first check of each record that has any. Further
// checks in the same record are not carried over.
void TImageQuality::collectCheckResults(RclHolder& collected, RclHolder& output) {
  std::vector<TResultContainer*> all = collected.getAll();
  std::vector<TImageQualityCheck*> firsts;
  // A list with a count above 0 must have its array and a first entry, because List[0] is read
  // without a test.
  for (TResultContainer* c : all)
    if (hasChecks(*c)) firsts.push_back(checkList(c)->List[0]);
  TImageQualityCheckList list{};
  list.Count = static_cast<uint32_t>(firsts.size());
  // Taken from the records and not from the gathered checks, so a record without checks still has
  // its effect on the result.
  list.result = overallResult(collected);
  // Just the array of pointers is new; the checks still belong to collected. addOwnedCopy
  // duplicates them, after which the array alone is freed, on the error path too.
  list.List = results::NewArray<TImageQualityCheck*>(firsts.size());
  for (size_t i = 0; i < firsts.size(); ++i) list.List[i] = firsts[i];
  TResultContainer record{};
  record.result_type = kImageQuality;
  record.buf_length = sizeof list;
  record.buffer = reinterpret_cast<uint8_t*>(&list);
  if (!all.empty()) {
    // Light, list and page index come from the second record when there are two or more, otherwise
    // from the single one. Without records they stay 0.
    const TResultContainer* from = all.size() >= 2 ? all[1] : all[0];
    record.light = from->light;
    record.list_idx = from->list_idx;
    record.page_idx = from->page_idx;
  }
  try {
    addOwnedCopy(output, record);
  } catch (...) {
    results::DeleteArray(list.List);
    throw;
  }
  results::DeleteArray(list.List);
}

// Replaces the module's glare verdict by one based on how much of the image's inner part is
// covered. The areas must still be in frame coordinates here, as they are compared with the size
// of the input image.
void TImageQuality::updateGlaresBetterChecks(RclHolder& input, RclHolder& output, double imgMarginPart,
                                             double maxGlaringPart) {
  TAVRIN_FUNCTION_SCOPE_NAMED("updateGlaresBetterChecks");
  if (input.getAll().empty() || output.getAll().empty()) return;
  std::vector<TResultContainer*> quality = output.findByType(kImageQuality);
  auto* list = quality.empty() ? nullptr : reinterpret_cast<TImageQualityCheckList*>(quality.front()->buffer);
  common::images::RectList glares;
  if (list) glares.FromResult(list);
  // Without glare areas there is nothing to measure, and the module's own verdict stands.
  if (glares.empty() || !list) return;
  fs_.log("updateGlaresBetterChecks glare coordinates:");
  for (const cv::Rect& r : glares) fs_.log("x:{}, y:{}, w:{}, h:{}", r.x, r.y, r.width, r.height);
  const cv::Size size = firstImageSize(input);
  // Stays 2 when the input has no raw image with a size, so the module's verdict is overwritten in
  // that case as well.
  int32_t verdict = 2;
  if (!size.empty()) {
    // The margin is cut from both sides. An image of 1000 by 600 with a margin of 0.1 leaves 800
    // by 480, or 384000 pixels; with a largest part of 0.05 about 19200 of them may be covered.
    const int x0 = static_cast<int>(size.width * imgMarginPart);
    const int y0 = static_cast<int>(size.height * imgMarginPart);
    const cv::Rect frame(x0, y0, size.width - 2 * x0, size.height - 2 * y0);
    const double area = glares.IntersectionArea(frame);
    verdict = area <= static_cast<double>(frame.width) * frame.height * maxGlaringPart ? 1 : 0;
  }
  // The first glare check gets the new verdict and the search ends there.
  for (uint32_t i = 0; list->List && i < list->Count; ++i) {
    if (list->List[i] && list->List[i]->type == kGlares) {
      list->List[i]->result = verdict;
      fs_.log("glare result after updateGlaresBetterChecks: {}", checkResultText(verdict));
      break;
    }
  }
  // The list result is taken again from its checks: the list results of
  // the output holder still hold the verdict from before the re-evaluation.
  list->result = countedResult(list->List, list->Count, glaresExpected_);
}

// ---- frame checks of the located document --------------------------------

void TImageQuality::doFrameChecks(const Json::Value& request, RclHolder& holder) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::doFrameChecks");
  if (holder.getAll().empty()) {
    fs_.log("Input rclHolder is empty. Standard frame checks were skipped.");
    return;
  }
  // Brightness comes from the request and not from the image, so it is worked out once and used
  // for each page.
  const TImageQualityCheck brightness = checkBrightness(request);
  // The page indices are gathered once, before mergePageChecks starts to replace records in the
  // same holder.
  for (uint32_t d : common::container::getPageIndicesOfList(holder.list())) {
    fs_.log("process page {}...", d);
    auto pages = common::container::splitRclByPages(holder, {d});
    if (pages.empty() || !pages.front()->hasType(kRawImage)) {
      fs_.log("Page {} doesn't have valid image to process.", d);
      continue;
    }
    RclHolder& page = *pages.front();
    std::vector<TDocumentPosition*> positions = rclhelp::getDocumentPositions(page);
    // A page without a located document gets no frame checks, brightness included.
    if (positions.empty() || !positions.front()) continue;
    const TDocumentPosition& position = *positions.front();
    std::vector<TImageQualityCheck> checks;
    // An undecided brightness check is left out of the list, while the other checks are entered
    // even with the result 2.
    if (brightness.result != 2) checks.push_back(brightness);
    checks.push_back(checkPortrait(page));
    // The list index leads to the size of the source image the page was taken from. The first raw
    // image exists, as hasType was asked above.
    checks.push_back(checkBounds(request, position, page.findByType(kRawImage).front()->list_idx));
    checks.push_back(checkPerspective(request, position));
    checks.push_back(checkDpi(request, position));
    std::vector<TImageQualityCheck*> pointers;
    // The pointers are taken after the last push_back, since a growing vector moves its elements
    // and would leave them dangling.
    for (TImageQualityCheck& c : checks) pointers.push_back(&c);
    RclHolder fresh;
    rclhelp::addImageQualityChecks(pointers, fresh, d);
    mergePageChecks(fresh, holder, d);
  }
}

// Compares two numbers of the request. If either is missing or not numeric the check stays at 2,
// and a value equal to the threshold passes.
TImageQualityCheck TImageQuality::checkBrightness(const Json::Value& request) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::checkBrightness");
  TImageQualityCheck check = makeCheck(kBrightness, 2);
  const Json::Value& value = jsonValueByPath(request, "imageInputParam|brightnessValue");
  const Json::Value& threshold = jsonValueByPath(request, "processParam|imageQa|brightnessThreshold");
  if (value.isNull() || threshold.isNull() || !value.isNumeric() || !threshold.isNumeric()) {
    fs_.log("Params for check not found! Check not performed");
    return check;
  }
  check.result = value.asDouble() >= threshold.asDouble() ? 1 : 0;
  fs_.log("{}: brightnessValue: {}, brightnessThreshold: {}, result: {}", checkName(kBrightness), value.asDouble(),
          threshold.asDouble(), checkResultText(check.result));
  return check;
}

// The result is 1 for a face found in the portrait field, and 0 for a field without one. Without a
// field it is 0 if the document should have a portrait and no candidate was chosen, else 2.
TImageQualityCheck TImageQuality::checkPortrait(RclHolder& page) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::checkPortrait");
  TImageQualityCheck check = makeCheck(kPortrait, 2);
  std::vector<TResultContainer*> candidates = page.findByType(kChosenCandidate);
  if ((candidates.empty() || !candidates.front()->buffer) && isPortraitExpected(page)) {
    fs_.log("document is supposed to have a portrait");
    check.result = 0;
  }
  std::vector<TResultContainer*> graphics = page.findByType(kGraphics);
  const TDocGraphicField* field = nullptr;
  if (!graphics.empty()) {
    // A list of one record on the stack limits the search to the first graphics container. The
    // container is borrowed, not copied.
    TResultContainerList first{1, graphics.front()};
    field = ::findPortraitGraphicField(&first);
  }
  if (!field) {
    fs_.log("no portrait in the graphics container");
    return check;
  }
  // From here the portrait field decides, and whatever was set above is overwritten.
  check.result = 0;
  const TRect& r = field->FieldRect;
  const cv::Rect portrait(r.left, r.top, r.right - r.left, r.bottom - r.top);
  if (isFaceInPortraitArea(page, portrait)) {
    check.result = 1;
    fs_.log("{}: checkResult: {}", checkName(kPortrait), checkResultText(check.result));
  } else {
    fs_.log("no face detection or glares in the portrait area");
  }
  return check;
}

// Reads the expectation from the fields of the first extended MRZ record. Without that record, or
// without text in the type field, no portrait is expected.
bool TImageQuality::isPortraitExpected(RclHolder& page) {
  std::vector<TResultContainer*> mrz = page.findByType(kMrzOcrExtended);
  if (mrz.empty() || !mrz.front()->buffer) return false;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(mrz.front()->buffer);
  const TDocVisualExtendedField* typeField = nullptr;
  const TDocVisualExtendedField* stringsField = nullptr;
  for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i) {
    const TDocVisualExtendedField& f = info->pArrayFields[i];
    // Of several fields with the same type the first one is used.
    if (!typeField && f.wFieldType == 35) typeField = &f;
    if (!stringsField && f.wFieldType == 51) stringsField = &f;
  }
  if (!typeField || !typeField->Buf_Text) return false;
  const std::string type = typeField->Buf_Text;
  if (type == "ID-2" || type == "ID-3") return true;
  // For this format the number of strings decides as well: it must be exactly 1, and a missing
  // strings field means no.
  if (type == "ID-1") return stringsField && stringsField->StringsCount == 1;
  return false;
}

// True as soon as one detected face lies in the portrait area and is mostly free of glare. Missing
// detections or a missing image size give false.
bool TImageQuality::isFaceInPortraitArea(RclHolder& page, const cv::Rect& portrait) {
  std::vector<TResultContainer*> faces = page.findByType(kFaceDetection);
  if (faces.empty() || !faces.front()->buffer) return false;
  const auto* detections = reinterpret_cast<const TFaceDetectionResult*>(faces.front()->buffer);
  if (detections->Count < 1 || !detections->Res) return false;
  const cv::Size size = firstImageSize(page);
  if (size.empty()) return false;
  common::images::RectList glares;
  std::vector<TResultContainer*> quality = page.findByType(kImageQuality);
  if (!quality.empty() && quality.front()->buffer) glares.FromResult(checkList(quality.front()));
  const int hi = size.height;
  for (int32_t i = 0; i < detections->Count; ++i) {
    const TRect& f = detections->Res[i].FaceRect;
    const int left = f.left, right = f.right;
    // FaceRect counts rows from the bottom and the portrait from the top. With a height of 1000, a
    // bottom of 900 and a top of 700 become rows 100 to 300.
    const int top = hi - f.bottom, bottom = hi - f.top;
    int ow = std::min(right, portrait.x + portrait.width) - std::max(portrait.x, left);
    int oh = std::min(bottom, portrait.y + portrait.height) - std::max(portrait.y, top);
    // Both are set to 0 together, because two negative overlaps would multiply to a positive area:
    // -5 by -4 would count as 20 pixels.
    if (ow < 1 || oh < 1) ow = oh = 0;
    const int fw = std::abs(right - left), fh = std::abs(bottom - top);
    // The share is measured on the face, not on the portrait. For a face of 100 by 100, more than
    // about 9000 pixels must lie inside the portrait field.
    if (!(static_cast<float>(ow) * static_cast<float>(oh) > 0.9f * static_cast<float>(fw) * static_cast<float>(fh)))
      continue;
    const cv::Rect face(left, top, fw, fh);
    // Glare may cover up to a tenth of the face, 1000 pixels of 100 by 100. A face with more is
    // passed over and the next one is tried.
    if (!(static_cast<double>(glares.IntersectionArea(face)) > 0.1 * fw * fh)) return true;
  }
  return false;
}

TImageQualityCheck TImageQuality::checkBounds(const Json::Value& request, const TDocumentPosition& position,
                                              uint32_t listIndex) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::checkBounds");
  TImageQualityCheck check = makeCheck(kBounds, 0);
  // srcImageInfo is keyed by the list index written as text, so index 0 is looked up under "0".
  const Json::Value* info = &jsonValueByPath(request, "processParam|srcImageInfo|" + std::to_string(listIndex));
  const Json::Value& all = jsonValueByPath(request, "processParam|srcImageInfo");
  // Without an entry for this index the first entry present is used instead.
  if ((info->isNull() || info->empty()) && all.isObject() && !all.empty()) info = &all[all.getMemberNames().front()];
  auto intOf = [](const Json::Value& object, const char* key) {
    // Anything but an integer reads as 0. If no size is found, w and h are both 0, no corner can
    // lie inside and the check fails.
    return object.isObject() && object[key].isInt() ? object[key].asInt() : 0;
  };
  const int w = intOf(*info, "width"), h = intOf(*info, "height");
  const Json::Value& imageQa = jsonValueByPath(request, "processParam|imageQa");
  const int indent = intOf(imageQa, "documentPositionIndent");
  // The indent is a percentage of the longer side and applies to both directions. For 4000 by 3000
  // and an indent of 2, the corners must keep 80 pixels away from each edge.
  const int m = static_cast<int>(static_cast<float>(indent) * 0.01f * static_cast<float>(std::max(w, h)));
  bool inside = true;
  // One corner outside is enough to fail. The lower limit belongs to the allowed range, the upper
  // one does not: with w 4000 and m 80, x may run from 80 to 3919.
  for (const POINT& p : {position.LeftTop, position.LeftBottom, position.RightBottom, position.RightTop})
    inside = inside && m <= p.x && p.x < w - m && m <= p.y && p.y < h - m;
  check.result = inside ? 1 : 0;
  fs_.log("{}: checkResult: {}", checkName(kBounds), checkResultText(check.result));
  return check;
}

TImageQualityCheck TImageQuality::checkPerspective(const Json::Value& request, const TDocumentPosition& position) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::checkPerspective");
  const Json::Value& threshold = jsonValueByPath(request, "processParam|imageQa|angleThreshold");
  // A threshold that is not an integer is ignored in favour of 5. A deviation equal to the limit
  // still passes, so with 5 a document at 5 passes and one at 6 fails.
  const int limit = threshold.isInt() ? threshold.asInt() : 5;
  TImageQualityCheck check = makeCheck(kPerspective, limit < position.ObjIntAngleDev ? 0 : 1);
  fs_.log("{}: checkResult: {}", checkName(kPerspective), checkResultText(check.result));
  return check;
}

TImageQualityCheck TImageQuality::checkDpi(const Json::Value& request, const TDocumentPosition& position) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::checkDpi");
  TImageQualityCheck check = makeCheck(kResolution, 2);
  // A value of 0 means there is no resolution to judge, and the check stays at 2.
  if (position.PhysicalDpi != 0) {
    // Converts dots per metre to dots per inch. 5906 gives just over 150 and passes the default
    // limit, while 5905 gives just under 150 and fails.
    const float dpi = static_cast<float>(position.PhysicalDpi) * 25.4f / 1000.0f;
    const Json::Value& threshold = jsonValueByPath(request, "processParam|imageQa|dpiThreshold");
    const int limit = threshold.isInt() ? threshold.asInt() : 150;
    check.result = static_cast<float>(limit) <= dpi ? 1 : 0;
  }
  fs_.log("{}: checkResult: {}", checkName(kResolution), checkResultText(check.result));
  return check;
}

// Joins new checks with those the target already has for the page and puts one record in their
// place. doFrameChecks and the occlusion, extended and liveness steps use it to store their
// results.
void TImageQuality::mergePageChecks(RclHolder& checks, RclHolder& target, uint32_t page) {
  std::vector<TImageQualityCheck*> fresh = rclhelp::getImageQualityChecks(checks);
  // With nothing new the target stays untouched, its list result included.
  if (fresh.empty()) return;
  std::vector<TImageQualityCheck*> old;
  for (TResultContainer* c : target.findByTypeAndPage(kImageQuality, page)) {
    const TImageQualityCheckList* list = checkList(c);
    for (uint32_t i = 0; list && list->List && i < list->Count; ++i)
      if (list->List[i]) old.push_back(list->List[i]);
  }
  const std::vector<TImageQualityCheck*> merged = mergeChecksByType(old, fresh);
  // The overall result is counted afresh over old and new checks, because a replaced check can
  // turn a failure into a pass or the reverse.
  const int32_t result = countedResult(merged.data(), static_cast<uint32_t>(merged.size()), glaresExpected_);
  TImageQualityCheckList list{};
  list.Count = static_cast<uint32_t>(merged.size());
  list.result = result;
  // The array borrows its entries from both holders. They are duplicated by addOwnedCopy, so the
  // array is freed alone.
  list.List = results::NewArray<TImageQualityCheck*>(merged.size());
  for (size_t i = 0; i < merged.size(); ++i) list.List[i] = merged[i];
  TResultContainer record{};
  record.result_type = kImageQuality;
  record.buf_length = sizeof list;
  record.buffer = reinterpret_cast<uint8_t*>(&list);
  record.page_idx = page;
  RclHolder copy;
  try {
    addOwnedCopy(copy, record);
  } catch (...) {
    results::DeleteArray(list.List);
    throw;
  }
  results::DeleteArray(list.List);
  std::vector<TResultContainer> replaced;
  // Removal has to wait until the copy is complete, since the merged entries still point into
  // these records. The new record has light 0 as well, so it is moved in after the removal and
  // does not fall to it.
  for (TResultContainer* c : target.findByTypeLightAndPage(kImageQuality, page, 0)) replaced.push_back(*c);
  target.removeRecords(replaced);
  copy.moveAllTo(target);
}

// Keeps the order of the existing checks: a new check takes the place of the first one with its
// type, and other types go to the end. Focus and glares merged with glares and bounds give focus,
// new glares, bounds. The result holds pointers of the arguments, which must not be null.
std::vector<TImageQualityCheck*> mergeChecksByType(const std::vector<TImageQualityCheck*>& existing,
                                                   const std::vector<TImageQualityCheck*>& added) {
  if (existing.empty()) return added;
  if (added.empty()) return existing;
  std::vector<TImageQualityCheck*> merged = existing;
  for (TImageQualityCheck* n : added) {
    // The search covers the existing checks alone, so the position found is valid in merged as
    // well, which starts as their copy and only grows.
    const auto same = std::find_if(existing.begin(), existing.end(),
                                   [n](const TImageQualityCheck* o) { return o->type == n->type; });
    if (same != existing.end()) merged[static_cast<size_t>(same - existing.begin())] = n;
    else merged.push_back(n);
  }
  return merged;
}

// ---- document checks -----------------------------------------------------

void TImageQuality::addImageQaDocOcclusionResult(const Json::Value& request, RclHolder& input, RclHolder& output) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::addImageQaDocOcclusionResult");
  if (input.getAll().empty()) {
    fs_.log("Input rclHolder is empty. Exit");
    return;
  }
  if (!request.isObject() || request.empty() || !request.isMember("processParam")) {
    fs_.log("Input json is empty. Exit");
    return;
  }
  // The request is turned into text once and serves each page's call.
  const std::string text = jsonToCompactString(request);
  const Json::Value& processParam = request["processParam"];
  const Json::Value& imageQa = member(processParam, "imageQa");
  for (const auto& page : pagesOf(input)) {
    const uint32_t v = firstPageIndex(*page);
    const uint32_t l = smallestListIndex(*page);
    Json::Value description;
    // A page whose document description cannot be had is left out, because the description may ask
    // for the photo replacement check.
    if (rclhelp::getDocumentJsonOrParse(*page, nullptr, description) != 0 || description.isNull()) continue;
    const bool occl = boolMember(imageQa, "occlusionCheck", false);
    bool replace = rclhelp::getPhotoReplacementCheck(description);
    // The request can force the photo replacement check where the description does not ask for it.
    if (!replace) replace = boolMember(processParam, "photoReplaceForceRun", false);
    if (rclhelp::countPortraitGraphicRects(*page) == 0) {
      fs_.log("Occlusion check disable for page without portrait");
      fs_.log("Document occlusion for page {} check disabled", v);
      continue;
    }
    if (!occl && !replace) {
      fs_.log("Document occlusion for page {} check disabled", v);
      continue;
    }
    RclHolder produced;
    RclHolder pageInput(*page);
    // One module call serves both purposes: its checks go to the occlusion result and its mask to
    // the photo replacement check.
    callDirect(116, pageInput, text, produced);
    if (occl) {
      mergePageChecks(produced, output, v);
      // mergePageChecks has just replaced a record in the output, so the input's quality records
      // are dropped and taken again as references. They belong to the output, which has to outlive
      // their use through the input.
      input.removeByType(kImageQuality);
      input.addReferences(output.findByType(kImageQuality));
    }
    if (replace) {
      // The masks go into the input and not into the output, with the page and list index of the
      // page they were made from.
      for (TResultContainer* c : produced.findByType(kOcclusionMask)) {
        TResultContainer record = *c;
        record.page_idx = v;
        record.list_idx = l;
        addOwnedCopy(input, record);
      }
    }
  }
}

void TImageQuality::addImageQaExtendedResult(const Json::Value& request, RclHolder& holder) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::addImageQaExtendedResult");
  if (holder.getAll().empty()) {
    fs_.log("Input rclHolder is empty. Advanced iq document checks were skipped.");
    return;
  }
  const Json::Value& imageQa = jsonValueByPath(request, "processParam|imageQa");
  // Both checks are off unless the request switches them on with a boolean true.
  const bool colour = boolMember(imageQa, "colornessCheck", false);
  const bool moire = boolMember(imageQa, "moireCheck", false);
  if (!colour && !moire) {
    fs_.log("Advanced iq document checks are disabled in input json file.");
    return;
  }
  const std::string text = jsonToCompactString(request);
  for (uint32_t p : common::container::getPageIndicesOfList(holder.list())) {
    auto pages = common::container::splitRclByPages(holder, {p});
    if (pages.empty()) continue;
    RclHolder& page = *pages.front();
    if (!page.hasType(kRawImage)) {
      fs_.log("Page {} doesn't have valid image to process.", p);
      continue;
    }
    std::vector<TResultContainer*> quality = page.findByType(kImageQuality);
    const TImageQualityCheck* focus = quality.empty() ? nullptr : firstCheckOfType(checkList(quality.front()), kFocus);
    // A page without a focus check is skipped just like one that failed it, so the focus results
    // must be in the holder before this method runs.
    if (!focus || focus->result != 1) {
      fs_.log("Page {} didn't pass the focus check, advanced iq document checks were skipped.", p);
      continue;
    }
    RclHolder produced;
    // The colour check needs a portrait field on the page; the moire check runs without one.
    if (colour && ::findPortraitGraphicField(&page.list())) callDirect(112, page, text, produced);
    if (moire) callDirect(113, page, text, produced);
    mergePageChecks(produced, holder, p);
  }
}

// Unlike the extended checks, this method takes the whole holder as one page and does not split
// it.
void TImageQuality::addImageQaDocLivenessResults(const Json::Value& request, RclHolder& holder) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::addImageQaDocLivenessResults");
  std::vector<TResultContainer*> all = holder.getAll();
  if (all.empty()) {
    fs_.log("Input rclHolder is empty. Document liveness checks were skipped.");
    return;
  }
  uint32_t p = 0;
  // The highest page index stands for the holder: it is shown in the logs, and the checks are
  // merged under it at the end.
  for (TResultContainer* c : all) p = std::max(p, c->page_idx);
  if (!holder.hasType(kRawImage)) {
    fs_.log("Page {} doesn't have valid image to process.", p);
    return;
  }
  const Json::Value& imageQa = jsonValueByPath(request, "processParam|imageQa");
  // The focus verdict is demanded only when the request sets focusCheck to true. doModuleChecks
  // also runs that check by default, but its verdict is then not asked for here.
  if (boolMember(imageQa, "focusCheck", false)) {
    std::vector<TResultContainer*> quality = holder.findByType(kImageQuality);
    const TImageQualityCheck* focus = quality.empty() ? nullptr : firstCheckOfType(checkList(quality.front()), kFocus);
    if (!focus || focus->result != 1) {
      fs_.log("Page {} didn't pass the focus check, document liveness checks was skipped.", p);
      return;
    }
  }
  fs_.log("Page {} start liveness image quality checks.", p);
  RclHolder collected;
  // The checks gather in a holder of their own and are merged in one go at the end. A failed call
  // adds nothing, and its verdict is logged as 2.
  const ModuleCheckResult moire = runModuleCheck(holder, collected, std::string(), 113, kScreenCapture);
  if (::findPortraitGraphicField(&holder.list())) {
    const ModuleCheckResult colour = runModuleCheck(holder, collected, std::string(), 112, kColorness);
    fs_.log("Page {} color check result: {}", p, checkResultText(colour.checkResult));
  } else {
    fs_.log("Page {} liveness color check disabled - portrait not found", p);
  }
  std::vector<TResultContainer*> uncropped = holder.findByType(kRawUncroppedImage);
  // The approvals are stored under the list index of the uncropped image, so approveDocumentArea
  // must have run before. Without an uncropped image or an entry for it the electronic device
  // check is left out.
  const auto approved =
      uncropped.empty() ? documentAreaApproved_.end() : documentAreaApproved_.find(uncropped.front()->list_idx);
  if (approved != documentAreaApproved_.end() && approved->second) {
    const ModuleCheckResult device = runModuleCheck(holder, collected, std::string(), 115, kElectronicDevice);
    fs_.log("Page {} liveness image quality check finished. Moire status: {}, Electronic device status: {}", p,
            checkResultText(moire.checkResult), checkResultText(device.checkResult));
  } else {
    fs_.log("Page {} liveness image quality check finished. Moire status: {}, Electronic device disabled by "
            "document area threshold",
            p, checkResultText(moire.checkResult));
  }
  mergePageChecks(collected, holder, p);
}

// Measures how much of each uncropped image its documents cover. The share is stored as a metadata
// record in the holder, and the approval in documentAreaApproved_ for the liveness checks.
void TImageQuality::approveDocumentArea(RclHolder& holder, const Json::Value& request) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TImageQuality::approveDocumentArea");
  // Approvals of an earlier call must not remain, as the list indices start anew and could match
  // by chance.
  documentAreaApproved_.clear();
  int minEd = 10, maxEd = 85;
  const Json::Value& minValue = jsonValueByPath(request, "processParam|authParams|livenessParams|docAreaMinED");
  const Json::Value& maxValue = jsonValueByPath(request, "processParam|authParams|livenessParams|docAreaMaxED");
  if (minValue.isInt()) minEd = minValue.asInt();
  if (maxValue.isInt()) maxEd = maxValue.asInt();
  RclHolder selected;
  // Images and positions are gathered by reference and then grouped by list index, so that each
  // image meets the positions found in it.
  selected.addReferences(holder.findByTypes({kRawUncroppedImage, kDocumentPosition}));
  std::vector<TResultContainer> added;
  for (const auto& group : common::container::splitRclByListIndex(selected)) {
    std::vector<TResultContainer*> images = group->findByType(kRawUncroppedImage);
    if (images.empty() || !images.front()->buffer) continue;
    const cv::Mat image = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(images.front()->buffer));
    if (image.empty()) continue;
    const uint32_t listIndex = images.front()->list_idx;
    double covered = 0.0;
    for (TDocumentPosition* position : rclhelp::getDocumentPositions(*group)) {
      if (!position) continue;
      std::vector<cv::Point2f> polygon;
      for (const POINT& p : rclhelp::getPositionCorners(*position))
        polygon.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
      // The areas of the documents are added up, so a part where two of them overlap counts twice.
      // Fewer than three corners enclose no area and add nothing.
      if (polygon.size() >= 3) covered += cv::contourArea(polygon);
    }
    Json::Value metadata(Json::objectValue);
    // The division cannot meet a zero, since images without pixels were skipped above.
    metadata["documentCommonArea"] = covered / (static_cast<double>(image.cols) * image.rows);
    metadata["documentCommonSideStatus"] = rclhelp::hasAdjacentDocumentPositions(*group, 0.05f);
    const int pct = static_cast<int>(100.0f * std::as_const(metadata)["documentCommonArea"].asFloat());
    fs_.log("Common documents area for image {} is {}", listIndex, pct);
    TResultContainer record{};
    record.result_type = kInputImageMetaData;
    record.buf_length = 8;
    // The buffer points to a live JSON object, not to text, and getDocumentSideStatus reads it
    // back as one. addOwned below hands it over to the holder.
    record.buffer = reinterpret_cast<uint8_t*>(new Json::Value(metadata));
    record.page_idx = 255;
    record.list_idx = listIndex;
    added.push_back(record);
    // Both limits are exclusive and pct has lost its fraction. Half of the image covered gives 50
    // and is approved with 10 and 85, while a share of 0.859 gives 85 and is not.
    documentAreaApproved_[listIndex] = minEd < pct && pct < maxEd;
  }
  // Added after the loop, so the holder does not change while groups taken from it are being read.
  for (const TResultContainer& record : added) holder.addOwned(record);
}

// Tells whether the documents on one image may belong together: 0 if they do not, 2 if they do or
// if there are too few of them to judge. It reads the metadata stored by approveDocumentArea.
int32_t TImageQuality::getDocumentSideStatus(RclHolder& holder, uint32_t listIndex) {
  RclHolder image;
  for (TResultContainer* c : holder.getAll())
    if (c->list_idx == listIndex) image.add(*c);
  std::vector<TDocumentPosition*> positions = rclhelp::getDocumentPositions(image);
  if (positions.size() < 2 || !positions.front()) return 2;
  std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(image);
  if (ids.size() < 2) return 2;
  // Three or more chosen documents cannot be the two sides of one.
  if (ids.size() > 2) return 0;
  // The format of the first position decides for the whole image.
  switch (positions.front()->docFormat) {
    case 0:
    case 1:
    case 1002:
      return 0;
    case 2: {
      // Stays true when no metadata record carries the flag. The break below limits the search to
      // the first such record.
      bool shared = true;
      for (TResultContainer* c : image.findByType(kInputImageMetaData)) {
        const auto* metadata = reinterpret_cast<const Json::Value*>(c->buffer);
        if (metadata && metadata->isObject() && (*metadata)["documentCommonSideStatus"].isBool())
          shared = (*metadata)["documentCommonSideStatus"].asBool();
        break;
      }
      std::vector<int32_t> pairs;
      // The pairs are looked up for the first document, and the second must be among them. Two
      // paired documents that do not lie side by side still give 0.
      rclhelp::getPairPages(ids[0], pairs);
      const bool paired = std::find(pairs.begin(), pairs.end(), ids[1]) != pairs.end();
      return shared && paired ? 2 : 0;
    }
    default:
      return 2;
  }
}

}  // namespace processmanagerdefault
