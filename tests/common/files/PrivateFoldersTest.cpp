#include "common/files/PrivateFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "common/ScratchFolder.h"
#include "common/threads/RequestScope.h"

namespace {

namespace fs = std::filesystem;
using namespace common::files;

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string textOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PrivateFoldersTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    kept_ = ::umask(022);
    root = privateDebugRoot();
    std::string error;
    ASSERT_TRUE(makePrivateRoot(root, error)) << error;
    outside = root_ / "outside";
    fs::create_directories(outside);
    { std::ofstream(outside / "results.json") << "theirs"; }
  }
  void TearDown() override {
    ::umask(kept_);
    ScratchFolder::TearDown();
  }
  // The folder a request's name gives, made; empty when refused.
  fs::path folderFor(const std::string& name) {
    const fs::path below = folderBelow(root, name);
    if (below.empty()) return {};
    std::string error;
    return makePrivateFolders(root, below, error);
  }

  fs::path root, outside;
  mode_t kept_ = 022;
};

TEST_F(PrivateFoldersTest, TheRootIsMadeOwnerOnlyBelowTheLocalDataFolder) {
  EXPECT_EQ(root, root_ / "xdg-data" / "Tavrin" / "Logs");
  EXPECT_EQ(modeOf(root), 0700u);
  EXPECT_EQ(modeOf(root.parent_path()), 0700u);
  std::string error;
  fs::permissions(root, fs::perms::group_write, fs::perm_options::add);
  EXPECT_FALSE(makePrivateRoot(root, error));
  EXPECT_EQ(modeOf(root), 0720u) << "a folder found is not changed";
  EXPECT_TRUE(folderFor("run").empty()) << "nothing below a root that is not private";
  fs::permissions(root, fs::perms::group_write, fs::perm_options::remove);
  fs::remove(root);
  fs::create_directory_symlink(outside, root);
  EXPECT_FALSE(makePrivateRoot(root, error));
  EXPECT_TRUE(folderFor("run").empty());
  EXPECT_FALSE(fs::exists(outside / "run"));
  EXPECT_FALSE(makePrivateRoot("relative/Logs", error));
  EXPECT_FALSE(makePrivateRoot("", error));
}

// Names that would leave the root or reach another's folder are refused and
// nothing is made or written; a plain name gives an owner-only folder.
TEST_F(PrivateFoldersTest, RequestNamesStayBelowTheRoot) {
  fs::create_directory_symlink(outside, root / "folderlink");
  fs::create_symlink(outside / "results.json", root / "filelink");
  fs::create_directories(root / "foreign");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((root / "foreign").c_str(), 65534, 65534), 0);
  } else {
    fs::permissions(root / "foreign", fs::perms::others_write, fs::perm_options::add);
  }
  const mode_t foreignMode = modeOf(root / "foreign");
  fs::create_directories(root / "shared");
  fs::permissions(root / "shared", fs::perms::group_write, fs::perm_options::add);
  const std::string refused[] = {outside.string(), "/tmp/run", "..", "../escape", "a/../../escape", "folderlink",
                                 "folderlink/deeper", "filelink", "filelink/x", "foreign", "foreign/sub", "shared",
                                 ""};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(folderFor(name).empty());
  }
  EXPECT_FALSE(fs::exists(outside / "deeper"));
  EXPECT_FALSE(fs::exists(root / "foreign" / "sub"));
  EXPECT_EQ(modeOf(root / "foreign"), foreignMode) << "another's folder keeps its mode";
  EXPECT_EQ(textOf(outside / "results.json"), "theirs");
  EXPECT_FALSE(fs::exists(root_ / "xdg-data" / "Tavrin" / "escape"));

  const fs::path made = folderFor("runs/./first");
  ASSERT_EQ(made, fs::canonical(root / "runs" / "first"));
  EXPECT_EQ(modeOf(root / "runs"), 0700u);
  EXPECT_EQ(modeOf(made), 0700u);
  EXPECT_EQ(folderFor("runs/first"), made) << "an own folder is taken again";
  std::string error;
  EXPECT_TRUE(makePrivateFolders(root, outside, error).empty()) << "an absolute folder elsewhere";
}

TEST_F(PrivateFoldersTest, FilesAreNewAndOwnerOnly) {
  const fs::path folder = folderFor("session");
  ASSERT_FALSE(folder.empty());
  std::string error;
  ASSERT_TRUE(writePrivateFile(folder, "results.json", "first", PrivateWrite::Replace, error)) << error;
  ASSERT_TRUE(writePrivateFile(folder, "results.json", "second", PrivateWrite::Replace, error)) << error;
  EXPECT_EQ(textOf(folder / "results.json"), "second");
  EXPECT_EQ(modeOf(folder / "results.json"), 0600u);
  ASSERT_TRUE(writePrivateFile(folder, "log.txt", "a", PrivateWrite::Append, error)) << error;
  ASSERT_TRUE(writePrivateFile(folder, "log.txt", "b", PrivateWrite::Append, error)) << error;
  EXPECT_EQ(textOf(folder / "log.txt"), "ab");
  EXPECT_EQ(modeOf(folder / "log.txt"), 0600u);
  // Only the two files: no temporary copy is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

  // A planted link or a second name of another file is never written
  // through; a link in the file's place is replaced, not followed.
  fs::create_symlink(outside / "results.json", folder / "linked.txt");
  EXPECT_FALSE(writePrivateFile(folder, "linked.txt", "MRZ", PrivateWrite::Append, error));
  fs::create_hard_link(outside / "results.json", folder / "hard.txt");
  EXPECT_FALSE(writePrivateFile(folder, "hard.txt", "MRZ", PrivateWrite::Append, error));
  EXPECT_TRUE(writePrivateFile(folder, "linked.txt", "MRZ", PrivateWrite::Replace, error)) << error;
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder / "linked.txt")));
  EXPECT_EQ(textOf(outside / "results.json"), "theirs");
  for (const char* name : {"", ".", "..", "a/b", "../x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(writePrivateFile(folder, name, "x", PrivateWrite::Replace, error));
  }
}

TEST_F(PrivateFoldersTest, FreshFoldersAreUniqueAndOwnerOnly) {
  std::string error;
  const fs::path a = makeFreshPrivateFolder(root, "2027-01-01_10-00-00-", error);
  const fs::path b = makeFreshPrivateFolder(root, "2027-01-01_10-00-00-", error);
  ASSERT_FALSE(a.empty()) << error;
  ASSERT_FALSE(b.empty()) << error;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), fs::canonical(root));
  EXPECT_EQ(modeOf(a), 0700u);
  EXPECT_TRUE(makeFreshPrivateFolder(root, "a/b", error).empty());
  EXPECT_TRUE(makeFreshPrivateFolder(outside / "missing", "x", error).empty());
}

// A host's custom request names the folders it writes to as the host does:
// any folder below the root by a relative name (one made already, one of
// the library's fresh naming, one missing), or by its absolute path there;
// a name that leaves the root ("..", a link, an absolute folder elsewhere)
// is refused and nothing is made, within the request as for the host.
TEST_F(PrivateFoldersTest, ACustomRequestNamesFoldersBelowTheRootAsTheHostDoes) {
  std::string error;
  const fs::path fresh = makeFreshPrivateFolder(root, "session-", error);
  ASSERT_FALSE(fresh.empty()) << error;
  const std::string freshName = fresh.filename().string();
  fs::create_directories(root / "existing");
  fs::permissions(root / "existing", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(outside, root / "away");
  struct Case {
    std::string name;  // below the root
    bool absolute;     // handed to makePrivateFolders as an absolute path
    bool made;         // answered, within a request and for the host
  } cases[] = {
      {"request-named", false, true},
      {"request-named-too", true, true},
      {"runs/deep", false, true},
      {"existing", false, true},
      {"existing/sub", true, true},
      {freshName, false, true},
      {freshName + "/images", true, true},
      {freshName + "/../escaped", true, true},  // normal: "escaped" below the root
      {"../escaped", false, false},
      {"../escaped", true, false},
      {"away", false, false},
      {"away/deeper", true, false},
  };
  for (const bool request : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (c.absolute ? " (absolute)" : "") + (request ? ", within a request" : ", the host's"));
      const fs::path expected = (root / c.name).lexically_normal();
      const bool existed = fs::exists(expected);
      std::optional<common::threads::RequestScope> scope;
      if (request) scope.emplace();
      const fs::path made =
          c.absolute ? makePrivateFolders(root, root / c.name, error) : makeNamedPrivateFolder(root, c.name, error);
      if (c.made) {
        EXPECT_EQ(made, fs::canonical(expected)) << error;
      } else {
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(fs::exists(expected), existed) << "nothing is made";
      }
    }
  }
  EXPECT_FALSE(fs::exists(outside / "deeper"));
}

}  // namespace
