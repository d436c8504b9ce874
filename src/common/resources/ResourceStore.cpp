#include "common/resources/ResourceStore.h"

#include "common/resources/DataFiles.h"

namespace common::resources {

std::string ResourceStore::databaseStatus() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return databaseStatus_;
}

void ResourceStore::setDatabaseStatus(std::string status) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  databaseStatus_ = std::move(status);
}

std::u16string ResourceStore::databaseFolder() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return databaseFolder_;
}

void ResourceStore::setDatabaseFolder(std::u16string folder) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  databaseFolder_ = std::move(folder);
}

bool ResourceStore::ready() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return ready_;
}

void ResourceStore::setReady(bool ready) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  ready_ = ready;
}

ResourceStore& instance() {
  static ResourceStore store;
  return store;
}

void clearCaches() { instance().tables.clearAll(); }

void reset() {
  ResourceStore& store = instance();
  store.databaseChecked.exchange(false);
  store.setDatabaseStatus({});
  {
    std::unique_lock<std::shared_mutex> lock(store.initialContainersMutex);
    store.initialContainers.clear();
  }
  store.setDatabaseFolder({});
  store.setReady(false);
  getDocumentsDatabaseInfo(true);
}

}  // namespace common::resources
