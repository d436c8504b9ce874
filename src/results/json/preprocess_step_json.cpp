// Pre-process scenario steps from JSON.
#include "results/json/preprocess_step_json.h"

#include "results/json/json_fields.h"

using namespace results::json;

void ReadUInt32ListMember(const Value& object, std::string_view name, std::vector<uint32_t>& values) {
  ReadUInt32VectorMember(object, name, values);
}

void JsonToPreProcessScenarioStep(const Value& value, TPreProcessScenarioStep& step) {
  if (!IsFilledObject(value)) return;
  ReadFlag(value, "uncropped", step.uncropped);
  ReadFlag(value, "mrzPresent", step.mrzPresent);
  ReadStringMember(value, "docName", step.docName);
  ReadStringMember(value, "docIDs", step.docIDs);
  ReadStringMember(value, "docMrz", step.docMrz);
  ReadUInt32ListMember(value, "lightsOptional", step.lightsOptional);
  ReadUInt32ListMember(value, "lightsRequired", step.lightsRequired);
  ReadUInt32ListMember(value, "successResults", step.successResults);
  ReadFlag(value, "stopOnSuccess", step.stopOnSuccess);
  ReadFlag(value, "moveBack", step.moveBack);
}
