// The commands that are not callable with a host request's data but that
// the library's own processing may hand a request's pages to.
#pragma once

namespace common::modularity {

// True for a command listed in RequestPages.cpp, each with the reason why
// it may take them. A forwarder that hands on a request's pages declares
// so with this list (common/threads/RequestScope.h, Declare): within the
// request's scope the orchestrator then lets the call through for a listed
// command and refuses it for any other that is not callable.
bool TakesRequestPages(int command);

}  // namespace common::modularity
