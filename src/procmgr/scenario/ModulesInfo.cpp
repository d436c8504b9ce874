// Modules and scenarios information.
#include "procmgr/scenario/ModulesInfo.h"

#include <algorithm>

#include <json/json.h>

#include "common/log/function_scope.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/Scenario.h"
#include "procmgr/scenario/StepTypeNames.h"

namespace scenario {

// Builds the JSON answer that tells a client which scenarios can run with the initialised steps.
// getModulesAndScenariosInfo collects the step types, sends the ids of kRows through
// getReadyScenarios and turns each remaining row into an object with scenarioObject; a scenario
// without a row is not offered. Parts come from getScenarioParts with default-constructed
// parameters, so request options play no role. Required and alternative parts are pooled here, so
// being ready takes all alternatives, whereas finishing a document takes one.
std::vector<int> getAllParts(int32_t id) {
  const ScenarioParts parts = getScenarioParts(id, ProcessParams());
  std::vector<int> all = parts.required;
  all.insert(all.end(), parts.alternatives.begin(), parts.alternatives.end());
  return all;
}

// Keeps the order of `ids`. Scenario 6 has the parts 1, 4 and 2, so step types {1, 4} do not make
// it ready. An id without parts, such as 18, is ready even when no step is initialised.
std::vector<int32_t> getReadyScenarios(const std::vector<int32_t>& ids, const std::vector<int>& stepTypes) {
  std::vector<int32_t> ready;
  for (int32_t id : ids) {
    bool all = true;
    for (int part : getAllParts(id)) {
      all = all && std::find(stepTypes.begin(), stepTypes.end(), part) != stepTypes.end();
    }
    if (all) ready.push_back(id);
  }
  return ready;
}

}  // namespace scenario

namespace procmgrdefault::utils {
namespace {

struct FrameRow {
  int32_t id;
  // kRows fills these members by position. The four numbers share one type, as do the flags below,
  // so changing the order here without changing the table would swap values without a compile
  // error.
  float landscape, portrait, spreadLandscape, spreadPortrait;
  bool barcodeExt, faceExt, multiPageOff, series, uvTorch, manualCrop;
};

// The row order is the order of the scenarios in the answer. Ids must be unique, because the later
// lookup by id takes the first match.
const FrameRow kRows[] = {
    {1, 1.59f, 1.42f, 1.59f, 1.42f, false, false, true, true, false, false},
    {2, 1.59f, 1.42f, 1.59f, 1.42f, true, false, true, true, false, false},
    {3, 1.59f, 1.42f, 1.59f, 0.71f, false, true, false, true, false, true},
    {4, 1.59f, 1.42f, 1.59f, 0.71f, false, true, false, true, false, true},
    {5, 1.59f, 1.42f, 1.59f, 0.71f, false, true, false, true, false, true},
    {6, 1.59f, 1.42f, 1.59f, 1.42f, true, false, true, true, false, false},
    {7, 1.59f, 1.42f, 1.59f, 0.71f, false, true, true, true, false, true},
    {8, 1.59f, 1.42f, 1.59f, 0.71f, false, true, false, true, false, true},
    {9, 1.59f, 1.42f, 1.59f, 0.71f, false, true, false, true, false, true},
    {10, 1.59f, 1.42f, 1.59f, 0.71f, true, true, true, true, false, true},
    {11, 1.59f, 1.42f, 1.59f, 0.71f, false, true, false, true, false, true},
    {12, 1.59f, 1.59f, 1.59f, 1.59f, false, false, false, true, false, true},
    {13, 1.59f, 1.42f, 1.59f, 0.71f, true, true, false, true, false, true},
    {14, 1.42f, 1.42f, 1.42f, 1.42f, false, false, true, true, false, false},
    {15, 1.59f, 1.42f, 1.59f, 1.42f, true, false, false, true, true, false},
    {16, 1.59f, 1.42f, 1.59f, 1.42f, false, false, true, true, false, true},
    {17, 5.f, 5.f, 5.f, 5.f, false, false, true, true, false, false},
    {18, 0.f, 0.f, 0.f, 0.f, false, false, false, false, true, false},
    {25, 1.59f, 1.42f, 1.59f, 0.71f, true, true, false, true, false, true},
    {27, 1.59f, 1.42f, 1.59f, 1.42f, false, false, false, true, false, true},
    {28, 1.59f, 1.42f, 1.59f, 1.42f, false, false, false, true, false, true},
};

Json::Value scenarioObject(const FrameRow& row) {
  Json::Value object(Json::objectValue);
  object["name"] = scenario::getScenarioName(row.id);
  object["frameOrientation"] = 0;
  object["resolution"] = "1920x1080";
  // The float is widened to double when stored, so 1.59f becomes about 1.59000003 and does not
  // compare equal to the double 1.59.
  object["frameKWHLandscape"] = row.landscape;
  object["frameKWHPortrait"] = row.portrait;
  object["frameKWHDoublePageSpreadLandscape"] = row.spreadLandscape;
  object["frameKWHDoublePageSpreadPortrait"] = row.spreadPortrait;
  // Flags are written only when set, so an absent key means off. The first three are the number 1
  // and the others the boolean true; a reader that checks JSON types depends on this difference.
  if (row.barcodeExt) object["barcodeExt"] = 1;
  if (row.faceExt) object["faceExt"] = 1;
  if (row.multiPageOff) object["multiPageOff"] = 1;
  if (row.series) object["seriesProcessMode"] = true;
  if (row.uvTorch) object["UVTorch"] = true;
  if (row.manualCrop) object["manualCrop"] = true;
  const std::string description = scenario::getScenarioDescription(row.id);
  // Empty texts are left out, so a reader must expect "desc" and "caption" to be missing.
  if (!description.empty()) object["desc"] = description;
  const std::string caption = scenario::getScenarioCaption(row.id);
  if (!caption.empty()) object["caption"] = caption;
  return object;
}

}  // namespace

void getModulesAndScenariosInfo(std::string& dbListText, const scenario::StepList& steps, std::string& output,
                                std::vector<std::string>& names) {
  // Names left from an earlier call are dropped first, so the list describes only this answer.
  names.clear();
  TAVRIN_FUNCTION_SCOPE_NAMED("procmgrdefault::utils::getModulesAndScenariosInfo");
  std::vector<int> types;
  for (const auto& step : steps) {
    if (step && step->isInitialized()) types.push_back(step->getStepType());
  }
  std::vector<int32_t> candidates;
  for (const FrameRow& row : kRows) candidates.push_back(row.id);
  Json::Value answer(Json::objectValue);
  Json::Value& list = answer["scenario"] = Json::Value(Json::arrayValue);
  for (int32_t id : scenario::getReadyScenarios(candidates, types)) {
    // The result is dereferenced without comparing it to the end, which holds because each id was
    // taken from kRows itself.
    const FrameRow& row = *std::find_if(std::begin(kRows), std::end(kRows), [&](const FrameRow& r) { return r.id == id; });
    const std::string name = scenario::getScenarioName(id);
    fs_.log("ready for use: \"{}\"", name);
    Json::Value object = scenarioObject(row);
    // Relies on scenarioObject writing this key only for rows with the series flag. Scenario 18 is
    // the one row without it, so it can appear in the answer but not in `names`.
    if (object.isMember("seriesProcessMode")) names.push_back(name);
    list.append(object);
  }
  Json::Value& initialized = answer["initialized"] = Json::Value(Json::objectValue);
  for (const auto& step : steps) {
    if (!step || !step->isInitialized()) continue;
    const std::string name = getStepTypeName(step->getStepType());
    // Several steps of the same type share one key, and a type without a name is left out instead
    // of adding an empty key.
    if (!name.empty()) initialized[name] = true;
  }
  Json::Value& core = answer["coreInfo"] = Json::Value(Json::objectValue);
  core["CoreMode"] = "fullauth";
  core["CoreVersion"] = "8.4.0";
  core["DocList"] = loadDbJsonText(dbListText);
  output = rclhelp::jsonToCompactString(answer);
}

}  // namespace procmgrdefault::utils
