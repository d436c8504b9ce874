#include "common/config/TavrinConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "common/log/logger.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

namespace {

namespace reg = platform::registry;
using common::TavrinConfig;
using Hive = reg::Hive;

constexpr const char16_t* kProductKey = u"Software\\Tavrin\\Orvessa (x64)";

class TavrinConfigTest : public tavrin_test::ScratchFolder {};

TEST_F(TavrinConfigTest, LoggingSwitchReadsUserProductKey) {
  struct {
    const char* what;
    std::function<void()> set;
    bool expected;
  } cases[] = {
      {"missing", [] {}, false},
      {"one", [] { reg::SetDword(Hive::CurrentUser, kProductKey, u"LogToDebugView", 1); }, true},
      {"two", [] { reg::SetDword(Hive::CurrentUser, kProductKey, u"LogToDebugView", 2); }, false},
      {"text", [] { reg::SetString(Hive::CurrentUser, kProductKey, u"LogToDebugView", u"on"); }, false},
      {"text one", [] { reg::SetString(Hive::CurrentUser, kProductKey, u"LogToDebugView", u"1"); }, true},
  };
  for (const auto& c : cases) {
    reg::DeleteTree(Hive::CurrentUser, u"");
    c.set();
    EXPECT_EQ(TavrinConfig::IsTavrinLoggingEnabled(), c.expected) << c.what;
  }
}

TEST_F(TavrinConfigTest, DebugViewSettingYieldsToExplicitSwitch) {
  auto lg = common::log::get_logger();
  lg->enabled = false;
  lg->explicitly_set = false;
  reg::SetDword(Hive::LocalMachine, kProductKey, u"LogToDebugView", 1);
  common::log::apply_debug_view_setting();
  EXPECT_TRUE(lg->enabled);
  reg::SetDword(Hive::LocalMachine, kProductKey, u"LogToDebugView", 0);
  common::log::apply_debug_view_setting();
  EXPECT_FALSE(lg->enabled);

  lg->explicitly_set = true;  // as after the host's "log off" command
  reg::SetDword(Hive::LocalMachine, kProductKey, u"LogToDebugView", 1);
  common::log::apply_debug_view_setting();
  EXPECT_FALSE(lg->enabled);
  lg->explicitly_set = false;
}

TEST_F(TavrinConfigTest, UserTreeHidesMachineTreeButPathsFallBack) {
  reg::SetString(Hive::LocalMachine, kProductKey, u"Path", u"/opt/machine");
  reg::SetString(Hive::LocalMachine, kProductKey, u"DataPath", u"/opt/machine-data");
  reg::SetString(Hive::CurrentUser, u"Software\\Tavrin", u"Other", u"x");
  ConfigCategory maker = TavrinConfig::GetMakerCategories();
  EXPECT_TRUE(maker.HasValue("Other"));
  EXPECT_EQ(maker.categories.count("Orvessa (x64)"), 0u);
  EXPECT_EQ(TavrinConfig::GetRegistryInstallationPath(), "/opt/machine");
  EXPECT_EQ(TavrinConfig::GetRegistryDataPath(), "/opt/machine-data");
  reg::SetString(Hive::CurrentUser, kProductKey, u"Path", u"/opt/user");
  EXPECT_EQ(TavrinConfig::GetRegistryInstallationPath(), "/opt/user");
  reg::DeleteTree(Hive::CurrentUser, u"");
  EXPECT_EQ(TavrinConfig::GetMakerCategories().GetCategory("Orvessa (x64)").GetStringValue("Path"),
            "/opt/machine");
}

TEST_F(TavrinConfigTest, LocalSdkIsTheFallbackWithOneLogLine) {
  reg::SetString(Hive::CurrentUser, kProductKey, u"DataPath", u"/d");
  reg::SetString(Hive::CurrentUser, u"Software\\Tavrin\\Local SDK", u"Path", u"/sdk");
  tavrin_test::LogCapture log;
  ConfigCategory maker = TavrinConfig::GetMakerCategories();
  log.take();
  EXPECT_EQ(TavrinConfig::GetInstallationPath(maker), "/sdk");
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tag, "Common");
  EXPECT_EQ(lines[0].level, common::log::level::Debug);
  EXPECT_EQ(lines[0].message,
            "TavrinConfig::GetInstallationPath() Exception when obtaining a category value: "
            "ConfigCategory::GetStringValue() no such value name");
  EXPECT_EQ(TavrinConfig::GetDataPath(maker), "/d");
  EXPECT_EQ(TavrinConfig::GetInstallationPath(ConfigCategory()), "");
}

TEST_F(TavrinConfigTest, RegistryValuesBecomeTexts) {
  const uint8_t be[] = {0, 0, 1, 2};
  reg::SetValue(Hive::CurrentUser, u"T", u"be", reg::REG_DWORD_BIG_ENDIAN, be, 4);
  reg::SetQword(Hive::CurrentUser, u"T", u"q", ~0ull);
  reg::SetDword(Hive::CurrentUser, u"T", u"d", 4000000000u);
  reg::SetMultiString(Hive::CurrentUser, u"T", u"m", {u"first", u"second"});
  reg::SetString(Hive::CurrentUser, u"T", u"e", u"%HOME%/x", reg::REG_EXPAND_SZ);
  const uint8_t bin[] = {'a', 0, 'b'};
  reg::SetValue(Hive::CurrentUser, u"T", u"b", reg::REG_BINARY, bin, 3);
  reg::SetString(Hive::CurrentUser, u"T\\Sub\\Deeper", u"s", u"caf\u00E9");
  ConfigCategory t = TavrinConfig::GetConfigCategories(0, "T");
  EXPECT_EQ(t.GetStringValue("be"), "258");
  EXPECT_EQ(t.GetStringValue("q"), "-1");
  EXPECT_EQ(t.GetStringValue("d"), "4000000000");
  EXPECT_EQ(t.GetStringValue("m"), "first");
  EXPECT_EQ(t.GetStringValue("e"), "%HOME%/x");
  EXPECT_EQ(t.GetStringValue("b"), std::string("a\0b", 3));
  EXPECT_EQ(t.GetCategory("Sub").GetCategory("Deeper").GetStringValue("s"), "caf\xC3\xA9");
  EXPECT_EQ(TavrinConfig::ConvertRegistryValue(reg::REG_DWORD_BIG_ENDIAN, {1}), "1");
  EXPECT_EQ(TavrinConfig::ConvertRegistryValue(reg::REG_SZ, {'a'}), "");  // half a unit
  EXPECT_EQ(TavrinConfig::ConvertRegistryValue(reg::REG_SZ, {0x00, 0xD8, 'b', 0}), "\xEF\xBF\xBD" "b");
}

TEST_F(TavrinConfigTest, MissingKeysGiveEmptyCategoriesAndLogLines) {
  EXPECT_THROW(TavrinConfig::ReadRegistryKeyTree(Hive::CurrentUser, u"Nope"), std::runtime_error);
  tavrin_test::LogCapture log;
  EXPECT_TRUE(TavrinConfig::GetConfigCategories(0, "Nope").empty());
  EXPECT_TRUE(TavrinConfig::GetConfigCategories(1, "Nope").empty());
  EXPECT_TRUE(TavrinConfig::GetConfigCategories(2, "Nope").empty());
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].message, "TavrinConfig::GetConfigCategories() HKEY_CURRENT_USER config not found");
  EXPECT_EQ(lines[1].message, "TavrinConfig::GetConfigCategories() HKEY_LOCAL_MACHINE config not found");
  EXPECT_EQ(lines[2].message, "TavrinConfig::GetConfigCategories() Unsupported category");
  // A damaged hive file reads as a missing key.
  WriteFile("registry/user.json", "{");
  EXPECT_TRUE(TavrinConfig::GetConfigCategories(0, "Software").empty());
}

// A tree read from a settled hive file is handed out again while the file
// stays the same; every change of the file (rewritten in place with its
// modification time put back, replaced, removed) is read, and a missing key
// is looked for and logged on every call.
TEST_F(TavrinConfigTest, KeptTreesFollowEveryChangeOfTheHive) {
  ASSERT_EQ(reg::SetString(Hive::CurrentUser, kProductKey, u"Path", u"/first"), reg::ERROR_SUCCESS);
  ASSERT_EQ(reg::SetString(Hive::CurrentUser, u"Software\\Tavrin", u"AppData", u"/apps"), reg::ERROR_SUCCESS);
  // Past the time within which a change may leave the file's times as they were.
  ::usleep(2'200'000);
  const auto product = [] {
    try {
      return TavrinConfig::GetConfigCategories(0, "Software\\Tavrin\\Orvessa (x64)").GetStringValue("Path");
    } catch (const std::exception&) {
      return std::string("(none)");
    }
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(TavrinConfig::GetRegistryInstallationPath(), "/first") << round;
    EXPECT_EQ(product(), "/first") << round;
    EXPECT_EQ(TavrinConfig::GetMakerCategories().GetStringValue("AppData"), "/apps") << round;
  }
  {
    tavrin_test::LogCapture log;
    EXPECT_TRUE(TavrinConfig::GetConfigCategories(0, "Nope").empty());
    EXPECT_TRUE(TavrinConfig::GetConfigCategories(0, "Nope").empty());
    EXPECT_EQ(log.take().size(), 2u);
  }

  const std::filesystem::path file = Path("registry/user.json");
  std::string text;
  {
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = text.find("/first");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 6, "/other");
  const auto written = std::filesystem::last_write_time(file);
  { std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << text; }
  std::filesystem::last_write_time(file, written);
  EXPECT_EQ(TavrinConfig::GetRegistryInstallationPath(), "/other");
  EXPECT_EQ(product(), "/other");

  ASSERT_EQ(reg::SetString(Hive::CurrentUser, kProductKey, u"Path", u"/third"), reg::ERROR_SUCCESS);
  EXPECT_EQ(TavrinConfig::GetRegistryInstallationPath(), "/third");
  EXPECT_EQ(product(), "/third");
  ::usleep(2'200'000);
  EXPECT_EQ(TavrinConfig::GetRegistryInstallationPath(), "/third");
  std::filesystem::remove(file);
  EXPECT_EQ(TavrinConfig::GetRegistryInstallationPath(), "");
  EXPECT_EQ(product(), "(none)");
  EXPECT_TRUE(TavrinConfig::GetMakerCategories().empty());
}

TEST_F(TavrinConfigTest, AppDataPathIsCreatedUnderLocalAppData) {
  std::string expected = Path("xdg-data") + "/Tavrin/Orvessa (x64)";
  EXPECT_EQ(TavrinConfig::GetAppDataPath(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));

  // A folder that cannot be made gives the empty text.
  reg::SetString(Hive::LocalMachine, u"Software\\Tavrin", u"AppData", u"/proc/no-such/place");
  EXPECT_EQ(TavrinConfig::GetAppDataPath(), "");
  std::string custom = Path("custom\\");
  reg::SetString(Hive::LocalMachine, u"Software\\Tavrin", u"AppData",
                 std::u16string(custom.begin(), custom.end()));
  EXPECT_EQ(TavrinConfig::GetAppDataPath(), Path("custom") + "/Orvessa (x64)");
  EXPECT_TRUE(std::filesystem::is_directory(Path("custom") + "/Orvessa (x64)"));
  // A relative setting gives the empty text, and nothing is made below the
  // working folder.
  reg::SetString(Hive::LocalMachine, u"Software\\Tavrin", u"AppData", u"rel");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(Path(""));
  const std::string relative = TavrinConfig::GetAppDataPath();
  std::filesystem::current_path(previous);
  EXPECT_EQ(relative, "");
  EXPECT_FALSE(std::filesystem::exists(Path("rel")));
}

TEST_F(TavrinConfigTest, KnownFoldersAndAppDataFolders) {
  namespace kf = platform::known_folders;
  std::string local = Path("xdg-data");
  EXPECT_EQ(TavrinConfig::GetKnownFolderPath(kf::FOLDERID_LocalAppData), std::u16string(local.begin(), local.end()));
  tavrin_test::LogCapture log;
  const GUID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(TavrinConfig::GetKnownFolderPath(unknown), std::u16string(local.begin(), local.end()));
  EXPECT_EQ(log.count("SHGetKnownFolderPath() returns -2147024809"), 1u);

  reg::SetString(Hive::CurrentUser, u"SOFTWARE\\Tavrin", u"AppData", u"/u");
  reg::SetString(Hive::LocalMachine, u"software\\tavrin", u"AppData", u"/m");
  auto folders = TavrinConfig::GetAppDataFolders();
  EXPECT_EQ(folders, (std::vector<std::string>{"/u", "/m", Path("xdg-data") + "/Tavrin",
                                               Path("xdg-shared") + "/Tavrin"}));
  // A relative setting names no folder.
  reg::SetString(Hive::CurrentUser, u"SOFTWARE\\Tavrin", u"AppData", u"u");
  EXPECT_EQ(TavrinConfig::GetAppDataFolders(),
            (std::vector<std::string>{"/m", Path("xdg-data") + "/Tavrin", Path("xdg-shared") + "/Tavrin"}));
}

TEST_F(TavrinConfigTest, ReadRegistryStringLimits) {
  reg::SetString(Hive::CurrentUser, u"K", u"one", u"a");
  reg::SetString(Hive::CurrentUser, u"K", u"empty", u"");
  reg::SetString(Hive::CurrentUser, u"K", u"long", std::u16string(300, u'x'));
  reg::SetDword(Hive::CurrentUser, u"K", u"num", 0x00620061);  // type is not checked
  EXPECT_EQ(TavrinConfig::ReadRegistryString(Hive::CurrentUser, u"K", u"one"), u"a");
  EXPECT_EQ(TavrinConfig::ReadRegistryString(Hive::CurrentUser, u"K", u"empty"), u"");
  EXPECT_EQ(TavrinConfig::ReadRegistryString(Hive::CurrentUser, u"K", u"long"), u"");
  EXPECT_EQ(TavrinConfig::ReadRegistryString(Hive::CurrentUser, u"K", u"num"), u"ab");
  EXPECT_EQ(TavrinConfig::ReadRegistryString(Hive::CurrentUser, u"K", u"missing"), u"");
  EXPECT_EQ(TavrinConfig::ReadRegistryString(Hive::CurrentUser, u"Nope", u"one"), u"");
  EXPECT_EQ(TavrinConfig::ProductCategoryName(), "Orvessa (x64)");
  EXPECT_EQ(TavrinConfig::AppendMakerFolder(u"/a/"), u"/a/Tavrin");
}

}  // namespace
