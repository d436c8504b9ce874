// Face detections in JSON.
#include "results/json/face_detection_json.h"

#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/record_memory.h"

using namespace results::json;

// Converts face detection results between records and rapidjson values, with one function pair for
// a single face and one for the whole result. The result functions walk the face array and call
// the item functions for each entry, and rectangles and points go through the shared geometry
// helpers. The result owns its face array on the heap, so reading into a used record first
// releases the old one. RegisterFaceDetectionJson enters the result pair in the payload table.
Value FaceDetectionItemToJson(const TFaceDetectionItem& item, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "LightType", item.LightType, allocator);
  AddI32(object, "Probability", item.Probability, allocator);
  object.AddMember(Key("FaceRect"), RectToJson(item.FaceRect, allocator), allocator);
  AddI32(object, "CoincidenceToPhotoArea", item.CoincidenceToPhotoArea, allocator);
  object.AddMember(Key("FieldRect"), RectToJson(item.FieldRect, allocator), allocator);
  AddI32(object, "Orientation", item.Orientation, allocator);
  AddI32(object, "GraphFieldNumber", item.GraphFieldNumber, allocator);
  Value landmarks(rapidjson::kArrayType);
  for (const POINT& point : item.Landmarks) landmarks.PushBack(PointToJson(point, allocator), allocator);
  object.AddMember(Key("Landmarks"), landmarks, allocator);
  return object;
}

bool JsonToFaceDetectionItem(const Value& value, TFaceDetectionItem& item) {
  if (!IsFilledObject(value)) return false;
  item = TFaceDetectionItem{};
  ReadU32(value, "LightType", item.LightType);
  ReadI32(value, "Probability", item.Probability);
  ReadI32(value, "CoincidenceToPhotoArea", item.CoincidenceToPhotoArea);
  ReadI32(value, "Orientation", item.Orientation);
  ReadI32(value, "GraphFieldNumber", item.GraphFieldNumber);
  // Zero stands for "not given", so an explicit 0 also falls back to the older key. {"Reserved":
  // 7} gives 7, and {"GraphFieldNumber": 3, "Reserved": 7} gives 3.
  if (item.GraphFieldNumber == 0) ReadI32(value, "Reserved", item.GraphFieldNumber);
  const Value& faceRect = Member(value, "FaceRect");
  // Only a null value selects the older key. A "FaceRect" that is present but unusable, such as an
  // empty object, does not fall back, and the rectangle stays zero even if "pRects" is there.
  ReadRect(faceRect.IsNull() ? Member(value, "pRects") : faceRect, item.FaceRect);
  const Value& fieldRect = Member(value, "FieldRect");
  ReadRect(fieldRect.IsNull() ? Member(value, "Rect_Photo") : fieldRect, item.FieldRect);
  const Value& landmarks = Member(value, "Landmarks");
  if (landmarks.IsArray())
    for (rapidjson::SizeType i = 0; i < landmarks.Size() && i < 5; ++i) JsonToPoint(landmarks[i], item.Landmarks[i]);
  return true;
}

Value FaceDetectionResultToJson(const TFaceDetectionResult& result, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "Count", result.Count, allocator);
  AddI32(object, "CountFalseDetection", result.CountFalseDetection, allocator);
  Value faces(rapidjson::kArrayType);
  const TFaceDetectionItem* items = result.Res;
  // Without an array the loop does not run and "Res" is written empty, while "Count" above still
  // carries the record's number.
  for (int32_t i = 0; items != nullptr && i < result.Count; ++i)
    faces.PushBack(FaceDetectionItemToJson(items[i], allocator), allocator);
  object.AddMember(Key("Res"), faces, allocator);
  AddI32(object, "Reserved1", result.Reserved1, allocator);
  AddI32(object, "Reserved2", result.Reserved2, allocator);
  return object;
}

bool JsonToFaceDetectionResult(const Value& value, TFaceDetectionResult& result) {
  if (!IsFilledObject(value)) return false;
  // Has to come before the assignment below, which overwrites the pointer. On entry the pointer
  // must be null or an array from results::NewArray, so an uninitialised record must not be
  // passed.
  results::DeleteArray(result.Res);
  result = TFaceDetectionResult{};
  ReadI32(value, "Count", result.Count);
  ReadI32(value, "CountFalseDetection", result.CountFalseDetection);
  const Value& faces = Member(value, "Res");
  if (faces.IsArray() && !faces.Empty()) {
    TFaceDetectionItem* items = results::NewArray<TFaceDetectionItem>(faces.Size());
    // The item reader's result is not used: an unreadable element keeps its place, with the entry
    // as NewArray made it, so indexes match the JSON array.
    for (rapidjson::SizeType i = 0; i < faces.Size(); ++i) JsonToFaceDetectionItem(faces[i], items[i]);
    result.Res = items;
  }
  // The writer walks Count faces of the array: a count beyond what the
  // array holds is cut to it.
  const size_t held = results::ArrayCount(result.Res);
  // With 2 faces held, a count of 4 becomes 2, but a count of 1 stays 1. Negative counts are
  // excluded before the cast, which would turn them into very large numbers, and the writer's loop
  // simply does not run for them.
  if (result.Count > 0 && static_cast<size_t>(result.Count) > held) result.Count = static_cast<int32_t>(held);
  ReadI32(value, "Reserved1", result.Reserved1);
  ReadI32(value, "Reserved2", result.Reserved2);
  return true;
}

void RegisterFaceDetectionJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TFaceDetectionResult, FaceDetectionResultToJson, JsonToFaceDetectionResult>(
      97, "FaceDetection"));
}
