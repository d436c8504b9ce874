#include "quorzel/registry_access.h"

#include <gtest/gtest.h>

#include "common/ScratchFolder.h"
#include "platform/registry.h"

namespace quorzel {
namespace {

namespace reg = platform::registry;

class RegistryAccess : public tavrin_test::ScratchFolder {
 protected:
  static constexpr char16_t kKey[] = u"SOFTWARE\\Tavrin\\Orvessa (x64)";

  static bool UserHas(std::u16string_view name) {
    reg::Key key;
    if (reg::Key::Open(reg::Hive::CurrentUser, kKey, key) != 0) return false;
    uint32_t type = 0, size = 0;
    return key.GetValue(name, reg::RRF_RT_ANY, &type, nullptr, &size) == 0;
  }
};

TEST_F(RegistryAccess, BoolFromMachineHiveIsCopiedToUser) {
  reg::SetDword(reg::Hive::LocalMachine, kKey, u"LogToDebugView", 5);
  EXPECT_FALSE(UserHas(u"LogToDebugView"));
  EXPECT_TRUE(RegReadBool(kProductName, "LogToDebugView"));
  EXPECT_TRUE(UserHas(u"LogToDebugView"));
  // The user's value wins from now on.
  reg::SetDword(reg::Hive::LocalMachine, kKey, u"LogToDebugView", 0);
  EXPECT_TRUE(RegReadBool(kProductName, "logtodebugview"));
  reg::SetDword(reg::Hive::CurrentUser, kKey, u"LogToDebugView", 0);
  reg::SetDword(reg::Hive::LocalMachine, kKey, u"LogToDebugView", 1);
  EXPECT_FALSE(RegReadBool(kProductName, "LogToDebugView"));
  EXPECT_FALSE(RegReadBool(kProductName, "Missing"));
  EXPECT_FALSE(UserHas(u"Missing"));
}

TEST_F(RegistryAccess, PathGetsADelimiterAndIsCopied) {
  reg::SetString(reg::Hive::LocalMachine, kKey, u"Path", u"/opt/orvessa");
  EXPECT_EQ(RegReadPath(kProductName, "Path"), "/opt/orvessa/");
  EXPECT_TRUE(UserHas(u"Path"));
  // An empty user value falls through to the machine's.
  reg::SetString(reg::Hive::CurrentUser, kKey, u"Path", u"");
  EXPECT_EQ(RegReadPath(kProductName, "Path"), "/opt/orvessa/");
  reg::SetString(reg::Hive::CurrentUser, kKey, u"Other", u"/x/");
  EXPECT_EQ(RegReadPath(kProductName, "Other"), "/x/");
  EXPECT_EQ(RegReadPath(kProductName, "None"), "");
  // The maker's own key.
  reg::SetString(reg::Hive::CurrentUser, u"SOFTWARE\\Tavrin", u"AppData", u"/data");
  EXPECT_EQ(RegReadPath("", "AppData"), "/data/");
}

TEST_F(RegistryAccess, IntegerNeverCopiesAndRejectsText) {
  reg::SetDword(reg::Hive::LocalMachine, kKey, u"LogToDebugView", 2);
  EXPECT_EQ(RegReadInteger("Software\\Tavrin\\Orvessa (x64)", "LogToDebugView"), 2);
  EXPECT_FALSE(UserHas(u"LogToDebugView"));
  reg::SetString(reg::Hive::CurrentUser, kKey, u"Text", u"1");
  EXPECT_EQ(RegReadInteger("Software\\Tavrin\\Orvessa (x64)", "Text"), 0);
  EXPECT_EQ(RegReadInteger("Software\\Tavrin\\Missing", "LogToDebugView"), 0);
}

TEST_F(RegistryAccess, WritersCreateTheKey) {
  RegWriteString("New Product", "Name", "value");
  RegWriteBool("New Product", "Flag", true);
  EXPECT_EQ(RegReadPath("New Product", "Name"), "value/");
  EXPECT_TRUE(RegReadBool("New Product", "Flag"));
}

}  // namespace
}  // namespace quorzel
