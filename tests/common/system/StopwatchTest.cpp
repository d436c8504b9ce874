#include "common/system/Stopwatch.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(StopwatchTest, AccumulatesAcrossRuns) {
  Stopwatch sw("request");
  EXPECT_TRUE(sw.running());
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  sw.Stop();
  uint64_t first = sw.ElapsedMs();
  EXPECT_GE(first, 15u);
  EXPECT_EQ(sw.ElapsedMs(), first);  // stopped: the same on every call
  sw.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(sw.ElapsedMs(), first + 10);
  sw.Reset();
  EXPECT_FALSE(sw.running());
  EXPECT_EQ(sw.ElapsedMs(), 0u);
  EXPECT_EQ(sw.name(), "request");
}

}  // namespace
