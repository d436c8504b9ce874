// The library's registry and router of modules.
//
// Every module of a library registers here under its ID (the hash of its
// class's type) with the commands it answers. A call hands the command to
// every module that registered it, in registration order, on the caller's
// thread and without any orchestrator lock held, and combines their answers.
// The framework commands 200-204 and 207 are answered here and never reach a
// module; 205 first runs the asynchronous initialisation of the registered
// modules. Each shared library of the system holds its own orchestrator.
//
// Lock order: module map, command map, a notification's mutex, the
// debugger's name map, the logger.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "common/log/logger.h"
#include "common/types/signal.h"
#include "modularity/InitializerAsync.h"
#include "modularity/ModuleContainer.h"
#include "modularity/ModuleOrchestratorDebugger.h"
#include "modularity/ModuleProcessFunction.h"

namespace common::modularity {

// A readable form of a type's name.
std::string ReadableTypeName(const std::type_info& type);

class ModuleOrchestrator {
 public:
  using ModuleId = uint64_t;
  using Command = moduleprocessgl::eProcessGlCommands;

  // The library's orchestrator, made on first use and destroyed at unload.
  static ModuleOrchestrator& Instance();

  // A separate orchestrator; the library itself uses Instance only.
  ModuleOrchestrator();
  ~ModuleOrchestrator();
  ModuleOrchestrator(const ModuleOrchestrator&) = delete;
  ModuleOrchestrator& operator=(const ModuleOrchestrator&) = delete;

  // False, dropping `module`, when the ID is already registered.
  bool Register(std::shared_ptr<moduleprocessgl::IProcessFunction> module, ModuleId id,
                const char* name, std::vector<Command> dependencies);
  void Unregister(ModuleId id);
  void UnregisterAll();
  bool IsRegistered(ModuleId id);
  std::weak_ptr<moduleprocessgl::IProcessFunction> GetModule(ModuleId id);
  std::weak_ptr<internal::ModuleContainer> GetContainer(ModuleId id);
  // The first module registered under that name, or null.
  std::shared_ptr<internal::ModuleContainer> FindContainerByName(const std::string& name);
  // The modules of a command in registration order; empty, with a warning,
  // when none registered it.
  std::vector<ModuleId> GetModulesForCommand(int32_t command);
  // True for the framework commands and for commands some module answers.
  bool IsCommandAvailable(int32_t command);
  // True when a caller that hands on only what it read from a JSON text may
  // call the command: the framework's 203, 204 and 207, which read neither
  // pointer, and a module command that every module answering it declared
  // callable so. False for the framework's other commands, the modules'
  // start and release (205, 206) and a command no module answers.
  bool CallableWithJsonData(int32_t command);
  // How a caller whose only success is 0 (the host's custom request) reads
  // `result`, the answer of Call for the command (the first module answer
  // other than 1), and whether the command left a non-empty output list:
  // done, going on (a frame of a series taken, the series not finished) or
  // failed, as every module answering the command reads the code
  // (IProcessFunction::AnswerOf); failed where they read it apart. The
  // framework's commands, which no module answers, are done with 0. Failed,
  // whatever the code, when the last Call that returned on this thread
  // ended with a module that threw or with no module of the command left
  // to answer it (the code is then Call's 1, which may read as done).
  moduleprocessgl::CommandAnswer AnswerOf(int32_t command, int result, bool madeOutput);

  // While this thread works for a host's request (common/threads/
  // RequestScope.h), a call of a command that may not be called with such a
  // request's data (CallableWithJsonData) answers kRefusedForRequest and
  // reaches no module, unless the request admitted the command itself, the
  // caller declared what the call hands on (RequestScope::Declare) or no
  // module answers the command.
  int Call(int command, const TResultContainerList* input, const char* json,
           TResultContainerList** output, char** outputText);
  // Call with the caller's word that the list and the text hold only what
  // the library built, nothing of a host request's containers or text.
  int CallWithOwnData(int command, const TResultContainerList* input, const char* json,
                      TResultContainerList** output, char** outputText);
  // 0 for the framework commands it answers, 1 for every other command.
  // 202 stores its argument as the process-wide file-path function
  // (common/files/FilePathCallback.h).
  int CallGlobal(int command, const void* firstArgument);

  // Creates a module of class Module and registers it under its type's hash
  // and name. Returns the ID whether or not the registration was accepted.
  template <class Module>
  ModuleId RegisterModule(std::vector<Command> dependencies = {}) {
    auto module = std::make_shared<Module>();
    const ModuleId id = typeid(Module).hash_code();
    Register(std::move(module), id, ReadableTypeName(typeid(Module)).c_str(), std::move(dependencies));
    return id;
  }

  // The module registered under Module's ID when it is of class Module.
  template <class Module>
  std::weak_ptr<Module> GetTypedModule() {
    auto locked = GetModule(typeid(Module).hash_code()).lock();
    return std::dynamic_pointer_cast<Module>(locked);
  }

  // Takes Module out of the initialisation plan and unregisters it; nothing
  // when it is not registered. Sends the module no command.
  template <class Module>
  void UnregisterModule() {
    const ModuleId id = typeid(Module).hash_code();
    if (!IsRegistered(id)) return;
    initializer_.Remove(id);
    Unregister(id);
  }

  internal::InitializerAsync& Initializer() { return initializer_; }
  ModuleOrchestratorDebugger& Debugger() { return *debugger_; }

  common::type::signal<int32_t, ModuleId> onCommandRegistered;
  common::type::signal<int32_t> onCommandUnregistered;
  common::type::signal<int32_t> onUnregisteredCommandCall;
  common::type::signal<ModuleId, const std::string&> onModuleAdded;
  common::type::signal<ModuleId> onModuleRemoved;

 private:
  struct CommandHash {
    size_t operator()(int32_t command) const { return static_cast<size_t>(command); }
  };

  static constexpr int kRefusedForRequest = 12;
  // True when the call of `command` is so refused.
  bool RefusesRequestData(int command);
  // The registered modules that answer a command, in registration order;
  // no warning when none does.
  std::vector<std::shared_ptr<internal::ModuleContainer>> ModulesAnswering(int32_t command);
  // After 206: empties the resource-archive cache and reports networks that
  // are still loaded.
  void CheckAfterCommand(int32_t command, int32_t result);

  std::recursive_mutex modulesMutex_;
  std::unordered_map<ModuleId, std::shared_ptr<internal::ModuleContainer>> modules_;
  std::recursive_mutex commandsMutex_;
  std::unordered_map<int32_t, std::vector<ModuleId>, CommandHash> commands_;
  std::shared_ptr<common::log::logger> logger_;
  std::shared_ptr<ModuleOrchestratorDebugger> debugger_;
  internal::InitializerAsync initializer_;

 public:
  common::type::signal<int32_t, int32_t> onCommandCalled;
  static constexpr std::array<int32_t, 6> kGlobalCommands{200, 201, 202, 204, 203, 207};
};

// True for the six framework commands (no lock) and for every command some
// module of the library's orchestrator registered.
bool isModuleCommandAvailable(int32_t command);

// The main library's own process function: ModuleOrchestrator::Call on the
// library's orchestrator.
int CallModuleCommand(int command, const TResultContainerList* input, const char* json,
                      TResultContainerList** output, char** outputText);

// The `processgl` and `isCommandSupported` exports of a library whose
// modules live on its own orchestrator (not the main library): the main
// library's command block 12201-12299 answers 1 (not handled), and nothing
// thrown inside leaves the export (1, respectively false).
int LibraryProcessCommand(int command, const TResultContainerList* input, const char* json,
                          TResultContainerList** output, char** outputText);
bool LibraryCommandSupported(int command);

}  // namespace common::modularity
