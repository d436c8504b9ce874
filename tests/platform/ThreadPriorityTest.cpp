// The scoped priority raise on a simulated thread: raised where permitted,
// restored at scope end, nothing done (reported once) where refused.
#include <gtest/gtest.h>

#include "platform/thread_priority.h"

namespace {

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

}  // namespace
