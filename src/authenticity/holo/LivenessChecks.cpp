/*
 * Judges holograms, colour-shifting ink (OVI), multiple laser images and dynamic prints, first on
 * live frames and later again on the crops kept in a liveness package. A live check takes the
 * element's rectangle from the module, clips it to the frame and writes result, diagnose, area and
 * images into the caller's record. runPatchCheck does the re-check: it makes one record for each
 * object in the package and sends it to the function for its kind. Both paths share the detector,
 * the module's reference images and the OVI hue state, and initOviElement has to succeed before
 * checkOviElement can measure an element. Frames hold their rows in reverse order, so crops are
 * flipped for the network and the package, and areas are converted to upright coordinates.
 */
#include "authenticity/holo/LivenessChecks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloInternal.h"
#include "authenticity/holo/HoloPhoto.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_json.h"
#include "procmgr/json_utils.h"
#include "procmgr/container_queries.h"
#include "procmgr/element_json.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace holo {
namespace {

cv::Rect toRect(const HoloRect& r) { return cv::Rect(r.x, r.y, r.width, r.height); }

// A rectangle that misses the image comes back as all zeros, so callers need to test only empty().
// In an image 100 wide, x 90 with width 30 is cut to width 10.
cv::Rect clipRect(const cv::Rect& rect, int width, int height) {
  const cv::Rect clipped = rect & cv::Rect(0, 0, width, height);
  return clipped.width > 0 && clipped.height > 0 ? clipped : cv::Rect();
}

// An element without a rectangle gives an empty one, which the hologram checks turn into
// kDiagnoseCannotRun.
cv::Rect elementRect(CHoloPhoto& module, int32_t element) {
  const auto& rects = module.elementRects();
  const auto it = rects.find(element);
  return it == rects.end() ? cv::Rect() : toRect(it->second);
}

// Reverses the order of the rows into a new image and leaves the input's pixels alone. Applying it
// twice gives the original order back.
cv::Mat upright(const cv::Mat& image) {
  cv::Mat out;
  if (!image.empty()) cv::flip(image, out, 0);
  return out;
}

}  // namespace

// runPatchOVI reads these four keys back from the package, so their names are part of the package
// format.
nlohmann::json rectJson(const cv::Rect& rect) {
  return nlohmann::json{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

// Converts a rectangle in the frame's row order to upright edges. In a frame of 1000 rows, y 100
// with height 50 becomes top 850 and bottom 900. If an edge falls outside the image at the top or
// left, the record keeps the Area it had.
void setUprightArea(TAuthenticityImageElement& record, const cv::Rect& rect, int32_t frameRows) {
  const int32_t left = rect.x;
  const int32_t top = frameRows - (rect.y + rect.height);
  const int32_t right = rect.x + rect.width;
  const int32_t bottom = frameRows - rect.y;
  if (left >= 0 && top >= 0 && right > 0 && bottom > 0) record.Area = TRect{left, top, right, bottom};
}

// The value is the bitmap header's horizontal pixels per metre, so code that works with it gets
// one millimetre as r / 1000. Containers without a header or with a zero dimension are passed
// over, and 0 means that no usable image was found.
int32_t firstRawImageResolution(const TResultContainerList* list) {
  if (list == nullptr) return 0;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kRawImage || c.buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (raw->bmi == nullptr || raw->bmi->bmiHeader.biWidth == 0 || raw->bmi->bmiHeader.biHeight == 0) continue;
    return raw->bmi->bmiHeader.biXPelsPerMeter;
  }
  return 0;
}

// The callback captures this, so the object must stay at the address where it was built for as
// long as mli_ can call it.
LivenessChecks::LivenessChecks(CHoloPhoto& module)
    : module_(module),
      mli_([this](int command, const TResultContainerList* input, const char* text,
                  TResultContainerList** output) { return module_.callModule(command, input, text, output); },
           mliBestFace, mliBestProbability) {}

int32_t LivenessChecks::checkMliFrame(common::container::RclHolder& holder, nlohmann::json& description,
                                      TAuthenticityImageElement& record, bool lastFrame,
                                      const nlohmann::json& makeDataForPackage, DocLivenessPack& pack) {
  return mli_.checkFrame(&holder.list(), description, mliExpectedTexts, record, lastFrame, makeDataForPackage, pack);
}

// Collects the text expected for each field marked isForMLI, under the key number + 10, so field 3
// is stored under 13. Texts found by earlier calls count too: -1 is returned only when none is
// known at all.
int32_t LivenessChecks::loadMliTextFields(const TResultContainerList* list, const nlohmann::json& description) {
  const nlohmann::json& rects = valueByPath(description, "document|textRects");
  if (rects.is_array()) {
    for (const nlohmann::json& entry : rects) {
      if (!boolMember(entry, "isForMLI")) continue;
      const int32_t number = toInt32(member(entry, "number"), 0);
      int32_t type = toInt32(member(entry, "fieldType"), 50);
      if (type == 667) type = 5;
      if (type == 668) type = 3;
      // The key is the field number moved by 10; a number without such a
      // key in 32 bits is passed over.
      if (number > INT32_MAX - 10) continue;
      const int32_t key = number + 10;
      // A text already found is kept, so a repeated call only fills the gaps.
      if (mliExpectedTexts.count(key) != 0) continue;
      std::string text;
      CMLIChecker::getMliExpectedText(list, type, text);
      // An empty text is not stored, which leaves the key free for a later call that may find the
      // text.
      if (key != 0 && !text.empty()) mliExpectedTexts[key] = text;
    }
  }
  return mliExpectedTexts.empty() ? -1 : 0;
}

bool LivenessChecks::initDetector(const std::string& path, int32_t docId) {
  return detector_.init(path, docId) == 0 && detector_.ready();
}

// Drops the hue ranges, previous hues and jump counts that this class holds; the reference crops
// sit in the module and are not touched here.
void LivenessChecks::resetDocument() {
  oviStates_.clear();
  oviPrevHue_.clear();
  oviBigDiffCount_.clear();
}

// Returns null when the package does not ask for this kind of data, and callers test the pointer
// before each write. Otherwise the entry is created on first access, so merely asking for it adds
// the element to the frame.
nlohmann::json* LivenessChecks::frameEntry(int32_t element, bool wanted) {
  if (!wanted) return nullptr;
  DocLivenessPack& pack = module_.docLivenessPack();
  nlohmann::json& frame = pack.frameEntry(pack.frameIndex());
  return &frame[std::to_string(element)];
}

// The model is loaded on first need. Readiness is asked again after loading because that is how a
// failed load shows here.
bool LivenessChecks::ensureNetwork(common::log::function_scope& fs) {
  if (detector_.ready()) {
    fs.log("Detector NN already initialized");
    return true;
  }
  module_.loadHoloModel();
  if (!detector_.ready()) {
    fs.log("ONNX model not loaded");
    return false;
  }
  return true;
}

void LivenessChecks::attachElementImages(int32_t element, TAuthenticityImageElement& record) {
  attachElementImages(element, cv::Mat(), record);
}

// An existing etalon is never replaced, while a non-empty image replaces the record's Image on
// each call. The reference is a pair of resolution and picture, and LightIndex is set even if
// neither picture is available.
void LivenessChecks::attachElementImages(int32_t element, const cv::Mat& image, TAuthenticityImageElement& record) {
  record.LightIndex = kWhiteFull;
  const auto& references = module_.elementReferences();
  const auto it = references.find(element);
  if (!record.HasEtalonImage() && it != references.end() && !it->second.second.empty())
    record.SetEtalonImage(it->second.second, it->second.first);
  if (!image.empty()) record.SetImage(image, module_.imageResolution());
}

// The network gives the probability that the hologram shape is visible in the middle of the
// element. A low value files the current angle under absent, a high one under present, and the
// element is confirmed once the two sets hold angles more than 3 apart. A hologram that shows at
// the same angle all the time therefore never passes.
int32_t LivenessChecks::checkHoloShape(common::container::RclHolder&, int32_t element, const cv::Mat& frame,
                                       TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto:checkHoloShape");
  record.ElementType = kTypeHoloShape;
  const cv::Rect rect = elementRect(module_, element);
  const cv::Rect clipped = clipRect(rect, frame.cols, frame.rows);
  if (clipped.empty()) {
    record.ElementResult = 0;
    record.ElementDiagnose = kDiagnoseCannotRun;
    return 0;
  }
  const bool holo = boolMember(module_.makeDataForPackage(), "holo");
  nlohmann::json* entry = frameEntry(element, holo);
  if (entry != nullptr) {
    (*entry)["holoShapeElemID"] = static_cast<uint64_t>(element);
    (*entry)["holoShapeElemRect"] = rectJson(clipped);
  }
  // The crop is cloned because it may be kept as the element's reference; a plain sub-image would
  // share its pixels with the frame.
  const cv::Mat crop = frame(clipped).clone();
  const cv::Mat up = upright(crop);
  auto& references = module_.elementReferences();
  auto ref = references.find(element);
  // The first crop seen becomes the reference. This happens before the network is needed, so the
  // reference exists even when the function then returns -2.
  if (ref == references.end() || ref->second.second.empty())
    references[element] = {module_.imageResolution(), crop};
  if (!ensureNetwork(fs)) return -2;

  int side = std::min(up.rows, up.cols);
  // The network gets a centred square whose side is a multiple of 4. A crop of 103 by 90 gives
  // side 88 at x 51 - 44 = 7 and y 45 - 44 = 1; a crop under 4 pixels in either direction gives no
  // square and the network is not run.
  side -= side % 4;
  const cv::Rect square = clipRect(cv::Rect(up.cols / 2 - side / 2, up.rows / 2 - side / 2, side, side), up.cols,
                                   up.rows);
  float p = 0.0f;
  if (!square.empty()) detector_.detectHolo(up(square).clone(), p);
  const HoloPhotoParams& params = module_.params();
  const float absent = params.holoElemAbsentProbThresh;
  const float present = params.holoElemShapeProbThresh;
  if (entry != nullptr && !square.empty()) {
    // The package stores surroundings twice the size of the square, and holoRectInArea tells where
    // the square lies in them. For side 88 at (7, 1) in a 103 by 90 crop, the area would start at
    // (-37, -43), is clipped to start at (0, 0), and the square stays at (7, 1).
    const int areaWidth = 2 * square.width - (2 * square.width) % 4;
    const cv::Rect area = clipRect(
        cv::Rect(square.x - square.width / 2, square.y - square.height / 2, areaWidth, 2 * square.height), up.cols,
        up.rows);
    const cv::Mat stored = area.empty() ? cv::Mat() : up(area).clone();
    const cv::Rect inArea = cv::Rect(square.x - area.x, square.y - area.y, square.width, square.height) &
                            cv::Rect(0, 0, stored.cols, stored.rows);
    (*entry)["holoRectInArea"] = rectJson(inArea);
    (*entry)["holoShapeProbability"] = p;
    // Crops with an undecided probability are not stored. With absent at 0.2, a value from 0.2 to
    // 0.4 adds nothing to the package.
    if ((p < absent || p > 2 * absent) && !stored.empty()) module_.docLivenessPack().addHoloFrame(element, stored);
  }
  fs.log("Current prob (threshold): {} % ({} %)", p, present);
  const auto& weak = params.weakHoloShapeDocuments;
  // For the listed documents, a value above 0.7 that misses the threshold is lifted just over it.
  // With present at 0.9, p = 0.8 becomes 0.8 * 0.05 / 0.9 + 0.9, about 0.944. The part added to
  // present stays below 0.05, and a higher p still gives a higher result.
  if (std::find(weak.begin(), weak.end(), module_.docId()) != weak.end() && p > 0.7f && p < present) {
    const float before = p;
    p = p * 0.05f / present + present;
    fs.log("Probability recalculated for bad doc to {} (network gave {})", p, before);
  }
  const int q = static_cast<int>(p * 100.0f);
  // PercentValue is unsigned, so a value outside 0 to 100 is left out and not converted.
  if (q >= 0 && q <= 100) record.PercentValue = static_cast<uint32_t>(q);
  // The angle sets belong to the document, not to the element: absence seen
  // on one hologram-shape element and presence on another confirm the
  // second one too.
  auto& absentAngles = module_.holoAbsentAngles();
  auto& presentAngles = module_.holoPresentAngles();
  if (p < absent) {
    absentAngles.insert(module_.angleCurrent());
    fs.log("Holo absense confirmed on angle {}", module_.angleCurrent());
  } else if (p > present) {
    presentAngles.insert(module_.angleCurrent());
    fs.log("Holo presense confirmed on angle {}", module_.angleCurrent());
  }
  // These are the values for an element still being watched; the branches below replace them on
  // confirmation or on the last frame.
  record.ElementResult = 2;
  record.ElementDiagnose = kDiagnoseWaitNextFrame;
  // The sets are ordered, so these two differences are the widest gaps between an absent and a
  // present angle. Absent {10, 12} and present {11, 15} give 5 and 1, and 5 is enough; absent {10}
  // with present {12} gives only 2, and the check goes on.
  if (!absentAngles.empty() && !presentAngles.empty() &&
      (std::abs(*absentAngles.begin() - *presentAngles.rbegin()) > 3 ||
       std::abs(*absentAngles.rbegin() - *presentAngles.begin()) > 3)) {
    record.ElementResult = 1;
    record.ElementDiagnose = kDiagnoseOk;
    if (entry != nullptr) (*entry)["holoShapeConfirmed"] = true;
  } else if (module_.lastFrame()) {
    record.ElementResult = 0;
    record.ElementDiagnose = kDiagnoseTimeOver;
  }
  attachElementImages(element, crop, record);
  setUprightArea(record, clipped, frame.rows);
  return 0;
}

// The detector searches the whole upright frame, and the element is found if one of the boxes lies
// mostly inside its rectangle. Pictures are attached only when a box was found or the frames have
// run out.
int32_t LivenessChecks::checkFloatingHolo(int32_t element, const cv::Mat& frame, TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto:checkFloatingHolo");
  if (frame.empty()) {
    fs.log("input image is empty");
    return -1;
  }
  const cv::Rect rect = elementRect(module_, element);
  const cv::Rect clipped = clipRect(rect, frame.cols, frame.rows);
  record.ElementType = kTypeFloatingHolo;
  if (clipped.empty()) {
    record.ElementResult = 0;
    record.ElementDiagnose = kDiagnoseCannotRun;
    return 0;
  }
  if (!ensureNetwork(fs)) return -2;
  std::vector<HoloPhoto::FloatingHoloBox> boxes;
  detector_.detectFloatingHolo(upright(frame), boxes);
  // The element's range, crops and Area are those of the rectangle clipped to
  // the frame: the part outside the frame can hold no box and no pixels.
  const int64_t h = frame.rows;
  const int64_t rx = clipped.x, rw = clipped.width, rh = clipped.height;
  // The boxes are in upright coordinates, so the top of the element is converted to match. With
  // 1000 rows, y 100 and height 50, t is 850.
  const int64_t t = std::max<int64_t>(h, clipped.y + rh) - (clipped.y + rh);
  const bool laterFrame = module_.firstFrameDone() || module_.portraitMode();
  bool found = false;
  for (const HoloPhoto::FloatingHoloBox& box : boxes) {
    int64_t ix = std::min<int64_t>(rx + rw, int64_t{box.x} + box.width) - std::max<int64_t>(box.x, rx);
    int64_t iy = std::min<int64_t>(t + rh, int64_t{box.y} + box.height) - std::max<int64_t>(box.y, t);
    // If the box misses the element in both directions, the two negative lengths would multiply to
    // a positive area, so both are set to zero.
    if (ix <= 0 || iy <= 0) ix = iy = 0;
    // At least half of the box must lie in the element. A box of 40 by 20 has 800 pixels, so an
    // overlap of 20 by 20, exactly 400, still passes.
    if (static_cast<double>(box.width) * box.height * 0.5 > static_cast<double>(ix * iy)) continue;
    // After the first frame, and in portrait mode, the score must reach 0.97. The first box with
    // enough overlap decides: if its score is too low the search ends, and later boxes are not
    // tried.
    if (laterFrame && box.score < 0.97f) break;
    const int q = static_cast<int>(box.score * 100.0f);
    if (q >= 0 && q <= 100) record.PercentValue = static_cast<uint32_t>(q);
    fs.log("FloatingHolo in area found with probability {}", box.score);
    found = true;
    break;
  }
  if (!found && !module_.lastFrame()) {
    record.ElementResult = 0;
    record.ElementDiagnose = 104;
    return 0;
  }
  const cv::Mat& holoImage = module_.holoImage();
  const cv::Mat& whiteImage = module_.whiteImage();
  // The pictures are cut from the module's hologram and white images and not from the frame just
  // searched. Their sizes may differ from it, so the rectangle is clipped to each of them.
  const cv::Rect holoPart = clipRect(clipped, holoImage.cols, holoImage.rows);
  const cv::Rect whitePart = clipRect(clipped, whiteImage.cols, whiteImage.rows);
  if (!holoPart.empty()) record.SetImage(holoImage(holoPart).clone(), module_.imageResolution());
  if (!whitePart.empty()) record.SetEtalonImage(whiteImage(whitePart).clone(), module_.imageResolution());
  record.ElementDiagnose = found ? kDiagnoseOk : kDiagnoseTimeOver;
  record.ElementResult = found ? 1 : 0;
  setUprightArea(record, clipped, frame.rows);
  return 0;
}

// Stores the crop upright in the package's OVI series and, if there is an entry, notes where the
// element lies in it. The area argument must be the rectangle that the crop was cut from, because
// the noted position is relative to its corner.
void LivenessChecks::addOviAreaToPatch(const cv::Mat& crop, const cv::Rect& area, cv::Size frame, int32_t element,
                                       nlohmann::json* entry) {
  const cv::Mat up = upright(crop);
  module_.docLivenessPack().addOviFrame(element, up);
  const int32_t r = module_.imageResolution();
  const cv::Rect rect = elementRect(module_, element);
  // The noted rectangle is the element with a margin of r / 400 on each side, which is 2.5 mm; at
  // 12000 pixels per metre that is 30 pixels.
  const cv::Rect inner = clipRect(
      cv::Rect(rect.x - r / 400, rect.y - r / 400, rect.width + r / 200, rect.height + r / 200), frame.width,
      frame.height);
  if (entry != nullptr) {
    const cv::Rect inArea = cv::Rect(inner.x - area.x, inner.y - area.y, inner.width - inner.width % 4, inner.height) &
                            cv::Rect(0, 0, up.cols, up.rows);
    (*entry)["oviRectInArea"] = rectJson(inArea);
  }
}

// Finds the object once and keeps its mask as template, its hue as the start of the range and a
// crop as reference. It returns -1 while the object cannot be found and 0 without doing anything
// when a template exists, so it can be called frame after frame until it succeeds.
int32_t LivenessChecks::initOviElement(common::container::RclHolder& holder, int32_t element, const cv::Mat& frame,
                                       TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto:OVI");
  fs.log("initOVIElement start");
  record.ElementType = kTypeOvi;
  const auto state = oviStates_.find(element);
  // An entry alone does not count as initialized, since looking up oviStates_ by index can create
  // one with an empty template.
  if (state != oviStates_.end() && !state->second.templ.empty()) {
    fs.log("OVI element {} already initialized", element);
    return 0;
  }
  if (frame.empty()) {
    fs.log("invalid rect - initialization failed");
    return -1;
  }
  const bool ovi = boolMember(module_.makeDataForPackage(), "ovi");
  nlohmann::json* entry = frameEntry(element, ovi);
  if (entry != nullptr) (*entry)["oviElemID"] = static_cast<uint64_t>(element);
  const cv::Rect rect = elementRect(module_, element);
  const int32_t w = frame.cols, h = frame.rows;
  {
    // The same conversion as in setUprightArea, except that min and max also put the edges in
    // order for a negative height.
    const int32_t left = rect.x;
    const int32_t top = h - std::max(rect.y, rect.y + rect.height);
    const int32_t right = rect.x + rect.width;
    const int32_t bottom = h - std::min(rect.y, rect.y + rect.height);
    if (left >= 0 && top >= 0 && right > 0 && bottom > 0) record.Area = TRect{left, top, right, bottom};
  }
  const int32_t r = module_.imageResolution();
  // The template is cut with a margin of 1 mm and the area for the package and the reference with
  // 5 mm. At 12000 pixels per metre that is 12 and 60 pixels on each side.
  const cv::Rect templRect = clipRect(
      cv::Rect(rect.x - r / 1000, rect.y - r / 1000, rect.width + r / 500, rect.height + r / 500), w, h);
  if (entry != nullptr) (*entry)["oviElemRect"] = rectJson(templRect);
  if (templRect.empty()) {
    fs.log("invalid rect - initialization failed");
    return -1;
  }
  cv::Rect area = clipRect(cv::Rect(rect.x - r / 200, rect.y - r / 200, rect.width + r / 100, rect.height + r / 100),
                           w, h);
  // Rounding the width down to a multiple of 4 can leave nothing: an area 3 pixels wide becomes 0,
  // and its crop stays empty.
  area.width -= area.width % 4;
  const cv::Mat areaCrop = area.width > 0 ? frame(area).clone() : cv::Mat();
  cv::Mat templ;
  int32_t hue = -1;
  bool shape = false;
  const auto kind = module_.elementKinds().find(element);
  const bool lowSaturation =
      kind != module_.elementKinds().end() && kind->second == LivenessElementKind::OviLowSaturated;
  if (getObjectMaskAndColor(frame(templRect), templ, module_.params().elementShapeProbThresh, hue, shape,
                            lowSaturation) != 0) {
    // On the last frame the area goes into the package even though no object was found in it,
    // because no later frame can supply one.
    if (ovi && module_.lastFrame() && !areaCrop.empty()) {
      fs.log("Add last frame area to patch");
      addOviAreaToPatch(areaCrop, area, frame.size(), element, entry);
    }
    fs.log("Can't get object mask or color");
    return -1;
  }
  // The jump count starts over here, so earlier jumps do not help to confirm the newly found
  // object.
  oviPrevHue_[element] = hue;
  oviBigDiffCount_[element] = 0;
  fs.log("first frame hue value: {}", hue);
  if (ovi) {
    if (!areaCrop.empty()) addOviAreaToPatch(areaCrop, area, frame.size(), element, entry);
    if (entry != nullptr) (*entry)["oviElemHue"] = hue;
  }
  auto& references = module_.elementReferences();
  if (references.count(element) != 0) {
    fs.log("initOVIElement exit");
    return 0;
  }
  // The range starts with this one hue as both ends and can only show a change once later frames
  // widen it.
  if (oviStates_.count(element) == 0) oviStates_[element] = OviState{templ, hue, hue};
  fs.log("Hue minMax after first frame: {}, {}", oviStates_[element].hueMin, oviStates_[element].hueMax);
  // The resolution is stored beside the crop because checkOviElement scales its frames by it and
  // refuses a reference where it is 0.
  references[element] = {firstRawImageResolution(&holder.list()), areaCrop};
  fs.log("initOVIElement exit");
  return 0;
}

// Widens the element's hue range by one measurement and tells whether the colour change is proven.
// Either the range reaches oviHueMinRange, or three steps between neighbouring measurements exceed
// half of it. With a minimum of 20, the hues 50, 61, 50, 61 make three steps of 11 and confirm the
// element although the range is still below 20.
bool LivenessChecks::addOviHue(int32_t element, int32_t hue, int32_t& before, int32_t& after, bool& jumped) {
  OviState& state = oviStates_[element];
  int32_t lo = state.hueMin, hi = state.hueMax;
  // The width is taken before and after the update so that the caller can see whether this frame
  // added anything new.
  before = hueRangeWidth(lo, hi);
  after = updateHueRange(lo, hi, hue);
  state.hueMin = lo;
  state.hueMax = hi;
  const int32_t half = module_.params().oviHueMinRange / 2;
  jumped = false;
  const auto prev = oviPrevHue_.find(element);
  if (prev != oviPrevHue_.end() && hueDistance(prev->second, hue) > half) {
    ++oviBigDiffCount_[element];
    jumped = true;
  }
  // This has to follow the comparison above, which still needs the hue of the measurement before.
  oviPrevHue_[element] = hue;
  return after >= module_.params().oviHueMinRange || oviBigDiffCount_[element] >= 3;
}

// Brings the element to the scale of its reference, measures its hue with the stored template and
// adds it to the range. Once the record is confirmed, further frames return at the top and cannot
// undo it.
int32_t LivenessChecks::checkOviElement(common::container::RclHolder&, int32_t element, const cv::Mat& frame,
                                        TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto:OVI");
  fs.log("checkOVIElement start");
  record.ElementType = kTypeOvi;
  if (record.ElementResult == 1 && record.ElementDiagnose == 1) {
    fs.log("hue difference already confirmed");
    return 0;
  }
  const bool ovi = boolMember(module_.makeDataForPackage(), "ovi");
  nlohmann::json* entry = frameEntry(element, ovi);
  if (entry != nullptr) (*entry)["oviElemID"] = static_cast<uint64_t>(element);
  const cv::Rect rect = elementRect(module_, element);
  const int32_t r = module_.imageResolution();
  const int32_t o = r / 100;
  const cv::Rect area =
      clipRect(cv::Rect(rect.x - o / 2, rect.y - o / 2, rect.width + o, rect.height + o), frame.cols, frame.rows);
  if (entry != nullptr) (*entry)["oviElemRect"] = rectJson(area);
  const auto& references = module_.elementReferences();
  const auto ref = references.find(element);
  // A frame without a resolution cannot be brought to the reference's
  // scale: it is treated like a missing reference.
  if (area.empty() || ref == references.end() || ref->second.first == 0 || ref->second.second.empty() || r <= 0) {
    fs.log("invalid ovi area coordinates");
    record.ElementResult = 0;
    record.ElementDiagnose = kDiagnoseCannotRun;
    return 0;
  }
  // The template was cut at the reference's resolution, so the area is resized to match. With a
  // reference at 6000 and a frame at 12000 pixels per metre, k is 0.5 and an area of 200 by 100
  // becomes 100 by 50.
  const double k = static_cast<double>(ref->second.first) / r;
  const int sw = static_cast<int>(area.width * k);
  const int sh = static_cast<int>(area.height * k);
  cv::Mat scaled;
  if (sw > 0 && sh > 0) cv::resize(frame(area), scaled, cv::Size(sw, sh), 0, 0, cv::INTER_LINEAR);
  // The timeout is written before the hue is measured, so it also stands when the object is not
  // found and the function returns early. A confirmation further down overwrites it.
  if (module_.lastFrame()) {
    fs.log("Last frame: finished by timeout");
    record.ElementResult = 0;
    record.ElementDiagnose = kDiagnoseTimeOver;
  }
  attachElementImages(element, scaled, record);
  int32_t hue = -1;
  bool shape = false;
  const auto kind = module_.elementKinds().find(element);
  const bool lowSaturation =
      kind != module_.elementKinds().end() && kind->second == LivenessElementKind::OviLowSaturated;
  if (getObjectMaskAndColor(scaled, oviStates_[element].templ, module_.params().elementShapeProbThresh, hue, shape,
                            lowSaturation) != 0) {
    fs.log(shape ? "Can't get object mask or color" : "shape of OVI element not confirmed - exit");
    return -1;
  }
  if (entry != nullptr) (*entry)["oviElemHue"] = hue;
  // Read before addOviHue replaces the stored hue; it is needed for the log message on a jump.
  const int32_t previous = oviPrevHue_.count(element) ? oviPrevHue_[element] : hue;
  int32_t before = 0, after = 0;
  bool jumped = false;
  const bool confirmed = addOviHue(element, hue, before, after, jumped);
  const OviState& state = oviStates_[element];
  // A crop with a jump is stored even if the range did not grow, since jumps alone can confirm the
  // element.
  if (jumped) {
    fs.log("Big hue diff between frames: {}, {}. Count those cases: {}", previous, hue, oviBigDiffCount_[element]);
    if (entry != nullptr) {
      addOviAreaToPatch(frame(area).clone(), area, frame.size(), element, entry);
      (*entry)["bigDiffWithPrev"] = true;
    }
  }
  // A frame that adds no new hue is not stored, which keeps the series short; the last frame is
  // stored in either case.
  if ((after > before || module_.lastFrame()) && entry != nullptr) {
    const cv::Rect band = clipRect(
        cv::Rect(rect.x - o / 2, rect.y - o / 2, (rect.width + o) - (rect.width + o) % 4, rect.height + o),
        frame.cols, frame.rows);
    if (!band.empty()) {
      const cv::Mat up = upright(frame(band).clone());
      (*entry)["oviRectInArea"] = rectJson(
          cv::Rect(rect.x - band.x, rect.y - band.y, rect.width - rect.width % 4, rect.height) &
          cv::Rect(0, 0, up.cols, up.rows));
      (*entry)["oviElemHueMin"] = state.hueMin;
      (*entry)["oviElemHueMax"] = state.hueMax;
      (*entry)["oviElemHueRange"] = after;
      module_.docLivenessPack().addOviFrame(element, up);
    }
  }
  fs.log("Hue minMax after cur frame: {}, {}", state.hueMin, state.hueMax);
  fs.log("cur frame hue value: {}, whole siria diff: {}", hue, after);
  if (confirmed) {
    fs.log("Hue difference detected");
    record.ElementResult = 1;
    record.ElementDiagnose = kDiagnoseOk;
    if (entry != nullptr) (*entry)["oviCheckFinished"] = true;
  } else {
    if (module_.lastFrame()) {
      fs.log("Last frame: finished by timeout");
      record.ElementResult = 0;
      record.ElementDiagnose = kDiagnoseTimeOver;
    }
    fs.log("checkOVIElement finish");
  }
  return 0;
}

bool LivenessChecks::loadDynaprintReferences(int32_t docId, const TResultContainerList* list,
                                             const nlohmann::json& description) {
  // Success is judged by whether any references are held afterwards, not by the outcome of this
  // load.
  dynaprint_.loadEtalons(list, docId, description);
  return hasDynaprintReferences();
}

int32_t LivenessChecks::checkDynaprint(common::container::RclHolder& holder, const cv::Mat& image,
                                       int32_t resolution, const cv::Rect& rect, const nlohmann::json& description,
                                       TAuthenticityImageElement& record) {
  record.ElementType = kTypeDynaprint;
  return dynaprint_.check(&holder.list(), image, resolution, rect, description, record);
}

namespace {

// A type-64 container whose buffer is the address of an object of the
// module.
TResultContainer pointerContainer(void* object) {
  TResultContainer c{};
  c.result_type = kByteArray;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(object);
  return c;
}

// First and last crop of a series, flipped to the frame's row order, as
// EtalonImage and Image.
void seriesImages(TAuthenticityImageElement& record, const FrameSeries& series) {
  // A series with one crop supplies that same crop for both pictures, and an empty one leaves the
  // record without new images.
  if (series.empty()) return;
  const cv::Mat pair[2] = {series.begin()->second, series.rbegin()->second};
  matToRawImageFlipped(record, pair, 2);
}

// The numbers are the same object kinds that runPatchCheck switches on, so a new kind has to be
// considered in both places. Null stands for a kind that no flag controls.
const char* livenessFlagOf(int32_t kind) {
  switch (kind) {
    case 1:
    case 2: return "checkHolo";
    case 3:
    case 6: return "checkOVI";
    case 4: return "checkMLI";
    case 8: return "checkGeometry";
    default: return nullptr;
  }
}

}  // namespace

void LivenessChecks::filterObjectsByLivenessParams(std::map<int32_t, int32_t>& objects,
                                                   const nlohmann::json& params) {
  common::log::function_scope fs("CMLIChecker::filterObjectsByLivenessParams");
  std::map<int32_t, int32_t> kept;
  for (const auto& [element, kind] : objects) {
    const char* flag = livenessFlagOf(kind);
    // Floating holograms and dynamic prints have no switch: they are kept
    // (and the re-check leaves them unchecked).
    if (flag == nullptr || boolMember(params, flag, true)) {
      kept.emplace(element, kind);
      continue;
    }
    fs.log("reprocess for element {} disabled by flag {}: false", element, flag);
  }
  objects.swap(kept);
}

// Confirms that the document was tilted both ways, using the angles the package recorded. With a
// minimum range of 10, the angles -12, 3 and 11 pass at the third frame, when the extremes are -12
// and 11; angles from 0 to 30 never do, however far they spread.
int32_t LivenessChecks::runPatchGeometry(DocLivenessPack& pack, TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto::runPatchGeometry");
  // The starting pair 90 and 0 also means that no angle was seen. An angle below 90 lowers the
  // minimum and one of 90 or more raises the maximum, so any angle changes the pair.
  module_.m_angleMin = 90;
  module_.m_angleMax = 0;
  const nlohmann::json& frames = member(pack.metadata, "frameIndx");
  if (frames.is_null()) {
    fs.log("frame count not found");
    return 2;
  }
  const int32_t count = toInt32(frames, 0);
  record.ElementType = 55;
  const float range = module_.params().docAngleMinRange;
  // The frames the package recorded below its frame count, in frame order,
  // looked up where they are: the count comes with the package and may name
  // far more frames than it holds.
  std::map<int32_t, const nlohmann::json*> recorded;
  const nlohmann::json& entries = member(pack.metadata, "frames");
  if (entries.is_object()) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      const std::string& key = it.key();
      char* end = nullptr;
      const long long f = std::strtoll(key.c_str(), &end, 10);
      // A key is taken only if it is the plain decimal form of a frame number below the count.
      // "7x" fails at its end, and "07" fails because the number 7 is written back as "7".
      if (key.empty() || *end != '\0' || f < 0 || f >= count || std::to_string(f) != key) continue;
      // Storing by number puts the frames in numeric order, whereas text keys would sort "10"
      // before "2".
      recorded[static_cast<int32_t>(f)] = &*it;
    }
  }
  for (const auto& frame : recorded) {
    const nlohmann::json& bounds = member(*frame.second, "bounds");
    if (!bounds.is_object() || !bounds.contains("Angle") || !bounds["Angle"].is_number()) continue;
    const int32_t a = toInt32(bounds["Angle"], 0);
    module_.m_angleMin = std::min(module_.m_angleMin, a);
    module_.m_angleMax = std::max(module_.m_angleMax, a);
    if (range <= module_.m_angleMax && -range >= module_.m_angleMin) {
      record.ElementResult = 1;
      record.ElementDiagnose = kDiagnoseOk;
      record.ElementID = 0;
      fs.log("Geometry check finished successful. Angles: {} - {}", module_.m_angleMin, module_.m_angleMax);
      return 0;
    }
  }
  if (module_.m_angleMin != 90 || module_.m_angleMax != 0) {
    fs.log("Geometry check finished. Angle range too low: {} - {}", module_.m_angleMin, module_.m_angleMax);
    record.ElementResult = 0;
    record.ElementDiagnose = kDiagnoseTimeOver;
    record.ElementID = 0;
  } else {
    // Without any angle nothing was judged, so the record is emptied, its data released first, and
    // carries neither result nor diagnose.
    FreeAuthenticityElementData(record);
    record = TAuthenticityImageElement{};
    fs.log("Data for geometry check not found. Filter result");
  }
  return 0;
}

// Replays the stored crops and wants the hologram to be missing at first and to appear later. With
// present at 0.9, the probabilities 0.1 and 0.95 confirm the element, while 0.95 on the first crop
// ends the check without success.
int32_t LivenessChecks::runPatchHoloShape(common::container::RclHolder& holder, DocLivenessPack& pack,
                                          int32_t element, TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto::runPatchHoloShape");
  const std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(holder);
  module_.m_docId = ids.empty() ? 0 : ids.front();
  if (module_.m_docId == 0) return 2;
  module_.m_imageResolution = firstRawImageResolution(&holder.list());
  const FrameSeries& series = pack.holoAreas[element];
  record.ElementResult = 2;
  record.ElementDiagnose = 0;
  record.ElementType = kTypeHoloShape;
  const float present = module_.params().holoElemShapeProbThresh;
  bool first = true;
  for (const auto& [frame, crop] : series) {
    auto& references = module_.m_elementReferences;
    const auto ref = references.find(element);
    // Crops in the package are already upright, so the network gets them as they are, and only the
    // reference is flipped back to the frame's row order.
    if (ref == references.end() || ref->second.second.empty())
      references[element] = {module_.m_imageResolution, upright(crop)};
    if (!detector_.ready()) module_.loadHoloModel();
    if (!detector_.ready()) {
      fs.log("ONNX model not loaded");
      return -2;
    }
    int side = std::min(crop.rows, crop.cols);
    side -= side % 4;
    const cv::Rect square = clipRect(cv::Rect(crop.cols / 2 - side / 2, crop.rows / 2 - side / 2, side, side),
                                     crop.cols, crop.rows);
    float p = 0.0f;
    if (!square.empty()) detector_.detectHolo(crop(square).clone(), p);
    if (p > present) {
      if (first) {
        record.ElementResult = 0;
        record.ElementDiagnose = kDiagnoseWaitNextFrame;
        fs.log("Shape confirmed on first frame");
        break;
      }
      record.ElementResult = 1;
      record.ElementDiagnose = kDiagnoseOk;
      break;
    }
    first = false;
  }
  // Every way out of the loop except a confirmation ends here, including a series with no crops at
  // all.
  if (record.ElementDiagnose != kDiagnoseOk) {
    record.ElementResult = 0;
    record.ElementDiagnose = kDiagnoseWaitNextFrame;
  }
  seriesImages(record, series);
  return 0;
}

// Repeats the live OVI check on the stored crops: the first crop with a detectable object supplies
// template and starting hue, and the following ones widen the range through addOviHue until it is
// confirmed or the series ends.
int32_t LivenessChecks::runPatchOVI(common::container::RclHolder& holder, DocLivenessPack& pack,
                                    TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto::runPatchOVI");
  if (pack.oviAreas.empty()) {
    fs.log("seria for OVI not found");
    return -1;
  }
  const int32_t element = record.ElementID;
  record.ElementType = kTypeOvi;
  const FrameSeries& series = pack.oviAreas[element];
  if (oviStates_.count(element) == 0) oviStates_[element] = OviState{cv::Mat(), -1, -1};
  fs.log("Frames count in patch OVI: {}", series.size());
  // One crop shows one hue, so no change can be measured from it.
  if (series.size() == 1) {
    fs.log("The only element in patch. Fill error result");
    record.ElementResult = 0;
    record.ElementDiagnose = kDiagnoseTimeOver;
    seriesImages(record, series);
    return 0;
  }
  // The set-up is the first crop on which the object is found: a first crop
  // without it leaves no template and no hue to measure the range from.
  cv::Mat templ;
  cv::Size firstSize;
  bool areaWritten = false;
  size_t index = 0;
  for (const auto& [frame, crop] : series) {
    // The count must advance before any continue below, otherwise the last crop would not be
    // recognised.
    const bool lastCrop = ++index == series.size();
    const nlohmann::json& entry = member(pack.frameEntry(frame), std::to_string(element).c_str());
    cv::Mat area;
    const bool setUp = templ.empty();
    if (setUp) {
      cv::Rect inArea;
      const nlohmann::json& stored = member(entry, "oviRectInArea");
      if (stored.is_object() && stored.contains("x") && stored.contains("y") && stored.contains("width") &&
          stored.contains("height")) {
        // The position comes from the package, so it is clipped to the crop before it is used for
        // cutting; if nothing is left, the whole crop is searched.
        inArea = clipRect(cv::Rect(toInt32(stored["x"], 0), toInt32(stored["y"], 0), toInt32(stored["width"], 0),
                                   toInt32(stored["height"], 0)),
                          crop.cols, crop.rows);
      }
      area = inArea.empty() ? crop.clone() : crop(inArea).clone();
      // The full crop's size is remembered, not that of the part cut out, because later crops are
      // resized as a whole.
      firstSize = crop.size();
      const nlohmann::json& rect = member(entry, "oviElemRect");
      // The record's Area is taken from the first crop that has this rectangle, even if no object
      // is then found on it.
      if (rect.is_object() && !areaWritten) {
        areaWritten = true;
        const cv::Rect r(toInt32(member(rect, "x"), 0), toInt32(member(rect, "y"), 0),
                         toInt32(member(rect, "width"), 0), toInt32(member(rect, "height"), 0));
        int32_t rows = 0;
        for (TResultContainer* c : holder.findByType(kRawImage)) {
          const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
          if (raw != nullptr && raw->bmi != nullptr && raw->bmi->bmiHeader.biWidth != 0 &&
              raw->bmi->bmiHeader.biHeight != 0) {
            // A bitmap stored top-down has a negative height in its header, so the absolute value
            // is taken.
            rows = std::abs(raw->bmi->bmiHeader.biHeight);
            break;
          }
        }
        // The rectangle comes with the package: its edges are summed in 64
        // bits, and an area whose edges leave the 32-bit range is not taken.
        const int64_t end = static_cast<int64_t>(r.y) + r.height;
        // With 1000 rows, y 100 and height 50, the top is 850 and the bottom 900. If no raw image
        // gave a row count, rows is 0 and the top becomes 0, never negative.
        const int64_t t = std::max<int64_t>(end, rows) - end;
        const int64_t left = r.x, right = static_cast<int64_t>(r.x) + r.width, bottom = t + r.height;
        if (left >= 0 && t >= 0 && right > 0 && bottom > 0 && t <= INT32_MAX && right <= INT32_MAX &&
            bottom <= INT32_MAX)
          record.Area = TRect{r.x, static_cast<int32_t>(t), static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
      }
    } else if (!crop.empty() && firstSize.area() > 0) {
      cv::resize(crop, area, firstSize, 0, 0, cv::INTER_LINEAR);
    }
    int32_t hue = -1;
    bool shape = false;
    // While templ is empty this call fills it from the crop; afterwards the same image is what the
    // later crops are compared with.
    if (getObjectMaskAndColor(area, templ, module_.params().elementShapeProbThresh, hue, shape, false) != 0) {
      fs.log("Can't get object mask or color");
      // A crop without the object is skipped, and only when it is the last one does it settle the
      // record as timed out.
      if (lastCrop) {
        fs.log("last element in patch. Fill error result");
        record.ElementResult = 0;
        record.ElementDiagnose = kDiagnoseTimeOver;
      }
      continue;
    }
    if (setUp) {
      oviPrevHue_[element] = hue;
      oviBigDiffCount_[element] = 0;
      fs.log("first frame hue value: {}", hue);
      auto& references = module_.m_elementReferences;
      // If the module already holds a reference for the element, its stored hue range is kept and
      // the following crops continue from it.
      if (references.count(element) != 0) continue;
      oviStates_[element] = OviState{templ, hue, hue};
      fs.log("Hue minMax after first frame: {}, {}", hue, hue);
      // The resolution is not known for a stored crop, so 0 is written, a value that
      // checkOviElement treats as a missing reference.
      references[element] = {0, area.clone()};
      continue;
    }
    const int32_t previous = oviPrevHue_[element];
    int32_t before = 0, after = 0;
    bool jumped = false;
    const bool confirmed = addOviHue(element, hue, before, after, jumped);
    if (jumped)
      fs.log("Big hue diff between frames: {}, {}. Count those cases: {}", previous, hue, oviBigDiffCount_[element]);
    fs.log("Hue minMax after cur frame: {}, {}", oviStates_[element].hueMin, oviStates_[element].hueMax);
    fs.log("cur frame hue value: {}, whole siria diff: {}", hue, after);
    if (confirmed) {
      fs.log("Hue difference detected");
      record.ElementResult = 1;
      record.ElementDiagnose = kDiagnoseOk;
      break;
    }
    if (lastCrop) {
      fs.log("last element in pach. Fill error result");
      record.ElementResult = 0;
      record.ElementDiagnose = kDiagnoseTimeOver;
    }
  }
  seriesImages(record, series);
  return 0;
}

// The estimation module decides here: it is lent the whole crop series (2669) and the package
// metadata (2670), then asked for its verdict (2671). The record is left unchanged if the series
// is missing or the answer is empty.
void LivenessChecks::runPatchColorChange(common::container::RclHolder& holder, DocLivenessPack& pack,
                                         int32_t element, TAuthenticityImageElement& record) {
  common::log::function_scope fs("CMLIChecker::runPatchCheck");
  const auto series = pack.holoAreas.find(element);
  if (series == pack.holoAreas.end()) {
    fs.log("Seria for holograms not found");
    return;
  }
  common::container::RclHolder one;
  one.add(pointerContainer(&series->second));
  module_.callModule(2669, &one.list(), nullptr, nullptr);
  one.clear();
  one.add(pointerContainer(&pack.metadata));
  module_.callModule(2670, &one.list(), nullptr, nullptr);
  // The series and the metadata belong to the package, which is cleared
  // after the re-check: once its answer is read, the estimation module is
  // reset (2653) so that it lets go of them; a document followed meanwhile
  // lends its own again after the clear. The re-check has already replaced
  // the module's per-document state, so the reset loses nothing.
  struct Withdraw {
    CHoloPhoto& module;
    ~Withdraw() { module.callModule(2653, nullptr, nullptr, nullptr); }
  } withdraw{module_};
  TResultContainerList* out = nullptr;
  module_.callModule(2671, &holder.list(), nullptr, &out);
  if (out == nullptr) return;
  const TAuthenticityCheckResult* check = rclhelp::getFirstAuthenticityCheck(out);
  if (check == nullptr || check->List == nullptr) return;
  // Only the first element of the answer is used, in contrast to checkByHoloEstim, which goes
  // through all of them.
  const auto* first = check->Count > 0 ? static_cast<const TAuthenticityImageElement*>(check->List[0]) : nullptr;
  if (first == nullptr || (first->ElementResult == 0 && first->ElementDiagnose == 0 && first->PercentValue == 0 &&
                           first->LightIndex == 0)) {
    fs.log("Received result is empty - filter result");
    return;
  }
  // The answer is copied while the estimation module still holds its state; withdraw resets the
  // module when the function is left.
  rclhelp::copyAuthenticityElement(*first, &record);
  // Set after the copy, which would otherwise bring in the type from the answer.
  record.ElementType = 5;
}

// Returns -1 if the package names no objects or the flags switch all of them off, and leaves the
// records alone in that case. Otherwise 0 is returned even if single checks could not run; their
// outcome is in the records.
int32_t LivenessChecks::runPatchCheck(common::container::RclHolder& holder, DocLivenessPack& pack,
                                      std::vector<TAuthenticityImageElement>& records) {
  common::log::function_scope fs("CMLIChecker::runPatchCheck");
  std::map<int32_t, int32_t> objects = pack.getObjectTypes();
  if (objects.empty()) {
    fs.log("objects not found in patch");
    return -1;
  }
  const nlohmann::json& params = module_.m_livenessParams;
  if (!params.is_null() && !params.empty()) {
    filterObjectsByLivenessParams(objects, params);
    if (objects.empty()) {
      fs.log("objects not found in patch");
      return -1;
    }
  }
  // The old records own image data that assign would simply overwrite, so it is released first.
  for (TAuthenticityImageElement& r : records) FreeAuthenticityElementData(r);
  records.assign(objects.size(), TAuthenticityImageElement{});
  size_t i = 0;
  for (const auto& [element, kind] : objects) {
    TAuthenticityImageElement& record = records[i++];
    // This must precede the switch because runPatchOVI takes the element number from the record
    // and not from a parameter.
    record.ElementID = static_cast<uint16_t>(element);
    switch (kind) {
      case 1:
        runPatchColorChange(holder, pack, element, record);
        break;
      case 2:
        if (!pack.holoAreas.empty())
          runPatchHoloShape(holder, pack, element, record);
        else
          fs.log("Seria for holograms not found");
        break;
      case 3:
      case 6:
        runPatchOVI(holder, pack, record);
        break;
      case 4: {
        if (pack.mliAreas.empty()) {
          fs.log("Seria for MLI not found");
          break;
        }
        Json::Value descriptionValue;
        rclhelp::getDocumentJsonOrParse(holder, nullptr, descriptionValue);
        // With exceptions switched off, malformed text gives a discarded value, which is replaced
        // by an empty description below so that the check can go on.
        const nlohmann::json description =
            descriptionValue.isNull()
                ? nlohmann::json()
                : nlohmann::json::parse(rclhelp::jsonToCompactString(descriptionValue), nullptr, false);
        if (loadMliTextFields(&holder.list(), description.is_discarded() ? nlohmann::json() : description) != 0)
          fs.log("MLI text fields not loaded");
        // The series may be stored under the element's number or under that number less 10, and
        // the latter is preferred. Element 13 uses series 3 if there is one and 13 otherwise; the
        // comparison with INT32_MIN + 10 keeps the subtraction from overflowing.
        int32_t key = element;
        if (element >= INT32_MIN + 10 && pack.mliAreas.count(element - 10) != 0) key = element - 10;
        const auto series = pack.mliAreas.find(key);
        if (series == pack.mliAreas.end()) {
          fs.log("MLI seria not found in ");
          break;
        }
        mli_.checkPatch(&holder.list(), series->second, key, mliExpectedTexts, member(pack.metadata, "frames"),
                        record);
        break;
      }
      case 8:
        runPatchGeometry(pack, record);
        break;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace holo
