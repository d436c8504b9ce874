#include "modularity/InitializerAsync.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "common/threads/RequestScope.h"
#include "common/threads/TaskThreadPool.h"
#include "modularity/ModuleOrchestratorDebugger.h"
#include "common/threads/ThreadName.h"

namespace common::modularity::internal {

namespace lvl = common::log::level;

namespace {
// The initialiser whose run the current thread serves (run thread or pool
// worker). A module that sends 205 or 206 from its own initialisation must
// not wait for the run it is part of.
thread_local const InitializerAsync* t_serving = nullptr;

struct Serving {
  explicit Serving(const InitializerAsync* owner) : previous(t_serving) { t_serving = owner; }
  ~Serving() { t_serving = previous; }
  const InitializerAsync* previous;
};
}  // namespace

InitializerAsync::InitializerAsync(std::shared_ptr<ModuleOrchestratorDebugger> debugger,
                                   ModulesForCommand modulesForCommand)
    : debugger_(std::move(debugger)), modulesForCommand_(std::move(modulesForCommand)) {}

InitializerAsync::~InitializerAsync() { Stop(); }

void InitializerAsync::Add(uint64_t id, std::weak_ptr<ModuleContainer> container) {
  auto locked = container.lock();
  std::lock_guard<std::mutex> lock(planMutex_);
  for (const auto& e : plan_) {
    if (e.id == id) return;
  }
  PlanEntry entry;
  entry.id = id;
  entry.container = std::move(container);
  if (locked) entry.dependencies = locked->dependencies;
  plan_.push_back(std::move(entry));
}

void InitializerAsync::Remove(uint64_t id) {
  std::lock_guard<std::mutex> lock(planMutex_);
  auto it = std::find_if(plan_.begin(), plan_.end(), [id](const PlanEntry& e) { return e.id == id; });
  if (it != plan_.end()) plan_.erase(it);
}

bool InitializerAsync::Empty() const {
  std::lock_guard<std::mutex> lock(planMutex_);
  return plan_.empty();
}

std::vector<PlanEntry> InitializerAsync::Snapshot() const {
  std::lock_guard<std::mutex> lock(planMutex_);
  return {plan_.begin(), plan_.end()};
}

void InitializerAsync::RunAndWait(const TResultContainerList* input, const char* json) {
  if (t_serving == this) return;
  debugger_->Log("Initializer run");
  if (!running_.exchange(true)) {
    debugger_->Log("[initializerAsync] Process startup");
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (runThread_.joinable()) runThread_.join();
    // The modules' starts get what the start command got: with its
    // caller's word that it carries only what the library built, each
    // start runs as a module called so.
    ownData_ = common::threads::RequestScope::CalledWithOwnData();
    try {
      // The run serves the request of the thread that starts it: the
      // modules' starts see the same request on the run thread and on the
      // pool's workers.
      runThread_ = std::thread([this, input, json, request = common::threads::RequestScope::Current()] {
        common::threads::RequestScope::Enter enter(request);
        common::threads::NameThisThread("tv-init");
        Run(input, json);
      });
    } catch (...) {
      // Nobody would clear the flag: later callers would wait for ever.
      {
        std::lock_guard<std::mutex> wake(wakeMutex_);
        running_ = false;
      }
      wakeCv_.notify_all();
      throw;
    }
  }
  WaitIdle();
  debugger_->Log("Initializer run done");
}

void InitializerAsync::WaitIdle() {
  if (t_serving == this) return;
  std::unique_lock<std::mutex> lock(wakeMutex_);
  wakeCv_.wait(lock, [this] { return !running_.load(); });
}

void InitializerAsync::Stop() {
  std::lock_guard<std::mutex> lock(threadMutex_);
  if (!runThread_.joinable()) return;
  bool inProgress = running_.load();
  runThread_.join();
  if (inProgress) debugger_->Log("[initializerAsync] Process stopped");
}

void InitializerAsync::Run(const TResultContainerList* input, const char* json) {
  running_ = true;
  Serving serving(this);
  debugger_->Log("[initializerAsync] Thread started");
  try {
    RunLevels(input, json);
  } catch (const std::exception& e) {
    debugger_->Log(lvl::Error, "[initializerAsync] Run failed: {}", e.what());
  } catch (...) {
    debugger_->Log(lvl::Error, "[initializerAsync] Run failed: unknown exception");
  }
  {
    std::lock_guard<std::mutex> wake(wakeMutex_);
    running_ = false;
  }
  wakeCv_.notify_all();
  debugger_->Log("[initializerAsync] Thread stopped");
}

void InitializerAsync::RunLevels(const TResultContainerList* input, const char* json) {
  LevelBarrier barrier;  // outlives the pool and so every job
  TaskThreadPool pool(0);
  debugger_->Log("[initializerAsync] Planning");
  Plan();
  std::vector<PlanEntry> snapshot = Snapshot();
  debugger_->Log(lvl::Debug, "[initializerAsync] Planning done, {} modules in list, {} workers",
                 snapshot.size(), pool.thread_count());

  uint64_t current = snapshot.empty() ? 0 : snapshot.front().level;
  for (const PlanEntry& entry : snapshot) {
    std::shared_ptr<ModuleContainer> container = entry.container.lock();
    if (!container || container->inited) {
      Remove(entry.id);
      continue;
    }
    if (entry.level < current) {
      debugger_->Log(lvl::Debug, "[initializerAsync] Wait finished jobs in priority level {}, next level {}",
                     current, entry.level);
      std::unique_lock<std::mutex> lock(barrier.mutex);
      barrier.cv.wait(lock, [&barrier] { return barrier.running == 0; });
      lock.unlock();
      debugger_->Log(lvl::Debug, "[initializerAsync] Wait finished jobs in priority level {} done", current);
    }
    current = entry.level;
    {
      std::lock_guard<std::mutex> lock(barrier.mutex);
      ++barrier.running;
    }
    try {
      pool.submit([this, entry, container, input, json, &barrier] {
        InitializeModuleJob(entry, container, input, json, barrier);
      });
    } catch (...) {
      std::lock_guard<std::mutex> lock(barrier.mutex);
      --barrier.running;
      throw;
    }
  }
  pool.waitForTasks();
}

void InitializerAsync::InitializeModuleJob(const PlanEntry& entry,
                                           const std::shared_ptr<ModuleContainer>& container,
                                           const TResultContainerList* input, const char* json,
                                           LevelBarrier& barrier) {
  // The job leaves the count on every way out, a throwing module included;
  // otherwise the level barrier would wait for ever.
  struct Leave {
    LevelBarrier& b;
    ~Leave() {
      std::lock_guard<std::mutex> lock(b.mutex);
      --b.running;
      b.cv.notify_all();
    }
  } leave{barrier};
  Serving serving(this);

  debugger_->Log(lvl::Debug, "[initializerAsync][worker] Intialize module '{}'({:0x}) start",
                 container->name, entry.id);
  try {
    std::optional<common::threads::RequestScope::Declare> own;
    if (ownData_) own.emplace(common::threads::RequestScope::Declare::OwnData{});
    const common::threads::RequestScope::Callee callee;
    if (!container->inited) container->Initialize(input, json, nullptr, nullptr);
  } catch (const std::exception& e) {
    debugger_->Log(lvl::Error, "Exception on module '{}' with call {}: {}", container->name,
                   static_cast<int>(moduleprocessgl::ePC_ModulesInit), e.what());
  } catch (...) {
    debugger_->Log(lvl::Error, "Exception on module '{}' with call {}: {}", container->name,
                   static_cast<int>(moduleprocessgl::ePC_ModulesInit), "unknown exception");
  }
  debugger_->Log(lvl::Debug, "[initializerAsync][worker] Intialize module '{}'({:0x}) end (inited: {})",
                 container->name, entry.id, container->inited ? "SUCCESS" : "FAILED");
}

void InitializerAsync::Plan() {
  std::lock_guard<std::mutex> lock(planMutex_);
  // Without a cycle every pass settles at least one more level, so more
  // passes than entries mean the dependencies form a cycle.
  const size_t maxPasses = plan_.size() + 1;
  size_t passes = 0;
  bool changed = true;
  while (changed) {
    if (++passes > maxPasses) {
      debugger_->Log(lvl::Error, "[initializerAsync] Planning stopped after {} passes: module dependencies form a cycle",
                     maxPasses);
      break;
    }
    changed = false;
    for (PlanEntry& e : plan_) {
      for (auto command : e.dependencies) {
        for (uint64_t id : modulesForCommand_(command)) {
          auto f = std::find_if(plan_.begin(), plan_.end(), [id](const PlanEntry& p) { return p.id == id; });
          if (f != plan_.end() && f->level <= e.level) {
            f->level = e.level + 1;
            changed = true;
          }
        }
      }
    }
  }
  plan_.sort([](const PlanEntry& a, const PlanEntry& b) { return a.level > b.level; });
}

}  // namespace common::modularity::internal
