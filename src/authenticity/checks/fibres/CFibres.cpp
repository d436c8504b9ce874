/*
 * Dispatches the commands of the fibres check, loads the description of the fibre types and judges
 * a page against it. The description comes either as a binary block through the exchange commands
 * or from JSON at the time of the check, and the block wins. A check prepares the ultraviolet
 * image, rules out reflections and over-exposure, then counts the fibres of each type and compares
 * the count with the expected one. Description, elements and working images are members shared by
 * these steps, so their order matters and a single object cannot serve two checks at once.
 */
#include "authenticity/checks/fibres/CFibres.h"

#include <algorithm>
#include <cstring>

#include "authenticity/checks/common/LightImages.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "results/record_memory.h"

using common::container::RclHolder;

namespace fibres {

namespace {

constexpr uint32_t kDescriptionSize = sizeof(FibresDescription);
// Rectangles a teaching tool may hand over in one command; the teaching
// itself takes at most ten, the rest are refused there.
constexpr int32_t kMaxHandedRects = 1000;

// A missing key or a non-object gives the null value and not an exception, so lookups can be
// nested and only the last result needs testing.
const Json::Value& member(const Json::Value& v, const char* key) {
  if (!v.isObject() || !v.isMember(key)) return Json::Value::nullSingleton();
  return v[key];
}

// Doubles lose their fraction, and strings, null and other kinds give 0. An unsigned value beyond
// the int32_t range wraps to a negative one; for a colour, the cast back to uint32_t in
// readDescription restores the same bits.
int32_t intValue(const Json::Value& v) {
  if (v.isInt()) return v.asInt();
  if (v.isUInt()) return static_cast<int32_t>(v.asUInt());
  if (v.isDouble()) return lightcheck::truncSaturated(v.asDouble());
  if (v.isBool()) return v.asBool() ? 1 : 0;
  return 0;
}

// The byte-array record of commands 1803-1807; null when the list is not
// exactly one byte-array container with a buffer large enough for it.
FibresExchangeRecord* exchangeRecordOf(const TResultContainerList* input) {
  if (!input || input->Count != 1 || !input->List) return nullptr;
  const TResultContainer& c = input->List[0];
  if (c.result_type != lightcheck::kByteArray || !c.buffer) return nullptr;
  if (c.buf_length < sizeof(FibresExchangeRecord)) return nullptr;
  return reinterpret_cast<FibresExchangeRecord*>(c.buffer);
}

}  // namespace

// Green is tested first, so the shared bound 140 gives 3 and 141 gives 4. Red lies on both sides
// of the hue wrap: 49 and 176 give 2, while 50 to 79 and 161 to 175 fall through to 1.
int32_t hueClassChannel(int32_t h) {
  if (h >= CFibres::greenHueMin && h <= CFibres::greenHueMax) return 3;
  if (h >= CFibres::blueHueMin && h <= CFibres::blueHueMax) return 4;
  if (h < CFibres::redHueLow || h > CFibres::redHueHigh) return 2;
  return 1;
}

CFibres::CFibres() : IProcessFunction({205, 1801, 1802, 1803, 1804, 1805, 1806, 1807, 1800, 1808}) {
  // The description is handed out through an exchange record of the
  // caller's, which the input pointer is.
  DeclareData(1806, moduleprocessgl::CommandData::Record, moduleprocessgl::CommandData::List);
  // Callable with data read from a JSON text: the resets read nothing; 1800
  // reads the ultraviolet and white images, the image-quality and binding
  // records and the description. Not 1803-1805 and 1807, which read a byte
  // array as an exchange record and follow (or write) the address in it,
  // nor 1806 (its input is that record), nor 1808, whose answer is a text.
  DeclareCallable({1800, 1801, 1802});
}

CFibres::~CFibres() {
  clearAll();
  output.clear();
}

void CFibres::freeElement(TAuthenticityFibersElement& e) {
  results::DeleteArray(e.RectArray);
  results::DeleteArray(e.Width);
  results::DeleteArray(e.Length);
  results::DeleteArray(e.Area);
  std::memset(&e, 0, sizeof e);
}

// The elements own their arrays, so they must be freed one by one before their pointers are lost.
// Zeroing the description also drops a block set by command 1805, which is why the check calls
// this only when no such block is in use.
void CFibres::clearAll() {
  for (auto& e : elements) freeElement(e);
  check.Clear();
  check.Type = 0;
  check.Result = 0;
  std::memset(&description, 0, sizeof description);
}

void CFibres::releaseImages() {
  elementImage.release();
  lightnessImage.release();
  saturationMask.release();
  hueImage.release();
  uvImage.release();
  whiteMask.release();
  fibreMask.release();
}

int CFibres::process(int command, const TResultContainerList* input, const char* json, TResultContainerList** out,
                     char** outputText) {
  if (command != 205 && command != 1801 && command != 1802 && !input) return kBadInput;
  // The torch flag and the resolution option are set anew by each command that gets this far, so a
  // request that leaves them out does not inherit them from the one before.
  uvTorchPresent = false;
  if (json) {
    const ProcessParams params{std::string(json)};
    disableResolutionFilter = params.disableAuthResolutionFilter;
    Json::Value request;
    if (parseJsonBuffer(json, std::strlen(json), request) == 0 && request.isObject()) {
      const Json::Value& pp = member(request, "processParam");
      const Json::Value& torch = member(pp, "uvTorchPresent");
      uvTorchPresent = torch.isBool() && torch.asBool();
    }
  } else {
    disableResolutionFilter = false;
  }
  common::log::function_scope fs("Fibers", common::log::level::Info);
  switch (command) {
    case 205:
    case 1801:
      fs.log("Fibers init successful");
      return 0;
    case 1800: {
      RclHolder holder(input);
      Json::Value document;
      rclhelp::getDocumentJson(holder, document);
      if (document.isNull() && json) parseJsonBuffer(json, std::strlen(json), document);
      // A return code from readDescription is not needed here: without a usable description the
      // count stays at the 0 that clearAll has just set.
      if (!binaryDescription) {
        clearAll();
        readDescription(document);
      }
      const int32_t r = checkFibers(input);
      if (r != 0) {
        if (out) *out = nullptr;
        return r;
      }
      check.Clear();
      check.Type = 16;
      check.Result = overallResult;
      check.Reserve(elementCount);
      check.Count = elementCount;
      // The list borrows the addresses of the member elements. It is needed only while the output
      // is built and is cleared right after; type and result are then set again so that they can
      // still be read.
      for (int32_t i = 0; i < elementCount; ++i) check.List[i] = &elements[i];
      if (out) {
        output.clear();
        rclhelp::setSingleAuthenticityCheck(&check, output);
        *out = &output.list();
      }
      check.Clear();
      check.Type = 16;
      check.Result = overallResult;
      // The binary block serves one completed check; the next one reads JSON again unless command
      // 1805 comes first.
      binaryDescription = false;
      return 0;
    }
    case 1802:
      fibreRects.clear();
      teachEmptyRects.clear();
      clearAll();
      uvTorchPresent = false;
      binaryDescription = false;
      disableResolutionFilter = false;
      return 0;
    case 1803:
    case 1804:
    case 1805:
    case 1806:
    case 1807:
      return exchange(command, input);
    case 1808: {
      clearAll();
      const int32_t r = teach(input);
      if (r == 0 && outputText) *outputText = descriptionText.data();
      return r;
    }
    default:
      return 1;
  }
}

int32_t CFibres::exchange(int command, const TResultContainerList* input) {
  if (command == 1806) {
    // The argument is the exchange record itself.
    auto* record = reinterpret_cast<FibresExchangeRecord*>(const_cast<TResultContainerList*>(input));
    // The caller gets the address of the member and not a copy, so it sees later changes, such as
    // the zeroing by command 1802, and must not free it or use it after the module is gone.
    record->data = &description;
    return 0;
  }
  FibresExchangeRecord* record = exchangeRecordOf(input);
  if (!record) return kBadInput;
  switch (command) {
    case 1803:
    case 1804: {
      const auto* list = static_cast<const FibresRectList*>(record->data);
      if (!list || list->count <= 0 || !list->rects || list->count > kMaxHandedRects) return kBadInput;
      std::vector<TRect>& target = command == 1803 ? fibreRects : teachEmptyRects;
      // The rectangles are copied and replace the earlier set, so the caller may release its array
      // after the command.
      target.assign(list->rects, list->rects + list->count);
      return 0;
    }
    case 1805: {
      // The record must announce a block of the description's size: the
      // module never reads more than the caller says it handed over.
      if (!record->data || record->size < kDescriptionSize) return kBadInput;
      // The block is tested in a local copy, so a refused one leaves the current description
      // untouched. Both counts later bound loops over fixed arrays of eight, hence a count of 9 or
      // -1 is refused.
      FibresDescription block;
      std::memcpy(&block, record->data, kDescriptionSize);
      if (block.count < 0 || block.count > kMaxTypes || block.emptyRectCount < 0 ||
          block.emptyRectCount > kMaxEmptyRects)
        return kBadInput;
      description = block;
      binaryDescription = true;
      return 0;
    }
    case 1807:
      record->size = kDescriptionSize;
      record->size2 = kDescriptionSize;
      return 0;
    default:
      return 1;
  }
}

// An absent or empty element list returns before the old description is zeroed. Incomplete entries
// are skipped without leaving a gap, because the count grows only after a slot is filled, and
// entries after the eighth are ignored.
int32_t CFibres::readDescription(const Json::Value& doc) {
  const Json::Value& fibers = member(member(member(doc, "document"), "authenticity"), "fibers");
  const Json::Value& list = member(fibers, "elements");
  if (!list.isArray() || list.empty()) return kBadInput;
  std::memset(&description, 0, sizeof description);
  static const char* const kRequired[] = {"count", "length", "width", "hue", "lightC", "widthC", "type", "color"};
  for (const Json::Value& entry : list) {
    if (description.count >= kMaxTypes) break;
    if (!entry.isObject()) continue;
    bool complete = true;
    for (const char* key : kRequired) complete = complete && entry.isMember(key);
    if (!complete) continue;
    FibreTypeDescription& t = description.types[description.count];
    t.count = intValue(entry["count"]);
    // Sizes and factors are stored in thousandths: 2500 becomes 2.5.
    t.length = static_cast<float>(intValue(entry["length"])) / 1000.0f;
    t.width = static_cast<float>(intValue(entry["width"])) / 1000.0f;
    t.hueTolerance = intValue(entry["hue"]);
    t.lightC = static_cast<float>(intValue(entry["lightC"])) / 1000.0f;
    t.lengthC = entry.isMember("lengthC") ? static_cast<float>(intValue(entry["lengthC"])) / 1000.0f : 0.0f;
    t.widthC = static_cast<float>(intValue(entry["widthC"])) / 1000.0f;
    t.type = intValue(entry["type"]);
    const uint32_t colour = static_cast<uint32_t>(intValue(entry["color"]));
    // The colour is packed as red, green, blue from the high byte down: 0x20C040 gives 32, 192 and
    // 64.
    t.red = static_cast<uint8_t>((colour >> 16) & 0xFF);
    t.green = static_cast<uint8_t>((colour >> 8) & 0xFF);
    t.blue = static_cast<uint8_t>(colour & 0xFF);
    ++description.count;
  }
  if (description.count == 0) return kBadInput;
  const Json::Value& empties = member(fibers, "emptyRects");
  if (empties.isArray()) {
    for (const Json::Value& entry : empties) {
      if (description.emptyRectCount >= kMaxEmptyRects) break;
      if (!entry.isString()) continue;
      int32_t q[4] = {0, 0, 0, 0};
      StringUtils::ParseIntQuad(entry.asString(), q);
      if (q[2] == 0 || q[3] == 0) continue;
      description.emptyRects[description.emptyRectCount++] = TRect{q[0], q[1], q[2], q[3]};
    }
  }
  return 0;
}

int32_t CFibres::checkFibers(const TResultContainerList* input) {
  if (!input || !input->List) return kBadInput;
  glareRects.clear();
  glareRects.FromResultList(input);
  cv::Mat received;
  int32_t resolution = 0;
  if (getRawImageOfLight(input, lightcheck::kLightUv, received, resolution) != 0 || received.empty() ||
      resolution < 10) {
    common::log::get_logger()->log("Fibers", common::log::level::Info, "No UV image");
    return kBadInput;
  }
  cv::Mat working;
  const float ppmm = cropAndScale(received, resolution, working);
  if (working.empty()) return kBadInput;
  buildWhiteMask(input, working);
  pixelsPerMm = ppmm;
  const int32_t prepared = prepareDescription(input, working.size());
  if (prepared != 0) {
    releaseImages();
    return prepared;
  }
  suppressEmptyAreas(working);
  cv::Mat bright;
  overExposed = brightMask(working, bright);
  // Reflections end the check here with one failed element in slot 0. No fibres are counted, and
  // the low-resolution rule at the end does not apply.
  if (findBrightSpecks(bright, elements[0])) {
    overallResult = 0;
    elementCount = 1;
    releaseImages();
    return 0;
  }
  dimBrightAreas(bright, working);
  overallResult = 1;
  elementCount = description.count;
  for (int32_t i = 0; i < description.count; ++i) {
    const FibreTypeDescription& type = description.types[i];
    TAuthenticityFibersElement& e = elements[i];
    if (overExposed) {
      e.ElementResult = 0;
      e.ElementDiagnose = 33;
      continue;
    }
    const int32_t r = prepareElementImage(type, working, i == 0);
    if (r != 0) {
      releaseImages();
      return r;
    }
    if (binariseElement(type) != 0) {
      releaseImages();
      return kMaskTooFull;
    }
    const int32_t n = countFibres(type, e, resolution);
    e.ColorValues[0] = type.red;
    e.ColorValues[1] = type.green;
    e.ColorValues[2] = type.blue;
    e.ExpectedCount = static_cast<uint32_t>(type.count);
    const int64_t expected = type.count;
    // From one fibre up to twice the expected number passes: with 15 expected, 1 to 30 pass and 31
    // fails with diagnosis 31. The 64-bit copy keeps the doubling from overflowing.
    if (n > 0 && n <= 2 * expected && expected != 0) {
      e.ElementResult = 1;
      e.ElementDiagnose = 1;
    } else {
      e.ElementResult = 0;
      // The order sets the priority of the diagnoses. Past the first two tests the count can only
      // be 0, and the rest tell why nothing was found: a problem with the image, too few pixels
      // per millimetre, or simply no fibres.
      if (n < 0)
        e.ElementDiagnose = 3;
      else if (n > 2 * expected)
        e.ElementDiagnose = 31;
      else if (uvImageProblem)
        e.ElementDiagnose = 33;
      else if (n == 0 && pixelsPerMm < 12.0f)
        e.ElementDiagnose = 34;
      else
        e.ElementDiagnose = 30;
      e.RectCount = 0;
    }
  }
  releaseImages();
  // One failed element fails the page, whatever its position: results 1, 0, 1 lead to 1, 0, 0,
  // because a pass is taken only while the value is still 2. With no elements it stays 2.
  overallResult = 2;
  for (int32_t i = 0; i < elementCount; ++i) {
    if (elements[i].ElementResult == 1 && overallResult == 2) overallResult = 1;
    if (elements[i].ElementResult == 0) overallResult = 0;
  }
  // Below 12 pixels per millimetre a missing pass is not held against the page: an error replaces
  // the finding, and process hands out no list. A pass stands at such a resolution too.
  if (pixelsPerMm < 12.0f && overallResult != 1 && !disableResolutionFilter) return kLowResolution;
  return 0;
}

}  // namespace fibres
