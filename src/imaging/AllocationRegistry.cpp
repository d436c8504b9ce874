#include "imaging/AllocationRegistry.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace imaging {
namespace {

// The library's registry, made on first use and destroyed with the library
// (unload or process exit) by the owner below. Null before and after.
std::atomic<AllocationRegistry*> g_registry{nullptr};
std::mutex g_registryCreation;

struct RegistryOwner {
  ~RegistryOwner() { delete g_registry.exchange(nullptr, std::memory_order_acq_rel); }
} g_registryOwner;

// Frees the calling thread's blocks when the thread ends: Linux has no
// thread-detach event for a shared library, so a thread-local object armed at
// the thread's first recorded block stands in for it. A pending hook keeps
// the library loaded, so the registry is there when it runs; once the
// registry is gone (process exit) its blocks were freed with it.
struct ThreadExitHook {
  bool armed = false;
  ~ThreadExitHook() {
    if (!armed) return;
    if (AllocationRegistry* registry = g_registry.load(std::memory_order_acquire)) registry->ReleaseThread();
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
  if (AllocationRegistry* registry = g_registry.load(std::memory_order_acquire)) return *registry;
  std::lock_guard<std::mutex> guard(g_registryCreation);
  AllocationRegistry* registry = g_registry.load(std::memory_order_acquire);
  if (registry == nullptr) {
    registry = new AllocationRegistry();
    g_registry.store(registry, std::memory_order_release);
  }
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
bool ReleaseAllAllocations() {
  // Nothing to free once the registry is gone, and no new one to make for it.
  AllocationRegistry* registry = g_registry.load(std::memory_order_acquire);
  return registry != nullptr && registry->ReleaseAll();
}
void* DetachAllocation(void* block) { return AllocationRegistry::Instance().Detach(block); }

void* AllocateRegisteredRawBlock(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  try {
    RegisterAllocation(block);
  } catch (...) {
    std::free(block);
    return nullptr;
  }
  return block;
}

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
