// Steps of the pre-process scenario read from JSON: what the main library
// runs on scanned pages before the main processing, and under which
// conditions. The steps come as the elements of the "preProcessScenario"
// array of the main library's settings; each element is read with
// JsonToPreProcessScenarioStep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

struct TPreProcessScenarioStep {
  bool uncropped = false;
  std::string docName;
  std::string docIDs;
  std::string docMrz;
  bool mrzPresent = false;
  std::vector<uint32_t> lightsOptional;
  std::vector<uint32_t> lightsRequired;
  std::vector<uint32_t> successResults;
  bool stopOnSuccess = false;
  bool moveBack = false;
};

// For a non-empty object, reads the members present into the step (the
// three lists are replaced, ill-typed elements count as 0); anything else
// leaves the step as it is.
void JsonToPreProcessScenarioStep(const rapidjson::Value& value, TPreProcessScenarioStep& step);

// Empties the list; then, for an object with at least one member whose
// member is an array, appends one value per element: the element when it is
// an unsigned 32-bit integer, else 0.
void ReadUInt32ListMember(const rapidjson::Value& object, std::string_view name, std::vector<uint32_t>& values);
