// The process-wide depersonalisation rules: which personal data processing
// removes from results and logs. The host sets them with the "dePersonalize"
// (or "toHide") member of its settings or of its process parameters.
#pragma once

#include <string>
#include <vector>

#include "results/json/depersonalize_rule_json.h"

// Reads the first present of "dePersonalize", "toHide", "processParam"."dePersonalize"
// and "processParam"."toHide" into the rules, emptied first, one rule per
// array element (JsonToDePersonalizeRule). True when the member was
// an array; false for empty or unparsable text and when none is present.
bool ReadDePersonalizeRules(const std::string& text);

// A copy of the current rules.
std::vector<TDePersonalizeRule> DePersonalizeRules();
