#include "common/threads/SignalFlags.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(SignalFlagsTest, RangeOfFlagNumbers) {
  SignalFlags f;
  std::lock_guard<std::mutex> lock(f.mutex);
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(f.Test(i));
  EXPECT_FALSE(f.SetUnlocked(9));
  EXPECT_FALSE(f.SetUnlocked(-1));
  EXPECT_TRUE(f.flags.none());
  EXPECT_TRUE(f.SetUnlocked(8));
  EXPECT_TRUE(f.Test(8));
  EXPECT_FALSE(f.Test(9));
  EXPECT_FALSE(f.Test(-1));
}

TEST(SignalFlagsTest, SetWakesWaiter) {
  SignalFlags f;
  EXPECT_FALSE(f.Set(9));
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(f.Set(3));
  });
  std::unique_lock<std::mutex> lock(f.mutex);
  bool woke = f.condition.wait_for(lock, std::chrono::seconds(5), [&] { return f.Test(3); });
  lock.unlock();
  setter.join();
  EXPECT_TRUE(woke);
  {
    std::lock_guard<std::mutex> l(f.mutex);
    f.flags = {};
    EXPECT_FALSE(f.Test(3));
  }
}

}  // namespace
