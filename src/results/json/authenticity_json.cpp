// Authenticity check lists and checks in JSON; the element records are in
// authenticity_elements_json.cpp.
#include "results/json/authenticity_json.h"

#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/record_memory.h"

using namespace results::json;

namespace {

using Kind = AuthenticityElementKind;

Value ElementToJson(Kind kind, const void* element, JsonAllocator& allocator) {
  switch (kind) {
    case Kind::General:
      return AuthenticityElementToJson(*static_cast<const TAuthenticityElement*>(element), allocator);
    case Kind::Image:
      return AuthenticityImageElementToJson(*static_cast<const TAuthenticityImageElement*>(element), allocator);
    case Kind::Fibers:
      return AuthenticityFibersElementToJson(*static_cast<const TAuthenticityFibersElement*>(element), allocator);
    case Kind::PhotoIdent:
      return AuthenticityPhotoIdentElementToJson(*static_cast<const TAuthenticityPhotoIdentElement*>(element),
                                                 allocator);
    case Kind::SecurityText:
      return AuthenticityOCRSecurityTextElementToJson(
          *static_cast<const TAuthenticityOCRSecurityTextElement*>(element), allocator);
    case Kind::None:
      break;
  }
  return Value(rapidjson::kObjectType);
}

template <class Element, bool (*Read)(const Value&, Element&)>
void* NewElement(const Value& value) {
  auto* element = new Element{};
  Read(value, *element);
  return element;
}

// A new zero-filled element of the kind, read from the value.
void* ReadElement(Kind kind, const Value& value) {
  switch (kind) {
    case Kind::General:
      return NewElement<TAuthenticityElement, JsonToAuthenticityElement>(value);
    case Kind::Image:
      return NewElement<TAuthenticityImageElement, JsonToAuthenticityImageElement>(value);
    case Kind::Fibers:
      return NewElement<TAuthenticityFibersElement, JsonToAuthenticityFibersElement>(value);
    case Kind::PhotoIdent:
      return NewElement<TAuthenticityPhotoIdentElement, JsonToAuthenticityPhotoIdentElement>(value);
    case Kind::SecurityText:
      return NewElement<TAuthenticityOCRSecurityTextElement, JsonToAuthenticityOCRSecurityTextElement>(value);
    case Kind::None:
      break;
  }
  return nullptr;
}

// Entries for a signed count beside a JSON array (of `length` elements):
// none for a negative count, and a count far beyond the array is cut.
uint32_t EntriesFor(int32_t count, size_t length) {
  return count < 0 ? 0 : ListAllocationCount(static_cast<uint64_t>(count), length);
}

}  // namespace

Value AuthenticityCheckResultToJson(const TAuthenticityCheckResult& check, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "Type", check.Type, allocator);
  AddI32(object, "Result", check.Result, allocator);
  AddI32(object, "Count", check.Count, allocator);
  Value elements(rapidjson::kArrayType);
  const Kind kind = AuthenticityElementKindOf(check.Type);
  void* const* entries = check.List;
  for (int32_t i = 0; kind != Kind::None && entries != nullptr && i < check.Count; ++i) {
    if (entries[i] == nullptr) continue;
    Value element = ElementToJson(kind, entries[i], allocator);
    AddI32(element, "Type", check.Type, allocator);
    elements.PushBack(element, allocator);
  }
  object.AddMember(Key("List"), elements, allocator);
  return object;
}

bool JsonToAuthenticityCheckResult(const Value& value, TAuthenticityCheckResult& check) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "Type", check.Type);
  ReadI32(value, "Result", check.Result);
  ReadI32(value, "Count", check.Count);
  const Value& elements = Member(value, "List");
  const uint32_t count = EntriesFor(check.Count, elements.IsArray() ? elements.Size() : 0);
  void** entries = results::NewArray<void*>(count);
  check.List = entries;
  check.Count = static_cast<int32_t>(count);
  const Kind kind = AuthenticityElementKindOf(check.Type);
  if (kind == Kind::None || !elements.IsArray()) return false;
  for (rapidjson::SizeType i = 0; i < elements.Size() && i < count; ++i) entries[i] = ReadElement(kind, elements[i]);
  return true;
}

Value AuthenticityCheckListToJson(const TAuthenticityCheckList& list, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "Count", list.Count, allocator);
  Value checks(rapidjson::kArrayType);
  TAuthenticityCheckResult* const* entries = list.List;
  for (int32_t i = 0; entries != nullptr && i < list.Count; ++i)
    if (entries[i] != nullptr) checks.PushBack(AuthenticityCheckResultToJson(*entries[i], allocator), allocator);
  object.AddMember(Key("List"), checks, allocator);
  return object;
}

bool JsonToAuthenticityCheckList(const Value& value, TAuthenticityCheckList& list) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "Count", list.Count);
  const Value& checks = Member(value, "List");
  list.List = nullptr;
  if (!checks.IsArray()) {
    // No checks to hold: a count without its array would send consumers
    // past a null pointer.
    list.Count = 0;
    return true;
  }
  const uint32_t count = EntriesFor(list.Count, checks.Size());
  auto** entries = results::NewArray<TAuthenticityCheckResult*>(count);
  list.List = entries;
  list.Count = static_cast<int32_t>(count);
  for (rapidjson::SizeType i = 0; i < checks.Size() && i < count; ++i) {
    entries[i] = new TAuthenticityCheckResult{};
    JsonToAuthenticityCheckResult(checks[i], *entries[i]);
  }
  return true;
}

void RegisterAuthenticityJson(JsonPayloadTable& table) {
  for (uint32_t type : {20u, 34u, 39u})
    table.Add(RecordPayloadRow<TAuthenticityCheckList, AuthenticityCheckListToJson, JsonToAuthenticityCheckList>(
        type, "AuthenticityCheckList"));
}
