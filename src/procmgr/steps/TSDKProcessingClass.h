// The base of the default scenario's processing steps: the status every step
// reports to the per-frame pipeline and the common way a step calls its
// module.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "procmgr/ProcessParams.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace processmanagerdefault {

class IModuleStatus {
 public:
  virtual int getStepType() const = 0;
  virtual bool isInitialized() const = 0;
  virtual bool isProcessed() const = 0;
  virtual bool isDone() const = 0;
  virtual bool isPageDone() const = 0;
  virtual void setDone(bool done) = 0;
  virtual ~IModuleStatus() = default;
  virtual bool init(const TResultContainerList* input, const char* json) = 0;
  virtual void clearResult() = 0;
  virtual void free() = 0;
  virtual void reset() = 0;
  virtual void startNewPage() = 0;
  virtual void startNewDocument() = 0;
  virtual bool isFinished(const ProcessParams& params) const = 0;
  virtual bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const = 0;
};

class IModuleRequirements {
 public:
  virtual std::vector<uint32_t> getRequiredLights() const = 0;
  virtual bool hasOptionalRequirements() const = 0;

 protected:
  ~IModuleRequirements() = default;
};

class TSDKProcessingClass : public IModuleStatus, public IModuleRequirements {
 public:
  TSDKProcessingClass() = default;
  ~TSDKProcessingClass() override;
  TSDKProcessingClass(const TSDKProcessingClass&) = delete;
  TSDKProcessingClass& operator=(const TSDKProcessingClass&) = delete;

  int getStepType() const override { return 0; }
  bool isInitialized() const override { return initialized_; }
  bool isProcessed() const override { return done_; }
  bool isDone() const override { return done_; }
  bool isPageDone() const override { return done_; }
  void setDone(bool done) override { done_ = done; }
  void clearResult() override;
  void free() override;
  void reset() override;
  void startNewPage() override;
  void startNewDocument() override;

  std::vector<uint32_t> getRequiredLights() const override { return {6}; }
  bool hasOptionalRequirements() const override { return false; }

  // Calls the module command through the library's orchestrator and adds
  // owned copies of the returned containers to `output`. An empty `json` is
  // passed as null. Returns (and keeps) the module's code; 1 while the call
  // runs and when no module answers.
  int Process(int32_t command, const TResultContainerList* input, common::container::RclHolder& output,
              const std::string& json);
  // Done and page done cleared; initialised and found kept.
  void clearDoneFlags();
  // Sets the page-done flag (read by the classes whose isPageDone answers it).
  void setPageDone(bool pageDone) { pageDone_ = pageDone; }

  void setPageHolder(common::container::RclHolder* holder) { pageHolder_ = holder; }
  common::container::RclHolder* pageHolder() const { return pageHolder_; }
  void setRelatedSteps(std::vector<TSDKProcessingClass*> steps) { related_ = std::move(steps); }
  const std::vector<TSDKProcessingClass*>& relatedSteps() const { return related_; }
  bool isFound() const { return found_; }
  int32_t moduleResult() const { return moduleResult_; }

 protected:
  // True when the input has no usable container of the type: a null or empty
  // list, no container of it, or a first one without a buffer.
  static bool absentFromInput(const TResultContainerList* input, uint32_t resultType);
  // True when the page holder holds a container of the type.
  bool pageHolds(uint32_t resultType) const;

  std::vector<TSDKProcessingClass*> related_;
  // Read by the information query on the processing manager's worker while
  // the request thread initialises or frees the step.
  std::atomic<bool> initialized_{false};
  bool done_ = false;
  bool pageDone_ = false;
  bool found_ = false;
  int32_t moduleResult_ = 0;
  common::container::RclHolder* pageHolder_ = nullptr;
};

}  // namespace processmanagerdefault
