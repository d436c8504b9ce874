// JSON form of the small records that recur inside the result records:
// rectangles, bitmap headers and colour-table entries, raw image lists,
// points, point lists and area lists.
//
// Readers fill only the fields whose members are present with an acceptable
// value (the caller zero-fills the record first) and answer false for a value
// that is not a non-empty object.
#pragma once

#include <rapidjson/document.h>

#include "platform/wintypes.h"
#include "results/json/json_payload_table.h"
#include "results/records/geometry_records.h"

// {"bottom", "left", "right", "top"}: signed integers.
rapidjson::Value RectToJson(const TRect& rect, JsonAllocator& allocator);
bool ReadRect(const rapidjson::Value& value, TRect& rect);
// The same members as doubles.
rapidjson::Value RectFToJson(const TRectF& rect, JsonAllocator& allocator);

bool ReadBitmapInfoHeader(const rapidjson::Value& value, BITMAPINFOHEADER& header);
bool ReadRgbQuad(const rapidjson::Value& value, RGBQUAD& quad);

// "Count", then "Images": one encoded-image object per image.
rapidjson::Value RawImageListToJson(const TRawImageList& list, JsonAllocator& allocator);

// {"x", "y"}: signed integers.
rapidjson::Value PointToJson(const POINT& point, JsonAllocator& allocator);
bool JsonToPoint(const rapidjson::Value& value, POINT& point);
// "PointCount", then "PointsList".
rapidjson::Value PointArrayToJson(const TPointArray& points, JsonAllocator& allocator);
// "Count", "List" (rectangles), "Points" (point lists).
rapidjson::Value AreaArrayToJson(const TAreaArray& areas, JsonAllocator& allocator);
// Arrays follow the JSON arrays' lengths; when the count member disagrees
// with them it is set to the number of entries allocated, so that the record
// never claims more entries than it holds.
bool JsonToAreaArray(const rapidjson::Value& value, TAreaArray& areas);
