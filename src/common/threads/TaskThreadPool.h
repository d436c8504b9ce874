// A fixed set of worker threads running queued tasks in submission order.
// Each submitted task hands its result, or its exception, to the future that
// submit returns, and runs in the host request its submitter worked for
// (RequestScope). The destructor waits for every submitted task to end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/threads/RequestScope.h"

class TaskThreadPool {
 public:
  // `thread_count` 0 means one worker per hardware thread, at least one.
  // Throws std::system_error when a worker cannot be started.
  explicit TaskThreadPool(uint32_t thread_count = 0);
  ~TaskThreadPool();
  TaskThreadPool(const TaskThreadPool&) = delete;
  TaskThreadPool& operator=(const TaskThreadPool&) = delete;

  template <typename F, typename... A>
  auto submit(F&& fn, A&&... args) -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<A>...>> {
    using R = std::invoke_result_t<std::decay_t<F>, std::decay_t<A>...>;
    struct Job {
      std::decay_t<F> fn;
      std::tuple<std::decay_t<A>...> args;
      std::promise<R> promise;
      common::threads::RequestScope::Handle request;
      void run() {
        common::threads::RequestScope::Enter enter(std::move(request));
        try {
          if constexpr (std::is_void_v<R>) {
            std::apply(fn, std::move(args));
            promise.set_value();
          } else {
            promise.set_value(std::apply(fn, std::move(args)));
          }
        } catch (...) {
          promise.set_exception(std::current_exception());
        }
      }
    };
    auto* job = new Job{std::forward<F>(fn), std::tuple<std::decay_t<A>...>(std::forward<A>(args)...), {},
                   common::threads::RequestScope::Current()};
    auto future = job->promise.get_future();
    Task task(job, [](void* p) { static_cast<Job*>(p)->run(); },
              [](void* p) { delete static_cast<Job*>(p); });
    enqueue(std::move(task));
    return future;
  }

  // Returns when no task is queued or running.
  void waitForTasks();

  size_t thread_count() const { return threads_.size(); }
  uint64_t tasks_total() const { return tasks_total_.load(); }

  // Starts one worker thread. Process-wide and empty by default (a plain
  // std::thread); tests put in one that throws, as a system out of threads
  // does, to exercise the callers' answer to a pool that cannot start.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;
  static void setThreadStarter(ThreadStarter starter);

 private:
  // A move-only owning callable: the heap object with the callable, its
  // arguments and its promise, and the functions that run and release it.
  class Task {
   public:
    Task() = default;
    Task(void* object, void (*invoke)(void*), void (*destroy)(void*))
        : destroy_(destroy), object_(object), invoke_(invoke) {}
    Task(Task&& other) noexcept
        : destroy_(other.destroy_), object_(std::exchange(other.object_, nullptr)), invoke_(other.invoke_) {}
    Task& operator=(Task&& other) noexcept {
      if (this != &other) {
        reset();
        destroy_ = other.destroy_;
        object_ = std::exchange(other.object_, nullptr);
        invoke_ = other.invoke_;
      }
      return *this;
    }
    ~Task() { reset(); }
    void operator()() { invoke_(object_); }
    void reset() {
      if (object_) destroy_(std::exchange(object_, nullptr));
    }

   private:
    void (*destroy_)(void*) = nullptr;
    void* object_ = nullptr;
    void (*invoke_)(void*) = nullptr;
  };

  void enqueue(Task task);
  void worker();

  std::deque<Task> tasks_;
  std::condition_variable task_available_;
  std::condition_variable task_done_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::atomic<uint64_t> tasks_total_{0};
  bool running_ = true;
  uint32_t waiting_ = 0;  // threads inside waitForTasks
};
