/*
 * Drives module initialisation and release through ModuleOrchestrator::Call, where 205 initialises
 * the registered modules and 206 releases them. Fake modules answer with fixed values or block,
 * throw and call back, while the tests check the result of Call, the number of calls each module
 * saw, the planned levels and the captured log lines. Modules run on worker threads, so order is
 * proved with locks, promises and log positions. The resource store and the archive cache are
 * shared by the whole process, so the tests that touch them also reset them.
 */
#include "modularity/InitializerAsync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <stdexcept>
#include <thread>

#include "common/resources/ResourceFixture.h"
#include "common/resources/ResourceStore.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

using common::modularity::ModuleOrchestrator;
using modtest::Answer;
using modtest::Contains;
using modtest::FakeModule;
using modtest::IndexOf;
using moduleprocessgl::eProcessGlCommands;

// Records the order in which modules start and end their initialisation, and
// how many other initialisations were in progress when each one started: the
// order of the lines comes from the code's own synchronisation, not from
// timing.
struct Timeline {
  std::mutex mutex;
  std::vector<std::string> events;
  int inProgress = 0;
  std::vector<int> othersAtStart;
  void Add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(e));
  }
  // The handler keeps a pointer to this Timeline, which must therefore outlive every call to the
  // module. Commands other than 205 get 1, the same answer Call gives for a command nobody
  // registered, and leave no event.
  FakeModule::Handler Init(std::string name, int result = 0) {
    return [this, name, result](int c, auto, auto, auto, auto) {
      if (c != 205) return 1;
      {
        // The lock is released between start and end. Held throughout, it would make overlapping
        // modules look as if they ran one after another.
        std::lock_guard<std::mutex> lock(mutex);
        // The post-increment stores the count before this module joined: two modules in sequence
        // record 0 and 0, two overlapping ones 0 and 1.
        othersAtStart.push_back(inProgress++);
        events.push_back(name + " start");
      }
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(name + " end");
      --inProgress;
      return result;
    };
  }
};

std::shared_ptr<FakeModule> Make(std::initializer_list<int32_t> commands, FakeModule::Handler h) {
  return std::make_shared<FakeModule>(commands, std::move(h));
}

// An id whose container no longer exists gives false, just like a module that is not initialised.
bool Inited(ModuleOrchestrator& o, uint64_t id) {
  auto c = o.GetContainer(id).lock();
  return c && c->inited.load();
}

// A dependency names a command, not a module: whichever module registers that command is the
// provider.
std::vector<eProcessGlCommands> Deps(std::initializer_list<int32_t> codes) {
  std::vector<eProcessGlCommands> out;
  for (int32_t c : codes) out.push_back(static_cast<eProcessGlCommands>(c));
  return out;
}

TEST(InitializerAsync, InitialisesProvidersInAnEarlierLevelThanTheirDependants) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  Timeline t;
  auto a = Make({205}, t.Init("A"));
  auto b = Make({205, 13101}, t.Init("B"));
  // A is registered before the module it depends on, so plain queue order would start A first and
  // fail the test.
  o.Register(a, 0xa, "A", Deps({13101}));
  o.Register(b, 0xb, "B", {});
  // Drops the lines logged by the registrations, so the positions searched below belong to the
  // run.
  log.Take();

  EXPECT_EQ(o.Call(205, nullptr, "{}", nullptr, nullptr), 0);
  EXPECT_EQ(t.events, (std::vector<std::string>{"B start", "B end", "A start", "A end"}));
  EXPECT_EQ(t.othersAtStart, (std::vector<int>{0, 0}));
  EXPECT_EQ(a->CallCount(205), 1);  // the ordinary call found it inited
  EXPECT_EQ(b->CallCount(205), 1);

  o.Initializer().Stop();  // the run thread's last line follows the wake-up
  auto lines = log.Messages();
  size_t bEnd = IndexOf(lines, "[initializerAsync][worker] Intialize module 'B'(b) end (inited: SUCCESS)");
  size_t aStart = IndexOf(lines, "[initializerAsync][worker] Intialize module 'A'(a) start");
  size_t wait = IndexOf(lines, "[initializerAsync] Wait finished jobs in priority level 1, next level 0");
  size_t waitDone = IndexOf(lines, "[initializerAsync] Wait finished jobs in priority level 1 done");
  // IndexOf returns lines.size() for a missing line. Once A's start is known to be present, the
  // three comparisons below also prove that the other lines were found, since each must come
  // before a valid position.
  ASSERT_LT(aStart, lines.size());
  EXPECT_LT(wait, aStart);
  EXPECT_LT(bEnd, waitDone);
  EXPECT_LT(waitDone, aStart);
  for (const char* l : {"Initializer run", "[initializerAsync] Process startup", "[initializerAsync] Thread started",
                        "[initializerAsync] Planning", "[initializerAsync] Thread stopped", "Initializer run done"}) {
    EXPECT_TRUE(Contains(lines, l)) << l;
  }
  // The run is complete before the 205 itself is passed on to the two modules.
  EXPECT_LT(IndexOf(lines, "Initializer run done"), IndexOf(lines, "Call 205, modules number: 2"));
}

TEST(InitializerAsync, PlanningRaisesOnlyTheProvidersAndKeepsQueueOrderWithinALevel) {
  ModuleOrchestrator o;
  auto x = Make({205}, Answer(0));
  auto b = Make({205, 13101}, Answer(0));
  auto a = Make({205}, Answer(0));
  o.Register(x, 1, "X", {});
  o.Register(b, 2, "B", {});
  o.Register(a, 3, "A", Deps({13101}));
  // Plans without running anything. B provides 13101, which A needs, so B rises to level 1 while X
  // and A stay at 0. Higher levels come first, and X precedes A because it was registered earlier,
  // giving ids 2, 1, 3.
  o.Initializer().Plan();
  auto plan = o.Initializer().Snapshot();
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].id, 2u);
  EXPECT_EQ(plan[0].level, 1u);
  EXPECT_EQ(plan[1].id, 1u);
  EXPECT_EQ(plan[1].level, 0u);
  EXPECT_EQ(plan[2].id, 3u);
  EXPECT_EQ(plan[2].level, 0u);
}

TEST(InitializerAsync, ModulesOfOneLevelRunInParallel) {
  // The number of workers follows the hardware threads. With a single worker the first module
  // would wait for a second that cannot start, and would answer 5 after ten seconds.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread";
  ModuleOrchestrator o;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  // Each module waits for the other inside its 205: only a parallel run lets
  // both answer 0.
  auto meet = [&](int c, auto, auto, auto, auto) {
    if (c != 205) return 1;
    std::unique_lock<std::mutex> lock(m);
    ++arrived;
    cv.notify_all();
    // Waiting releases the mutex, so the other module can enter and count itself. The predicate
    // lets the second arrival pass at once, as `arrived` is already 2 and no further notification
    // will come.
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 2; }) ? 0 : 5;
  };
  auto p = Make({205}, meet);
  auto q = Make({205}, meet);
  o.Register(p, 1, "P", {});
  o.Register(q, 2, "Q", {});
  EXPECT_EQ(o.Call(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(Inited(o, 1));
  EXPECT_TRUE(Inited(o, 2));
}

TEST(InitializerAsync, AModuleThrowingOnAWorkerDoesNotHangTheRun) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  auto thrower = Make({205}, [](int, auto, auto, auto, auto) -> int { throw std::runtime_error("boom"); });
  // Any answer but 0 stands out here: 6 still lets the dependent module be initialised, and it can
  // be recognised in the result of Call.
  auto fine = Make({205, 13101}, Answer(6));
  auto later = Make({205}, Answer(0));
  o.Register(thrower, 1, "Thrower", {});
  o.Register(fine, 2, "Fine", {});
  o.Register(later, 3, "Later", Deps({13101}));
  log.Take();

  // Called from another thread so that a run that never ends is reported by the timed wait below.
  auto done = std::async(std::launch::async, [&] { return o.Call(205, nullptr, nullptr, nullptr, nullptr); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(done.get(), 6);
  EXPECT_FALSE(Inited(o, 1));
  EXPECT_TRUE(Inited(o, 3));

  auto lines = log.Messages();
  EXPECT_TRUE(Contains(lines, "[initializerAsync][worker] Intialize module 'Thrower'(1) end (inited: FAILED)"));
  // One line comes from the worker and one from the ordinary call after the run, which offers 205
  // again to a module that is not inited.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Exception on module 'Thrower' with call 205: boom"), 2);
  // The failed module stays queued and is offered 205 again.
  EXPECT_EQ(o.Initializer().Snapshot().size(), 3u);
}

TEST(InitializerAsync, ARunAfterEverythingWasInitedOnlyPrunesThePlan) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  auto a = Make({205}, Answer(6));
  auto b = Make({205}, Answer(0));
  o.Register(a, 1, "A", {});
  o.Register(b, 2, "B", {});
  EXPECT_EQ(o.Call(205, nullptr, nullptr, nullptr, nullptr), 6);
  // Initialised modules stay in the plan after their own run; they are removed by the planning of
  // the next one.
  EXPECT_EQ(o.Initializer().Snapshot().size(), 2u);
  log.Take();

  // The answer is 6 again although no module receives another 205, as the unchanged call counts
  // show.
  EXPECT_EQ(o.Call(205, nullptr, nullptr, nullptr, nullptr), 6);
  EXPECT_TRUE(o.Initializer().Empty());
  EXPECT_EQ(a->CallCount(205), 1);
  EXPECT_EQ(b->CallCount(205), 1);
  auto lines = log.Messages();
  // hardware_concurrency() may return 0, hence the lower bound of one worker. The line still
  // counts the 2 modules that were queued, although the plan is empty afterwards.
  EXPECT_TRUE(Contains(lines, "[initializerAsync] Planning done, 2 modules in list, " +
                                  std::to_string(std::max(1u, std::thread::hardware_concurrency())) + " workers"));
  for (auto& l : lines) EXPECT_EQ(l.find("[worker]"), std::string::npos) << l;

  // With the plan empty a third 205 starts no run at all.
  log.Take();
  EXPECT_EQ(o.Call(205, nullptr, nullptr, nullptr, nullptr), 6);
  EXPECT_FALSE(Contains(log.Messages(), "Initializer run"));
}

TEST(InitializerAsync, ASecondCallerWaitsForTheRunInProgress) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  std::promise<void> entered;
  std::promise<void> release;
  auto releaseFuture = release.get_future().share();
  bool first = true;
  auto slow = Make({205}, [&](int c, auto, auto, auto, auto) {
    if (c != 205) return 1;
    // Setting a promise twice throws, so only the first 205 may signal and block.
    if (first) {
      first = false;
      entered.set_value();
      releaseFuture.wait();
    }
    return 0;
  });
  o.Register(slow, 1, "Slow", {});
  log.Take();

  auto one = std::async(std::launch::async, [&] { return o.Call(205, nullptr, nullptr, nullptr, nullptr); });
  // The second caller starts only when the module is known to be inside its 205, so it is certain
  // to meet a run in progress.
  entered.get_future().wait();
  auto two = std::async(std::launch::async, [&] { return o.Call(205, nullptr, nullptr, nullptr, nullptr); });
  // The second caller must still be waiting while the module is held.
  EXPECT_EQ(two.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(one.get(), 0);
  EXPECT_EQ(two.get(), 0);
  EXPECT_EQ(slow->CallCount(205), 1);

  auto lines = log.Messages();
  // Both callers log their request and its end, but a single startup line shows that they shared
  // one run.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Initializer run"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[initializerAsync] Process startup"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Initializer run done"), 2);
}

TEST(InitializerAsync, ReleaseThenInitialiseAgain) {
  ModuleOrchestrator o;
  // Only this module registers 206. The release therefore reaches it alone and clears its inited
  // state, while the other module stays inited and is skipped by the next 205.
  auto freeable = Make({205, 206}, Answer(0));
  auto keeper = Make({205}, Answer(0));
  o.Register(freeable, 1, "Freeable", {});
  o.Register(keeper, 2, "Keeper", {});
  EXPECT_EQ(o.Call(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(o.Call(206, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(freeable->CallCount(206), 1);
  EXPECT_EQ(keeper->CallCount(206), 0);
  EXPECT_FALSE(Inited(o, 1));
  EXPECT_TRUE(Inited(o, 2));

  EXPECT_EQ(o.Call(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(freeable->CallCount(205), 2);
  EXPECT_EQ(keeper->CallCount(205), 1);
}

TEST(InitializerAsync, ReleaseReportsNetworksStillLoaded) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  auto m = Make({205, 206}, Answer(0));
  o.Register(m, 1, "M", {});
  auto& store = common::resources::instance();
  // The store is shared by the process, so its mutex is held while the map is replaced. The map
  // sorts by name, which is why 'faceDetection' is reported before 'glares' although it is listed
  // second.
  auto setNetworks = [&](std::map<std::string, int> names) {
    std::lock_guard<std::mutex> lock(store.networksMutex);
    store.liveNetworks = std::move(names);
  };

  setNetworks({});
  log.Take();
  EXPECT_EQ(o.Call(206, nullptr, nullptr, nullptr, nullptr), 0);
  for (auto& r : log.Take()) EXPECT_NE(r.level, common::log::level::FatalError) << r.message;

  setNetworks({{"glares", 1}, {"faceDetection", 1}});
  log.Take();
  EXPECT_EQ(o.Call(206, nullptr, nullptr, nullptr, nullptr), 0);
  std::vector<std::string> fatal;
  for (auto& r : log.Take()) {
    if (r.level == common::log::level::FatalError) {
      EXPECT_EQ(r.tag, "Modularity");
      fatal.push_back(r.message);
    }
  }
  EXPECT_EQ(fatal, (std::vector<std::string>{"Not all NN freed after call ModulesFree:", "    - 'faceDetection'",
                                             "    - 'glares'"}));
  // Only after 206.
  log.Take();
  // The two networks are still listed here, so silence shows that 205 does not make this check.
  o.Call(205, nullptr, nullptr, nullptr, nullptr);
  for (auto& r : log.Take()) EXPECT_NE(r.level, common::log::level::FatalError) << r.message;
  // Empties the shared store so that a later 206 in the same process does not report these names.
  setNetworks({});
}

class ReleaseArchives : public tavrin_test::ScratchFolder {};

TEST_F(ReleaseArchives, ReleaseEmptiesTheArchiveCache) {
  const auto archive = root_ / "resource.dat";
  tavrin_test::WriteBytes(archive, tavrin_test::MakeZip(root_ / "work", {{"a.txt", "first"}}));
  const std::u16string path = Utf8ToWStr(archive.string());
  // Starts from an empty cache, whatever earlier tests in this process have left in it.
  common::resources::clearArchiveCache();
  ASSERT_EQ(common::resources::findInZipArchive(path, "a.txt"), "first");

  // A replaced archive is seen only once the cache is emptied.
  tavrin_test::WriteBytes(archive, tavrin_test::MakeZip(root_ / "work", {{"a.txt", "second"}}));
  EXPECT_EQ(common::resources::findInZipArchive(path, "a.txt"), "first");
  // No module is registered, so the emptying after 206 is done by the orchestrator itself and
  // needs no module to answer.
  ModuleOrchestrator o;
  o.Call(777, nullptr, nullptr, nullptr, nullptr);  // any other command keeps it
  EXPECT_EQ(common::resources::findInZipArchive(path, "a.txt"), "first");
  o.Call(206, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(common::resources::findInZipArchive(path, "a.txt"), "second");
  common::resources::clearArchiveCache();
}

TEST(InitializerAsync, NothingRegisteredStartsNoRun) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  log.Take();
  // With no module to initialise, Call answers 1 and logs the command as unregistered.
  EXPECT_EQ(o.Call(205, nullptr, nullptr, nullptr, nullptr), 1);
  auto lines = log.Messages();
  EXPECT_FALSE(Contains(lines, "Initializer run"));
  EXPECT_TRUE(Contains(lines, "Command 205 not registered from any known modules"));
}

TEST(InitializerAsync, ADependencyCycleEndsPlanningWithAnError) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  auto a = Make({205, 100}, Answer(0));
  auto b = Make({205, 101}, Answer(0));
  // A needs 101 from B and B needs 100 from A, so raising each provider above its dependant would
  // never settle. Planning has to give up with an error, and the modules are still called, as the
  // 0 below shows.
  o.Register(a, 1, "A", Deps({101}));
  o.Register(b, 2, "B", Deps({100}));
  log.Take();
  auto done = std::async(std::launch::async, [&] { return o.Call(205, nullptr, nullptr, nullptr, nullptr); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(done.get(), 0);
  bool error = false;
  for (auto& r : log.Take()) {
    if (r.level == common::log::level::Error && r.message.find("form a cycle") != std::string::npos) error = true;
  }
  EXPECT_TRUE(error);
}

TEST(InitializerAsync, AModuleMaySendInitAndFreeFromItsOwnInitialisation) {
  ModuleOrchestrator o;
  auto helper = Make({205, 206, 700}, Answer(0));
  std::atomic<bool> entered{false};
  auto nested = Make({205}, [&o, &entered](int c, auto, auto, auto, auto) {
    if (c != 205) return 1;
    // The module is not inited yet while its own 205 is running, so the nested 205 is sent to it
    // again. Without this early answer it would call itself without end.
    if (entered.exchange(true)) return 0;  // the nested 205 reaches this module again
    // These calls come from inside the run that is initialising this module. A nested 205 that
    // waited for that run to finish, as a second outside caller does, would be waiting for itself.
    // An answer of 3 means that one of the three calls failed.
    return o.Call(700, nullptr, nullptr, nullptr, nullptr) == 0 &&
                   o.Call(206, nullptr, nullptr, nullptr, nullptr) == 0 &&
                   o.Call(205, nullptr, nullptr, nullptr, nullptr) == 0
               ? 0
               : 3;
  });
  o.Register(nested, 1, "Nested", {});
  o.Register(helper, 2, "Helper", {});
  auto done = std::async(std::launch::async, [&] { return o.Call(205, nullptr, nullptr, nullptr, nullptr); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(done.get(), 0);
}

}  // namespace
