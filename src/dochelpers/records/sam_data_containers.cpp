// Decoding a secure access module's container object.
#include "dochelpers/records/sam_data_containers.h"

#include <string>
#include <string_view>

#include "results/codecs/base64.h"
#include "results/json/container_list_json.h"
#include "results/json/json_depth.h"
#include "results/json/json_text.h"

bool SAMData_DecodeContainers(const uint8_t* bytes, size_t length, common::container::RclHolder& holder) {
  if (bytes == nullptr || length == 0) return false;
  std::string text(reinterpret_cast<const char*>(bytes), length);
  // The module answers into a fixed buffer: the text may be padded.
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == '\t'))
    text.pop_back();
  if (text.empty()) return false;
  Base64Decoder decoder(std::move(text), Base64Alphabet::Standard, Base64Decoder::Options{true, true});
  const std::string json = decoder.TakeResult();
  if (decoder.status() != Base64Decoder::Ok || json.empty()) return false;
  // The parser recurses once per level: refuse a text nested too deeply.
  if (!JsonTextNestingWithin(json)) return false;
  const rapidjson::Document document = ParseJsonText(json);
  if (document.HasParseError() || !document.IsObject()) return false;
  ReadContainerArray(document, holder);
  return true;
}
