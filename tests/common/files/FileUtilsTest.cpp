#include "common/files/FileUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "common/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

class FileUtilsTest : public tavrin_test::ScratchFolder {
 protected:
  std::vector<std::string> Names(const std::vector<SlashPath>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.ToString());
    return out;
  }
};

TEST_F(FileUtilsTest, ReadWholeFiles) {
  std::string out = "keep";
  EXPECT_FALSE(ReadFileToString(Path("missing"), out));
  WriteFile("empty", "");
  EXPECT_FALSE(ReadFileToString(Path("empty"), out));
  EXPECT_EQ(out, "keep");
  std::string binary("a\0b\xff", 4);
  WriteFile("data", binary);
  EXPECT_TRUE(ReadFileToString(Path("data"), out));
  EXPECT_EQ(out, binary);
  EXPECT_FALSE(ReadFileToString(Path(""), out));
}

TEST_F(FileUtilsTest, WriteCreatesFolders) {
  fs::path target = root_ / "x" / "y" / "f.bin";
  EXPECT_TRUE(WriteFileCreatingDirectories(target, "abc", 3));
  std::string back;
  ASSERT_TRUE(ReadFileToString(target, back));
  EXPECT_EQ(back, "abc");
  EXPECT_TRUE(WriteFileCreatingDirectories(target, "z", 1));  // truncates
  ASSERT_TRUE(ReadFileToString(target, back));
  EXPECT_EQ(back, "z");
  WriteFile("plain", "p");
  EXPECT_FALSE(WriteFileCreatingDirectories(root_ / "plain" / "f", "a", 1));
  EXPECT_TRUE(WriteFileCreatingDirectories(root_ / "zero", nullptr, 0));
  EXPECT_TRUE(fs::exists(root_ / "zero"));
}

TEST_F(FileUtilsTest, FileTimes) {
  WriteFile("t", "x");
  SlashPath t(Path("t"));
  int64_t c0 = 1, a0 = 1, w0 = 1;
  ASSERT_TRUE(GetFileTimes(t, c0, a0, w0));
  EXPECT_TRUE(SetFileLastWriteTime(t, 0));  // nothing changes
  int64_t c1, a1, w1;
  ASSERT_TRUE(GetFileTimes(t, c1, a1, w1));
  EXPECT_EQ(w1, w0);
  const int64_t after2038 = 4102444800;  // 2100-01-01
  ASSERT_TRUE(SetFileLastWriteTime(t, after2038));
  ASSERT_TRUE(GetFileTimes(t, c1, a1, w1));
  EXPECT_EQ(w1, after2038);
  EXPECT_EQ(a1, a0);  // access time kept
  EXPECT_FALSE(SetFileLastWriteTime(SlashPath(Path("nope")), after2038));
  EXPECT_FALSE(SetFileLastWriteTime(SlashPath(Path("")), after2038));  // a folder
  int64_t untouched = 7;
  EXPECT_FALSE(GetFileTimes(SlashPath(Path("nope")), untouched, untouched, untouched));
  EXPECT_EQ(untouched, 7);
  EXPECT_TRUE(GetFileTimes(SlashPath(Path("")), c1, a1, w1));  // folders open too
}

TEST_F(FileUtilsTest, Listings) {
  for (const char* name : {".hidden", "b", "A", "a"}) WriteFile(std::string("list/") + name, "x");
  fs::create_directories(root_ / "list" / "dir");
  EXPECT_EQ(Names(ListDirectory(SlashPath(Path("list")))), (std::vector<std::string>{"A", "a", "b", "dir"}));
  EXPECT_TRUE(ListDirectory(SlashPath(Path("list/a"))).empty());
  EXPECT_TRUE(ListDirectory(SlashPath(Path("missing"))).empty());
  EXPECT_EQ(Names(ListSubdirectories(SlashPath(Path("list")))), (std::vector<std::string>{"dir"}));

  for (const char* d : {"tree/b/y", "tree/a/x/deep", "tree/a/w", "tree/.skip/z"}) fs::create_directories(root_ / d);
  fs::create_directory_symlink(root_ / "tree", root_ / "tree" / "b" / "loop");
  std::string t = Path("tree");
  EXPECT_EQ(Names(ListSubdirectoriesRecursive(SlashPath(t))),
            (std::vector<std::string>{t + "/a", t + "/a/w", t + "/a/x", t + "/a/x/deep", t + "/b", t + "/b/loop",
                                      t + "/b/y"}));
}

TEST_F(FileUtilsTest, RemoveTreeNeverFollowsLinks) {
  WriteFile("outside/keep.txt", "k");
  WriteFile("victim/sub/f", "x");
  WriteFile("victim/g", "y");
  fs::create_directory_symlink(root_ / "outside", root_ / "victim" / "link");
  EXPECT_TRUE(RemoveDirectoryRecursive(SlashPath(Path("victim"))));
  EXPECT_FALSE(fs::exists(root_ / "victim"));
  EXPECT_TRUE(fs::exists(root_ / "outside" / "keep.txt"));

  fs::create_directory_symlink(root_ / "outside", root_ / "alias");
  EXPECT_TRUE(RemoveDirectoryRecursive(SlashPath(Path("alias"))));
  EXPECT_TRUE(fs::exists(root_ / "outside" / "keep.txt"));

  // Names beginning with "." are not touched, so their folder stays.
  WriteFile("dotted/.keep", "x");
  WriteFile("dotted/other", "x");
  EXPECT_FALSE(RemoveDirectoryRecursive(SlashPath(Path("dotted"))));
  EXPECT_FALSE(fs::exists(root_ / "dotted" / "other"));
  EXPECT_TRUE(fs::exists(root_ / "dotted" / ".keep"));
  EXPECT_FALSE(RemoveDirectoryRecursive(SlashPath(Path("missing"))));
}

TEST_F(FileUtilsTest, UniqueNames) {
  std::string stamp = MakeTimestampText();
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}\.\d{2}\.\d{2}-\d{2}\.\d{2}\.\d{2}\.(0|[1-9]\d{0,6}))"))) << stamp;

  SlashPath folder(Path("u"));
  EXPECT_EQ(MakeUniquePath(folder, "s").ToString(), Path("u") + "/s");
  WriteFile("u/s", "");
  EXPECT_EQ(MakeUniquePath(folder, "s").ToString(), Path("u") + "/s.0");
  fs::create_directory(root_ / "u" / "s.0");
  EXPECT_EQ(MakeUniquePath(folder, "s").ToString(), Path("u") + "/s.0.1");
  fs::create_symlink(root_ / "nowhere", root_ / "u" / "s.0.1");  // a dangling link holds the name
  EXPECT_EQ(MakeUniquePath(folder, "s").ToString(), Path("u") + "/s.0.1.2");
  SlashPath ts = MakeUniqueTimestampPath(folder);
  EXPECT_EQ(ts.ParentPath().ToString(), Path("u"));
  EXPECT_FALSE(fs::exists(ts.ToString()));

  SlashPath g1 = MakeGuidPath(folder), g2 = MakeGuidPath(folder);
  std::regex guid(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
  EXPECT_TRUE(std::regex_match(g1.FileName(), guid)) << g1.FileName();
  EXPECT_NE(g1, g2);
  EXPECT_EQ(g1.ParentPath().ToString(), Path("u"));
}

}  // namespace
