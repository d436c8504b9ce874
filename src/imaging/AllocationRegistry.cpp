#include "imaging/AllocationRegistry.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace imaging {
namespace {

// Frees the calling thread's blocks when the thread ends: Linux has no
// thread-detach event for a shared library, so a thread-local object armed at
// the thread's first recorded block stands in for it.
struct ThreadExitHook {
  bool armed = false;
  ~ThreadExitHook() {
    if (armed) AllocationRegistry::Instance().ReleaseThread();
  }
};

void ArmThreadExitHook() {
  thread_local ThreadExitHook hook;
  hook.armed = true;
}

}  // namespace

int32_t CurrentThreadId() { return static_cast<int32_t>(::syscall(SYS_gettid)); }

AllocationRegistry::~AllocationRegistry() { ReleaseAll(); }

AllocationRegistry& AllocationRegistry::Instance() {
  // Never destroyed: thread-exit hooks may still run during process exit.
  // Unload frees the recorded blocks through ReleaseAll.
  static AllocationRegistry* registry = new AllocationRegistry();
  return *registry;
}

bool AllocationRegistry::IsRegisteredLocked(const void* block) const {
  for (const auto& [thread, list] : blocks_) {
    for (const void* entry : list) {
      if (entry == block) return true;
    }
  }
  return false;
}

bool AllocationRegistry::Register(void* block) {
  if (block == nullptr) return false;
  bool isLibraryRegistry = this == &Instance();
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (IsRegisteredLocked(block)) return true;
    auto& list = blocks_[CurrentThreadId()];
    if (list.size() >= list.max_size()) throw std::length_error("list too long");
    list.push_back(block);
  }
  if (isLibraryRegistry) ArmThreadExitHook();
  return true;
}

int32_t AllocationRegistry::Release(void* block) {
  std::lock_guard<std::mutex> guard(lock_);
  if (blocks_.empty()) return 0;
  for (auto& [thread, list] : blocks_) {
    for (auto it = list.begin(); it != list.end();) {
      if (*it == block && block != nullptr) {
        std::free(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  return 1;
}

bool AllocationRegistry::IsRegistered(const void* block) {
  std::lock_guard<std::mutex> guard(lock_);
  return block != nullptr && IsRegisteredLocked(block);
}

bool AllocationRegistry::ReleaseThread() {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = blocks_.find(CurrentThreadId());
  if (found == blocks_.end()) return false;
  for (void* block : found->second) std::free(block);  // null entries: free(nullptr) is a no-op
  blocks_.erase(found);
  return true;
}

bool AllocationRegistry::ReleaseAll() {
  std::lock_guard<std::mutex> guard(lock_);
  if (blocks_.empty()) return false;
  for (auto& [thread, list] : blocks_) {
    for (void* block : list) std::free(block);
  }
  blocks_.clear();
  return true;
}

void* AllocationRegistry::Detach(void* block) {
  std::lock_guard<std::mutex> guard(lock_);
  if (block == nullptr) return nullptr;
  for (auto& [thread, list] : blocks_) {
    for (void*& entry : list) {
      if (entry == block) {
        entry = nullptr;
        return block;
      }
    }
  }
  return nullptr;
}

size_t AllocationRegistry::CountForCurrentThread() {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = blocks_.find(CurrentThreadId());
  if (found == blocks_.end()) return 0;
  size_t count = 0;
  for (const void* block : found->second) count += block != nullptr;
  return count;
}

bool RegisterAllocation(void* block) { return AllocationRegistry::Instance().Register(block); }
int32_t ReleaseAllocation(void* block) { return AllocationRegistry::Instance().Release(block); }
bool IsAllocationRegistered(const void* block) { return AllocationRegistry::Instance().IsRegistered(block); }
bool ReleaseThreadAllocations() { return AllocationRegistry::Instance().ReleaseThread(); }
bool ReleaseAllAllocations() { return AllocationRegistry::Instance().ReleaseAll(); }
void* DetachAllocation(void* block) { return AllocationRegistry::Instance().Detach(block); }

void* AllocateRegisteredBlock(size_t size) {
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) return nullptr;
  try {
    RegisterAllocation(block);
  } catch (...) {
    std::free(block);
    return nullptr;
  }
  return block;
}

}  // namespace imaging
