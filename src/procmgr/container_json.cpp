/*
 * Turns result containers, rectangles, points and number tables into JSON and back.
 * containerToJson builds a descriptor whose payload comes from descriptorBytes, which either
 * copies the buffer or asks the imaging module for a JPEG. containerMatchesJson later compares
 * such a descriptor with a container by its header values, and both sides take the exposure from
 * exposureOf, so they agree on it. The remaining converters keep no state, and each works on one
 * JSON library's value type.
 */
#include "procmgr/container_json.h"

#include "imaging/ImagingCommands.h"
#include "imaging/ImagingTypes.h"
#include "results/json/container_json.h"
#include "results/json/json_text.h"

namespace rclhelp {

namespace {

constexpr int32_t kFormatJpeg = 1;

// XML_length has two meanings: with an XML_buffer it is the text's length, without one it is the
// exposure. A container with XML therefore reports 0.
uint32_t exposureOf(const TResultContainer& c) { return c.XML_buffer == nullptr ? c.XML_length : 0; }

// Needs a non-null buffer, which containerToJson checks before calling. A failed or empty encode
// gives an empty vector, not an error.
std::vector<uint8_t> descriptorBytes(const TResultContainer& container) {
  switch (container.result_type) {
    case 42: case 48: case 111:
      return {container.buffer, container.buffer + container.buf_length};
    default:
      break;
  }
  // The request takes a pointer to a modifiable container, so a local copy of the const argument
  // is handed over.
  TResultContainer image = container;
  uint8_t* encoded = nullptr;
  uint32_t length = 0;
  imaging::ImageSaveRequest request{kFormatJpeg, 100, &image, nullptr, &encoded, &length};
  imaging::ImagingParamBlock block{&request, nullptr};
  std::vector<uint8_t> bytes;
  if (imaging::ExecuteCommand(imaging::kCommandEncode, &block) == 0 && encoded != nullptr && length != 0)
    bytes.assign(encoded, encoded + length);
  // The encoder's output goes back through the release command, and only after its bytes were
  // copied. This also runs when the encode reported an error but still set the pointer.
  if (encoded != nullptr) {
    imaging::ImagingParamBlock release{encoded, nullptr};
    imaging::ExecuteCommand(imaging::kCommandRelease, &release);
  }
  return bytes;
}

}  // namespace

void writeRectJson(const IntRect& rect, nlohmann::ordered_json& object) {
  object["x"] = rect.x;
  object["y"] = rect.y;
  object["width"] = rect.width;
  object["height"] = rect.height;
}

// Each half is reread as a signed number: 0x00000002FFFFFFFF gives x = -1 and y = 2.
void writePointJson(uint64_t point, nlohmann::json& object) {
  object["x"] = static_cast<int32_t>(static_cast<uint32_t>(point & 0xFFFFFFFFu));
  object["y"] = static_cast<int32_t>(static_cast<uint32_t>(point >> 32));
}

IntRect jsonToRect(const nlohmann::json& object) {
  if (!object.contains("x") || !object.contains("y") || !object.contains("width") || !object.contains("height"))
    return {};
  return {object["x"].get<int32_t>(), object["y"].get<int32_t>(), object["width"].get<int32_t>(),
          object["height"].get<int32_t>()};
}

nlohmann::json containerToJson(const TResultContainer* container) {
  if (container == nullptr || container->buffer == nullptr || container->buf_length == 0) return nullptr;
  nlohmann::json descriptor;
  descriptor["result_type"] = container->result_type;
  descriptor["buffer"] = nlohmann::json::binary(descriptorBytes(*container));
  // This is the container's own length, so for an image sent as JPEG it need not equal the size of
  // "buffer".
  descriptor["buf_length"] = container->buf_length;
  descriptor["page_idx"] = container->page_idx;
  descriptor["list_idx"] = container->list_idx;
  descriptor["light"] = container->light;
  descriptor["exposure"] = static_cast<int64_t>(exposureOf(*container));
  return descriptor;
}

// The payload and "buf_length" take no part in the match.
bool containerMatchesJson(const nlohmann::json& descriptor, const TResultContainer& container) {
  return descriptor.at("result_type").get<uint32_t>() == container.result_type &&
         descriptor.at("light").get<uint32_t>() == container.light &&
         descriptor.at("list_idx").get<uint32_t>() == container.list_idx &&
         descriptor.at("page_idx").get<uint32_t>() == container.page_idx &&
         descriptor.at("exposure").get<int64_t>() == static_cast<int64_t>(exposureOf(container));
}

std::string containerToJsonText(const TResultContainer& container) {
  // The document only lends its allocator, and must outlive the value until the text has been
  // made.
  rapidjson::Document document;
  return JsonValueToText(ContainerToJson(container, document.GetAllocator()));
}

void rectToJson(const IntRect& rect, Json::Value& value) {
  value = Json::Value(Json::objectValue);
  value["x"] = rect.x;
  value["y"] = rect.y;
  value["width"] = rect.width;
  value["height"] = rect.height;
}

// Members default to 0 one by one, unlike jsonToRect, where one missing member zeroes the whole
// rectangle.
IntRect rectFromJsonValue(const Json::Value& value) {
  if (!value.isObject()) return {};
  return {value.get("x", 0).asInt(), value.get("y", 0).asInt(), value.get("width", 0).asInt(),
          value.get("height", 0).asInt()};
}

RECT frameMarginsFromJson(const Json::Value& value) {
  RECT margins{};
  if (!value.isObject()) return margins;
  margins.left = value.get("frameLeft", 0).asInt();
  margins.top = value.get("frameTop", 0).asInt();
  margins.right = value.get("frameRight", 0).asInt();
  margins.bottom = value.get("frameBottom", 0).asInt();
  return margins;
}

void intVectorToJson(const std::vector<int32_t>& numbers, Json::Value& value) {
  value = Json::Value(Json::arrayValue);
  for (int32_t n : numbers) value.append(n);
}

// For example, [[1, 2], 5, [3]] gives the rows {1, 2}, {} and {3}, so row numbers still match the
// JSON positions.
void jsonToFloatMatrix(const Json::Value& value, std::vector<std::vector<float>>& matrix) {
  matrix.clear();
  if (!value.isArray()) return;
  for (const Json::Value& row : value) {
    std::vector<float>& out = matrix.emplace_back();
    if (row.isArray())
      for (const Json::Value& cell : row) out.push_back(cell.asFloat());
  }
}

void jsonToInt64Matrix(const Json::Value& value, std::vector<std::vector<int64_t>>& matrix) {
  // Testing before clearing is what lets the caller's earlier contents survive a value that is no
  // array.
  if (!value.isArray()) return;
  matrix.clear();
  for (const Json::Value& row : value) {
    std::vector<int64_t>& out = matrix.emplace_back();
    if (row.isArray())
      for (const Json::Value& cell : row) out.push_back(cell.asInt64());
  }
}

}  // namespace rclhelp
