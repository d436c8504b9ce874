/*
 * Decides whether a page element shows a changing picture by counting the frames in which a face
 * or an expected text is found in its area and the frames in which it is not. In the live path,
 * checkFrame cuts the area out of the page, updates the counters, lets confirmChange judge them
 * and can store the crop with its metadata in the package. checkPatch later replays such stored
 * crops with fresh counters and the same judgement. The counters live in a JSON state that the
 * caller of checkFrame must keep from frame to frame, while the best face so far is kept in the
 * checker itself.
 */
#include "authenticity/holo/MliChecker.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloElementChecks.h"
#include "authenticity/holo/HoloInternal.h"
#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Rectangles.h"
#include "dochelpers/masks/field_mask.h"
#include "procmgr/container_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/face_detection_records.h"
#include "results/records/visual_field_records.h"

using nlohmann::json;

namespace {

constexpr uint32_t kWhiteFront = 0x800000;
constexpr uint32_t kVisualText = 17;
constexpr uint32_t kMrzText = 3;

// A key that is not there yet reads as 0, so a new element needs no set-up of its counters.
int64_t counter(const json& state, const char* key) { return holo::intMember(state, key, 0); }

// A null meta means that nothing is recorded, so callers need no check of their own. A meta that
// is not an object is replaced by an empty one first, which drops its former value.
void setFlag(json* meta, const char* key, const json& value) {
  if (meta == nullptr) return;
  if (!meta->is_object()) *meta = json::object();
  (*meta)[key] = value;
}

// The first page image under White_Full, else White_Front, else the
// hologram light.
const TRawImageContainer* pageImage(const TResultContainerList* list) {
  if (list == nullptr) return nullptr;
  // The light is the outer loop, so a better light wins wherever it stands in the list; list order
  // decides only between images of the same light.
  for (uint32_t light : {holo::kWhiteFull, kWhiteFront, holo::kWhiteHolo}) {
    for (uint32_t i = 0; i < list->Count; ++i) {
      const TResultContainer& c = list->List[i];
      if (c.result_type == holo::kRawImage && c.light == light && c.buffer != nullptr)
        return reinterpret_cast<const TRawImageContainer*>(c.buffer);
    }
  }
  return nullptr;
}

// The height is compared with zero only, because a bitmap header may hold a negative height for
// top-down rows. Users of the height take its absolute value.
bool sizedRaw(const TRawImageContainer* raw) {
  return raw != nullptr && raw->bmi != nullptr && raw->bmi->bmiHeader.biWidth != 0 &&
         raw->bmi->bmiHeader.biHeight != 0;
}

// Only the first result of the type is considered. If its buffer is null the answer is null too,
// even when a later result has data.
const TDocVisualExtendedInfo* firstTextResult(const TResultContainerList* list, uint32_t type) {
  if (list == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == type)
      return reinterpret_cast<const TDocVisualExtendedInfo*>(list->List[i].buffer);
  return nullptr;
}

// Buf_Length bounds the search for the terminator, so a buffer without a closing zero is not read
// past its end.
std::string fieldText(const TDocVisualExtendedField& field) {
  if (field.Buf_Text == nullptr || field.Buf_Length <= 0) return std::string();
  return std::string(field.Buf_Text, strnlen(field.Buf_Text, static_cast<size_t>(field.Buf_Length)));
}

std::string twoDigits(int32_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Mirrors the rows top to bottom into a new image, leaving the input's pixels alone; an empty
// input gives an empty result.
cv::Mat flipped(const cv::Mat& image) {
  cv::Mat out;
  if (!image.empty()) cv::flip(image, out, 0);
  return out;
}

}  // namespace

// The canvas blocks are made by makeTextInput and belong to this object, so it must outlive the
// use of its holder's list.
MliTextInput::~MliTextInput() { FreeRawImageBlocks(canvas); }

// Brings a date to bare digits, day, month and two-digit year, so that a text read from the
// element can be compared with one from the document: 5 March 2027 becomes "050327". Without a
// mask the text stays as it is; a text that does not parse becomes empty, which checkText never
// counts as a match.
void CMLIChecker::normalizeMliDateText(std::string& text, const std::string& maskIn, int32_t lcid) {
  if (maskIn.empty() || text.empty()) return;
  std::string mask = maskIn;
  // The '^' characters leave both the text and the mask, so that the two still correspond when
  // they are parsed together.
  text.erase(std::remove(text.begin(), text.end(), '^'), text.end());
  mask.erase(std::remove(mask.begin(), mask.end(), '^'), mask.end());
  std::map<int32_t, std::string> functions;
  ParseMaskFunctionList(mask, functions);
  int32_t day = 0, month = 0, year = 0;
  bool filler = false, defaulted = false;
  if (dateutils::ParseDateWithMask(text, mask, day, month, year, filler, defaulted, lcid) != dateutils::kParseOk) {
    text.clear();
    return;
  }
  std::string out;
  // A mask of the year alone gives just the year digits. Otherwise a day or month of zero is left
  // out, so month 3 of 2027 without a day gives "0327".
  if (mask != "{YEAR}") {
    if (day != 0) out += twoDigits(day);
    if (month != 0) out += twoDigits(month);
  }
  std::string y = std::to_string(year);
  if (y.size() > 2) y = y.substr(y.size() - 2);
  text = out + y;
}

// Looks in the first MRZ result before the first visual one and stops at the first field of the
// type. That field decides even when its text ends up empty, so the visual result is then not
// tried. The return value is 0 in all cases; an empty text tells that nothing usable was found.
int32_t CMLIChecker::getMliExpectedText(const TResultContainerList* list, int32_t type, std::string& text) {
  text.clear();
  for (uint32_t resultType : {kMrzText, kVisualText}) {
    const TDocVisualExtendedInfo* info = firstTextResult(list, resultType);
    if (info == nullptr || info->pArrayFields == nullptr) continue;
    for (uint32_t i = 0; i < info->nFields; ++i) {
      const TDocVisualExtendedField& field = info->pArrayFields[i];
      if (field.wFieldType != type) continue;
      text = fieldText(field);
      // These types get the same digit form that checkText gives to its readings; without it the
      // substring comparison there would fail on separators.
      if (type == 3 || type == 5)
        normalizeMliDateText(text, field.FieldMask ? std::string(field.FieldMask) : std::string(), field.wLCID);
      if (text.find('?') != std::string::npos) text.clear();
      return 0;
    }
  }
  return 0;
}

// On success the area is a view into the page's pixels, not a copy, so whoever keeps it must clone
// it. A missing page returns -1 and leaves the result and diagnosis untouched, whereas an unusable
// rectangle or an area off the page also sets the "cannot run" diagnosis.
int32_t CMLIChecker::getElementArea(const TResultContainerList* list, const json& state, cv::Mat& area,
                                    TAuthenticityImageElement& record, json* meta) {
  common::log::function_scope fs("HoloPhoto::MLIChecker");
  record.ElementType = holo::kTypeMli;
  const TRawImageContainer* raw = pageImage(list);
  const cv::Mat page = raw != nullptr ? matFromRawImage(*raw) : cv::Mat();
  if (page.empty()) {
    fs.log("full page image not found");
    return -1;
  }
  // One resolution is needed, so the horizontal and vertical pixels per metre are averaged.
  const int32_t resolution = (raw->bmi->bmiHeader.biXPelsPerMeter + raw->bmi->bmiHeader.biYPelsPerMeter) / 2;
  const json& rel = holo::member(state, "relRect");
  cv::Rect r;
  Json::Value field(Json::objectValue);
  if (rel.is_string()) field["relRect"] = rel.get<std::string>();
  // An element whose rectangle cannot be read is not checked.
  if (!rel.is_string() || GetFieldRectFromRelRect(field, page.size(), resolution, r) != 0) {
    fs.log("element has no usable rectangle");
    record.ElementResult = 0;
    record.ElementDiagnose = holo::kDiagnoseCannotRun;
    return -1;
  }
  int32_t x = r.x, y = r.y, w = r.width, h = r.height;
  rclhelp::applyBindOffsetToRect(list, x, y, w, h, holo::toInt32(holo::member(state, "layer"), 0), 0.65f);
  // Recorded before the margin is added, since checkPatch rebuilds the record's Area from this
  // rectangle.
  setFlag(meta, "mliElemRect", json{{"x", x}, {"y", y}, {"width", w}, {"height", h}});
  // Equal left and right edges mean that the Area is not filled yet, so the first valid rectangle
  // stays. Rows are counted from the other edge: with 1000 page rows, y 200 and h 100 give top 700
  // and bottom 800.
  if (record.Area.left == record.Area.right) {
    const int32_t top = page.rows - y - h, bottom = page.rows - y;
    if (top >= 0 && bottom > 0 && x >= 0 && x + w > 0) record.Area = TRect{x, top, x + w, bottom};
  }
  const int32_t number = holo::toInt32(holo::member(state, "number"), 0);
  record.ElementID = static_cast<uint16_t>(number);
  // Adds a margin of a quarter of the shorter side, about half of it on either side. For 100 x 60
  // the margin q is 15: the corner moves by 7 and the size becomes 115 x 75, then the width is cut
  // to 112, a multiple of 4. Clipping to the page comes afterwards and can still give another
  // width.
  const int32_t q = std::min(w, h) / 4;
  x -= q / 2;
  y -= q / 2;
  w += q;
  h += q;
  w -= w % 4;
  cv::Rect widened = (w <= 0 || h <= 0) ? cv::Rect() : (cv::Rect(x, y, w, h) & cv::Rect(0, 0, page.cols, page.rows));
  // An empty area (the element lies off the page) is reported as a check that
  // cannot run instead of handing an empty image to face and text detection.
  if (widened.width <= 0 || widened.height <= 0) {
    fs.log("element area lies outside the page");
    record.ElementResult = 0;
    record.ElementDiagnose = holo::kDiagnoseCannotRun;
    return -1;
  }
  fs.log("Run check for element# {}", number);
  area = page(widened);
  return 0;
}

// Counts the frame as one with or without a face and keeps the most probable face. Sets improved
// only when this frame beats the best probability so far, and never clears it, so the caller must
// pass it in as false.
void CMLIChecker::checkFace(const cv::Mat& area, json& state, json* meta, bool& improved, bool flip) {
  common::log::function_scope fs("HoloPhoto::MLIChecker");
  int64_t f = counter(state, "framesWithFace");
  int64_t n = counter(state, "framesWithoutFace");
  // The same strict comparison as in confirmChange: once the face part is fulfilled, more
  // detection cannot change the outcome and is saved.
  if (f > minFaceFrames && n > minFaceFrames) {
    fs.log("Face presence/absence already confirmed");
    return;
  }
  if (area.empty()) return;
  cv::Mat image;
  // A crop whose longer side is under 320 pixels is doubled, so 200 x 150 becomes 400 x 300. Both
  // branches produce a separate image, which matters because the flip below works in place and the
  // area may be a view into the page.
  if (std::max(area.cols, area.rows) >= 320)
    image = area.clone();
  else
    cv::resize(area, image, cv::Size(area.cols * 2, area.rows * 2), 0, 0, cv::INTER_LINEAR);
  // Crops from the package are stored upside down by checkFrame, so checkPatch asks for this flip
  // to turn them upright again.
  if (flip) cv::flip(image, image, 0);
  // The raw image, its container and the list refer to each other by address and live on the
  // stack, so they are valid only during this call. The image blocks are released at the end of
  // the method.
  TRawImageContainer raw = rawImageFromMat(image, 0, 0);
  TResultContainer c{};
  c.result_type = holo::kRawImage;
  c.light = holo::kWhiteFull;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(&raw);
  TResultContainerList input{1, &c};
  TResultContainerList* out = nullptr;
  call_(flip ? 402 : 401, &input, nullptr, &out);
  const TFaceDetectionItem* face = nullptr;
  bool container = false;
  if (out != nullptr) {
    for (uint32_t i = 0; i < out->Count; ++i) {
      // Only the first face detection container counts, and of it only the first face.
      if (out->List[i].result_type != holo::kFaceDetection) continue;
      container = true;
      const auto* result = reinterpret_cast<const TFaceDetectionResult*>(out->List[i].buffer);
      if (result != nullptr && result->Count > 0 && result->Res != nullptr) face = &result->Res[0];
      break;
    }
  }
  if (container && face != nullptr && face->Probability > faceThreshold) {
    ++f;
    setFlag(meta, "mliFaceFound", true);
    setFlag(meta, "mliFaceProb", face->Probability);
    fs.log("Face detection probability: {}", face->Probability);
    // bestProbability_ belongs to the checker and not to the state, so it carries over from one
    // call to the next, whichever element is checked.
    if (static_cast<float>(face->Probability) > bestProbability_) {
      int32_t x = face->FaceRect.left, y = face->FaceRect.top;
      int32_t w = face->FaceRect.right - face->FaceRect.left, h = face->FaceRect.bottom - face->FaceRect.top;
      // Enlarges the face box by half around its centre: a width of 100 becomes 150 with x moved
      // left by 25. The box can then reach over the image edge, hence the clipping.
      const int32_t dw = static_cast<int32_t>(w * 0.5), dh = static_cast<int32_t>(h * 0.5);
      x -= dw / 2;
      w += dw;
      y -= dh / 2;
      h += dh;
      const cv::Rect clip = (w <= 0 || h <= 0 || image.empty())
                                ? cv::Rect()
                                : (cv::Rect(x, y, w, h) & cv::Rect(0, 0, image.cols, image.rows));
      if (clip.width > 0 && clip.height > 0) bestFace_ = image(clip).clone();
      bestProbability_ = static_cast<float>(face->Probability);
      improved = true;
    }
  } else if (f != 0) {
    // Misses count only after a face has been seen once, so frames before the first appearance
    // prove nothing. No container, no face and a probability not above the threshold are all
    // misses.
    ++n;
  }
  FreeRawImageBlocks(raw);
  state["framesWithFace"] = f;
  state["framesWithoutFace"] = n;
}

// Runs text recognition once per expected text and counts the outcomes. The counters move per
// text, not per frame, so two matching texts in one frame add 2. Returns -1 only for a null or
// empty list.
int32_t CMLIChecker::checkText(const TResultContainerList* list, const std::map<int32_t, std::string>& texts,
                               json& state, json* meta) {
  common::log::function_scope fs("HoloPhoto::MLIChecker");
  if (list == nullptr || list->Count == 0) return -1;
  int64_t t = counter(state, "framesWithText");
  int64_t w = counter(state, "framesWithoutText");
  for (const auto& [key, expected] : texts) {
    // The map key is the field number plus 10, so key 13 asks for number 3.
    const std::string params =
        json{{"numberFilter", key - 10}, {"statusFilter", 7}, {"withMLI", true}}.dump();
    TResultContainerList* out = nullptr;
    // A failed call tells nothing about the text, so it raises neither counter.
    if (call_(321, list, params.c_str(), &out) != 0 || out == nullptr) continue;
    const TDocVisualExtendedInfo* info = firstTextResult(out, kVisualText);
    if (info == nullptr || info->nFields == 0 || info->pArrayFields == nullptr) {
      fs.log("MLI field OCR result: null");
      ++w;
      continue;
    }
    const TDocVisualExtendedField& field = info->pArrayFields[0];
    if (field.StringsCount == 0 || field.Buf_Text == nullptr) {
      fs.log("MLI field OCR result: null");
      // A field without text counts as absence only after a matching text has been seen, while a
      // result without any field counts at once.
      if (t != 0) ++w;
      continue;
    }
    std::string text = fieldText(field);
    fs.log("MLI field OCR result: {}", text);
    // Set for a field with text even before it is compared, because checkFrame uses it to discard
    // a face found in the same frame.
    if (holo::boolMember(state, "hasPortrait")) state["ignoreFaceResult"] = true;
    const uint16_t type = field.wFieldType;
    if (type == 3 || type == 5 || type == 667 || type == 668)
      normalizeMliDateText(text, field.FieldMask ? std::string(field.FieldMask) : std::string(), field.wLCID);
    // The reading has to be a part of the expected text, so "0327" matches "050327". Empty strings
    // are refused first, since an empty reading would be found in any text. A wrong reading raises
    // neither counter.
    if (text.find('?') != std::string::npos || text.empty() || expected.empty() ||
        expected.find(text) == std::string::npos) {
      fs.log("Invalid text in result");
      continue;
    }
    ++t;
    setFlag(meta, "mliTextFound", true);
  }
  state["framesWithText"] = t;
  state["framesWithoutText"] = w;
  return 0;
}

// Writes to the record only on success. Otherwise the record keeps its values, so an earlier
// confirmation is not taken back by a later frame.
void CMLIChecker::confirmChange(const json& state, TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto::MLIChecker");
  const bool hasPortrait = holo::boolMember(state, "hasPortrait");
  const bool hasText = holo::boolMember(state, "hasText");
  const int64_t f = counter(state, "framesWithFace"), n = counter(state, "framesWithoutFace");
  const int64_t t = counter(state, "framesWithText"), w = counter(state, "framesWithoutText");
  // A part that the element does not have counts as fulfilled. The face counters must exceed their
  // minimum while the text counters need only reach theirs: with both minimums at 2, a face needs
  // 3 frames of each kind and a text needs a count of 2.
  const bool faceOk = (f > minFaceFrames && n > minFaceFrames) || !hasPortrait;
  const bool textOk = (t >= minTextFrames && w >= minTextFrames) || !hasText;
  if (faceOk && textOk) {
    if (hasPortrait) fs.log("Portrait change confirmed! Face presence/absence: {} / {}", f, n);
    if (hasText) fs.log("Text change confirmed! Text presence/absence: {} / {}", t, w);
    record.ElementResult = 1;
    record.ElementDiagnose = holo::kDiagnoseOk;
    return;
  }
  if (hasPortrait) fs.log("Face presence/absence: {}, {},  Wait next frame", f, n);
  if (hasText) fs.log("Text presence/absence: {}, {},  Wait next frame", t, w);
}

// Handles one live frame: area, face, text, verdict, then pictures for the record. The order
// matters, because the text check may undo the face count and the verdict must see the corrected
// counters. Returns -1 when there is no usable area, before any counter is touched.
int32_t CMLIChecker::checkFrame(const TResultContainerList* list, json& state,
                                const std::map<int32_t, std::string>& texts, TAuthenticityImageElement& record,
                                bool lastFrame, const json& flags, DocLivenessPack& pack) {
  common::log::function_scope fs("HoloPhoto::MLIChecker");
  const int32_t number = holo::toInt32(holo::member(state, "number"), 0);
  const bool mli = holo::boolMember(flags, "mli");
  // Stays null without the "mli" flag; the metadata writes below then do nothing.
  json* meta = nullptr;
  if (mli) {
    json& frame = pack.frameEntry(pack.frameIndex());
    meta = &frame[std::to_string(number)];
    setFlag(meta, "mliElemID", number);
  }
  cv::Mat area;
  if (getElementArea(list, state, area, record, meta) != 0) return -1;
  fs.log("Input area size: {} x {}", area.cols, area.rows);
  // Kept so that the face result of this frame can be undone if text turns up in the same area.
  const json facesBefore = holo::member(state, "framesWithFace");
  const json missesBefore = holo::member(state, "framesWithoutFace");
  const int64_t f0 = counter(state, "framesWithFace");
  bool improved = false;
  if (holo::boolMember(state, "hasPortrait"))
    checkFace(area, state, meta, improved, false);
  else
    setFlag(meta, "mliFaceCheckDisabled", true);
  if (holo::boolMember(state, "hasText")) {
    if (!texts.empty()) {
      // checkText only ever sets this flag, so it must be cleared here or one frame with text
      // would discard the faces of later frames.
      state["ignoreFaceResult"] = false;
      checkText(list, texts, state, meta);
      if (holo::boolMember(state, "ignoreFaceResult") && counter(state, "framesWithFace") > f0) {
        fs.log("Text and face found together. Ignore face");
        // Puts both counters back as they were before this frame. On the first frame the keys did
        // not exist, and 0 takes the place of null.
        state["framesWithFace"] = facesBefore.is_null() ? json(0) : facesBefore;
        state["framesWithoutFace"] = missesBefore.is_null() ? json(0) : missesBefore;
      }
    } else {
      fs.log("Text fields for mli not found");
      // Stays in the state, so the text part is dropped for the following frames as well and
      // confirmChange no longer waits for it.
      state["hasText"] = false;
      setFlag(meta, "mliTextCheckDisabled", true);
    }
  } else {
    setFlag(meta, "mliTextCheckDisabled", true);
  }
  confirmChange(state, record);
  // Stored with its rows reversed, which checkPatch relies on when it passes flip to checkFace.
  // The element number was put into the record by getElementArea.
  if (mli) pack.addMliFrame(record.ElementID, flipped(area));
  if (record.ElementResult == 1) setFlag(meta, "mliElementCheckFinished", true);
  // The reference picture is taken at the first counted face, on the last frame if there is none
  // yet, and again whenever a better face appears. The clone detaches it from the page's pixels.
  if ((counter(state, "framesWithFace") == 1 && !record.HasEtalonImage()) || (lastFrame && !record.HasEtalonImage()) ||
      improved)
    record.SetEtalonImage(area.clone(), 0);
  if (holo::boolMember(state, "hasText") && !texts.empty()) {
    if (!record.HasImage()) {
      // The return below skips only the timeout step, and the last frame never takes it, so the
      // timeout is still applied there.
      if (counter(state, "framesWithText") == 1 || lastFrame)
        record.SetImage(area.clone(), 0);
      else
        return 0;
    }
  } else {
    // Without a text to wait for, the picture is replaced on each frame and ends up showing the
    // latest one.
    record.SetImage(area.clone(), 0);
  }
  if (lastFrame && record.ElementResult != 1) {
    fs.log("Last frame: finished by timeout");
    record.ElementResult = 0;
    record.ElementDiagnose = holo::kDiagnoseTimeOver;
  }
  return 0;
}

// Places the crop on a black canvas of page size, so that text recognition gets an image laid out
// like a page, and adds the list's other results by reference. The list must therefore outlive
// out.
void CMLIChecker::makeTextInput(const TResultContainerList* list, const cv::Mat& area, const json& meta,
                                MliTextInput& out) {
  // Cleared before any early return, so an empty holder is the sign of failure that checkPatch
  // looks for.
  out.holder.clear();
  if (list == nullptr || area.empty()) return;
  std::vector<TResultContainer*> others;
  const TRawImageContainer* page = nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    TResultContainer& c = list->List[i];
    if (c.result_type != holo::kRawImage) {
      others.push_back(&c);
      continue;
    }
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    // The first raw image with a size gives the page's dimensions and resolution; raw images
    // themselves are not passed on.
    if (page == nullptr && sizedRaw(raw)) page = raw;
  }
  if (page == nullptr) return;
  const int32_t width = page->bmi->bmiHeader.biWidth;
  const int32_t height = std::abs(page->bmi->bmiHeader.biHeight);
  const json& rect = holo::member(meta, "mliElemRect");
  if (!rect.is_object() || rect.empty() || width <= 0 || height <= 0) return;
  // A corner beyond the page is moved back until the area ends before the
  // page's edge (not below 0); a negative corner stays and is refused. The
  // corner comes with the package: the sums are taken in 64 bits.
  const auto pullInside = [](int32_t corner, int32_t size, int32_t limit) {
    // With a limit of 1000 and a size of 100, a corner at 950 moves back to 899 and the area ends
    // at 999. A size larger than the limit gives corner 0 and is refused by the check below.
    if (corner <= 0) return corner;
    const int64_t last = static_cast<int64_t>(limit) - size - 1;
    return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(corner, last)));
  };
  const int32_t x = pullInside(holo::toInt32(holo::member(rect, "x"), 0), area.cols, width);
  const int32_t y = pullInside(holo::toInt32(holo::member(rect, "y"), 0), area.rows, height);
  // The crop must fit the canvas and have its pixel type, because copyTo can fill the canvas
  // region only when size and type agree.
  if (x < 0 || y < 0 || static_cast<int64_t>(x) + area.cols > width || static_cast<int64_t>(y) + area.rows > height ||
      area.type() != CV_8UC3)
    return;
  cv::Mat canvas(height, width, CV_8UC3, cv::Scalar::all(0));
  area.copyTo(canvas(cv::Rect(x, y, area.cols, area.rows)));
  // Releases the canvas of an earlier call, so one input object can be filled again without a
  // leak.
  FreeRawImageBlocks(out.canvas);
  out.canvas = rawImageFromMat(canvas, page->bmi->bmiHeader.biXPelsPerMeter, page->bmi->bmiHeader.biYPelsPerMeter);
  TResultContainer c{};
  c.result_type = holo::kRawImage;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(&out.canvas);
  out.holder.add(c);
  out.holder.addReferences(others);
}

// Replays the stored crops of one element, starting from empty counters. Returns -1 when the input
// cannot be used; an element that is merely not confirmed gives 0 with the "time over" diagnosis
// in the record.
int32_t CMLIChecker::checkPatch(const TResultContainerList* list, const FrameSeries& frames, int32_t element,
                                const std::map<int32_t, std::string>& texts, const json& framesMeta,
                                TAuthenticityImageElement& record) {
  common::log::function_scope fs("CMLIChecker::checkPatch");
  if (frames.empty() || framesMeta.is_null() || ((framesMeta.is_object() || framesMeta.is_array()) &&
                                                 framesMeta.empty())) {
    fs.log("Invalid input data");
    return -1;
  }
  record.ElementType = holo::kTypeMli;
  // The first and last crops become the record's pictures; with a single frame both are the same.
  const cv::Mat ends[2] = {frames.begin()->second, frames.rbegin()->second};
  // One frame cannot show both presence and absence, so there is no change to confirm.
  if (frames.size() == 1) {
    fs.log("the only element in patch. Fill error result");
    record.ElementResult = 0;
    record.ElementDiagnose = holo::kDiagnoseTimeOver;
    matToRawImageFlipped(record, ends, 2);
    return 0;
  }
  fs.log("Frames count in patch MLI: {}", frames.size());
  json state = json::object();
  bool first = true;
  for (const auto& [index, image] : frames) {
    const std::string key = std::to_string(index);
    if (!framesMeta.is_object() || !framesMeta.contains(key)) {
      fs.log("Metadata for frame {} not found", index);
      // A skipped frame also uses up the first place, so the Area is then not taken from a later
      // frame.
      first = false;
      continue;
    }
    const json& meta = holo::member(framesMeta[key], std::to_string(element).c_str());
    // The check runs unless the metadata switched it off. Once a frame has asked for it,
    // hasPortrait stays set for the rest of the replay, and hasText below works the same way.
    if (!(meta.is_object() && meta.contains("mliFaceCheckDisabled"))) {
      state["hasPortrait"] = true;
      bool improved = false;
      checkFace(image, state, nullptr, improved, true);
    }
    if (!(meta.is_object() && meta.contains("mliTextCheckDisabled"))) {
      state["hasText"] = true;
      MliTextInput input;
      makeTextInput(list, image, meta, input);
      // One frame without usable page data or rectangle ends the whole check, not just this frame.
      if (input.holder.list().Count == 0) {
        fs.log("Can't create data for Imseg");
        return -1;
      }
      checkText(&input.holder.list(), texts, state, nullptr);
    }
    // Rebuilds the Area from the first frame's rectangle, counting rows from the other edge as
    // getElementArea does: 1000 rows, y 200 and h 100 give 700 to 800. A top below 0 is raised to
    // 0.
    if (first && meta.is_object() && meta.contains("mliElemRect")) {
      const json& r = meta["mliElemRect"];
      int32_t rows = 0;
      if (list != nullptr)
        for (uint32_t i = 0; i < list->Count; ++i) {
          const TResultContainer& c = list->List[i];
          const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
          if (c.result_type == holo::kRawImage && sizedRaw(raw)) {
            rows = std::abs(raw->bmi->bmiHeader.biHeight);
            break;
          }
        }
      const int32_t x = holo::toInt32(holo::member(r, "x"), 0), y = holo::toInt32(holo::member(r, "y"), 0);
      const int32_t w = holo::toInt32(holo::member(r, "width"), 0), h = holo::toInt32(holo::member(r, "height"), 0);
      // The rectangle comes with the package: its edges are summed in 64
      // bits, and an area whose edges leave the 32-bit range is not taken.
      const int64_t top = std::max<int64_t>(static_cast<int64_t>(rows) - y - h, 0), bottom = top + h;
      const int64_t right = static_cast<int64_t>(x) + w;
      if (top >= 0 && bottom > 0 && x >= 0 && right > 0 && top <= INT32_MAX && bottom <= INT32_MAX &&
          right <= INT32_MAX)
        record.Area = TRect{x, static_cast<int32_t>(top), static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
    }
    first = false;
    // Judged after each frame, and a confirmation holds while the remaining frames are still
    // counted.
    confirmChange(state, record);
  }
  matToRawImageFlipped(record, ends, 2);
  // The diagnosis tells whether confirmChange succeeded, so the record must not come in with
  // kDiagnoseOk already set.
  if (record.ElementDiagnose != holo::kDiagnoseOk) {
    record.ElementResult = 0;
    record.ElementDiagnose = holo::kDiagnoseTimeOver;
  }
  return 0;
}
