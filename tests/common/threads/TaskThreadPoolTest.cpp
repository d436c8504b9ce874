#include "common/threads/TaskThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(TaskThreadPoolTest, WorkerCount) {
  TaskThreadPool two(2);
  EXPECT_EQ(two.thread_count(), 2u);
  TaskThreadPool machine;
  unsigned hw = std::thread::hardware_concurrency();
  EXPECT_EQ(machine.thread_count(), hw == 0 ? 1u : hw);
}

TEST(TaskThreadPoolTest, ResultsAndArgumentsArriveThroughFutures) {
  TaskThreadPool pool(3);
  auto sum = pool.submit([](int a, int b) { return a + b; }, 2, 40);
  std::string text = "abc";
  auto len = pool.submit([](std::string s) { return s.size(); }, text);
  auto nothing = pool.submit([] {});
  EXPECT_EQ(sum.get(), 42);
  EXPECT_EQ(len.get(), 3u);
  nothing.get();
}

TEST(TaskThreadPoolTest, ThrowingTaskDeliversExceptionAndPoolKeepsWorking) {
  TaskThreadPool pool(1);
  auto bad = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  auto good = pool.submit([] { return 5; });
  EXPECT_THROW(bad.get(), std::runtime_error);
  EXPECT_EQ(good.get(), 5);
}

TEST(TaskThreadPoolTest, WaitForTasksOnIdlePoolReturns) {
  TaskThreadPool pool(2);
  pool.waitForTasks();
  EXPECT_EQ(pool.tasks_total(), 0u);
}

TEST(TaskThreadPoolTest, WaitForTasksSeesEveryTaskEnd) {
  TaskThreadPool pool(4);
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i)
    pool.submit([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++done;
    });
  pool.waitForTasks();
  EXPECT_EQ(done.load(), 50);
  EXPECT_EQ(pool.tasks_total(), 0u);
}

TEST(TaskThreadPoolTest, DestructorRunsEveryQueuedTask) {
  std::atomic<int> done{0};
  std::vector<int> order;
  std::mutex m;
  {
    TaskThreadPool pool(1);
    for (int i = 0; i < 10; ++i)
      pool.submit([&, i] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lock(m);
        order.push_back(i);
        ++done;
      });
  }
  EXPECT_EQ(done.load(), 10);
  // One worker takes tasks in submission order.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(TaskThreadPoolTest, SeveralThreadsMayWaitAtOnce) {
  TaskThreadPool pool(2);
  std::atomic<bool> release{false};
  pool.submit([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::thread w1([&] { pool.waitForTasks(); });
  std::thread w2([&] { pool.waitForTasks(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  release = true;
  w1.join();
  w2.join();
  SUCCEED();
}

}  // namespace
