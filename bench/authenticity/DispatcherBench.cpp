// Overhead of the authenticity dispatcher per page: 19 fake check modules
// (one per processing command) of fixed work answer one authenticity check
// each; the page runs on the pool and on the calling thread. "overhead_ms"
// is the time per page beyond the modules' own: the whole page time for
// modules of no work, else the page time minus the work on the run's
// critical path (all of it on one thread; the security-text pair on the
// calling thread plus the largest share of the rest on the pool). The pool
// is made by the first pooled page and kept; its creation and destruction
// alone is measured as well. Goal: under 2 ms.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <json/value.h>

#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "common/threads/TaskThreadPool.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"

namespace {

using common::container::RclHolder;

void spin(std::chrono::microseconds work) {
  const auto until = std::chrono::steady_clock::now() + work;
  while (std::chrono::steady_clock::now() < until) {
  }
}

class FixedWorkCheck : public moduleprocessgl::IProcessFunction {
 public:
  FixedWorkCheck(int32_t command, uint32_t type, std::chrono::microseconds work)
      : IProcessFunction({command}), type_(type), work_(work) {}
  int process(int, const TResultContainerList*, const char*, TResultContainerList** output, char**) override {
    spin(work_);
    out_.clear();
    alignas(8) unsigned char element[sizeof(TAuthenticityOCRSecurityTextElement)] = {};
    const uint16_t passed = 1;
    std::memcpy(element, &passed, sizeof passed);
    TAuthenticityCheckResult check{static_cast<int32_t>(type_), 1, 0, nullptr};
    check.Reserve(1);
    check.List[0] = element;
    check.Count = 1;
    TAuthenticityCheckList list{0, nullptr};
    list.Add(&check);
    TResultContainer c{};
    c.result_type = 20;
    c.buf_length = sizeof list;
    c.buffer = reinterpret_cast<uint8_t*>(&list);
    out_.addCopy(c);
    list.Clear();
    check.Clear();
    if (output) *output = &out_.list();
    return 0;
  }

 private:
  uint32_t type_;
  std::chrono::microseconds work_;
  RclHolder out_;
};

struct Page {
  Page() {
    header.resize(sizeof(BITMAPINFOHEADER) + 1024);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(header.data());
    bmi->bmiHeader.biSize = 40;
    bmi->bmiHeader.biWidth = 64;
    bmi->bmiHeader.biHeight = 48;
    bmi->bmiHeader.biBitCount = 8;
    bmi->bmiHeader.biXPelsPerMeter = bmi->bmiHeader.biYPelsPerMeter = 11811;
    pixels.assign(64 * 48, 128);
    image.bmi = bmi;
    image.bits = pixels.data();
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = sizeof image;
    c.buffer = reinterpret_cast<uint8_t*>(&image);
    input.add(c);
    description["document"]["number"] = 1;
    description["document"]["dAuthenticity"] = 0x7FFFFFFF;
    TResultContainer d{};
    d.result_type = 63;
    d.buf_length = sizeof description;
    d.buffer = reinterpret_cast<uint8_t*>(&description);
    input.add(d);
  }
  std::vector<uint8_t> header, pixels;
  TRawImageContainer image{};
  Json::Value description;
  RclHolder input;
};

constexpr const char* kRequest =
    R"({"processParam": {"processAuth": 2147483647, "limitAuthToDeviceImages": false}})";

void BM_DispatcherPage(benchmark::State& state) {
  const bool pool = state.range(0) != 0;
  const auto work = std::chrono::microseconds(state.range(1));
  common::modularity::ModuleOrchestrator orchestrator;
  uint64_t id = 1;
  int commands = 0;
  for (const authenticity::CheckIndexEntry& e : authenticity::checkIndexTable())
    for (int32_t command : e.commands) {
      orchestrator.Register(std::make_shared<FixedWorkCheck>(command, e.type, work), id++, e.name, {});
      ++commands;
    }
  CAuthenticityLib lib(orchestrator);
  lib.setSeveralThreads(pool);
  Page page;
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TResultContainerList* out = nullptr;
    lib.process(13501, &page.input.list(), kRequest, &out, nullptr);
    benchmark::DoNotOptimize(out);
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // Work on the critical path, in microseconds.
  const double unit = static_cast<double>(work.count());
  const double onPath = pool ? 2 * unit + std::ceil((commands - 2) / static_cast<double>(threads)) * unit
                             : commands * unit;
  state.counters["modules"] = commands;
  state.counters["work_on_path_ms"] = onPath / 1000.0;
  const double pageMs = state.iterations() ? totalMs / static_cast<double>(state.iterations()) : 0;
  state.counters["overhead_ms"] = std::max(0.0, pageMs - onPath / 1000.0);
  state.SetLabel(pool ? "pool" : "one thread");
}
BENCHMARK(BM_DispatcherPage)
    ->ArgNames({"pool", "work_us"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 200})
    ->Args({1, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PoolCreation(benchmark::State& state) {
  for (auto _ : state) {
    TaskThreadPool pool(0);
    benchmark::DoNotOptimize(pool.thread_count());
  }
}
BENCHMARK(BM_PoolCreation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
