// The mobile driving-licence reader module: engage the holder's device
// (15300) and retrieve its data (15301), keeping the engagement between
// the two commands.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "common/log/function_scope.h"
#include "mdlr/MdlEngagement.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace mdlr {

class MDLReaderProcess : public moduleprocessgl::IProcessFunction {
 public:
  MDLReaderProcess();
  ~MDLReaderProcess() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  int cmdInit();
  int cmdFree();
  int cmdEngageDevice(const char* json, char** outputText);
  int cmdRetrieveData(const char* json, TResultContainerList** output, char** outputText);

  const DeviceEngagementData* engagement() const { return engagement_.get(); }

 private:
  // Callers of the JSON route may overlap: one command at a time.
  std::mutex mutex_;
  std::unique_ptr<DeviceEngagementData> engagement_;
  std::string outputText_;
  common::container::RclHolder holder_;
};

}  // namespace mdlr
