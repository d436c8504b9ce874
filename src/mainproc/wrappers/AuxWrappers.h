// The watch-list database wrapper, the barcode scanner wrapper and the
// depersonaliser, which applies the host's depersonalisation rules to the
// stored results and page images in process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mainproc/wrappers/SDKProcessingClass.h"
#include "results/json/depersonalize_rule_json.h"
#include "results/result_container.h"

// The watch-list database library "dbBlacklist", bound by its two entry
// points instead of processgl; no activation commands.
class TBlackistCheck : public lumtar::TSDKProcessingClass {
 public:
  using InitFunction = int32_t (*)(const char* settings);
  using CountFunction = TResultContainer* (*)(TResultContainer* lexical);

  ~TBlackistCheck() override;
  bool Init() override;
  void Free(bool unload = true) override;
  // Readies the database once ("dbBlacklist.json" as settings), checks the
  // stored lexical result and stores the answer; the first stored
  // database-check container (type 28) or null.
  TResultContainer* Check();

  InitFunction init = nullptr;
  CountFunction getCountByLastName = nullptr;
};

// True once the watch-list database accepted its settings; never cleared.
bool BlacklistDatabaseReady();
// Tests only: forgets that the database was readied.
void ResetBlacklistDatabaseReadyForTesting();

// The barcode scanner module (commands 15700-15705).
class TCinoBarcodeReader : public lumtar::TSDKProcessingClass {
 public:
  // The data callback handed to the module with 15703.
  using DataCallback = void (*)(const uint8_t* bytes, uint32_t length);

  bool Init() override;
  // Queues the "CINOReader" settings (15702 at the next activation).
  void QueueSettings(std::string compactJson);
  const std::string& QueuedSettings() const { return queuedSettings_; }

 private:
  std::string queuedSettings_;
};

// Queues the scanner settings of the "CINOReader" member when it is an
// object (given as compact JSON text of the whole configuration).
void ApplyCinoReaderSettings(const std::string& configurationJson);
// The scanner read these bytes: converts and analyses them and hands the
// results to the host.
void CinoBarcodeReceived(const uint8_t* bytes, uint32_t length);

// Applies the depersonalisation rules in process. It binds no library: it
// is never named and never "available", yet its rules always run.
class TDePersonalizer : public lumtar::TSDKProcessingClass {
 public:
  ~TDePersonalizer() override;
  // Takes the current rules of the process parameters.
  void LoadRules();
  void SetRules(std::vector<TDePersonalizeRule> rules) { rules_ = std::move(rules); }
  const std::vector<TDePersonalizeRule>& Rules() const { return rules_; }
  // True when the process parameters set rules (read afresh).
  bool HasRules();
  // Hides personal data in the stored results, the image results and the
  // current reader's page images, under the result-list mutex.
  void Apply();

 private:
  std::vector<TDePersonalizeRule> rules_;
};
