// De-personalisation rules: which personal data processing removes from the
// page images of the results (and masks in the text values). The host sets
// the process-wide rules with the "dePersonalize" (or "toHide") member of its
// settings or of its process parameters; a request may carry its own.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>
#include <rapidjson/document.h>

#include "results/json/depersonalize_rule_json.h"

// Reads the first present of "dePersonalize", "toHide", and the same two
// inside a "processParam" object, as the rule array: the list is emptied
// first and gets one rule per element (JsonToDePersonalizeRule; an element
// that is no object gives a rule of defaults). True when the member is an
// array; a member that is no array leaves the list empty and gives false;
// without any of the members the list is untouched and the answer false.
bool findDePersonalizeRules(const rapidjson::Value& root, std::vector<TDePersonalizeRule>& rules);

// findDePersonalizeRules over the parsed text; false for an empty or
// unparsable text (list untouched).
bool parseDePersonalizeRules(const std::string& text, std::vector<TDePersonalizeRule>& rules);

// The rules of one request: those of its "processParam" member when it has
// one, else of the request itself; empty for a null request or one without
// rules.
std::vector<TDePersonalizeRule> readDePersonalizeRules(const Json::Value& request);

// Sets the process-wide rules from the text as parseDePersonalizeRules
// reads them: replaced when one of the members is present (emptied when it
// is no array), kept otherwise. True when the member was an array.
bool ReadDePersonalizeRules(const std::string& text);

// A copy of the current process-wide rules.
std::vector<TDePersonalizeRule> DePersonalizeRules();
