// The lexical-analysis module: gathers the text fields of every source (MRZ,
// visual zone, barcodes, magnetic stripe, chip), checks them by the rules of
// "Lex.json" and hands back the verified field list.
//
// Results: 0 done, 1 not handled, 2 nothing collected (also a run that
// failed inside), 3 "Lex.json" unreadable, 26 a command whose work the module
// does not offer yet, -18100 not initialised, -18101 a required input or
// output is missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"
#include "lex/LexPipeline.h"
#include "modularity/ModuleProcessFunction.h"

namespace lexresult {
inline constexpr int32_t kDone = 0;
inline constexpr int32_t kNotHandled = 1;
inline constexpr int32_t kNothingCollected = 2;
inline constexpr int32_t kConfigurationUnreadable = 3;
inline constexpr int32_t kNotAvailable = 26;
inline constexpr int32_t kNotInitialised = -18100;
inline constexpr int32_t kMissingInput = -18101;
}  // namespace lexresult

class CLex : public moduleprocessgl::IProcessFunction {
 public:
  CLex();
  ~CLex() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  bool isInit() const { return initialised_; }
  LexDataMT& data();
  LexDataJson& config();
  // The working list of the last run (until the next run or 206).
  const LexFieldList& lastWorkingList() const { return workingList_; }
  // Replaces the run's steps (tests watch the order with it).
  void setPipeline(std::unique_ptr<LexPipeline> pipeline);
  LexPipeline& pipeline() { return *pipeline_; }

  // Command 205/650: 0 done (or already), 3 "Lex.json" unreadable.
  int32_t init(const TResultContainerList* input);
  // One run over the containers; 0, -18100, -18101; the verified list or
  // null goes to `verified`.
  int32_t runProcess(const TResultContainerList* input, LexFieldList& list, TListVerifiedFields** verified);

  LexVirtualFieldTable virtualFields;
  std::string m_initfileLexJson;

 private:
  int processCommand(int command, const TResultContainerList* input, const std::string& json,
                     TResultContainerList** output, char** outputText);
  int runCommand(int command, const TResultContainerList* input, TResultContainerList** output, char** outputText);
  int loadSubFields(const std::string& json);
  void reset();

  bool initialised_ = false;
  std::shared_ptr<LexDataMT> data_;
  std::shared_ptr<LexDataJson> config_;
  std::unique_ptr<LexPipeline> pipeline_;
  LexFieldList workingList_;
};

namespace Lex {
// The user's date format with ASCII punctuation trimmed from both ends.
std::string trimDateFormat(const std::string& format);
// The merge of the source containers into the working list. Returns 0.
int32_t mergeFieldsFromContainer(CLex& module, const TResultContainerList* input, LexFieldList& list,
                                 Json::Value& documentParameters, common::container::RclHolder& holder);
// The document parameters of the run. Returns 0.
int32_t readDocumentParameters(common::container::RclHolder& holder, LexDataJson& config, LexDataMT& data,
                               Json::Value& documentParameters);
}  // namespace Lex
