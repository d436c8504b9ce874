// The callback provider of the data-transfer module: every HTTP request goes
// to the host's callback object.
#pragma once

#include <memory>

#include "datatransfer/DataTransferCallback.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace datatransfer::internet {

class DataTransferInternet : public moduleprocessgl::IProcessFunction {
 public:
  // `output` holds the answers handed out; the module passes the one it
  // keeps, so that an answer outlives a provider replaced meanwhile. A new
  // holder is made on first use without one.
  explicit DataTransferInternet(std::shared_ptr<IDataTransferCallback> callback,
                                std::shared_ptr<common::container::RclHolder> output = nullptr);
  ~DataTransferInternet() override;

  // One HTTP request through the callback (the command code is not looked
  // at): 0 when the response's code is 0, with the answer body as one
  // byte-array container when it is not empty; 1 otherwise.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

 private:
  std::shared_ptr<IDataTransferCallback> callback_;
  std::shared_ptr<common::container::RclHolder> output_;
};

}  // namespace datatransfer::internet
