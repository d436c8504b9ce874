// Container writer and reader: the header here, the payload by result type
// through the payload table.
#include "results/json/container_json.h"

#include <atomic>
#include <cstring>

#include "results/json/chip_json_writer.h"
#include "results/json/json_fields.h"
#include "results/record_memory.h"

using namespace results::json;

namespace {

std::atomic<IChipResultsJsonWriter*> g_chipWriter{nullptr};

// Raw images and file images get the white light when the object names none.
bool DefaultsToWhiteLight(uint32_t resultType) {
  return resultType == 1 || resultType == 2 || resultType == 16 || resultType == 23;
}

}  // namespace

void RegisterChipResultsJsonWriter(IChipResultsJsonWriter* writer) {
  g_chipWriter.store(writer, std::memory_order_release);
}

IChipResultsJsonWriter* ChipResultsJsonWriter() { return g_chipWriter.load(std::memory_order_acquire); }

rapidjson::Value ContainerToJson(const TResultContainer& container, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "result_type", container.result_type, allocator);
  AddU32(object, "light", container.light, allocator);
  AddU32(object, "buf_length", container.buf_length, allocator);
  AddU32(object, "list_idx", container.list_idx, allocator);
  AddU32(object, "page_idx", container.page_idx, allocator);
  if (container.XML_buffer != nullptr && container.XML_length != 0) {
    AddText(object, "XML_buffer",
            std::string_view(reinterpret_cast<const char*>(container.XML_buffer), container.XML_length),
            allocator);
  }
  if (container.buffer == nullptr) return object;
  if (const JsonPayloadRow* row = PayloadJsonTable().Find(container.result_type); row && row->write)
    row->write(container, *row, object, allocator);
  return object;
}

bool JsonToContainer(const rapidjson::Value& value, TResultContainer& container,
                     common::container::RclHolder* holder) {
  container = TResultContainer{};
  if (!IsFilledObject(value)) return false;

  const Value& type = Member(value, "result_type");
  if (type.IsNull()) {
    container.result_type = 1;
  } else if (type.IsUint()) {
    container.result_type = type.GetUint();
  }
  const Value& light = Member(value, "light");
  if (!light.IsNull()) {
    if (light.IsUint()) container.light = light.GetUint();
  } else if (DefaultsToWhiteLight(container.result_type)) {
    container.light = 6;
  }
  ReadU32(value, "buf_length", container.buf_length);
  ReadU32(value, "XML_length", container.XML_length);
  ReadU32(value, "list_idx", container.list_idx);
  ReadU32(value, "page_idx", container.page_idx);

  const Value& xml = Member(value, "XML_buffer");
  size_t xmlLength = xml.IsString() ? strnlen(xml.GetString(), xml.GetStringLength()) : 0;
  if (xmlLength != 0) {
    container.XML_buffer = reinterpret_cast<uint8_t*>(results::NewText(std::string_view(xml.GetString(), xmlLength)));
    container.XML_length = static_cast<uint32_t>(xmlLength);
  } else {
    const Value& exposure = Member(value, "exposure");
    if (exposure.IsUint() && exposure.GetUint() != 0) container.XML_length = exposure.GetUint();
  }

  if (container.result_type == 0 || container.result_type > JsonPayloadTable::kLastResultType) return true;
  const JsonPayloadRow* row = PayloadJsonTable().Find(container.result_type);
  if (row == nullptr || row->read == nullptr) return true;
  return row->read(value, *row, container, holder);
}
