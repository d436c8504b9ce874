#include "modularity/AfterModulesFree.h"

#include <mutex>

#include "common/resources/ArchiveCache.h"
#include "common/resources/ResourceStore.h"

namespace common::modularity {

void ClearResourceArchiveCache() { common::resources::clearArchiveCache(); }

std::vector<std::string> LiveNetworkNames() {
  common::resources::ResourceStore& store = common::resources::instance();
  std::lock_guard<std::mutex> lock(store.networksMutex);
  std::vector<std::string> names;
  names.reserve(store.liveNetworks.size());
  for (const auto& entry : store.liveNetworks) names.push_back(entry.first);
  return names;
}

}  // namespace common::modularity
