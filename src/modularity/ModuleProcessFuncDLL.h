// A module library loaded by name, seen through the module command
// interface: `process` forwards to the library's exported "processgl" and
// `isCommandSupported` to its "isCommandSupported". Both exports are
// optional: without "processgl" every command answers -1, without
// "isCommandSupported" no command is supported.
#pragma once

#include <string>

#include "common/dll/library.h"
#include "modularity/ModuleProcessFunction.h"

namespace moduleprocessgl {

class ModuleProcessFuncDLL : public IProcessFunction {
 public:
  // The exports are bound whenever the library loads.
  ModuleProcessFuncDLL();
  // Sends 206 with every other argument null, then unloads the library.
  ~ModuleProcessFuncDLL() override;

  // Names the library (unloading a library named before when the name
  // differs), loads it and binds its exports; the loader's result code.
  dll_helper::result_code Load(const std::u16string& fileName);

  int process(int command, const TResultContainerList* input, const char* json,
              TResultContainerList** output, char** outputText) override;
  virtual int isCommandSupported(int command);

  bool IsBound() const { return processgl_ != nullptr; }
  dll_helper::library& Library() { return library_; }

 private:
  dll_helper::library library_;
  dll_helper::symbols symbols_;
  ProcessGlFunction processgl_ = nullptr;
  IsCommandSupportedFunction isCommandSupported_ = nullptr;
};

}  // namespace moduleprocessgl
