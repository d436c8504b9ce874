// Which scenarios the present modules can serve, how frames are shot for
// them, which steps are initialised, and the core information.
#pragma once

#include <string>
#include <vector>

#include "procmgr/scenario/Completion.h"

namespace scenario {

// The identifiers whose parts (with no option) are all among `stepTypes`;
// a scenario without parts is always ready.
std::vector<int32_t> getReadyScenarios(const std::vector<int32_t>& ids, const std::vector<int>& stepTypes);
// Required parts followed by alternative parts, with no option enabled.
std::vector<int> getAllParts(int32_t id);

}  // namespace scenario

namespace procmgrdefault::utils {

// Writes the answer as compact JSON into `output`; `names` receives the
// names of the listed scenarios that are processed in series (all but
// Capture). `dbListText` is read once ("db.json").
void getModulesAndScenariosInfo(std::string& dbListText, const scenario::StepList& steps, std::string& output,
                                std::vector<std::string>& names);

}  // namespace procmgrdefault::utils
