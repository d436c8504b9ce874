#include "common/text/StringUtils.h"

#include <gtest/gtest.h>

namespace {

struct ReplaceCase {
  std::u16string text, what, with, expected;
};

TEST(StringUtilsReplaceAllTest, Table) {
  const ReplaceCase cases[] = {
      {u"abbb", u"ab", u"a", u"a"},          // a new occurrence forms at the same position
      {u"aaa", u"a", u"aa", u"aaaaaa"},      // inserted text is not searched again
      {u"abb", u"ab", u"ba", u"bba"},
      {u"abc", u"", u"x", u"abc"},           // empty substring
      {u"abc", u"b", u"b", u"abc"},          // replacement equals substring
      {u"xyz", u"ab", u"c", u"xyz"},
      {u"", u"ab", u"c", u""},
      {u"a-b-c", u"-", u"", u"abc"},
      {u"C:\\a\\b", u"\\", u"/", u"C:/a/b"},
      {u"aaaa", u"aa", u"a", u"a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringUtils::ReplaceAll(c.text, c.what, c.with), c.expected)
        << std::string(c.text.begin(), c.text.end());
}

}  // namespace
