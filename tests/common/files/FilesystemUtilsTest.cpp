/*
 * Checks FilesystemUtils and its neighbours against real files, folders, modes and ELF libraries
 * placed below a scratch folder. Version tests read prebuilt libraries from the test library
 * folder, and search tests copy those into an install folder and an application-data folder that
 * two registry values name. Where a message matters, a LogCapture is created just before the
 * calls, so that its counts cover those calls alone. Some state belongs to the process rather than
 * to a test: the host's path callback has to be reset after use, and the temporary folder is
 * probed in child processes.
 */
#include "common/files/FilesystemUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "common/files/FilePathCallback.h"
#include "common/files/FileUtils.h"
#include "common/files/ModuleFile.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

// Widens byte by byte, which gives correct UTF-16 for ASCII only; a scratch or library path with
// other characters would need a real conversion.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

const std::string kLibDir = TAVRIN_TEST_LIB_DIR;

// Adds nothing to ScratchFolder; the name only groups the tests.
class FilesystemUtilsTest : public tavrin_test::ScratchFolder {};

TEST_F(FilesystemUtilsTest, MkDirAndExistenceChecks) {
  std::string deep = Path("a/b/c");
  EXPECT_TRUE(FilesystemUtils::MkDir(W(deep)));
  EXPECT_TRUE(FilesystemUtils::DirExists(W(deep)));
  EXPECT_TRUE(FilesystemUtils::DirExists(W(deep + "/")));
  EXPECT_TRUE(FilesystemUtils::MkDir(W(deep)));  // exists already
  // Backslashes and doubled slashes are separators here too, so this makes three nested folders,
  // as the next check sees through std::filesystem.
  EXPECT_TRUE(FilesystemUtils::MkDir(W(Path("x\\y//z"))));
  EXPECT_TRUE(fs::is_directory(Path("x/y/z")));
  // Cleared first, so that the ENOENT seen below must come from the call with the empty name.
  errno = 0;
  EXPECT_FALSE(FilesystemUtils::DirExists(u""));
  EXPECT_EQ(errno, ENOENT);
  WriteFile("f.txt", "x");
  EXPECT_TRUE(FilesystemUtils::FileExists(W(Path("f.txt"))));
  EXPECT_TRUE(FilesystemUtils::FileExists(W(Path("f.txt") + "/")));  // SlashPath form drops the slash
  EXPECT_FALSE(FilesystemUtils::FileExists(W(deep)));
  EXPECT_FALSE(FilesystemUtils::DirExists(W(Path("f.txt"))));
  // A lone high surrogate has no valid UTF-8 form, so no file can be named by it; the answer is
  // false, not a crash.
  EXPECT_FALSE(FilesystemUtils::FileExists(std::u16string{char16_t(0xD800)}));

  tavrin_test::LogCapture log;
  // f.txt is a regular file, so a folder below it fails with ENOTDIR. One failure must give
  // exactly one line, with the path, the number and the system's text.
  EXPECT_FALSE(FilesystemUtils::MkDir(W(Path("f.txt/sub"))));
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "FilesystemUtils::MkDir() Can't create folder '" + Path("f.txt/sub") + "': error " +
                                  std::to_string(ENOTDIR) + " (" + std::strerror(ENOTDIR) + ")");
}

TEST_F(FilesystemUtilsTest, RemoveFilesAndFolders) {
  WriteFile("tree/a/b", "x");
  WriteFile("single", "x");
  EXPECT_TRUE(FilesystemUtils::Remove(Path("tree")));
  EXPECT_FALSE(fs::exists(Path("tree")));
  EXPECT_TRUE(FilesystemUtils::Remove(Path("single")));
  EXPECT_FALSE(fs::exists(Path("single")));
  // Removing what isn't there counts as a failure, unlike MkDir on a folder that already exists.
  EXPECT_FALSE(FilesystemUtils::Remove(Path("missing")));
}

TEST_F(FilesystemUtilsTest, WriteTimeAndVersions) {
  WriteFile("old", "x");
  WriteFile("new", "x");
  // Fixed times in seconds, set explicitly, because two files written one after the other could
  // carry the same time.
  ASSERT_TRUE(SetFileLastWriteTime(SlashPath(Path("old")), 1000000000));
  ASSERT_TRUE(SetFileLastWriteTime(SlashPath(Path("new")), 1500000000));
  EXPECT_EQ(FilesystemUtils::GetFileLastWriteTime(Path("old")), 1000000000);
  {
    tavrin_test::LogCapture log;
    // A missing file gives time 0 and a log line, so callers can't tell it from a file dated at
    // the epoch by the value alone.
    EXPECT_EQ(FilesystemUtils::GetFileLastWriteTime(Path("missing")), 0);
    EXPECT_EQ(log.count("FilesystemUtils::GetFileLastWriteTime() File doesn't exist: " + Path("missing")), 1u);
  }
  // The sign names the winner: -1 the first path, 1 the second, 0 when neither exists. An existing
  // file beats a missing one. Neither "old" nor "new" has version info, so their times decide:
  // 1500000000 beats 1000000000 in either order.
  EXPECT_EQ(FilesystemUtils::CompareFileVersions(Path("m1"), Path("m2")), 0);
  EXPECT_EQ(FilesystemUtils::CompareFileVersions(Path("m1"), Path("old")), 1);
  EXPECT_EQ(FilesystemUtils::CompareFileVersions(Path("old"), Path("m1")), -1);
  EXPECT_EQ(FilesystemUtils::CompareFileVersions(Path("old"), Path("new")), 1);
  EXPECT_EQ(FilesystemUtils::CompareFileVersions(Path("new"), Path("old")), -1);
  EXPECT_EQ(FilesystemUtils::CompareFileVersions(Path("old"), Path("old")), -1);  // a tie: a wins

  // The top 16 bits hold 2 and the next 16 hold 1, so comparing the plain integers ranks 2.1
  // (0x00020001...) above 2.0 (0x00020000...).
  EXPECT_EQ(FilesystemUtils::GetFileVersion(W(kLibDir + "/libTavrinVersioned21.so")), 0x0002000100000000ull);
  EXPECT_EQ(FilesystemUtils::GetFileVersion(W(kLibDir + "/libTavrinVersioned20.so")), 0x0002000000000000ull);
  tavrin_test::LogCapture log;
  // Version 0 covers both a library without version info and a file that can't be opened; only the
  // log message tells them apart.
  EXPECT_EQ(FilesystemUtils::GetFileVersion(W(kLibDir + "/libTavrinProbe.so")), 0u);
  EXPECT_EQ(log.count("FilesystemUtils::GetFileVersion() File does not have version info: "), 1u);
  EXPECT_EQ(FilesystemUtils::GetFileVersion(W(Path("old"))), 0u);
  EXPECT_EQ(FilesystemUtils::GetFileVersion(W(Path("missing"))), 0u);
  EXPECT_EQ(log.count("GetFileVersionInfoW() error for file: " + Path("missing")), 1u);
}

TEST_F(FilesystemUtilsTest, DamagedElfFilesGiveNoVersion) {
  std::string lib;
  ASSERT_TRUE(ReadFileToString(kLibDir + "/libTavrinVersioned21.so", lib));
  // Cut short at several places, and with section offsets pointing away.
  for (size_t cut : {size_t{10}, size_t{64}, lib.size() / 2, lib.size() - 1}) {
    // The cuts fall inside the ELF header (10), right after the 64-byte header of a 64-bit file,
    // in the middle, and one byte before the end, so even a nearly whole library must be rejected.
    WriteFile("cut.so", lib.substr(0, cut));
    EXPECT_EQ(FilesystemUtils::GetFileVersion(W(Path("cut.so"))), 0u) << cut;
  }
  std::string bent = lib;
  // Far beyond the end of the file as an unsigned offset, and -65536 when read as signed, so a
  // bounds check has to hold in both readings.
  uint64_t far = 0xFFFFFFFFFFFF0000ull;
  std::memcpy(&bent[40], &far, 8);  // e_shoff
  WriteFile("bent.so", bent);
  EXPECT_EQ(FilesystemUtils::GetFileVersion(W(Path("bent.so"))), 0u);
}

TEST_F(FilesystemUtilsTest, GetPathPrefersHigherVersionThenLaterTime) {
  std::string install = Path("install"), app = Path("app");
  // These two values are where the search gets its folders: the install folder directly, and below
  // AppData the "Orvessa (x64)" folder with its updates/bin.
  reg::SetString(reg::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)", u"Path", W(install));
  reg::SetString(reg::Hive::CurrentUser, u"Software\\Tavrin", u"AppData", W(app));
  fs::create_directories(install);
  fs::create_directories(app + "/Orvessa (x64)/updates/bin");
  fs::copy_file(kLibDir + "/libTavrinVersioned20.so", install + "/libX.so");
  fs::copy_file(kLibDir + "/libTavrinVersioned21.so", app + "/Orvessa (x64)/updates/bin/libX.so");
  // Both copies exist; 2.1 in the update folder beats 2.0 in the install folder. With false as the
  // second argument neither of them is found.
  EXPECT_EQ(FilesystemUtils::GetPath("libX.so", true), app + "/Orvessa (x64)/updates/bin/libX.so");
  EXPECT_EQ(FilesystemUtils::GetPath("libX.so", false), "");

  // Equal versions: the later write time wins.
  WriteFile("install/data.json", "1");
  WriteFile("app/Orvessa (x64)/data.json", "2");
  // Neither JSON file has a version, so both count as 0 and the time decides. The install copy
  // gets the later one, which shows that the update side has no built-in preference.
  SetFileLastWriteTime(SlashPath(install + "/data.json"), 2000000000);
  SetFileLastWriteTime(SlashPath(app + "/Orvessa (x64)/data.json"), 1000000000);
  EXPECT_EQ(FilesystemUtils::GetPath("data.json", true), install + "/data.json");

  // An absolute name that exists is returned without a search.
  EXPECT_EQ(FilesystemUtils::GetPath(install, true), install);
  EXPECT_EQ(FilesystemUtils::GetPath(Path("nothing-here"), true), "");
}

TEST_F(FilesystemUtilsTest, LibraryChoiceSkipsFoldersTheLoaderRefuses) {
  std::string install = Path("install"), app = Path("app");
  reg::SetString(reg::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)", u"Path", W(install));
  reg::SetString(reg::Hive::CurrentUser, u"Software\\Tavrin", u"AppData", W(app));
  const std::string updates = app + "/Orvessa (x64)/updates/bin";
  fs::create_directories(install);
  fs::create_directories(updates);
  // The process umask may leave new folders group-writable, which would disqualify the install
  // folder too and spoil the comparison.
  fs::permissions(install, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  fs::copy_file(kLibDir + "/libTavrinVersioned20.so", install + "/libX.so");
  fs::copy_file(kLibDir + "/libTavrinVersioned21.so", updates + "/libX.so");
  // The newer copy sits in a group-writable update folder: passed over.
  fs::permissions(updates, fs::perms::group_write, fs::perm_options::add);
  // Without the third argument folder modes play no part and the higher version wins; with it, the
  // search falls back to the older copy in the folder that passes.
  EXPECT_EQ(FilesystemUtils::GetPath("libX.so", true), updates + "/libX.so");
  EXPECT_EQ(FilesystemUtils::GetPath("libX.so", true, true), install + "/libX.so");
  // The mode check also applies to an absolute name, which otherwise is returned as soon as it
  // exists.
  EXPECT_EQ(FilesystemUtils::GetPath(updates + "/libX.so", true, true), "");
  fs::permissions(updates, fs::perms::group_write, fs::perm_options::remove);
  // Once the group bit is gone the same call picks 2.1 again, so modes are read on each call and
  // not remembered.
  EXPECT_EQ(FilesystemUtils::GetPath("libX.so", true, true), updates + "/libX.so");
  // A library (code) never comes from the update folder or the
  // application-data folder, whatever their modes: the installed copy.
  fs::copy_file(kLibDir + "/libTavrinVersioned21.so", app + "/Orvessa (x64)/libY.so");
  EXPECT_EQ(FilesystemUtils::GetLibraryPath("libX.so"), install + "/libX.so");
  // The same file is acceptable to GetPath with the mode check, which shows that GetLibraryPath
  // refuses it for its location and not for its mode.
  EXPECT_EQ(FilesystemUtils::GetPath("libY.so", true, true), app + "/Orvessa (x64)/libY.so");
  EXPECT_EQ(FilesystemUtils::GetLibraryPath("libY.so"), "");
  // World-writable is refused the same way; nothing left gives "".
  fs::permissions(updates, fs::perms::others_write, fs::perm_options::add);
  fs::permissions(install, fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(FilesystemUtils::GetPath("libX.so", true, true), "");
  EXPECT_EQ(FilesystemUtils::GetLibraryPath("libX.so"), "");
  fs::permissions(updates, fs::perms::others_write, fs::perm_options::remove);
  fs::permissions(install, fs::perms::others_write, fs::perm_options::remove);
}

TEST_F(FilesystemUtilsTest, DataFilePathAsksTheHostFirst) {
  // The module folder ends with a slash, so names are appended to it directly.
  std::string own = GetModuleFolderUtf8(GetThisModuleHandle());
  EXPECT_EQ(FilesystemUtils::ResolveDataFilePath("Lex.json"), own + "Lex.json");
  // The host writes its answer into the caller's buffer and must add the terminator itself, hence
  // size() + 1.
  SetFilePathFunction([](const char* name, char* buffer) {
    std::string answer = std::string("/host/") + name;
    std::memcpy(buffer, answer.c_str(), answer.size() + 1);
  });
  tavrin_test::LogCapture log;
  EXPECT_EQ(FilesystemUtils::ResolveDataFilePath("Lex.json"), "/host/Lex.json");
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tag, "tavrinconfig");
  EXPECT_EQ(lines[0].message, "getPathFromCallback = /host/Lex.json");
  // A host that fills the whole buffer without a terminator loses its last
  // byte to the terminator.
  SetFilePathFunction([](const char*, char* buffer) { std::memset(buffer, 'p', kFilePathBufferSize); });
  EXPECT_EQ(FilesystemUtils::ResolveDataFilePath("x").size(), kFilePathBufferSize - 1);
  // The callback leaves the buffer untouched, so this works only if the buffer is cleared before
  // the call. An empty answer falls back to the module's folder.
  SetFilePathFunction([](const char*, char*) {});  // an empty answer
  EXPECT_EQ(FilesystemUtils::ResolveDataFilePath("x"), own + "x");
  // The callback outlives the test, so it is taken out again; otherwise later lookups in this
  // process would still ask it.
  SetFilePathFunction(nullptr);
  EXPECT_EQ(FilesystemUtils::AppendUpdatesFolder("/a/"), "/a/updates/bin");
  EXPECT_EQ(FilesystemUtils::AppendUpdatesFolder(""), "");  // no folder below the working folder
}

TEST_F(FilesystemUtilsTest, MapFileReadOnly) {
  WriteFile("m", "mapped");
  // A value no result here can have, so the checks prove that the call itself sets the size.
  size_t size = 99;
  const void* view = FilesystemUtils::MapFileReadOnly(W(Path("m")), size);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::string(static_cast<const char*>(view), size), "mapped");
  // Unmapping needs the size the mapping returned, since the view doesn't carry it.
  FilesystemUtils::UnmapFile(view, size);
  WriteFile("e", "");
  size = 99;
  // An empty file can't be mapped, because mmap refuses length 0. It gives null with size 0, and
  // the size is what sets it apart from the preset 99.
  EXPECT_EQ(FilesystemUtils::MapFileReadOnly(W(Path("e")), size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(FilesystemUtils::MapFileReadOnly(u"", size), nullptr);
  EXPECT_EQ(FilesystemUtils::MapFileReadOnly(W(Path("missing")), size), nullptr);
}

TEST_F(FilesystemUtilsTest, TemporaryFolder) {
  // This style starts the test program anew for each death test, so a temporary folder chosen
  // earlier in this process can't influence the child's answer.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Save("TMPDIR", Path("tmp"));
  fs::create_directories(Path("tmp"));
  // A fresh process: the system temporary folder joined with "Tavrin".
  EXPECT_EXIT(
      {
        std::string t = GetTempFolderPath();
        bool ok = t == Path("tmp") + "/Tavrin" && fs::is_directory(t) && GetTempFolderPath() == t;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // A "Tavrin" or "Tavrin-<uid>" that is not a private folder of this user
  // is not taken; with neither there is no temporary folder, and nothing is
  // made in a folder of another's.
  const std::string own = "Tavrin-" + std::to_string(::geteuid());
  // What stands at a name before the call: nothing, a folder of another user, one its group may
  // write to, or a symbolic link to a folder elsewhere.
  enum Kind { Missing, Foreign, GroupWritable, Link };
  struct Case {
    const char* what;
    Kind tavrin, mine;
    std::string expected;  // the folder's name below tmp, "" for none
  } cases[] = {
      {"a group-writable Tavrin", GroupWritable, Missing, own},
      {"a link in Tavrin's place", Link, Missing, own},
      {"another user's Tavrin", Foreign, Missing, own},
      {"both group-writable", GroupWritable, GroupWritable, ""},
      {"both links", Link, Link, ""},
      {"another user's, then a link", Foreign, Link, ""},
      {"another user's twice", Foreign, Foreign, ""},
  };
  // Each folder starts as owner-only (0700) and then gets a single flaw, so a refusal can be
  // traced to that flaw: GroupWritable ends as 0720, Foreign stays 0700 with another owner. A
  // failed ASSERT leaves only this lambda, not the test.
  auto make = [this](const std::string& name, Kind kind) {
    const std::string path = Path("tmp/" + name);
    if (kind == Missing) return;
    if (kind == Link) {
      fs::create_directories(Path("tmp/elsewhere"));
      fs::create_directory_symlink(Path("tmp/elsewhere"), path);
      return;
    }
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
    if (kind == GroupWritable) fs::permissions(path, fs::perms::group_write, fs::perm_options::add);
    if (kind == Foreign) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.tavrin == Foreign || c.mine == Foreign) && ::geteuid() != 0) continue;  // only root gives folders away
    // Starts each case from an empty tmp, as a folder or link left by the previous case would
    // change the outcome.
    fs::remove_all(Path("tmp"));
    fs::create_directories(Path("tmp"));
    make("Tavrin", c.tavrin);
    make(own, c.mine);
    // No folder is expected as an empty string; joining "" to the path would name tmp itself.
    const std::string expected = c.expected.empty() ? std::string() : Path("tmp/" + c.expected);
    EXPECT_EXIT(
        {
          const std::string t = GetTempFolderPath();
          std::exit(t == expected && (t.empty() || fs::is_directory(t)) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Present only in the cases with a link. It must still be empty, since nothing may be created
    // through the link.
    if (fs::exists(Path("tmp/elsewhere"))) {
      EXPECT_TRUE(fs::is_empty(Path("tmp/elsewhere")));
    }
  }
  fs::remove_all(Path("tmp"));
  fs::create_directories(Path("tmp"));
  // EnsureDir does more than make the folder: it also becomes the one GetTempFolderPath() returns
  // from then on in this process.
  FilesystemUtils::EnsureDir(Path("tmp/mine"));
  EXPECT_EQ(GetTempFolderPath(), Path("tmp/mine"));
  EXPECT_TRUE(fs::is_directory(Path("tmp/mine")));
  // Even root can't make folders in /proc, so this fails on any account, and the earlier choice
  // stays in force.
  FilesystemUtils::EnsureDir("/proc/none/x");  // cannot be made: nothing changes
  EXPECT_EQ(GetTempFolderPath(), Path("tmp/mine"));
}

}  // namespace
