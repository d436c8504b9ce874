// Helpers of the chip results JSON tests: small records made by hand, the
// compact text of a value, and a read-back through the SAX reader, which
// keeps repeated member names and their order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "RFIDSDKLib/results/json/rfid_json.h"

namespace chipjson {

using rapidjson::Value;

inline std::string Text(const Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The text parsed event by event and written again: every member, repeats
// included, in the order read. Empty when the text is not JSON.
inline std::string ReadBack(const std::string& text) {
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text.c_str());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  if (!reader.Parse(stream, writer)) return {};
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The members of a JSON text in the order read by the SAX reader, repeats
// included: one line per member, its path from the root with "/" between
// names and "[]" for an array element. Empty when the text is not JSON.
inline std::string MemberPaths(const std::string& text) {
  struct Paths : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Paths> {
    std::vector<std::string> stack{""};
    std::vector<bool> inArray{false};
    std::string key;
    std::string out;
    static std::string Join(const std::string& path, const std::string& name) {
      return path.empty() ? name : path + "/" + name;
    }
    // A value opens under the pending key, or as an array element.
    std::string Here() const { return Join(stack.back(), inArray.back() ? "[]" : key); }
    bool Key(const char* name, rapidjson::SizeType length, bool) {
      key.assign(name, length);
      out += Join(stack.back(), key) + "\n";
      return true;
    }
    bool Open(bool array) {
      const bool root = stack.size() == 1;
      stack.push_back(root ? std::string() : Here());
      inArray.push_back(array);
      return true;
    }
    bool Close() {
      stack.pop_back();
      inArray.pop_back();
      return true;
    }
    bool StartObject() { return Open(false); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(true); }
    bool EndArray(rapidjson::SizeType) { return Close(); }
    bool Default() { return true; }
  } paths;
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text.c_str());
  if (!reader.Parse(stream, paths)) return {};
  return paths.out;
}

// The compact text of an object filled by `fill`, checked to read back the
// same.
template <typename Fill>
std::string Object(Fill fill) {
  RFIDJsonAllocator allocator;
  Value value(rapidjson::kObjectType);
  fill(value, allocator);
  const std::string text = Text(value);
  EXPECT_EQ(ReadBack(text), text);
  return text;
}

template <typename Fill>
std::string Array(Fill fill) {
  RFIDJsonAllocator allocator;
  Value value(rapidjson::kArrayType);
  fill(value, allocator);
  const std::string text = Text(value);
  EXPECT_EQ(ReadBack(text), text);
  return text;
}

// A text item over a literal; Length counts the terminator, as some
// producers store it (the authentication summary, the auxiliary data); the
// writers drop one counted terminator.
inline RFIDStringData Str(const char* text, uint32_t type = 0, uint32_t status = 1, const char* format = "") {
  RFIDStringData s{};
  s.Type = type;
  s.Status = status;
  std::strncpy(s.Format, format, sizeof s.Format - 1);
  s.Data = const_cast<char*>(text);
  s.Length = text != nullptr ? static_cast<uint32_t>(std::strlen(text) + 1) : 0;
  return s;
}

inline RFIDBinaryData Bin(const void* bytes, uint32_t length, uint32_t type = 0, uint32_t status = 1) {
  RFIDBinaryData b{};
  b.Type = type;
  b.Status = status;
  b.Length = length;
  b.Data = static_cast<uint8_t*>(const_cast<void*>(bytes));
  return b;
}

// A dotted OID or text in a binary block (with its terminator).
inline RFIDBinaryData BinText(const char* text) {
  return Bin(text, static_cast<uint32_t>(std::strlen(text) + 1));
}

inline RFIDIntegerData Int(uint32_t value, uint32_t type = 0, uint32_t status = 1) {
  RFIDIntegerData i{};
  i.Type = type;
  i.Status = status;
  i.Value = value;
  return i;
}

// A counted list over an array of slots held by the caller.
template <size_t N>
RFIDList List(uint64_t (&slots)[N]) {
  RFIDList l{};
  l.Count = N;
  l.Items = slots;
  return l;
}

template <typename T>
uint64_t Slot(T* pointer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace chipjson
