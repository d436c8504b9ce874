// The process-wide resource store: the shared state behind data-file look-ups,
// the database check and the cached look-up tables.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/resources/LookupTableCaches.h"
#include "results/rcl_holder.h"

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
  // True once the processing side finished its initialisation (tables
  // warmed, initial containers released); false again after `reset`.
  bool ready() const;
  void setReady(bool ready);

  // The result containers handed to the processing manager's initialisation,
  // searched first by every file look-up. Change them under a unique lock of
  // `initialContainersMutex`; look-ups read them under a shared lock for as
  // long as they use the containers' buffers.
  std::shared_mutex initialContainersMutex;
  common::container::RclHolder initialContainers;

  // The cached JSON look-up tables.
  LookupTableCaches tables;

  // Airport names by three-letter code and airline names by designator, read
  // from the payload converter's configuration; guarded by
  // `boardingTablesMutex`.
  std::mutex boardingTablesMutex;
  std::map<std::string, std::string> airports;
  std::map<std::string, std::string> airlines;

  // Names of the networks currently loaded, entered by the network holders;
  // guarded by `networksMutex`.
  std::mutex networksMutex;
  std::map<std::string, int> liveNetworks;
  // The live holders of each network key, so that one holder's release
  // keeps a key another holder still has loaded; guarded by
  // `networksMutex`. Kept here, with the store's lifetime, because holders
  // live in modules that go only when the module registry goes.
  std::map<std::string, std::set<const void*>> networkHolders;

  // The extended stop list of "ExtendedStopList.json": a key text (a country
  // code or "ALL") -> its entries, each a map field type -> wide text. Filled
  // once while it is empty; guarded by `extendedStopListMutex`.
  using StopListEntries = std::vector<std::map<int32_t, std::u16string>>;
  std::mutex extendedStopListMutex;
  std::map<std::string, StopListEntries> extendedStopList;

 private:
  mutable std::mutex stateMutex_;
  std::string databaseStatus_;
  std::u16string databaseFolder_;
  bool ready_ = false;
};

// The store, created on first use.
ResourceStore& instance();
// Empties every look-up table cache: the next use of a table reads its file
// again. References handed out before stay valid.
void clearCaches();
// Forgets the database state: the check flag, the status, the initial
// containers (releasing what they own), the database folder and the kept
// documents-database information. Called when every module is freed.
void reset();

}  // namespace common::resources
