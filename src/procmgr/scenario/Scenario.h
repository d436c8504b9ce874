// The processing scenarios: names, captions, descriptions, the flag word a
// scenario stands for, and the rewrites some scenarios make of a request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "procmgr/ProcessParams.h"

namespace scenario {

inline constexpr int32_t kScenarioCount = 28;

// 0 when the name (case-sensitive) is not a scenario's.
int32_t getScenarioId(const std::string& name);
// Empty for 0 and unknown identifiers.
std::string getScenarioName(int32_t id);
std::string getScenarioDescription(int32_t id);
// "Test scenario" for identifiers without a caption of their own.
std::string getScenarioCaption(int32_t id);
// The scenario named by the request's "processParam"."scenario"; 0 without one.
int32_t getRequestScenario(const Json::Value& request);
// "scenarioOriginal" when it names a scenario, else the request scenario.
int32_t getRequestOriginalScenario(const Json::Value& request);
// Replaces the flag word of `params` by the one of the scenario.
void setScenarioFlags(int32_t id, ProcessParams& params, int32_t originalId);
// The scenario of the parsed parameters' name; when it is one, its flag
// word (setScenarioFlags) with the request's original scenario. 0 when the
// name is no scenario's (the word is left as parsed).
int32_t applyRequestScenario(const Json::Value& request, ProcessParams& params);
// The scenario a flag word stands for; 0 when none (or not extended mode).
int32_t getScenarioFromFlags(const ProcessParams& params);
// The scenarios whose result is the MRZ.
std::vector<int32_t> getMrzScenarios();
// The bank-card scenario processed as visual OCR of the card's two sides.
void rewriteCreditCardRequest(int32_t command, Json::Value& request, int32_t pageIndex);
// The fast national ID scenario of a single image run as the full process.
void rewriteId3RusRequest(int32_t command, Json::Value& request);

}  // namespace scenario
