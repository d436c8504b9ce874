// The trust verdicts of a chip reading in the host's "chip" report: beside
// each object's own status a "verdict" ("passed", "failed", "not checked",
// for data groups also "not read"), the session's passive-authentication
// "verdict" (every signer's signature holding on a trusted, unrevoked chain
// with its signed attributes covering the content, every data group read
// hash-checked and equal, secure messaging never lost) and
// "secureMessagingLost".
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace host {

// Adds the verdicts to a report made by ChipReportFromXml from `xml`.
void AddChipVerdicts(nlohmann::json& report, const std::string& xml);

}  // namespace host
