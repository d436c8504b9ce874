#include "modularity/AfterModulesFree.h"

namespace common::modularity {

// Bound to the resource store when it joins the build.
void ClearResourceArchiveCache() {}

std::vector<std::string> LiveNetworkNames() { return {}; }

}  // namespace common::modularity
