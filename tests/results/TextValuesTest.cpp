// Time stamps, day numbers, identifiers and path texts; identifiers against
// the example UUIDs of RFC 9562 and the system's python3 uuid module.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

#include "results/text_values.h"

namespace {

TEST(TextValues, DayNumbers) {
  // Only differences are compared, so the test does not depend on which day has number 1. 2024 is
  // a leap year, and the step from 29 February to 1 March must still be one day; the next check
  // crosses a year's end.
  EXPECT_EQ(yymmddToDayNumber("240301") - yymmddToDayNumber("240229"), 1);
  EXPECT_EQ(yymmddToDayNumber("240101") - yymmddToDayNumber("231231"), 1);
  // Texts of five or seven digits give 0 instead of being cut or padded.
  EXPECT_EQ(yymmddToDayNumber("24030"), 0);
  EXPECT_EQ(yymmddToDayNumber("2403011"), 0);
}

// The example identifiers of RFC 9562 (appendix A) and its older form.
TEST(TextValues, Rfc9562ExamplesRoundTrip) {
  const char* examples[] = {"c232ab00-9414-11ec-b3c8-9f6bdeced846", "1ec9414c-232a-6b00-b3c8-9f6bdeced846",
                            "017f22e2-79b0-7cc3-98c4-dc0c0c07398f", "f81d4fae-7dec-11d0-a765-00a0c91e6bf6"};
  uint8_t id[16];
  for (const char* text : examples) {
    guidFromString(text, id);
    EXPECT_EQ(guidToString(id), text);
  }
  // Braces and capital letters are accepted on reading; writing gives small letters with hyphens
  // and no braces.
  guidFromString("{6B29FC40-CA47-1067-B31D-00DD010662DA}", id);
  EXPECT_EQ(guidToString(id), "6b29fc40-ca47-1067-b31d-00dd010662da");
  // Hyphens are optional, and digits after the first 32 are ignored.
  guidFromString("00112233445566778899aabbccddeeff01234567", id);  // 40 digits
  EXPECT_EQ(guidToString(id), "00112233-4455-6677-8899-aabbccddeeff");
  guidFromString("0011223344556677889900112233445", id);  // 31 characters
  // Too short a text overwrites the previous identifier with zeros, so no old value survives a
  // failed read.
  EXPECT_EQ(guidToString(id), "00000000-0000-0000-0000-000000000000");
}

TEST(TextValues, NewIdentifiersAreVersion4) {
  uint8_t a[16], b[16];
  ASSERT_TRUE(newGuid(a));
  ASSERT_TRUE(newGuid(b));
  EXPECT_NE(guidToString(a), guidToString(b));
  // The version is the upper half of byte 6, and the top two bits of byte 8 are binary 10, the
  // variant of the RFC. The remaining bits differ from call to call.
  EXPECT_EQ(a[6] >> 4, 4);
  EXPECT_EQ(a[8] >> 6, 2);
  const std::string text = guidToString(a);
  // The system's own reader of identifiers agrees.
  const std::string command =
      "python3 -c \"import uuid,sys; u=uuid.UUID(sys.argv[1]); print(u.version, u.variant == uuid.RFC_4122)\" " +
      text + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char answer[32] = {};
  // The outcome is kept so that the pipe is closed before the test may skip. Without python3 the
  // command prints no line, because its error output is discarded, and the test skips instead of
  // failing.
  const bool read = std::fgets(answer, sizeof answer, pipe) != nullptr;
  pclose(pipe);
  if (!read) GTEST_SKIP() << "python3 not available";
  EXPECT_EQ(std::string(answer), "4 True\n");
}

TEST(TextValues, TimeStamps) {
  const std::string utc = utcTimestampText();
  EXPECT_TRUE(std::regex_match(utc, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)"))) << utc;
  std::tm parsed{};
  // The format ends at the seconds; strptime stops there and returns the rest of the text, so the
  // milliseconds and "Z" do no harm.
  EXPECT_NE(strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%S", &parsed), nullptr);  // RFC 3339 date-time
  EXPECT_TRUE(std::regex_match(getLocalTimeString(), std::regex(R"(\d{4}_\d{2}_\d{2} \d{2}_\d{2}_\d{2})")));
  EXPECT_TRUE(std::regex_match(getLocalTimeMsString(), std::regex(R"(\d{2}:\d{2}:\d{2}:\d{3})")));
  EXPECT_EQ(getUtcOffsetSeconds(), getUtcOffsetSeconds());
  // An offset is a whole number of minutes, which also holds for zones at half or quarter hours.
  EXPECT_EQ(getUtcOffsetSeconds() % 60, 0);
}

TEST(TextValues, Paths) {
  EXPECT_EQ(joinPath("dir/", "a.json"), "dir/a.json");
  EXPECT_EQ(joinPath("dir", "a.json"), "dir/a.json");
  EXPECT_EQ(joinPath("", "a.json"), "a.json");
  // Only a forward slash counts as a separator; after a backslash another slash is still added.
  EXPECT_EQ(joinPath("dir\\", "a.json"), "dir\\/a.json");
  EXPECT_EQ(checkDebugImageName("a.png"), 0);
  // A dot alone is not enough: at least one character has to follow it.
  EXPECT_EQ(checkDebugImageName("a."), -1);
  EXPECT_EQ(checkDebugImageName("image"), -1);
}

}  // namespace
