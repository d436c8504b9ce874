// The main-document information in JSON.
#include "results/json/main_document_json.h"

#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/record_memory.h"

using namespace results::json;

Value MainDocumentInfoToJson(const TMainDocumentInfo& info, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "ID", info.ID, allocator);
  AddU32(object, "ChildCount", info.ChildCount, allocator);
  Value children(rapidjson::kArrayType);
  const TChildDocument* entries = info.ChildDocumentsList;
  for (uint32_t i = 0; entries != nullptr && i < info.ChildCount; ++i) {
    Value child(rapidjson::kObjectType);
    AddU32(child, "ID", entries[i].ID, allocator);
    AddU32(child, "Processed", entries[i].Processed, allocator);
    children.PushBack(child, allocator);
  }
  object.AddMember(Key("ChildDocumentsList"), children, allocator);
  return object;
}

bool JsonToMainDocumentInfo(const Value& value, TMainDocumentInfo& info) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "ID", info.ID);
  ReadU32(value, "ChildCount", info.ChildCount);
  const Value& children = Member(value, "ChildDocumentsList");
  info.ChildDocumentsList = nullptr;
  if (!children.IsArray()) {
    // No list: the record promises no children it does not hold.
    info.ChildCount = 0;
    return true;
  }
  const uint32_t count = ListAllocationCount(info.ChildCount, children.Size());
  TChildDocument* entries = results::NewArray<TChildDocument>(count);
  for (rapidjson::SizeType i = 0; i < children.Size() && i < count; ++i) {
    if (!IsFilledObject(children[i])) continue;
    ReadU32(children[i], "ID", entries[i].ID);
    ReadU32(children[i], "Processed", entries[i].Processed);
  }
  info.ChildDocumentsList = entries;
  info.ChildCount = count;
  return true;
}

void RegisterMainDocumentJson(JsonPayloadTable& table) {
  table.Add(
      RecordPayloadRow<TMainDocumentInfo, MainDocumentInfoToJson, JsonToMainDocumentInfo>(98, "MainDocumentInfo"));
}
