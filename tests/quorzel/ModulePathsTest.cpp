#include "quorzel/module_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/ScratchFolder.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

namespace quorzel {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

constexpr char kFile[] = "libQzProbe.so";

std::string Source(const char* kind) {
  if (std::string(kind) == "v20") return std::string(QZ_TEST_LIB_DIR) + "/libQzVersioned20.so";
  if (std::string(kind) == "v21") return std::string(QZ_TEST_LIB_DIR) + "/libQzVersioned21.so";
  return std::string(QZ_TEST_LIB_DIR) + "/libQzUnversioned.so";
}

class ModulePaths : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    reg::SetString(reg::Hive::CurrentUser, u"SOFTWARE\\Tavrin", u"AppData", Wide(Path("appdata")));
    update_folder_ = Path("appdata") + "/Orvessa (x64)/updates/bin";
    install_folder_ = Path("install");
    fs::create_directories(update_folder_);
    fs::create_directories(install_folder_);
    SetFilePathFunction(nullptr);
  }
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  void SetInstallPath() {
    reg::SetString(reg::Hive::CurrentUser, u"SOFTWARE\\Tavrin\\Orvessa (x64)", u"Path", Wide(install_folder_));
  }
  std::string Place(const std::string& folder, const char* kind, int seconds) {
    std::string target = folder + "/" + kFile;
    fs::copy_file(Source(kind), target, fs::copy_options::overwrite_existing);
    fs::last_write_time(target, base_time_ + std::chrono::seconds(seconds));
    return target;
  }
  std::string update_folder_;
  std::string install_folder_;
  fs::file_time_type base_time_ = fs::file_time_type::clock::now() - std::chrono::hours(1);
};

TEST_F(ModulePaths, FileVersionComesFromTheNoteWithoutLoading) {
  EXPECT_EQ(GetFileVersion64(Source("v21")), (uint64_t{(2u << 16) | 1u} << 32));
  EXPECT_LT(GetFileVersion64(Source("v20")), GetFileVersion64(Source("v21")));
  EXPECT_EQ(GetFileVersion64(Source("none")), kNoFileVersion);
  EXPECT_EQ(GetFileVersion64(Path("missing.so")), kNoFileVersion);
}

TEST_F(ModulePaths, UpdateVersusInstalledCopy) {
  SetInstallPath();
  struct Case {
    const char* update;
    int update_time;
    const char* installed;
    int installed_time;
    bool update_wins;
  } cases[] = {
      {"v20", 0, "v20", 0, false},   {"v20", 1, "v20", 0, true},     {"v21", -10, "v20", 0, true},
      {"v20", 10, "v21", 0, false},  {"none", 10, "v20", 0, false},  {"v20", 1, "none", 0, true},
      {"v20", 0, "none", 0, false},  {"none", 1, "none", 0, false},  {"none", 0, "none", 1, false},
  };
  for (const auto& c : cases) {
    std::string u = Place(update_folder_, c.update, c.update_time);
    std::string r = Place(install_folder_, c.installed, c.installed_time);
    EXPECT_EQ(GetModuleFullPath(kFile, "Orvessa (x64)"), c.update_wins ? u : r)
        << c.update << "@" << c.update_time << " vs " << c.installed << "@" << c.installed_time;
  }
  // Any folder given with the name is dropped.
  EXPECT_EQ(GetProductModuleFullPath(std::string("/elsewhere/") + kFile), install_folder_ + "/" + kFile);
  // A library (code) never comes from the update folder, however new its
  // copy there: the installed copy, else the bare name.
  Place(update_folder_, "v21", 10);
  const std::string installed = Place(install_folder_, "v20", 0);
  EXPECT_EQ(GetProductModuleFullPath(kFile), update_folder_ + "/" + kFile);
  EXPECT_EQ(GetProductLibraryFullPath(kFile), installed);
  fs::remove(installed);
  EXPECT_EQ(GetProductLibraryFullPath(kFile), kFile);
}

TEST_F(ModulePaths, FallsBackToOwnFolderThenNothing) {
  // Only an update copy, no install path.
  std::string u = Place(update_folder_, "v20", 0);
  EXPECT_EQ(GetProductModuleFullPath(kFile), u);
  fs::remove(u);
  // Found nowhere: no path, not the bare name, which would be read from the
  // working folder; an unset or relative installation folder adds no copy
  // there either. A library keeps its bare name for the system's search.
  Place(Path(""), "v20", 0);
  fs::create_directories(Path("inst"));
  Place(Path("inst"), "v20", 0);
  const fs::path previous = fs::current_path();
  fs::current_path(Path(""));
  const std::string unset = GetProductModuleFullPath(kFile);
  reg::SetString(reg::Hive::CurrentUser, u"SOFTWARE\\Tavrin\\Orvessa (x64)", u"Path", u"inst");
  const std::string relative = GetProductModuleFullPath(kFile);
  const std::string library = GetProductLibraryFullPath(kFile);
  fs::current_path(previous);
  EXPECT_EQ(unset, "");
  EXPECT_EQ(relative, "");
  EXPECT_EQ(library, kFile);
  EXPECT_EQ(OwnFolderFile(kFile), GetModuleFolder(ThisModule()) + kFile);
  // A file next to this library (the test program).
  EXPECT_EQ(GetProductModuleFullPath("libQzVersioned20.so"), GetModuleFolder(ThisModule()) + "libQzVersioned20.so");
  EXPECT_EQ(GetModuleFolder(ThisModule()), std::string(QZ_TEST_LIB_DIR) + "/");
}

TEST_F(ModulePaths, UpdateFolderWritableByOthersIsIgnored) {
  SetInstallPath();
  Place(update_folder_, "v21", 10);
  std::string r = Place(install_folder_, "v20", 0);
  ::chmod(update_folder_.c_str(), 0777);
  EXPECT_EQ(GetProductModuleFullPath(kFile), r);
  fs::remove(r);
  EXPECT_EQ(GetProductModuleFullPath(kFile), "");
  ::chmod(update_folder_.c_str(), 0755);
  EXPECT_EQ(GetProductModuleFullPath(kFile), update_folder_ + "/" + kFile);
}

TEST_F(ModulePaths, FoldersOfTheProduct) {
  EXPECT_EQ(GetAppDataFolder(), Path("appdata") + "/");
  EXPECT_EQ(GetUpdatesFolder("Orvessa (x64)"), Path("appdata") + "/Orvessa (x64)/updates/");
  reg::DeleteValue(reg::Hive::CurrentUser, u"SOFTWARE\\Tavrin", u"AppData");
  EXPECT_EQ(GetAppDataFolder(), Path("xdg-data") + "/Tavrin/");
  EXPECT_EQ(GetModuleFileNameOnly(ThisModule()), "quorzel_tests");
  EXPECT_EQ(GetSpecialFolder(platform::known_folders::CSIDL_LOCAL_APPDATA), Path("xdg-data") + "/");
  EXPECT_EQ(GetSpecialFolder(0x7777), "");
}

std::string g_answer;
void AnswerPath(const char* name, char* out) {
  EXPECT_STREQ(name, "libX.so");
  std::snprintf(out, kFilePathBufferBytes, "%s", g_answer.c_str());
}

TEST_F(ModulePaths, FileFolderAsksTheHostFunction) {
  EXPECT_EQ(GetFileFolder("libX.so"), GetModuleFolder(ThisModule()));
  SetFilePathFunction(&AnswerPath);
  g_answer = "/srv/libs/libX.so";
  EXPECT_EQ(GetFileFolder("/any/where/libX.so"), "/srv/libs/");
  g_answer.clear();
  EXPECT_EQ(GetFileFolder("libX.so"), "");
  SetFilePathFunction(nullptr);
}

TEST_F(ModulePaths, DeletesOnlyInThePrivateDebugFolder) {
  const std::string logs = Path("xdg-data") + "/Tavrin/Logs/HalvorexDll";
  for (const char* name : {"a.bmp", "b.BMP", "c.txt", ".hidden.bmp"}) WriteFile("xdg-data/Tavrin/Logs/HalvorexDll/" + std::string(name), "x");
  fs::create_directories(logs + "/sub.bmp");
  WriteFile("other/a.bmp", "x");
  fs::create_symlink(Path("other"), logs + "/link");
  fs::create_symlink(Path("other/a.bmp"), logs + "/linked.bmp");
  const fs::path cwd = fs::current_path();

  EXPECT_EQ(DeleteFilesInFolder(Path("other"), "bmp"), 0);
  EXPECT_EQ(DeleteFilesInFolder(logs + "/link", "bmp"), 0);
  EXPECT_EQ(DeleteFilesInFolder(logs + "/../../../../other", "bmp"), 0);
  EXPECT_TRUE(fs::exists(Path("other/a.bmp")));

  EXPECT_EQ(DeleteFilesInFolder(logs, "bmp"), 2);
  EXPECT_FALSE(fs::exists(logs + "/a.bmp"));
  EXPECT_FALSE(fs::exists(logs + "/b.BMP"));
  EXPECT_TRUE(fs::exists(logs + "/c.txt"));
  EXPECT_TRUE(fs::exists(logs + "/.hidden.bmp"));
  EXPECT_TRUE(fs::is_directory(logs + "/sub.bmp"));
  EXPECT_TRUE(fs::exists(Path("other/a.bmp")));
  EXPECT_EQ(fs::current_path(), cwd);
}

}  // namespace
}  // namespace quorzel
