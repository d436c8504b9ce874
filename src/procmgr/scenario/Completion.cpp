// Scenario completion and time-outs.
#include "procmgr/scenario/Completion.h"

#include <chrono>
#include <mutex>
#include <set>

#include "common/log/function_scope.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/StepTypeNames.h"

namespace scenario {
namespace {

using processmanagerdefault::TSDKProcessingClass;

// Decides when a document is complete for its scenario and keeps the timers that can end it early.
// getScenarioParts maps a scenario to step types, and the completion functions hold these against
// the steps that are initialised; the light functions reduce the needs of the steps to one choice
// for the next frame. The timers share the map in ProcessTimers: setTimeouts loads the limits and
// clears the forced flag, the start functions set them running, and isTimedOut reads the result.
// isProcessFinished does not read these timers itself but asks through a module command.
constexpr int kHologram = 17;
constexpr int32_t kTimeoutCommand = 12214;

// Steps that are not initialised are dropped, so a scenario does not wait for a step that cannot
// run. The result follows the order of `types`, not of the steps. The pointers are borrowed from
// `steps` and are valid only while it keeps them.
std::vector<TSDKProcessingClass*> initialisedOfTypes(const StepList& steps, const std::vector<int>& types) {
  std::vector<TSDKProcessingClass*> found;
  for (int type : types) {
    for (const auto& step : steps) {
      if (step && step->isInitialized() && step->getStepType() == type) found.push_back(step.get());
    }
  }
  return found;
}

}  // namespace

ScenarioParts getScenarioParts(int32_t id, const ProcessParams& params) {
  ScenarioParts parts;
  bool hologram = false;
  switch (id) {
    case 1: parts.alternatives = {1}; break;
    case 2: parts.alternatives = {4, 2}; break;
    case 3: hologram = true; parts.alternatives = {5}; break;
    case 4: hologram = true; parts.alternatives = {8}; break;
    case 5: parts.required = {6}; hologram = true; break;
    case 6: parts.alternatives = {1, 4, 2}; break;
    case 7: parts.alternatives = {1, 5, 9}; break;
    case 8: parts.required = {1, 5}; break;
    case 9: parts.alternatives = {1, 8}; break;
    case 10: parts.alternatives = {1, 4, 2, 8}; break;
    case 11: parts.required = {5}; parts.alternatives = {1, 8}; break;
    case 12: parts.required = {5, 8}; break;
    case 13: parts.required = {8, 4}; hologram = true; break;
    case 14: parts.required = {14}; parts.alternatives = {8}; break;
    case 15: parts.required = {6, 8, 4, 15, 18}; hologram = true; break;
    case 16: case 17: case 22: parts.alternatives = {8}; break;
    case 19: parts.required = {15}; break;
    case 23: case 24: case 27: case 28: parts.required = {13}; break;
    case 25: parts.required = {5, 4}; break;
    // An id without a case, such as 18, needs no parts at all, which isProcessFinished reads as
    // finished.
    default: break;
  }
  // For example, scenario 13 with option 16 on requires {8, 4, 17}, and scenario 3 requires {17}
  // besides its alternative 5.
  if (hologram && (params.isOptionEnabled(16) || params.isOptionEnabled(29))) parts.required.push_back(kHologram);
  return parts;
}

bool isProcessFinished(int32_t id, const ProcessParams& params, const StepList& steps, bool respectTimeouts) {
  // The time-out is asked before the scenario id is looked at, so a non-zero answer finishes even
  // scenario 0. The availability test leaves the time-out out when no module offers the command.
  if (respectTimeouts && common::modularity::isModuleCommandAvailable(kTimeoutCommand)) {
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    if (common::modularity::ModuleOrchestrator::Instance().Call(kTimeoutCommand, nullptr, nullptr, &output, &text) !=
        0) {
      return true;
    }
  }
  if (id == 0) return false;
  const ScenarioParts parts = getScenarioParts(id, params);
  TAVRIN_FUNCTION_SCOPE_NAMED("scenario::isProcessFinished");
  for (TSDKProcessingClass* step : initialisedOfTypes(steps, parts.required)) {
    if (!step->isDone()) {
      fs_.log("not ready part: {}", getStepTypeName(step->getStepType()));
      return false;
    }
  }
  const auto alternatives = initialisedOfTypes(steps, parts.alternatives);
  // With no alternative initialised, the required steps decide alone. If none of those is
  // initialised either, the scenario counts as finished.
  if (alternatives.empty()) return true;
  for (TSDKProcessingClass* step : alternatives) {
    if (step->isPageDone()) return true;
  }
  for (TSDKProcessingClass* step : alternatives) {
    for (TSDKProcessingClass* related : step->relatedSteps()) {
      // Second chance for the alternatives: a related step that is done as a whole, but whose page
      // is not, also completes the scenario.
      if (related != nullptr && related->isDone() && !related->isPageDone()) return true;
    }
  }
  return false;
}

bool getMissingParts(int32_t id, const ProcessParams& params, const StepList& steps, std::vector<int>& missing) {
  if (id == 0) return false;
  missing.clear();
  const ScenarioParts parts = getScenarioParts(id, params);
  for (const auto* list : {&parts.required, &parts.alternatives}) {
    for (TSDKProcessingClass* step : initialisedOfTypes(steps, *list)) {
      // Alternatives are listed even when another one already suffices: in scenario 6 with step 1
      // done, unfinished steps 4 and 2 still appear. The function can therefore return true with a
      // non-empty list, as it also can after a time-out.
      if (!step->isDone()) missing.push_back(step->getStepType());
    }
  }
  return isProcessFinished(id, params, steps, true);
}

bool onlyPartsMissing(const std::vector<int>& types, int32_t id, const ProcessParams& params,
                      const StepList& steps) {
  std::vector<int> missing;
  // The answer is ignored, as only the list matters. For scenario 0 the list stays empty, so the
  // result is true, just as when nothing is missing.
  getMissingParts(id, params, steps, missing);
  for (int type : missing) {
    bool listed = false;
    for (int wanted : types) listed = listed || wanted == type;
    if (!listed) return false;
  }
  return true;
}

std::vector<LightRequirement> getLightRequirements(const StepList& steps, const std::vector<int>& types) {
  // The set removes duplicates and sorts by the first number and then by the lights, which puts
  // steps without optional requirements first.
  std::set<LightRequirement> found;
  if (steps.empty() || types.empty()) return {};
  for (const auto& step : steps) {
    if (!step) continue;
    for (int type : types) {
      if (step->getStepType() == type) {
        found.emplace(step->hasOptionalRequirements() ? 1 : 0, step->getRequiredLights());
        break;
      }
    }
  }
  return {found.begin(), found.end()};
}

LightRequirement chooseLights(const std::vector<LightRequirement>& requirements) {
  if (requirements.empty()) return {0, {}};
  // Listed by preference, and the position here beats the position in `requirements`. The match is
  // exact, including the order of the lights: {128, 6} does not equal {6, 128}.
  const LightRequirement candidates[] = {
      {0, {0x4000006}}, {0, {6}}, {0, {6, 128}}, {1, {6, 128}}, {1, {6}},
  };
  for (const LightRequirement& candidate : candidates) {
    for (const LightRequirement& requirement : requirements) {
      if (requirement == candidate) return candidate;
    }
  }
  return requirements.front();
}

}  // namespace scenario

ProcessTimers::ProcessTimers()
    : clock_([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }) {}

// A new timer is running but has time-out 0, so it cannot expire until a limit is set. The
// reference stays valid when other timers are added, because std::map does not move its entries.
ProcessTimer& ProcessTimers::timer(int32_t id) {
  auto it = timers.find(id);
  if (it == timers.end()) {
    ProcessTimer created;
    created.startMs = now();
    it = timers.emplace(id, created).first;
  }
  return it->second;
}

int64_t ProcessTimers::elapsedMs(const ProcessTimer& timer) const {
  // With 400 ms accumulated, a start at 1000 and the clock at 1500, a running timer gives 900 and
  // a stopped one 400.
  return timer.accumulatedMs + (timer.running ? now() - timer.startMs : 0);
}

void ProcessTimers::stopAll() {
  for (auto& [id, timer] : timers) {
    // The elapsed time must be taken before `running` is cleared, otherwise the part since the
    // last start would be lost.
    timer.accumulatedMs = elapsedMs(timer);
    timer.running = false;
    timer.timeoutMs = 0;
  }
}

std::string getTimeoutName(int32_t id) {
  static std::mutex lock;
  static std::map<int32_t, std::string> names{
      {0, "timeoutFromFirstDetect"}, {1, "timeoutFromFirstDocType"}, {2, "timeoutLiveness"}, {3, "timeout"}};
  std::lock_guard<std::mutex> guard(lock);
  // Looking up an unknown id inserts an empty name, so even this read changes the map and needs
  // the lock. The name is returned as a copy, which stays valid after the lock is released.
  return names[id];
}

void setTimeouts(ProcessTimers& timers, const Json::Value& request) {
  timers.forced = false;
  const Json::Value* pp = nullptr;
  if (request.isObject() && request.isMember("processParam") && request["processParam"].isObject()) {
    pp = &request["processParam"];
  }
  for (int32_t id = 0; id <= 3; ++id) {
    ProcessTimer& timer = timers.timer(id);
    // Reset before the request is examined, so a limit from an earlier request does not live on
    // when this one lacks the key or "processParam".
    timer.timeoutMs = 0;
    if (pp == nullptr) continue;
    const std::string key = getTimeoutName(id);
    // Read as an integer (a fraction cut toward zero); a value that is no
    // number sets no time-out.
    if (pp->isMember(key)) timer.timeoutMs = rclhelp::jsonToInt32((*pp)[key], 0);
  }
}

void startTimer(ProcessTimers& timers, int32_t id) {
  ProcessTimer& timer = timers.timer(id);
  // A running timer keeps its start, so repeated calls do not postpone the time-out. A stopped one
  // begins again from zero and drops the time it had kept.
  if (timer.running) return;
  timer.accumulatedMs = 0;
  timer.startMs = timers.now();
  timer.running = true;
}

void startFirstDetectTimer(ProcessTimers& timers) { startTimer(timers, kTimerFirstDetect); }
void startOverallTimer(ProcessTimers& timers) { startTimer(timers, kTimerOverall); }

void restartDocTypeTimer(ProcessTimers& timers, bool force) {
  ProcessTimer& timer = timers.timer(kTimerFirstDocType);
  if (timer.running && !force) return;
  timer.accumulatedMs = 0;
  timer.startMs = timers.now();
  timer.running = true;
}

void forceTimeout(ProcessTimers& timers) { timers.forced = true; }

bool isTimedOut(const ProcessTimers& timers) {
  if (timers.forced) return true;
  const auto expired = [&](const ProcessTimer& timer) {
    // A limit of 0 means none. The comparison is strict: with a limit of 5000, an elapsed time of
    // 5000 is still in time and 5001 is not.
    return timer.timeoutMs != 0 && timer.timeoutMs < timers.elapsedMs(timer);
  };
  // The test only reads the set, so a liveness timer that does not exist yet
  // is not created here; setTimeouts creates all four timers before any
  // request is timed, so the missing case only arises before the first one.
  const auto liveness = timers.timers.find(kTimerLiveness);
  // While the liveness timer runs it decides alone: the other limits are not consulted, even if it
  // has no limit of its own.
  if (liveness != timers.timers.end() && liveness->second.running) return expired(liveness->second);
  for (const auto& [id, timer] : timers.timers) {
    if (timer.running && expired(timer)) return true;
  }
  return false;
}

int32_t getProcessingFinished(const Json::Value& value) {
  if (!value.isObject() || !value.isMember("ProcessingFinished")) return 0;
  const Json::Value& member = value["ProcessingFinished"];
  if (member.isBool()) return member.asBool() ? 1 : 0;
  // A value that is no integer, such as 1.5 or a text, counts as 0, the same as an absent member.
  return member.isInt() ? member.asInt() : 0;
}

void makeProcessingFinishedJson(Json::Value& value) {
  value = Json::Value(Json::objectValue);
  value["ProcessingFinished"] = 0;
}
