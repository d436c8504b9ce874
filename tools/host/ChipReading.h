// The chip reading of the host program: the MRZ as access key, the first
// PC/SC reader, one scenario run through the chip interface, and the data
// groups, access controls and passive-authentication results printed as
// JSON from the scenario's results XML.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace host {

// `library` is the loaded main library (its dlopen handle). The report's
// "result" is the scenario's code; "error" tells why nothing was read.
nlohmann::json ReadChip(void* library, const std::string& mrz, int waitSeconds);
// The report of a results XML text.
nlohmann::json ChipReportFromXml(const std::string& xml);

}  // namespace host
