#include "modularity/AfterModulesFree.h"

#include <mutex>

#include "common/resources/ResourceStore.h"

namespace common::modularity {

// The resource store keeps no archive cache yet; the archive look-up that
// brings it empties it here.
void ClearResourceArchiveCache() {}

std::vector<std::string> LiveNetworkNames() {
  auto& store = common::resources::instance();
  std::lock_guard<std::mutex> lock(store.networksMutex);
  std::vector<std::string> names;
  names.reserve(store.liveNetworks.size());
  for (const auto& [name, count] : store.liveNetworks) names.push_back(name);
  return names;
}

}  // namespace common::modularity
