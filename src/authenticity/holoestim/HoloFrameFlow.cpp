// One video frame of the document: the start of a document's detection, the
// hologram areas of its description, the frame image, the binding offset,
// the viewing-angle coverage and the per-area steps; and the end of the
// detection.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holoestim/HoloEstimation.h"
#include "authenticity/holoestim/JsonNumbers.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "dochelpers/imageops/Geometry.h"
#include "procmgr/container_helpers.h"
#include "procmgr/json_utils.h"
#include "results/raw_image.h"
#include "results/records/bind_records.h"
#include "results/records/document_position_records.h"

namespace choloestimation {

namespace {

using common::container::RclHolder;

constexpr uint32_t kRawImageType = 1;
constexpr uint32_t kBindResultType = 70;
constexpr uint32_t kDocumentPositionType = 85;
constexpr int32_t kPortraitField = 201;
constexpr int32_t kHologramField = 209;

// The JSON value the steps may write into, or null.
nlohmann::json* writable(nlohmann::json* value) {
  if (value == nullptr) return nullptr;
  // A JSON null becomes an empty object, so the first write into a fresh value has a place to go.
  // An array, number or string is left untouched and gives a null pointer, and the callers then
  // skip their output.
  if (value->is_null()) *value = nlohmann::json::object();
  return value->is_object() ? value : nullptr;
}

void writeRect(nlohmann::json& target, const char* key, const cv::Rect& r) {
  target[key] = nlohmann::json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

// Centre of a description rectangle in millimetres, truncated. The edges are
// summed in 64 bits: two edges near the 32-bit limit would overflow.
cv::Point centreMm(const int32_t q[4]) {
  // The mean of two edges divided by 1000000 is the sum divided by 2000000: edges of 10000000 and
  // 30000000 give 20 mm.
  return cv::Point(static_cast<int32_t>((static_cast<int64_t>(q[0]) + q[2]) / 2000000),
                   static_cast<int32_t>((static_cast<int64_t>(q[1]) + q[3]) / 2000000));
}

std::string textOf(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

// int(v * r) for the float edge v (metres) and resolution r, in float as
// the description's units are, kept in range.
int32_t scaled(float v, float r) {
  const float p = v * r;
  // The range is limited before the cast because converting a float that does not fit an int32_t
  // is undefined. The cast cuts the fraction: 0.25 m at 5001 pixels per metre is 1250.25 and gives
  // 1250.
  if (!std::isfinite(p)) return 0;
  const float limit = static_cast<float>(kCoordinateLimit);
  return static_cast<int32_t>(std::clamp(p, -limit, limit));
}

}  // namespace

// Collects the areas in a local list and moves it to areas_ only at the end, so a non-zero answer
// leaves the member state as it was. The answer is -1 without graphicRects or with too many areas,
// and 104 when no usable hologram field is found. The description must be an object, which
// processFrame checks before the call.
int32_t CHoloEstimation::setJsonData(const Json::Value& description) {
  const Json::Value& document = description["document"];
  const Json::Value& rects = document.isObject() ? document["graphicRects"] : Json::Value::nullSingleton();
  if (rects.isNull()) return -1;
  std::vector<HoloAreaRecord> found;
  int32_t portrait[4] = {0, 0, 0, 0};
  if (rects.isArray() || rects.isObject()) {
    for (const Json::Value& entry : rects) {
      if (!entry.isObject()) continue;
      const int32_t type = rclhelp::jsonToInt32(entry["fieldType"]);
      if (type == kPortraitField) {
        StringUtils::ParseIntQuad(textOf(entry["relRect"]), portrait);
      } else if (type == kHologramField) {
        HoloAreaRecord area;
        StringUtils::ParseIntQuad(textOf(entry["relRect"]), area.relRect);
        // A right or upper edge of 0 marks the entry as unusable. The rectangle starts as four
        // zeros, so text that fills in nothing is dropped here too.
        if (area.relRect[2] == 0 || area.relRect[3] == 0) continue;
        area.fieldType = kHologramField;
        area.number = rclhelp::jsonToInt32(entry["number"]);
        found.push_back(area);
      }
    }
  }
  // With several areas and a portrait, only the area nearest the portrait's centre is kept. For a
  // portrait centre of (20, 30), area centres of (23, 34) and (60, 30) lie 5 and 40 mm away, so
  // the first stays. A portrait with a left or right edge of 0 counts as absent, and all areas
  // stay.
  if (found.size() >= 2 && portrait[0] != 0 && portrait[2] != 0) {
    const cv::Point p = centreMm(portrait);
    double best = 10000.0;
    int64_t bestIndex = -1;
    for (size_t i = 0; i < found.size(); ++i) {
      const cv::Point c = centreMm(found[i].relRect);
      const double dx = static_cast<double>(c.x) - p.x;
      const double dy = static_cast<double>(c.y) - p.y;
      const double d = std::sqrt(dx * dx + dy * dy);
      // The strict comparison lets the earlier area win a tie. Centres of 32-bit edges lie within
      // about 2147 mm of zero, so a distance stays below the starting 10000 and one area is found.
      if (d < best) {
        best = d;
        bestIndex = static_cast<int64_t>(i);
      }
    }
    if (bestIndex >= 0) found = {found[static_cast<size_t>(bestIndex)]};
  }
  if (found.empty()) return 104;
  // The limit is checked after the choice by portrait: 60 areas are reduced to one and accepted
  // when a portrait is given, but answer -1 without it.
  if (found.size() > static_cast<size_t>(kMaxHoloAreas)) return -1;
  hologramFieldPresent_ = true;
  areas_ = std::move(found);
  return 0;
}

// Builds one record and one state per area, so that index i means the same area in areas_,
// records_, states_ and check_.List. Every record starts undecided, with result 2 and diagnosis 0.
int32_t CHoloEstimation::setupElements() {
  frameCounter_ = 0;
  missingFieldCounter_ = 0;
  freeRecords();
  check_.Clear();
  check_.Type = kHologramCheckType;
  const size_t n = areas_.size();
  if (n == 0) return -1;
  records_.assign(n, TAuthenticityImageElement{});
  states_.assign(n, HoloElementState{});
  check_.Reserve(static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    TAuthenticityImageElement& r = records_[i];
    r.ElementResult = 2;
    r.ElementDiagnose = 0;
    r.ElementType = 0;
    r.PercentValue = 0;
    r.LightIndex = 0;
    // The check points into records_ and has no elements of its own, so records_ must not grow or
    // be reassigned while check_.List is in use.
    check_.List[i] = &r;
  }
  check_.Count = static_cast<int32_t>(n);
  check_.Result = 2;
  if (!coverage_.create()) return -2;
  return 0;
}

int32_t CHoloEstimation::getFrameImage(RclHolder& holder) {
  // The white lights, then the hologram mode's white light that the
  // hologram and liveness module asks for on its video frames.
  static const uint32_t kLights[] = {6, 2, 4, 0x800000, 32, 0x4000006};
  const TRawImageContainer* raw = nullptr;
  // The order of the lights is their priority. The first container that has a buffer is final: if
  // its header is then refused, the answer is -1 and no later light is tried.
  for (uint32_t light : kLights) {
    for (TResultContainer* c : holder.findByTypeAndLight(kRawImageType, light)) {
      if (c->buffer == nullptr) continue;
      raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
      break;
    }
    if (raw != nullptr) break;
  }
  if (raw == nullptr || raw->bmi == nullptr || raw->bits == nullptr) return -1;
  const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
  // Only whole-byte pixels of 8, 16, 24 or 32 bits pass. A negative height, which marks top-down
  // rows in a bitmap header, is refused, because the area steps count y from the bottom row.
  if (h.biBitCount < 8 || h.biBitCount > 32 || h.biBitCount % 8 != 0 || h.biWidth <= 0 || h.biHeight <= 0) return -1;
  const int channels = h.biBitCount / 8;
  // The records' one row rule, so an image size of unpadded rows is not
  // read past.
  const size_t step = RawImageRowStep(h);
  if (step == 0) return -1;
  // The view only borrows the caller's pixels; the copy into frame_ is what lets the frame be used
  // independently of the input list.
  const cv::Mat view(h.biHeight, h.biWidth, CV_8UC(channels), raw->bits, step);
  view.copyTo(frame_);
  if (frame_.empty()) return -1;
  // The resolution is the mean of both axes, summed in 64 bits to avoid overflow: 11800 and 11820
  // give 11810. A result of 0 or less is refused by processFrame.
  const int64_t r = (static_cast<int64_t>(h.biXPelsPerMeter) + h.biYPelsPerMeter) / 2;
  resolution_ = static_cast<int32_t>(std::clamp<int64_t>(r, std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max()));
  return 0;
}

void CHoloEstimation::readBindOffset(RclHolder& holder) {
  // The offset is cleared for each frame, so a frame without a bind result of at least 0.7
  // probability uses the areas exactly as described. The first bind container with a buffer
  // decides alone, even when its probability is too low.
  bindOffset_ = cv::Point(0, 0);
  for (TResultContainer* c : holder.findByType(kBindResultType)) {
    // A bind result's buffer is its record whatever its length.
    if (c->buffer == nullptr) continue;
    const auto* bind = reinterpret_cast<const TBindResult*>(c->buffer);
    if (bind->nLayers > 0 && bind->pArrayResults != nullptr) {
      const TBindLayer& layer = bind->pArrayResults[0];
      if (layer.countPosition > 0 && layer.position != nullptr && layer.position[0].probability >= 0.7f)
        bindOffset_ = cv::Point(limitCoordinate(layer.shiftX), limitCoordinate(layer.shiftY));
    }
    return;
  }
}

// Only the first position container with a buffer is used. When there is none, or its pose gives
// no angles, coveragePercent_ keeps its earlier value and the frame is still compared.
int32_t CHoloEstimation::updateViewCoverage(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kDocumentPositionType)) {
    if (c->buffer == nullptr) continue;
    const TDocumentPosition p = readDocumentPosition(c->buffer, c->buf_length);
    const cv::Point2d points[4] = {{static_cast<double>(p.LeftBottom.x), static_cast<double>(p.LeftBottom.y)},
                                   {static_cast<double>(p.RightBottom.x), static_cast<double>(p.RightBottom.y)},
                                   {static_cast<double>(p.RightTop.x), static_cast<double>(p.RightTop.y)},
                                   {static_cast<double>(p.LeftTop.x), static_cast<double>(p.LeftTop.y)}};
    ViewAngles angles;
    // An unsolvable pose or an undefined azimuth says nothing about the views.
    if (!estimateViewAngles(cv::Size(p.Width, p.Height), poseImageSize_, points, angles)) return 0;
    // Four times the arctangent of 1 is pi, so this factor turns radians into degrees: a tilt of
    // 0.5 becomes about 28.6.
    const double toDegrees = 180.0 / (4.0 * std::atan(1.0));
    coveragePercent_ = coverage_.markViewCell(static_cast<float>(angles.tilt * toDegrees),
                                              static_cast<float>(angles.azimuth * toDegrees));
    return 0;
  }
  return 0;
}

// The first frame sets up the document; each frame then goes through offset, image, coverage, area
// steps and publication. An answer of 0 with a null output means that no result is ready yet,
// while a list means the analysis is finished and the next frame starts a new document.
int32_t CHoloEstimation::processFrame(const TResultContainerList* input, const char* text,
                                      TResultContainerList** output) {
  if (input == nullptr) return -1;
  // The hologram and liveness module sends a document's first frame without
  // an output list: the frame is analysed, nothing is handed out.
  TResultContainerList* unused = nullptr;
  if (output == nullptr) output = &unused;
  common::log::function_scope fs("CHoloEstimation");
  RclHolder holder;
  holder.addReferencesFromList(input);
  if (!documentStarted_) {
    fs.log("ePC_ProcMgrInt_StartNewDocument::");
    const int32_t reset = resetDocument();
    if (reset != 0) return reset;
    Json::Value description;
    rclhelp::getDocumentJson(holder, description);
    if (description.isNull() && text != nullptr) parseJsonBuffer(text, std::strlen(text), description);
    if (text != nullptr) {
      // Parsing without exceptions turns malformed text into a discarded value, which is not an
      // object, so bad JSON merely leaves the image size as it was.
      const nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
      if (request.is_object() && request.contains("originalImageSize") && request["originalImageSize"].is_object()) {
        const nlohmann::json& size = request["originalImageSize"];
        poseImageSize_ = cv::Size(jsonMemberNumber(size, "w"), jsonMemberNumber(size, "h"));
      }
    }
    // Without a description the document still counts as started. The reset has emptied areas_, so
    // this frame and the following ones answer -1 below without another reset.
    if (description.isNull() || !description.isObject() || !description.isMember("document")) {
      documentStarted_ = true;
    } else if (setJsonData(description) != 0) {
      fs.log("setJsonData: Hologram Field is absent in Doc Description.");
      // The document stays unstarted here, so each frame tries its own description again. Ten such
      // frames in a row hand out nothing; the eleventh finds the counter at 10 and publishes
      // result 0. analyseResult keeps that 0 because the reset left no records.
      if (missingFieldCounter_ >= 10) {
        check_.Result = 0;
        analyseResult(output);
      } else {
        *output = nullptr;
        ++missingFieldCounter_;
      }
      return 0;
    } else {
      const int32_t setup = setupElements();
      if (setup != 0) return setup;
      documentStarted_ = true;
    }
  }

  readBindOffset(holder);
  fs.log("setInputData #Cadr {}", frameCounter_);
  if (areas_.empty()) return -1;
  if (getFrameImage(holder) != 0 || resolution_ <= 0) return -1;
  // The frame's own size stands in only when no original size is known, and then stays in use for
  // the following frames.
  if (poseImageSize_.width == 0 && poseImageSize_.height == 0) poseImageSize_ = frame_.size();
  updateViewCoverage(holder);
  for (size_t i = 0; i < areas_.size(); ++i) {
    // A track count of 0 means that no reference has been taken, so the area is initialised again
    // on each frame until a crop is accepted.
    const bool first = i >= states_.size() || states_[i].trackCount == 0;
    const int32_t code = first ? initHoloElement(i) : checkHoloElement(i);
    // The first failing area ends the frame: later areas are not looked at, nothing is published
    // and the frame is not counted.
    if (code != 0) return code;
  }
  // The count is raised before publication because analyseResult starts its smallest track length
  // from it; the log lines subtract 1 to name the frame just handled.
  ++frameCounter_;
  if (analyseResult(output)) {
    documentStarted_ = false;
    resultPending_ = false;
    fs.log("AnalyseResult - ready, #Cadr {}", frameCounter_ - 1);
  } else {
    *output = nullptr;
    resultPending_ = true;
    fs.log("AnalyseResult - not ready, #Cadr {}", frameCounter_ - 1);
  }
  return 0;
}

// With an output list the detection ends in a published check, and the records outlive the dropped
// states. Without one everything is reset. If no frame was counted, the reset comes first and the
// published check has result 2.
int32_t CHoloEstimation::endDetection(TResultContainerList** output) {
  common::log::function_scope fs("CHoloEstimation");
  int32_t code = 0;
  if (frameCounter_ == 0) {
    fs.log("End Process. NO detection data");
    code = resetDocument();
  } else {
    fs.log("End Process. Finish detection data: ");
    for (size_t i = 0; i < states_.size(); ++i) states_[i].logDiagnose(static_cast<int32_t>(i));
  }
  if (output != nullptr) {
    // The final verdicts must be set before analyseResult, which copies them from the states into
    // the records. They are not decided again when the last frame already gave a ready result.
    if (resultPending_)
      for (HoloElementState& s : states_) s.updateVerdict(true, coveragePercent_);
    analyseResult(output);
    states_.clear();
  } else {
    code = resetDocument();
  }
  documentStarted_ = false;
  frameCounter_ = 0;
  missingFieldCounter_ = 0;
  resultPending_ = true;
  return code;
}

bool CHoloEstimation::areaUsable(size_t index) const {
  // Equal sizes guarantee that the index is valid for the states as well; once the states have
  // been dropped, the area steps answer -1.
  return resolution_ > 0 && hologramFieldPresent_ && index < areas_.size() && states_.size() == areas_.size();
}

void CHoloEstimation::exportFrame(size_t index, const cv::Rect& crop, int32_t percent, bool roundWidth) {
  nlohmann::json* entry = writable(elementJson_);
  if (frameStore_ == nullptr || entry == nullptr) return;
  (void)index;
  // The context is twice the crop's size around the same centre: a crop at x 100 with width 40
  // gives x 80 and width 80. It is then cut to the frame, and its width is rounded down to a
  // multiple of 4, so 83 becomes 80.
  cv::Rect context(crop.x - crop.width / 2, crop.y - crop.height / 2, 2 * crop.width, 2 * crop.height);
  context &= cv::Rect(0, 0, frame_.cols, frame_.rows);
  if (context.width <= 0 || context.height <= 0) context = cv::Rect();
  context.width = context.width / 4 * 4;
  cv::Mat image;
  if (context.width > 0 && context.height > 0) cv::flip(frame_(context), image, 0);
  // The flip turns the bottom-up frame into the store's top-down order. One image is kept per
  // frame index, so the first area exported for a frame supplies it.
  if (!image.empty() && frameStore_->count(frameCounter_) == 0) frameStore_->emplace(frameCounter_, image);
  const int32_t width = roundWidth ? crop.width / 4 * 4 : crop.width;
  cv::Rect inArea(crop.x - context.x, crop.y - context.y, width, crop.height);
  inArea &= cv::Rect(0, 0, image.cols, image.rows);
  writeRect(*entry, "holoRectInArea", inArea);
  (*entry)["colorChangePercent"] = percent;
  (*entry)["resolution"] = resolution_;
}

// Tries to take the area's reference from this frame. A crop skipped for glare or low resolution
// still answers 0, so the other areas go on and this one is tried again on the next frame.
int32_t CHoloEstimation::initHoloElement(size_t index) {
  common::log::function_scope fs("CHoloEstimation");
  fs.log("initHoloElement start:");
  if (!areaUsable(index)) return -1;
  HoloElementState& state = states_[index];
  TAuthenticityImageElement& record = records_[index];
  if (state.givenUp) return 0;
  const HoloAreaRecord& area = areas_[index];
  const float r = static_cast<float>(resolution_);
  const float a = static_cast<float>(area.relRect[0]) / 1e9f;
  const float b = static_cast<float>(area.relRect[1]) / 1e9f;
  const float c = static_cast<float>(area.relRect[2]) / 1e9f;
  const float d = static_cast<float>(area.relRect[3]) / 1e9f;
  // Rows run bottom-up, so y starts at the lower edge d. With a and d at 0.125 m, c and b at 0.25
  // m, 8000 pixels per metre and an offset of (10, 4), the rectangle is x 1010, y 996, 1000 by
  // 1000.
  const cv::Rect rect(scaled(a, r) + bindOffset_.x, scaled(d, r) - bindOffset_.y, scaled(c - a, r), scaled(b - d, r));
  cv::Mat crop;
  CropMat(frame_, crop, rect);
  const int32_t y1 = std::min(rect.y, rect.y + rect.height);
  const int32_t y2 = std::max(rect.y, rect.y + rect.height);
  // The record counts rows from the top: with 2000 frame rows, y 996 to 1996 becomes top 4 and
  // bottom 1004. A rectangle that starts left of or above the frame leaves the record's area
  // unchanged.
  const TRect recordArea{rect.x, frame_.rows - y2, rect.x + rect.width, frame_.rows - y1};
  if (recordArea.top >= 0 && recordArea.bottom > 0 && recordArea.left >= 0 && recordArea.right > 0)
    record.Area = recordArea;
  if (nlohmann::json* entry = writable(elementJson_)) writeRect(*entry, "colorChangeRect", rect);

  int32_t code = 0;
  bool skip = false;
  if (resolution_ < kNormalisedResolution) {
    code = -2;
    skip = true;
  } else {
    // The resolution is at least 5000 here, so crops are only shrunk or copied: at 10000 the
    // factor is 0.5 and 301 columns become 150. An empty crop stays empty and is refused by
    // allocate.
    const float s = static_cast<float>(kNormalisedResolution) / r;
    cv::Mat normalised;
    if (!crop.empty() && std::fabs(s - 1.0f) > FLT_EPSILON && s != 0.0f) {
      const cv::Size size(static_cast<int>(crop.cols * s), static_cast<int>(crop.rows * s));
      if (size.width > 0 && size.height > 0) cv::resize(crop, normalised, size, 0, 0, cv::INTER_LINEAR);
    } else {
      normalised = crop.clone();
    }
    if (state.allocate(normalised.cols, normalised.rows) != 0) return -1;
    state.resolution = kNormalisedResolution;
    state.approveArea = approveAreaOf(normalised.rows, normalised.cols);
    bool glare = false;
    code = state.setReference(normalised, glare);
    if (code != 0) {
      record.ElementResult = 0;
      return code;
    }
    if (glare) {
      fs.log("initHoloElement #{}: Skipped Image - Glare!", index);
      skip = true;
    } else if (state.referenceGrey.empty()) {
      fs.log("ERROR input params. Exit init");
      record.ElementResult = 0;
      return -1;
    }
  }
  if (skip) {
    state.reset();
    if (frameCounter_ >= 100) {
      state.givenUp = true;
      // The non-zero count sends later frames to checkHoloElement, which returns at once for a
      // given-up area. Before frame index 100 the reset leaves the count at 0, so the attempt is
      // repeated.
      state.trackCount = frameCounter_;
      record.ElementResult = 2;
      record.ElementDiagnose = 0;
      if (code == -2) fs.log("initHoloElement #{}: Skipped Image - No KeyPoints!", index);
      return 0;
    }
  }
  exportFrame(index, rect, 0, true);
  record.ElementResult = 2;
  state.storeImages(record);
  fs.log("initHoloElement finish:");
  return 0;
}

int32_t CHoloEstimation::checkHoloElement(size_t index) {
  common::log::function_scope fs("CHoloEstimation");
  if (!areaUsable(index)) return -1;
  HoloElementState& state = states_[index];
  TAuthenticityImageElement& record = records_[index];
  if (state.givenUp) return 0;
  const HoloAreaRecord& area = areas_[index];
  const float r = static_cast<float>(resolution_);
  const int32_t left = scaled(static_cast<float>(area.relRect[0]) / 1e9f, r);
  const int32_t upper = scaled(static_cast<float>(area.relRect[1]) / 1e9f, r);
  const int32_t right = scaled(static_cast<float>(area.relRect[2]) / 1e9f, r);
  const int32_t lower = scaled(static_cast<float>(area.relRect[3]) / 1e9f, r);
  // A negative y is raised to 0 with the height unchanged, so the rectangle moves instead of being
  // cut; the other sides are cut to the frame. An area wholly outside answers 0 and leaves its
  // state alone.
  cv::Rect rect(left + bindOffset_.x, std::max(0, lower - bindOffset_.y), right - left, upper - lower);
  rect &= cv::Rect(0, 0, frame_.cols, frame_.rows);
  if (rect.width <= 0 || rect.height <= 0) return 0;
  const cv::Mat crop = frame_(rect).clone();
  if (nlohmann::json* entry = writable(elementJson_)) writeRect(*entry, "colorChangeRect", rect);

  if (state.referenceColour.empty()) return -1;
  cv::Mat resized;
  // The comparison works pixel by pixel, so the crop takes the reference's size even if the
  // frame's resolution has changed.
  cv::resize(crop, resized, state.referenceColour.size(), 0, 0, cv::INTER_LINEAR);
  if (resized.type() != CV_8UC3) return -1;
  cv::cvtColor(resized, state.currentGrey, cv::COLOR_BGR2GRAY);
  if (state.currentGrey.empty()) return -2;
  bool glare = false;
  // The glare test comes before the comparison, so a glaring frame changes neither the percent nor
  // the verdict.
  int32_t code = hasGlare(state.currentGrey, 20, glare);
  if (code != 0) return code;
  if (glare) {
    if (nlohmann::json* entry = writable(elementJson_)) (*entry)["glaresInHoloArea"] = true;
    fs.log("checkHoloElement #{}: Skipped Glare Image!", index);
    return 0;
  }
  // The level lies midway between the mean grey and 250: a mean of 100 gives 175. It is at least
  // 125, so it never becomes the 0 that makes truncateAbove use the mean.
  code = truncateAbove(state.currentGrey,
                       static_cast<int32_t>((cv::mean(state.currentGrey)[0] + 250.0) * 0.5));
  if (code != 0) {
    record.ElementResult = 0;
    fs.log("checkHoloElement #{}, result = ch_Check_Error", index);
    return code;
  }
  code = state.measureColourChange(resized, coveragePercent_);
  if (frameStore_ != nullptr && elementJson_ != nullptr && (state.percent != 0 || resultPending_))
    exportFrame(index, rect, state.percent, false);
  fs.log("Holo approve percent: {}", state.percent);
  if (code != 0) {
    record.ElementResult = 0;
    fs.log("checkHoloElement #{}, result = ch_Check_Error", index);
    return code;
  }
  const int32_t v = state.verdict;
  if (v == kVerdictPass) {
    if (nlohmann::json* entry = writable(elementJson_)) (*entry)["colorChangeConfirmed"] = true;
    record.ElementResult = 1;
  }
  // The images are stored again only when the verdict changes, so the comparison has to come
  // before the new diagnosis is written.
  if (record.ElementDiagnose != v) {
    record.ElementDiagnose = static_cast<uint16_t>(v);
    state.storeImages(record);
  }
  if (state.percent >= 0 && state.percent <= 100) record.PercentValue = static_cast<uint32_t>(state.percent);
  record.LightIndex = kLightWhiteFull;
  state.logDiagnose(static_cast<int32_t>(index));
  return 0;
}

}  // namespace choloestimation
