/*
 * Pins down path handling that works on the text alone, without touching the disk, for narrow and
 * UTF-16 strings.
 */
#include "common/files/PathText.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Outer blanks go, backslashes turn into slashes and runs shrink to one, but a closing slash
// stays. Dot segments are kept, since resolving ".." by text could be wrong across links.
TEST(PathTextTest, Normalize) {
  struct {
    std::string in, out;
  } cases[] = {
      {" C:\\\\a\\/b//c\\ ", "C:/a/b/c/"},
      {"\\\\server\\share\\dir", "//server/share/dir"},
      {"//server//share", "//server/share"},
      {"a/./../b", "a/./../b"},
      {"\t/x\\\\\\y\n", "/x/y"},
      {"", ""},
      {"//", "/"},
      {"\\\\ ", "//"},  // a network prefix is kept even when nothing follows
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizePathText(c.in), c.out) << c.in;
    std::u16string wide(c.in.begin(), c.in.end());
    EXPECT_EQ(NormalizePathText(wide), std::u16string(c.out.begin(), c.out.end())) << c.in;
  }
}

// JoinPath normalizes both sides; AppendPathPart only the folder. An empty folder adds no slash,
// so a relative name stays relative.
TEST(PathTextTest, JoinAndAppend) {
  EXPECT_EQ(JoinPath("C:/x/", "y.json"), "C:/x/y.json");
  EXPECT_EQ(JoinPath("", "y.json"), "y.json");
  EXPECT_EQ(JoinPath("/a\\b", "c\\d"), "/a/b/c/d");
  EXPECT_EQ(JoinPath("//host/share", "f"), "//host/share/f");
  EXPECT_EQ(JoinPath(u"/a", u"updates/bin"), u"/a/updates/bin");
  std::ostringstream out;
  AppendPathPart(out, "C:\\x\\\\", "y\\z");
  EXPECT_EQ(out.str(), "C:/x/y\\z");  // the part is written unchanged
  std::u16string wide;
  AppendPathPart(wide, u"", u"p");
  EXPECT_EQ(wide, u"p");
}

// A path ending in a slash is its own parent folder. SplitPath drops empty pieces.
TEST(PathTextTest, ParentAndSplit) {
  EXPECT_EQ(ParentFolder(u"/opt/lib/libX.so"), u"/opt/lib/");
  EXPECT_EQ(ParentFolder(u"/opt/lib/"), u"/opt/lib/");
  EXPECT_EQ(ParentFolder(u"C:\\a\\b"), u"C:/a/");
  EXPECT_EQ(ParentFolder(u"name"), u"");
  EXPECT_EQ(SplitPath(u"//a\\b//c/"), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_TRUE(SplitPath(u"").empty());
}

}  // namespace
