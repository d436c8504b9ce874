// The base of every functional-library wrapper. A wrapper binds its library
// either in process (the module is compiled into the main library and
// reached through the module orchestrator) or as a library file loaded by
// name and entered through its "processgl" export. Activation sends the
// reader-connected query (200), the file-path resolver (202), the parameter
// commands, then the initialisation commands with the stored processing
// parameters (or 205 for a library file without initialisation commands of
// its own); freeing sends the free commands (or 206 for such a file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/dll/library.h"
#include "results/result_container.h"

namespace lumtar {

// The answer of module command 200's callback: 1 when the main object has
// no current reader or that reader has a device handle, else 0.
void QueryReaderConnected(void* context, int32_t* connected);

// Writes the path of the newest copy of `name` among the installation,
// application-data, update and library folders (only folders the library
// loader trusts) into `buffer`, zero-terminated, truncated to `length`
// bytes; an empty text for a null name or when no copy is found. A library
// file ("libX.so", "libX.so.1") is looked for only in the installation and
// library folders, as the main library's own libraries are: the modules
// load what this answers.
void ResolveModuleFilePath(const char* name, char* buffer, size_t length);
// The two-argument form handed to libraries with command 202; the buffer
// size is the one agreed with them (kModuleFilePathBufferSize).
inline constexpr size_t kModuleFilePathBufferSize = 1024;
void ResolveModuleFilePathCallback(const char* name, char* buffer);

class TSDKProcessingClass {
 public:
  using ProcessFunction = int (*)(int command, const TResultContainerList* input, const char* json,
                                  TResultContainerList** output, char** outputText);

  TSDKProcessingClass() = default;
  virtual ~TSDKProcessingClass();
  TSDKProcessingClass(const TSDKProcessingClass&) = delete;
  TSDKProcessingClass& operator=(const TSDKProcessingClass&) = delete;

  // True when statically linked, else when the library file path names an
  // existing file that is not a folder.
  virtual bool IsAvailable() const;
  // Frees the wrapper, takes the name and resolves "<name>.dll" to the
  // newest trusted copy of the library file; the available flag follows.
  virtual void SetName(const std::string& name);
  // Binds and activates; true when active afterwards.
  virtual bool Init();
  // With `unload` on an active wrapper: sends the free commands and, for a
  // library file, releases it. Anything else changes nothing.
  virtual void Free(bool unload = true);
  // Forgets the per-document results; nothing in the base.
  virtual void ResetResults() {}

  // The activation sequence; the last module result (1 without a process
  // function).
  int32_t Activate();
  // When active, true; otherwise Init, and Free(true) when that fails.
  bool PlainInit();

  // Set by the creator of each wrapper.
  void SetStaticallyLinked(bool on) { staticallyLinked_ = on; }
  void SetInitCommands(std::vector<uint32_t> commands) { initCommands_ = std::move(commands); }
  void SetFreeCommands(std::vector<uint32_t> commands) { freeCommands_ = std::move(commands); }
  void AddParameterCommand(uint32_t command, std::string parameters) {
    parameterCommands_.emplace_back(command, std::move(parameters));
  }

  const std::string& Name() const { return name_; }
  const std::string& FilePath() const { return filePath_; }
  bool IsStaticallyLinked() const { return staticallyLinked_; }
  bool Available() const { return available_; }
  bool IsActive() const { return active_; }
  bool HasProcessFunction() const { return processFunction_ != nullptr; }

  // The library's process function; 1 while none is bound.
  int Process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText);
  // Sends a module command with one value in the place of the input list.
  int ProcessValue(int command, intptr_t value);

 protected:
  // The wrapper's own state dropped when it is freed.
  virtual void ForgetState() {}
  dll_helper::library& Library() { return library_; }

  ProcessFunction processFunction_ = nullptr;
  std::string name_;
  std::string filePath_;
  bool staticallyLinked_ = false;
  std::vector<uint32_t> initCommands_;
  std::vector<uint32_t> freeCommands_;
  std::vector<std::pair<uint32_t, std::string>> parameterCommands_;
  dll_helper::library library_;
  bool available_ = false;
  bool active_ = false;
};

}  // namespace lumtar
