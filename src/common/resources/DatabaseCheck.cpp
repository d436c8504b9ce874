#include "common/resources/DatabaseCheck.h"

#include <cstdlib>
#include <vector>

#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"

namespace {

std::vector<long long> VersionPieces(const std::string& text) {
  std::vector<long long> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    if (dot > start) pieces.push_back(std::strtoll(text.substr(start, dot - start).c_str(), nullptr, 10));
    start = dot + 1;
  }
  return pieces;
}

}  // namespace

bool isVersionLess(const std::string& a, const std::string& b) {
  std::vector<long long> pa = VersionPieces(a), pb = VersionPieces(b);
  for (size_t i = 0; i < pa.size() && i < pb.size(); ++i)
    if (pa[i] != pb[i]) return pa[i] < pb[i];
  return false;
}

namespace common::resources {

void checkDataBase() {
  TAVRIN_FUNCTION_SCOPE_NAMED("common::resources::checkDataBase()");
  ResourceStore& store = instance();
  // Reading db.json goes through the resource look-up, which must not start
  // the check again.
  store.databaseChecked.exchange(true);

  std::string version, compatibleCoreVersion;
  if (!getDbJsonVersions(version, compatibleCoreVersion)) {
    fs_.log("absent db.dat info file");
    store.setDatabaseStatus(kDatabaseAbsent);
    return;
  }
  const long long databaseVersion = std::strtoll(version.c_str(), nullptr, 10);
  fs_.log("current db.dat version: {} (min version need: {})", databaseVersion, kMinDatabaseVersion);
  fs_.log("current core version: {} (min version need: {})", kCoreVersion, compatibleCoreVersion);
  if (databaseVersion < kMinDatabaseVersion || isVersionLess(kCoreVersion, compatibleCoreVersion)) {
    fs_.log("incorrect db.dat file");
    store.setDatabaseStatus(kDatabaseIncorrect);
  } else {
    fs_.log("db.dat file correct");
    store.setDatabaseStatus({});
  }
}

}  // namespace common::resources
