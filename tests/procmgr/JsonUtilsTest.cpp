// JSON helpers: parse codes with the shape test (and the example texts of
// RFC 8259), writing, merging, path selectors and the small readers.
#include <gtest/gtest.h>

#include <string>

#include "common/resources/DataFiles.h"
#include "procmgr/json_utils.h"

namespace {

using namespace rclhelp;

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_EQ(parseJsonStdString(text, value), 0) << text;
  return value;
}

TEST(JsonUtils, ParseCodes) {
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {"", 1},
      {" \r\n ", 2},
      {"abc", 2},
      {"\xEF\xBB\xBF{}", 0},  // a byte-order mark
      {"{]", 1},              // the shape, not JSON
      {"[1,2", 2},            // ends in a digit
      {"{", 2},               // one byte
      {std::string("{}\0\0", 4), 0},
      {"\"text\"", 2},
      {"  [1, 2]\n", 0},
  };
  for (const Case& c : cases) {
    Json::Value value;
    EXPECT_EQ(parseJsonBuffer(c.text.data(), c.text.size(), value), c.code) << c.text;
  }
  Json::Value value;
  EXPECT_EQ(parseJsonCString(nullptr, value), 1);
  EXPECT_TRUE(jsonFromCString("abc").isNull());
  EXPECT_TRUE(jsonFromStdString("").isNull());
  EXPECT_EQ(jsonFromCString("{\"a\": 2}")["a"].asInt(), 2);
}

// The two example texts of RFC 8259, section 13.
TEST(JsonUtils, Rfc8259Examples) {
  const std::string object = R"({
      "Image": {
          "Width":  800,
          "Height": 600,
          "Title":  "View from 15th Floor",
          "Thumbnail": {
              "Url":    "http://www.example.com/image/481989943",
              "Height": 125,
              "Width":  100
          },
          "Animated" : false,
          "IDs": [116, 943, 234, 38793]
        }
    })";
  const std::string array = R"([
      {
         "precision": "zip",
         "Latitude":  37.7668,
         "Longitude": -122.3959,
         "Address":   "",
         "City":      "SAN FRANCISCO",
         "State":     "CA",
         "Zip":       "94107",
         "Country":   "US"
      },
      {
         "precision": "zip",
         "Latitude":  37.371991,
         "Longitude": -122.026020,
         "Address":   "",
         "City":      "SUNNYVALE",
         "State":     "CA",
         "Zip":       "94085",
         "Country":   "US"
      }
    ])";
  const Json::Value image = Parse(object);
  EXPECT_EQ(jsonValueByPath(image, "Image|IDs|3").asInt(), 38793);
  EXPECT_EQ(jsonValueByPath(image, "Image|Thumbnail|Width").asInt(), 100);
  const Json::Value places = Parse(array);
  EXPECT_EQ(places.size(), 2u);
  EXPECT_EQ(jsonValueByPath(places, "City=SUNNYVALE|Zip").asString(), "94085");
}

TEST(JsonUtils, Writing) {
  Json::Value value(Json::objectValue);
  value["pi"] = 3.14159;
  std::string text;
  EXPECT_EQ(jsonToString(value, text, true, 4), 0);
  EXPECT_EQ(text, "{\"pi\":3.1416}");
  jsonToString(value, text, false, 0);
  EXPECT_NE(text.find('\n'), std::string::npos);
  value.clear();
  value["n"] = "\xC3\xA9";  // é
  EXPECT_EQ(jsonToCompactString(value), "{\"n\":\"\\u00e9\"}");
}

TEST(JsonUtils, Merging) {
  const Json::Value source = Parse(R"({"a": {"x": 1}, "b": 2})");
  Json::Value kept = Parse(R"({"a": {"x": 0, "y": 5}, "b": 1})");
  mergeJson(kept, source, false);
  EXPECT_EQ(kept, Parse(R"({"a": {"x": 1, "y": 5}, "b": 1})"));
  Json::Value replaced = Parse(R"({"a": {"x": 0, "y": 5}, "b": 1})");
  mergeJson(replaced, source, true);
  EXPECT_EQ(replaced, Parse(R"({"a": {"x": 1, "y": 5}, "b": 2})"));
  for (bool overwrite : {false, true}) {
    Json::Value object = Parse(R"({"a": {"x": 0}})");
    mergeJson(object, Parse(R"({"a": 3})"), overwrite);
    EXPECT_TRUE(object["a"].isObject());
  }
  Json::Value empty;
  mergeJsonText(empty, R"({"k": 1})");
  mergeJsonText(empty, "not json");
  EXPECT_EQ(empty, Parse(R"({"k": 1})"));
  const Json::Value first = Parse(R"({"a": 1, "b": 1})");
  std::string merged;
  mergeJsonPartsToText({&first, std::string_view(R"({"b": 2})"), std::string_view("{bad")}, merged);
  EXPECT_EQ(merged, R"({"a":1,"b":2})");
}

TEST(JsonUtils, PathSelectors) {
  const Json::Value value = Parse(R"({"list": [{"n": 5}, {"n": 5.0, "name": "x"}, {"n": "05"}],
                                      "checks": [{"type": 2}, {"type": 1}, {"type": 1, "name": "y"}]})");
  EXPECT_EQ(&jsonValueByPath(value, ""), &value);
  EXPECT_EQ(jsonValueByPath(value, "list|2")["n"].asString(), "05");
  EXPECT_TRUE(jsonValueByPath(value, "list|7").isNull());
  EXPECT_EQ(value["list"].size(), 3u);
  EXPECT_TRUE(jsonValueByPath(value, "list|k=a=b").isNull());
  EXPECT_EQ(jsonValueByPath(value, "checks|type=1,name=exist")["name"].asString(), "y");
  EXPECT_EQ(jsonValueByPath(value, "list|n=5,name=exist")["name"].asString(), "x");  // 5.0 matches 5
  EXPECT_TRUE(jsonValueByPath(value, "list|n=5,name=z").isNull());
  EXPECT_TRUE(jsonValueByPath(value, "list|n=6").isNull());
  EXPECT_TRUE(jsonValueByPath(value, "missing|member").isNull());
  // A floating-point member matches only as a whole number in the 32-bit
  // range; an integer member matches at any size.
  const Json::Value big = Parse(R"({"list": [{"n": 5e9, "name": "real"}, {"n": 5000000000, "name": "int"}]})");
  EXPECT_EQ(jsonValueByPath(big, "list|n=5000000000")["name"].asString(), "int");
}

TEST(JsonUtils, SmallReaders) {
  Json::Value text("1;2;3;2");
  removeIntsFromDelimitedString(text, {2}, ";");
  EXPECT_EQ(text.asString(), "1;3");
  removeIntsFromDelimitedString(text, {}, ";");
  EXPECT_EQ(text.asString(), "1;3");
  Json::Value all("4");
  removeIntsFromDelimitedString(all, {4}, ";");
  EXPECT_EQ(all.asString(), "");
  const Json::Value array = Parse(R"([1, "two", 3])");
  EXPECT_TRUE(jsonArrayContainsInt(array, 3));
  EXPECT_FALSE(jsonArrayContainsInt(array, 2));
  EXPECT_TRUE(jsonArrayContainsString(array, "two"));
  EXPECT_FALSE(jsonArrayContainsString(Json::Value(5), "5"));
}

TEST(JsonUtils, Int32FromAnyValue) {
  struct Case {
    Json::Value value;
    int32_t expected;
  };
  const Case cases[] = {
      {Json::Value(42), 42},
      {Json::Value(-2147483647 - 1), -2147483647 - 1},
      {Json::Value(2.9), 2},
      {Json::Value(-2.9), -2},
      {Json::Value(true), 1},
      {Json::Value(false), 0},
      {Json::Value(Json::UInt(2147483648u)), -5},
      {Json::Value(Json::Int64(-2147483649LL)), -5},
      {Json::Value(3e9), -5},
      {Json::Value(2147483647.5), 2147483647},
      {Json::Value("12"), -5},
      {Json::Value(), -5},
      {Json::Value(Json::arrayValue), -5},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonToInt32(c.value, -5), c.expected) << c.value.toStyledString();
  EXPECT_EQ(jsonToInt32(Json::Value("x")), 0);
}

TEST(JsonUtils, MembersAsSwitches) {
  Json::Value object(Json::objectValue);
  object["on"] = true;
  object["off"] = false;
  object["one"] = 1;
  object["zero"] = 0;
  object["text"] = "true";
  object["real"] = 1.5;
  struct Case {
    const char* key;
    bool absent;
    bool expected;
  };
  const Case cases[] = {
      {"on", false, true},    {"off", true, false},  {"one", false, true},   {"zero", true, false},
      {"text", false, false}, {"text", true, true},  {"real", false, false}, {"missing", true, true},
      {"missing", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonMemberAsBool(object, c.key, c.absent), c.expected) << c.key;
  EXPECT_TRUE(jsonMemberAsBool(Json::Value(Json::arrayValue), "on", true));
}

TEST(JsonUtils, IntegerArraysOfDocumentValues) {
  rapidjson::Document document;
  document.Parse(R"({"codes": [1, -2, "x", 4000000000], "one": 3})");
  std::vector<int32_t> numbers = {9};
  EXPECT_TRUE(getIntArrayMember(document, numbers, "codes"));
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, -2, 0, 0}));
  EXPECT_TRUE(getUintArrayMember(document, numbers, "codes"));
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 0, 0, static_cast<int32_t>(4000000000u)}));
  EXPECT_FALSE(getIntArrayMember(document, numbers, "one"));
  EXPECT_TRUE(numbers.empty());
  EXPECT_FALSE(getIntArrayMember(document, numbers, nullptr));
}

// A document a request names by number ("forceDocID"): the database numbers
// its documents unsigned, so one above the signed range names the document
// whose bits the candidates carry; anything but a 32-bit number names none.
TEST(JsonUtils, NamedDocumentIds) {
  const struct {
    Json::Value value;
    std::optional<int32_t> id;
  } cases[] = {
      {Json::Value(1001), 1001},
      {Json::Value(-5), -5},
      {Json::Value(Json::UInt(2147483647u)), 2147483647},
      {Json::Value(Json::UInt(3069557249u)), -1225410047},
      {Json::Value(Json::UInt(4294967295u)), -1},
      {Json::Value(Json::UInt64(4294967296ull)), std::nullopt},
      {Json::Value(Json::Int64(-2147483649ll)), std::nullopt},
      {Json::Value(1001.5), std::nullopt},
      {Json::Value("1001"), std::nullopt},
      {Json::Value(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.toStyledString());
    EXPECT_EQ(rclhelp::jsonToNamedDocumentId(c.value), c.id);
  }
}

}  // namespace
