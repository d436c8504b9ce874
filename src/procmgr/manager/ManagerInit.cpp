// Initialisation of the processing side (12100), the database file (12116)
// and the information query (12112) with its cache and worker pool.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/config/TavrinConfig.h"
#include "common/files/RequestFolders.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/resources/DatabaseUpdate.h"
#include "common/resources/LookupTables.h"
#include "common/resources/ResourceStore.h"
#include "common/system/Environment.h"
#include "common/system/SystemInfo.h"
#include "common/text/UtfConvert.h"
#include "common/threads/TaskThreadPool.h"
#include "datatransfer/internet/HttpRequests.h"
#include "dochelpers/cfb/storage_multi_th.h"
#include "modularity/ModuleOrchestrator.h"
#include "common/threads/ExitStops.h"
#include "modularity/ModuleRegistration.h"
#include "procmgr/field_names.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/ProcMgr.h"
#include "procmgr/manager/ProcMgrCommands.h"
#include "procmgr/manager/ResponseParts.h"
#include "procmgr/manager/ScenarioParams.h"
#include "results/json/transaction_info.h"
#include "results/text_values.h"

namespace procmgr {

namespace {

namespace lvl = common::log::level;
constexpr int kDefaultGetInfo = 12215;

// The folder the resource store looks in for db.dat: the path itself when it
// names a folder, else the folder of the file it names.
std::u16string databaseFolderOf(const std::string& path) {
  if (path.empty()) return std::u16string();
  const std::filesystem::path p = std::filesystem::u8path(path);
  std::error_code error;
  if (std::filesystem::is_directory(p, error)) return Utf8ToWStr(path);
  return Utf8ToWStr(p.parent_path().string());
}

}  // namespace

int updateDatabaseFile(const char* json) {
  TAVRIN_FUNCTION_SCOPE_NAMED("updateDatabaseFile");
  // The database file is the installation's own: db.dat in the
  // application-data folder. A request names no other file to write.
  const std::string appData = common::TavrinConfig::GetAppDataPath();
  const std::filesystem::path folder = std::filesystem::u8path(appData);
  const std::filesystem::path target = appData.empty() ? std::filesystem::path() : folder / "db.dat";
  auto& store = common::resources::instance();
  if (json == nullptr) {
    store.setDatabaseFolder(Utf8ToWStr(appData));
    return 0;
  }
  const Json::Value request = rclhelp::jsonFromCString(json);
  const Json::Value& named = request.isObject() ? request["dbPath"] : Json::Value::nullSingleton();
  if (named.isString() && !appData.empty()) {
    // Only the database file itself (or its folder) may be named.
    auto plain = [](const std::filesystem::path& p) {
      const std::filesystem::path normal = p.lexically_normal();
      return normal.has_filename() ? normal : normal.parent_path();
    };
    const std::filesystem::path given = plain(std::filesystem::u8path(named.asString()));
    if (given != plain(target) && given != plain(folder)) {
      fs_.log(lvl::Error, "dbPath refused: the database file is {}", target.string());
      return 4;
    }
  } else if (named.isString()) {
    fs_.log(lvl::Error, "dbPath refused: no application-data folder");
    return 4;
  }
  store.setDatabaseFolder(Utf8ToWStr(appData));
  const std::string url = request.isObject() && request["url"].isString() ? request["url"].asString() : std::string();
  std::error_code error;
  const bool exists = !target.empty() && std::filesystem::exists(std::filesystem::symlink_status(target, error));
  const bool force = request.isObject() && request["forceReload"].isBool() && request["forceReload"].asBool();
  if (url.empty() || (exists && !force)) return 0;
  if (target.empty()) {
    fs_.log(lvl::Error, "database not downloaded: no application-data folder");
    return 4;
  }
  // The download replaces the database only when it is complete, came over
  // https from a verified server and has the SHA-256 digest the request
  // gives; otherwise the old file stays as it was.
  const std::string sha256 =
      request.isObject() && request["sha256"].isString() ? request["sha256"].asString() : std::string();
  if (downLoadFileFromInternet(url, target.string(), sha256) != 0) {
    fs_.log(lvl::Error, "database not downloaded from {}", url);
    return 4;
  }
  return 0;
}

int ProcMgr::finishInitStep(const TResultContainerList* input, const char* json, PreparedRequest& r) {
  // The initial parameters are the caller's request as it came.
  const Json::Value initial = rclhelp::jsonFromCString(json);
  const Json::Value& param = initial.isObject() ? initial["processParam"] : Json::Value::nullSingleton();
  auto& store = common::resources::instance();
  // 1. A host's custom request, which may carry a text the host did not
  // write, names a database folder only inside the folders the host allows.
  const bool named = param.isObject() && param["dbPath"].isString();
  const std::string dbPath =
      named ? common::files::requestNamedPath(param["dbPath"].asString(), "processParam.dbPath") : std::string();
  store.setDatabaseFolder(databaseFolderOf(dbPath));
  // 2. The caller's containers are lent for this call only: they leave the
  // store however the start-up ends (a look-up table that does not read
  // throws from step 8).
  {
    std::unique_lock<std::shared_mutex> lock(store.initialContainersMutex);
    store.initialContainers.clear();
    if (input != nullptr) store.initialContainers.addReferencesFromList(input);
  }
  struct LetGo {
    common::resources::ResourceStore& store;
    ~LetGo() {
      std::unique_lock<std::shared_mutex> lock(store.initialContainersMutex);
      store.initialContainers.clear();
    }
  } letGo{store};
  // 3.
  common::dbupdate::updateDB();
  // 4.
  std::string dbText;
  readConfigFileText(input, "db.json", dbText);
  const Json::Value db = rclhelp::jsonFromStdString(dbText);
  config_ = db.isObject() ? db["config"] : Json::Value();
  // 5.
  applyConfigDefaults(config_, r.request);
  r.rewrite();
  // 6.
  // The modules initialise with the request as the configuration
  // completed it (the languages to load).
  const int result = updateResources(r, r.text);
  if (status_.isObject()) rclhelp::mergeJson(response_, status_, true);
  if (result == 0) {
    response_["ProcessingFinished"] = 1;
    status_ = response_;
  }
  // 7.
  const Json::Value& system = initial.isObject() ? initial["systemInfo"] : Json::Value::nullSingleton();
  deviceModel_ = system.isObject() && system["deviceModel"].isString() ? system["deviceModel"].asString()
                                                                      : GetOsVersionString();
  // 8. The look-up tables into their caches.
  GetLanguageNamesMap();
  GetIcaoConvertMap();
  GetConvertCaseMap();
  GetChinaUnicodesMap();
  GetCountryNumericCodesMap();
  GetCountryCodes2to3Map();
  GetDLCategoriesMap();
  // The name tables fill their caches on their first look-up.
  getTextFieldName(0);
  getGraphicFieldName(0);
  getLcidName(0);
  // 9.
  {
    TAVRIN_FUNCTION_SCOPE_NAMED("global::finishInitStep()");
    {
      std::unique_lock<std::shared_mutex> lock(store.initialContainersMutex);
      store.initialContainers.clear();
    }
    // The resource archive was held in memory for the start-up reads; from
    // now on it is read from its file.
    ole::ProcessStorage().close();
    ole::ProcessStorage().SetDiskMode(true);
    store.setReady(true);
  }
  // 10.
  paramDefaults_ = Json::Value();
  if (const auto text = GetEnvironmentString("PROCESS_PARAM_DEFAULTS"))
    paramDefaults_ = rclhelp::jsonFromStdString(WStrToUtf8(*text));
  if (paramDefaults_.isNull()) {
    const std::u16string file = GetEnvironmentStringOrEmpty("PROCESS_PARAM_DEFAULTS_FILE_PATH");
    std::error_code error;
    const std::filesystem::path p = std::filesystem::u8path(WStrToUtf8(file));
    if (!file.empty() && std::filesystem::is_regular_file(p, error)) {
      std::ifstream in(p, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      paramDefaults_ = rclhelp::jsonFromStdString(text);
    }
  }
  // 11.
  setInitialParams(initial);
  // 12.
  dropInformationCache();
  return result;
}

int ProcMgr::setInitialParams(const Json::Value& request) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgr::setInitialParams");
  if (request.isNull() || ((request.isObject() || request.isArray()) && request.empty())) {
    fs_.log(lvl::Error, "config is empty");
    return 2;
  }
  const Json::Value& system = request.isObject() ? request["systemInfo"] : Json::Value::nullSingleton();
  if (system.isObject() && system["returnSystemInfo"].isBool()) {
    // A process-wide setting in place of the environment variable, which
    // other threads may read at the same time.
    const bool on = system["returnSystemInfo"].asBool();
    SetSystemInfoReturnOverride(on ? 1 : 0);
    fs_.log(lvl::Info, "Environment variable 'RETURN_SYSTEMINFO' is set to '{}'", on ? "true" : "false");
  }
  fs_.log(lvl::Info, "setting RFID options");
  const Json::Value& rfid = request.isObject() ? request["rfid"] : Json::Value::nullSingleton();
  const Json::Value& enabled = rclhelp::jsonValueByPath(rfid, "chipVerification|enabled");
  chipVerification_ = enabled.isBool() && enabled.asBool();
  Json::Value options(Json::objectValue);
  options["RFIDTEST_OPTIONS"] = rfid;
  const std::string text = rclhelp::jsonToCompactString(options);
  return Call(kChipSetOptions, nullptr, text.c_str(), nullptr, nullptr);
}

namespace {

// Added once a refresh has run. A query answered from the cache leaves its
// refresh running after the call: when the process ends without _Free, this
// waits for it before the library's static objects are destroyed (at unload
// the modules' free has ended the worker before).
void EndInformationWorkerAtExit() {
  if (const auto manager = common::modularity::ModuleRegistration<ProcMgr>::instance.lock())
    manager->endInformationWorker();
}

}  // namespace

void ProcMgr::endInformationWorker() {
  std::lock_guard<std::mutex> lock(infoLock_);
  infoPool_.reset();
}

void ProcMgr::dropInformationCache() {
  std::lock_guard<std::mutex> info(infoLock_);
  std::lock_guard<std::mutex> cache(cacheLock_);
  cachedInfo_.clear();
}

int ProcMgr::process_GetInfo(const std::string& requestText, const Json::Value& request, char** outputText) {
  std::lock_guard<std::mutex> lock(infoLock_);
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgr::process_GetInfo");
  if (infoRunning_) {
    fs_.log("getInfo th in progress: returning cached value");
  } else {
    if (!infoPool_) infoPool_ = std::make_unique<TaskThreadPool>(2);
    infoRunning_ = true;
    auto task = [this](std::string text) {
      struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
      } clear{infoRunning_};
      RclHolder answer;
      // The holder hand-over container: the scenario manager fills the
      // holder it points at.
      TResultContainer c{};
      c.result_type = 43;
      c.buffer = reinterpret_cast<uint8_t*>(&answer);
      c.buf_length = 8;
      TResultContainerList list{1, &c};
      // The worker serves the request's scope: the list is the manager's
      // own hand-over container, and with no text the call carries only
      // what the library built.
      const int result = text.empty() ? CallWithOwnData(kDefaultGetInfo, &list, nullptr, nullptr, nullptr)
                                      : Call(kDefaultGetInfo, &list, text.c_str(), nullptr, nullptr);
      lastInfoResult_ = result;
      for (TResultContainer* out : answer.findByType(64))
        if (out->buffer != nullptr && out->buf_length != 0) {
          std::string bytes(reinterpret_cast<const char*>(out->buffer), out->buf_length);
          std::lock_guard<std::mutex> cache(cacheLock_);
          cachedInfo_ = std::move(bytes);
          break;
        }
      return result;
    };
    std::future<int> done = infoPool_->submit(task, requestText);
    const int setting = SystemInfoReturnSetting();
    const bool F = setting < 0 ? returnSystemInfo_.load() : setting != 0;
    bool cached;
    {
      std::lock_guard<std::mutex> cache(cacheLock_);
      cached = !cachedInfo_.empty();
    }
    if (cached && F == returnSystemInfo_.load()) {
      fs_.log("returning cached value");
    } else {
      returnSystemInfo_ = F;
      done.wait();
      static const bool stopAdded = (common::threads::AddExitStop(&EndInformationWorkerAtExit), true);
      (void)stopAdded;
    }
  }
  if (outputText != nullptr) {
    const Json::Value& param = request.isObject() ? request["processParam"] : Json::Value::nullSingleton();
    const bool log = param.isObject() && param["log"].isBool() && param["log"].asBool();
    const Json::Value L = makeSessionLogJson(kDefaultGetInfo, log);
    Json::Value H = BuildTransactionInfo(deviceModel_);
    H["TransactionInfo"]["sessionLogFolder"] = sessionLogFolder_;
    Json::Value M;
    {
      std::lock_guard<std::mutex> cache(cacheLock_);
      M = rclhelp::jsonFromStdString(std::string(cachedInfo_.c_str()));
    }
    Json::Value merged = M.isObject() ? M : Json::Value(Json::objectValue);
    if (M.isArray()) {
      // The scenario manager answers a list of parts; they are merged in order.
      merged = Json::Value(Json::objectValue);
      for (const Json::Value& part : M)
        if (part.isObject()) rclhelp::mergeJson(merged, part, true);
    }
    if (L.isObject()) rclhelp::mergeJson(merged, L, true);
    rclhelp::mergeJson(merged, H, true);
    thread_local std::string answer;
    answer = rclhelp::jsonToCompactString(merged);
    if (!answer.empty()) *outputText = answer.data();
  }
  return lastInfoResult_;
}

}  // namespace procmgr
