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
// `trustFolder`, when not empty, holds the CSCA certificates that passive
// authentication trusts; with `pace` the chip is opened with PACE (the MRZ
// as password) where it offers it.
nlohmann::json ReadChip(void* library, const std::string& mrz, int waitSeconds, const std::string& trustFolder = {},
                        bool pace = false);
// The report of a results XML text.
nlohmann::json ChipReportFromXml(const std::string& xml);

}  // namespace host
