#include "common/config/RegistryKey.h"

#include <gtest/gtest.h>

#include "common/ScratchFolder.h"

namespace {

namespace reg = platform::registry;

class RegistryKeyTest : public tavrin_test::ScratchFolder {};

TEST_F(RegistryKeyTest, StringValuesAndStatusCodes) {
  reg::SetString(reg::Hive::CurrentUser, u"Holo", u"Lib", u"/opt/lib");
  reg::SetString(reg::Hive::CurrentUser, u"Holo", u"Empty", u"");
  reg::SetDword(reg::Hive::CurrentUser, u"Holo", u"Num", 3);
  const uint8_t bare[] = {'z', 0};
  reg::SetValue(reg::Hive::CurrentUser, u"Holo", u"Bare", reg::REG_SZ, bare, 2);
  RegistryKey key;
  ASSERT_EQ(key.Open(reg::Hive::CurrentUser, u"Holo"), 0);
  auto lib = key.GetStringValue(u"Lib");
  EXPECT_TRUE(lib.ok);
  EXPECT_EQ(lib.text, u"/opt/lib");
  auto empty = key.GetStringValue(u"Empty");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.text, u"");
  auto bareValue = key.GetStringValue(u"Bare");
  EXPECT_TRUE(bareValue.ok);
  EXPECT_EQ(bareValue.text, u"z");
  auto num = key.GetStringValue(u"Num");
  EXPECT_FALSE(num.ok);
  EXPECT_EQ(num.status, reg::ERROR_UNSUPPORTED_TYPE);
  auto missing = key.GetStringValue(u"Missing");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.status, reg::ERROR_FILE_NOT_FOUND);
  RegistryKey closed;
  EXPECT_EQ(closed.Open(reg::Hive::CurrentUser, u"NoSuchKey"), reg::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(closed.GetStringValue(u"Lib").ok);
}

}  // namespace
