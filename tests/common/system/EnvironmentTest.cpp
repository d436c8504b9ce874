/*
 * Checks reading an environment variable as UTF-16 text and adding folders to a colon-separated
 * list held in one. Both tests use the same process-wide variable, which they set or remove before
 * the calls and the fixture removes afterwards. Reading tells a missing variable from an empty
 * one, and adding compares whole entries.
 */
#include "common/system/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class EnvironmentTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv(kVar); }
  static constexpr const char* kVar = "TAVRIN_TEST_ENV_VALUE";
};

TEST_F(EnvironmentTest, PresentEmptyAndMissingValues) {
  ::unsetenv(kVar);
  EXPECT_FALSE(GetEnvironmentString(kVar).has_value());
  EXPECT_EQ(GetEnvironmentStringOrEmpty(kVar), u"");
  ::setenv(kVar, "", 1);
  ASSERT_TRUE(GetEnvironmentString(kVar).has_value());
  EXPECT_EQ(*GetEnvironmentString(kVar), u"");
  ::setenv(kVar, "caf\xC3\xA9", 1);
  EXPECT_EQ(GetEnvironmentString(kVar).value_or(u"?"), u"caf\u00E9");
  // No variable can have an empty name or one with an equals sign, so both count as missing.
  EXPECT_FALSE(GetEnvironmentString("").has_value());
  EXPECT_FALSE(GetEnvironmentString("A=B").has_value());
}

TEST_F(EnvironmentTest, AppendToPathList) {
  ::setenv(kVar, "/opt/a:/opt/b", 1);
  EXPECT_TRUE(AppendToEnvironmentPath(kVar, u"/opt/b"));  // already an entry
  EXPECT_STREQ(std::getenv(kVar), "/opt/a:/opt/b");
  EXPECT_TRUE(AppendToEnvironmentPath(kVar, u"/opt/"));  // occurs inside, but is no entry
  EXPECT_STREQ(std::getenv(kVar), "/opt/a:/opt/b:/opt/");
  // The first entry has no colon before it and must still be recognised.
  EXPECT_TRUE(AppendToEnvironmentPath(kVar, u"/opt/a"));
  EXPECT_STREQ(std::getenv(kVar), "/opt/a:/opt/b:/opt/");
  ::unsetenv(kVar);
  EXPECT_TRUE(AppendToEnvironmentPath(kVar, u"/x y"));
  EXPECT_STREQ(std::getenv(kVar), "/x y");
  ::setenv(kVar, "", 1);
  EXPECT_TRUE(AppendToEnvironmentPath(kVar, u"/z"));
  EXPECT_STREQ(std::getenv(kVar), "/z");
  EXPECT_FALSE(AppendToEnvironmentPath("", u"/z"));
  // An empty or relative entry would name the working folder: not added.
  for (const char16_t* folder : {u"", u"updates/bin", u"./x"}) {
    EXPECT_FALSE(AppendToEnvironmentPath(kVar, folder));
    EXPECT_STREQ(std::getenv(kVar), "/z");
  }
}

}  // namespace
