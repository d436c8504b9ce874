// A process that ends while one of its threads holds the thread-local block of
// a loaded library, with a heap block that only this slot points to. The
// block's address is chosen to lie 16 bytes past a page start: there the leak
// checker of clang 14 takes the 16 bytes before the block (the allocator's own
// header) for the loader's size record of older C libraries, and scans memory
// it was never given. Run under the sanitizer options of CI, the process must
// end with 0 and report nothing lost.
#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr int kSkipped = 77;  // no block landed at the spot: nothing was shown
constexpr int kMostThreads = 4000;

long* (*slotOf)() = nullptr;
std::mutex lock;
std::condition_variable changed;
int finished = 0;
bool held = false;

void Worker() {
  long* slot = slotOf();
  const bool atThePlace = reinterpret_cast<std::uintptr_t>(slot) % 4096 == 16;
  if (atThePlace) *slot = reinterpret_cast<long>(std::malloc(100));
  {
    std::lock_guard<std::mutex> guard(lock);
    ++finished;
    if (atThePlace) held = true;
  }
  changed.notify_all();
  // The holding thread stays until the process ends.
  while (atThePlace) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <library with ThreadLocalSlot>\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  slotOf = reinterpret_cast<long* (*)()>(dlsym(module, "ThreadLocalSlot"));
  if (slotOf == nullptr) {
    std::fprintf(stderr, "ThreadLocalSlot is missing from %s\n", argv[1]);
    return 2;
  }
  for (int started = 1; started <= kMostThreads; ++started) {
    std::thread(Worker).detach();
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return finished == started; });
    if (held) {
      std::printf("thread %d holds a block 16 bytes past a page start\n", started);
      return 0;
    }
  }
  std::printf("no thread-local block of %d threads lay 16 bytes past a page start\n", kMostThreads);
  return kSkipped;
}
