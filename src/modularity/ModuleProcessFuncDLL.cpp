#include "modularity/ModuleProcessFuncDLL.h"

namespace moduleprocessgl {

ModuleProcessFuncDLL::ModuleProcessFuncDLL() {
  symbols_.add(processgl_, "processgl", true).add(isCommandSupported_, "isCommandSupported", true);
  library_.loaded.connect([this] { symbols_.bind(library_); });
}

ModuleProcessFuncDLL::~ModuleProcessFuncDLL() {
  if (processgl_) processgl_(ePC_ModulesFree, nullptr, nullptr, nullptr, nullptr);
  library_.unload();
}

dll_helper::result_code ModuleProcessFuncDLL::Load(const std::u16string& fileName) {
  if (library_.file_name() != fileName) {
    library_.unload();
    library_.set_file_name(fileName);
  }
  return library_.load();
}

int ModuleProcessFuncDLL::process(int command, const TResultContainerList* input, const char* json,
                                  TResultContainerList** output, char** outputText) {
  return processgl_ ? processgl_(command, input, json, output, outputText) : -1;
}

int ModuleProcessFuncDLL::isCommandSupported(int command) {
  return isCommandSupported_ ? isCommandSupported_(command) : 0;
}

}  // namespace moduleprocessgl
