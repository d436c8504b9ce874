/*
 * Measures how bright chosen regions of a document's ultraviolet image are and reports the outcome
 * as one authenticity check built from up to three elements: MRZ band, photo and the remaining
 * blank area. Settings reach it either through command 803 or from the JSON description that
 * command 800 reads, and 800 then runs the whole measurement. The region checks run in a fixed
 * order on one shared reduced image, and the MRZ step paints over its band so that the blank check
 * does not measure it again. They also share regionResult and regionDiagnose, which each check
 * resets before measuring and copies into its own element afterwards. The check's list holds
 * addresses of member elements, so its content belongs to this object and is rewritten by the next
 * run.
 */
#include "authenticity/checks/uvdullpaper/CUVDullPaper.h"

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "common/resources/DataFiles.h"
#include "common/config/TavrinConfig.h"
#include "common/log/logger.h"
#include "common/text/StringUtils.h"
#include "dochelpers/fields/rel_rect.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"
#include "dochelpers/imageops/Rectangles.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/json_utils.h"

using common::container::RclHolder;

namespace {

constexpr int32_t kNoInput = -10201;
constexpr int32_t kBadData = -10202;
constexpr int32_t kMaxSecurityRects = 50;
constexpr const char* kTag = "UVDullPaper.dll";

template <typename... Args>
void uvLog(std::string_view format, Args&&... args) {
  common::log::get_logger()->log(kTag, common::log::level::Info, format, std::forward<Args>(args)...);
}

// Reads an integer setting without throwing: a non-object parent, a missing key or a value of
// another type gives the fallback. Booleans are accepted as 1 and 0, so a description may write a
// switch as true or as 1.
int32_t intOf(const Json::Value& v, const char* key, int32_t fallback) {
  if (!v.isObject()) return fallback;
  const Json::Value& m = v[key];
  if (m.isInt()) return m.asInt();
  if (m.isUInt()) return static_cast<int32_t>(m.asUInt());
  if (m.isBool()) return m.asBool() ? 1 : 0;
  return fallback;
}

// Walks the keys one level at a time and yields the shared null value as soon as a step is
// missing. The result refers into v, so v must outlive it; a caller that needs the node longer has
// to copy it, as readDescription does with cfg.
const Json::Value& pathOf(const Json::Value& v, std::initializer_list<const char*> keys) {
  const Json::Value* cur = &v;
  for (const char* k : keys) {
    if (!cur->isObject() || !cur->isMember(k)) return Json::Value::nullSingleton();
    cur = &(*cur)[k];
  }
  return *cur;
}

}  // namespace

CUVDullPaper::CUVDullPaper() : IProcessFunction({205, 801, 802, 803, 800}) {
  // Callable with data read from a JSON text: the resets read nothing; 800
  // reads the ultraviolet image, the MRZ, graphics, image-quality and
  // candidate records and the description. 803 is not: it reads a byte
  // array as its parameter block and follows the rectangle address in it.
  DeclareCallable({800, 801, 802});
  common::log::apply_debug_view_setting();
  check_.Type = 0;
  check_.Result = 2;
}

CUVDullPaper::~CUVDullPaper() {
  reset();
}

// The two assignments must follow the clearing call. Result 2 is the starting value and stays in
// place when a region is never measured.
void CUVDullPaper::clearElement(TAuthenticityElement& e, int32_t type) {
  ClearAuthenticityElement(e);
  e.ElementResult = 2;
  e.ElementType = type;
}

// Returns the object to its unconfigured state. It also drops paramsFromSetData_, so a 205, 801 or
// 802 sent between 803 and 800 discards the block's settings and 800 falls back to the
// description.
void CUVDullPaper::reset() {
  check_.Clear();
  check_.Type = 0;
  check_.Result = 2;
  clearElement(blankElement, 0);
  clearElement(mrzElement, 0);
  clearElement(photoElement, 0);
  securityRectCount_ = 0;
  securityRects_.clear();
  params_ = Params{};
  maskedArea = 0;
  textAreaMode = 0;
  mrzFields = nullptr;
  regionKind = 0;
  std::memset(fillColour, 0, sizeof fillColour);
  channelIndex = 0;
  regionResult = 2;
  regionDiagnose = 0;
  scale_ = 1.0f;
  uvImage.release();
  workingImage.release();
  working.release();
  mrzImage.release();
  maskedRects.clear();
  descriptionRects_.clear();
  glareRects.clear();
  rectsFromDescription_ = false;
  paramsFromSetData_ = false;
  output_.clear();
}

int CUVDullPaper::process(int command, const TResultContainerList* input, const char* json,
                          TResultContainerList** output, char**) {
  switch (command) {
    case 205:
    case 801:
      uvLog("ePC_UVDUllPaper_Init::start: ");
      reset();
      uvLog("ePC_UVDUllPaper_Init::finish: ");
      return 0;
    case 802:
      reset();
      return 0;
    case 803: {
      uvLog("ePC_UVDUllPaper_SetData::start: ");
      const int32_t r = setData(input);
      uvLog("ePC_UVDUllPaper_SetData::finish: ");
      return r;
    }
    case 800: {
      // Rectangles given by 803 are used as they are, so the flag that requests conversion from
      // relative coordinates must be down unless readDescription raises it again in this run.
      rectsFromDescription_ = false;
      // Settings from 803 must survive until the measurement, so the reset is skipped for them.
      // Otherwise each run starts clean and takes its settings from the description.
      if (!paramsFromSetData_) reset();
      if (!input) return kNoInput;
      RclHolder holder(input);
      Json::Value description;
      rclhelp::getDocumentJson(holder, description);
      // The json argument is a fallback, parsed when the container list itself yields no
      // description.
      if (description.isNull() && json) parseJsonBuffer(json, std::strlen(json), description);
      if (!paramsFromSetData_) readDescription(description);
      uvLog("ePC_UVDUllPaper_Process::start: ");
      TAuthenticityCheckResult* out = nullptr;
      const int32_t result = checkElementDullPaper(input, &out);
      // The MRZ record is the caller's: nothing of the list is kept past
      // the command.
      mrzFields = nullptr;
      // With no element in the check, *output is left untouched, so the caller has to look at the
      // return code as well.
      if (out && out->Count > 0 && output) {
        rclhelp::setSingleAuthenticityCheck(out, output_);
        *output = &output_.list();
      }
      // A block from 803 serves one measurement. The early return for a null input comes before
      // this line, so in that case the block stays ready for the next 800.
      paramsFromSetData_ = false;
      uvLog("ePC_UVDUllPaper_Process::finish: ");
      return result;
    }
    default:
      return 1;
  }
}

// Works on local copies and stores them after the last test, so a refused block leaves the
// previous settings and rectangles in force. A container with a null buffer is accepted and runs
// the current settings through the same tests.
int32_t CUVDullPaper::setData(const TResultContainerList* input) {
  if (!input || input->Count != 1 || !input->List || input->List[0].result_type != lightcheck::kByteArray)
    return kBadData;
  const TResultContainer& c = input->List[0];
  Params next = params_;
  int32_t count = securityRectCount_;
  std::vector<TRect> rects = securityRects_;
  if (c.buffer) {
    // The block is host data: one shorter than its layout is refused.
    if (c.buf_length < sizeof(UVDullPaperParamBlock)) return kBadData;
    UVDullPaperParamBlock block{};
    std::memcpy(&block, c.buffer, sizeof block);
    count = block.securityRectCount;
    next.checkBlank = block.checkBlank;
    next.blankLuminPercent = block.blankLuminPercent;
    next.checkMrz = block.checkMrz;
    next.mrzLuminPercent = block.mrzLuminPercent;
    next.checkPhoto = block.checkPhoto;
    next.photoLuminPercent = block.photoLuminPercent;
    // The count must be tested before the copy below, because it sets how many rectangles are read
    // through the caller's pointer. 0 to 50 passes; 51 or -1 is refused.
    if (count > kMaxSecurityRects || count < 0) return kBadData;
    if (count > 0 && !block.securityRects) return kBadData;
    // The caller's rectangles are copied now: the module never keeps a
    // pointer into host memory past this command.
    rects.assign(block.securityRects, block.securityRects + count);
  }
  if (count > kMaxSecurityRects || count < 0 || next.checkBlank < 0 || next.blankLuminPercent < 0 ||
      next.checkMrz < 0 || next.mrzLuminPercent < 0 || next.checkPhoto < 0 || next.photoLuminPercent < 0)
    return kBadData;
  // Six zeros mean that nothing was chosen, and the blank and text field checks are switched on
  // while checkMrz and checkPhoto stay 0. One non-zero value, such as photoLuminPercent 40, is
  // enough to keep the block as given.
  if (next.checkBlank == 0 && next.blankLuminPercent == 0 && next.checkMrz == 0 && next.mrzLuminPercent == 0 &&
      next.checkPhoto == 0 && next.photoLuminPercent == 0) {
    next.checkBlank = 1;
    next.blankLuminPercent = kDefaultLuminPercent;
    next.checkTextFields = 1;
  }
  params_ = next;
  securityRectCount_ = count;
  securityRects_ = std::move(rects);
  paramsFromSetData_ = true;
  return 0;
}

// Sets the defaults first, so each early return leaves a usable configuration. Security rectangles
// are read after the settings node is found; without that node the method returns before reaching
// them.
void CUVDullPaper::readDescription(const Json::Value& description) {
  Json::Value cfg = pathOf(description, {"document", "authenticity", "uvDullPaper"});
  params_ = Params{1, kDefaultLuminPercent, 1, kDefaultLuminPercent, 1, kDefaultLuminPercent, 1};
  const Json::Value& doc = pathOf(description, {"document"});
  const int32_t id = intOf(doc, "AuthSourceDocumentID", 0);
  uint32_t src = 0;
  if (doc.isObject() && doc["AuthSourceType"].isUInt()) src = doc["AuthSourceType"].asUInt();
  // Bit 0 of AuthSourceType redirects the settings to another document's description: 1 and 3
  // redirect, 2 does not. The security rectangles further down still come from the document's own
  // description.
  if (id != 0 && (src & 1u)) {
    std::string text;
    getDocumentDescriptionById(id, text);
    if (text.empty()) {
      uvLog("AuthSource doc desc not found - init params by default");
      return;
    }
    Json::Value other;
    if (parseJsonBuffer(text.data(), text.size(), other) != 0) return;
    // cfg is a value, not a reference, because other is destroyed at the end of this block.
    cfg = pathOf(other, {"document", "authenticity", "uvDullPaper"});
  }
  if (cfg.isNull()) {
    uvLog("UVDUllPaper desc not found - init params by default");
    return;
  }
  uvLog("UVDUllPaper desc found - init params from json");
  // Passing the current value as fallback lets a description override single settings and keep the
  // default for the rest.
  params_.checkBlank = intOf(cfg, "checkBlank", params_.checkBlank);
  params_.blankLuminPercent = intOf(cfg, "blankLuminPercent", params_.blankLuminPercent);
  params_.checkMrz = intOf(cfg, "checkMrz", params_.checkMrz);
  params_.mrzLuminPercent = intOf(cfg, "mrzLuminPercent", params_.mrzLuminPercent);
  params_.checkPhoto = intOf(cfg, "checkPhoto", params_.checkPhoto);
  params_.photoLuminPercent = intOf(cfg, "photoLuminPercent", params_.photoLuminPercent);
  params_.checkTextFields = intOf(cfg, "checkTextFields", params_.checkTextFields);
  descriptionRects_.clear();
  const Json::Value& rects = pathOf(description, {"document", "securityRects"});
  if (rects.isArray()) {
    for (const Json::Value& e : rects) {
      // The fallback -1 makes entries without these keys fail the test. It also filters out array
      // entries that are not objects before relRect is looked up on them.
      if (intOf(e, "elementClass", -1) != 2 || intOf(e, "elementType", -1) != 2) continue;
      int32_t q[4] = {0, 0, 0, 0};
      if (e["relRect"].isString()) StringUtils::ParseIntQuad(e["relRect"].asString(), q);
      // q starts as zeros, so an entry whose relRect is not a string is dropped here. So is one
      // whose third or fourth number is 0.
      if (q[2] != 0 && q[3] != 0) descriptionRects_.push_back(TRect{q[0], q[1], q[2], q[3]});
    }
  }
  // These rectangles are still relative. The flag tells checkElementDullPaper to convert them once
  // the image's resolution and height are known.
  if (!descriptionRects_.empty()) {
    rectsFromDescription_ = true;
    securityRectCount_ = static_cast<int32_t>(descriptionRects_.size());
    securityRects_ = descriptionRects_;
  }
}

// Stores the element's address, not a copy, so e must be a member that lives as long as check_.
// Space is reserved before the slot is written, and Count is raised last.
void CUVDullPaper::addToCheck(TAuthenticityElement& e) {
  const int32_t n = check_.Count;
  check_.Reserve(n + 1);
  check_.List[n] = &e;
  check_.Count = n + 1;
}

// Overwrites part of the working image with the current fillColour. The rectangle may reach past
// the image edge; it is clipped first, and nothing happens if no area is left.
void CUVDullPaper::paint(const cv::Rect& r) {
  const cv::Rect c = lightcheck::clipToImage(r, working.size());
  if (c.area() > 0) working(c).setTo(cv::Scalar(fillColour[0], fillColour[1], fillColour[2]));
}

// Prepares the images and shared state, then runs the region checks. Their return values are
// ignored on purpose of the flow: a document without an MRZ adds no MRZ element, yet its photo and
// blank area are still examined.
int32_t CUVDullPaper::checkElementDullPaper(const TResultContainerList* input, TAuthenticityCheckResult** out) {
  uvLog("checkElementDullPaper::start: ");
  // Elements still listed from the previous run are emptied while the list can be walked, which
  // has to happen before check_ is cleared below. Each keeps its type.
  for (int32_t i = 0; i < check_.Count; ++i)
    if (check_.List && check_.List[i]) {
      auto* e = static_cast<TAuthenticityElement*>(check_.List[i]);
      const int32_t type = e->ElementType;
      clearElement(*e, type);
    }
  mrzFields = nullptr;
  std::memset(fillColour, 0, sizeof fillColour);
  carryThreshold = 0;
  channelThreshold = 0;
  textAreaMode = 0;
  check_.Clear();
  check_.Type = 1;
  check_.Result = 2;
  maskedRects.clear();
  if (out) *out = &check_;
  glareRects.clear();
  glareRects.FromResultList(input);
  // Settings that switch off all four checks and also set the MRZ and blank limits to 99 or more
  // are replaced by the defaults. With either of those limits at 98 they are kept.
  if (params_.checkBlank == 0 && params_.checkMrz == 0 && params_.checkTextFields == 0 && params_.checkPhoto == 0 &&
      params_.mrzLuminPercent >= 99 && params_.blankLuminPercent >= 99) {
    params_ = Params{1, kDefaultLuminPercent, 1, kDefaultLuminPercent, 1, kDefaultLuminPercent, 1};
  }
  RclHolder holder(input);
  const TRawImageContainer* raw = lightcheck::rawImageOf(lightcheck::findRawImage(holder, lightcheck::kLightUv));
  // Requires a 24-bit bitmap with positive sizes. A negative biHeight, which marks a top-down
  // bitmap, is refused too.
  if (!raw || !raw->bmi || raw->bmi->bmiHeader.biWidth <= 0 || raw->bmi->bmiHeader.biHeight <= 0 ||
      raw->bmi->bmiHeader.biBitCount != 24)
    return kBadData;
  cv::Mat image;
  if (matCopyFromRawImage(raw, image) != 0) image.release();
  const int32_t resolution = lightcheck::meanResolution(raw);
  if (image.empty() || resolution < 10 || image.cols < 10 || image.rows < 10) {
    if (out) *out = nullptr;
    return kBadData;
  }
  uvImage = image.clone();
  // Conversion happens in place and uses the source resolution and height, so it must come before
  // the image is reduced and run once per loaded set.
  if (rectsFromDescription_) {
    for (TRect& r : securityRects_) {
      TRect px{};
      RelRectToAbsolute(r, resolution, image.rows, px);
      r = px;
    }
  }
  scale_ = 1.0f;
  pixelsPerMm_ = static_cast<float>(resolution);
  cv::Mat reduced;
  // Caps the working resolution. At twice kMaxResolution, scale_ is 0.5 and an image of 2000 by
  // 1400 pixels is reduced to 1000 by 700. If a side would shrink to 0, reduced stays empty and
  // the run ends with kBadData below.
  if (resolution > kMaxResolution) {
    pixelsPerMm_ = static_cast<float>(kMaxResolution);
    scale_ = static_cast<float>(kMaxResolution) / static_cast<float>(resolution);
    const cv::Size size(static_cast<int32_t>(image.cols * scale_), static_cast<int32_t>(image.rows * scale_));
    if (size.width > 0 && size.height > 0) cv::resize(image, reduced, size, 0, 0, cv::INTER_LINEAR);
  } else {
    reduced = image.clone();
  }
  // workingImage is a separate copy that painting does not touch, whereas working shares its
  // pixels with reduced and is the image that paint changes.
  workingImage = reduced.clone();
  working = reduced;
  // Turns the resolution into pixels per millimetre, the unit used to size the MRZ band. A value
  // of 5000 becomes 5.0, which makes 21 mm equal to 105 rows.
  pixelsPerMm_ /= 1000.0f;
  if (working.empty()) return kBadData;
  prepareBackground(input);
  if (maskSecurityRects() != 0) return kBadData;
  uvLog("checkElementDullPaper::MRZ Check started: ");
  checkMrzArea(input);
  uvLog("checkElementDullPaper::MRZ Check finished: ");
  uvLog("checkElementDullPaper::Photo Check started: ");
  checkPhotoArea(input);
  uvLog("checkElementDullPaper::Photo Check finished: ");
  uvLog("checkElementDullPaper::Blank Check started: ");
  checkBlankArea(input);
  uvLog("checkElementDullPaper::Blank Check finished: ");
  check_.UpdateResult();
  uvLog("checkElementDullPaper::finish: ");
  return 0;
}

// Measures a band of fixed size, not the rectangle of the MRZ field; the field is used to confirm
// that an MRZ was read on the same page as the first raw image. Each -1 return leaves the element
// out of the check.
int32_t CUVDullPaper::checkMrzArea(const TResultContainerList* input) {
  regionResult = 2;
  regionDiagnose = 0;
  clearElement(mrzElement, 3);
  regionKind = 3;
  const TResultContainer* mrz = TResultContainerList::Find(input, lightcheck::kMrzOcrExtended);
  if (!mrz || !mrz->buffer) return -1;
  const TResultContainer* firstImage = TResultContainerList::Find(input, lightcheck::kRawImage);
  if (firstImage && firstImage->page_idx != mrz->page_idx) return -1;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(mrz->buffer);
  if (!info->pArrayFields) return -1;
  const TDocVisualExtendedField* field = info->FindField(lightcheck::kMrzStringsField);
  if (!field) return -1;
  const TRect fr = field->FieldRect;
  if (fr.left < 0 || fr.top < 0 || fr.right < 0 || fr.bottom < 0 || fr.left >= fr.right) return -1;
  mrzFields = info;
  const float p = pixelsPerMm_;
  // The band keeps 2 mm clear at the left and right and is 21 mm high. With 10 pixels per mm and
  // 1000 columns it is x 20, y 20, width 960, height 210 before clipping.
  const cv::Rect band = lightcheck::clipToImage(
      cv::Rect(lightcheck::roundAway(2 * p), lightcheck::roundAway(2 * p),
               lightcheck::roundAway(working.cols - 4 * p), lightcheck::roundAway(21 * p)),
      working.size());
  if (band.area() <= 0) return -1;
  int32_t x = band.x, y = lightcheck::turnRow(band.y, band.height, working.rows), w = band.width, h = band.height;
  if (w != 0 && h != 0) {
    // Reported rectangles are in pixels of the source image, so the reduction is undone: at scale_
    // 0.5, x 20 becomes 40 and width 960 becomes 1920.
    const double inv = 1.0 / scale_;
    x = lightcheck::roundAway(x * inv);
    y = lightcheck::roundAway(y * inv);
    w = lightcheck::roundAway(w * inv);
    h = lightcheck::roundAway(h * inv);
  }
  mrzElement.ElementRect = TRect{x, y, x + w, y + h};
  // The copy must be taken before painting, which overwrites these same pixels in working.
  const cv::Mat crop = working(band).clone();
  paint(band);
  mrzImage = crop;
  if (crop.empty()) return -10221;
  measureRegion(crop, params_.mrzLuminPercent);
  mrzElement.ElementResult = static_cast<uint16_t>(regionResult);
  // Diagnosis 54 from the shared measurement is replaced by a code for the region: 50 here, 52 for
  // the photo and 53 for the blank area.
  mrzElement.ElementDiagnose = static_cast<uint16_t>(regionDiagnose == 54 ? 50 : regionDiagnose);
  // checkMrz does not decide whether the band is measured; it decides whether listed areas
  // override the measured result with 0 and diagnosis 51.
  if (params_.checkMrz == 1 && mrzElement.AreaList && mrzElement.AreaList->Count > 0) {
    mrzElement.ElementResult = 0;
    mrzElement.ElementDiagnose = 51;
  }
  addToCheck(mrzElement);
  return 0;
}

int32_t CUVDullPaper::checkPhotoArea(const TResultContainerList* input) {
  regionResult = 2;
  regionDiagnose = 0;
  clearElement(photoElement, 2);
  if (params_.checkPhoto == 0) return 0;
  regionKind = 2;
  cv::Rect r(0, 0, 0, 0);
  GetGraphicFieldRect(input, r);
  // Stored before scaling, so the element reports the rectangle as GetGraphicFieldRect gave it.
  photoElement.ElementRect = TRect{r.x, r.y, r.x + r.width, r.y + r.height};
  // Sets each byte of the fill colour to half the threshold's low byte: 100 gives 50, 300 gives
  // 22. A threshold of 0 keeps the present colour.
  if (carryThreshold > 0) std::memset(fillColour, (carryThreshold % 256) / 2, sizeof fillColour);
  if (r.width != 0 && r.height != 0) ScaleRect(r, scale_);
  // Scaling has to come first, because the row is turned against the height of the reduced image.
  // An empty rectangle after clipping ends the check without adding an element.
  r.y = lightcheck::turnRow(r.y, r.height, working.rows);
  r = lightcheck::clipToImage(r, working.size());
  if (r.width == 0 || r.height == 0) return 0;
  const cv::Mat crop = working(r).clone();
  if (!crop.empty()) measureRegion(crop, params_.photoLuminPercent);
  photoElement.ElementResult = static_cast<uint16_t>(regionResult);
  photoElement.ElementDiagnose = static_cast<uint16_t>(regionDiagnose == 54 ? 52 : regionDiagnose);
  addToCheck(photoElement);
  return 0;
}

// Must run last, since it measures what the earlier steps left in working. The document id is
// settled before the checkBlank test, so textAreaMode is set even when the blank check is off.
int32_t CUVDullPaper::checkBlankArea(const TResultContainerList* input) {
  regionResult = 2;
  regionDiagnose = 0;
  clearElement(blankElement, 0);
  RclHolder holder(input);
  const std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(holder);
  // The first chosen candidate wins; the description's number is the fallback. If both give 0,
  // textAreaMode becomes 1.
  int32_t id = ids.empty() ? 0 : ids.front();
  if (id == 0) {
    Json::Value description;
    rclhelp::getDocumentJson(holder, description);
    id = intOf(pathOf(description, {"document"}), "number", 0);
  }
  if (id == 0) textAreaMode = 1;
  if (params_.checkBlank == 0) return 0;
  regionKind = 0;
  cv::Mat inner;
  // If cropping fails, nothing is measured and the element is still added, with result 2 and
  // diagnosis 0.
  if (cropInnerArea(working, inner) == 0) measureRegion(inner, params_.blankLuminPercent);
  blankElement.ElementResult = static_cast<uint16_t>(regionResult);
  blankElement.ElementDiagnose = static_cast<uint16_t>(regionDiagnose == 54 ? 53 : regionDiagnose);
  // Listed areas override the values just stored and force result 0. A measured 54 is reported as
  // 54 with areas and as 53 without them; any other diagnosis becomes 55 when areas exist.
  if (blankElement.AreaList && blankElement.AreaList->Count > 0) {
    blankElement.ElementDiagnose = static_cast<uint16_t>(regionDiagnose == 54 ? 54 : 55);
    blankElement.ElementResult = 0;
  }
  addToCheck(blankElement);
  return 0;
}
