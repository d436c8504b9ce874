// JSON parsing, compact text, merging and string members.
#include "results/json/json_text.h"

#include <ctime>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "results/text_values.h"

namespace {

bool IsEmptyContainer(const rapidjson::Value& value) {
  return (value.IsObject() && value.MemberCount() == 0) || (value.IsArray() && value.Empty());
}

std::string Compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size() * 2);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += static_cast<char>(byte);
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

rapidjson::Document ParseUtf8JsonText(std::string_view text) {
  // Strict: invalid UTF-8 is a parse error. The parser does not recurse, so
  // that deep nesting cannot exhaust the stack.
  constexpr unsigned kStrict = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
  rapidjson::Document document;
  document.Parse<kStrict>(text.data(), text.size());
  return document;
}

rapidjson::Document ParseJsonText(std::string_view text) {
  // Texts in a single-byte code page fail the strict parse and take the
  // second road.
  constexpr unsigned kStrict = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
  rapidjson::Document document = ParseUtf8JsonText(text);
  if (document.HasParseError() && !text.empty()) {
    std::string widened = Latin1ToUtf8(text);
    document.Parse<kStrict>(widened.data(), widened.size());
  }
  return document;
}

std::string JsonValueToText(const rapidjson::Value& value) {
  if (value.IsNull() || IsEmptyContainer(value)) return {};
  return Compact(value);
}

std::string JsonDocumentToText(const rapidjson::Value& value) {
  if (IsEmptyContainer(value)) return {};
  return Compact(value);
}

std::string MergeJsonObjectTexts(const std::string& base, const std::string& overlay) {
  if (base.empty()) return overlay;
  if (overlay.empty()) return base;
  rapidjson::Document first = ParseJsonText(base);
  rapidjson::Document second = ParseJsonText(overlay);
  bool firstOk = !first.HasParseError() && first.IsObject();
  bool secondOk = !second.HasParseError() && second.IsObject();
  rapidjson::Document merged(rapidjson::kObjectType);
  auto& allocator = merged.GetAllocator();
  if (firstOk) {
    auto it = first.MemberBegin();
    for (rapidjson::SizeType i = 0; i < first.MemberCount(); ++i, ++it) {
      if (secondOk && second.HasMember(it->name)) continue;
      merged.AddMember(rapidjson::Value(it->name, allocator), rapidjson::Value(it->value, allocator),
                       allocator);
    }
  }
  if (secondOk) {
    auto it = second.MemberBegin();
    for (rapidjson::SizeType i = 0; i < second.MemberCount(); ++i, ++it)
      merged.AddMember(rapidjson::Value(it->name, allocator), rapidjson::Value(it->value, allocator),
                       allocator);
  }
  return JsonValueToText(merged);
}

void AddStringMember(rapidjson::Value& object, std::string_view name, std::string_view text,
                     bool force, rapidjson::Document::AllocatorType& allocator) {
  if (!object.IsObject() || name.empty() || (text.empty() && !force)) return;
  rapidjson::Value key(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator);
  // Bytes that are no valid UTF-8 are written as U+FFFD, as every record text.
  const std::string safe = safeText(text, false);
  rapidjson::Value value(safe.c_str(), static_cast<rapidjson::SizeType>(safe.size()), allocator);
  object.AddMember(key, value, allocator);
}

void AddCStringMember(rapidjson::Value& object, std::string_view name, const char* text,
                      bool force, rapidjson::Document::AllocatorType& allocator) {
  AddStringMember(object, name, text ? std::string_view(text) : std::string_view(), force,
                  allocator);
}

std::string TimeToUtcText(int64_t seconds) {
  if (seconds == INT64_MAX) return "9999-12-31T23:59:59Z";
  // The calendar conversion covers the years 1970 to 3000.
  constexpr int64_t kEndOf3000 = 32535215999;
  if (seconds < 0 || seconds > kEndOf3000) return {};
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (!gmtime_r(&t, &utc)) return {};
  char text[32];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, n);
}
