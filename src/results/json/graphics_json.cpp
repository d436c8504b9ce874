// Graphic fields in JSON, with the fallback of a container that carries a
// bare portrait image.
#include "results/json/graphics_json.h"

#include "dochelpers/image_json.h"
#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_record_lists.h"
#include "results/json/json_payload_rows.h"
#include "results/raw_image.h"
#include "results/record_memory.h"

using namespace results::json;

// Converts graphic fields, each a type, rectangle, name and image, and lists of them between
// records and rapidjson values. The list functions delegate to shared templates and pass the
// single-field functions as callbacks. Containers are read through ReadGraphics, which also
// accepts a bare image, and RegisterGraphicsJson installs it for each result type that carries
// such a list.
Value DocGraphicFieldToJson(const TDocGraphicField& field, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "FieldType", field.FieldType, allocator);
  object.AddMember(Key("FieldRect"), RectToJson(field.FieldRect, allocator), allocator);
  AddText(object, "FieldName", FixedText(field.FieldName), allocator);
  object.AddMember(Key("image"), EncodeImageToJson(field.image, allocator), allocator);
  return object;
}

bool JsonToDocGraphicField(const Value& value, TDocGraphicField& field) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "FieldType", field.FieldType);
  ReadRect(Member(value, "FieldRect"), field.FieldRect);
  ReadFixedText(value, "FieldName", field.FieldName, MissingText::Empty);
  // The outcome of reading the image is not passed on: a true result says only that the value was
  // a non-empty object, not that the field has an image.
  readImageMember(Member(value, "image"), field.image, nullptr);
  return true;
}

Value DocGraphicsInfoToJson(const TDocGraphicsInfo& info, JsonAllocator& allocator) {
  return FieldsInfoToJson<TDocGraphicsInfo, TDocGraphicField>(info, DocGraphicFieldToJson, allocator);
}

bool JsonToDocGraphicsInfo(const Value& value, TDocGraphicsInfo& info) {
  return ReadFieldsInfo<TDocGraphicField>(value, info, JsonToDocGraphicField);
}

namespace {

// The graphics list, or a one-field portrait list made from a container that
// carries its image as bare "image" text.
bool ReadGraphics(const Value& object, const JsonPayloadRow& row, TResultContainer& container,
                  common::container::RclHolder*) {
  // Value-initialised, so the list starts empty, and handed to the container before anything is
  // read. If neither form is found, the container still gets this empty list and the call returns
  // true.
  auto* info = new TDocGraphicsInfo{};
  container.buffer = reinterpret_cast<uint8_t*>(info);
  if (const Value* member = row.FindReadMember(object)) {
    // The named list wins; a bare "image" beside it is not looked at.
    JsonToDocGraphicsInfo(*member, *info);
  } else if (Member(object, "image").IsString()) {
    info->pArrayFields = results::NewArray<TDocGraphicField>(1);
    info->nFields = 1;
    info->pArrayFields[0].FieldType = kGraphicFieldPortrait;
    // The container object itself is passed here, whereas JsonToDocGraphicField passes the value
    // of its "image" member.
    readImageMember(object, info->pArrayFields[0].image, nullptr);
  }
  return true;
}

}  // namespace

void RegisterGraphicsJson(JsonPayloadTable& table) {
  for (uint32_t type : {6u, 19u, 32u, 35u, 38u, 103u}) {
    JsonPayloadRow row =
        RecordPayloadRow<TDocGraphicsInfo, DocGraphicsInfoToJson, JsonToDocGraphicsInfo>(type, "DocGraphicsInfo");
    // Replaces the reader the template put in, while its writer stays. This has to be done before
    // Add, so that the table receives the row with the fallback in place.
    row.read = &ReadGraphics;
    table.Add(row);
  }
}
