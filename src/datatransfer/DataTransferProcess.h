// The data-transfer module: every HTTP request of the main library (command
// 12900) goes to its exchangeable HTTP provider, the libcurl transport from
// the start or the host's callback; it also owns the Bluetooth LE transport
// that the mobile driving-licence reader takes from the registered instance.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/log/function_scope.h"
#include "datatransfer/DataTransferCallback.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace datatransfer {

namespace bluetooth {
class IDataTransferBluetooth;
}

class DataTransferProcess : public moduleprocessgl::IProcessFunction {
 public:
  DataTransferProcess();
  ~DataTransferProcess() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Installs (or, with null, removes) the host's callback. The callback
  // provider, queries (12903) and conversions (12904) need one; a provider
  // already made keeps the callback it was made with.
  void SetCallback(std::shared_ptr<IDataTransferCallback> callback);

  // The Bluetooth LE transport, for the reader's Bluetooth retrieval.
  bluetooth::IDataTransferBluetooth& Bluetooth();
  // Replaces the Bluetooth LE transport (tests and benchmarks run the
  // in-process loopback stack); null keeps the current one.
  void SetBluetooth(std::unique_ptr<bluetooth::IDataTransferBluetooth> transport);

  // The provider that the next request goes to.
  std::shared_ptr<moduleprocessgl::IProcessFunction> Provider() const;

 private:
  int Init(const char* json, common::log::function_scope& fs);
  int Query(TResultContainerList** output);
  int ConvertFromWlt(const char* json, char** outputText, common::log::function_scope& fs);

  std::shared_ptr<Response> response_;
  std::string queryText_;  // the query answer as a terminated text
  std::shared_ptr<IDataTransferCallback> Callback() const;
  void SetProvider(std::shared_ptr<moduleprocessgl::IProcessFunction> provider);

  // The provider and the callback are swapped whole while other threads may
  // be sending requests: each request holds its own reference to the
  // provider it started on. The lock guards the two references only.
  mutable std::mutex slots_;
  std::shared_ptr<IDataTransferCallback> callback_;
  std::unique_ptr<bluetooth::IDataTransferBluetooth> bluetooth_;
  std::shared_ptr<moduleprocessgl::IProcessFunction> provider_;
  common::container::RclHolder resources_;
  // The callback providers' answers: kept by the module, so that a caller's
  // answer stays valid when a 205 or 12902 replaces the provider.
  std::shared_ptr<common::container::RclHolder> callbackOutput_ = std::make_shared<common::container::RclHolder>();
};

}  // namespace datatransfer
