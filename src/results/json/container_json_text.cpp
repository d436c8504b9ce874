// Text forms of containers and container lists, and the "Info" object.
#include <chrono>
#include <ctime>

#include <rapidjson/document.h>

#include "common/system/SystemInfo.h"
#include "results/json/container_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_text.h"
#include "results/json/transaction_info.h"
#include "results/text_values.h"

using namespace results::json;

namespace {

std::string CurrentUtcTimeText() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

Value ListObject(const TResultContainerList& list, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "Count", list.Count, allocator);
  Value items(rapidjson::kArrayType);
  for (uint32_t i = 0; list.List != nullptr && i < list.Count; ++i)
    items.PushBack(ContainerToJson(list.List[i], allocator), allocator);
  object.AddMember(Key("List"), items, allocator);
  return object;
}

}  // namespace

rapidjson::Value TransactionInfoToJson(JsonAllocator& allocator, const uint8_t transactionId[16],
                                       const TransactionTexts& texts) {
  Value info(rapidjson::kObjectType);
  AddStringMember(info, "TransactionID", guidToString(transactionId), false, allocator);
  if (!SystemInfoReturnAllowed()) return info;
  AddStringMember(info, "DateTime", CurrentUtcTimeText(), false, allocator);
  AddStringMember(info, "ComputerName", GetComputerNameUtf8(), false, allocator);
  AddStringMember(info, "UserName", GetUserNameUtf8(), false, allocator);
  AddStringMember(info, "SDKVersion", texts.sdkVersion, false, allocator);
  AddStringMember(info, "FileVersion", texts.fileVersion, false, allocator);
  AddStringMember(info, "DeviceType", texts.deviceType, false, allocator);
  AddStringMember(info, "DeviceNumber", texts.deviceNumber, false, allocator);
  AddStringMember(info, "DeviceLabelNumber", texts.deviceLabelNumber, false, allocator);
  return info;
}

std::string ContainerToJsonText(const TResultContainer& container, const uint8_t transactionId[16],
                                const TransactionTexts& texts) {
  rapidjson::Document document;
  Value object = ContainerToJson(container, document.GetAllocator());
  object.AddMember(Key("Info"), TransactionInfoToJson(document.GetAllocator(), transactionId, texts),
                   document.GetAllocator());
  return JsonValueToText(object);
}

std::string ContainerListToJson(const TResultContainerList& list) {
  rapidjson::Document document;
  return JsonValueToText(ListObject(list, document.GetAllocator()));
}

std::string NamedContainerListToJson(const TResultContainerList& list, const std::string& key) {
  rapidjson::Document document;
  Value outer(rapidjson::kObjectType);
  outer.AddMember(TextValue(key, document.GetAllocator()), ListObject(list, document.GetAllocator()),
                  document.GetAllocator());
  return JsonValueToText(outer);
}
