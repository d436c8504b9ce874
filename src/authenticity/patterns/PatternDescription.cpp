// The pattern description: its exchanged form, the commands that set, read
// and update it, the exclusion rectangles of the blank entry and the lookup
// that opens every Process command.
#include "authenticity/patterns/PatternDescription.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <json/reader.h>

#include "authenticity/patterns/PatternJsonForms.h"
#include "common/log/function_scope.h"
#include "dochelpers/fields/rel_rect.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/json_utils.h"
#include "results/record_memory.h"
#include "results/records/device_type_records.h"

namespace patterns {
namespace {

using common::container::RclHolder;

// Both limits are in bytes and are tested before any parsing. A longer text is refused with
// kPatternsBadRecord and leaves the descriptions untouched.
constexpr uint32_t kMaxSetJsonLength = 10000000;
constexpr uint32_t kMaxUpdateJsonLength = 3000000;
// The blank entry sits in the map under this key, and the exclusion rectangle commands find it by
// the same key.
constexpr int32_t kBlankId = 99;

// The static value gives Member a reference that outlives the call, so lookups can be nested
// without testing each step.
const Json::Value& NullValue() {
  static const Json::Value null;
  return null;
}

// A member of an object without adding it; null for anything else.
const Json::Value& Member(const Json::Value& v, const char* key) {
  // JsonCpp's find asserts when called on an array or a scalar, so the type is tested first.
  if (!v.isObject()) return NullValue();
  const Json::Value* found = v.find(key, key + std::strlen(key));
  return found != nullptr ? *found : NullValue();
}

// True also for a member that is present with a null value, which Member alone can't tell from an
// absent one.
bool Has(const Json::Value& v, const char* key) {
  return v.isObject() && v.find(key, key + std::strlen(key)) != nullptr;
}

// JsonCpp converts null to false, so null is ruled out here and in IsTrue. An absent flag is
// therefore neither true nor false, while the number 0 counts as false.
bool IsFalse(const Json::Value& v) { return v.isConvertibleTo(Json::booleanValue) && !v.isNull() && !v.asBool(); }
bool IsTrue(const Json::Value& v) { return v.isConvertibleTo(Json::booleanValue) && !v.isNull() && v.asBool(); }

// Null would convert to 0, so it takes the fallback instead, as do text and numbers outside the
// int range. A real number is truncated: 3.7 gives 3.
int32_t IntOr(const Json::Value& v, int32_t fallback) {
  return v.isConvertibleTo(Json::intValue) && !v.isNull() ? v.asInt() : fallback;
}

// Works on a begin and end pointer, so the text needs no terminating zero. The parser's error text
// is dropped and callers see only success or failure.
bool ParseText(const char* begin, const char* end, Json::Value& value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(begin, end, &value, &errors);
}

// The members updateDescriptionJson may overwrite in a working entry. Differences in others, such
// as id, mode or floatingRects, are ignored there.
const char* const kUpdatableKeys[] = {"criticalFlag", "checkColor",      "equalize",  "channel",
                                      "templateMatching", "haveDynObjects", "checkExtraObjects",
                                      "threshOk",     "checkFalseLum",   "wholePageLum",
                                      "checkFalseWatermarks", "sensLevel"};

bool IsUpdatable(const std::string& key) {
  for (const char* k : kUpdatableKeys)
    if (key == k) return true;
  return false;
}

// float -> int, held to the 32-bit range (the values come from data files).
int32_t Trunc(float v) {
  // Casting NaN or an out-of-range float to int is undefined, hence the tests before the cast.
  // 2147483520 is the largest float below 2^31, so it and everything above give the int maximum.
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483520.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

// An empty value returns before the map is cleared, while a value without usable patterns returns
// after it; setDescriptionJson relies on that difference. Entries that can't be used are skipped
// silently, so 0 can also come with an empty map.
int32_t parsePatternDescription(const Json::Value& value, PatternDescription& map) {
  if (value.empty()) return -1;
  map.clear();
  const Json::Value& patterns = Member(value, "patterns");
  if (patterns.empty() || !patterns.isObject()) return -1;
  Json::Value floatingRect;  // null until the blank gives one
  // JsonCpp returns member names in sorted order, so "blank" is handled before "otherObjects" and
  // "uvObjects", and floatingRect is already set when their entries need it.
  for (const std::string& name : patterns.getMemberNames()) {
    const Json::Value& member = patterns[name];
    if (name == "blank") {
      if (map.count(kBlankId) != 0 || !member.isObject()) continue;
      Json::Value b = member;
      // The blank is dropped only when both flags are present and false; if either is absent, it
      // stays. A dropped blank gives no floating rectangle either.
      if (Has(b, "checkFalseLum") && IsFalse(std::as_const(b)["checkFalseLum"]) && Has(b, "wholePageLum") &&
          IsFalse(std::as_const(b)["wholePageLum"]))
        continue;
      // The id and mode are set whatever the text held, because buildPatternDescription recognises
      // the blank by mode 9.
      b["id"] = kBlankId;
      b["mode"] = 9;
      const Json::Value& floating = Member(b, "floatingRects");
      // Copied out here because the emplace below moves the entry that holds it.
      if (floating.isArray() && !floating.empty()) floatingRect = Member(floating[0], "rect");
      map.emplace(kBlankId, std::move(b));
      continue;
    }
    if (!member.isArray()) continue;
    for (const Json::Value& item : member) {
      if (!item.isObject()) continue;
      Json::Value e = item;
      // An entry marked as not static takes the blank's first floating rectangle in place of any
      // floatingRects of its own, or null when the blank gave none.
      if (Has(e, "staticFlag") && IsFalse(std::as_const(e)["staticFlag"])) e["floatingRects"] = floatingRect;
      const Json::Value& id = Member(e, "id");
      if (id.isNull() || !id.isConvertibleTo(Json::intValue)) continue;
      // The id refers into e, but std::move is only a cast, so asInt still reads it before emplace
      // takes the entry. With duplicate ids the first one stays, since emplace doesn't overwrite.
      map.emplace(id.asInt(), std::move(e));
    }
  }
  return 0;
}

// Lists are rebuilt from each entry's mode and light, not from the list it was read from, and come
// out in ascending id order. Other members of an object value are kept. An empty map writes an
// empty "patterns", which parsePatternDescription answers with -1.
int32_t buildPatternDescription(const PatternDescription& map, Json::Value& value) {
  Json::Value patterns(Json::objectValue);
  Json::Value uv(Json::arrayValue), other(Json::arrayValue);
  for (const auto& [id, entry] : map) {
    if (IntOr(Member(entry, "mode"), -1) == 9) patterns["blank"] = entry;
    else if (IntOr(Member(entry, "light"), -1) == 128) uv.append(entry);
    else other.append(entry);
  }
  if (!uv.empty()) patterns["uvObjects"] = uv;
  if (!other.empty()) patterns["otherObjects"] = other;
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  value["patterns"] = patterns;
  return 0;
}

// Text that isn't valid JSON leaves both descriptions as they were. Once it parses,
// baseDescription becomes a copy of the working description, even when the result is
// kPatternsFailed.
int32_t CPatterns::setDescriptionJson(const PatternDataRecord* record) {
  if (record == nullptr || record->data == nullptr || record->length == 0 || record->length > kMaxSetJsonLength)
    return kPatternsBadRecord;
  const char* text = static_cast<const char*>(record->data);
  Json::Value value;
  if (!ParseText(text, text + record->length, value)) return kPatternsFailed;
  // An empty value leaves the working description as it is; a value
  // without "patterns" has emptied it (parsePatternDescription).
  const int32_t parsed = parsePatternDescription(value, description);
  baseDescription = description;
  return parsed != 0 ? kPatternsFailed : kPatternsOk;
}

// Brings the base entries up to date with selected values of the working ones, then writes out the
// base, so other working changes don't appear in the text. With an empty base the record is left
// untouched.
int32_t CPatterns::getDescriptionJson(PatternDataRecord& record) {
  if (baseDescription.empty()) return kPatternsOk;
  for (auto& [id, base] : baseDescription) {
    auto working = description.find(id);
    if (working == description.end() || !base.isObject()) continue;
    const Json::Value& w = working->second;
    if (Has(w, "templateMatching")) base["templateMatching"] = w["templateMatching"].asBool();
    if (Has(w, "threshOk")) base["threshOk"] = w["threshOk"].asInt();
    // Only the presence of hdPattern counts, not its value. A total absent from the working entry
    // reads as null and is written as 0.
    if (Has(w, "hdPattern")) {
      base["totalInliersTresh"] = Member(w, "totalInliersTresh").asInt();
      base["totalInliersMean"] = Member(w, "totalInliersMean").asInt();
    }
  }
  Json::Value out;
  buildPatternDescription(baseDescription, out);
  outputText = rclhelp::jsonToCompactString(out);
  // The record points into outputText, so the text is valid only until that member is next changed
  // or destroyed.
  record.data = outputText.data();
  record.length = static_cast<uint32_t>(outputText.size());
  return kPatternsOk;
}

int32_t CPatterns::updateDescriptionJson(const PatternDataRecord& record) {
  if (record.data == nullptr || record.length > kMaxUpdateJsonLength) return kPatternsBadRecord;
  common::log::function_scope fs("Patterns");
  // The text ends at its terminating zero, and never past the given length.
  const char* text = static_cast<const char*>(record.data);
  // With a given length of 100 and a zero at byte 40, 40 bytes are parsed. A length of 0 leaves no
  // text, and parsing fails.
  const size_t length = strnlen(text, record.length);
  fs.log("1:");
  Json::Value value;
  if (!ParseText(text, text + length, value)) return kPatternsFailed;
  fs.log("3:");
  // Parsed into a map of its own, so a text that fails leaves the working description and
  // referencesChanged as they were.
  PatternDescription updated;
  if (parsePatternDescription(value, updated) != 0) return kPatternsFailed;
  referencesChanged = false;
  for (auto& [id, u] : updated) {
    // An update only changes entries that already exist; ids unknown to the working description
    // are ignored, not added.
    auto working = description.find(id);
    if (working == description.end() || !working->second.isObject()) continue;
    Json::Value& w = working->second;
    for (const std::string& key : u.getMemberNames()) {
      if (!IsUpdatable(key)) continue;
      const Json::Value& current = Member(w, key.c_str());
      const Json::Value& wanted = std::as_const(u)[key];
      // JsonCpp compares types as well as values, so 1 and 1.0 count as a change.
      if (current == wanted) continue;
      // The flag and the mode are read from the update, not from the working entry. A mode 2 entry
      // sent with templateMatching false keeps its old threshOk.
      if (key == "threshOk" && Has(u, "templateMatching") && IsFalse(std::as_const(u)["templateMatching"]) &&
          IntOr(Member(u, "mode"), -1) == 2)
        continue;
      w[key] = wanted;
      referencesChanged = true;
      // With template matching on, a changed threshold is stored twice: threshOk going from 60 to
      // 70 also sets threshTemplateMatching to 70. An unchanged threshOk has already left through
      // the comparison above, so the second value then stays as it is.
      if (key == "threshOk" && Has(u, "templateMatching") && IsTrue(std::as_const(u)["templateMatching"]))
        w["threshTemplateMatching"] = wanted;
    }
  }
  // Runs after the loop, so many changed members cause one repack, and an update that changes
  // nothing causes none.
  if (referencesChanged) repackAllPatterns();
  return kPatternsOk;
}

// The blank entry must exist first, and its absence is reported even for a null record. A null
// record then succeeds and changes nothing. Only the working description is written, and
// getDescriptionJson doesn't carry these rectangles over.
int32_t CPatterns::setExcludeRects(const PatternDataRecord* record) {
  auto blank = description.find(kBlankId);
  if (blank == description.end()) return kPatternsMissingData;
  if (record == nullptr || record->data == nullptr) return kPatternsOk;
  const auto* list = static_cast<const TAreaArray*>(record->data);
  std::vector<cv::Rect> rects;
  for (int32_t i = 0; i < list->Count && list->List != nullptr; ++i) {
    const TRect& r = list->List[i];
    // Corners become origin and size: left 10 and right 50 give x 10 and width 40. getExcludeRects
    // converts back.
    rects.emplace_back(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  if (!blank->second.isObject()) blank->second = Json::Value(Json::objectValue);
  writeRectListToJson(blank->second, "excludeRects", rects);
  return kPatternsOk;
}

int32_t CPatterns::getExcludeRects(PatternDataRecord& record) {
  auto blank = description.find(kBlankId);
  if (blank == description.end() || !Has(blank->second, "excludeRects")) return kPatternsFailed;
  std::vector<cv::Rect> rects;
  readRectListFromJson(blank->second, "excludeRects", rects);
  // The array handed out by the previous call is released here, so a caller must finish with it
  // before asking again.
  FreeNestedResultArrays(excludeRectsOut);
  if (!rects.empty()) {
    excludeRectsOut.List = results::NewArray<TRect>(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      const cv::Rect& r = rects[i];
      excludeRectsOut.List[i] = TRect{r.x, r.y, r.x + r.width, r.y + r.height};
    }
  }
  excludeRectsOut.Count = static_cast<int32_t>(rects.size());
  // Size is in bytes at 16 per rectangle and length is the count: three rectangles give 48 and 3.
  record.size = static_cast<uint32_t>(rects.size() * 16);
  record.length = static_cast<uint32_t>(rects.size());
  record.value = 0;
  record.data = &excludeRectsOut;
  return kPatternsOk;
}

// Loads the descriptions from the data files only while the working one is empty, then takes the
// page's settings from the document JSON. Without a uvDullPaper member it returns before the
// device type, security rectangles and chip field are touched. It returns 0 on every path.
int32_t CPatterns::lookupDescriptions(RclHolder& work, common::log::function_scope& fs) {
  if (description.empty()) {
    std::string uv, other, extended;
    if (!rclhelp::readAuthenticityDataFiles(work, uv, other, extended, fs)) {
      struct Source {
        std::string* text;
        int32_t command;
        const char* found;
        const char* missing;
      };
      const Source sources[] = {
          {&uv, 919, "UV description found", "UV description NOT found"},
          {&other, 916, "other patterns description found", "other patterns description NOT found"},
          {&extended, 943, "extended patterns description found", "extended patterns description NOT found"}};
      for (const Source& s : sources) {
        if (s.text->empty()) {
          fs.log(s.missing);
          continue;
        }
        fs.log(s.found);
        PatternDataRecord record{static_cast<uint32_t>(s.text->size()), static_cast<uint32_t>(s.text->size()), 0,
                                 s.text->data()};
        // Each text goes through process like a host's command, and the record only borrows the
        // local string for that call.
        process(s.command, &record, nullptr, nullptr);
      }
    }
  }
  Json::Value json;
  rclhelp::getDocumentJsonOrParse(work, nullptr, json);
  const Json::Value& document = Member(json, "document");
  const Json::Value& dull = Member(Member(document, "authenticity"), "uvDullPaper");
  if (json.empty() || dull.empty()) return 0;
  const char* const keys[] = {"checkBlank", "blankLuminPercent", "checkMrz", "mrzLuminPercent",
                              "checkPhoto", "photoLuminPercent", "checkTextFields"};
  const int32_t defaults[] = {1, 25, 0, 0, 0, 0, 0};
  // Keys and defaults run in parallel and fill slots 3 to 9: an absent blankLuminPercent, at index
  // 1, puts 25 into uvDullPaper[4].
  for (size_t i = 0; i < 7; ++i) uvDullPaper[3 + i] = IntOr(Member(dull, keys[i]), defaults[i]);

  // Signed 64 bits hold every uint32 type beside the -1 for "none found", which reaches the check
  // below as 0xFFFFFFFF.
  int64_t deviceType = -1;
  // The device-type record is whole whatever its length (8 where the main
  // library stores it, 0 from a host's JSON list).
  for (TResultContainer* c : work.findByType(82)) {
    if (c->buffer == nullptr) continue;
    uint32_t type;
    std::memcpy(&type, c->buffer, sizeof(type));
    deviceType = type;
    break;
  }
  deviceInFixedSet = rclhelp::isDeviceTypeInFixedSet(static_cast<uint32_t>(deviceType));

  // The first image with a non-zero size decides. If none has one, the last header seen does, and
  // 0 remains when there is no header. The horizontal value serves both axes.
  int32_t resolution = 0;
  for (TResultContainer* c : work.findByType(1)) {
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (image == nullptr || image->bmi == nullptr) continue;
    const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
    resolution = h.biXPelsPerMeter;
    if (h.biWidth != 0 && h.biHeight != 0) break;
  }
  const float r = static_cast<float>(resolution);
  const Json::Value& security = Member(document, "securityRects");
  if (security.isArray()) {
    for (const Json::Value& e : security) {
      if (IntOr(Member(e, "elementClass"), 0) != 2 || IntOr(Member(e, "elementType"), 0) != 7) continue;
      float rel[4] = {0, 0, 0, 0};
      ParseRelRect(Member(e, "relRect"), rel);
      const int32_t x = Trunc(r * rel[0]);
      // The vertical origin comes from rel[3] and the far edge from rel[1]. At 4000 pixels per
      // metre, {0.0625, 0.125, 0.1875, 0.0625} gives x 250, y 250, width 500 and height 250.
      const int32_t y = Trunc(r * rel[3]);
      // Both ends may sit at the limits of int32, where their difference would overflow, so it is
      // taken in 64 bits and clamped.
      const auto span = [](int64_t to, int64_t from) {
        return static_cast<int32_t>(std::clamp<int64_t>(to - from, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
      };
      securityRects.emplace_back(x, y, span(Trunc(r * rel[2]), x), span(Trunc(r * rel[1]), y));
    }
  }
  // Cleared first so that a chip field from an earlier document doesn't linger. The last matching
  // entry wins, and one without a status counts as status 0 and is accepted.
  chipField = Json::Value();
  const Json::Value& graphics = Member(document, "graphicRects");
  if (graphics.isArray()) {
    for (const Json::Value& e : graphics)
      if (IntOr(Member(e, "fieldType"), -1) == 213 && IntOr(Member(e, "status"), 0) != 8) chipField = e;
  }
  return 0;
}

}  // namespace patterns
