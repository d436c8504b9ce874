#include "platform/thread_priority.h"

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
};

// 0 nothing refused yet, 1 refused and not yet reported, 2 reported.
std::atomic<int> g_denied{0};

}  // namespace

ThreadPriorityOps& systemThreadPriority() {
  static SystemThreadPriority ops;
  return ops;
}

ScopedThreadPriority::ScopedThreadPriority(ThreadPriorityOps& ops) : ops_(ops) {
  int present = 0;
  if (!ops_.get(present)) return;
  const int wanted = present - kHighestSteps < -20 ? -20 : present - kHighestSteps;
  if (wanted == present) return;
  if (!ops_.set(wanted)) {
    int expected = 0;
    g_denied.compare_exchange_strong(expected, 1);
    return;
  }
  previous_ = present;
  raised_ = true;
}

ScopedThreadPriority::~ScopedThreadPriority() {
  if (raised_) ops_.set(previous_);
}

bool ScopedThreadPriority::takeDeniedNotice() {
  int expected = 1;
  return g_denied.compare_exchange_strong(expected, 2);
}

}  // namespace platform
