// What the orchestrator does after every module was freed (206): the
// resource store's archive cache is emptied, and the networks still loaded
// are reported. Both live with the resource store.
#pragma once

#include <string>
#include <vector>

namespace common::modularity {

// Empties the cache of opened resource archives.
void ClearResourceArchiveCache();
// Names in the register of live networks, ascending.
std::vector<std::string> LiveNetworkNames();

}  // namespace common::modularity
