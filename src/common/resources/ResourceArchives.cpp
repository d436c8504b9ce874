// The resource archives "resource.dat" and "db.dat": where each is taken
// from, and the file looked up in it as a compound file or a zip archive.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/config/TavrinConfig.h"
#include "common/dll/library_path_resolver.h"
#include "common/files/FilesystemUtils.h"
#include "common/files/PathText.h"
#include "common/log/function_scope.h"
#include "common/resources/ArchiveCache.h"
#include "common/resources/DatabaseCheck.h"
#include "common/resources/ResourceLookup.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/cfb/ole_extraction.h"

namespace common::resources {
namespace {

constexpr std::array<const char*, 2> kArchiveNames{"resource.dat", "db.dat"};
constexpr size_t kHeaderSize = 512;

// Held for a whole archive search, so searches run one at a time.
std::mutex& ArchiveNamesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::u16string Wide(const std::string& path) {
  try {
    return Utf8ToWStr(path);
  } catch (const std::exception&) {
    return {};
  }
}

std::string Narrow(const std::u16string& path) {
  try {
    return WStrToUtf8(path);
  } catch (const std::exception&) {
    return {};
  }
}

bool Exists(const std::string& path) { return !path.empty() && FilesystemUtils::FileExists(Wide(path)); }

// An archive is used only from an absolute path whose folder the library
// loader would trust too: owned by the user or root and not writable by the
// group or others. Anyone who can write there could plant an archive whose
// data files (networks, rules, the document database) the library then uses.
bool InTrustedFolder(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (dll_helper::library_path_resolver::is_trusted_folder(folder)) return true;
  common::log::get_logger()->log("Common", common::log::level::Warning,
                                 "Archive '{}' skipped: its folder is relative, not owned by the user "
                                 "or root, or writable by others",
                                 path);
  return false;
}

bool Usable(const std::string& path) { return Exists(path) && InTrustedFolder(path); }

// The path of the archive to search, or empty. The database folder given at
// initialisation is the only place for db.dat; otherwise the update folder
// (when it exists), the registry's data folder, then the installation,
// application-data and library folders. An archive missing from all of these
// is never taken from the current folder.
std::string ChooseArchivePath(const std::string& archive, const ArchivePlaces& places) {
  if (!places.databaseFolder.empty() && archive == "db.dat") {
    const std::string folder = Narrow(places.databaseFolder);
    const std::string path = folder.empty() ? std::string() : JoinPath(folder, archive);
    return Usable(path) ? path : std::string();
  }
  if (!places.updatePath.empty() && FilesystemUtils::DirExists(Wide(places.updatePath))) {
    const std::string path = JoinPath(places.updatePath, archive);
    if (Usable(path)) return path;
  }
  if (!places.dataPath.empty()) {
    const std::string path = JoinPath(places.dataPath, archive);
    if (Usable(path)) return path;
  }
  const std::string path = FilesystemUtils::GetPath(archive, true);
  return Usable(path) ? path : std::string();
}

// True when the file starts with a compound-file header. A file that cannot
// be opened or is shorter than a header is not one.
bool IsCompoundArchive(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::array<char, kHeaderSize> header{};
  in.read(header.data(), header.size());
  return isCompoundFile(reinterpret_cast<const uint8_t*>(header.data()), static_cast<size_t>(in.gcount()));
}

}  // namespace

ArchivePlaces currentArchivePlaces() {
  ArchivePlaces places;
  const std::string appData = TavrinConfig::GetAppDataPath();
  if (!appData.empty()) places.updatePath = FilesystemUtils::AppendUpdatesFolder(appData);
  places.dataPath = TavrinConfig::GetRegistryDataPath();
  places.databaseFolder = instance().databaseFolder();
  return places;
}

bool lookupFolders(std::vector<std::string>& folders) {
  folders = FilesystemUtils::SearchFolders(true);
  const ArchivePlaces places = currentArchivePlaces();
  std::string databaseFolder;
  try {
    databaseFolder = WStrToUtf8(places.databaseFolder);
  } catch (const std::exception&) {
    return false;
  }
  for (const std::string& folder : {places.updatePath, places.dataPath, databaseFolder})
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  return true;
}

bool getFileFromResource(const std::string& fileName, common::container::RclHolder& holder) {
  TAVRIN_FUNCTION_SCOPE_NAMED("::getFileFromResource()");
  ResourceStore& store = instance();
  if (!store.databaseChecked) checkDataBase();

  ArchivePlaces places;
  {
    std::lock_guard<std::mutex> lock(ArchiveNamesMutex());
    places = currentArchivePlaces();
    for (const char* archive : kArchiveNames) {
      fs_.log("looking in {}...", archive);
      const std::string path = ChooseArchivePath(archive, places);
      if (path.empty()) continue;
      const std::u16string widePath = Wide(path);
      std::string bytes;
      try {
        if (IsCompoundArchive(path)) {
          Utils::ExtractFromOleAndTryUnzip(widePath, fileName, bytes);
          if (addFileContainer(holder, bytes)) {
            fs_.log("{} found in OLE: {}", fileName, path);
            return true;
          }
          continue;
        }
      } catch (const std::filesystem::filesystem_error& e) {
        // The archive went away or cannot be examined: go on with the next.
        fs_.log(common::log::level::Warning, "{}", e.what());
        continue;
      }
      if (addFileContainer(holder, findInZipArchive(widePath, fileName))) {
        fs_.log("{} found in ZIP: {}", fileName, path);
        return true;
      }
    }
  }
  fs_.log("SDK update path: '{}'", places.updatePath);
  fs_.log("SDK data path: '{}'", places.dataPath);
  return false;
}

}  // namespace common::resources
