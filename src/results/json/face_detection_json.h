// JSON form of the face detection result (result type 97, "FaceDetection").
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/face_detection_records.h"

rapidjson::Value FaceDetectionResultToJson(const TFaceDetectionResult& result, JsonAllocator& allocator);
// For a non-empty object: frees the record's face array, zero-fills the
// record and reads it. `Count` never exceeds the faces the array holds.
bool JsonToFaceDetectionResult(const rapidjson::Value& value, TFaceDetectionResult& result);

rapidjson::Value FaceDetectionItemToJson(const TFaceDetectionItem& item, JsonAllocator& allocator);
// For a non-empty object: zero-fills the item and reads it, taking the
// older keys "Reserved", "pRects" and "Rect_Photo" where the newer ones are
// missing.
bool JsonToFaceDetectionItem(const rapidjson::Value& value, TFaceDetectionItem& item);
