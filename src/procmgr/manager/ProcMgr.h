// The processing manager: the module that answers the JSON route's commands
// 12100-12129 (and 205, 206). It prepares each request (custom parameters,
// transaction fields, the request holder, image input, scenario
// parameters), turns the command into calls of other modules through the
// orchestrator (mostly the default scenario manager's 12200-12219 and
// 12500) and assembles the JSON answer.
//
// One recursive request lock serialises every command but 205 and 12112;
// a command may re-enter the manager on the same thread through the
// orchestrator (12104 sends 12105, the image-size check 12110, ...).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>
#include <nlohmann/json.hpp>

#include "common/system/Stopwatch.h"
#include "modularity/ModuleProcessFunction.h"
#include "procmgr/ProcessParams.h"
#include "results/rcl_holder.h"

class HeldRequestContainers;

namespace common::modularity {
class ModuleOrchestrator;
}
class TaskThreadPool;

namespace procmgr {

using common::container::RclHolder;

// The prepared form of one request, alive for one command.
struct PreparedRequest {
  int32_t command = 0;           // as received
  int32_t effectiveCommand = 0;  // after the instantML and key-scenario rules
  bool processingCommand = false;
  std::string text;   // P: the request written compactly
  std::string json;   // J: the caller's text (replaced after a rotation)
  Json::Value request;
  RclHolder holder;
  bool decrypted = false;
  bool encryptResults = false;
  ProcessParams params;
  int32_t scenarioId = 0;
  // The process's count of deep-copied container payloads when it came.
  uint64_t copiesAtStart = 0;
  const TResultContainerList* input = nullptr;
  TResultContainerList** output = nullptr;
  char** outputText = nullptr;
  // The private text pointer whose content joins the answer.
  char* moduleText = nullptr;
  // Stand-ins for the caller's output pointers when they are null.
  TResultContainerList* privateOutput = nullptr;
  char* privateText = nullptr;
  // Set when the command handed its own answer text out (no assembly).
  bool answered = false;
  // An instantML request (set up, checked after the assembly).
  bool instantML = false;
  // The caller's mark when the input list holds the text's containers as
  // the caller read them (HeldRequestContainers); null otherwise.
  const HeldRequestContainers* held = nullptr;
  // Set once the request's input data members were taken out because the
  // input list already holds what they decode to.
  bool containersHeld = false;
  // Set while the request was parsed from a text without its input data
  // members (the caller's list holds them).
  bool dataLeftOut = false;
  // Writes the request compactly into `text`.
  void rewrite();
};

// The body of 12116: the database file is db.dat of the application-data
// folder ("dbPath" may only name that file or its folder); with "url" it is
// downloaded when missing or with "forceReload", over https only, and
// replaces the file only when its SHA-256 digest is "sha256". 0, or 4 when
// the request is refused or the download fails (the old file then stays).
int updateDatabaseFile(const char* json);
// The upload's "sig": the body's SHA-256 digest in upper-case hexadecimal.
std::string packageSignature(const std::string& body);
// True while this thread works for a host request that passes on a text
// (RequestScope), unless the innermost request the manager runs on it was
// called with the word that it carries only what the library built:
// whatever the manager hands on while it runs is made of the request's
// data. On a worker of the manager's, true for the whole scope.
bool servingRequestData();

class ProcMgr : public moduleprocessgl::IProcessFunction {
 public:
  // Calls go to the orchestrator given, or to the library's one when null.
  explicit ProcMgr(common::modularity::ModuleOrchestrator* orchestrator = nullptr);
  ~ProcMgr() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // The configuration object ("config" of "db.json") the request routines
  // read; set by the initialisation, replaceable by the host side.
  void setConfig(const Json::Value& config) { config_ = config; }
  const Json::Value& config() const { return config_; }
  // Defaults merged into every request's processParam without overwriting.
  void setProcessParamDefaults(const Json::Value& defaults) { paramDefaults_ = defaults; }
  const Json::Value& processParamDefaults() const { return paramDefaults_; }

  // The scenario's customParams from the configuration merged into
  // processParam (unless the request has its own customParams).
  void updateScenarioParams(const std::string& scenario, Json::Value& request) const;
  // 0 with the key answer written, 2 when the XML lacks the keys.
  int32_t processCAKeysRequest(const std::string& xml, Json::Value& answer) const;
  int32_t processAAChallengeRequest(const std::string& challenge, Json::Value& answer) const;

  // Read-outs for the host side and tests.
  int32_t frameCounter() const { return frameCounter_; }
  int32_t pageCounter() const { return pageCounter_; }
  const std::string& sessionLogFolder() const { return sessionLogFolder_; }
  const std::string& tag() const { return tag_; }
  std::array<int32_t, 2> lastImageSize() const { return {lastWidth_, lastHeight_}; }
  std::string transactionId() const;
  // The request lock, for callers that must wait for a running command.
  std::recursive_mutex& requestLock() { return requestLock_; }

  // Initialisation (12100) and its initial parameters.
  int finishInitStep(const TResultContainerList* input, const char* json, PreparedRequest& r);
  int setInitialParams(const Json::Value& request);
  // The information query (12112): answers from the cache while a worker
  // refreshes it through the scenario manager's information command.
  int process_GetInfo(const std::string& requestText, const Json::Value& request, char** outputText);
  // Drops the cached information (the next query waits for a fresh one).
  void dropInformationCache();
  // Ends the information worker, after the refresh in progress (the next
  // query makes a new worker).
  void endInformationWorker();
  bool informationRefreshRunning() const { return infoRunning_; }

  // Backend transaction and package.
  int resetBackendTransaction();
  int createBackendTransaction(PreparedRequest& r);
  int rfidReprocess(PreparedRequest& r);
  int addDataToPackage(const TResultContainerList* data, const char* json);
  int addSrcContainersToPackage(const void* data, const nlohmann::json& request);
  int addRawSrcContainersToPackage(const TResultContainerList* list);
  int addCustomDataToPackage(const void* data, const nlohmann::json& request);
  // The sent document: copies of the package's chosen parts.
  nlohmann::json chooseDataForPackage(const Json::Value& request);
  // The same with the chosen elements moved out of the package (their
  // indices in `lent`), to be moved back once the document is written.
  nlohmann::json chooseDataForPackage(const Json::Value& request, std::vector<size_t>* lent);
  int finalizePackage(PreparedRequest& r);
  int reprocessPackage(PreparedRequest& r);
  int decryptData(PreparedRequest& r);
  int createEncryptionKeys(PreparedRequest& r);
  // Read-outs of the transaction state.
  bool transactionOpen() const { return transactionOpen_; }
  const nlohmann::json& package() const { return package_; }
  const std::string& clientPublicKey() const { return clientPublicKey_; }
  const std::string& serverPublicKey() const { return serverPublicKey_; }
  const std::vector<std::string>& extraHeaders() const { return extraHeaders_; }

 private:
  int Call(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
           char** outputText);
  // A call with a list and a text the manager made itself, of nothing a
  // request gave (the address of its own package), with the word that it
  // carries only what the library built; Call gives that word only for a
  // call with neither list nor text while it serves a host request's data.
  int CallWithOwnData(int command, const TResultContainerList* input, const char* json,
                      TResultContainerList** output, char** outputText);
  int CallHolder(int command, RclHolder& input, const std::string& json, TResultContainerList** output,
                 char** outputText);

  // Preparation before the lock (copy, parse, custom parameters).
  void prepareUnlocked(PreparedRequest& r, int command, const TResultContainerList* input, const char* json);
  // Preparation under the lock; true when the command goes on, false with
  // `result` set for an early answer (no assembly).
  bool prepareLocked(PreparedRequest& r, int& result);
  // Calls one of this manager's own commands through the orchestrator; the
  // answer of the running command is kept across the call.
  int CallSelf(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
               char** outputText);
  void applyImageInput(PreparedRequest& r);
  void extractImageInputParam(PreparedRequest& r);
  // The body of the above on a holder and its request; true when the
  // parameters turned the torch on.
  bool extractImageInputParam(RclHolder& holder, Json::Value& request);
  void applyLogSettings(PreparedRequest& r);
  int runRow(PreparedRequest& r);
  int processImage(PreparedRequest& r);
  int startNewDocument(PreparedRequest& r);
  int chipKeys(PreparedRequest& r);
  // `json`: the request text the modules initialise with.
  int updateResources(PreparedRequest& r, const std::string& json);
  int modulesFree();
  void assemble(PreparedRequest& r);
  void handBack(PreparedRequest& r);
  static void fs_log_info(const std::string& text);

  common::modularity::ModuleOrchestrator* orchestrator_;
  RclHolder outputHolder_;
  std::recursive_mutex requestLock_;
  Json::Value response_;
  std::string responseText_;
  // The answer text of the last inner call of this manager (CallSelf).
  std::string innerAnswer_;
  bool transactionOpen_ = false;
  bool chipVerification_ = false;
  uint8_t transactionId_[16] = {};
  std::string tag_;
  std::string reprocData_;
  std::string deviceModel_;
  std::string sessionLogFolder_;
  int32_t frameCounter_ = 0;
  int32_t pageCounter_ = 0;
  Json::Value status_;
  Json::Value paramDefaults_;
  Json::Value config_;
  int32_t lastWidth_ = 0;
  int32_t lastHeight_ = 0;
  bool resourcesLoaded_ = false;
  // Backend transaction state.
  bool serverSideChipVerification_ = false;
  std::string serviceUrl_;
  std::vector<std::string> extraHeaders_;
  std::string serverPublicKey_;
  std::string clientPublicKey_;
  std::string clientPrivateKey_;
  nlohmann::json package_;
  std::vector<uint8_t> decrypted_;
  // The decrypted bytes handed back as a one-container list (type 64).
  RclHolder decryptedHolder_;
  // Information query.
  std::mutex infoLock_;
  std::unique_ptr<TaskThreadPool> infoPool_;
  std::atomic<bool> infoRunning_{false};
  std::atomic<bool> returnSystemInfo_{true};
  std::mutex cacheLock_;
  std::string cachedInfo_;
  std::atomic<int> lastInfoResult_{0};
  Stopwatch documentWatch_{"document"};
  Stopwatch chipWatch_{"chip"};
};

}  // namespace procmgr
