// The scoped priority raise on a simulated thread: raised where permitted,
// restored at scope end, nothing done (reported once) where refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/thread_priority.h"

namespace {

// A refusal is reported once per process, so the checks of the notice run in
// a new process of their own (the test program started again for this test
// alone), whatever tests before them in this process had refused.
template <typename Body>
void InNewProcess(Body body) {
  // Only these checks start the program again; the style is given back for
  // the tests after them in this process.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

struct SimulatedThread : platform::ThreadPriorityOps {
  int nice = 0;
  bool permitted = true;
  int sets = 0;
  bool get(int& value) override {
    value = nice;
    return true;
  }
  bool set(int value) override {
    ++sets;
    // Lowering the nice value needs the permission; raising it never does.
    if (value < nice && !permitted) return false;
    nice = value;
    return true;
  }
};

TEST(ScopedThreadPriority, RaisesAndRestoresWherePermitted) {
  SimulatedThread thread;
  thread.nice = 5;
  {
    platform::ScopedThreadPriority scope(thread);
    EXPECT_TRUE(scope.raised());
    EXPECT_EQ(thread.nice, 5 - platform::ScopedThreadPriority::kHighestSteps);
  }
  EXPECT_EQ(thread.nice, 5);
}

TEST(ScopedThreadPriority, StopsAtTheStrongestNiceValue) {
  SimulatedThread thread;
  thread.nice = -20;
  {
    platform::ScopedThreadPriority scope(thread);
    EXPECT_FALSE(scope.raised());
  }
  EXPECT_EQ(thread.nice, -20);
  EXPECT_EQ(thread.sets, 0);
}

TEST(ScopedThreadPriority, WithoutPermissionDoesNothingAndReportsOnce) {
  InNewProcess([] {
    SimulatedThread thread;
    thread.permitted = false;
    {
      platform::ScopedThreadPriority first(thread);
      EXPECT_FALSE(first.raised());
      platform::ScopedThreadPriority second(thread);
      EXPECT_FALSE(second.raised());
    }
    EXPECT_EQ(thread.nice, 0);
    EXPECT_EQ(thread.sets, 2);  // two refused attempts, no restore
    EXPECT_TRUE(platform::ScopedThreadPriority::takeDeniedNotice());
    EXPECT_FALSE(platform::ScopedThreadPriority::takeDeniedNotice());
  });
}

TEST(ScopedThreadPriority, SystemThreadEndsWhereItStarted) {
  platform::ThreadPriorityOps& ops = platform::systemThreadPriority();
  int before = 0;
  ASSERT_TRUE(ops.get(before));
  { platform::ScopedThreadPriority scope; }
  int after = 0;
  ASSERT_TRUE(ops.get(after));
  EXPECT_EQ(after, before);
}

// A thread whose real-time scheduling may be refused.
struct SimulatedRealtimeThread : SimulatedThread {
  int policy = 0;
  int priority = 0;
  bool realtimePermitted = true;
  bool getScheduling(int& p, int& value) override {
    p = policy;
    value = priority;
    return true;
  }
  bool setScheduling(int p, int value) override {
    if (p != 0 && !realtimePermitted) return false;
    policy = p;
    priority = value;
    return true;
  }
};

TEST(ScopedThreadPriority, TimeCriticalTakesRealTimeSchedulingAndGivesItBack) {
  SimulatedRealtimeThread thread;
  thread.nice = 3;
  {
    platform::ScopedThreadPriority scope(platform::PriorityLevel::TimeCritical, thread);
    EXPECT_TRUE(scope.raised());
    EXPECT_NE(thread.policy, 0);
    EXPECT_GT(thread.priority, 0);
    EXPECT_EQ(thread.nice, 3);
  }
  EXPECT_EQ(thread.policy, 0);
  EXPECT_EQ(thread.priority, 0);
  EXPECT_FALSE(platform::ScopedThreadPriority::takeDeniedNotice());
}

TEST(ScopedThreadPriority, RefusedRealTimeFallsBackToTheStrongestNiceValue) {
  InNewProcess([] {
    SimulatedRealtimeThread thread;
    thread.realtimePermitted = false;
    thread.nice = 2;
    {
      platform::ScopedThreadPriority scope(platform::PriorityLevel::TimeCritical, thread);
      EXPECT_TRUE(scope.raised());
      EXPECT_EQ(thread.policy, 0);
      EXPECT_EQ(thread.nice, -20);
    }
    EXPECT_EQ(thread.nice, 2);
    // The refusal is reported once.
    EXPECT_TRUE(platform::ScopedThreadPriority::takeDeniedNotice());
    EXPECT_FALSE(platform::ScopedThreadPriority::takeDeniedNotice());
    // Neither permitted: nothing changes.
    thread.permitted = false;
    {
      platform::ScopedThreadPriority scope(platform::PriorityLevel::TimeCritical, thread);
      EXPECT_FALSE(scope.raised());
    }
    EXPECT_EQ(thread.nice, 2);
    // The system's thread ends where it started.
    platform::ThreadPriorityOps& ops = platform::systemThreadPriority();
    int before = 0, policyBefore = 0, priorityBefore = 0;
    ASSERT_TRUE(ops.get(before));
    ASSERT_TRUE(ops.getScheduling(policyBefore, priorityBefore));
    { platform::ScopedThreadPriority scope(platform::PriorityLevel::TimeCritical); }
    int after = 0, policyAfter = 0, priorityAfter = 0;
    ASSERT_TRUE(ops.get(after));
    ASSERT_TRUE(ops.getScheduling(policyAfter, priorityAfter));
    EXPECT_EQ(after, before);
    EXPECT_EQ(policyAfter, policyBefore);
    EXPECT_EQ(priorityAfter, priorityBefore);
  });
}

}  // namespace
