#include <gtest/gtest.h>

#include <json/json.h>

#include "docloc/classic/TextUtils.h"

TEST(TextUtils, SplitStringDropsEmptyPieces) {
  const struct { const char* text; std::vector<std::string> pieces; } cases[] = {
      {",,a,,b,", {"a", "b"}}, {"abc", {"abc"}}, {",,,", {}}, {"", {}}, {"A,B", {"A", "B"}}};
  for (const auto& c : cases) EXPECT_EQ(splitString(c.text, ','), c.pieces) << c.text;
}

TEST(TextUtils, UnionIsSortedAndDistinct) {
  std::vector<int32_t> l{3, 1, 3};
  docloc::unionWith(l, {2, 1});
  EXPECT_EQ(l, (std::vector<int32_t>{1, 2, 3}));
  std::vector<int32_t> empty;
  docloc::unionWith(empty, {});
  EXPECT_TRUE(empty.empty());
}

TEST(TextUtils, JsonToIntVector) {
  Json::Value array(Json::arrayValue);
  array.append(1);
  array.append(2.7);
  array.append(true);
  // Elements that are no number in range read as 0 instead of throwing.
  array.append("5");
  array.append(Json::Value(Json::arrayValue));
  array.append(Json::Value(Json::objectValue));
  array.append(Json::Value());
  array.append(Json::Int64(4294967296));
  array.append(1e300);
  array.append(-7);
  std::vector<int32_t> out{9};
  docloc::jsonToIntVector(array, out);
  EXPECT_EQ(out, (std::vector<int32_t>{1, 2, 1, 0, 0, 0, 0, 0, 0, -7}));
  Json::Value object(Json::objectValue);
  object["a"] = 1;
  docloc::jsonToIntVector(object, out);
  EXPECT_TRUE(out.empty());
  out = {4};
  docloc::jsonToIntVector(Json::Value(5), out);
  EXPECT_TRUE(out.empty());
}
