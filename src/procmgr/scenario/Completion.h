// Whether a document is complete for its scenario, what is still missing,
// which lights the next frame should bring, and the time-outs that end a
// document early.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "procmgr/ProcessParams.h"
#include "procmgr/steps/TSDKProcessingClass.h"

namespace scenario {

using StepList = std::vector<std::unique_ptr<processmanagerdefault::TSDKProcessingClass>>;
// (resolution type, lights).
using LightRequirement = std::pair<int32_t, std::vector<uint32_t>>;

struct ScenarioParts {
  std::vector<int> required;
  std::vector<int> alternatives;
};

// The step types a scenario needs (all of `required`, one of
// `alternatives`); the hologram step joins the required ones of the
// scenarios that allow it when "checkHologram" or "checkLiveness" is on.
ScenarioParts getScenarioParts(int32_t id, const ProcessParams& params);
// True when the scenario's needed steps are done (or a time-out expired,
// when `respectTimeouts`); false for scenario 0.
bool isProcessFinished(int32_t id, const ProcessParams& params, const StepList& steps, bool respectTimeouts);
// The types of the initialised needed steps not done yet; answers
// isProcessFinished with time-outs respected. False, `missing` untouched,
// for scenario 0.
bool getMissingParts(int32_t id, const ProcessParams& params, const StepList& steps, std::vector<int>& missing);
// True when every missing part's type is in `types`.
bool onlyPartsMissing(const std::vector<int>& types, int32_t id, const ProcessParams& params,
                      const StepList& steps);
// The distinct light requirements of the steps of those types, ordered.
std::vector<LightRequirement> getLightRequirements(const StepList& steps, const std::vector<int>& types);
// The preferred requirement among the candidates, else the first one.
LightRequirement chooseLights(const std::vector<LightRequirement>& requirements);

}  // namespace scenario

// The four document timers of the default scenario.
enum ProcessTimerId : int32_t {
  kTimerFirstDetect = 0,
  kTimerFirstDocType = 1,
  kTimerLiveness = 2,
  kTimerOverall = 3,
};

struct ProcessTimer {
  bool running = true;
  int64_t startMs = 0;
  int64_t accumulatedMs = 0;
  int32_t timeoutMs = 0;
};

// Timers on a monotonic clock in milliseconds (the steady clock unless a
// test gives its own).
class ProcessTimers {
 public:
  using Clock = std::function<int64_t()>;
  ProcessTimers();
  explicit ProcessTimers(Clock clock) : clock_(std::move(clock)) {}

  int64_t now() const { return clock_(); }
  // The timer, created running from now when missing.
  ProcessTimer& timer(int32_t id);
  int64_t elapsedMs(const ProcessTimer& timer) const;
  // What the pipeline does at a new page or frame: every timer stopped with
  // its elapsed time kept, every time-out 0.
  void stopAll();

  bool forced = false;
  std::map<int32_t, ProcessTimer> timers;

 private:
  Clock clock_;
};

// The "processParam" key of a timer's time-out; empty for an unknown one.
std::string getTimeoutName(int32_t id);
void setTimeouts(ProcessTimers& timers, const Json::Value& request);
void startTimer(ProcessTimers& timers, int32_t id);
void startFirstDetectTimer(ProcessTimers& timers);
void startOverallTimer(ProcessTimers& timers);
void restartDocTypeTimer(ProcessTimers& timers, bool force);
void forceTimeout(ProcessTimers& timers);
// A query: a missing liveness timer counts as not running.
bool isTimedOut(const ProcessTimers& timers);

// "ProcessingFinished" as an integer, 0 when absent.
int32_t getProcessingFinished(const Json::Value& value);
// Replaces the value by {"ProcessingFinished": 0}.
void makeProcessingFinishedJson(Json::Value& value);
