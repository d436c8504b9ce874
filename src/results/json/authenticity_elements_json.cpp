// The five authenticity element records in JSON.
#include <algorithm>
#include <cstring>

#include "dochelpers/image_json.h"
#include "results/json/authenticity_json.h"
#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/record_memory.h"

using namespace results::json;

namespace {

enum class Whole { Signed, Unsigned };

template <class Element>
void AddHalves(Value& object, const char* key, Whole kind, const Element& element, JsonAllocator& allocator) {
  const uint32_t whole = static_cast<uint32_t>(element.ElementDiagnose) << 16 | element.ElementResult;
  if (kind == Whole::Signed) {
    AddI32(object, key, static_cast<int32_t>(whole), allocator);
  } else {
    AddU32(object, key, whole, allocator);
  }
  AddU32(object, "ElementResult", element.ElementResult, allocator);
  AddU32(object, "ElementDiagnose", element.ElementDiagnose, allocator);
}

// The whole value first, then the halves, so that the halves win.
template <class Element>
void ReadHalves(const Value& object, const char* key, Whole kind, Element& element) {
  const Value& member = Member(object, key);
  if (kind == Whole::Signed ? member.IsInt() : member.IsUint()) {
    const uint32_t whole = kind == Whole::Signed ? static_cast<uint32_t>(member.GetInt()) : member.GetUint();
    element.ElementResult = static_cast<uint16_t>(whole);
    element.ElementDiagnose = static_cast<uint16_t>(whole >> 16);
  }
  ReadU16(object, "ElementResult", element.ElementResult);
  ReadU16(object, "ElementDiagnose", element.ElementDiagnose);
}

void AddRect(Value& object, const char* key, const TRect& rect, JsonAllocator& allocator) {
  object.AddMember(Key(key), RectToJson(rect, allocator), allocator);
}

void AddImage(Value& object, const char* key, const TRawImageContainer& image, JsonAllocator& allocator) {
  object.AddMember(Key(key), EncodeImageToJson(image, allocator), allocator);
}

void AddAreas(Value& object, const TAreaArray* areas, JsonAllocator& allocator) {
  if (areas != nullptr) object.AddMember(Key("AreaList"), AreaArrayToJson(*areas, allocator), allocator);
}

// A new area list read from the value (left empty when it is no object).
TAreaArray* ReadAreas(const Value& value) {
  auto* areas = new TAreaArray{};
  JsonToAreaArray(value, *areas);
  return areas;
}

Value UInt32ArrayToJson(const uint32_t* values, uint32_t count, JsonAllocator& allocator) {
  Value array(rapidjson::kArrayType);
  for (uint32_t i = 0; i < count; ++i) array.PushBack(Value(values[i]), allocator);
  return array;
}

// How the entries of a number array take elements beyond 32 bits.
enum class Wide { Refused, LowBits };

// A new array of `count` entries; the first of them from the unsigned
// integers of `array`, other elements 0. A number beyond 32 bits is refused
// (0) like any other element that is no unsigned 32-bit number, or, for the
// field types, kept by its low 32 bits.
uint32_t* ReadUInt32Entries(const Value& array, uint32_t count, Wide wide) {
  uint32_t* values = results::NewArray<uint32_t>(count);
  for (rapidjson::SizeType i = 0; i < array.Size() && i < count; ++i) {
    if (array[i].IsUint())
      values[i] = array[i].GetUint();
    else if (wide == Wide::LowBits && array[i].IsUint64())
      values[i] = static_cast<uint32_t>(array[i].GetUint64());
  }
  return values;
}

}  // namespace

Value AuthenticityElementToJson(const TAuthenticityElement& element, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddHalves(object, "Result", Whole::Signed, element, allocator);
  AddI32(object, "ElementType", element.ElementType, allocator);
  AddRect(object, "ElementRect", element.ElementRect, allocator);
  AddU32(object, "Visibility", element.Visibility, allocator);
  AddU32(object, "CriticalFlag", element.CriticalFlag, allocator);
  AddAreas(object, element.AreaList, allocator);
  AddU32(object, "Reserved2", element.Reserved2, allocator);
  return object;
}

bool JsonToAuthenticityElement(const Value& value, TAuthenticityElement& element) {
  if (!IsFilledObject(value)) return false;
  ReadHalves(value, "Result", Whole::Signed, element);
  ReadI32(value, "ElementType", element.ElementType);
  ReadRect(Member(value, "ElementRect"), element.ElementRect);
  ReadU32(value, "Visibility", element.Visibility);
  ReadU32(value, "CriticalFlag", element.CriticalFlag);
  const Value& areas = Member(value, "AreaList");
  if (areas.IsObject()) element.AreaList = ReadAreas(areas);
  ReadU32(value, "Reserved2", element.Reserved2);
  return true;
}

Value AuthenticityImageElementToJson(const TAuthenticityImageElement& element, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddHalves(object, "Result", Whole::Unsigned, element, allocator);
  AddU32(object, "LightIndex", element.LightIndex, allocator);
  const TRect& area = element.Area;
  if (area.left != 0 || area.top != 0 || area.right != 0 || area.bottom != 0) AddRect(object, "Area", area, allocator);
  AddImage(object, "Image", element.Image, allocator);
  AddImage(object, "EtalonImage", element.EtalonImage, allocator);
  AddU32(object, "PercentValue", element.PercentValue, allocator);
  AddAreas(object, element.AreaList, allocator);
  AddU32(object, "ElementType", element.ElementType, allocator);
  AddU32(object, "ElementID", element.ElementID, allocator);
  return object;
}

bool JsonToAuthenticityImageElement(const Value& value, TAuthenticityImageElement& element) {
  if (!IsFilledObject(value)) return false;
  ReadHalves(value, "Result", Whole::Unsigned, element);
  ReadU32(value, "LightIndex", element.LightIndex);
  ReadRect(Member(value, "Area"), element.Area);
  readImageMember(Member(value, "Image"), element.Image, nullptr);
  readImageMember(Member(value, "EtalonImage"), element.EtalonImage, nullptr);
  ReadU32(value, "PercentValue", element.PercentValue);
  const Value& areas = Member(value, "AreaList");
  if (!areas.IsNull()) element.AreaList = ReadAreas(areas);
  ReadU16(value, "ElementType", element.ElementType);
  ReadU16(value, "ElementID", element.ElementID);
  return true;
}

Value AuthenticityFibersElementToJson(const TAuthenticityFibersElement& element, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddHalves(object, "ErrorCode", Whole::Unsigned, element, allocator);
  AddU32(object, "RectCount", element.RectCount, allocator);
  AddU32(object, "LightValue", element.RectCount, allocator);
  const TRect* rects = element.RectArray;
  if (rects != nullptr) {
    Value array(rapidjson::kArrayType);
    for (uint32_t i = 0; i < element.RectCount; ++i) array.PushBack(RectToJson(rects[i], allocator), allocator);
    object.AddMember(Key("RectArray"), array, allocator);
  }
  struct Numbers {
    const char* key;
    const uint32_t* values;
  };
  for (Numbers numbers : {Numbers{"Width", element.Width}, Numbers{"Length", element.Length},
                          Numbers{"Area", element.Area}})
    if (numbers.values != nullptr)
      object.AddMember(Key(numbers.key), UInt32ArrayToJson(numbers.values, element.RectCount, allocator), allocator);
  Value colour(rapidjson::kArrayType);
  for (uint8_t c : element.ColorValues) colour.PushBack(Value(static_cast<uint32_t>(c)), allocator);
  object.AddMember(Key("ColorValues"), colour, allocator);
  AddU32(object, "ExpectedCount", element.ExpectedCount, allocator);
  AddU32(object, "LightDisp", element.ExpectedCount, allocator);
  return object;
}

bool JsonToAuthenticityFibersElement(const Value& value, TAuthenticityFibersElement& element) {
  if (!IsFilledObject(value)) return false;
  ReadHalves(value, "ErrorCode", Whole::Unsigned, element);
  ReadU32(value, "RectCount", element.RectCount);
  ReadU32(value, "LightValue", element.RectCount);
  const Value& rects = Member(value, "RectArray");
  const Value& widths = Member(value, "Width");
  const Value& lengths = Member(value, "Length");
  const Value& areas = Member(value, "Area");
  if (element.RectCount != 0) {
    size_t longest = 0;
    for (const Value* array : {&rects, &widths, &lengths, &areas})
      if (array->IsArray()) longest = std::max<size_t>(longest, array->Size());
    // Every array holds RectCount entries. A count far beyond the arrays is
    // not trusted: with fibres to read it is cut to them; with none (the
    // background check keeps its light value here) no array is made.
    uint32_t entries = ListAllocationCount(element.RectCount, longest);
    if (entries != element.RectCount && longest != 0) element.RectCount = entries;
    if (entries == element.RectCount) {
      if (rects.IsArray()) {
        TRect* read = results::NewArray<TRect>(entries);
        for (rapidjson::SizeType i = 0; i < rects.Size() && i < entries; ++i) ReadRect(rects[i], read[i]);
        element.RectArray = read;
      }
      if (widths.IsArray()) element.Width = ReadUInt32Entries(widths, entries, Wide::Refused);
      if (lengths.IsArray()) element.Length = ReadUInt32Entries(lengths, entries, Wide::Refused);
      if (areas.IsArray()) element.Area = ReadUInt32Entries(areas, entries, Wide::Refused);
    }
  }
  std::memset(element.ColorValues, 0, sizeof element.ColorValues);
  const Value& colour = Member(value, "ColorValues");
  if (colour.IsArray())
    for (rapidjson::SizeType i = 0; i < colour.Size() && i < 3; ++i)
      if (colour[i].IsUint()) element.ColorValues[i] = static_cast<uint8_t>(colour[i].GetUint());
  ReadU32(value, "ExpectedCount", element.ExpectedCount);
  ReadU32(value, "LightDisp", element.ExpectedCount);
  return true;
}

Value AuthenticityPhotoIdentElementToJson(const TAuthenticityPhotoIdentElement& element, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddHalves(object, "Result", Whole::Signed, element, allocator);
  AddI32(object, "LightIndex", element.LightIndex, allocator);
  AddRect(object, "Area", element.Area, allocator);
  AddImage(object, "SourceImage", element.SourceImage, allocator);
  object.AddMember(Key("ResultImages"), RawImageListToJson(element.ResultImages, allocator), allocator);
  AddU32(object, "FieldTypesCount", element.FieldTypesCount, allocator);
  const uint32_t* types = element.FieldTypesList;
  if (types != nullptr)
    object.AddMember(Key("FieldTypesList"), UInt32ArrayToJson(types, element.FieldTypesCount, allocator), allocator);
  AddI32(object, "Step", element.Step, allocator);
  AddI32(object, "Angle", element.Angle, allocator);
  AddI32(object, "Reserved3", element.Reserved3, allocator);
  return object;
}

bool JsonToAuthenticityPhotoIdentElement(const Value& value, TAuthenticityPhotoIdentElement& element) {
  if (!IsFilledObject(value)) return false;
  // The whole result is read as signed, the way its writer writes it, so
  // that a whole value with the sign bit set reads back; the two halves,
  // read after it, win as for every element.
  ReadHalves(value, "Result", Whole::Signed, element);
  ReadI32(value, "LightIndex", element.LightIndex);
  ReadI32(value, "Step", element.Step);
  ReadI32(value, "Angle", element.Angle);
  ReadI32(value, "Reserved3", element.Reserved3);
  ReadRect(Member(value, "Area"), element.Area);
  readImageMember(Member(value, "SourceImage"), element.SourceImage, nullptr);
  const Value& list = Member(value, "ResultImages");
  if (IsFilledObject(list)) {
    int32_t count = element.ResultImages.Count;
    ReadI32(list, "Count", count);
    const Value& images = Member(list, "Images");
    // Without an image array the count is 0 (and likewise for the field
    // types below), so that no consumer walks a null array by its count.
    element.ResultImages.Images = nullptr;
    element.ResultImages.Count = 0;
    if (images.IsArray()) {
      const uint32_t entries = ListAllocationCount(count < 0 ? 0 : static_cast<uint64_t>(count), images.Size());
      TRawImageContainer* read = results::NewArray<TRawImageContainer>(entries);
      for (rapidjson::SizeType i = 0; i < images.Size() && i < entries; ++i)
        readImageMember(images[i], read[i], nullptr);
      element.ResultImages.Images = read;
      element.ResultImages.Count = static_cast<int32_t>(entries);
    }
  }
  ReadU32(value, "FieldTypesCount", element.FieldTypesCount);
  const Value& types = Member(value, "FieldTypesList");
  element.FieldTypesList = nullptr;
  if (types.IsArray()) {
    element.FieldTypesCount = ListAllocationCount(element.FieldTypesCount, types.Size());
    element.FieldTypesList = ReadUInt32Entries(types, element.FieldTypesCount, Wide::LowBits);
  } else {
    element.FieldTypesCount = 0;
  }
  return true;
}

Value AuthenticityOCRSecurityTextElementToJson(const TAuthenticityOCRSecurityTextElement& element,
                                               JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddHalves(object, "ResultCode", Whole::Unsigned, element, allocator);
  AddU32(object, "CriticalFlag", element.CriticalFlag, allocator);
  AddU32(object, "LightType", element.LightType, allocator);
  AddRect(object, "FieldRect", element.FieldRect, allocator);
  AddU32(object, "EtalonResultType", element.EtalonResultType, allocator);
  AddU32(object, "EtalonFieldType", element.EtalonFieldType, allocator);
  AddU32(object, "EtalonLightType", element.EtalonLightType, allocator);
  AddRect(object, "EtalonFieldRect", element.EtalonFieldRect, allocator);
  AddText(object, "SecurityTextResultOCR", FixedText(element.SecurityTextResultOCR), allocator);
  AddText(object, "EtalonResultOCR", FixedText(element.EtalonResultOCR), allocator);
  AddU32(object, "Reserved1", element.Reserved1, allocator);
  AddU32(object, "Reserved2", element.Reserved2, allocator);
  return object;
}

namespace {

// A text of 1 to 255 bytes, else empty.
template <size_t N>
void ReadShortText(const Value& object, const char* key, char (&target)[N]) {
  const Value& member = Member(object, key);
  std::memset(target, 0, N);
  if (!member.IsString() || member.GetStringLength() == 0 || member.GetStringLength() > N - 1) return;
  ReadFixedText(object, key, target);
}

}  // namespace

bool JsonToAuthenticityOCRSecurityTextElement(const Value& value, TAuthenticityOCRSecurityTextElement& element) {
  if (!IsFilledObject(value)) return false;
  std::memset(&element, 0, sizeof element);
  ReadHalves(value, "ResultCode", Whole::Unsigned, element);
  ReadU32(value, "CriticalFlag", element.CriticalFlag);
  ReadU32(value, "LightType", element.LightType);
  ReadRect(Member(value, "FieldRect"), element.FieldRect);
  ReadU32(value, "EtalonResultType", element.EtalonResultType);
  ReadU32(value, "EtalonFieldType", element.EtalonFieldType);
  ReadU32(value, "EtalonLightType", element.EtalonLightType);
  ReadRect(Member(value, "EtalonFieldRect"), element.EtalonFieldRect);
  ReadShortText(value, "SecurityTextResultOCR", element.SecurityTextResultOCR);
  ReadShortText(value, "EtalonResultOCR", element.EtalonResultOCR);
  ReadU32(value, "Reserved1", element.Reserved1);
  ReadU32(value, "Reserved2", element.Reserved2);
  return true;
}
