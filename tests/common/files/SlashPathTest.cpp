/*
 * Checks SlashPath on two levels: as text, where separators are cleaned, names and parents split
 * off and parts joined or compared, and on disk, where directories are made inside a scratch
 * folder. The text a path was built from and its cleaned form are kept apart: text() shows the
 * first, ToString() the second. That is why paths differing just by a trailing slash compare as
 * unequal.
 */
#include "common/files/SlashPath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/ScratchFolder.h"

namespace {

TEST(SlashPathTest, ToString) {
  // Leading spaces go but trailing ones stay, and runs of separators shrink to one except a pair
  // at the start, which marks a share. A trailing slash is dropped unless the path is nothing but
  // slashes.
  struct {
    std::string in, out;
  } cases[] = {
      {"a\\b//c/", "a/b/c"},       {"\\\\host\\share\\", "//host/share"},
      {"\\\\server\\share\\dir\\", "//server/share/dir"},
      {"   a", "a"},               {"a   ", "a   "},
      {"/", "/"},                  {"//", "//"},
      {"", ""},                    {"C:/", "C:"},
      {"  x/y", "x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(SlashPath(c.in).ToString(), c.out) << "[" << c.in << "]";
  EXPECT_EQ(SlashPath(u"a\\\u00E9").ToString(), "a/\xC3\xA9");
  EXPECT_EQ(SlashPath("a/\xC3\xA9").ToWString(), u"a/\u00E9");
  EXPECT_EQ(SlashPath("a\\b").ToNativePath(), std::filesystem::path("a/b"));
  EXPECT_EQ(SlashPath().separator(), "/");
}

TEST(SlashPathTest, FileNameAndParent) {
  struct {
    std::string in, name, parent;
  } cases[] = {
      {"a/b/c", "c", "a/b"}, {"/a", "a", "/"}, {"/", "", ""},   {"//", "", ""},
      {"name", "name", ""},  {"a/b/", "b", "a"}, {"c:/x", "x", "c:"}, {"", "", ""},
  };
  for (const auto& c : cases) {
    SlashPath p(c.in);
    EXPECT_EQ(p.FileName(), c.name) << c.in;
    EXPECT_EQ(p.ParentPath().ToString(), c.parent) << c.in;
  }
}

TEST(SlashPathTest, JoinAndOrder) {
  EXPECT_EQ(SlashPath::Join("", "x").text(), "x");
  EXPECT_EQ(SlashPath::Join("a", "").text(), "a");
  EXPECT_EQ(SlashPath::Join("a", "b").text(), "a/b");
  // Read through ToString(), which merges repeated separators, so a doubled slash in the joined
  // text would not show here.
  EXPECT_EQ(SlashPath::Join("a/", "b").ToString(), "a/b");
  SlashPath p("a");
  p.Append("b").Append("c");
  EXPECT_EQ(p.text(), "a/b/c");
  EXPECT_TRUE(SlashPath("A") < SlashPath("a"));
  EXPECT_TRUE(SlashPath("x") == SlashPath("x"));
  EXPECT_TRUE(SlashPath("x/") != SlashPath("x"));  // compared by value
}

class SlashPathDiskTest : public tavrin_test::ScratchFolder {};

TEST_F(SlashPathDiskTest, CreateDirectories) {
  SlashPath deep(Path("a\\b//c"));
  EXPECT_FALSE(deep.IsDirectory());
  EXPECT_TRUE(deep.CreateDirectories());
  EXPECT_TRUE(deep.IsDirectory());
  EXPECT_FALSE(deep.CreateDirectories());  // it exists already
  WriteFile("file", "x");
  EXPECT_FALSE(SlashPath(Path("file")).IsDirectory());
  // A regular file stands where a parent directory is needed, so the call has to report false and
  // not throw.
  EXPECT_FALSE(SlashPath(Path("file/sub")).CreateDirectories());
}

}  // namespace
