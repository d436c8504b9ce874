// JSON member readers, text services and JSON to XML.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "results/json/json_members.h"
#include "results/json/json_text.h"
#include "results/record_memory.h"

namespace {

rapidjson::Document Parse(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

TEST(JsonMembersTest, FloatAndUnsignedReaders) {
  struct FloatCase {
    const char* json;
    float expected;
  } floats[] = {{R"({"Angle":2.5})", 2.5f}, {R"({"Angle":2})", -1.0f}, {R"({"Angle":0})", -1.0f},
                {R"({"Angle":2e1})", 20.0f}, {R"({"Angle":"2.5"})", -1.0f}};
  for (const FloatCase& c : floats) {
    float target = -1.0f;
    ReadFloatMember(Parse(c.json), "Angle", target);
    EXPECT_FLOAT_EQ(target, c.expected) << c.json;
  }
  struct UintCase {
    const char* json;
    uint32_t expected;
  } uints[] = {{R"({"n":-1})", 99}, {R"({"n":4294967296})", 0}, {R"({"n":7.0})", 99},
               {R"({"n":4294967295})", 4294967295u}, {R"({"n":true})", 99}};
  for (const UintCase& c : uints) {
    uint32_t target = 99;
    ReadUInt32Member(Parse(c.json), "n", target);
    EXPECT_EQ(target, c.expected) << c.json;
  }
}

TEST(JsonMembersTest, MemberOrNull) {
  rapidjson::Document d = Parse(R"({"a":1,"a":2,"B":3})");
  EXPECT_EQ(JsonMemberOrNull(d, "a").GetInt(), 1);
  EXPECT_TRUE(JsonMemberOrNull(d, "b").IsNull());
  EXPECT_TRUE(JsonMemberOrNull(d, "").IsNull());
  EXPECT_TRUE(JsonMemberOrNull(Parse("[1,2]"), "a").IsNull());
  EXPECT_TRUE(JsonMemberOrNull(Parse("{}"), "a").IsNull());
  EXPECT_EQ(&JsonMemberOrNull(Parse("{}"), "a"), &JsonMemberOrNull(Parse("[]"), "x"));
}

TEST(JsonMembersTest, StringsAndArrays) {
  rapidjson::Document d = Parse(R"({"s":"ab\u0000cd","n":5,"list":[1,-2,"x",4],"empty":[]})");
  char* text = CopyStringMember(d, "s");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "ab");
  results::DeleteBytes(text);
  EXPECT_EQ(CopyStringMember(d, "n"), nullptr);
  EXPECT_EQ(CopyStringMember(d, "missing"), nullptr);

  uint32_t* values = nullptr;
  ReadUInt32ArrayMember(d, "list", values);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(results::ArrayCount(values), 4u);
  EXPECT_EQ(values[0], 1u);
  EXPECT_EQ(values[1], 0u);
  EXPECT_EQ(values[2], 0u);
  EXPECT_EQ(values[3], 4u);
  uint32_t* kept = values;
  ReadUInt32ArrayMember(d, "empty", values);
  EXPECT_EQ(values, kept);
  ReadUInt32ArrayMember(d, "n", values);
  EXPECT_EQ(values, nullptr);
  results::DeleteArray(kept);
}

TEST(JsonMembersTest, ParseDateText) {
  std::tm t{};
  ASSERT_TRUE(ParseDateText("2021-07-04", t));
  EXPECT_EQ(t.tm_year, 121);
  EXPECT_EQ(t.tm_mon, 6);
  EXPECT_EQ(t.tm_mday, 4);
  EXPECT_EQ(t.tm_hour, 0);
  EXPECT_FALSE(ParseDateText("1900-01-01", t));
  ASSERT_TRUE(ParseDateText("2021-07-04T10:20:30Z", t));
  EXPECT_EQ(t.tm_hour, 10);
  EXPECT_EQ(t.tm_min, 20);
  EXPECT_EQ(t.tm_sec, 30);
  std::tm untouched{};
  untouched.tm_year = 77;
  EXPECT_FALSE(ParseDateText("2021-7-4", untouched));
  EXPECT_EQ(untouched.tm_year, 77);
  EXPECT_TRUE(ParseDateText("99999999999999999999", t));  // capped, no overflow
}

TEST(JsonTextTest, ParseFallsBackToLatin1) {
  std::string latin1 = "{\"name\":\"Ren\xE9\"}";
  rapidjson::Document d = ParseJsonText(latin1);
  ASSERT_FALSE(d.HasParseError());
  EXPECT_STREQ(d["name"].GetString(), "Ren\xC3\xA9");
  EXPECT_TRUE(ParseJsonText("{\"a\":1} x").HasParseError());
  EXPECT_TRUE(ParseJsonText("").HasParseError());
}

TEST(JsonTextTest, CompactTexts) {
  EXPECT_EQ(JsonValueToText(Parse(R"({ "a" : [1, 2] })")), R"({"a":[1,2]})");
  EXPECT_EQ(JsonValueToText(Parse("{}")), "");
  EXPECT_EQ(JsonValueToText(Parse("[]")), "");
  EXPECT_EQ(JsonValueToText(Parse("null")), "");
  EXPECT_EQ(JsonDocumentToText(Parse("{}")), "");
  EXPECT_EQ(JsonDocumentToText(Parse(R"([ 1 ])")), "[1]");
}

TEST(JsonTextTest, MergeObjectTexts) {
  EXPECT_EQ(MergeJsonObjectTexts(R"({"a":1,"b":{"x":1}})", R"({"b":{"y":2},"c":3})"),
            R"({"a":1,"b":{"y":2},"c":3})");
  const std::string overlay = "{ \"z\" :  1 }";
  EXPECT_EQ(MergeJsonObjectTexts("", overlay), overlay);
  EXPECT_EQ(MergeJsonObjectTexts(overlay, ""), overlay);
  EXPECT_EQ(MergeJsonObjectTexts("not json", "{oops"), "");
  EXPECT_EQ(MergeJsonObjectTexts("not json", R"({"k":1})"), R"({"k":1})");
  EXPECT_EQ(MergeJsonObjectTexts("[1]", R"({"k":1})"), R"({"k":1})");
}

TEST(JsonTextTest, StringMembers) {
  rapidjson::Document d(rapidjson::kObjectType);
  AddStringMember(d, "empty", "", false, d.GetAllocator());
  EXPECT_FALSE(d.HasMember("empty"));
  AddStringMember(d, "empty", "", true, d.GetAllocator());
  EXPECT_STREQ(d["empty"].GetString(), "");
  std::string temporary = "value";
  AddStringMember(d, "k", temporary, false, d.GetAllocator());
  temporary.assign("xxxxx");
  EXPECT_STREQ(d["k"].GetString(), "value");
  AddCStringMember(d, "c", nullptr, false, d.GetAllocator());
  EXPECT_FALSE(d.HasMember("c"));
  AddStringMember(d, "", "v", true, d.GetAllocator());
  EXPECT_EQ(d.MemberCount(), 2u);
  rapidjson::Value array(rapidjson::kArrayType);
  AddStringMember(array, "k", "v", true, d.GetAllocator());
  EXPECT_TRUE(array.Empty());
}

TEST(JsonTextTest, TimeToUtcText) {
  EXPECT_EQ(TimeToUtcText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(TimeToUtcText(1625393430), "2021-07-04T10:10:30Z");
  EXPECT_EQ(TimeToUtcText(-1), "");
  EXPECT_EQ(TimeToUtcText(INT64_MAX), "9999-12-31T23:59:59Z");
  EXPECT_EQ(TimeToUtcText(32535215999), "3000-12-31T23:59:59Z");
  EXPECT_EQ(TimeToUtcText(32535216000), "");
}

TEST(JsonTextTest, JsonToXml) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  EXPECT_EQ(JsonToXmlText(R"({"a":[1,2]})"), declaration + "<a><item>1</item><item>2</item></a>");
  EXPECT_EQ(JsonToXmlText(R"({"a":["",{"b":"x"}]})"),
            declaration + "<a><item/><item><b>x</b></item></a>");
  EXPECT_EQ(JsonToXmlText(""), "");
  EXPECT_ANY_THROW(JsonToXmlText("{not json"));
}

}  // namespace
