// Moving a downloaded db.dat into place.
#include "common/resources/DatabaseUpdate.h"

#include <filesystem>
#include <system_error>

#include "common/config/TavrinConfig.h"
#include "common/dll/library_path_resolver.h"
#include "common/files/PathText.h"
#include "common/log/function_scope.h"
#include "common/resources/DatabaseCheck.h"
#include "common/resources/ResourceStore.h"
#include "dochelpers/cfb/storage_multi_th.h"

namespace common::dbupdate {
namespace {

namespace fs = std::filesystem;

// Moves `source` over `target`. Across file systems the file is copied next
// to the target and renamed over it, so the target is never half written,
// and the source is removed afterwards.
bool MoveReplacing(const fs::path& source, const fs::path& target, std::error_code& error) {
  fs::rename(source, target, error);
  if (error != std::errc::cross_device_link) return !error;
  error.clear();
  fs::path staging = target;
  staging += ".new";
  if (!fs::copy_file(source, staging, fs::copy_options::overwrite_existing, error)) {
    std::error_code ignored;
    fs::remove(staging, ignored);
    return false;
  }
  fs::rename(staging, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(staging, ignored);
    return false;
  }
  fs::remove(source, error);
  return !error;
}

}  // namespace

// A file-system failure is logged and leaves the installed database in place
// rather than thrown: the database-information request that runs this still
// answers, from the installed database, and the download is offered again.
void updateDB() {
  TAVRIN_FUNCTION_SCOPE_NAMED("common::dbupdate::updateDB()");
  const std::string appData = TavrinConfig::GetAppDataPath();
  if (appData.empty()) return;
  const std::string folder = JoinPath(appData, "update");
  const fs::path source = fs::path(JoinPath(folder, "db.dat"));
  const fs::path target = fs::path(JoinPath(appData, "db.dat"));

  std::error_code error;
  if (!fs::exists(source, error)) {
    if (error) fs_.log(common::log::level::Error, "exists: {}: {}", source.string(), error.message());
    return;
  }
  const uintmax_t size = fs::file_size(source, error);
  if (error) {
    fs_.log(common::log::level::Error, "file_size: {}: {}", source.string(), error.message());
    return;
  }
  if (size == 0) return;
  // Whoever can write to the download folder could otherwise replace the
  // document database the library trusts.
  if (!dll_helper::library_path_resolver::is_trusted_folder(folder)) {
    fs_.log(common::log::level::Warning,
            "new db.dat in '{}' ignored: the folder is not owned by the user or root, or writable by others",
            folder);
    return;
  }
  fs_.log("move new db.dat to upper folder");
  if (!MoveReplacing(source, target, error)) {
    fs_.log(common::log::level::Error, "rename: {} -> {}: {}", source.string(), target.string(), error.message());
    return;
  }
  resources::ResourceStore& store = resources::instance();
  store.databaseChecked.exchange(true);
  ole::ProcessStorage().close();
  resources::checkDataBase();
}

}  // namespace common::dbupdate
