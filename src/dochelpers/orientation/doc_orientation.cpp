// The final orientation of a page and the page-by-page correction of result
// lists.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <json/json.h>

#include "common/images/raw_image_geometry.h"
#include "common/log/function_scope.h"
#include "dochelpers/orientation/result_rotation.h"
#include "procmgr/document_descriptions.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/visual_field_records.h"

namespace {

// Decides which way a page has to be turned and applies turns to its stored results. The decision
// comes from the first source that can give one: the chosen document type, then the shape of the
// MRZ, then the first detected face. The list correction splits the results by page, takes one
// decision per page and turns that page's containers in place. Two separate helpers turn a JSON
// list of rectangles and give a page's results a half turn.
constexpr uint32_t kResultRawImage = 1;
constexpr uint32_t kResultMrzText = 3;
constexpr uint32_t kResultChosenCandidate = 9;
constexpr uint32_t kResultRawUncroppedImage = 16;
constexpr uint32_t kResultInputImageQuality = 30;
constexpr uint32_t kResultMrzPosition = 61;
constexpr uint32_t kResultDocumentPosition = 85;
constexpr uint32_t kResultFaceDetection = 97;
constexpr uint32_t kGlaresCheck = 0;  // IQC_ImageGlares

bool ParseJson(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // An empty indentation makes the writer put everything on one line.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// "document"."dOrientation" of a document type's description; 0 when the
// description is missing, is no JSON or lacks the member.
int32_t DescriptionOrientation(int32_t id) {
  std::string text;
  getDocumentDescriptionById(id, text);
  Json::Value description;
  if (!ParseJson(text, description) || !description.isObject()) return 0;
  // The const view matters: on a non-const value, operator[] would insert a missing member, while
  // here it yields a null value that the type check rejects.
  const Json::Value& document = std::as_const(description)["document"];
  if (!document.isObject()) return 0;
  const Json::Value& orientation = document["dOrientation"];
  return orientation.isInt() ? orientation.asInt() : 0;
}

int32_t OrientationFromFaceDetection(const TResultContainerList* page) {
  TAVRIN_FUNCTION_SCOPE_NAMED("OrientationFromFaceDetection()");
  const TResultContainer* container = TResultContainerList::Find(page, kResultFaceDetection);
  if (container == nullptr || container->buffer == nullptr) {
    fs_.log("no face container in RCL");
    return kTurnNone;
  }
  const auto* faces = reinterpret_cast<const TFaceDetectionResult*>(container->buffer);
  if (faces->Count <= 0 || faces->Res == nullptr) {
    fs_.log("no face candidates in container");
    return kTurnNone;
  }
  // Only the first face is consulted, whatever the count. A half turn passes through the exchange
  // below unchanged, because it is its own inverse.
  int32_t code = faces->Res[0].Orientation;
  // A face turned one way means the page must turn the other way.
  if (code == kTurnCounterClockwise) {
    code = kTurnClockwise;
  } else if (code == kTurnClockwise) {
    code = kTurnCounterClockwise;
  }
  fs_.log("orientation from FaceDetection: {}", TurnCodeDegrees(code));
  return code;
}

}  // namespace

int32_t GetFinalDocOrientation(const TResultContainerList* page) {
  TAVRIN_FUNCTION_SCOPE_NAMED("GetFinalDocOrientation()");
  const TResultContainer* candidate = nullptr;
  for (uint32_t i = 0; page != nullptr && page->List != nullptr && i < page->Count; ++i) {
    if (page->List[i].result_type == kResultChosenCandidate && page->List[i].buffer != nullptr) {
      candidate = &page->List[i];
      break;
    }
  }
  if (candidate != nullptr) {
    const int32_t id = reinterpret_cast<const TOneCandidate*>(candidate->buffer)->ID;
    // An ID of 0 falls through to the MRZ and the face. Any other ID settles the matter, even when
    // its description gives no orientation: the result is then kTurnNone and the later sources are
    // not asked.
    if (id != 0) {
      const int32_t degrees = DescriptionOrientation(id);
      const int32_t code = degrees == 90    ? kTurnClockwise
                           : degrees == 180 ? kTurnHalf
                           : degrees == 270 ? kTurnCounterClockwise
                                            : kTurnNone;
      fs_.log("found DocType; orientation {}", TurnCodeDegrees(code));
      return code;
    }
  }

  const TResultContainer* text = TResultContainerList::Find(page, kResultMrzText);
  const TResultContainer* position = TResultContainerList::Find(page, kResultMrzPosition);
  if (text != nullptr && text->buffer != nullptr &&
      reinterpret_cast<const TDocVisualExtendedInfo*>(text->buffer)->nFields >= 1 && position != nullptr &&
      position->buffer != nullptr) {
    const auto* mrz = reinterpret_cast<const TDocumentPosition*>(position->buffer);
    // Widened to 64 bits before subtracting, so that coordinates far apart cannot overflow.
    const int64_t dx = static_cast<int64_t>(mrz->LeftTop.x) - mrz->RightBottom.x;
    const int64_t dy = static_cast<int64_t>(mrz->LeftTop.y) - mrz->RightBottom.y;
    // Only the extent of the MRZ's diagonal counts, not its sign, so this branch never reports a
    // half or counter-clockwise turn. Corners (100, 900) and (1100, 1000) span 1000 by 100 and
    // give kTurnNone; a span of 100 by 1000, or an equal one, gives kTurnClockwise.
    const int32_t code = std::llabs(dx) > std::llabs(dy) ? kTurnNone : kTurnClockwise;
    fs_.log("found MRZ; orientation {}", TurnCodeDegrees(code));
    return code;
  }

  const int32_t code = OrientationFromFaceDetection(page);
  fs_.log("found FaceDetection; orientation {}", TurnCodeDegrees(code));
  return code;
}

void CorrectRclRotation(TResultContainerList* list) {
  CorrectRclRotation(list, [](const TResultContainer&) { return false; });
}

void CorrectRclRotation(TResultContainerList* list, const std::function<bool(const TResultContainer&)>& turnedBefore) {
  TAVRIN_FUNCTION_SCOPE_NAMED("CorrectRclRotation()");
  if (list == nullptr || list->List == nullptr) return;
  // The holders refer to the caller's records, so turning their buffers
  // turns the caller's results.
  common::container::RclHolder all;
  for (uint32_t i = 0; i < list->Count; ++i) all.add(list->List[i]);
  // Taken out before the split, so uncropped images are neither turned nor able to form a page of
  // their own. Only the working holder loses them; the loop above added the records from the
  // caller's list, which keeps its entries.
  all.removeByType(kResultRawUncroppedImage);
  const auto pages = common::container::splitRclByPages(all, common::container::getPageIndicesOfList(all.list()));
  fs_.log("number of pages in RCL: {}", pages.size());
  for (const auto& page : pages) {
    TResultContainerList& containers = page->list();
    uint32_t pageNumber = containers.Count > 0 ? containers.List[0].page_idx : 0;
    // The lowest page index is used for the log messages only.
    for (uint32_t i = 0; i < containers.Count; ++i) pageNumber = std::min(pageNumber, containers.List[i].page_idx);
    const TResultContainer* image = TResultContainerList::Find(&containers, kResultRawImage);
    const auto* raw = image == nullptr ? nullptr : reinterpret_cast<const TRawImageContainer*>(image->buffer);
    if (raw == nullptr || raw->bmi == nullptr) {
      fs_.log("page {}: no image", pageNumber);
      continue;
    }
    // A bitmap header may carry a negative height for rows stored top-down, hence the absolute
    // values.
    const int32_t width = std::abs(raw->bmi->bmiHeader.biWidth);
    const int32_t height = std::abs(raw->bmi->bmiHeader.biHeight);
    // The longer side goes first however the image lies: 1000 by 1400 and 1400 by 1000 both give
    // 1400 by 1000.
    const SIZE size{std::max(width, height), std::min(width, height)};
    // Decided once, before any container is turned, because the turns below change the MRZ
    // position that the decision may read.
    const int32_t code = GetFinalDocOrientation(&containers);
    fs_.log("page {}: orienation: {}", pageNumber, TurnCodeDegrees(code));
    if (code == kTurnNone) continue;
    for (uint32_t i = 0; i < containers.Count; ++i) {
      // Face results keep their original coordinates, and containers the caller reports as already
      // turned are left out so they do not turn twice.
      if (containers.List[i].result_type == kResultFaceDetection || turnedBefore(containers.List[i])) continue;
      RotateResultContainerCoordinates(&containers.List[i], code, size);
    }
  }
}

void RotateJsonRectList(TResultContainer* container, SIZE size) {
  if (container == nullptr || container->buffer == nullptr || container->buf_length == 0) return;
  const auto* bytes = reinterpret_cast<const char*>(container->buffer);
  // The length bounds the search for a terminator, so the buffer may hold its text with or without
  // one.
  const std::string text(bytes, strnlen(bytes, container->buf_length));
  Json::Value list;
  if (!ParseJson(text, list) || !list.isArray()) return;
  auto integer = [](const Json::Value& rect, const char* name) {
    const Json::Value& v = rect[name];
    return v.isInt() ? v.asInt() : 0;
  };
  for (Json::Value& element : list) {
    if (!element.isObject()) continue;
    // An element without a "rect" object is treated as having an empty one, so it leaves the loop
    // with a "rect" computed from zeros. The value is a copy, which keeps it independent of the
    // assignment to the element below.
    const Json::Value rect =
        std::as_const(element)["rect"].isObject() ? std::as_const(element)["rect"] : Json::Value(Json::objectValue);
    const int32_t x = integer(rect, "x"), y = integer(rect, "y");
    // RotateRect takes edges, while the JSON holds a corner and a size: x 10, y 20, width 30,
    // height 40 become 10, 20, 40, 60. The size is worked out again from the turned edges.
    TRect edges{x, y, x + integer(rect, "width"), y + integer(rect, "height")};
    RotateRect(&edges, kTurnCounterClockwise, size);
    Json::Value turned(Json::objectValue);
    turned["x"] = edges.left;
    turned["y"] = edges.top;
    turned["width"] = edges.right - edges.left;
    turned["height"] = edges.bottom - edges.top;
    element["rect"] = turned;
  }
  const std::string written = CompactJson(list);
  // The extra byte is zeroed by the trailing parentheses and ends the text, but buf_length below
  // does not count it.
  auto* replaced = new uint8_t[written.size() + 1]();
  std::memcpy(replaced, written.data(), written.size());
  // The container owns its buffer, so the old one is released here and the new one takes its
  // place. Pointers into the old buffer are invalid from now on.
  results::DeleteBytes(container->buffer);
  container->buffer = replaced;
  container->buf_length = static_cast<uint32_t>(written.size());
}

void TurnPageResults180(TResultContainerList* page, SIZE size) {
  if (page == nullptr || page->List == nullptr) return;
  for (uint32_t i = 0; i < page->Count; ++i) {
    TResultContainer& c = page->List[i];
    if (c.result_type == kResultRawImage && c.buf_length != 0 && c.buffer != nullptr) {
      common::images::RotateRawImage(reinterpret_cast<TRawImageContainer*>(c.buffer), 2);
    } else if (c.result_type == kResultDocumentPosition && c.buffer != nullptr) {
      auto* position = reinterpret_cast<TDocumentPosition*>(c.buffer);
      // After a half turn each corner takes the role of the one diagonally opposite, so the points
      // change places in pairs. The size parameter plays no part here; only the glare areas use
      // it.
      std::swap(position->LeftTop, position->RightBottom);
      std::swap(position->LeftBottom, position->RightTop);
    }
  }
  const TResultContainer* quality = TResultContainerList::Find(page, kResultInputImageQuality);
  if (quality == nullptr || quality->buffer == nullptr) return;
  const auto* checks = reinterpret_cast<const TImageQualityCheckList*>(quality->buffer);
  if (checks->List == nullptr) return;
  for (uint32_t i = 0; i < checks->Count; ++i) {
    TImageQualityCheck* check = checks->List[i];
    // Entries can be null and are passed over. Only the first glare check has its areas turned;
    // the other checks stay as they are.
    if (check == nullptr || check->type != kGlaresCheck) continue;
    RotateAreaList(check->areas, kTurnHalf, size);
    break;
  }
}
