// The security-pattern module: checks a document's printed and luminescent
// security patterns against references taught per document type, and keeps
// those references. Row 36 of the built-in module table; the engine is
// created on the first command and lives as long as the module.
#pragma once

#include <memory>

#include "modularity/ModuleProcessFunction.h"

namespace patterns {

class CPatterns;

class PatternsTh : public moduleprocessgl::IProcessFunction {
 public:
  PatternsTh();
  ~PatternsTh() override;

  // `input` is a result-container list for the image commands and a
  // PatternDataRecord for the data commands; `output` receives a list owned
  // by the engine, or carries TeachMode's value. `outputText` is not written.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // The engine, null before the first command.
  std::shared_ptr<CPatterns> engine() const { return engine_; }

 private:
  std::shared_ptr<CPatterns> engine_;
};

}  // namespace patterns
