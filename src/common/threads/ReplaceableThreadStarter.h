// How a library object starts one kind of its threads, replaceable so that a
// test can exercise a thread that cannot be made (a starter that throws
// std::system_error, as std::thread does on a system short of threads).
// Without a replacement the plain start given at each call is used.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace common::threads {

template <typename... Args>
class ReplaceableThreadStarter {
 public:
  using Starter = std::function<std::thread(Args...)>;

  // Null puts the plain start back.
  void Replace(Starter starter) {
    std::lock_guard<std::mutex> lock(mutex_);
    starter_ = std::move(starter);
  }

  // The replacement's thread, or plain(args...) without one. The replacement
  // is called outside the lock: it may replace itself.
  template <typename Plain>
  std::thread Start(Plain&& plain, Args... args) const {
    Starter start;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      start = starter_;
    }
    return start ? start(std::forward<Args>(args)...) : std::forward<Plain>(plain)(std::forward<Args>(args)...);
  }

 private:
  mutable std::mutex mutex_;
  Starter starter_;
};

}  // namespace common::threads
