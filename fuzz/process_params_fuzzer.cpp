// Feeds arbitrary text to the readers of the process parameters a host sets
// with the process-parameters command: the nesting guard, the parse, the
// merge with the stored text, the depersonalisation rules, the
// pre-processing scenario steps and the request's processing parameters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "procmgr/DePersonalizeRules.h"
#include "procmgr/ProcessParams.h"
#include "results/json/json_depth.h"
#include "results/json/json_members.h"
#include "results/json/json_text.h"
#include "results/json/preprocess_step_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The command refuses deeper nesting before any parser recurses into it.
  if (!JsonTextNestingWithin(text)) return 0;
  ReadDePersonalizeRules(text);
  DePersonalizeRules();
  ProcessParams::fromText(text);
  rapidjson::Document document = ParseJsonText(text);
  if (document.HasParseError() || !document.IsObject()) return 0;
  const rapidjson::Value& scenario = JsonMemberOrNull(document, "preProcessScenario");
  if (scenario.IsArray())
    for (const rapidjson::Value& element : scenario.GetArray()) {
      TPreProcessScenarioStep step;
      JsonToPreProcessScenarioStep(element, step);
    }
  const std::string stored = R"({"processParam":{"scenario":"FullProcess","log":false},"processParameters":{}})";
  MergeJsonObjectTexts(stored, text);
  MergeJsonObjectTexts(text, stored);
  ReadDePersonalizeRules(R"({"dePersonalize": []})");  // nothing kept for the next input
  return 0;
}
