// Document, video and photo positions in JSON.
#include "results/json/position_json.h"

#include <vector>

#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"

using namespace results::json;

Value DocumentPositionToJson(const TDocumentPosition& position, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "docFormat", position.docFormat, allocator);
  AddI32(object, "Width", position.Width, allocator);
  AddI32(object, "Height", position.Height, allocator);
  object.AddMember(Key("Center"), PointToJson(position.Center, allocator), allocator);
  AddDouble(object, "Angle", position.Angle, allocator);
  object.AddMember(Key("LeftTop"), PointToJson(position.LeftTop, allocator), allocator);
  object.AddMember(Key("LeftBottom"), PointToJson(position.LeftBottom, allocator), allocator);
  object.AddMember(Key("RightTop"), PointToJson(position.RightTop, allocator), allocator);
  object.AddMember(Key("RightBottom"), PointToJson(position.RightBottom, allocator), allocator);
  AddI32(object, "Inverse", position.Inverse, allocator);
  AddU32(object, "PerspectiveTr", position.PerspectiveTr, allocator);
  AddU32(object, "ResultStatus", position.ResultStatus, allocator);
  AddU32(object, "ObjArea", position.ObjArea, allocator);
  AddU32(object, "ObjIntAngleDev", position.ObjIntAngleDev, allocator);
  AddI32(object, "Dpi", position.Dpi, allocator);
  return object;
}

bool JsonToDocumentPosition(const Value& value, TDocumentPosition& position) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "docFormat", position.docFormat);
  ReadI32(value, "Width", position.Width);
  ReadI32(value, "Height", position.Height);
  ReadI32(value, "Inverse", position.Inverse);
  ReadI32(value, "Dpi", position.Dpi);
  JsonToPoint(Member(value, "Center"), position.Center);
  JsonToPoint(Member(value, "LeftTop"), position.LeftTop);
  JsonToPoint(Member(value, "LeftBottom"), position.LeftBottom);
  JsonToPoint(Member(value, "RightTop"), position.RightTop);
  JsonToPoint(Member(value, "RightBottom"), position.RightBottom);
  ReadF32(value, "Angle", position.Angle);
  ReadU8(value, "ResultStatus", position.ResultStatus);
  ReadU8(value, "PerspectiveTr", position.PerspectiveTr);
  ReadU8(value, "ObjArea", position.ObjArea);
  ReadU8(value, "ObjIntAngleDev", position.ObjIntAngleDev);
  return true;
}

Value FloatCornersToJson(const TFloatPoint (&corners)[4], JsonAllocator& allocator) {
  Value array(rapidjson::kArrayType);
  for (const TFloatPoint& corner : corners) {
    Value point(rapidjson::kObjectType);
    AddDouble(point, "x", corner.x, allocator);
    AddDouble(point, "y", corner.y, allocator);
    array.PushBack(point, allocator);
  }
  return array;
}

Value VideoDocumentPositionToJson(const TVideoDocumentPosition& position, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddDouble(object, "area", position.area, allocator);
  AddI32(object, "docType", position.docType, allocator);
  AddDouble(object, "ugol", position.ugol, allocator);
  AddDouble(object, "rezerv2", position.rezerv2, allocator);
  object.AddMember(Key("corners"), FloatCornersToJson(position.corners, allocator), allocator);
  return object;
}

bool JsonToVideoDocumentPosition(const Value& value, TVideoDocumentPosition& position) {
  position = TVideoDocumentPosition{};
  ReadF32(value, "area", position.area);
  ReadF32(value, "ugol", position.ugol);
  ReadF32(value, "rezerv2", position.rezerv2);
  ReadI32(value, "docType", position.docType);
  if (!IsFilledObject(value)) return false;
  const Value& corners = Member(value, "corners");
  if (corners.IsArray()) {
    for (rapidjson::SizeType i = 0; i < corners.Size() && i < 4; ++i) {
      if (!IsFilledObject(corners[i])) continue;
      ReadF32(corners[i], "x", position.corners[i].x);
      ReadF32(corners[i], "y", position.corners[i].y);
    }
  }
  return true;
}

Value PhotoPositionToJson(const TPhotoPosition& position, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "Error_status", position.Error_status, allocator);
  AddU32(object, "Reserved2", position.Reserved2, allocator);
  AddU32(object, "Reserved3", position.Reserved3, allocator);
  object.AddMember(Key("FieldRect"), RectToJson(position.FieldRect, allocator), allocator);
  object.AddMember(Key("Side_status"), RectToJson(position.Side_status, allocator), allocator);
  Value quad(rapidjson::kArrayType);
  for (int32_t v : position.Quad) quad.PushBack(Value(v), allocator);
  object.AddMember(Key("Quad"), quad, allocator);
  return object;
}

bool JsonToPhotoPosition(const Value& value, TPhotoPosition& position) {
  position = TPhotoPosition{};
  if (value.IsNull()) return false;
  ReadU32(value, "Error_status", position.Error_status);
  ReadU32(value, "Reserved2", position.Reserved2);
  ReadU32(value, "Reserved3", position.Reserved3);
  ReadRect(Member(value, "FieldRect"), position.FieldRect);
  ReadRect(Member(value, "Side_status"), position.Side_status);
  std::vector<int32_t> quad;
  ReadInt32VectorMember(value, "Quad", quad);
  for (size_t i = 0; i < quad.size() && i < 12; ++i) position.Quad[i] = quad[i];
  return IsFilledObject(value);
}

namespace {

// The document, barcode and MRZ positions share one record and are read from
// whichever of their keys is present; none present is no position.
bool ReadBounds(const Value& object, const JsonPayloadRow& row, TResultContainer& container,
                common::container::RclHolder*) {
  auto* position = new TDocumentPosition();
  container.buffer = reinterpret_cast<uint8_t*>(position);
  const Value* member = row.FindReadMember(object);
  if (member == nullptr) return false;
  JsonToDocumentPosition(*member, *position);
  return true;
}

}  // namespace

void RegisterPositionJson(JsonPayloadTable& table) {
  struct Bounds {
    uint32_t type;
    const char* key;
  };
  for (Bounds bounds : {Bounds{61, "MrzPosition"}, Bounds{62, "BarcodePosition"}, Bounds{85, "DocumentPosition"}}) {
    JsonPayloadRow row = RecordPayloadRow<TDocumentPosition, DocumentPositionToJson, JsonToDocumentPosition>(
        bounds.type, bounds.key, {"DocumentPosition", "BarcodePosition", "MrzPosition", "BoundsResult"});
    row.read = &ReadBounds;
    table.Add(row);
  }
  table.Add(RecordPayloadRow<TVideoDocumentPosition, VideoDocumentPositionToJson, JsonToVideoDocumentPosition>(
      86, "DocumentPosition"));
  table.Add(RecordPayloadRow<TPhotoPosition, PhotoPositionToJson, JsonToPhotoPosition>(99, "PhotoPosition"));
}
