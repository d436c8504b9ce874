// The module's Authenticity result from its element records, the
// colour-change hologram elements judged through the hologram estimation
// module, and the liveness face graphic.
#include <cmath>
#include <cstring>

#include "authenticity/holo/HoloInternal.h"
#include "authenticity/holo/HoloPhoto.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Filters.h"
#include "procmgr/element_json.h"
#include "procmgr/field_names.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/record_memory.h"

using common::container::RclHolder;
using nlohmann::json;
using namespace holo;

namespace {

bool carriesResult(const TAuthenticityImageElement& e) { return e.ElementResult != 0 || e.ElementDiagnose != 0; }

// These types are reported under the liveness check alone; 55, for example, is the type that
// runPatchGeometry gives its record.
bool inHologramsCheck(uint16_t type) { return type != 41 && type != 44 && type != 53 && type != 54 && type != 55; }

// The list takes the address of the record and no copy, so one record can stand in both checks,
// and m_elements must not be resized while they are in use. Reserve comes first because the new
// slot is written straight away.
void addElement(TAuthenticityCheckResult& check, TAuthenticityImageElement* element) {
  check.Reserve(check.Count + 1);
  check.List[check.Count++] = element;
}

// A type-64 container whose buffer is the address of one of this module's
// objects.
TResultContainer pointerContainer(void* object) {
  // The length is that of an address, 8 bytes, and not that of the object. The receiver has to
  // know the type behind it, and the object must outlive every use of that address.
  TResultContainer c{};
  c.result_type = kByteArray;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(object);
  return c;
}

}  // namespace

// Both checks are filled from the same records, one of them is chosen and copied into m_results,
// and the caller gets the address of the module's own list, which it does not own.
int32_t CHoloPhoto::fillOutRes(TResultContainerList** output) {
  common::log::function_scope fs("HoloPhoto:fillOutRes");
  fs.log("Results count: {}", m_elements.size());
  TAuthenticityCheckResult holograms{kHologramsCheck, 0, 0, nullptr};
  TAuthenticityCheckResult liveness{kLivenessCheck, 0, 0, nullptr};
  int32_t logged = 0;
  for (TAuthenticityImageElement& e : m_elements) {
    if (!carriesResult(e)) continue;
    fs.log("Result indx {} ElementType: {}, ElememtRes: {}, ElementDiagnose: {}", logged++, +e.ElementType,
           +e.ElementResult, +e.ElementDiagnose);
    // A timed-out element gets its stored reference image here if it has none yet. This overload
    // passes an empty picture, so an Image already in the record stays.
    if (e.ElementDiagnose == kDiagnoseTimeOver) checkers_->attachElementImages(e.ElementID, e);
    if (inHologramsCheck(e.ElementType)) addElement(holograms, &e);
    addElement(liveness, &e);
  }
  if (holograms.Count != 0) holograms.UpdateResult();
  liveness.UpdateResult();
  const bool forceCapture = checkHologram_ && !m_makeDataForPackage.is_null() && !m_makeDataForPackage.empty() &&
                            packageForceCapture();
  // Liveness is reported when it was requested or the package holds data, but a forced capture
  // overrides both. With checkLiveness_ and forceCapture both true, the holograms check is
  // reported.
  TAuthenticityCheckResult& reported =
      !forceCapture && (checkLiveness_ || m_docLivenessPack.hasData()) ? liveness : holograms;

  TAuthenticityCheckList list{0, nullptr};
  list.Add(&reported);
  TResultContainer source{};
  source.result_type = kAuthenticity;
  source.buf_length = 8;
  source.buffer = reinterpret_cast<uint8_t*>(&list);
  TResultContainer copy{};
  // The copy must be made while list and the two checks are still intact, because their arrays are
  // released right after it.
  copyResultContainer(&source, 0, &copy);
  m_results.addOwned(copy);
  results::DeleteArray(list.List);
  holograms.Clear();
  liveness.Clear();

  if (m_comparePortrait && m_livenessGraphics && m_livenessGraphics->nFields >= 1) {
    TResultContainer graphics{};
    graphics.result_type = kGraphics;
    graphics.buf_length = 8;
    graphics.buffer = reinterpret_cast<uint8_t*>(m_livenessGraphics.get());
    // Unlike the copied check, the graphics go in by address and m_livenessGraphics stays their
    // owner. That is why makeFaceGraphics takes the kGraphics entry out before it replaces the
    // object.
    m_results.add(graphics);
  }
  if (output != nullptr) *output = &m_results.list();
  return 0;
}

// Hands the estimation module the addresses of the element's crop series (2669) and of its entry
// for the current frame (2670). Both are created in the package if missing, and both must stay in
// place until a 2653 call resets the module.
void CHoloPhoto::lendPackageToHoloEstim(int32_t element) {
  FrameSeries& series = m_docLivenessPack.holoAreas[element];
  RclHolder one;
  one.add(pointerContainer(&series));
  callModule(2669, &one.list(), nullptr, nullptr);
  json& entry = m_docLivenessPack.frameEntry(m_docLivenessPack.frameIndex())[std::to_string(element)];
  if (!entry.is_object()) entry = json::object();
  one.clear();
  one.add(pointerContainer(&entry));
  callModule(2670, &one.list(), nullptr, nullptr);
  m_holoEstimLentElement = element;
}

// The reset comes first because it drops whatever was lent before; lending ahead of it would be
// undone. Any nonzero answer from 2656 is returned as 1.
int32_t CHoloPhoto::initHoloEstim(RclHolder& holder, int32_t element) {
  callModule(2653, nullptr, nullptr, nullptr);
  m_holoEstimLentElement = -1;
  if (boolMember(m_makeDataForPackage, "holo")) lendPackageToHoloEstim(element);
  return callModule(2656, &holder.list(), nullptr, nullptr) != 0 ? 1 : 0;
}

int32_t CHoloPhoto::checkByHoloEstim(RclHolder& holder, int32_t element, TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto:checkByHoloEstim");
  record.ElementType = 5;
  // The series lent at the start serves the element on all frames, but the entry belongs to one
  // frame, so its address has to be passed again for the current one.
  if (boolMember(m_makeDataForPackage, "holo")) {
    json& entry = m_docLivenessPack.frameEntry(m_docLivenessPack.frameIndex())[std::to_string(element)];
    if (!entry.is_object()) entry = json::object();
    RclHolder one;
    one.add(pointerContainer(&entry));
    callModule(2670, &one.list(), nullptr, nullptr);
  }
  TResultContainerList* out = nullptr;
  callModule(2657, &holder.list(), nullptr, &out);
  if (out != nullptr) {
    fs.log("Have result from HoloEstim");
    const TAuthenticityCheckResult* check = rclhelp::getFirstAuthenticityCheck(out);
    if (check != nullptr && check->List != nullptr) {
      for (int32_t i = 0; i < check->Count; ++i) {
        const auto* e = static_cast<const TAuthenticityImageElement*>(check->List[i]);
        // A percentage or light index alone is enough to keep an element here. Several non-empty
        // elements are copied onto the same record in turn, so the last one counts.
        if (e != nullptr && (e->ElementResult != 0 || e->ElementDiagnose != 0 || e->PercentValue != 0 ||
                             e->LightIndex != 0)) {
          rclhelp::copyAuthenticityElement(*e, &record);
          record.ElementType = 5;
          fs.log("Color Hologram found on image");
          m_elementFinished[element] = true;
        } else {
          fs.log("Received result is empty - filter result");
        }
      }
    }
  } else if (lastFrame_) {
    fs.log("Last frame: finished by timeout");
    record.ElementResult = 0;
    record.ElementDiagnose = kDiagnoseTimeOver;
  }
  return 0;
}

// Leaves a single colour-change element: the one sharing the largest area with the portrait or, if
// none touches it, the one whose centre is nearest. With overlaps of 200 and 500 pixels the second
// stays; on a tie, the one met first stays.
void CHoloPhoto::filterColorChangeRects() {
  const HoloRect& p = m_portraitRect;
  if (m_elementKinds.size() <= 1 || static_cast<int64_t>(p.width) * p.height == 0) return;
  const int32_t cx = (p.width + 2 * p.x) / 2;
  const int32_t cy = (p.height + 2 * p.y) / 2;
  int32_t best = -1;
  int64_t bestArea = 0;
  int32_t nearest = -1;
  // The starting distance is also a limit: an element whose centre is two image widths away or
  // more is not chosen by distance.
  double nearestDist = 2.0 * m_whiteImage.cols;
  const cv::Rect portrait(p.x, p.y, p.width, p.height);
  for (const auto& [element, kind] : m_elementKinds) {
    if (kind != LivenessElementKind::HoloColorChange) continue;
    auto it = m_elementRects.find(element);
    const HoloRect r = it == m_elementRects.end() ? HoloRect{} : it->second;
    const cv::Rect overlap = cv::Rect(r.x, r.y, r.width, r.height) & portrait;
    const int64_t area = overlap.width > 0 && overlap.height > 0 ? static_cast<int64_t>(overlap.area()) : 0;
    if (area > bestArea) {
      best = element;
      bestArea = area;
    }
    const double dx = static_cast<double>((r.width + 2 * r.x) / 2 - cx);
    const double dy = static_cast<double>((r.height + 2 * r.y) / 2 - cy);
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < nearestDist) {
      nearest = element;
      nearestDist = d;
    }
  }
  const int32_t keep = best != -1 ? best : nearest;
  if (keep == -1) return;
  // The numbers are gathered first because erasing from m_elementKinds inside the loop over it
  // would invalidate the loop's iterator.
  std::vector<int32_t> removed;
  for (const auto& [element, kind] : m_elementKinds)
    if (kind == LivenessElementKind::HoloColorChange && element != keep) removed.push_back(element);
  if (removed.empty()) return;
  common::log::function_scope fs("HoloPhoto:filterColorChangeRects");
  for (int32_t element : removed) {
    m_elementRects.erase(element);
    if (!m_makeDataForPackage.is_null() && !m_makeDataForPackage.empty() && m_docLivenessPack.metadata.is_object()) {
      auto types = m_docLivenessPack.metadata.find("objectsType");
      if (types != m_docLivenessPack.metadata.end() && types->is_object()) types->erase(std::to_string(element));
    }
    fs.log("object # {} filtered", element);
    m_elementKinds.erase(element);
  }
}

void CHoloPhoto::makeFaceGraphics(const TRect& rect) {
  if (checkers_->mliBestFace.empty()) return;
  // The blur works in place, so it gets a clone and mliBestFace keeps its sharp pixels.
  cv::Mat image = checkers_->mliBestFace.clone();
  BlurAtReducedScale(image, 2.0, cv::Size(3, 3), cv::Point(-1, -1));
  TRawImageContainer raw = rawImageFromMat(image, 0, 0);
  std::shared_ptr<TDocGraphicsInfo> info(new TDocGraphicsInfo{0, nullptr}, FreeDocGraphicsInfo);
  info->pArrayFields = results::NewArray<TDocGraphicField>(1);
  TDocGraphicField& field = info->pArrayFields[0];
  field.FieldType = 210;
  field.FieldRect = rect;
  const std::string name = getGraphicFieldName(210);
  // strncpy writes no terminator when the name fills all 255 characters, so the last byte is set
  // by hand.
  std::strncpy(field.FieldName, name.c_str(), 255);
  field.FieldName[255] = '\0';
  field.image = raw;
  info->nFields = 1;
  // The results may still refer to the graphic being replaced.
  m_results.removeByType(kGraphics);
  m_livenessGraphics = std::move(info);
}
