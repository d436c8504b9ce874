// Compiled twice: into the static library, for programs that link it as it
// is (there the handler is registered when a stop is added and renewed on
// request), and into each shared library with TAVRIN_EXIT_STOPS_WRAPPER and
// -Wl,--wrap=__cxa_atexit (see tavrin_wrap_static_destructors), where its
// definitions take the place of the static library's and the wrapper below
// renews the handler after each static object the library makes.
#include "common/threads/ExitStops.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <mutex>

#ifdef TAVRIN_EXIT_STOPS_WRAPPER
#define TAVRIN_EXIT_STOPS_DEFINITION
#else
#define TAVRIN_EXIT_STOPS_DEFINITION __attribute__((weak))
#endif

extern "C" int __cxa_atexit(void (*destroy)(void*), void* object, void* library);
extern "C" void* __dso_handle;

namespace common::threads {
namespace {

// Plain storage only (ready before any code runs, never destroyed): the
// handler runs in the middle of static destruction.
std::mutex g_adding;
constexpr size_t kMaxStops = 32;
struct Stop {
  std::atomic<void (*)()> routine;
  std::atomic<ExitStopRank> rank;
};
Stop g_stops[kMaxStops];
std::atomic<size_t> g_stopCount{0};
std::atomic<bool> g_armed{false};
std::atomic<bool> g_ran{false};

}  // namespace

namespace internal {

TAVRIN_EXIT_STOPS_DEFINITION void RunExitStops(void*) {
  if (g_ran.exchange(true)) return;
  for (const ExitStopRank rank : {ExitStopRank::Starter, ExitStopRank::Worker})
    for (size_t i = g_stopCount.load(); i-- > 0;) {
      void (*stop)() = g_stops[i].routine.load();
      if (!stop || g_stops[i].rank.load() != rank) continue;
      // An exception leaving an exit handler ends the process at once
      // (std::terminate): the stop that threw is said, and the others
      // still stop their threads.
      try {
        stop();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Tavrin: a stop of threads at exit failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "Tavrin: a stop of threads at exit failed with an exception of another type\n");
      }
    }
}

TAVRIN_EXIT_STOPS_DEFINITION bool ExitStopsArmed() { return g_armed.load(std::memory_order_acquire); }

TAVRIN_EXIT_STOPS_DEFINITION void RegisterExitStopsHandler() {
  __cxa_atexit(&RunExitStops, nullptr, &__dso_handle);
}

}  // namespace internal

TAVRIN_EXIT_STOPS_DEFINITION void AddExitStop(void (*stop)(), ExitStopRank rank) {
  bool wasArmed = false;
  {
    std::lock_guard<std::mutex> lock(g_adding);
    bool known = false;
    const size_t count = g_stopCount.load();
    for (size_t i = 0; i < count && !known; ++i) known = g_stops[i].routine.load() == stop;
    if (!known && count < kMaxStops) {
      g_stops[count].rank.store(rank);
      g_stops[count].routine.store(stop);
      g_stopCount.store(count + 1);
    } else if (!known) {
      // A few places of a library add a stop each: more is a fault of the
      // library, and that thread would run on at exit.
      std::fprintf(stderr, "Tavrin: more than %zu stops of threads at exit; one is not kept\n", kMaxStops);
    }
    wasArmed = g_armed.exchange(true, std::memory_order_acq_rel);
  }
#ifdef TAVRIN_EXIT_STOPS_WRAPPER
  // Once armed, the wrapper keeps the handler after every static object of
  // the library.
  if (wasArmed) return;
#endif
  (void)wasArmed;
  internal::RegisterExitStopsHandler();
}

TAVRIN_EXIT_STOPS_DEFINITION void RenewExitStops() {
  if (internal::ExitStopsArmed()) internal::RegisterExitStopsHandler();
}

}  // namespace common::threads

#ifdef TAVRIN_EXIT_STOPS_WRAPPER
extern "C" int __real___cxa_atexit(void (*destroy)(void*), void* object, void* library);

// Every registration of a static destructor of this library: once a stop was
// added, the handler is registered again after it, under the same library.
extern "C" int __wrap___cxa_atexit(void (*destroy)(void*), void* object, void* library) {
  const int result = __real___cxa_atexit(destroy, object, library);
  if (destroy != &common::threads::internal::RunExitStops && common::threads::internal::ExitStopsArmed())
    __real___cxa_atexit(&common::threads::internal::RunExitStops, nullptr, library);
  return result;
}
#endif
