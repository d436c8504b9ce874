// Nine boolean flags under a mutex with a condition variable, so that one
// thread can wait until another sets a flag. Waiters lock `mutex`, test their
// flags and wait on `condition`; owners clear the flags by assigning an empty
// set to `flags` under the mutex.
#pragma once

#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class SignalFlags {
 public:
  static constexpr uint32_t kCount = 9;

  // Sets the flag under the mutex and, when the number was accepted, wakes
  // every waiter after releasing it.
  bool Set(int32_t flag) {
    bool accepted;
    {
      std::lock_guard<std::mutex> lock(mutex);
      accepted = SetUnlocked(flag);
    }
    if (accepted) condition.notify_all();
    return accepted;
  }
  // Sets flag 0 to 8; any other number (a negative one read as unsigned)
  // changes nothing and gives false. The caller holds the mutex.
  bool SetUnlocked(int32_t flag) {
    auto n = static_cast<uint32_t>(flag);
    if (n >= kCount) return false;
    flags.set(n);
    return true;
  }
  // The flag's state; a number above 8 gives false. The caller holds the mutex.
  bool Test(int32_t flag) const {
    auto n = static_cast<uint32_t>(flag);
    return n < kCount && flags.test(n);
  }

  std::condition_variable condition;
  std::mutex mutex;
  std::bitset<kCount> flags;
};
