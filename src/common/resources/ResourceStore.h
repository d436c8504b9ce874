// The process-wide resource store: the shared state behind data-file look-ups,
// the database check and the cached look-up tables.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "common/resources/LookupTableCaches.h"

namespace common::resources {

class ResourceStore {
 public:
  ResourceStore() = default;
  ResourceStore(const ResourceStore&) = delete;
  ResourceStore& operator=(const ResourceStore&) = delete;

  // Guards the documents-database JSON cached by the data-file helpers.
  std::mutex documentsDatabaseMutex;
  // True once the database has been checked since the last reset.
  std::atomic<bool> databaseChecked{false};

  // Empty when the database is correct, else "db.dat is absent" or
  // "db.dat is incorrect". Read and written under the store's state mutex.
  std::string databaseStatus() const;
  void setDatabaseStatus(std::string status);
  // The folder of db.dat given at initialisation (empty when not given).
  std::u16string databaseFolder() const;
  void setDatabaseFolder(std::u16string folder);

  // The cached JSON look-up tables.
  LookupTableCaches tables;

  // Names of the networks currently loaded, entered by the network holders;
  // guarded by `networksMutex`.
  std::mutex networksMutex;
  std::map<std::string, int> liveNetworks;

 private:
  mutable std::mutex stateMutex_;
  std::string databaseStatus_;
  std::u16string databaseFolder_;
};

// The store, created on first use.
ResourceStore& instance();
// Empties every look-up table cache: the next use of a table reads its file
// again. References handed out before stay valid.
void clearCaches();

}  // namespace common::resources
