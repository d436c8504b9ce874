// Ownership of every block the imaging library hands out.
//
// Each block is recorded under the operating-system id of the thread that
// asked for it and freed at that thread's next imaging command, on explicit
// release, when the thread ends, or when the library is loaded or unloaded.
// All blocks come from malloc/calloc and are freed with free().
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>

namespace imaging {

class AllocationRegistry {
 public:
  AllocationRegistry() = default;
  ~AllocationRegistry();
  AllocationRegistry(const AllocationRegistry&) = delete;
  AllocationRegistry& operator=(const AllocationRegistry&) = delete;

  // The library's registry, made on first use; destroyed (its blocks freed)
  // when the library is unloaded or the process ends.
  static AllocationRegistry& Instance();

  // Records a block under the calling thread; false for null. A block that is
  // already recorded (under any thread) is not recorded again.
  bool Register(void* block);
  // Frees the block wherever it is recorded and forgets it; 0 when nothing at
  // all is recorded, else 1 (also when the block was not found).
  int32_t Release(void* block);
  bool IsRegistered(const void* block);
  // Frees every block of the calling thread; true when its entry was removed.
  bool ReleaseThread();
  // Frees every block of every thread; true when anything was recorded.
  bool ReleaseAll();
  // Forgets a block without freeing it; the block, or null when not recorded.
  void* Detach(void* block);

  // Number of blocks recorded under the calling thread (for tests).
  size_t CountForCurrentThread();

 private:
  bool IsRegisteredLocked(const void* block) const;

  std::mutex lock_;
  std::map<int32_t, std::list<void*>> blocks_;
};

// The library registry's operations under their library-wide names.
bool RegisterAllocation(void* block);
int32_t ReleaseAllocation(void* block);
bool IsAllocationRegistered(const void* block);
bool ReleaseThreadAllocations();
bool ReleaseAllAllocations();
void* DetachAllocation(void* block);

// A zero-filled block of `size` bytes (at least one) recorded in the library
// registry; null when it cannot be allocated.
void* AllocateRegisteredBlock(size_t size);
// The same without the zero fill, for a caller that writes every byte.
void* AllocateRegisteredRawBlock(size_t size);

// The operating system's id of the calling thread.
int32_t CurrentThreadId();

}  // namespace imaging
