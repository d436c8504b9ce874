// The imaging module: loads images named in a JSON request or handed in as
// encoded bytes (module command 13101) and saves the raw images of the input
// list to a file or a new folder (13102).
//
// Request: {"imaging": {"filePath", "dirPath", "samplePath", "files":
// [{"path", "light", "page"}], "format", "quality"}}. Paths are read and
// written as given, but only regular files and folders are read, and a path
// written to may not climb out with ".." nor be a link.
#pragma once

#include <memory>
#include <mutex>

#include "modularity/ModuleProcessFunction.h"

namespace common::container {
class RclHolder;
}

namespace imaging {

class Imaging : public moduleprocessgl::IProcessFunction {
 public:
  Imaging();
  ~Imaging() override;

  // 13101: 2 without an output address, or without a request object and an
  // input list; 0 otherwise (2 when a named file or folder gave nothing).
  // 13102: 2 without a request object or an input list, else 0.
  // 205, 206 and every other code: 0.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

 private:
  std::shared_ptr<common::container::RclHolder> holder_;
  std::mutex loadLock_;  // two loads would share the output holder
};

}  // namespace imaging
