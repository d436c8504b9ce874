// Command 1600 of the field position corrector: the photo-embedding check
// of each page (embedding type and replacement, face fields, landmarks,
// head pose, laser ink).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <climits>
#include <cstdint>
#include <exception>
#include <utility>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"
#include "dochelpers/fields/rel_rect.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "face/FieldPosCorrector.h"
#include "face/LasInk.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/graphic_records.h"

using common::container::RclHolder;

namespace fieldposcorrector {

namespace {

// checkPhotoReplacement compares these with the ID of the page's candidate record. A page whose ID
// is not listed never reaches the network, and its verdict stays as the caller had it.
constexpr uint32_t kReplacementDocuments[] = {0x7B7935A5u, 0xAF110DBDu, 0xBF57CA31u, 0x1DA25B12u};
// The comparison with this limit is strict: a score of exactly 0.7 still passes, and only a higher
// one counts as a replaced photo.
constexpr float kReplacementLimit = 0.7f;
constexpr float kBindThreshold = 0.65f;

// Loads a portrait network at its first use; a network that cannot be read
// or made leaves the holder not ready (logged).
void loadNetwork(nuvex::DnnHolder& holder) {
  // An exception must not leave this function, since one missing network would otherwise end the
  // check of the page. The callers set loadedOnce even after a failure, so they do not try the
  // load again for every page.
  try {
    nuvex::initDnnHolderSync(holder);
  } catch (const std::exception& e) {
    common::log::function_scope fs("FieldPosCorrector");
    fs.log(common::log::level::Error, "Network {} not loaded: {}", holder.key(), e.what());
    holder.release();
  }
}

// All three values stay 0 when the page has no usable image, and the users test for that before
// dividing by them. ppm is in pixels per metre, as bitmap headers store it.
struct PageGeometry {
  int32_t width = 0, height = 0, ppm = 0;
};

// The first type 1 container with a bitmap of non-zero width and height decides; later images of
// the page are not compared with it.
PageGeometry pageGeometry(RclHolder& page) {
  PageGeometry g;
  for (TResultContainer* c : page.findByType(1)) {
    if (c->buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw->bmi == nullptr || raw->bmi->bmiHeader.biWidth == 0 || raw->bmi->bmiHeader.biHeight == 0) continue;
    g.width = raw->bmi->bmiHeader.biWidth;
    // A bitmap header may hold a negative height to mark rows stored from the top, so only the
    // magnitude is the page height.
    g.height = std::abs(raw->bmi->bmiHeader.biHeight);
    g.ppm = raw->bmi->bmiHeader.biXPelsPerMeter;
    break;
  }
  return g;
}

// Only the first type 97 container is looked at. The optional out parameter lets a caller tell a
// page without such a container from one whose container has a null buffer; both return null. The
// result points into the page's own buffer, so changes made through it change the page.
TFaceDetectionResult* facesOf(RclHolder& page, TResultContainer** container = nullptr) {
  for (TResultContainer* c : page.findByType(97)) {
    if (container != nullptr) *container = c;
    return c->buffer != nullptr ? reinterpret_cast<TFaceDetectionResult*>(c->buffer) : nullptr;
  }
  if (container != nullptr) *container = nullptr;
  return nullptr;
}

// The isObject test comes first because looking up a key in a JSON array, string or number is an
// error in jsoncpp. A missing key or a value that is not a boolean gives false, so a check has to
// be switched on explicitly.
bool boolAt(const Json::Value& v, const char* key) {
  return v.isObject() && v[key].isBool() && v[key].asBool();
}

// A missing key, a value of another type and a number outside the int range all give the fallback,
// so callers choose one that cannot be taken for a real value where the difference matters.
int intAt(const Json::Value& v, const char* key, int fallback) {
  return v.isObject() && v[key].isInt() ? v[key].asInt() : fallback;
}

// Gives 0 when no candidate record has a buffer; 0 is not in kReplacementDocuments, so such a page
// skips the replacement network.
uint32_t chosenDocumentId(RclHolder& page) {
  for (TResultContainer* c : page.findByType(9))
    if (c->buffer != nullptr) return static_cast<uint32_t>(reinterpret_cast<const TOneCandidate*>(c->buffer)->ID);
  return 0;
}

TAuthenticityElement makeElement(int32_t type, uint16_t result, uint16_t diagnose, const TRect& rect) {
  TAuthenticityElement e{};
  e.ElementType = type;
  e.ElementResult = result;
  e.ElementDiagnose = diagnose;
  e.ElementRect = rect;
  return e;
}

// The face rectangle with rows counted from the top.
TRect uprightFaceRect(const TFaceDetectionItem& f, int32_t height) {
  // The subtraction is done in 64 bits and then clamped, so an extreme coordinate cannot overflow.
  auto flip = [height](int32_t y) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(height) - y, INT32_MIN, INT32_MAX));
  };
  // The two edges change places so that top stays the smaller one: with a height of 1000, stored
  // rows 300 to 500 become 500 to 700.
  return TRect{f.FaceRect.left, flip(f.FaceRect.bottom), f.FaceRect.right, flip(f.FaceRect.top)};
}

}  // namespace

// Asks command 661 for a JSON text and keeps its two ages, where -1 means unknown. Both are reset
// first, so a failed or empty answer cannot leave the ages of an earlier holder to checkFaceFields
// and checkFaceGeometry.
void CFieldPosCorrector::readHolderAge(const TResultContainerList* input) {
  m_age = m_ageAtIssue = -1;
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  callModule(661, input, nullptr, &out, &text);
  if (text == nullptr || *text == '\0') return;
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text, text + std::strlen(text), &value, nullptr) || !value.isObject() || value.empty()) return;
  m_age = intAt(value, "age", -1);
  m_ageAtIssue = intAt(value, "ageAtIssue", -1);
}

// Keeps the page's face list only if it holds enough faces for the portrait rectangles and every
// face can be bound to a field. Otherwise the list is dropped and command 401 is run for a new
// one. Binding works on the page's own records, so the field numbers are there for the later
// checks.
void CFieldPosCorrector::refreshFaces(RclHolder& page, const Json::Value& description) {
  TResultContainer* container = nullptr;
  TFaceDetectionResult* faces = facesOf(page, &container);
  bool usable = faces != nullptr;
  if (usable) {
    const int32_t wanted = rclhelp::countPortraitGraphicRects(page);
    // A count of 0 portrait rectangles sets no minimum. With 2 wanted and 1 face present, the list
    // is replaced.
    if (wanted != 0 && faces->Count < wanted) usable = false;
    for (int32_t i = 0; usable && faces->Res != nullptr && i < faces->Count; ++i)
      if (bindFaceToPortraitField(page, faces->Res[i], &description) != 0) usable = false;
  }
  if (usable) return;
  // The old list has to go before the new one is added, because facesOf takes the first type 97
  // container. If command 401 gives no list, the page goes on without one and checkFaceFields
  // answers 3.
  page.removeByType(97);
  TResultContainerList* out = nullptr;
  callModule(401, &page.list(), nullptr, &out);
  if (out == nullptr || out->List == nullptr) return;
  for (uint32_t i = 0; i < out->Count; ++i) {
    if (out->List[i].result_type != 97) continue;
    TResultContainer copy{};
    copyResultContainer(&out->List[i], out->List[i].page_idx, &copy);
    page.addOwned(copy);
    break;
  }
}

// Runs the checks page by page and gathers their elements in m_embedCheck. Missing or empty input
// answers kNoInput; a run in which no check produced an element still answers 0 but leaves *output
// untouched.
int32_t CFieldPosCorrector::processPhotoEmbedding(const TResultContainerList* input, const char* text,
                                                  TResultContainerList** output) {
  common::log::function_scope fs("FieldPosCorrector");
  fs.log("ePC_PhotoEmbeddingType_Process start:");
  if (input == nullptr || input->List == nullptr || input->Count == 0) return kNoInput;
  m_embedCheck.Clear();
  const int32_t deviceType = rclhelp::getDeviceTypeOrZero(input);
  // Read once before the loop, since the ages belong to the holder and apply to every page.
  readHolderAge(input);
  RclHolder all(input);
  processParams_ = rclhelp::getProcessParams(all, text);
  const Json::Value& processParam =
      processParams_.isObject() && std::as_const(processParams_)["processParam"].isObject()
          ? std::as_const(processParams_)["processParam"]
          : processParams_;
  // The request's own flag: a value left by an earlier document's command
  // 1500 does not carry over.
  m_strictSecurityChecks = boolAt(processParam, "strictSecurityChecks");
  for (const auto& page : common::container::splitRclByPagesOfList(all)) {
    Json::Value description;
    rclhelp::getDocumentJsonOrParse(*page, nullptr, description);
    if (description.isNull() || (description.isObject() && description.empty())) continue;
    refreshFaces(*page, description);
    const Json::Value& authenticity = std::as_const(description)["document"]["authenticity"];
    m_photoEmbedType = intAt(authenticity, "photoEmbedType", -1);
    m_replacementCheck = boolAt(authenticity, "photoReplacementCheck");
    // The description can switch the replacement check on only for device type 0. The request's
    // photoReplaceForceRun is read after this line, so it works for every device type.
    if (deviceType != 0) m_replacementCheck = false;
    if (!m_replacementCheck) m_replacementCheck = boolAt(processParam, "photoReplaceForceRun");
    m_checkPhotoEmbedType = boolAt(authenticity, "checkPhotoEmbedType");
    // This has to run before the other checks of the page: it clears m_embedCheck, sets its type
    // and fills m_pageLights, which checkFaceFields reads.
    checkPhotoElement(*page);
    if (checkFaceFields(*page, description) == 0) {
      for (TAuthenticityElement& e : m_presentElements) appendToCheck(e);
      for (TAuthenticityElement& e : m_absentElements) appendToCheck(e);
    }
    checkFaceGeometry(*page, description);
    if (lasInkCheck(*page, m_lasInkElement) == 0) appendToCheck(m_lasInkElement);
  }
  if (m_embedCheck.Count > 0) {
    m_embedCheck.UpdateResult();
    TResultContainer* out = nullptr;
    rclhelp::setSingleAuthenticityCheck(&m_embedCheck, m_embedResults, &out);
    if (output != nullptr) *output = &m_embedResults.list();
    // Cleared only after setSingleAuthenticityCheck has used the check. The caller's list is the
    // member m_embedResults, not m_embedCheck, so the reset of the working state does not touch
    // the pointer handed out.
    m_embedCheck.Clear();
    ClearAuthenticityElement(m_photoElement);
    m_photoElement.ElementResult = 2;
    m_photoEmbedType = -1;
    m_photoRect = TRect{0, 0, 0, 0};
  }
  fs.log("ePC_PhotoEmbeddingType_Process finish:");
  return 0;
}

// The first type 85 record with a buffer decides, with a limit that depends on its docFormat. A
// value of 7000 is too low for format 0, whose limit is 7500, but enough for format 1, whose limit
// is 6300. Formats not named here are never too low, nor is a page without such a record.
bool CFieldPosCorrector::isResolutionTooLow(RclHolder& page) {
  for (TResultContainer* c : page.findByType(85)) {
    if (c->buffer == nullptr) continue;
    // A record without the value after "Dpi" reads it as 0: never too low.
    const TDocumentPosition pos = readDocumentPosition(c->buffer, c->buf_length);
    const int32_t v = pos.PhysicalDpi;
    const int32_t f = pos.docFormat;
    if (v == 0) return false;
    if ((f == 0 || f == 10 || f == 11 || f == 12) && v < 7500) return true;
    if ((f == 1 || f == 6 || f == 13) && v < 6300) return true;
    // This limit is inclusive, unlike the two above: 5119 is too low and 5120 is enough.
    if ((f == 2 || f == 5 || f == 14) && v <= 5119) return true;
    return false;
  }
  return false;
}

// Returns the first face that lies almost wholly inside the photo box, with rows counted from the
// top as in the box. An empty rectangle means none was found, which the caller recognises by its
// zero size.
cv::Rect CFieldPosCorrector::findFaceInPhoto(RclHolder& page, const cv::Rect& box) const {
  TFaceDetectionResult* faces = nullptr;
  for (TResultContainer* c : page.findByType(97)) {
    const auto* f = reinterpret_cast<TFaceDetectionResult*>(c->buffer);
    if (f != nullptr && f->Count > 0 && f->Res != nullptr) {
      faces = const_cast<TFaceDetectionResult*>(f);
      break;
    }
  }
  if (faces == nullptr) return {};
  const int32_t H = pageGeometry(page).height;
  for (int32_t i = 0; i < faces->Count; ++i) {
    const TRect& r = faces->Res[i].FaceRect;
    const int64_t w = static_cast<int64_t>(r.right) - r.left, h = static_cast<int64_t>(r.bottom) - r.top;
    // Face rows are counted from the bottom, so the stored bottom edge gives the top row: with H
    // 1000 and bottom 700 the face starts at row 300.
    const int64_t top = static_cast<int64_t>(H) - r.bottom;
    // Sides and top row are computed in 64 bits and anything empty or beyond half the int range is
    // dropped, so the casts below keep their values.
    if (w <= 0 || h <= 0 || w > INT32_MAX / 2 || h > INT32_MAX / 2 || top < INT32_MIN / 2 || top > INT32_MAX / 2) continue;
    const cv::Rect face(r.left, static_cast<int>(top), static_cast<int>(w), static_cast<int>(h));
    if (face.area() <= 0) continue;
    // More than 99 % of the face must be inside: a 100 x 100 face with two columns outside the box
    // overlaps by 9800 of 10000 pixels and is passed over.
    if ((face & box).area() > 0.99 * face.area()) return face;
  }
  return {};
}

// Takes the mask from the page, or from command 116 if the page has none, and looks for a large
// marked area over the photo or the face. Each early return leaves q as it came in, so the
// caller's 2 goes on meaning undecided.
void CFieldPosCorrector::checkDocOcclusion(RclHolder& page, const cv::Rect& box, const cv::Rect& face, int32_t& q) {
  common::log::function_scope fs("FieldPosCorrector:checkDocOcclusion");
  RclHolder answered;
  TResultContainer* mask = nullptr;
  for (TResultContainer* c : page.findByType(115)) {
    mask = c;
    break;
  }
  if (mask == nullptr) {
    TResultContainerList* out = nullptr;
    callModule(116, &page.list(), nullptr, &out);
    for (uint32_t i = 0; out != nullptr && out->List != nullptr && i < out->Count; ++i)
      if (out->List[i].result_type == 115) {
        mask = &out->List[i];
        break;
      }
  }
  if (mask == nullptr) {
    fs.log("Document occlusion mask not found");
    return;
  }
  const cv::Mat image =
      mask->buffer != nullptr ? matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(mask->buffer)) : cv::Mat();
  if (image.empty()) {
    fs.log("Document occlusion mask is empty");
    return;
  }
  const PageGeometry g = pageGeometry(page);
  if (g.width <= 0 || g.height <= 0) return;
  // The mask may have another size than the page image, so both rectangles are scaled to mask
  // pixels, with a separate factor for each axis.
  const double sx = static_cast<double>(image.cols) / g.width, sy = static_cast<double>(image.rows) / g.height;
  auto toMask = [&](const cv::Rect& r) {
    // Clamped before the cast, because converting a double outside the int range is undefined
    // behaviour.
    auto to = [](double v) { return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9)); };
    const int l = to(r.x * sx), t = to(r.y * sy);
    // The width is the difference of two truncated edges, not a truncated width, so the right edge
    // stays where it belongs. With x 15, width 10 and factor 0.25 the edges are 3 and 6, giving 3,
    // while the width alone would give 2.
    return cv::Rect(l, t, to((static_cast<double>(r.x) + r.width) * sx) - l,
                    to((static_cast<double>(r.y) + r.height) * sy) - t);
  };
  const cv::Rect b = toMask(box), f = toMask(face);
  // The image quality module writes the mask with its top row first (the
  // rows the network gave, not turned), as the page rectangles count.
  cv::Mat binary;
  if (image.channels() != 1)
    cv::cvtColor(image, binary, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  else
    binary = image.clone();
  // Every non-zero value counts as marked, whatever grey level the mask uses.
  binary = binary != 0;
  std::vector<std::vector<cv::Point>> contours;
  FindExternalContours(binary, contours);
  bool occluded = false;
  for (const auto& contour : contours) {
    if (contour.size() < 6) continue;
    // The overlap is measured on the bounding box of the contour, not on its pixels, so a thin
    // slanting shape counts with its whole box.
    const cv::Rect r = cv::boundingRect(contour);
    const cv::Rect ob = r & b;
    // One contour must cover more than half of the photo: for a box of 100 x 80 mask pixels that
    // is over 4000. Several smaller contours are not added up.
    if (ob.width > 0 && ob.height > 0 && ob.area() > b.area() / 2) occluded = true;
    const cv::Rect of = r & f;
    // If no face was found, f has no width and this test cannot succeed; then only the photo box
    // decides.
    if (!occluded && of.width > 0 && of.height > 0 && of.area() > f.area() / 2) occluded = true;
    if (occluded) {
      fs.log("Occlusion was found in photo area");
      break;
    }
  }
  q = occluded ? 0 : 1;
}

// Can only change q for a listed document and with a loaded network; in every other case the
// occlusion verdict the caller passed in stands.
void CFieldPosCorrector::checkPhotoReplacement(RclHolder& page, const cv::Mat& white, int32_t& q) {
  const uint32_t id = chosenDocumentId(page);
  if (std::find(std::begin(kReplacementDocuments), std::end(kReplacementDocuments), id) ==
      std::end(kReplacementDocuments))
    return;
  if (!m_replacePhotoNet.ready && !m_replacePhotoNet.loadedOnce) {
    loadNetwork(m_replacePhotoNet);
    m_replacePhotoNet.loadedOnce = true;
  }
  if (!m_replacePhotoNet.ready) return;
  float score = 0;
  if (ReplacePhotoMex::detectPhotoReplacement(m_replacePhotoNet, white, score) != 0) score = 0;
  q = score > kReplacementLimit ? 0 : 1;
}

// Combines three votes: g from ultraviolet brightness, m from infrared brightness, and t, the
// number of photo edges found. It returns embedding type 1 or 2, or 0 if the votes do not settle
// it or if the ultraviolet or infrared image is missing. R and p must belong to the same scale as
// the images.
int32_t CFieldPosCorrector::estimatePhotoEmbedType(const PageImages& images, double p, const TRect& R,
                                                   const EmbedEstimateParams& e) {
  if (images.ultraviolet.empty() || images.infrared.empty()) return 0;
  PhotoAreaStatistics uv;
  uv.compare(images.ultraviolet, R, 128, true);
  const double b = uv.photoLevel;
  double r = uv.referenceLevel;
  const double c = uv.thirdLevel;
  // If the third level is at most 20 below the reference, it takes the reference's place: 60 and
  // 45 give 45, while 60 and 30 keep 60.
  if (r - c >= 0 && r - c <= 20) r = c;
  int g = 0;
  // Levels that are not finite leave g at 0, so the ultraviolet image casts no vote.
  if (std::isfinite(b) && std::isfinite(r)) {
    // With the default limits, photo 80 against reference 50 differs by 30 and gives 2. A photo
    // darker than its reference gives 1. Photo 108 against 100 also gives 1, as 8 is under a tenth
    // of the reference and 108 is under 120; 58 against 50 stays undecided.
    if (b - r > e.uvHighDifference && b > e.uvMinimum)
      g = 2;
    else if (b - r < e.uvLowDifference || (b - r < (r > 50 ? 0.1 * r : 5.0) && b < e.uvBright))
      g = 1;
  }
  PhotoAreaStatistics ir;
  ir.compare(images.infrared, R, 24, true);
  const double o = ir.photoLevel, w = ir.referenceLevel;
  int m = 0;
  // A difference from 15 to 20 lies between the default limits and leaves m at 0. So does a level
  // that is not a number, since both comparisons are then false.
  if (o - w < e.irLow)
    m = 1;
  else if (o - w > e.irHigh)
    m = 2;
  // When photo and reference are both dark in ultraviolet, the edge search is skipped and
  // brightness alone decides: equal votes or a single vote stand, and opposite votes give 0.
  if (b < e.darkUv && r < e.darkUv) {
    if (g == m || m == 0) return g;
    if (g == 0) return m;
    return 0;
  }
  PhotoCornerFinder finder;
  CornerSearchOptions options;
  options.leftClamp = m_specialDocument != 0;
  options.marginXmm = options.marginYmm = 4;
  options.suppressDark = false;
  options.modeMask = 0x111;
  options.takeEveryImage = true;
  finder.run(images.white, images.infrared, images.ultraviolet, p, R, options);
  const auto& pt = finder.points;
  // A side counts only if both of its corners have a positive coordinate. Points 0 and 2 bound the
  // left side, 0 and 1 the top, 1 and 3 the right; the bottom edge is not used.
  bool left = pt[0].x > 0 && pt[2].x > 0, top = pt[0].y > 0 && pt[1].y > 0, right = pt[1].x > 0 && pt[3].x > 0;
  // Special documents get a second search by side lines, but only when the corners gave no side at
  // all. Its flag bits are 8 for left, 2 for right and 1 for top.
  if (m_specialDocument && !left && !right && !top) {
    PhotoSideLineFinder lines;
    lines.find(images.white, images.infrared, images.ultraviolet, {24}, p, R);
    left = left || (lines.flags & 8);
    right = right || (lines.flags & 2);
    top = top || (lines.flags & 1);
  }
  int t = 0;
  if (left && right)
    t = top ? 3 : 2;
  else if (top && (left || right))
    t = 2;
  else if (left || right || top)
    t = 1;
  // Without any brightness vote the edges decide alone: none gives 1, two or more give 2, and a
  // single one is too little to tell.
  if (g == 0 && m == 0) return t == 0 ? 1 : (t >= 2 ? 2 : 0);
  if (g == 2 && m == 2) return t != 0 ? 2 : 0;
  // The order of these tests matters. With g 1 and m 2, two edges give 2 here; with only one edge
  // the next line gives 1 instead.
  if ((g == 2 || m == 2) && t >= 2) return 2;
  if (g == 1) return (m == 1 || t <= 1) ? 1 : 0;
  if (m == 1 && t <= 1) return 1;
  return 0;
}

// Builds the photo element from the replacement verdict h and the estimated type l. It returns
// without adding one if the images cannot be loaded, the page has no portrait field, or there is
// neither an estimate nor a replacement check to report.
void CFieldPosCorrector::checkPhotoElement(RclHolder& page) {
  ClearAuthenticityElement(m_photoElement);
  m_photoElement.ElementResult = 2;
  m_embedCheck.Clear();
  m_embedCheck.Type = kPhotoEmbedCheck;
  m_pageLights.clear();
  PageImages images;
  if (loadPageImages(&page.list(), {24, 6, 128}, images) != 0) return;
  // The lights are recorded before the portrait is looked up, because checkFaceFields needs them
  // even on a page without a portrait field.
  if (!images.white.empty()) m_pageLights.insert(6);
  if (!images.infrared.empty()) m_pageLights.insert(24);
  if (!images.ultraviolet.empty()) m_pageLights.insert(128);
  const TDocGraphicField* portrait = nullptr;
  for (TResultContainer* c : page.findByType(6)) {
    const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
    for (uint32_t i = 0; info != nullptr && info->pArrayFields != nullptr && i < info->nFields; ++i)
      if (info->pArrayFields[i].FieldType == kGraphicFieldPortrait) {
        portrait = &info->pArrayFields[i];
        break;
      }
    break;
  }
  if (portrait == nullptr) return;
  const PageGeometry g = pageGeometry(page);
  // Holding the edges near the page keeps the widths and heights taken from them below within the
  // int range.
  m_photoRect = heldNearPage(portrait->FieldRect, g.width, g.height);
  const bool lowRes = isResolutionTooLow(page);
  // h is 0 for failed, 1 for passed and 2 for not judged. It stays 2 if the check is off or the
  // resolution is too low.
  int32_t h = 2;
  if (m_replacementCheck && !lowRes) {
    const cv::Rect box(m_photoRect.left, m_photoRect.top, m_photoRect.right - m_photoRect.left,
                       m_photoRect.bottom - m_photoRect.top);
    const cv::Rect face = findFaceInPhoto(page, box);
    // Set before the grey test, so a face that is mostly grey in the white image ends as failed
    // without the occlusion test or the network being run.
    h = 0;
    const bool grey = face.width > 0 && face.height > 0 && images.white.type() == CV_8UC3 &&
                      IsRegionMostlyGray(images.white, face, 0.5f);
    if (!grey) {
      int32_t q = 2;
      checkDocOcclusion(page, box, face, q);
      h = q;
      // A found occlusion is final. With 1, or with 2 for a missing mask, the network may still
      // give a verdict; if it does not run, q keeps its value.
      if (h != 0) {
        checkPhotoReplacement(page, images.white, q);
        h = q;
      }
    }
  }
  int32_t l = 0;
  bool estimated = false;
  if (m_checkPhotoEmbedType && m_photoEmbedType != 0 && !images.infrared.empty() && !images.ultraviolet.empty()) {
    m_specialDocument = isSpecialDocument(page) ? 1 : 0;
    PageImages work = images;
    // Set back to 1 so that the factor of an earlier page cannot scale this page's rectangle.
    m_workScale = 1;
    scaleToWorkingResolution(work);
    const float s = m_workScale;
    // The estimate works on the reduced images and needs a rectangle at their scale; at a factor
    // of 0.5 a left edge of 101 becomes 50. m_photoRect keeps full resolution because it is the
    // one reported.
    m_scaledPhotoRect = TRect{static_cast<int32_t>(m_photoRect.left * s), static_cast<int32_t>(m_photoRect.top * s),
                              static_cast<int32_t>(m_photoRect.right * s), static_cast<int32_t>(m_photoRect.bottom * s)};
    l = estimatePhotoEmbedType(work, m_pixelsPerMm, m_scaledPhotoRect);
    estimated = l != 0;
  }
  if (!estimated) {
    if (!m_replacementCheck) return;
    l = 0;
  }
  TAuthenticityElement& e = m_photoElement;
  e.ElementRect = m_photoRect;
  e.ElementType = 2;
  // A replacement check that was wanted but not judged comes before any type estimate. Strict mode
  // turns it into a failure, otherwise the result is 2.
  if (m_replacementCheck && (lowRes || h == 2)) {
    e.ElementResult = m_strictSecurityChecks ? 0 : 2;
    e.ElementDiagnose = 2;
  } else if (l == 0 && m_replacementCheck) {
    e.ElementResult = static_cast<uint16_t>(h);
    e.ElementDiagnose = h == 1 ? 1 : 82;
  } else if (m_checkPhotoEmbedType) {
    // Both parts must hold: with expected type 2 and estimate 2, h 1 passes but h 0 fails with 82.
    // A value of 2 for h gets this far only when the replacement check is off.
    const bool pass = l == m_photoEmbedType && (h == 1 || h == 2);
    e.ElementResult = pass ? 1 : 0;
    e.ElementDiagnose = pass ? 1 : 82;
  } else {
    e.ElementResult = 2;
    e.ElementDiagnose = 0;
  }
  appendToCheck(e);
}

// Turns each graphic rectangle with a face check into an entry. A rectangle with both flags yields
// two entries, and one with neither yields none.
std::vector<FaceFieldEntry> CFieldPosCorrector::readFaceFieldEntries(const Json::Value& description) const {
  std::vector<FaceFieldEntry> entries;
  if (!description.isObject()) return entries;
  const Json::Value& rects = description["document"]["graphicRects"];
  if (!rects.isArray()) return entries;
  for (const Json::Value& r : rects) {
    if (!r.isObject()) continue;
    FaceFieldEntry e;
    int32_t q[4] = {0, 0, 0, 0};
    if (r["relRect"].isString()) StringUtils::ParseIntQuad(r["relRect"].asString(), q);
    e.relRect = TRect{q[0], q[1], q[2], q[3]};
    e.number = intAt(r, "number", 0);
    e.layer = intAt(r, "layer", 0);
    e.lightType = intAt(r, "lightType", 0);
    if (boolAt(r, "checkFacePresent")) {
      e.kind = 0;
      entries.push_back(e);
    }
    if (boolAt(r, "checkFaceAbsence")) {
      e.kind = 1;
      entries.push_back(e);
    }
  }
  return entries;
}

// Answers 3 if the description asks for no face check or the page has no type 97 container, and
// the caller then appends nothing. A container with a null buffer is different: it counts as a
// page on which no face was found.
int32_t CFieldPosCorrector::checkFaceFields(RclHolder& page, const Json::Value& description) {
  m_presentElements.clear();
  m_absentElements.clear();
  const std::vector<FaceFieldEntry> entries = readFaceFieldEntries(description);
  if (entries.empty()) return 3;
  TResultContainer* container = nullptr;
  const TFaceDetectionResult* faces = facesOf(page, &container);
  if (container == nullptr) return 3;
  const PageGeometry g = pageGeometry(page);
  // For small children a missing face is not reported. The age at issue decides if known, up to 7;
  // otherwise the present age, up to 5. An unknown age at issue with a present age of 6 is
  // therefore not young.
  const bool young = (m_ageAtIssue >= 0 && m_ageAtIssue <= 7) || (m_ageAtIssue < 0 && m_age >= 0 && m_age <= 5);
  for (const FaceFieldEntry& entry : entries) {
    TRect rect{0, 0, 0, 0};
    RelRectToAbsolute(entry.relRect, g.ppm, g.height, rect);
    rclhelp::applyBindOffsetToRectSigned(&page.list(), rect, entry.layer, kBindThreshold, true);
    // A missing face can only be held against the page if an image in the light the field asks for
    // was loaded; without it no element is made.
    const bool lightPresent = m_pageLights.count(entry.lightType) != 0;
    if (faces != nullptr) {
      bool hasFace = false;
      for (int32_t i = 0; faces->Res != nullptr && i < faces->Count; ++i)
        if (faces->Res[i].GraphFieldNumber == entry.number) hasFace = true;
      // An absence entry always gives an element, passed or failed with 85. A presence entry gives
      // one when a face is there, but a failure only if neither age nor light excuses it.
      if (entry.kind == 1) {
        m_absentElements.push_back(makeElement(38, hasFace ? 0 : 1, hasFace ? 85 : 1, rect));
      } else if (hasFace) {
        m_presentElements.push_back(makeElement(36, 1, 1, rect));
      } else if (!young && lightPresent) {
        m_presentElements.push_back(makeElement(36, 0, 84, rect));
      }
    } else if (entry.kind == 0) {
      if (!young && lightPresent) m_presentElements.push_back(makeElement(36, 0, 84, rect));
    } else {
      m_absentElements.push_back(makeElement(38, 1, 1, rect));
    }
  }
  return 0;
}

void CFieldPosCorrector::readLandmarkEntries(const Json::Value& description, std::vector<Json::Value>& landmarks,
                                             std::vector<Json::Value>& headpose) const {
  landmarks.clear();
  headpose.clear();
  if (!description.isObject()) return;
  const bool checkHeadpose = boolAt(description["document"]["authenticity"], "checkHeadpose");
  const Json::Value& rects = description["document"]["graphicRects"];
  if (!rects.isArray()) return;
  for (const Json::Value& r : rects) {
    if (!r.isObject()) continue;
    const int type = intAt(r, "fieldType", -1);
    // Taken before the landmark conditions, so a head pose entry needs neither landmarks nor a
    // field number.
    if (checkHeadpose && type == 201) headpose.push_back(r);
    if (type != 201 && type != 210 && type != 212) continue;
    if (!boolAt(r, "checkLandmarks") || intAt(r, "number", 0) == 0) continue;
    const Json::Value& marks = r["landmarks"];
    if (!marks.isArray() || marks.size() < 2) continue;
    bool complete = true;
    for (const Json::Value& m : marks)
      for (const char* key : {"x", "y", "diffX", "diffY"})
        if (intAt(m, key, 0) == 0) complete = false;
    if (complete) landmarks.push_back(r);
  }
}

// Compares the first two landmarks on both axes: 1 for a match, 0 for a mismatch, 2 if the entry
// has no landmark list.
int32_t CFieldPosCorrector::compareLandmarks(const Json::Value& entry, const std::array<cv::Point2d, 2>& measured) {
  if (!entry.isObject() || !entry.isMember("landmarks") || !entry["landmarks"].isArray()) return 2;
  const Json::Value& marks = entry["landmarks"];
  bool softUsed = false;
  for (Json::ArrayIndex i = 0; i < 2 && i < marks.size(); ++i) {
    const struct {
      const char *value, *diff;
      double measured;
    } axes[2] = {{"x", "diffX", measured[i].x}, {"y", "diffY", measured[i].y}};
    for (const auto& axis : axes) {
      // The description holds tenths of a millimetre, so 120 means 12.0 mm, to match the measured
      // values.
      const double expected = static_cast<float>(intAt(marks[i], axis.value, 0)) / 10.0f;
      const double tolerance = static_cast<float>(intAt(marks[i], axis.diff, 0)) / 10.0f;
      const double deviation = std::fabs(axis.measured - expected);
      if (deviation > tolerance) {
        // One of the four coordinates may exceed its tolerance by up to a sixth. With a tolerance
        // of 3.0 mm a deviation of 3.4 is accepted once, a second one fails, and 3.6 fails at
        // once.
        if (softUsed || deviation > tolerance * 3.5 / 3) return 0;
        softUsed = true;
      }
    }
  }
  return 1;
}

void CFieldPosCorrector::checkFaceGeometry(RclHolder& page, const Json::Value& description) {
  m_faceElements.clear();
  std::vector<Json::Value> landmarks, headpose;
  readLandmarkEntries(description, landmarks, headpose);
  if (landmarks.empty() && headpose.empty()) return;
  const TFaceDetectionResult* faces = facesOf(page);
  const PageGeometry g = pageGeometry(page);
  if (faces == nullptr || faces->Res == nullptr || g.ppm == 0) return;
  // Pixels per millimetre: at 12000 pixels per metre it is 12, so a landmark 240 pixels from the
  // field's left edge measures 20 mm.
  const double r = g.ppm / 1000.0;
  // A landmark mismatch is reported only for holders over 15, by the age at issue if known, else
  // by the present age. If both are unknown it is reported too. A match is reported at any age.
  const bool oldEnough = (m_ageAtIssue >= 0 && m_ageAtIssue > 15) || (m_ageAtIssue < 0 && (m_age < 0 || m_age > 15));
  for (const Json::Value& entry : landmarks) {
    const int number = intAt(entry, "number", -1);
    const TFaceDetectionItem* face = nullptr;
    for (int32_t i = 0; i < faces->Count; ++i)
      if (faces->Res[i].GraphFieldNumber == number) {
        face = &faces->Res[i];
        break;
      }
    if (face == nullptr) continue;
    std::array<cv::Point2d, 2> measured;
    for (int k = 0; k < 2; ++k)
      measured[k] = cv::Point2d((static_cast<double>(face->Landmarks[k].x) - face->FieldRect.left) / r,
                                (static_cast<double>(face->Landmarks[k].y) - face->FieldRect.top) / r);
    const int32_t verdict = compareLandmarks(entry, measured);
    if (verdict == 2) continue;
    if (verdict == 0 && !oldEnough) continue;
    m_faceElements.push_back(
        makeElement(35, verdict == 1 ? 1 : 0, verdict == 1 ? 1 : 83, uprightFaceRect(*face, g.height)));
  }
  if (!headpose.empty()) {
    if (!m_headposeChecker.ready && !m_headposeChecker.loadedOnce) {
      loadNetwork(m_headposeChecker);
      m_headposeChecker.loadedOnce = true;
    }
    if (m_headposeChecker.ready) {
      // Only the first head pose entry of the description is used; the faces bound to its field
      // number are the ones reported.
      const int number = intAt(headpose.front(), "number", -1);
      for (int32_t i = 0; i < faces->Count; ++i) {
        if (faces->Res[i].GraphFieldNumber != number) continue;
        RclHolder view;
        view.addReferencesFrom(page);
        // Starts at 2, so a call that reaches no verdict adds no element.
        int32_t result = 2;
        HeadposeChecker::checkHeadpose(m_headposeChecker, &view.list(), result);
        if (result == 2) continue;
        m_faceElements.push_back(makeElement(52, static_cast<uint16_t>(result), result == 1 ? 1 : 86,
                                             uprightFaceRect(faces->Res[i], g.height)));
      }
    }
  }
  for (TAuthenticityElement& e : m_faceElements) appendToCheck(e);
}

}  // namespace fieldposcorrector
