// Byte arrays as Base64 text in JSON strings.
#include "results/json/json_bytes.h"

#include <limits>

#include "results/codecs/base64.h"
#include "results/json/json_depth.h"
#include "results/json/json_text.h"
#include "results/record_memory.h"

namespace {

constexpr size_t kDataUriWindow = 257;

bool IsAlphabetCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Canonical Base64: whole groups of four, alphabet characters, then at most
// two "=".
bool IsCanonicalBase64(std::string_view text) {
  if (text.size() < 2 || text.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return false;
  for (size_t i = 0; i + padding < text.size(); ++i)
    if (!IsAlphabetCharacter(text[i])) return false;
  return true;
}

bool DecodeInto(std::string text, std::string& bytes) {
  Base64Decoder decoder(std::move(text));
  decoder.Decode();
  if (decoder.status() != Base64Decoder::Ok) return false;
  bytes = decoder.Result();
  return true;
}

}  // namespace

std::string_view StripDataUriPrefix(std::string_view text) {
  size_t window = text.size() < kDataUriWindow ? text.size() : kDataUriWindow;
  size_t comma = text.substr(0, window).rfind(',');
  return comma == std::string_view::npos ? text : text.substr(comma + 1);
}

rapidjson::Value BytesToJsonBase64(const void* bytes, uint32_t length, JsonAllocator& allocator) {
  if (bytes == nullptr || length == 0) return rapidjson::Value();
  Base64Encoder encoder(bytes, length);
  const std::string& text = encoder.Result();
  return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

bool JsonBase64ToBytes(const rapidjson::Value& value, uint8_t*& buffer, uint32_t& length) {
  if (!value.IsString()) return false;
  std::string_view text = StripDataUriPrefix(std::string_view(value.GetString(), value.GetStringLength()));
  if (!IsCanonicalBase64(text)) return false;
  std::string bytes;
  if (!DecodeInto(std::string(text), bytes) || bytes.empty()) return false;
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
  buffer = results::NewBytes(bytes.data(), bytes.size());
  length = static_cast<uint32_t>(bytes.size());
  return true;
}

bool DecodeBase64Text(std::string_view text, std::string& bytes) {
  text = StripDataUriPrefix(text);
  if (text.empty() || text.size() % 4 == 1) return false;
  std::string padded(text);
  while (padded.size() % 4 != 0) padded += '=';
  std::string decoded;
  if (!DecodeInto(std::move(padded), decoded) || decoded.empty()) return false;
  bytes = std::move(decoded);
  return true;
}

bool JsonObjectToBuffer(const rapidjson::Value& value, uint8_t*& buffer, uint32_t& length) {
  // The writer recurses once per level.
  if (!JsonValueNestingWithin(value)) return false;
  std::string text = JsonValueToText(value);
  if (text.empty() || text.size() > std::numeric_limits<uint32_t>::max()) return false;
  buffer = results::NewBytes(text.data(), text.size());
  length = static_cast<uint32_t>(text.size());
  return true;
}
