#include "quorzel/debug_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/ScratchFolder.h"
#include "platform/registry.h"

namespace quorzel {
namespace {

namespace reg = platform::registry;

class DebugLog : public tavrin_test::ScratchFolder {
 protected:
  void TearDown() override {
    SetDebugLogEnabled(false);
    SetTimedLogEnabled(false);
    ScratchFolder::TearDown();
  }
};

TEST_F(DebugLog, LinesFollowTheirFormats) {
  SetModuleFileName("/opt/lib/libQuorzel.so");
  EXPECT_TRUE(std::regex_match(FormatDebugLine("  Begin x"), std::regex(R"(\(\d+\) \{-?\d+\} libQuorzel\.so:   Begin x)")))
      << FormatDebugLine("  Begin x");
  EXPECT_TRUE(std::regex_match(FormatTimedLine("msg"),
                               std::regex(R"(\(\d+\) [^ ]+ - \d\d:\d\d:\d\d\.\d\d\d: msg)")))
      << FormatTimedLine("msg");
  EXPECT_GT(PrivateBytes(), 0u);
}

TEST_F(DebugLog, TimedWriterNeedsTheValueOne) {
  reg::SetDword(reg::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)", u"LogToDebugView", 2);
  ReadTimedLogSwitch();
  EXPECT_FALSE(TimedLogEnabled());
  SetDebugLogEnabled(true);  // the reader's switch: any non-zero value
  testing::internal::CaptureStderr();
  LogDebugMessageTimed("timed line");
  LogDebugMessage("plain line");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("timed line"), std::string::npos);
  EXPECT_NE(out.find("plain line"), std::string::npos);

  reg::SetDword(reg::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)", u"LogToDebugView", 1);
  ReadTimedLogSwitch();
  EXPECT_TRUE(TimedLogEnabled());
  SetDebugLogEnabled(false);
  testing::internal::CaptureStderr();
  LogDebugMessageTimed("timed line");
  LogDebugMessage("plain line");
  out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("timed line"), std::string::npos);
  EXPECT_EQ(out.find("plain line"), std::string::npos);
}

}  // namespace
}  // namespace quorzel
