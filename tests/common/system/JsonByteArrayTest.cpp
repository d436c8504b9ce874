#include "common/system/JsonByteArray.h"

#include <gtest/gtest.h>

namespace {

rapidjson::Document Parse(const char* text) {
  rapidjson::Document d;
  d.Parse(text);
  return d;
}

TEST(JsonByteArrayTest, ElementsBecomeLowBytes) {
  auto d = Parse(R"({"seq": [2, 300, -1, "x", 4294967295, 1.5]})");
  std::vector<uint8_t> bytes{9, 9};
  ASSERT_TRUE(ReadJsonByteArray(d, "seq", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 44, 0, 0, 255, 0}));
}

TEST(JsonByteArrayTest, RejectedShapesLeaveBytesEmpty) {
  std::vector<uint8_t> bytes{1};
  auto arr = Parse("[1,2]");
  EXPECT_FALSE(ReadJsonByteArray(arr, "seq", bytes));
  EXPECT_TRUE(bytes.empty());
  auto empty = Parse("{}");
  EXPECT_FALSE(ReadJsonByteArray(empty, "seq", bytes));
  auto obj = Parse(R"({"seq": 5, "other": [1]})");
  bytes = {1};
  EXPECT_FALSE(ReadJsonByteArray(obj, "seq", bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(ReadJsonByteArray(obj, "missing", bytes));
  EXPECT_FALSE(ReadJsonByteArray(obj, nullptr, bytes));
  auto emptyArr = Parse(R"({"seq": []})");
  EXPECT_TRUE(ReadJsonByteArray(emptyArr, "seq", bytes));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
