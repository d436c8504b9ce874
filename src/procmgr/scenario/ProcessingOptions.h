// Processing options of a request: the boolean members of "processParam"
// that the pipeline keeps by code.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Option name to option code, one code per name.
std::map<std::string, int32_t> getProcessingOptionCodes();
// The same table under the pipeline's own name for it.
std::map<std::string, int32_t> getProcessParamFlagTable();
// The name of an option code; empty when no option has the code.
std::string getProcessingOptionName(int32_t code);
// The code of an option name; 0 when the name is not an option.
int32_t getProcessingOptionCode(const std::string& name);
