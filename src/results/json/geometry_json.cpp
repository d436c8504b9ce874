// Rectangles, bitmap headers, image lists, points and areas in JSON.
#include "results/json/geometry_json.h"

#include "dochelpers/image_json.h"
#include "results/json/json_fields.h"
#include "results/record_memory.h"

using namespace results::json;

// Converts the small geometry and bitmap records to and from rapidjson values for the larger
// record converters. Simple records map member by member, while the list writers walk a count and
// a pointer and emit an empty array when the pointer is null. Reading lists is the delicate part:
// JsonToAreaArray and ReadPointArray take their allocation size from EntriesFor, fill the arrays
// and only then store the final count. The arrays they allocate belong to the record that was
// passed in.
Value RectToJson(const TRect& rect, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "bottom", rect.bottom, allocator);
  AddI32(object, "left", rect.left, allocator);
  AddI32(object, "right", rect.right, allocator);
  AddI32(object, "top", rect.top, allocator);
  return object;
}

// A side missing from the JSON keeps the value the rectangle had, so this can also be used to
// overlay some sides on a prepared rectangle.
bool ReadRect(const Value& value, TRect& rect) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "bottom", rect.bottom);
  ReadI32(value, "left", rect.left);
  ReadI32(value, "right", rect.right);
  ReadI32(value, "top", rect.top);
  return true;
}

Value RectFToJson(const TRectF& rect, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddDouble(object, "bottom", rect.bottom, allocator);
  AddDouble(object, "left", rect.left, allocator);
  AddDouble(object, "right", rect.right, allocator);
  AddDouble(object, "top", rect.top, allocator);
  return object;
}

bool ReadBitmapInfoHeader(const Value& value, BITMAPINFOHEADER& header) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "biSize", header.biSize);
  ReadI32(value, "biWidth", header.biWidth);
  // Width and height are read as signed numbers; in a Windows bitmap header a negative height
  // marks rows stored from the top down.
  ReadI32(value, "biHeight", header.biHeight);
  ReadU16(value, "biPlanes", header.biPlanes);
  ReadU16(value, "biBitCount", header.biBitCount);
  ReadU32(value, "biCompression", header.biCompression);
  ReadU32(value, "biSizeImage", header.biSizeImage);
  ReadI32(value, "biXPelsPerMeter", header.biXPelsPerMeter);
  ReadI32(value, "biYPelsPerMeter", header.biYPelsPerMeter);
  ReadU32(value, "biClrUsed", header.biClrUsed);
  ReadU32(value, "biClrImportant", header.biClrImportant);
  return true;
}

bool ReadRgbQuad(const Value& value, RGBQUAD& quad) {
  if (!IsFilledObject(value)) return false;
  ReadU8(value, "rgbBlue", quad.rgbBlue);
  ReadU8(value, "rgbGreen", quad.rgbGreen);
  ReadU8(value, "rgbRed", quad.rgbRed);
  ReadU8(value, "rgbReserved", quad.rgbReserved);
  return true;
}

Value RawImageListToJson(const TRawImageList& list, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "Count", list.Count, allocator);
  Value images(rapidjson::kArrayType);
  // The pointer is tested in the loop condition, so a list without images gives an empty "Images"
  // array, not a missing member.
  for (int32_t i = 0; list.Images != nullptr && i < list.Count; ++i)
    images.PushBack(EncodeImageToJson(list.Images[i], allocator), allocator);
  object.AddMember(Key("Images"), images, allocator);
  return object;
}

Value PointToJson(const POINT& point, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "x", point.x, allocator);
  AddI32(object, "y", point.y, allocator);
  return object;
}

bool JsonToPoint(const Value& value, POINT& point) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "x", point.x);
  ReadI32(value, "y", point.y);
  return true;
}

Value PointArrayToJson(const TPointArray& points, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "PointCount", points.PointCount, allocator);
  Value list(rapidjson::kArrayType);
  for (int32_t i = 0; points.PointsList != nullptr && i < points.PointCount; ++i)
    list.PushBack(PointToJson(points.PointsList[i], allocator), allocator);
  object.AddMember(Key("PointsList"), list, allocator);
  return object;
}

// Count governs both arrays, yet each pointer is tested on its own. With Count 2, a rectangle
// array and no point lists, "List" gets two entries and "Points" is written empty.
Value AreaArrayToJson(const TAreaArray& areas, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "Count", areas.Count, allocator);
  Value rects(rapidjson::kArrayType);
  for (int32_t i = 0; areas.List != nullptr && i < areas.Count; ++i)
    rects.PushBack(RectToJson(areas.List[i], allocator), allocator);
  object.AddMember(Key("List"), rects, allocator);
  Value polygons(rapidjson::kArrayType);
  for (int32_t i = 0; areas.Points != nullptr && i < areas.Count; ++i)
    polygons.PushBack(PointArrayToJson(areas.Points[i], allocator), allocator);
  object.AddMember(Key("Points"), polygons, allocator);
  return object;
}

namespace {

// Entries to allocate for a count member beside a non-empty JSON array: the
// count when it is sane (json_fields.h), never fewer than the array holds.
uint32_t EntriesFor(int32_t count, size_t arrayLength) {
  // A negative count becomes 0 before the cast, because as an unsigned 64-bit number it would be
  // enormous.
  uint32_t n = ListAllocationCount(count < 0 ? 0 : static_cast<uint64_t>(count), arrayLength);
  // This lower bound lets the callers loop over the JSON array and index the allocated one without
  // going past its end. For a count of -1 beside 3 elements the result is at least 3.
  return n < arrayLength ? static_cast<uint32_t>(arrayLength) : n;
}

// Expects a non-empty object, which the caller checks. The old PointsList is overwritten without
// being freed, so the record must not own one on entry.
void ReadPointArray(const Value& value, TPointArray& points) {
  ReadI32(value, "PointCount", points.PointCount);
  const Value& list = Member(value, "PointsList");
  points.PointsList = nullptr;
  if (!list.IsArray() || list.Empty()) return;
  uint32_t n = EntriesFor(points.PointCount, list.Size());
  points.PointsList = results::NewArray<POINT>(n);
  for (rapidjson::SizeType i = 0; i < list.Size() && i < n; ++i) JsonToPoint(list[i], points.PointsList[i]);
  // Stored only now because EntriesFor needed the count as it was read. A PointCount of 2 beside 5
  // points ends as at least 5, matching the allocation.
  points.PointCount = static_cast<int32_t>(n);
}

}  // namespace

bool JsonToAreaArray(const Value& value, TAreaArray& areas) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "Count", areas.Count);
  const Value& rects = Member(value, "List");
  const Value& polygons = Member(value, "Points");
  // The pointers are cleared, not freed, so the caller must hand in a record that owns no arrays.
  // Clearing them here also leaves null for whichever list is missing from the JSON.
  areas.List = nullptr;
  areas.Points = nullptr;
  // Both arrays hold Count entries (the writer walks Count entries of each):
  // Count grows to the longer JSON array and is cut when it is not sane.
  size_t longest = 0;
  if (rects.IsArray()) longest = rects.Size();
  if (polygons.IsArray() && polygons.Size() > longest) longest = polygons.Size();
  // With no elements in either list nothing is allocated, both pointers stay null, and the call
  // still succeeds because the value was a non-empty object.
  if (longest == 0) return true;
  // Sized by the longer list so that one count fits both arrays. With 2 rectangles and 3 point
  // lists, each array gets at least 3 entries and the last rectangle has no JSON element behind
  // it.
  uint32_t n = EntriesFor(areas.Count, longest);
  if (rects.IsArray() && !rects.Empty()) {
    areas.List = results::NewArray<TRect>(n);
    for (rapidjson::SizeType i = 0; i < rects.Size(); ++i) ReadRect(rects[i], areas.List[i]);
  }
  if (polygons.IsArray() && !polygons.Empty()) {
    areas.Points = results::NewArray<TPointArray>(n);
    for (rapidjson::SizeType i = 0; i < polygons.Size(); ++i)
      if (IsFilledObject(polygons[i])) ReadPointArray(polygons[i], areas.Points[i]);
  }
  areas.Count = static_cast<int32_t>(n);
  return true;
}
