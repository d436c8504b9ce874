// Scoped raise of the calling thread's scheduling priority.
//
// Raising the "highest normal" priority maps to a nice value two steps below
// the thread's present one (lower is stronger). Linux lets a thread lower its
// nice value only with CAP_SYS_NICE (or within RLIMIT_NICE); without that
// permission the scope does nothing. Whatever was raised is put back when the
// scope ends, so the host's thread never stays raised.
//
// The platform layer does not log: the first denied raise in the process is
// reported once through `takeDeniedNotice`, which the caller logs.
#pragma once

namespace platform {

// How a thread's nice value is read and written; tests install a simulated
// one. Both act on the calling thread.
struct ThreadPriorityOps {
  virtual ~ThreadPriorityOps() = default;
  // The present nice value; false when it cannot be read.
  virtual bool get(int& nice) = 0;
  // Sets the nice value; false when the system refuses.
  virtual bool set(int nice) = 0;
  // The scheduling policy and its priority; false when they cannot be read
  // or set (the defaults have no real-time scheduling).
  virtual bool getScheduling(int& /*policy*/, int& /*priority*/) { return false; }
  virtual bool setScheduling(int /*policy*/, int /*priority*/) { return false; }
};

// How far a scope raises its thread. Time-critical asks for real-time FIFO
// scheduling at its top priority and, where that is not permitted, takes the
// strongest nice value the system allows.
enum class PriorityLevel { HighestNormal, TimeCritical };

// The system's operations on the calling thread (getpriority/setpriority by
// thread id).
ThreadPriorityOps& systemThreadPriority();

class ScopedThreadPriority {
 public:
  // Nice steps of the highest normal priority above the normal one.
  static constexpr int kHighestSteps = 2;

  explicit ScopedThreadPriority(ThreadPriorityOps& ops = systemThreadPriority());
  explicit ScopedThreadPriority(PriorityLevel level, ThreadPriorityOps& ops = systemThreadPriority());
  ~ScopedThreadPriority();
  ScopedThreadPriority(const ScopedThreadPriority&) = delete;
  ScopedThreadPriority& operator=(const ScopedThreadPriority&) = delete;

  // Whether this scope raised the thread (and will restore it).
  bool raised() const { return raised_; }

  // True exactly once per process, after the first raise that was refused.
  static bool takeDeniedNotice();

 private:
  ThreadPriorityOps& ops_;
  void raiseNice(int wanted);

  int previous_ = 0;
  int previousPolicy_ = 0;
  int previousPriority_ = 0;
  bool raised_ = false;
  bool realtime_ = false;
};

}  // namespace platform
