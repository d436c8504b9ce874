// The three frame checks of the hologram and liveness module: the white
// frame that starts a document, the frames under the hologram light with the
// tilt tracking, and the portrait frames that end it.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <json/value.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloInternal.h"
#include "authenticity/holo/HoloPhoto.h"
#include "common/images/rect_list.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/json_utils.h"
#include "procmgr/element_json.h"
#include "procmgr/helpers/geometry_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/records/face_detection_records.h"

using common::container::RclHolder;
using nlohmann::json;
using namespace holo;

namespace {

cv::Rect toCv(const HoloRect& r) { return cv::Rect(r.x, r.y, r.width, r.height); }
HoloRect fromCv(const cv::Rect& r) { return HoloRect{r.x, r.y, r.width, r.height}; }

// The rectangle inside the image; zero when the image or the rectangle has
// no size left.
HoloRect clipToImage(const HoloRect& rect, const cv::Mat& image) {
  const cv::Rect clipped = toCv(rect) & cv::Rect(0, 0, image.cols, image.rows);
  if (clipped.width <= 0 || clipped.height <= 0) return HoloRect{};
  return fromCv(clipped);
}

// The ordered type keeps the keys in the order they were added, and dump without an indent writes
// a single line.
std::string compact(const nlohmann::ordered_json& value) { return value.dump(); }

// The first graphics field of type 201 of the holder's first Graphics
// container; false without container, fields or such a field.
bool portraitFieldArea(RclHolder& holder, TRect& area, bool& haveFields) {
  // Reported apart from the return value: true here with a false return means that there are
  // graphics fields but none is a portrait.
  haveFields = false;
  std::vector<TResultContainer*> graphics = holder.findByType(kGraphics);
  if (graphics.empty() || graphics.front()->buffer == nullptr) return false;
  const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(graphics.front()->buffer);
  if (info->nFields == 0 || info->pArrayFields == nullptr) return false;
  haveFields = true;
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].FieldType == kGraphicFieldPortrait) {
      area = info->pArrayFields[i].FieldRect;
      return true;
    }
  return false;
}

// The factors are widened before they are multiplied, so a large rectangle cannot overflow 32
// bits. An empty or inverted one has area 0.
uint64_t rectArea(const cv::Rect& r) {
  return r.width > 0 && r.height > 0 ? static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height) : 0;
}

}  // namespace

// The first animation image found is kept for the rest of the document; 0 means not chosen yet,
// and the search is then repeated on the next call. checkWhiteImg sets it back to 0.
int32_t CHoloPhoto::chooseAnimationCode(RclHolder& holder) {
  if (m_animationCode == 0) {
    const std::vector<int32_t> codes = rclhelp::getMultipageAnimationImages(holder, false, false, false);
    if (!codes.empty()) m_animationCode = codes.front();
  }
  return m_animationCode;
}

// Only grows the list. A record belongs to an element by its position in m_elementKinds, so both
// must be walked in the same order.
void CHoloPhoto::ensureElementRecords() {
  if (m_elements.size() < m_elementKinds.size()) m_elements.resize(m_elementKinds.size(), TAuthenticityImageElement{});
}

// Starts a document: clears the state of the previous one, loads the element list, primes each
// element on the white image, and writes into m_resultJson which light the next frame needs.
// Returns -1 without a white image, -2 when the areas cannot be loaded and capture is not forced,
// otherwise 0, also when it merely waits for another frame.
int32_t CHoloPhoto::checkWhiteImg(RclHolder& holder, TResultContainerList** output) {
  common::log::function_scope fs("HoloPhoto:checkWhiteImg");
  m_resultJson.clear();
  freeElements();
  m_results.clear();
  m_animationCode = 0;
  checkers_->resetDetector();
  // The area loader reads dynamic-print references only when none are held, so those of the
  // previous document must go before it runs.
  checkers_->clearDynaprintReferences();
  m_comparePortrait = false;
  m_docLivenessPack.clear();
  takePackageBackFromHoloEstim();
  m_hasPortraitField = false;
  m_holoAbsentAngles.clear();
  m_holoPresentAngles.clear();

  const bool forceCapture = packageForceCapture();
  Json::Value descriptionValue;
  rclhelp::getDocumentJson(holder, descriptionValue);
  const json description = descriptionValue.isNull() ? json() : json::parse(rclhelp::jsonToCompactString(descriptionValue), nullptr, false);
  const std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(holder);
  // The first chosen candidate gives the id, with the description's "number" as fallback. 0 stands
  // for an unknown document.
  m_docId = ids.empty() ? 0 : ids.front();
  const json& document = member(description, "document");
  if (m_docId == 0 && !document.is_null()) m_docId = toDocumentId(member(document, "number"), 0);

  if (m_docId == 0 && !forceCapture) {
    // Without an id an earlier frame is simply skipped. The last frame has no successor, so the
    // result is written with a time-over diagnose.
    if (!lastFrame_) {
      fs.log("docID not found!!!");
      return 0;
    }
    fs.log("Time is over");
    setUnfinishedDiagnose(kDiagnoseTimeOver);
    fillOutRes(output);
    return 0;
  }
  if (!m_makeDataForPackage.is_null() && m_docId != 0) {
    if (!m_docLivenessPack.metadata.is_object()) m_docLivenessPack.metadata = json::object();
    // Written once, so an id already in the package is not replaced.
    if (!m_docLivenessPack.metadata.contains("docID")) m_docLivenessPack.metadata["docID"] = m_docId;
  }
  if (!document.is_null()) m_hologramTiltType = toInt32(member(document, "hologramTiltType"), 2);

  // The whole-page rectangle, the portrait crop and the element checks below all use this image,
  // so nothing goes on without it.
  if (loadImageByLight(holder, m_whiteImage, kWhiteFull) != 0) {
    fs.log("White image not load");
    return -1;
  }

  const bool checkGeometry = !m_livenessParams.is_null() && !m_livenessParams.empty() && livenessFlag("checkGeometry");
  if (checkGeometry) {
    // The geometry element is not in the description. It is added by hand with the whole page as
    // its rectangle, and takes part in the loops below like the others.
    m_elementKinds[kGeometryElement] = LivenessElementKind::Geometry;
    if (m_elementRects.count(kGeometryElement) == 0)
      m_elementRects[kGeometryElement] = HoloRect{0, 0, m_whiteImage.cols, m_whiteImage.rows};
    params_.docAngleMinRange = static_cast<float>(toInt32(member(m_livenessParams, "docAngleMinRange"), 8));
  }

  if (loadDocLivenessRects(holder) != 0) {
    // Forced capture goes on without the document's areas, since frames are still collected for
    // the package.
    if (!forceCapture) {
      setUnfinishedDiagnose(kNotAvailable);
      fillOutRes(output);
      return -2;
    }
    if (lastFrame_) m_resultJson = R"({"finishWithoutResult":true})";
    fs.log("Document description not found");
  }

  if (!m_makeDataForPackage.is_null() && !m_elementKinds.empty()) {
    if (!m_docLivenessPack.metadata.is_object()) m_docLivenessPack.metadata = json::object();
    if (!m_docLivenessPack.metadata.contains("objectsType")) {
      json types = json::object();
      // JSON keys are strings, so element 13 is stored under "13" with its kind as a number.
      for (const auto& [element, kind] : m_elementKinds) types[std::to_string(element)] = static_cast<int32_t>(kind);
      m_docLivenessPack.metadata["objectsType"] = types;
    }
  }

  // True means that this frame ends here; m_resultJson may already hold a request for another one.
  if (m_hasPortraitField && checkWhitePortrait(holder)) return 0;

  if (m_elementRects.empty()) {
    const bool all = livenessFlag("checkHolo") && livenessFlag("checkOVI") && livenessFlag("checkMLI") &&
                     livenessFlag("checkDynaprint") && livenessFlag("checkGeometry");
    if (all && !forceCapture) {
      setUnfinishedDiagnose(kNotAvailable);
      fillOutRes(output);
    } else {
      m_resultJson = R"({"finishWithoutResult":true})";
      return 0;
    }
  }

  filterColorChangeRects();
  freeElements();
  // One record for each entry of m_elementKinds, in the same order. The loop below and
  // checkHologramOnPhoto find an element's record by this position.
  m_elements.assign(m_elementKinds.size(), TAuthenticityImageElement{});
  m_glareCheckPending = true;
  m_elementReferences.clear();
  checkers_->resetDocument();

  // Collects the lights the elements ask for. The set drops repeats, so its size tells whether
  // they agree.
  std::set<uint32_t> lights;
  size_t i = 0;
  for (const auto& [element, kind] : m_elementKinds) {
    TAuthenticityImageElement& record = m_elements[i++];
    record.ElementID = static_cast<uint16_t>(element);
    const HoloRect rect = m_elementRects.count(element) ? m_elementRects[element] : HoloRect{};
    switch (kind) {
      case LivenessElementKind::HoloColorChange:
        // A failed start adds no light. If no other element asks for one, the set stays empty and
        // another white frame is requested.
        if (initHoloEstim(holder, element) == 0) {
          fs.log("Need White + holo image.");
          lights.insert(kWhiteHolo);
        }
        break;
      case LivenessElementKind::HoloShape:
        // The outcome on the white image does not decide the light; the hologram frame is
        // requested either way.
        checkers_->checkHoloShape(holder, element, m_whiteImage, record);
        fs.log("First frame checked. Need White + holo image.");
        lights.insert(kWhiteHolo);
        break;
      case LivenessElementKind::Mli: {
        // The best face is gathered over the frames of one document, so it starts empty here.
        checkers_->mliBestFace.release();
        checkers_->mliBestProbability = 0.0f;
        json& entry = m_elementParams[element];
        // The lookup creates a null entry for an unknown element; it must be an object before the
        // counters are written.
        if (!entry.is_object()) entry = json::object();
        for (const char* key : {"framesWithFace", "framesWithoutFace", "framesWithText", "framesWithoutText"})
          entry[key] = 0;
        checkers_->checkMliFrame(holder, entry, record, lastFrame_, m_makeDataForPackage, m_docLivenessPack);
        // Asks for the hologram light only if no earlier element has asked for one, so that it
        // does not split a request for a white frame.
        if (lights.empty()) lights.insert(kWhiteHolo);
        break;
      }
      case LivenessElementKind::FloatingHolo:
        checkers_->checkFloatingHolo(element, m_whiteImage, record);
        // Holograms seen already under white light lead to another white frame; otherwise the
        // hologram light is tried.
        if (record.ElementDiagnose == kDiagnoseOk) {
          fs.log("Have holos in area - wait next white frame");
          lights.insert(kWhiteFull);
        } else {
          lights.insert(kWhiteHolo);
          fs.log("Holos not found - need white + holo frame");
        }
        break;
      case LivenessElementKind::Dynaprint: {
        record.ElementType = kTypeDynaprint;
        const int32_t h = m_whiteImage.rows;
        // The record's area counts rows from the bottom while the rectangle counts from the top.
        // On a page 600 high, y = 100 with height 50 gives top 450 and bottom 500.
        const TRect area{rect.x, h - rect.y - rect.height, rect.x + rect.width, h - rect.y};
        // An area that falls outside the page to the left or below is not stored, and the record
        // keeps its zero area.
        if (area.left >= 0 && area.top >= 0 && area.right > 0 && area.bottom > 0) record.Area = area;
        checkers_->checkDynaprint(holder, m_whiteImage, m_imageResolution, toCv(rect), m_elementParams[element],
                                  record);
        lights.insert(kWhiteHolo);
        if (record.ElementResult != 1 && lastFrame_) {
          record.ElementResult = 0;
          record.ElementDiagnose = kDiagnoseTimeOver;
        }
        break;
      }
      case LivenessElementKind::Geometry: {
        // The bounds start inverted so that the first tracked angle sets both: an angle of 5 gives
        // a range from 5 to 5.
        m_angleMin = 90;
        m_angleMax = -90;
        lights.insert(kWhiteHolo);
        record.LightIndex = kWhiteFull;
        record.ElementType = 55;
        const TRect area{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
        if (area.left >= 0 && area.top >= 0 && area.right > 0 && area.bottom > 0) record.Area = area;
        // Replaces the element number set at the top of the loop. checkHologramOnPhoto leaves out
        // geometry when it writes the numbers, so this 0 remains.
        record.ElementID = 0;
        fs.log("Geometry check initialized");
        break;
      }
      case LivenessElementKind::Ovi:
      case LivenessElementKind::OviLowSaturated:
        // An OVI element needs a white image to start from. Until it is primed, white frames are
        // requested again.
        if (checkers_->initOviElement(holder, element, m_whiteImage, record) != 0) {
          fs.log("Can't init OVI element. Wait next white image");
          lights.insert(kWhiteFull);
        } else {
          lights.insert(kWhiteHolo);
        }
        break;
      default:
        fs.log("Unknown element type");
        break;
    }
    // An existing flag is left alone; a new element starts undecided.
    if (m_elementFinished.count(element) == 0) m_elementFinished[element] = false;
  }

  m_firstFrameDone = false;
  nlohmann::ordered_json out;
  // A single shared light is requested with tilt type and animation. If one element wants
  // kWhiteHolo and another kWhiteFull, or none asked, a white frame comes next and
  // m_firstFrameDone stays false.
  if (lights.size() == 1) {
    const uint32_t light = *lights.begin();
    out["hologramTiltType"] = m_hologramTiltType;
    out["lightType"] = nlohmann::ordered_json::array({light});
    if (chooseAnimationCode(holder) != 0) out["livenessAnimationImage"] = m_animationCode;
    m_firstFrameDone = light == kWhiteHolo;
  } else {
    out["lightType"] = nlohmann::ordered_json::array({kWhiteFull});
  }
  m_resultJson = compact(out);

  // No frame follows the last one, so open elements are marked first, the result is written, and
  // the light request is cleared.
  if (lastFrame_) {
    setAllUnfinished186();
    fillOutRes(output);
    m_resultJson.clear();
  }
  fs.log("out json: {}", m_resultJson);
  if (m_elementRects.empty()) {
    fillOutRes(output);
  } else if (lastFrame_) {
    fs.log("Time is over");
    setAllUnfinished186();
  }
  return 0;
}

// Stores the reference portrait that checkPortraits later compares with. Returns true when the
// white frame cannot go on, and false when it can, which includes a face too small to crop.
bool CHoloPhoto::checkWhitePortrait(RclHolder& holder) {
  common::log::function_scope fs("HoloPhoto:checkWhiteImg");
  TRect area{};
  bool haveFields = false;
  portraitFieldArea(holder, area, haveFields);
  // Only missing graphics fields stop here. Fields without a portrait leave the area at zero, and
  // findFaceInPortrait deals with that.
  if (!haveFields) {
    fs.log(common::log::level::Warning, "Portrait coordinates not found");
    return true;
  }
  common::images::RectList glares;
  glares.FromResultList(&holder.list());
  const cv::Rect areaRect(area.left, area.top, std::abs(area.right - area.left), std::abs(area.bottom - area.top));
  // Glare over more than 3 percent of the portrait is logged but does not stop the frame.
  if (!glares.empty() && rectArea(areaRect) != 0 &&
      static_cast<double>(glares.IntersectionArea(areaRect)) > 0.03 * static_cast<double>(rectArea(areaRect)))
    fs.log("Glares in photo area");

  const bool holoWanted = checkHologram_ || livenessFlag("checkHolo");
  HoloRect face;
  const int32_t found = findFaceInPortrait(holder, area, face);
  // With a hologram check wanted, a missing face asks for another frame under light 6. Without
  // one, the whole portrait area serves as reference below.
  if (found != 0 && holoWanted) {
    fs.log(common::log::level::Warning,
           area.left != 0 || area.right != 0 ? "Face not found in portrait area" : "Portrait coordinates not found");
    m_resultJson = R"({"lightType": [6]})";
    return true;
  }
  // findFaceInPortrait has set this rectangle, which may reach beyond the page. Cropping needs it
  // inside the image, and sides under 4 pixels are refused.
  m_portraitRect = clipToImage(m_portraitRect, m_whiteImage);
  if (m_portraitRect.width < 4 || m_portraitRect.height < 4) {
    fs.log(common::log::level::Error, "Portrait coordinates are invalid");
    return true;
  }
  cv::Mat crop;
  // The face alone is preferred. Being smaller than the portrait area, it can be searched for
  // inside the later crop.
  if (found != 0) {
    crop = m_whiteImage(toCv(m_portraitRect)).clone();
  } else {
    const HoloRect clippedFace = clipToImage(face, m_whiteImage);
    if (clippedFace.width < 4 || clippedFace.height < 4) {
      fs.log(common::log::level::Error, "Face coordinates are invalid");
      return false;
    }
    crop = m_whiteImage(toCv(clippedFace)).clone();
  }
  // The first reference is kept, so later white frames do not replace it. The factor brings crops
  // to a common scale: at a resolution of 10000 it is 0.5, and a crop 400 wide becomes 200. A
  // resolution of 0 is excluded because it is the divisor.
  if (m_referencePortrait.empty() && m_imageResolution > 0) {
    const double factor = 5000.0 / m_imageResolution;
    const int w = static_cast<int>(crop.cols * factor);
    const int h = static_cast<int>(crop.rows * factor);
    if (w > 0 && h > 0) cv::resize(crop, m_referencePortrait, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  }
  return false;
}

// Looks for a face lying mostly inside the portrait area and sets m_portraitRect on the way.
// Returns 0 with the face, -1 without a portrait field, 255 without face results and 1 when no
// face fits. An area without width or height is filled in from the graphics fields, so callers can
// pass zeros and read the area afterwards.
int32_t CHoloPhoto::findFaceInPortrait(RclHolder& holder, TRect& portraitArea, HoloRect& face) {
  if (portraitArea.right == portraitArea.left || portraitArea.bottom == portraitArea.top) {
    portraitArea = TRect{};
    bool haveFields = false;
    if (!portraitFieldArea(holder, portraitArea, haveFields)) return -1;
  }
  // The portrait field counts rows from the bottom, the image from the top: with 600 rows and
  // bottom 500 the rectangle starts at y = 100. The face rectangles below are used without this
  // turn.
  m_portraitRect = HoloRect{portraitArea.left, m_whiteImage.rows - portraitArea.bottom,
                            std::abs(portraitArea.right - portraitArea.left),
                            std::abs(portraitArea.bottom - portraitArea.top)};
  std::vector<TResultContainer*> faces = holder.findByType(kFaceDetection);
  // Declared outside the branch because faces may point at containers held through it until the
  // loop ends.
  RclHolder detected;
  if (faces.empty()) {
    // No faces among the frame's results: the face detection module is
    // asked, so that a frame sent without them still finds the portrait's
    // face instead of answering "no face results".
    TResultContainerList* out = nullptr;
    callModule(401, &holder.list(), nullptr, &out);
    detected.addReferencesFromList(out);
    faces = detected.findByType(kFaceDetection);
  }
  if (faces.empty()) return 255;
  const cv::Rect portrait = toCv(m_portraitRect);
  for (TResultContainer* c : faces) {
    if (c->buffer == nullptr) continue;
    const auto* result = reinterpret_cast<const TFaceDetectionResult*>(c->buffer);
    if (result->Res == nullptr || result->Count <= 0) continue;
    for (int32_t i = 0; i < result->Count; ++i) {
      const TRect& f = result->Res[i].FaceRect;
      const cv::Rect faceRect(f.left, f.top, f.right - f.left, f.bottom - f.top);
      const uint64_t faceArea = rectArea(faceRect);
      if (faceArea == 0) continue;
      const cv::Rect overlap = faceRect & portrait;
      const uint64_t overlapArea = overlap.width >= 1 && overlap.height >= 1 ? rectArea(overlap) : 0;
      // The share is measured against the face, not the portrait. A face of 100 by 100 with 85
      // columns inside gives 0.85 and is taken; exactly 0.8 is not. The first face that fits wins.
      if (static_cast<double>(overlapArea) / static_cast<double>(faceArea) > 0.8) {
        face = fromCv(faceRect);
        return 0;
      }
    }
  }
  return 1;
}

// Slides the grey reference over the grey current image and returns the strongest correlation, 0
// when nothing can be compared. The reference must fit inside the current image in both
// directions, which matchTemplate requires.
double holo::portraitMatchScore(const cv::Mat& reference, const cv::Mat& current) {
  cv::Mat a;
  cv::Mat b;
  ConvertToGrayChannel(reference, a, 1);
  ConvertToGrayChannel(current, b, 1);
  if (a.empty() || b.empty() || b.cols < a.cols || b.rows < a.rows) return 0.0;
  cv::Mat map;
  cv::matchTemplate(b, a, map, cv::TM_CCOEFF_NORMED);
  if (map.empty()) return 0.0;
  double lo = 0.0;
  double hi = 0.0;
  cv::minMaxLoc(map, &lo, &hi);
  // The sign is dropped, so a strong negative correlation counts as much as a positive one: -0.9
  // and 0.4 give 0.9.
  return std::max(std::abs(lo), std::abs(hi));
}

// Returns 0 for a match, 1 for a score that is too low and 255 when the reference does not fit.
// The caller treats both non-zero codes as no match.
int32_t CHoloPhoto::comparePortraits(const cv::Mat& reference, const cv::Mat& current) {
  common::log::function_scope fs("HoloPhoto:checkPortraits");
  if (current.cols < reference.cols || current.rows < reference.rows) {
    fs.log("etalon and current portrait size mismatch");
    return 255;
  }
  const double score = portraitMatchScore(reference, current);
  fs.log("Portraits comparison probability: {}", score);
  // Compared at the precision of the threshold, so that a score equal to it
  // is no match.
  return static_cast<float>(score) > params_.photoComparisonProbThresh ? 0 : 1;
}

// Ends a document on a white frame: updates the angle range, gives the shape elements a further
// look, and compares the current portrait with the stored reference. Only a match, or a document
// without a portrait field, ends the checks before the last frame.
int32_t CHoloPhoto::checkPortraits(RclHolder& holder, TResultContainerList** output) {
  common::log::function_scope fs("HoloPhoto:checkPortraits");
  if (loadImageByLight(holder, m_whiteImage, kWhiteFull) != 0) {
    // On the last frame a missing image counts as time over and the call returns 0; earlier it is
    // an error for this frame only. The result is written in both cases.
    setUnfinishedDiagnose(lastFrame_ ? kDiagnoseTimeOver : kNotAvailable);
    fs.log("White image not found");
    makeFaceGraphics(TRect{});
    fillOutRes(output);
    return lastFrame_ ? 0 : -1;
  }
  trackDocumentAngle(holder);
  size_t i = 0;
  for (const auto& [element, rect] : m_elementRects) {
    const size_t index = i++;
    auto kind = m_elementKinds.find(element);
    if (kind == m_elementKinds.end() || index >= m_elements.size()) continue;
    TAuthenticityImageElement& record = m_elements[index];
    if (kind->second == LivenessElementKind::Mli) {
      makeFaceGraphics(record.Area);
    } else if (kind->second == LivenessElementKind::HoloShape) {
      const int32_t code = checkers_->checkHoloShape(holder, element, m_whiteImage, record);
      // A shape check that cannot run here (184) has already marked its record;
      // it does not end the portrait frame, which still compares the portraits.
      if (code != 0 && code != kNotAvailable) return code;
      // A confirmed element has its percentage cleared. An open one is told to wait only if the
      // check really ran, so the mark of an unavailable check survives.
      if (record.ElementResult == 1) {
        record.PercentValue = 0;
      } else if (code == 0) {
        fs.log("Wait next frame");
        record.ElementResult = 0;
        record.ElementDiagnose = kDiagnoseWaitNextFrame;
      }
    }
  }
  // Logs what the package holds on the paths that wait for another portrait; it changes nothing.
  auto packageLogs = [&]() {
    if (m_makeDataForPackage.is_null()) return;
    fs.log("collected data patches hasData: {}", m_docLivenessPack.hasData());
    if (!m_docLivenessPack.holoAreas.empty()) fs.log("holo areas count: {}", m_docLivenessPack.holoAreas.size());
  };
  // Without a portrait there is nothing to compare, so the result is final at this point.
  if (!m_hasPortraitField) {
    fillOutRes(output);
    m_resultJson.clear();
    return 0;
  }
  // The zero area makes findFaceInPortrait look up the portrait field itself; the filled-in area
  // is used again for the crop below.
  TRect area{};
  HoloRect face;
  if (findFaceInPortrait(holder, area, face) != 0) {
    // The last frame closes the open elements and writes the result. An earlier one asks for light
    // 6 again and stays in portrait mode.
    if (lastFrame_) {
      setAllUnfinished186();
      fillOutRes(output);
      m_resultJson.clear();
    } else {
      fs.log("face not found on portrait");
      m_resultJson = R"({"lightType": [6]})";
      m_portraitMode = true;
    }
    packageLogs();
    return 0;
  }
  // The current crop gets a margin around the portrait, so the reference still fits and can be
  // found when the page has moved a little. At a resolution of 12000 it starts 12 pixels earlier
  // and is 24 larger in each direction. Integer division makes the margin 0 below 1000.
  const int32_t m = m_imageResolution / 1000;
  const int32_t n = (2 * m_imageResolution) / 1000;
  m_portraitRect = clipToImage(HoloRect{area.left - m, m_whiteImage.rows - m - area.bottom,
                                        std::abs(area.right - area.left) + n, std::abs(area.bottom - area.top) + n},
                               m_whiteImage);
  if (m_portraitRect.width <= 0 || m_portraitRect.height <= 0) {
    fs.log("Portrait coordinates are incorrect!");
    if (lastFrame_) {
      setAllUnfinished186();
      fillOutRes(output);
      m_resultJson.clear();
    }
    return 0;
  }
  cv::Mat crop = m_whiteImage(toCv(m_portraitRect)).clone();
  // The same factor as for the reference in checkWhitePortrait. Template matching does not adjust
  // for size, so both must have one scale.
  const double factor = 5000.0 / m_imageResolution;
  const int w = static_cast<int>(crop.cols * factor);
  const int h = static_cast<int>(crop.rows * factor);
  if (w > 0 && h > 0) cv::resize(crop, crop, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);

  // A reference that was never stored counts as no match, so the portrait is asked for again until
  // the last frame.
  if (m_referencePortrait.empty() || comparePortraits(m_referencePortrait, crop) != 0) {
    if (lastFrame_) {
      setAllUnfinished186();
      fillOutRes(output);
      m_resultJson.clear();
    } else {
      m_resultJson = R"({"lightType": [6]})";
      m_portraitMode = true;
    }
    packageLogs();
    return 0;
  }
  // The portrait matches, but elements still open on the last frame get no further chance and are
  // marked as time over. On an earlier frame they keep their diagnose.
  if (lastFrame_)
    for (TAuthenticityImageElement& e : m_elements)
      if (e.ElementResult != 1) {
        e.ElementResult = 0;
        e.ElementDiagnose = kDiagnoseTimeOver;
      }
  fillOutRes(output);
  // An empty JSON carries no request for another frame.
  m_resultJson.clear();
  return 0;
}

// Runs the undecided elements on a frame under the hologram light. The area list is loaded again
// each time, records are kept matched to their elements, and the reply asks either for the same
// light again or, once all are decided, for the white portrait frame. A code other than 0 means
// that this frame could not be used.
int32_t CHoloPhoto::checkHologramOnPhoto(RclHolder& holder, TResultContainerList** output) {
  common::log::function_scope fs("HoloPhoto:checkHologramOnPhoto");
  if (holder.list().Count == 0) {
    fs.log("input list empty!!!!");
    return -1;
  }
  m_results.clear();
  const bool forceCapture = packageForceCapture();
  // Leaves output and element records untouched, so the next frame continues from the same state.
  if (docOutsideFrame_) {
    fs.log("Document not in frame. Finish check");
    return 0;
  }
  // Shared ending for an unusable frame: time over and 0 on the last frame, otherwise the given
  // diagnose and -1. The result is written either way.
  auto failFrame = [&](uint16_t diagnose, const char* text) {
    setUnfinishedDiagnose(lastFrame_ ? kDiagnoseTimeOver : diagnose);
    fs.log(text);
    makeFaceGraphics(TRect{});
    fillOutRes(output);
    return lastFrame_ ? 0 : -1;
  };
  if (!holder.hasType(kChosenCandidate) && !forceCapture) {
    if (!lastFrame_) {
      fs.log("Document type result absent");
      return -1;
    }
    fs.log("Time is over");
    setUnfinishedDiagnose(kDiagnoseTimeOver);
    makeFaceGraphics(TRect{});
    fillOutRes(output);
    return 0;
  }
  if (loadImageByLight(holder, m_holoImage, kWhiteHolo) != 0) return failFrame(kNotAvailable, "White + holo image not found");

  // Done once per document, on the first hologram frame after checkWhiteImg set the flag, and only
  // logged. The central part takes 90 percent of the width and 95 percent of the height: for 1000
  // by 600 it is 900 by 570 at (50, 15).
  if (m_glareCheckPending) {
    common::images::RectList glares;
    const int32_t w = m_whiteImage.cols;
    const int32_t h = m_whiteImage.rows;
    const int32_t aw = static_cast<int32_t>(0.9 * w);
    const int32_t ah = static_cast<int32_t>(0.95 * h);
    const cv::Rect central(w / 2 - aw / 2, h / 2 - ah / 2, aw, ah);
    const bool have = glares.FromResultList(&holder.list()) != 0;
    if (!have || !(static_cast<double>(glares.IntersectionArea(central)) > 0.005 * static_cast<double>(rectArea(central))))
      fs.log("Glares On First Frame not found");
    m_glareCheckPending = false;
    fs.log("first frame glares checked");
  }

  // The numbers are noted before the reload so that newcomers can be told apart. The binary search
  // below needs them ascending, so it relies on m_elementKinds being walked in that order.
  std::vector<int32_t> known;
  for (const auto& entry : m_elementKinds) known.push_back(entry.first);
  if (loadDocLivenessRects(holder) != 0 && !forceCapture)
    return failFrame(kNotAvailable, "Holo areas loading error");
  if (m_elementRects.empty()) return failFrame(kDiagnoseNoAreas, "Holo areas not found");

  filterColorChangeRects();
  // An element that enters the list after the white frame gets a fresh record
  // at its place, so that the records of the others stay attached to them.
  if (m_elements.size() < known.size()) m_elements.resize(known.size(), TAuthenticityImageElement{});
  {
    // With elements 1 and 5 known, a new element 3 comes at position 1: its record is inserted
    // there and the record of 5 moves to position 2, where the main loop expects it.
    size_t position = 0;
    for (const auto& [element, kind] : m_elementKinds) {
      if (!std::binary_search(known.begin(), known.end(), element)) {
        fs.log("object # {} appeared after the white frame", element);
        // The limit keeps the insertion point inside the list when there are fewer records than
        // positions.
        m_elements.insert(m_elements.begin() + static_cast<std::ptrdiff_t>(std::min(position, m_elements.size())),
                          TAuthenticityImageElement{});
        if (m_elementFinished.count(element) == 0) m_elementFinished[element] = false;
      }
      ++position;
    }
  }
  ensureElementRecords();
  // Must come before the element loop, because the geometry case reads the angle range updated
  // here.
  trackDocumentAngle(holder);

  size_t i = 0;
  for (const auto& [element, kind] : m_elementKinds) {
    TAuthenticityImageElement& record = m_elements[i++];
    if (kind != LivenessElementKind::Geometry) record.ElementID = static_cast<uint16_t>(element);
    // A confirmed element is not checked again, so a later poor frame cannot undo it. An element
    // without a flag counts as undecided.
    if (m_elementFinished[element]) {
      fs.log("Element # {} check finished", element);
      continue;
    }
    switch (kind) {
      case LivenessElementKind::HoloColorChange: {
        const int32_t code = checkByHoloEstim(holder, element, record);
        // An error of the colour check ends the whole frame: later elements are not checked and no
        // new light request is written.
        if (code != 0) return code;
        break;
      }
      case LivenessElementKind::HoloShape:
        checkers_->checkHoloShape(holder, element, m_holoImage, record);
        if (record.ElementResult == 1) {
          fs.log("Holo shape confirmed!!!");
          m_elementFinished[element] = true;
        }
        break;
      case LivenessElementKind::Ovi:
      case LivenessElementKind::OviLowSaturated:
        // Both conditions are needed, because only a return of 0 says that the check ran on this
        // frame.
        if (checkers_->checkOviElement(holder, element, m_holoImage, record) == 0 && record.ElementResult == 1) {
          fs.log("OVI effect confirmed!!!");
          m_elementFinished[element] = true;
        }
        break;
      case LivenessElementKind::Mli:
        // Receives the same entry in which checkWhiteImg zeroed the frame counters, so counts can
        // carry on from frame to frame.
        checkers_->checkMliFrame(holder, m_elementParams[element], record, lastFrame_, m_makeDataForPackage,
                                 m_docLivenessPack);
        if (record.ElementResult == 1) {
          fs.log("MLI effect confirmed!!!");
          m_elementFinished[element] = true;
          if (lastFrame_) makeFaceGraphics(record.Area);
        }
        break;
      case LivenessElementKind::FloatingHolo:
        checkers_->checkFloatingHolo(element, m_holoImage, record);
        if (record.ElementResult == 1) {
          fs.log("Floating Holo found!!!");
          m_elementFinished[element] = true;
        }
        break;
      case LivenessElementKind::Dynaprint: {
        const HoloRect rect = m_elementRects.count(element) ? m_elementRects[element] : HoloRect{};
        checkers_->checkDynaprint(holder, m_holoImage, m_imageResolution, toCv(rect), m_elementParams[element],
                                  record);
        if (record.ElementResult == 1) {
          m_elementFinished[element] = true;
        } else if (lastFrame_) {
          // An unconfirmed dynamic print is closed here on the last frame; before that it keeps
          // the diagnose of its check.
          record.ElementResult = 0;
          record.ElementDiagnose = kDiagnoseTimeOver;
        }
        break;
      }
      case LivenessElementKind::Geometry: {
        if (!livenessFlag("checkGeometry")) {
          fs.log("Geometry check disabled by params");
          break;
        }
        record.ElementType = 55;
        fs.log("Current angle range: {} - {}", m_angleMin, m_angleMax);
        const float d = params_.docAngleMinRange;
        // The page must have been tilted far enough to both sides. With a required range of 8,
        // angles from -9 to 10 pass, while -9 to 5 do not.
        if (d <= static_cast<float>(m_angleMax) && -d >= static_cast<float>(m_angleMin)) {
          m_elementFinished[element] = true;
          fs.log("Geometry check finished");
          record.ElementResult = 1;
          record.ElementDiagnose = kDiagnoseOk;
          record.ElementID = 0;
        } else if (lastFrame_) {
          fs.log("Geometry check finished by timeout");
          record.ElementResult = 0;
          record.ElementDiagnose = kDiagnoseTimeOver;
          record.ElementID = 0;
        }
        break;
      }
      default:
        fs.log("Unknown element type");
        break;
    }
  }

  // The last frame returns what has been reached, without asking for more.
  if (lastFrame_) {
    fillOutRes(output);
    fs.log("Time is over. Return last result");
    return 0;
  }
  bool allDecided = true;
  for (const auto& entry : m_elementFinished) allDecided = allDecided && entry.second;
  nlohmann::ordered_json out;
  // Forced hologram capture stays under the hologram light even when all elements are decided, so
  // the switch to the portrait frames is made only without it.
  if (allDecided && !forceHologramCapture_) {
    out["lightType"] = nlohmann::ordered_json::array({kWhiteFull});
    m_portraitMode = true;
  } else {
    // During forced capture a tilt type of 0 is replaced by 2, and the new value is kept for the
    // following frames.
    if (forceHologramCapture_ && m_hologramTiltType == 0) m_hologramTiltType = 2;
    out["hologramTiltType"] = m_hologramTiltType;
    out["lightType"] = nlohmann::ordered_json::array({kWhiteHolo});
    out["docAngleMin"] = m_angleMin;
    out["docAngleMax"] = m_angleMax;
    out["docAngleCurrent"] = m_angleCurrent;
    if (chooseAnimationCode(holder) != 0) out["livenessAnimationImage"] = m_animationCode;
    *output = nullptr;
    fs.log("Processing not finished, wait next frame");
  }
  m_resultJson = compact(out);
  if (!m_resultJson.empty()) fs.log("result json: '{}'", m_resultJson);
  return 0;
}

// Updates the current tilt and the range seen so far, and adds the page corners to the package
// when one is collected. Without exactly one document position it returns -1 and changes nothing.
int32_t CHoloPhoto::trackDocumentAngle(RclHolder& holder) {
  const std::vector<TDocumentPosition*> positions = rclhelp::getDocumentPositions(holder);
  if (positions.size() != 1) return -1;
  const TDocumentPosition& position = *positions.front();
  const std::array<float, 4> angles = rclhelp::getQuadrangleAngles(position);
  // The tilt is the mean of the first two corner angles less the right angle: 96 and 94 give 5,
  // and an upright rectangle gives 0.
  const double value = (static_cast<double>(angles[0]) + static_cast<double>(angles[1])) * 0.5 - 90.0;
  // A degenerate quadrangle (coincident corners) gives no angle: such a frame is
  // treated like one without a single position and leaves the range unchanged.
  if (!std::isfinite(value) || std::abs(value) > 1000.0) return -1;
  // The conversion cuts towards zero, so 5.9 becomes 5 and -5.9 becomes -5.
  m_angleCurrent = static_cast<int32_t>(value);
  if (!m_makeDataForPackage.is_null() && !m_makeDataForPackage.empty()) {
    const int32_t frame = m_docLivenessPack.frameIndex();
    json bounds = json::object();
    bounds["LeftTop"] = rclhelp::pointToJson(position.LeftTop);
    bounds["LeftBottom"] = rclhelp::pointToJson(position.LeftBottom);
    bounds["RightTop"] = rclhelp::pointToJson(position.RightTop);
    bounds["RightBottom"] = rclhelp::pointToJson(position.RightBottom);
    bounds["Angle"] = m_angleCurrent;
    m_docLivenessPack.frameEntry(frame)["bounds"] = bounds;
    // Full frames are stored only at a new extreme angle. This test must run before the range is
    // widened below, since afterwards no angle would lie outside it.
    if (boolMember(m_makeDataForPackage, "fullFrame") && (m_angleCurrent < m_angleMin || m_angleCurrent > m_angleMax)) {
      common::log::function_scope fs("HoloPhoto:checkHologramOnPhoto");
      fs.log("add to package full frame with angle {}", static_cast<int32_t>(position.ObjIntAngleDev));
      std::vector<TResultContainer*> uncropped = holder.findByType(kRawUncroppedImage);
      // Without an uncropped image the hologram page image is stored instead, in a separate map.
      // In both maps the first image of a frame index is kept.
      if (uncropped.empty()) {
        if (!m_holoImage.empty() && m_docLivenessPack.croppedFrames.count(frame) == 0)
          m_docLivenessPack.croppedFrames[frame] = m_holoImage.clone();
      } else if (uncropped.front()->buffer != nullptr) {
        // The image is cloned when stored, so the package owns its pixels and does not depend on
        // the frame's buffer.
        const cv::Mat image = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(uncropped.front()->buffer));
        if (!image.empty() && m_docLivenessPack.fullFrames.count(frame) == 0)
          m_docLivenessPack.fullFrames[frame] = image.clone();
      }
    }
  }
  // The range only widens. The geometry check therefore accepts tilts to the two sides that were
  // reached on different frames.
  m_angleMin = std::min(m_angleMin, m_angleCurrent);
  m_angleMax = std::max(m_angleMax, m_angleCurrent);
  return 0;
}
