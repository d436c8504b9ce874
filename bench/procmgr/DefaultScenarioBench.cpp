// Overhead of the default scenario manager per video frame (12201) with fake
// step modules: the steps answer at once, so the time is the pipeline's own
// holder work, result generation and status JSON. Goal: under 2 ms per frame
// on one core (a frame every 10 ms). The counters report the owned copies the
// frame left in the page, page-image, full-result and output holders, and the
// pictures of the frame's size the frame allocated (the page image's deep
// copy and the grey picture the steps read).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "results/rcl_holder.h"

// Array allocations of at least this many bytes are counted: the pixel rows
// of a picture of the benchmark's frame size (a deep copy or a derived
// picture of the frame).
std::atomic<size_t> g_countFrom{0};
std::atomic<int64_t> g_frameSizedArrays{0};

void* operator new[](std::size_t size) {
  const size_t from = g_countFrom.load(std::memory_order_relaxed);
  if (from != 0 && size >= from) g_frameSizedArrays.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;

size_t ownedIn(RclHolder& holder) {
  size_t n = 0;
  for (auto* c : holder.getAll())
    if (holder.isOwned(*c)) ++n;
  return n;
}

void BM_DefaultScenarioFrame(benchmark::State& state) {
  auto& o = ModuleOrchestrator::Instance();
  const auto id = o.RegisterModule<procmgrdefault::ProcMgrDefault>();
  auto manager = o.GetTypedModule<procmgrdefault::ProcMgrDefault>().lock();
  // The MRZ step's module finds nothing, so the document is never finished.
  auto fake = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{2400, 2403, 2406},
      [](int, const TResultContainerList*, const char*, TResultContainerList**, char**) { return 0; });
  o.Register(fake, 0x5EED0B00, "fake MRZ module", {});
  o.Call(12203, nullptr, nullptr, nullptr, nullptr);
  o.Call(12205, nullptr, nullptr, nullptr, nullptr);

  RclHolder input;
  TResultContainer c{};
  c.result_type = 1;
  c.light = 6;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(rclhelp::createRawImage(static_cast<int32_t>(state.range(0)),
                                                                static_cast<int32_t>(state.range(1)), 3));
  input.addOwned(c);
  const char* json = R"({"processParam":{"scenario":"Mrz"}})";
  size_t owned = 0;
  int64_t frames = 0;
  // One channel of the frame: the smallest picture of the frame's size.
  g_frameSizedArrays = 0;
  g_countFrom = static_cast<size_t>(state.range(0) * state.range(1));
  for (auto _ : state) {
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    benchmark::DoNotOptimize(o.Call(12201, &input.list(), json, &output, &text));
    owned += ownedIn(manager->pageHolder()) + ownedIn(manager->pageImageHolder()) +
             ownedIn(manager->fullResultHolder()) + ownedIn(manager->outputHolder());
    ++frames;
  }
  g_countFrom = 0;
  state.counters["owned_copies_per_frame"] = frames != 0 ? double(owned) / double(frames) : 0.0;
  state.counters["frame_sized_pictures_per_frame"] =
      frames != 0 ? double(g_frameSizedArrays.load()) / double(frames) : 0.0;
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  manager.reset();
  o.Unregister(0x5EED0B00);
  o.Unregister(id);
}
BENCHMARK(BM_DefaultScenarioFrame)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
