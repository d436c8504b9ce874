// Text fields, lines, symbols and field lists in JSON.
#include "results/json/visual_field_json.h"

#include <cstring>

#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/record_memory.h"

using namespace results::json;

Value SymbolToJson(const TSymbolResult& symbol, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  object.AddMember(Key("SymbolRect"), RectToJson(symbol.SymbolRect, allocator), allocator);
  Value candidates(rapidjson::kArrayType);
  uint32_t written = 0;
  for (uint32_t i = 0; i < symbol.CandidatesCount && i < 4; ++i) {
    const TSymbolCandidate& candidate = symbol.ListOfCandidates[i];
    if (i > 0 && candidate.SymbolProbability == 0) break;
    Value entry(rapidjson::kObjectType);
    AddU32(entry, "SymbolCode", candidate.SymbolCode, allocator);
    AddU32(entry, "SymbolProbability", candidate.SymbolProbability, allocator);
    candidates.PushBack(entry, allocator);
    ++written;
  }
  object.AddMember(Key("ListOfCandidates"), candidates, allocator);
  AddU32(object, "CandidatesCount", written, allocator);
  return object;
}

bool ReadSymbol(const Value& value, TSymbolResult& symbol) {
  if (!IsFilledObject(value)) return false;
  ReadRect(Member(value, "SymbolRect"), symbol.SymbolRect);
  ReadU32(value, "CandidatesCount", symbol.CandidatesCount);
  const Value& candidates = Member(value, "ListOfCandidates");
  if (candidates.IsArray()) {
    for (rapidjson::SizeType i = 0; i < candidates.Size() && i < symbol.CandidatesCount && i < 4; ++i) {
      const Value& entry = candidates[i];
      if (!IsFilledObject(entry)) continue;
      TSymbolCandidate& candidate = symbol.ListOfCandidates[i];
      ReadU32(entry, "SymbolCode", candidate.SymbolCode);
      ReadU32(entry, "SymbolProbability", candidate.SymbolProbability);
      // The candidate holds its class and subclass in one byte each (its last
      // two bytes carry the MRZ reader's mark), so only their low 8 bits are
      // kept.
      ReadU8(entry, "Class", candidate.Class);
      ReadU8(entry, "SubClass", candidate.SubClass);
    }
  }
  if (Member(value, "Reserved").IsNull()) {
    ReadU16(value, "BaseLineTop", symbol.BaseLineTop);
    ReadU16(value, "BaseLineBottom", symbol.BaseLineBottom);
  } else {
    ReadU32(value, "Reserved", symbol.Reserved);
  }
  return true;
}

Value StringToJson(const TStringResultSDK& line, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "SymbolsCount", line.SymbolsCount, allocator);
  Value symbols(rapidjson::kArrayType);
  for (uint32_t i = 0; line.StringResult != nullptr && i < line.SymbolsCount; ++i)
    symbols.PushBack(SymbolToJson(line.StringResult[i], allocator), allocator);
  object.AddMember(Key("StringResult"), symbols, allocator);
  AddU32(object, "Reserved", line.Reserved, allocator);
  return object;
}

bool ReadString(const Value& value, TStringResultSDK& line) {
  if (!IsFilledObject(value)) return false;
  line.SymbolsCount = 0;
  line.StringResult = nullptr;
  const Value& symbols = Member(value, "StringResult");
  if (symbols.IsArray()) {
    line.SymbolsCount = symbols.Size();
    line.StringResult = results::NewArray<TSymbolResult>(symbols.Size());
    for (rapidjson::SizeType i = 0; i < symbols.Size(); ++i) ReadSymbol(symbols[i], line.StringResult[i]);
  }
  ReadU32(value, "Reserved", line.Reserved);
  return true;
}

Value VisualFieldToJson(const TDocVisualExtendedField& field, JsonAllocator& allocator, bool chipOrigin) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "FieldType", static_cast<int32_t>(field.FieldType), allocator);
  AddU32(object, "wFieldType", field.wFieldType, allocator);
  AddU32(object, "wLCID", field.wLCID, allocator);
  if (chipOrigin) {
    AddI32AsU64(object, "OriginDG", field.Origin.OriginDG, allocator);
    AddI32AsU64(object, "OriginDGTag", field.Origin.OriginDGTag, allocator);
    AddI32AsU64(object, "OriginTagEntry", field.Origin.OriginTagEntry, allocator);
    AddI32AsU64(object, "OriginEntryView", field.Origin.OriginEntryView, allocator);
  } else {
    object.AddMember(Key("FieldRect"), RectToJson(field.FieldRect, allocator), allocator);
  }
  AddText(object, "FieldName", FixedText(field.FieldName), allocator);
  AddI32(object, "StringsCount", field.StringsCount, allocator);
  Value lines(rapidjson::kArrayType);
  for (int32_t i = 0; field.StringsResult != nullptr && i < field.StringsCount; ++i)
    lines.PushBack(StringToJson(field.StringsResult[i], allocator), allocator);
  object.AddMember(Key("StringsResult"), lines, allocator);
  AddI32(object, "Buf_Length", field.Buf_Length, allocator);
  AddTextIfSet(object, "Buf_Text", field.Buf_Text, allocator);
  AddTextIfSet(object, "FieldMask", field.FieldMask, allocator);
  AddI32(object, "Validity", field.Validity, allocator);
  AddI32(object, "InComparison", field.InComparison, allocator);
  AddU32(object, "Reserved2", field.Reserved2, allocator);
  AddU32(object, "Reserved3", field.Reserved3, allocator);
  return object;
}

bool ReadVisualField(const Value& value, TDocVisualExtendedField& field) {
  if (!IsFilledObject(value)) return false;
  int32_t whole = static_cast<int32_t>(field.FieldType);
  ReadI32(value, "FieldType", whole);
  field.FieldType = static_cast<uint32_t>(whole);
  ReadU16(value, "wFieldType", field.wFieldType);
  ReadU16(value, "wLCID", field.wLCID);
  if (!ReadRect(Member(value, "FieldRect"), field.FieldRect)) {
    ReadI32(value, "OriginDG", field.Origin.OriginDG);
    ReadI32(value, "OriginDGTag", field.Origin.OriginDGTag);
    ReadI32(value, "OriginTagEntry", field.Origin.OriginTagEntry);
    ReadI32(value, "OriginEntryView", field.Origin.OriginEntryView);
  }
  ReadFixedText(value, "FieldName", field.FieldName, MissingText::Empty);
  ReadI32(value, "StringsCount", field.StringsCount);
  const Value& lines = Member(value, "StringsResult");
  if (lines.IsArray()) {
    uint32_t count = ListAllocationCount(static_cast<uint32_t>(field.StringsCount), lines.Size());
    field.StringsResult = results::NewArray<TStringResultSDK>(count);
    for (rapidjson::SizeType i = 0; i < lines.Size() && i < count; ++i)
      ReadString(lines[i], field.StringsResult[i]);
    field.StringsCount = static_cast<int32_t>(count);
  }
  field.Buf_Text = nullptr;
  field.Buf_Length = 0;
  const Value& text = Member(value, "Buf_Text");
  if (text.IsString()) {
    field.Buf_Text = ReadText(value, "Buf_Text");
    field.Buf_Length = static_cast<int32_t>(std::strlen(field.Buf_Text) + 1);
  }
  field.FieldMask = ReadText(value, "FieldMask");
  ReadI32(value, "Validity", field.Validity);
  ReadI32(value, "InComparison", field.InComparison);
  ReadU32(value, "Reserved2", field.Reserved2);
  ReadU32(value, "Reserved3", field.Reserved3);
  return true;
}

Value DocVisualExtendedInfoToJson(const TDocVisualExtendedInfo& info, JsonAllocator& allocator, bool chipOrigin) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "nFields", info.nFields, allocator);
  Value fields(rapidjson::kArrayType);
  for (uint32_t i = 0; info.pArrayFields != nullptr && i < info.nFields; ++i)
    fields.PushBack(VisualFieldToJson(info.pArrayFields[i], allocator, chipOrigin), allocator);
  object.AddMember(Key("pArrayFields"), fields, allocator);
  return object;
}

bool JsonToDocVisualExtendedInfo(const Value& value, TDocVisualExtendedInfo& info) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "nFields", info.nFields);
  const Value* fields = &Member(value, "pArrayFields");
  if (!fields->IsArray()) fields = &Member(value, "RFID_TEXT_DATA");
  info.pArrayFields = nullptr;
  if (!fields->IsArray()) {
    // A count without its array would send consumers past a null pointer.
    info.nFields = info.nCapacity = 0;
    return true;
  }
  uint32_t count = ListAllocationCount(info.nFields, fields->Size());
  info.pArrayFields = results::NewArray<TDocVisualExtendedField>(count);
  for (rapidjson::SizeType i = 0; i < fields->Size() && i < count; ++i)
    ReadVisualField((*fields)[i], info.pArrayFields[i]);
  info.nFields = info.nCapacity = count;
  return true;
}

namespace {

void WriteTextFields(const TResultContainer& container, const JsonPayloadRow& row, Value& object,
                     JsonAllocator& allocator) {
  const auto& info = *reinterpret_cast<const TDocVisualExtendedInfo*>(container.buffer);
  object.AddMember(Key(row.writeKey), DocVisualExtendedInfoToJson(info, allocator, container.result_type == 102),
                   allocator);
}

}  // namespace

void RegisterVisualFieldsJson(JsonPayloadTable& table) {
  for (uint32_t type : {3u, 17u, 18u, 26u, 102u}) {
    JsonPayloadRow row = RecordPayloadRow<TDocVisualExtendedInfo, nullptr, JsonToDocVisualExtendedInfo>(
        type, "DocVisualExtendedInfo");
    row.write = &WriteTextFields;
    table.Add(row);
  }
}
