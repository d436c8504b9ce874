#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/known_folders.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::registry;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavrin-registry-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    ::setenv("TAVRIN_REGISTRY_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(RegistryTest, HivesLiveInTheTestFolder) {
  EXPECT_EQ(HiveFilePath(Hive::CurrentUser), (dir_ / "user.json").string());
  EXPECT_EQ(HiveFilePath(Hive::LocalMachine), (dir_ / "machine.json").string());
  Key k;
  EXPECT_EQ(Key::Open(Hive::CurrentUser, u"Software", k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key::Open(Hive::CurrentUser, u"", k), ERROR_SUCCESS);  // empty hive: root only
  ASSERT_EQ(SetDword(Hive::LocalMachine, u"Software\\Tavrin", u"X", 1), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(dir_ / "machine.json"));
  EXPECT_EQ(Key::Open(Hive::CurrentUser, u"Software\\Tavrin", k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key::Open(Hive::LocalMachine, u"SOFTWARE\\tavrin", k), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DefaultLocationsFollowXdg) {
  ::unsetenv("TAVRIN_REGISTRY_DIR");
  ::setenv("XDG_CONFIG_HOME", "/cfg/home", 1);
  ::setenv("XDG_CONFIG_DIRS", "relative:/etc/a:/etc/b", 1);
  EXPECT_EQ(HiveFilePath(Hive::CurrentUser), "/cfg/home/Tavrin/registry/user.json");
  EXPECT_EQ(HiveFilePath(Hive::LocalMachine), "/etc/a/Tavrin/registry/machine.json");
  ::unsetenv("XDG_CONFIG_DIRS");
  ::setenv("XDG_CONFIG_HOME", "not/absolute", 1);
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
  EXPECT_EQ(HiveFilePath(Hive::CurrentUser), home + "/.config/Tavrin/registry/user.json");
  EXPECT_EQ(HiveFilePath(Hive::LocalMachine), "/etc/xdg/Tavrin/registry/machine.json");
  ::unsetenv("XDG_CONFIG_HOME");
}

// The user's hive lies in the home folder that the known folders name: a
// HOME that is relative (which would name a folder below the working
// folder), empty or unset is refused there and here alike.
TEST_F(RegistryTest, TheUserHiveIsInTheKnownHomeFolder) {
  ::unsetenv("TAVRIN_REGISTRY_DIR");
  ::unsetenv("XDG_CONFIG_HOME");
  const char* saved = std::getenv("HOME");
  const std::string savedHome = saved ? saved : "";
  struct {
    const char* what;
    const char* home;  // null: unset
  } cases[] = {{"an absolute HOME", "/home/tester"}, {"a relative HOME", "relative/home"},
               {"an empty HOME", ""}, {"no HOME", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.home) {
      ::setenv("HOME", c.home, 1);
    } else {
      ::unsetenv("HOME");
    }
    std::string config;
    ASSERT_EQ(platform::known_folders::GetFolderPathByCsidl(platform::known_folders::CSIDL_APPDATA, config),
              platform::known_folders::S_OK);
    ASSERT_EQ(config.rfind('/', 0), 0u);
    EXPECT_EQ(HiveFilePath(Hive::CurrentUser), config + "/Tavrin/registry/user.json");
  }
  if (saved) {
    ::setenv("HOME", savedHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST_F(RegistryTest, ValuesKeepTypeAndBytesAcrossTheFile) {
  const char16_t* key = u"Software\\Tavrin\\Orvessa (x64)";
  ASSERT_EQ(SetString(Hive::CurrentUser, key, u"Path", u"/opt/t\u00E9st"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(Hive::CurrentUser, key, u"LogToDebugView", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetQword(Hive::CurrentUser, key, u"Big", ~0ull), ERROR_SUCCESS);
  ASSERT_EQ(SetMultiString(Hive::CurrentUser, key, u"List", {u"one", u"two"}), ERROR_SUCCESS);
  const uint8_t odd[] = {1, 2, 3};
  ASSERT_EQ(SetValue(Hive::CurrentUser, key, u"Raw", REG_BINARY, odd, 3), ERROR_SUCCESS);
  const uint8_t unterminated[] = {'a', 0, 'b', 0};
  ASSERT_EQ(SetValue(Hive::CurrentUser, key, u"Bare", REG_SZ, unterminated, 4), ERROR_SUCCESS);
  const uint8_t lone[] = {0x00, 0xDC, 0, 0};  // unpaired surrogate: kept as hex
  ASSERT_EQ(SetValue(Hive::CurrentUser, key, u"Lone", REG_SZ, lone, 4), ERROR_SUCCESS);

  Key k;
  ASSERT_EQ(Key::Open(Hive::CurrentUser, key, k), ERROR_SUCCESS);
  uint32_t subs = 9, count = 0;
  ASSERT_EQ(k.QueryInfo(&subs, &count), ERROR_SUCCESS);
  EXPECT_EQ(subs, 0u);
  ASSERT_EQ(count, 7u);
  struct Expect {
    const char16_t* name;
    uint32_t type;
    std::vector<uint8_t> data;
  } expected[] = {
      {u"Path", REG_SZ, {'/', 0, 'o', 0, 'p', 0, 't', 0, '/', 0, 't', 0, 0xE9, 0, 's', 0, 't', 0, 0, 0}},
      {u"LogToDebugView", REG_DWORD, {1, 0, 0, 0}},
      {u"Big", REG_QWORD, std::vector<uint8_t>(8, 0xFF)},
      {u"List", REG_MULTI_SZ, {'o', 0, 'n', 0, 'e', 0, 0, 0, 't', 0, 'w', 0, 'o', 0, 0, 0, 0, 0}},
      {u"Raw", REG_BINARY, {1, 2, 3}},
      {u"Bare", REG_SZ, {'a', 0, 'b', 0}},
      {u"Lone", REG_SZ, {0x00, 0xDC, 0, 0}},
  };
  for (uint32_t i = 0; i < count; ++i) {
    Value v;
    ASSERT_EQ(k.EnumValue(i, v), ERROR_SUCCESS);
    EXPECT_EQ(v.name, expected[i].name);
    EXPECT_EQ(v.type, expected[i].type);
    EXPECT_EQ(v.data, expected[i].data) << i;
  }
  Value v;
  EXPECT_EQ(k.EnumValue(count, v), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(k.EnumValue(0, v, 3), ERROR_MORE_DATA);  // "Path" does not fit 3 units

  // The file is readable text.
  std::ifstream in(dir_ / "user.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"LogToDebugView\""), std::string::npos);
  EXPECT_NE(text.find("\"REG_DWORD\""), std::string::npos);
  EXPECT_NE(text.find("\"hex\": \"0102"), std::string::npos);
}

TEST_F(RegistryTest, GetValueFiltersTypesAndSizes) {
  ASSERT_EQ(SetString(Hive::CurrentUser, u"K", u"Text", u"abc"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(Hive::CurrentUser, u"K", u"Empty", u""), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(Hive::CurrentUser, u"K", u"Num", 5), ERROR_SUCCESS);
  const uint8_t bare[] = {'x', 0};
  ASSERT_EQ(SetValue(Hive::CurrentUser, u"K", u"Bare", REG_SZ, bare, 2), ERROR_SUCCESS);
  Key k;
  ASSERT_EQ(Key::Open(Hive::CurrentUser, u"k", k), ERROR_SUCCESS);
  uint32_t type = 0, size = 0;
  ASSERT_EQ(k.GetValue(u"TEXT", RRF_RT_REG_SZ, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 8u);
  char16_t buf[8] = {};
  uint32_t small = 4;
  EXPECT_EQ(k.GetValue(u"Text", RRF_RT_REG_SZ, nullptr, buf, &small), ERROR_MORE_DATA);
  EXPECT_EQ(small, 8u);
  ASSERT_EQ(k.GetValue(u"Text", RRF_RT_REG_SZ, nullptr, buf, &small), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(k.GetValue(u"Empty", RRF_RT_REG_SZ, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(k.GetValue(u"Bare", RRF_RT_REG_SZ, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);  // a terminator is added for text filters
  EXPECT_EQ(k.GetValue(u"Num", RRF_RT_REG_SZ, nullptr, nullptr, &size), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(k.GetValue(u"Missing", RRF_RT_REG_SZ, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k.GetValue(u"Num", RRF_RT_ANY, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  Key closed;
  EXPECT_EQ(closed.GetValue(u"Num", RRF_RT_ANY, &type, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, SubKeysEnumerateSortedWithoutCase) {
  for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"ALPHA2"})
    ASSERT_EQ(CreateKey(Hive::CurrentUser, std::u16string(u"Root\\") + name), ERROR_SUCCESS);
  ASSERT_EQ(CreateKey(Hive::CurrentUser, u"root\\BETA"), ERROR_SUCCESS);  // same key
  Key k;
  ASSERT_EQ(Key::Open(Hive::CurrentUser, u"Root", k), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  std::u16string name;
  for (uint32_t i = 0; k.EnumKey(i, name) == ERROR_SUCCESS; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma"}));
  EXPECT_EQ(k.EnumKey(0, name, 2), ERROR_MORE_DATA);
  EXPECT_EQ(CreateKey(Hive::CurrentUser, u"Root\\" + std::u16string(256, u'x')), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, DeleteValuesAndTrees) {
  ASSERT_EQ(SetDword(Hive::CurrentUser, u"A\\B\\C", u"v", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(Hive::CurrentUser, u"A", u"w", 2), ERROR_SUCCESS);
  EXPECT_EQ(DeleteValue(Hive::CurrentUser, u"A", u"W"), ERROR_SUCCESS);
  EXPECT_EQ(DeleteValue(Hive::CurrentUser, u"A", u"w"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DeleteTree(Hive::CurrentUser, u"A\\B"), ERROR_SUCCESS);
  Key k;
  EXPECT_EQ(Key::Open(Hive::CurrentUser, u"A\\B", k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key::Open(Hive::CurrentUser, u"A", k), ERROR_SUCCESS);
  EXPECT_EQ(DeleteTree(Hive::CurrentUser, u""), ERROR_SUCCESS);
  EXPECT_EQ(Key::Open(Hive::CurrentUser, u"A", k), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DamagedHiveFileIsNeitherReadNorOverwritten) {
  fs::create_directories(dir_);
  const char* damaged[] = {
      "{ not json",
      R"({"keys": {"A": {"values": [{"name": "v", "type": "REG_DWORD", "data": 4294967296}]}}})",
      R"({"keys": {"A": {"values": [{"name": "v", "type": "REG_BINARY", "hex": "0g"}]}}})",
      R"({"keys": {"A": {"values": [{"name": "v", "type": 4, "data": 1}, {"name": "V", "type": 4, "data": 2}]}}})",
      R"({"keys": {"A": {}, "a": {}}})",
      R"({"keys": {"A\\B": {}}})",
      R"({"values": {"name": "x"}})",
  };
  for (const char* text : damaged) {
    { std::ofstream(dir_ / "user.json") << text; }
    Key k;
    EXPECT_EQ(Key::Open(Hive::CurrentUser, u"A", k), ERROR_BADDB) << text;
    EXPECT_EQ(SetDword(Hive::CurrentUser, u"A", u"x", 1), ERROR_BADDB) << text;
    std::ifstream in(dir_ / "user.json");
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, text);
  }
  // Deep nesting is refused without exhausting the stack.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += R"({"keys": {"k": )";
  deep += "{}";
  for (int i = 0; i < 5000; ++i) deep += "}}";
  { std::ofstream(dir_ / "user.json") << deep; }
  Key k;
  EXPECT_EQ(Key::Open(Hive::CurrentUser, u"k", k), ERROR_BADDB);
}

// The hive holds the archive key: a save under the usual umask 022 makes a
// new hive owner-only and keeps an existing hive's mode, with no temporary
// file left beside it.
TEST_F(RegistryTest, SavedHiveKeepsItsOwnerOnlyMode) {
  const mode_t kept = ::umask(022);
  struct Case {
    const char* what;
    int before;  // -1: no hive yet
    mode_t after;
  } cases[] = {
      {"a new hive", -1, 0600},
      {"an owner-only hive", 0600, 0600},
      {"a hive the owner made group-readable", 0640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    if (c.before >= 0) {
      fs::create_directories(dir_);
      { std::ofstream(dir_ / "user.json") << R"({"keys": {}})"; }
      ASSERT_EQ(::chmod((dir_ / "user.json").c_str(), static_cast<mode_t>(c.before)), 0);
    }
    ASSERT_EQ(SetString(Hive::CurrentUser, u"Software\\Tavrin", u"ArchiveKey", u"00112233"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(Hive::CurrentUser, u"Software\\Tavrin\\Chip", u"Debug", u"0"), ERROR_SUCCESS);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "user.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.after);
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    Key k;
    EXPECT_EQ(Key::Open(Hive::CurrentUser, u"Software\\Tavrin", k), ERROR_SUCCESS);
  }
  ::umask(kept);
}

// A hive's tree is kept from one reading to the next only while its file is
// the one read: a settled file rewritten in place (same size, its
// modification time put back) or replaced is read again.
TEST_F(RegistryTest, KeptTreeFollowsEveryChangeOfTheFile) {
  auto read = []() {
    Key k;
    Value v;
    if (Key::Open(Hive::CurrentUser, u"K", k) != ERROR_SUCCESS || k.EnumValue(0, v) != ERROR_SUCCESS) return std::u16string();
    return std::u16string(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2 - 1);
  };
  ASSERT_EQ(SetString(Hive::CurrentUser, u"K", u"v", u"first"), ERROR_SUCCESS);
  const fs::path file = dir_ / "user.json";
  // Past the time within which a change may leave the file's times as they were.
  ::usleep(2'200'000);
  EXPECT_EQ(read(), u"first");
  EXPECT_EQ(read(), u"first");
  // The settled file's token stays the same until the file changes.
  const std::shared_ptr<const void> token = HiveContentsToken(Hive::CurrentUser);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(HiveContentsToken(Hive::CurrentUser), token);
  std::string text;
  {
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = text.find("first");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 5, "other");
  const auto written = fs::last_write_time(file);
  { std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << text; }
  fs::last_write_time(file, written);
  EXPECT_NE(HiveContentsToken(Hive::CurrentUser), token);
  EXPECT_EQ(read(), u"other");
  ASSERT_EQ(SetString(Hive::CurrentUser, u"K", u"v", u"third"), ERROR_SUCCESS);
  EXPECT_EQ(HiveContentsToken(Hive::CurrentUser), nullptr);  // just written: read afresh
  EXPECT_EQ(read(), u"third");
  fs::remove(file);
  EXPECT_EQ(read(), u"");
  EXPECT_EQ(HiveContentsToken(Hive::CurrentUser), nullptr);
}

TEST_F(RegistryTest, HandWrittenFileWithTypeNumbersAndHex) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "machine.json") << R"({"keys": {"S": {"values": [
      {"name": "be", "type": "REG_DWORD_BIG_ENDIAN", "data": 258},
      {"name": "neg", "type": 11, "data": -1},
      {"name": "raw", "type": 3, "hex": "00FF"},
      {"name": "", "type": "REG_SZ", "data": "default"}]}}})";
  Key k;
  ASSERT_EQ(Key::Open(Hive::LocalMachine, u"s", k), ERROR_SUCCESS);
  Value v;
  ASSERT_EQ(k.EnumValue(0, v), ERROR_SUCCESS);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0, 0, 1, 2}));
  ASSERT_EQ(k.EnumValue(1, v), ERROR_SUCCESS);
  EXPECT_EQ(v.data, std::vector<uint8_t>(8, 0xFF));
  ASSERT_EQ(k.EnumValue(2, v), ERROR_SUCCESS);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0, 0xFF}));
  ASSERT_EQ(k.EnumValue(3, v), ERROR_SUCCESS);
  EXPECT_EQ(v.name, u"");
}

TEST(KnownFoldersTest, XdgFolders) {
  using namespace platform::known_folders;
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/tester", 1);
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("XDG_DATA_DIRS", "/usr/share:/other", 1);
  std::string path;
  EXPECT_EQ(GetKnownFolderPath(FOLDERID_LocalAppData, path), S_OK);
  EXPECT_EQ(path, "/home/tester/.local/share");
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(GetKnownFolderPath(FOLDERID_LocalAppData, path), S_OK);
  EXPECT_EQ(path, "/data/home");
  EXPECT_EQ(GetKnownFolderPath(FOLDERID_ProgramData, path), S_OK);
  EXPECT_EQ(path, "/usr/share");
  EXPECT_EQ(GetFolderPathByCsidl(CSIDL_PROFILE, path), S_OK);
  EXPECT_EQ(path, "/home/tester");
  const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(GetKnownFolderPath(unknown, path), E_INVALIDARG);
  EXPECT_TRUE(path.empty());
  int32_t csidl = 0;
  EXPECT_FALSE(CsidlOfKnownFolder(unknown, csidl));
  EXPECT_EQ(GetFolderPathByCsidl(0x05, path), E_INVALIDARG);
  ::setenv("TMPDIR", "relative", 1);
  EXPECT_EQ(TempFolder(), "/tmp");
  ::setenv("TMPDIR", "/scratch", 1);
  EXPECT_EQ(TempFolder(), "/scratch");
  ::unsetenv("TMPDIR");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
  ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
