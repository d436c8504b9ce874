#include "modularity/ModuleOrchestrator.h"

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <utility>

#include <fmt/chrono.h>

#include "common/files/FilePathCallback.h"
#include "common/log/writers.h"
#include "common/resources/ResourceStore.h"
#include "common/threads/RequestScope.h"
#include "modularity/AfterModulesFree.h"

namespace common::modularity {

using namespace moduleprocessgl;
namespace lvl = common::log::level;

namespace {

constexpr const char* kGlobalTag = "ModuleOrchestrtator";

}  // namespace

std::string ReadableTypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  return name;
}

ModuleOrchestrator& ModuleOrchestrator::Instance() {
  // The resource store is made first so that it outlives the orchestrator:
  // the modules it destroys at exit release their networks in the store.
  static const bool storeFirst = (common::resources::instance(), true);
  (void)storeFirst;
  static ModuleOrchestrator instance;
  return instance;
}

ModuleOrchestrator::ModuleOrchestrator()
    : logger_(common::log::get_logger()),
      debugger_(std::make_shared<ModuleOrchestratorDebugger>(logger_)),
      initializer_(debugger_, [this](int32_t command) { return GetModulesForCommand(command); }) {
  debugger_->Connect(*this);
  onCommandCalled.connect([this](int32_t command, int32_t result) { CheckAfterCommand(command, result); });
}

ModuleOrchestrator::~ModuleOrchestrator() {
  initializer_.Stop();
  UnregisterAll();
}

bool ModuleOrchestrator::Register(std::shared_ptr<IProcessFunction> module, ModuleId id, const char* name,
                                  std::vector<Command> dependencies) {
  if (IsRegistered(id) || !module) return false;
  auto container = std::make_shared<internal::ModuleContainer>(module, name ? name : "",
                                                                std::move(dependencies));
  {
    std::lock_guard<std::recursive_mutex> lock(modulesMutex_);
    if (!modules_.emplace(id, container).second) return false;
  }
  onModuleAdded.emit(id, container->name);
  for (Command command : module->supportedCommands) {
    {
      std::lock_guard<std::recursive_mutex> lock(commandsMutex_);
      commands_[command].push_back(id);
    }
    onCommandRegistered.emit(command, id);
  }
  initializer_.Add(id, container);
  return true;
}

void ModuleOrchestrator::Unregister(ModuleId id) {
  std::shared_ptr<internal::ModuleContainer> container;
  {
    std::lock_guard<std::recursive_mutex> lock(modulesMutex_);
    auto it = modules_.find(id);
    if (it == modules_.end()) return;
    container = it->second;
  }
  for (Command command : container->module->supportedCommands) {
    std::lock_guard<std::recursive_mutex> lock(commandsMutex_);
    auto it = commands_.find(command);
    if (it == commands_.end()) continue;
    std::erase(it->second, id);
    if (it->second.empty()) {
      commands_.erase(it);
      onCommandUnregistered.emit(command);
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(modulesMutex_);
    modules_.erase(id);
  }
  onModuleRemoved.emit(id);
}

void ModuleOrchestrator::UnregisterAll() {
  std::lock_guard<std::recursive_mutex> lock(modulesMutex_);
  std::vector<ModuleId> ids;
  ids.reserve(modules_.size());
  for (const auto& [id, container] : modules_) ids.push_back(id);
  for (ModuleId id : ids) {
    if (!IsRegistered(id)) continue;
    initializer_.Remove(id);
    Unregister(id);
  }
}

bool ModuleOrchestrator::IsRegistered(ModuleId id) {
  std::lock_guard<std::recursive_mutex> lock(modulesMutex_);
  return modules_.count(id) != 0;
}

std::weak_ptr<IProcessFunction> ModuleOrchestrator::GetModule(ModuleId id) {
  std::lock_guard<std::recursive_mutex> lock(modulesMutex_);
  auto it = modules_.find(id);
  if (it == modules_.end()) return {};
  return it->second->module;
}

std::weak_ptr<internal::ModuleContainer> ModuleOrchestrator::GetContainer(ModuleId id) {
  std::lock_guard<std::recursive_mutex> lock(modulesMutex_);
  auto it = modules_.find(id);
  if (it != modules_.end()) return it->second;
  logger_->log(debugger_->tag, lvl::Warning, "Unknown module requested (ID {:0x})", id);
  return {};
}

std::vector<ModuleOrchestrator::ModuleId> ModuleOrchestrator::GetModulesForCommand(int32_t command) {
  std::lock_guard<std::recursive_mutex> lock(commandsMutex_);
  auto it = commands_.find(command);
  if (it != commands_.end()) return it->second;
  logger_->log(debugger_->tag, lvl::Warning, "Command {} not registered from any known modules", command);
  onUnregisteredCommandCall.emit(command);
  return {};
}

bool ModuleOrchestrator::IsCommandAvailable(int32_t command) {
  for (int32_t c : kGlobalCommands) {
    if (c == command) return true;
  }
  std::lock_guard<std::recursive_mutex> lock(commandsMutex_);
  return commands_.count(command) != 0;
}

std::vector<std::shared_ptr<internal::ModuleContainer>> ModuleOrchestrator::ModulesAnswering(int32_t command) {
  std::vector<ModuleId> ids;
  {
    std::lock_guard<std::recursive_mutex> lock(commandsMutex_);
    auto it = commands_.find(command);
    if (it != commands_.end()) ids = it->second;
  }
  std::vector<std::shared_ptr<internal::ModuleContainer>> modules;
  std::lock_guard<std::recursive_mutex> lock(modulesMutex_);
  for (ModuleId id : ids)
    if (auto it = modules_.find(id); it != modules_.end()) modules.push_back(it->second);
  return modules;
}

bool ModuleOrchestrator::CallableWithJsonData(int32_t command) {
  if (command == ePC_SetLogON || command == ePC_SetLogOFF || command == ePC_SetLogSession) return true;
  // The host functions of 200-202, and the modules' start and release,
  // which reach every module with the list and the text (the processing
  // manager's start-up, resource update and release make them without a
  // host request's data).
  if (command == ePC_ModulesInit || command == ePC_ModulesFree) return false;
  for (int32_t c : kGlobalCommands)
    if (c == command) return false;
  const auto modules = ModulesAnswering(command);
  for (const auto& container : modules)
    if (!container->module->CallableWithJsonData(command)) return false;
  return !modules.empty();
}

namespace {
// Whether the last Call that returned on this thread ended with a module
// that threw, or with no module answering a command some module registered:
// its 1 is then no answer of the command's, whatever the modules declare.
thread_local bool t_lastCallUnanswered = false;
}  // namespace

moduleprocessgl::CommandAnswer ModuleOrchestrator::AnswerOf(int32_t command, int result, bool madeOutput) {
  using moduleprocessgl::CommandAnswer;
  if (t_lastCallUnanswered) return CommandAnswer::Failed;
  const auto modules = ModulesAnswering(command);
  // The framework's own commands (203, 204, 207) answer 0 when done.
  if (modules.empty()) return result == 0 ? CommandAnswer::Done : CommandAnswer::Failed;
  // The answer came from one of them: the reading holds only when every
  // module answering the command reads the code alike.
  const CommandAnswer first = modules.front()->module->AnswerOf(command, result, madeOutput);
  for (const auto& container : modules)
    if (container->module->AnswerOf(command, result, madeOutput) != first) return CommandAnswer::Failed;
  return first;
}

bool isModuleCommandAvailable(int32_t command) { return ModuleOrchestrator::Instance().IsCommandAvailable(command); }

int ModuleOrchestrator::CallGlobal(int command, const void* firstArgument) {
  switch (command) {
    case ePC_SetLogFunction:
      logger_->log(kGlobalTag, lvl::Info, "Called global ePC_SetLogFunction");
      return 0;
    case ePC_SetNotifyFunction:
      logger_->log(kGlobalTag, lvl::Info, "Called global ePC_SetNotifyFunction");
      return 0;
    case ePC_SetFilePathFunction:
      SetFilePathFunction(reinterpret_cast<FilePathFunction>(const_cast<void*>(firstArgument)));
      logger_->log("tavrinconfig", lvl::Info, "setPathFunc = {}", firstArgument);
      logger_->log(kGlobalTag, lvl::Info, "Called global ePC_SetFilePathFunction");
      return 0;
    case ePC_SetLogON:
      logger_->set_explicitly(true);
      logger_->log(kGlobalTag, lvl::Info, "Called global ePC_SetLogON");
      return 0;
    case ePC_SetLogOFF:
      logger_->log(kGlobalTag, lvl::Info, "Called global ePC_SetLogOFF");
      logger_->set_explicitly(false);
      return 0;
    case ePC_SetLogSession: {
      auto writer = common::log::get_buffered_writer();
      writer->enabled = true;
      logger_->add_writer(writer);
      logger_->log(kGlobalTag, lvl::Info, "Called global ePC_SetLogSession");
      return 0;
    }
    default:
      return 1;
  }
}

bool ModuleOrchestrator::RefusesRequestData(int command) {
  using common::threads::RequestScope;
  // Outside a host's request every call goes through. Inside one, a command
  // that may take the request's data goes through, and so does the command
  // the request admitted itself; every other call only when its caller
  // declared what it hands on. A caller that says nothing is refused,
  // whatever it hands on (the request's list, a copy of it, a text written
  // from its text, no data at all): the refusal does not hang on the
  // forwarder remembering to mark what it made of the request's data.
  if (!RequestScope::Active()) return false;
  if (RequestScope::TakeAdmitted(command) || CallableWithJsonData(command) || RequestScope::Declared(command))
    return false;
  // A command that nothing answers reaches nobody: its caller gets the
  // usual answer.
  bool framework = command == ePC_ModulesInit || command == ePC_ModulesFree;
  for (int32_t c : kGlobalCommands) framework = framework || c == command;
  if (!framework && ModulesAnswering(command).empty()) return false;
  logger_->log(kGlobalTag, lvl::Error,
               "command {} refused: reached within the host's request by a caller that did not declare what it "
               "hands on",
               command);
  return true;
}

int ModuleOrchestrator::Call(int command, const TResultContainerList* input, const char* json,
                             TResultContainerList** output, char** outputText) {
  // The request's door checks the command it names; this checks every
  // command reached while it runs, on whatever thread and however deep.
  t_lastCallUnanswered = false;
  if (RefusesRequestData(command)) return kRefusedForRequest;
  // The caller's word covers its own calls, not those of the modules it
  // calls: they declare their own.
  const common::threads::RequestScope::Callee callee;
  int result = CallGlobal(command, input);
  if (result != 1) return result;

  if (command == ePC_ModulesInit && !initializer_.Empty()) initializer_.RunAndWait(input, json);
  // A release must not overlap a run that another thread started.
  if (command == ePC_ModulesFree) initializer_.WaitIdle();

  const std::vector<ModuleId> ids = GetModulesForCommand(command);
  logger_->log(debugger_->tag, lvl::Debug, "Call {}, modules number: {:0x}", command, ids.size());

  // Results in call order; a module called twice keeps its last answer.
  std::vector<std::pair<ModuleId, int>> results;
  // A module that throws answers 1 to its in-library callers, as it always
  // did; the call is remembered as unanswered for AnswerOf.
  bool threw = false;
  for (ModuleId id : ids) {
    int moduleResult = 1;
    std::shared_ptr<internal::ModuleContainer> container = GetContainer(id).lock();
    if (!container) {
      logger_->log(debugger_->tag, lvl::Warning,
                   "Call module {:0x} failed: module object not exists (previously removed?)", id);
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
      moduleResult = container->Call(command, input, json, output, outputText);
    } catch (const std::exception& e) {
      logger_->log(debugger_->tag, lvl::Error, "Exception on module '{}' with call {}: {}", container->name,
                   command, e.what());
      moduleResult = 1;
      threw = true;
    } catch (...) {
      logger_->log(debugger_->tag, lvl::Error, "Exception on module '{}' with call {}: {}", container->name,
                   command, "unknown exception");
      moduleResult = 1;
      threw = true;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    logger_->log(debugger_->tag, lvl::Debug, "Called command {} in module '{}' with result {} ({})", command,
                 container->name, moduleResult, elapsed);
    auto it = std::find_if(results.begin(), results.end(), [id](const auto& r) { return r.first == id; });
    if (it != results.end()) {
      it->second = moduleResult;
    } else {
      results.emplace_back(id, moduleResult);
    }
  }
  for (const auto& [id, r] : results) {
    if (r != 1) {
      result = r;
      break;
    }
  }
  onCommandCalled.emit(command, result);
  // Set last: the commands the modules called on this thread while they ran
  // set it for themselves before.
  t_lastCallUnanswered = threw || (!ids.empty() && results.empty());
  return result;
}

void ModuleOrchestrator::CheckAfterCommand(int32_t command, int32_t /*result*/) {
  if (command != ePC_ModulesFree) return;
  ClearResourceArchiveCache();
  const std::vector<std::string> names = LiveNetworkNames();
  if (names.empty()) return;
  logger_->log(debugger_->tag, lvl::FatalError, "Not all NN freed after call ModulesFree:");
  for (const auto& name : names) logger_->log(debugger_->tag, lvl::FatalError, "    - '{}'", name);
}

int CallModuleCommand(int command, const TResultContainerList* input, const char* json,
                      TResultContainerList** output, char** outputText) {
  return ModuleOrchestrator::Instance().Call(command, input, json, output, outputText);
}

int ModuleOrchestrator::CallWithOwnData(int command, const TResultContainerList* input, const char* json,
                                        TResultContainerList** output, char** outputText) {
  const common::threads::RequestScope::Declare own{common::threads::RequestScope::Declare::OwnData{}};
  return Call(command, input, json, output, outputText);
}

int LibraryProcessCommand(int command, const TResultContainerList* input, const char* json,
                          TResultContainerList** output, char** outputText) {
  if (command >= 12201 && command <= 12299) return 1;
  try {
    return ModuleOrchestrator::Instance().Call(command, input, json, output, outputText);
  } catch (...) {
    return 1;
  }
}

bool LibraryCommandSupported(int command) {
  try {
    return ModuleOrchestrator::Instance().IsCommandAvailable(command);
  } catch (...) {
    return false;
  }
}

std::shared_ptr<internal::ModuleContainer> ModuleOrchestrator::FindContainerByName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(modulesMutex_);
  for (const auto& [id, container] : modules_)
    if (container && container->name == name) return container;
  return nullptr;
}

}  // namespace common::modularity
