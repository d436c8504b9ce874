// The Images result.
#include "procmgr/images_result.h"

#include <algorithm>
#include <map>
#include <string>

#include "dochelpers/codecs/base64_text.h"
#include "dochelpers/jpeg_within_size.h"
#include "procmgr/container_helpers.h"
#include "procmgr/field_names.h"
#include "results/record_memory.h"
#include "results/rcl_holder.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_result_records.h"

namespace rclhelp {
namespace {

constexpr uint32_t kImages = 37;
constexpr uint32_t kRfidImageData = 103;
constexpr uint32_t kRfidOriginalGraphics = 105;
// Portraits (201) are re-sorted by source before the result is written; every whole-page picture
// is filed under 207.
constexpr int32_t kFieldPortrait = 201;
constexpr int32_t kFieldDocumentFront = 207;
constexpr uint32_t kLightUv = 128;

// One value while the result is built: its texts are owned here.
struct Value {
  std::string value;
  // Keeps "no original" apart from an original that is an empty text: the written record gets a
  // null originalValue when this is false.
  bool hasOriginal = false;
  std::string originalValue;
  std::string source;
  uint32_t containerType = 0;
  uint32_t pageIndex = 0;
  uint32_t lightIndex = 0;
  TRect fieldRect{};
  TRFIDOrigin rfidOrigin{};
  // Filled from the container's list_idx, while pageIndex comes from its page_idx; both count when
  // two values are compared.
  uint32_t originalPageIndex = 0;
};

struct Source {
  std::string source;
  uint32_t containerType = 0;
};

// The builder of one Images result.
struct Builder {
  std::vector<Source> sources;
  // Ordered by field type, so the fields are written in ascending type number. Within a field, the
  // order of the vector is the order of the written values.
  std::map<int32_t, std::vector<Value>> fields;

  // Lists a container type once, in order of first use; types taken over from an earlier result
  // count as already listed.
  void noteSource(uint32_t type) {
    for (const Source& s : sources)
      if (s.containerType == type) return;
    sources.push_back({getSourceName(static_cast<int32_t>(type)), type});
  }

  // Decides whether a new value replaces an old one. Type, both page numbers, light and the four
  // chip origin numbers must agree, and outside chip images the rectangle as well.
  static bool sameOrigin(const Value& a, const Value& b) {
    if (a.containerType != b.containerType || a.pageIndex != b.pageIndex ||
        a.originalPageIndex != b.originalPageIndex || a.lightIndex != b.lightIndex ||
        a.rfidOrigin.dg != b.rfidOrigin.dg || a.rfidOrigin.dgTag != b.rfidOrigin.dgTag ||
        a.rfidOrigin.tagEntry != b.rfidOrigin.tagEntry || a.rfidOrigin.entryView != b.rfidOrigin.entryView)
      return false;
    // For this type add() copies the rectangle's four numbers into rfidOrigin, which has just been
    // compared, so the rectangle has nothing to add.
    if (a.containerType == kRfidImageData) return true;
    const TRect& r = a.fieldRect;
    const TRect& s = b.fieldRect;
    return r.left == s.left && r.top == s.top && r.right - r.left == s.right - s.left &&
           r.bottom - r.top == s.bottom - s.top;
  }

  // Adds a new value (step A), replacing one of the same origin in place.
  Value& add(const TResultContainer& container, int32_t fieldType, const TRect& rect, std::string encoded) {
    noteSource(container.result_type);
    Value v;
    v.value = std::move(encoded);
    v.source = getSourceName(static_cast<int32_t>(container.result_type));
    v.containerType = container.result_type;
    v.pageIndex = container.page_idx;
    v.lightIndex = container.light;
    v.fieldRect = rect;
    if (container.result_type == kRfidImageData) {
      // A chip image carries no position: left, top, right and bottom of its rectangle hold its
      // origin numbers, in that order.
      v.rfidOrigin = {rect.left, rect.top, rect.right, rect.bottom};
    }
    v.originalPageIndex = container.list_idx;
    std::vector<Value>& values = fields[fieldType];
    for (Value& existing : values) {
      if (sameOrigin(existing, v)) {
        // The whole value is overwritten, its original text included, but its place in the list
        // stays. A caller that has an original must set it again.
        existing = std::move(v);
        return existing;
      }
    }
    values.push_back(std::move(v));
    return values.back();
  }

  // Takes over an earlier Images result unchanged, without looking for duplicates. The texts are
  // copied, so the builder does not depend on that record afterwards. A null list counts as empty
  // whatever its count says, and a null value or source becomes an empty text.
  void readExisting(const TImagesResult& result) {
    for (uint32_t i = 0; i < result.availableSourceCount && result.availableSourceList != nullptr; ++i) {
      const TImageSource& s = result.availableSourceList[i];
      sources.push_back({s.source != nullptr ? s.source : "", s.containerType});
    }
    for (uint32_t i = 0; i < result.fieldCount && result.fieldList != nullptr; ++i) {
      const TImageField& field = result.fieldList[i];
      // Creates the entry even when the field has no values, so such a field survives into the new
      // result with a null valueList.
      std::vector<Value>& values = fields[static_cast<int32_t>(field.fieldType)];
      for (uint32_t k = 0; k < field.valueCount && field.valueList != nullptr; ++k) {
        const TImageFieldValue& from = field.valueList[k];
        Value v;
        v.value = from.value != nullptr ? from.value : "";
        v.hasOriginal = from.originalValue != nullptr;
        v.originalValue = from.originalValue != nullptr ? from.originalValue : "";
        v.source = from.source != nullptr ? from.source : "";
        v.containerType = from.containerType;
        v.pageIndex = from.pageIndex;
        v.lightIndex = from.lightIndex;
        v.fieldRect = from.fieldRect;
        v.rfidOrigin = from.rfidOrigin;
        v.originalPageIndex = from.originalPageIndex;
        values.push_back(std::move(v));
      }
    }
  }
};

bool hasPixels(const TRawImageContainer& image) { return image.bmi != nullptr && image.bits != nullptr; }

// Gives 0 when the request or processParam is not an object, or when the limit is missing,
// negative or not an integer.
uint32_t sizeLimit(const Json::Value& request) {
  if (!request.isObject()) return 0;
  const Json::Value& params = request["processParam"];
  if (!params.isObject()) return 0;
  const Json::Value& limit = params["jpegImageSizeMax"];
  return limit.isUInt() ? limit.asUInt() : 0;
}

// The chip's original bytes of a chip graphic field, base64; false when
// there are none.
bool originalOf(RclHolder& input, const TDocGraphicField& field, std::string& text) {
  // For a chip graphic, left is the data group number, not a coordinate; 0 matches an original of
  // any group.
  const int32_t group = field.FieldRect.left;
  for (TResultContainer* c : input.findByType(kRfidOriginalGraphics)) {
    if (c->buffer == nullptr) continue;
    const auto* info = reinterpret_cast<const TOriginalRFIDGraphicsInfo*>(c->buffer);
    for (uint32_t i = 0; i < info->nFields && info->pArrayFields != nullptr; ++i) {
      const TOriginalRFIDGraphicsField& original = info->pArrayFields[i];
      if (original.FieldType != field.FieldType) continue;
      if (group != 0 && original.RFID_OriginDG != group) continue;
      // The first entry that matches type and group decides: if it has no bytes, the search ends
      // here and later entries are not tried.
      if (original.Buffer == nullptr || original.Buf_Length == 0) return false;
      text = EncodeBase64(original.Buffer, static_cast<int32_t>(original.Buf_Length));
      return true;
    }
  }
  return false;
}

// Position of the light in the order; an unlisted light gets the list's size and so sorts last.
// With the order {6, 24, 128}, light 24 gives 1 and light 8 gives 3.
int32_t lightOrder(uint32_t light, const std::vector<uint32_t>& order) {
  const auto it = std::find(order.begin(), order.end(), light);
  return it == order.end() ? static_cast<int32_t>(order.size()) : static_cast<int32_t>(it - order.begin());
}

}  // namespace

const std::vector<uint32_t>& getRfidResultTypes() {
  static const std::vector<uint32_t> types{101, 102, 103, 104, 105, 48, 109};
  return types;
}

bool isRfidResultType(uint32_t resultType) {
  const auto& types = getRfidResultTypes();
  return std::find(types.begin(), types.end(), resultType) != types.end();
}

const std::vector<uint32_t>& getMrzResultTypes() {
  static const std::vector<uint32_t> types{3, 7, 87, 66, 61};
  return types;
}

// Builds in a fixed sequence: the earlier result is read first so that fresh values can replace
// those of the same origin, then graphic fields and whole pages are added, then portraits are
// ranked. The output is not touched until all values are collected.
void buildImagesResult(const Json::Value& request, RclHolder& input, RclHolder& output) {
  const uint32_t limit = sizeLimit(request);
  Builder builder;

  const std::vector<TResultContainer*> previous = input.findByType(kImages);
  if (!previous.empty() && previous.front()->buffer != nullptr)
    builder.readExisting(*reinterpret_cast<const TImagesResult*>(previous.front()->buffer));

  for (TResultContainer* c : input.findByTypes({103, 6, 19, 32, 35, 38})) {
    if (c->buffer == nullptr) continue;
    const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
    for (uint32_t i = 0; i < info->nFields && info->pArrayFields != nullptr; ++i) {
      const TDocGraphicField& field = info->pArrayFields[i];
      if (!hasPixels(field.image)) continue;
      Value& value = builder.add(*c, field.FieldType, field.FieldRect, EncodeJpegWithinSize(field.image, limit));
      // Of the types gathered by this loop, 103 alone is a chip type, so the other graphics never
      // get an original.
      if (isRfidResultType(c->result_type)) {
        std::string original;
        if (originalOf(input, field, original)) {
          value.hasOriginal = true;
          value.originalValue = std::move(original);
        }
      }
    }
  }

  std::vector<TResultContainer*> pages = input.findByTypes({16, 1});
  if (pages.size() >= 2) {
    std::vector<uint32_t> order = getWhiteAndIrLights();
    order.push_back(kLightUv);
    // Values keep the order in which they are added, so the pages are sorted beforehand. The
    // stable sort leaves pages of equal light, and those of unlisted lights, in their found order.
    std::stable_sort(pages.begin(), pages.end(), [&](const TResultContainer* a, const TResultContainer* b) {
      return lightOrder(a->light, order) < lightOrder(b->light, order);
    });
  }
  for (TResultContainer* c : pages) {
    if (c->buffer == nullptr) continue;
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (!hasPixels(*image)) continue;
    // With an empty rectangle, page pictures differ by container type, page, list and light alone;
    // if two agree in all four, the later one replaces the earlier.
    builder.add(*c, kFieldDocumentFront, TRect{}, EncodeJpegWithinSize(*image, limit));
  }

  // Done after all additions, because portraits from an earlier result must be ranked together
  // with the new ones.
  const auto portraits = builder.fields.find(kFieldPortrait);
  if (portraits != builder.fields.end()) {
    static const std::vector<uint32_t> rank{103, 6, 19, 32, 35};
    auto rankOf = [](uint32_t type) {
      const auto it = std::find(rank.begin(), rank.end(), type);
      // Listed types rank by position and others follow by type number: 6 gives 1, while 38 gives
      // 5 + 38 = 43. The 64-bit sum cannot overflow for a large type.
      return it == rank.end() ? static_cast<int64_t>(rank.size()) + type : static_cast<int64_t>(it - rank.begin());
    };
    std::stable_sort(portraits->second.begin(), portraits->second.end(),
                     [&](const Value& a, const Value& b) { return rankOf(a.containerType) < rankOf(b.containerType); });
  }

  // Without any field no empty record is made, and an Images result already in the output is
  // removed too.
  if (builder.fields.empty()) {
    output.removeByType(kImages);
    return;
  }

  // The record owns its arrays and texts as every Images result does; the
  // holder releases it with the container.
  auto* result = new TImagesResult{};
  result->fieldCount = static_cast<uint32_t>(builder.fields.size());
  result->fieldList = results::NewArray<TImageField>(builder.fields.size());
  size_t index = 0;
  for (auto& [type, values] : builder.fields) {
    TImageField& field = result->fieldList[index++];
    field.fieldType = static_cast<uint32_t>(type);
    field.fieldName = results::NewText(getGraphicFieldName(type));
    field.valueCount = static_cast<uint32_t>(values.size());
    field.valueList = values.empty() ? nullptr : results::NewArray<TImageFieldValue>(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
      const Value& v = values[k];
      TImageFieldValue& r = field.valueList[k];
      r.value = results::NewText(v.value);
      r.originalValue = v.hasOriginal ? results::NewText(v.originalValue) : nullptr;
      r.source = results::NewText(v.source);
      r.containerType = v.containerType;
      r.pageIndex = v.pageIndex;
      r.lightIndex = v.lightIndex;
      r.fieldRect = v.fieldRect;
      r.rfidOrigin = v.rfidOrigin;
      r.originalPageIndex = v.originalPageIndex;
    }
  }
  result->availableSourceCount = static_cast<uint32_t>(builder.sources.size());
  result->availableSourceList =
      builder.sources.empty() ? nullptr : results::NewArray<TImageSource>(builder.sources.size());
  for (size_t i = 0; i < builder.sources.size(); ++i)
    result->availableSourceList[i] = {results::NewText(builder.sources[i].source), builder.sources[i].containerType};

  TResultContainer container{};
  container.result_type = kImages;
  container.buf_length = 8;
  container.buffer = reinterpret_cast<uint8_t*>(result);
  RclHolder made;
  made.addOwned(container);
  // Old results go first, so the output ends up with the new one alone. Nothing is read from the
  // input any more at this point, and the builder held copies of the earlier texts.
  output.removeByType(kImages);
  made.moveAllTo(output);
}

// A null request is not an object, so the size limit is 0.
void buildImagesResultDefault(RclHolder& input, RclHolder& output) { buildImagesResult(Json::Value(), input, output); }

// Accepts either a full request or just the contents of processParam: {"jpegImageSizeMax": 50000}
// is wrapped so that sizeLimit() finds the number. Params that are not an object leave the request
// null, which gives the limit 0.
void applyJpegImageSizeMax(const Json::Value& params, RclHolder& input, RclHolder& output) {
  Json::Value request;
  if (params.isObject() && params.isMember("processParam"))
    request = params;
  else if (params.isObject())
    request["processParam"] = params;
  buildImagesResult(request, input, output);
}

}  // namespace rclhelp
