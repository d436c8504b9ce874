// Parts of the processing manager's answers: option names by code, the
// session log object, and the per-page issue list of an image answer.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <json/value.h>

namespace procmgr {

// The smallest option name (byte order) of the code; empty when none.
std::string getProcessParamFlagName(int32_t code);
// Null unless wanted and the command is not 12101; else {"log": Base64 of
// the zlib-deflated (level 9) session log} when the session log holds text.
Json::Value makeSessionLogJson(int32_t command, bool wanted);
// Appends to answer "pages" the issues of each page that the results
// ({"ContainerList": {"List": [...]}}) report; nothing when none failed.
void buildIssuesPages(const Json::Value& results, Json::Value& answer);

}  // namespace procmgr
