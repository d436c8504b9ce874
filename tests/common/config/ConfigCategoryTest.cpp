#include "common/config/ConfigCategory.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

ConfigCategory Sample() {
  ConfigCategory c;
  c.values["a"] = "1";
  auto sub = std::make_unique<ConfigCategory>();
  sub->values["b"] = "x";
  c.categories["Sub"] = std::move(sub);
  return c;
}

TEST(ConfigCategoryTest, CopiesAreDeep) {
  ConfigCategory a = Sample();
  ConfigCategory b = a;
  b.categories["Sub"]->values["b"] = "changed";
  EXPECT_EQ(a.GetCategory("Sub").GetStringValue("b"), "x");
  ConfigCategory c;
  c.values["old"] = "gone";
  c = a;
  EXPECT_FALSE(c.HasValue("old"));
  EXPECT_TRUE(c.HasValue("a"));
  EXPECT_FALSE(c.empty());
  EXPECT_TRUE(ConfigCategory().empty());
}

TEST(ConfigCategoryTest, MissingNamesThrowWithTheirTexts) {
  ConfigCategory c = Sample();
  try {
    c.GetCategory("sub");  // names compare byte-wise
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "ConfigCategory::GetCategory() no such category name");
  }
  try {
    c.GetStringValue("z");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "ConfigCategory::GetStringValue() no such value name");
  }
  EXPECT_THROW(c.GetIntValue("z"), std::invalid_argument);
}

TEST(ConfigCategoryTest, IntValuesReadLikeAStream) {
  struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {{" 42abc", true, 42}, {"-7", true, -7}, {"+3", true, 3},      {"2147483647", true, 2147483647},
               {"abc", false, 0},    {"", false, 0},   {"99999999999", false, 0}, {"-2147483649", false, 0}};
  for (const auto& c : cases) {
    ConfigCategory cat;
    cat.values["v"] = c.text;
    if (c.ok) {
      EXPECT_EQ(cat.GetIntValue("v"), c.value) << c.text;
    } else {
      try {
        cat.GetIntValue("v");
        ADD_FAILURE() << c.text;
      } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "ConfigCategory::GetIntValue() value is not int");
      }
    }
  }
}

}  // namespace
