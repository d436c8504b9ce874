#include "common/threads/TaskThreadPool.h"

#include <system_error>
#include "common/threads/ThreadName.h"

namespace {

std::mutex& starterMutex() {
  static std::mutex m;
  return m;
}
TaskThreadPool::ThreadStarter& starter() {
  static TaskThreadPool::ThreadStarter s;
  return s;
}

}  // namespace

void TaskThreadPool::setThreadStarter(ThreadStarter s) {
  std::lock_guard<std::mutex> lock(starterMutex());
  starter() = std::move(s);
}

TaskThreadPool::TaskThreadPool(uint32_t thread_count) {
  ThreadStarter start;
  {
    std::lock_guard<std::mutex> lock(starterMutex());
    start = starter();
  }
  uint32_t count = thread_count;
  if (count == 0) count = std::thread::hardware_concurrency();
  if (count == 0) count = 1;
  threads_.reserve(count);
  try {
    for (uint32_t i = 0; i < count; ++i) {
      auto body = [this] {
        common::threads::NameThisThread("tv-pool");
        worker();
      };
      threads_.push_back(start ? start(body) : std::thread(body));
    }
  } catch (...) {
    // Stop the workers already started before the error leaves.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
    }
    task_available_.notify_all();
    for (auto& t : threads_) t.join();
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
}

TaskThreadPool::~TaskThreadPool() {
  waitForTasks();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  task_available_.notify_all();
  for (auto& t : threads_) t.join();
  // Tasks still queued are released without running: their futures report a
  // broken promise.
  tasks_.clear();
}

void TaskThreadPool::enqueue(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    ++tasks_total_;
  }
  task_available_.notify_one();
}

void TaskThreadPool::waitForTasks() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  task_done_.wait(lock, [this] { return tasks_total_ == 0; });
  --waiting_;
}

void TaskThreadPool::worker() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    task_available_.wait(lock, [this] { return !running_ || !tasks_.empty(); });
    if (!running_) return;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
    --tasks_total_;
    // Every waiter is woken: with several threads waiting, waking one could
    // leave the others asleep for good.
    if (waiting_ > 0) task_done_.notify_all();
    task.reset();
  }
}
