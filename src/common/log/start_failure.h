// The one line that tells the user why a module of the library could not
// start (a data file or archive missing, a setting missing or wrong) and what
// to run. It is written whether logging is on or off, because without it a
// page on which the module would have read something just gives nothing.
//
// The line goes to standard error once per process and module, as
//   Tavrin: module "<module>" could not start: <reason>
// Host programs may look for that form (the host program's report does).
#pragma once

#include <string>
#include <string_view>

namespace common::log {

// Writes the module's line unless one was written for the module before in
// this process; true when it was written now. With logging on the line is
// written through the logger instead.
bool report_start_failure(std::string_view module, std::string_view reason);

// The line as it is written, without the line end.
std::string start_failure_line(std::string_view module, std::string_view reason);

}  // namespace common::log
