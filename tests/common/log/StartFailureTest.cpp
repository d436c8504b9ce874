// The start-failure line of a module: written once per process and module,
// to standard error while logging is off and through the logger while it is
// on, always on one line.
#include "common/log/start_failure.h"

#include <gtest/gtest.h>

#include "common/LogCapture.h"

namespace {

TEST(StartFailure, TheLineNamesTheModuleAndKeepsToOneLine) {
  EXPECT_EQ(common::log::start_failure_line("MRZ detector", "the archive \"x.ra\" is missing; run it"),
            "Tavrin: module \"MRZ detector\" could not start: the archive \"x.ra\" is missing; run it");
  EXPECT_EQ(common::log::start_failure_line("M", "two\nlines\r"), "Tavrin: module \"M\" could not start: two lines ");
}

TEST(StartFailure, OncePerModuleOnTheErrorStreamWhileLoggingIsOff) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(common::log::report_start_failure("test module one", "first reason"));
  EXPECT_FALSE(common::log::report_start_failure("test module one", "second reason"));
  EXPECT_TRUE(common::log::report_start_failure("test module two", "its reason"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Tavrin: module \"test module one\" could not start: first reason\n"
            "Tavrin: module \"test module two\" could not start: its reason\n");
}

TEST(StartFailure, ThroughTheLoggerWhileLoggingIsOn) {
  tavrin_test::LogCapture log;
  EXPECT_TRUE(common::log::report_start_failure("test module three", "a reason"));
  EXPECT_EQ(log.count("Tavrin: module \"test module three\" could not start: a reason"), 1u);
}

}  // namespace
