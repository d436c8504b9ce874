// The in-library chip module: the chip interface reached through the module
// framework by command code (12501-12528 and the framework's 203-206) with
// JSON parameters and result-container lists.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

class CRFID : public moduleprocessgl::IProcessFunction {
 public:
  CRFID();
  ~CRFID() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Fills the options ("RFIDTEST_OPTIONS") from the request and the
  // document's other results; the amendments of the deviation table with
  // "applyAmendments" or a reparse. The text is rewritten only when
  // something changed.
  static void prepareScenarioOptions(std::string& json, const TResultContainerList* input, bool reparse);
  // Whether the options changed.
  static bool completeAccessData(nlohmann::json& options, const TResultContainerList* input);
  // A 90-character MRZ from "DocumentNumber", "DateOfBirth" and
  // "DateOfExpiry"; empty when a field is missing or not MRZ text.
  static std::string generateMrzFromFields(const nlohmann::json& options);
  // 0 when every key of the settings was applied, 2 without settings,
  // else the code of the last key that failed.
  static int setOptions(const std::string& json);
  static uint32_t applyOptionByCommand(const nlohmann::json& value, uint32_t command);
  // Command 12528: sends the raw exchange record's command to the card in
  // the current reader (connecting the first reader's card when no card
  // session is open) and fills its response, status word and length.
  static uint32_t sendPrivateData(const TResultContainerList* input);
  // The options as the log shows them: keys, passwords, PINs, personal
  // data of the key and the signing parameters replaced by "***".
  static std::string redactedOptions(const nlohmann::json& options);

  // The session of the last reading as stored data: 0, or 2 without a
  // session in the binary results.
  int saveSessionData(std::vector<uint8_t>& data);
  void collectResults();

 private:
  bool logOn_ = false;
  bool xmlResults_ = false;
  common::container::RclHolder output_;
  std::vector<uint8_t> sessionData_;
};
