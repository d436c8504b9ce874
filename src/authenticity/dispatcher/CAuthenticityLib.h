// The authenticity dispatcher: for every page of a document it works out
// which authenticity checks the request and the document description ask
// for, runs the check modules that implement them by module command through
// the module orchestrator (on a pool of worker threads where allowed), and
// hands back their merged results as authenticity containers. It also checks
// the holder's age and sex against the portrait through the face service.
//
// Commands: 205 (nothing), 206, 12205, 12209, 13502 (reset the dispatcher
// and the check modules), 13500 (parameters to every check module), 13501
// (process a document page by page), 13508 (age and sex by portrait). The
// list handed out by 13501 stays owned by the module until its next 13501,
// a reset command or its destruction. One caller at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "authenticity/dispatcher/CheckTable.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace common::modularity {
class ModuleOrchestrator;
}
namespace common::log {
class function_scope;
}
class TaskThreadPool;

// The working record of the dispatcher.
struct CAuthenticityData {
  // One holder per check index, filled by that index's task only.
  std::array<common::container::RclHolder, authenticity::kCheckIndexCount> checkResults;
  // The merged output of the last run.
  common::container::RclHolder result;
  // The check types wanted for the page being processed.
  uint64_t requestedMask = 0;
};

class CAuthenticityLib : public moduleprocessgl::IProcessFunction {
 public:
  // Check modules are called through the library's orchestrator.
  CAuthenticityLib();
  // Check modules are called through `orchestrator`, which must outlive the
  // module.
  explicit CAuthenticityLib(common::modularity::ModuleOrchestrator& orchestrator);
  ~CAuthenticityLib() override;

  // 0 for every command, 2 for 13501 on an empty input and for 13508
  // without its input, main holder or processing parameters.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Clears the working record, the requested mask and the age and sex flags.
  void reset();
  // The reset commands of the check modules.
  void resetCheckModules();
  // The parameter commands of the check modules with the dispatcher's own
  // input and text; then "authOneThreadProcessing" may clear the
  // several-threads flag.
  void setProcessParams(const TResultContainerList* input, const char* json);

  // Selection of a page's checks: sets the requested mask and the age and
  // sex flags. Returns 0.
  int checkInputParams(common::container::RclHolder& page, const Json::Value& params,
                       common::container::RclHolder& document, common::log::function_scope& fs);
  // Clears from the requested mask the types whose filter in "authParams"
  // excludes the page's document.
  void checkAuthFilters(common::container::RclHolder& page, const Json::Value& authParams);

  // Runs the requested checks of a page and leaves the merged results in
  // the working record's result holder; true when a check module delivered
  // a container.
  bool runChecks(common::container::RclHolder& page, const char* json, CAuthenticityData& data);
  // The commands of one index, their outputs copied into its holder. Any
  // exception is caught and logged; the holder then keeps what was copied.
  void runCheckIndex(int index, const std::vector<int32_t>& commands, const TResultContainerList* input,
                     const char* json, CAuthenticityData& data);
  // Merges the per-index holders into the result holder (a status-only
  // request gets one summary check per result type) and sorts the checks.
  void collectResults(CAuthenticityData& data);

  // Age and sex by portrait.
  int getFaceDataFromAPI(common::container::RclHolder& document, const Json::Value& params, std::string& reply);
  void checkFaceApiResult(common::container::RclHolder& document, const std::string& reply,
                          common::container::RclHolder& result);
  void setFaceCheckError(uint16_t diagnose, common::container::RclHolder& result);

  // State, readable by tests.
  CAuthenticityData& data();
  const std::map<int, uint32_t>& checkTable() const { return checkTable_; }
  uint64_t knownTypes() const { return knownTypes_; }
  bool severalThreads() const { return severalThreads_ != 0; }
  void setSeveralThreads(bool on) { severalThreads_ = on ? 1 : 0; }
  bool checkAge() const { return checkAge_ != 0; }
  bool checkGender() const { return checkGender_ != 0; }
  void setAgeAndGenderFlags(bool age, bool gender) {
    checkAge_ = age ? 1 : 0;
    checkGender_ = gender ? 1 : 0;
  }

 private:
  int processDocument(const TResultContainerList* input, const char* json, TResultContainerList** output);
  int processAgeAndGender(const TResultContainerList* input);

  common::modularity::ModuleOrchestrator& orchestrator_;
  std::shared_ptr<CAuthenticityData> data_;
  std::map<int, uint32_t> checkTable_;
  uint64_t knownTypes_ = 0;
  uint8_t checkAge_ = 0;
  uint8_t checkGender_ = 0;
  uint8_t severalThreads_ = 0;
  // Workers for the checks of a page, made by the first run that uses them
  // and kept for the module's life: only this module submits to it, one
  // run at a time, so waiting for an idle pool waits for exactly the run's
  // tasks.
  std::unique_ptr<TaskThreadPool> pool_;
};

namespace authenticity {

// The mask without the types that the first matching "config" entry of
// "processParam" excludes for the description's document number (by
// "docID" or by the last eight hex digits of a "docUUID").
uint64_t applyExcludeAuthChecks(uint64_t mask, const Json::Value& description, const Json::Value& params);

// Whether the document descriptions of the holder list the birth and issue
// dates (first) and the sex field (second).
std::pair<bool, bool> hasAgeAndGenderFields(common::container::RclHolder& document);

// The tolerance settings of the age check from "ageParams.json".
struct AgeParams {
  double koeff = 0.075;
  double delta = 3.0;
};
// Reads the file through the configuration-file service; the text is kept
// for the life of the process once it was read non-empty.
AgeParams loadAgeParams(const TResultContainerList* list);
// Forgets the kept text, so that the next evaluation reads the file again.
void forgetAgeParams();

}  // namespace authenticity
