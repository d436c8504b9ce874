// Initialises the registered modules for 205 in priority levels: the modules
// that answer a command another module depends on come in an earlier level;
// the modules of one level are initialised in parallel on a worker pool, and
// the next level starts only when the previous one has finished. The caller
// of 205 waits for the whole run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "modularity/ModuleContainer.h"

namespace common::modularity {

class ModuleOrchestratorDebugger;

namespace internal {

// One module waiting for initialisation. Higher levels are initialised first.
struct PlanEntry {
  uint64_t level = 0;
  uint64_t id = 0;
  std::weak_ptr<ModuleContainer> container;
  std::vector<moduleprocessgl::eProcessGlCommands> dependencies;
};

class InitializerAsync {
 public:
  using ModulesForCommand = std::function<std::vector<uint64_t>(int32_t)>;

  InitializerAsync(std::shared_ptr<ModuleOrchestratorDebugger> debugger,
                   ModulesForCommand modulesForCommand);
  ~InitializerAsync();
  InitializerAsync(const InitializerAsync&) = delete;
  InitializerAsync& operator=(const InitializerAsync&) = delete;

  // Queues a module at level 0 unless an entry with its ID is queued.
  void Add(uint64_t id, std::weak_ptr<ModuleContainer> container);
  // Removes the first entry with that ID, if any.
  void Remove(uint64_t id);
  bool Empty() const;
  // A copy of the plan in its current order.
  std::vector<PlanEntry> Snapshot() const;

  // Starts a run unless one is in progress, then waits until none is. The
  // input and the JSON text stay the caller's; they are valid because the
  // caller waits.
  void RunAndWait(const TResultContainerList* input, const char* json);
  // Waits until no run is in progress.
  void WaitIdle();
  // Joins the thread of a run in progress.
  void Stop();

  // Assigns levels from the dependencies and sorts the plan, highest level
  // first, keeping the order of equal levels.
  void Plan();

 private:
  // Counts the jobs of the running level.
  struct LevelBarrier {
    std::mutex mutex;
    std::condition_variable cv;
    size_t running = 0;
  };

  void Run(const TResultContainerList* input, const char* json);
  void RunLevels(const TResultContainerList* input, const char* json);
  void InitializeModuleJob(const PlanEntry& entry, const std::shared_ptr<ModuleContainer>& container,
                           const TResultContainerList* input, const char* json, LevelBarrier& barrier);

  std::shared_ptr<ModuleOrchestratorDebugger> debugger_;
  ModulesForCommand modulesForCommand_;

  mutable std::mutex planMutex_;
  std::list<PlanEntry> plan_;

  std::atomic<bool> running_{false};
  // The run's modules start as callees of a call declared to carry only
  // what the library built (common/threads/RequestScope.h): set by the
  // thread that starts the run, before it starts.
  bool ownData_ = false;
  std::mutex threadMutex_;
  std::thread runThread_;
  std::mutex wakeMutex_;
  std::condition_variable wakeCv_;
};

}  // namespace internal
}  // namespace common::modularity
