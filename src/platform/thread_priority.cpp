#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

class SystemThreadPriority final : public ThreadPriorityOps {
 public:
  bool get(int& nice) override {
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    if (value == -1 && errno != 0) return false;
    nice = value;
    return true;
  }
  bool set(int nice) override {
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice) == 0;
  }
  bool getScheduling(int& policy, int& priority) override {
    sched_param param{};
    if (::pthread_getschedparam(::pthread_self(), &policy, &param) != 0) return false;
    priority = param.sched_priority;
    return true;
  }
  bool setScheduling(int policy, int priority) override {
    sched_param param{};
    param.sched_priority = priority;
    return ::pthread_setschedparam(::pthread_self(), policy, &param) == 0;
  }
};

// 0 nothing refused yet, 1 refused and not yet reported, 2 reported.
std::atomic<int> g_denied{0};

void noteDenied() {
  int expected = 0;
  g_denied.compare_exchange_strong(expected, 1);
}

}  // namespace

ThreadPriorityOps& systemThreadPriority() {
  static SystemThreadPriority ops;
  return ops;
}

ScopedThreadPriority::ScopedThreadPriority(ThreadPriorityOps& ops) : ops_(ops) {
  int present = 0;
  if (!ops_.get(present)) return;
  raiseNice(present - kHighestSteps < -20 ? -20 : present - kHighestSteps);
}

ScopedThreadPriority::ScopedThreadPriority(PriorityLevel level, ThreadPriorityOps& ops) : ops_(ops) {
  if (level == PriorityLevel::HighestNormal) {
    int present = 0;
    if (!ops_.get(present)) return;
    raiseNice(present - kHighestSteps < -20 ? -20 : present - kHighestSteps);
    return;
  }
  int policy = 0, priority = 0;
  if (ops_.getScheduling(policy, priority)) {
    const int top = ::sched_get_priority_max(SCHED_FIFO);
    if (ops_.setScheduling(SCHED_FIFO, top)) {
      previousPolicy_ = policy;
      previousPriority_ = priority;
      realtime_ = true;
      raised_ = true;
      return;
    }
  }
  // Real-time scheduling refused: the strongest nice step instead.
  noteDenied();
  raiseNice(-20);
}

void ScopedThreadPriority::raiseNice(int wanted) {
  int present = 0;
  if (!ops_.get(present)) return;
  if (wanted >= present) return;
  if (!ops_.set(wanted)) {
    noteDenied();
    return;
  }
  previous_ = present;
  raised_ = true;
}

ScopedThreadPriority::~ScopedThreadPriority() {
  if (!raised_) return;
  if (realtime_)
    ops_.setScheduling(previousPolicy_, previousPriority_);
  else
    ops_.set(previous_);
}

bool ScopedThreadPriority::takeDeniedNotice() {
  int expected = 1;
  return g_denied.compare_exchange_strong(expected, 2);
}

}  // namespace platform
