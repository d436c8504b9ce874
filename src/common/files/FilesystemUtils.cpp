#include "common/files/FilesystemUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/config/TavrinConfig.h"
#include "common/dll/library_path_resolver.h"
#include "common/files/ElfVersionNote.h"
#include "common/files/FilePathCallback.h"
#include "common/files/FileUtils.h"
#include "common/files/ModuleFile.h"
#include "common/files/PathText.h"
#include "common/files/PrivateFolders.h"
#include "common/files/SlashPath.h"
#include "common/log/logger.h"
#include "common/text/UtfConvert.h"
#include "platform/known_folders.h"

namespace {

constexpr const char* kTag = "Common";

std::mutex temp_folder_mutex;
std::string temp_folder;

bool MakeOne(const std::string& path, int& error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  error = errno;
  return error == EEXIST;
}

// The path text the system is given for a wide path; empty when it cannot
// be converted.
std::string Narrow(const std::u16string& path) {
  try {
    return WStrToUtf8(path);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

bool FilesystemUtils::MkDir(const std::u16string& path) {
  std::string narrow = Narrow(path);
  int error = ENOENT;
  if (!narrow.empty() && MakeOne(narrow, error)) return true;
  // Walk down from the root, creating each missing level.
  std::u16string normalized = NormalizePathText(path);
  std::u16string accumulated;
  if (normalized.rfind(u"//", 0) == 0) {
    accumulated = u"//";
  } else if (normalized.rfind(u"/", 0) == 0) {
    accumulated = u"/";
  }
  bool last_ok = false;
  for (const auto& part : SplitPath(path)) {
    accumulated = accumulated.empty() ? part : JoinPath(accumulated, part);
    std::string level = Narrow(accumulated);
    last_ok = !level.empty() && MakeOne(level, error);
  }
  if (last_ok) return true;
  try {
    std::u16string message = Utf8ToWStr(std::strerror(error));
    common::log::get_logger()->log("", common::log::level::Debug,
                                   u"FilesystemUtils::MkDir() Can't create folder '{}': error {} ({})",
                                   accumulated, error, message);
  } catch (const std::exception&) {
  }
  return false;
}

bool FilesystemUtils::DirExists(const std::u16string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string narrow = Narrow(path);
  if (narrow.empty()) return false;
  DIR* dir = ::opendir(narrow.c_str());
  if (!dir) return false;
  bool any = ::readdir(dir) != nullptr;
  ::closedir(dir);
  return any;
}

bool FilesystemUtils::FileExists(const std::u16string& path) {
  try {
    std::string p = SlashPath(path).ToString();
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  } catch (const std::exception&) {
    return false;
  }
}

bool FilesystemUtils::Remove(const std::string& path) {
  try {
    std::u16string wide = Utf8ToWStr(path);
    if (DirExists(wide)) return RemoveDirectoryRecursive(SlashPath(path));
    if (FileExists(wide)) return ::unlink(SlashPath(path).ToString().c_str()) == 0;
  } catch (const std::exception&) {
  }
  return false;
}

int64_t FilesystemUtils::GetFileLastWriteTime(const std::string& path) {
  auto logger = common::log::get_logger();
  std::u16string wide;
  try {
    wide = Utf8ToWStr(path);
  } catch (const std::exception&) {
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fd = -1;  // folders are not files
  }
  if (fd < 0) {
    logger->log(kTag, common::log::level::Debug, u"FilesystemUtils::GetFileLastWriteTime() File doesn't exist: {}", wide);
    return 0;
  }
  bool ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok) {
    logger->log(kTag, common::log::level::Debug,
                u"FilesystemUtils::GetFileLastWriteTime() Getting file write time error: {}", wide);
    return 0;
  }
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

uint64_t FilesystemUtils::GetFileVersion(const std::u16string& path) {
  uint64_t version = 0;
  const char16_t* message = nullptr;
  switch (common::files::ReadElfVersionNote(Narrow(path), version)) {
    case common::files::VersionRead::Ok:
      return version;
    case common::files::VersionRead::NoVersion:
      message = u"FilesystemUtils::GetFileVersion() File does not have version info: {}";
      break;
    case common::files::VersionRead::Unreadable:
      message = u"FilesystemUtils::GetFileVersion() GetFileVersionInfoW() error for file: {}";
      break;
    case common::files::VersionRead::Malformed:
      message = u"FilesystemUtils::GetFileVersion() VerQueryValueW() error for file: {}";
      break;
  }
  common::log::get_logger()->log(kTag, common::log::level::Debug, std::u16string_view(message), path);
  return 0;
}

const void* FilesystemUtils::MapFileReadOnly(const std::u16string& path, size_t& size) {
  if (path.empty()) return nullptr;
  std::string narrow = Narrow(path);
  int fd = narrow.empty() ? -1 : ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  size = static_cast<size_t>(st.st_size);
  void* view = size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  return view == MAP_FAILED ? nullptr : view;
}

void FilesystemUtils::UnmapFile(const void* view, size_t size) {
  if (view && size > 0) ::munmap(const_cast<void*>(view), size);
}

int FilesystemUtils::CompareFileVersions(const std::string& a, const std::string& b) {
  std::u16string wa, wb;
  try {
    wa = Utf8ToWStr(a);
    wb = Utf8ToWStr(b);
  } catch (const std::exception&) {
    return 0;
  }
  if (!FileExists(wa)) return FileExists(wb) ? 1 : 0;
  if (!FileExists(wb)) return -1;
  uint64_t va = GetFileVersion(wa), vb = GetFileVersion(wb);
  if (va < vb) return 1;
  if (va > vb) return -1;
  return GetFileLastWriteTime(a) < GetFileLastWriteTime(b) ? 1 : -1;
}

namespace {

bool InTrustedFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  return dll_helper::library_path_resolver::is_trusted_folder(slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

std::vector<std::string> FilesystemUtils::SearchFolders(bool search_installation) {
  std::vector<std::string> folders;
  if (search_installation) {
    folders.push_back(common::TavrinConfig::GetRegistryInstallationPath());
    std::string app_data = common::TavrinConfig::GetAppDataPath();
    folders.push_back(app_data);
    folders.push_back(AppendUpdatesFolder(app_data));
  }
  folders.push_back(GetModuleFolderUtf8(GetThisModuleHandle()));
  return folders;
}

std::vector<std::string> FilesystemUtils::LibraryFolders() {
  return {common::TavrinConfig::GetRegistryInstallationPath(), GetModuleFolderUtf8(GetThisModuleHandle())};
}

namespace {

// The best existing copy of `name` among `folders` (an existing absolute
// name as it is), with `trusted_folders_only` passing over folders the
// loader refuses; empty when none.
std::string BestCopy(const std::string& name, const std::vector<std::string>& folders, bool trusted_folders_only) {
  auto logger = common::log::get_logger();
  std::string best;
  try {
    if (!name.empty() && name[0] == '/') {
      struct stat st {};
      if (::stat(name.c_str(), &st) == 0 && (!trusted_folders_only || InTrustedFolder(name))) return name;
    }
    auto offer = [&best, trusted_folders_only](const std::string& candidate) {
      if (trusted_folders_only && !InTrustedFolder(candidate)) return;
      if (FilesystemUtils::CompareFileVersions(best, candidate) > 0) best = candidate;
    };
    // An unset or relative folder adds nothing: joined with it the name
    // would be looked for in the process's working folder.
    for (const std::string& folder : folders)
      if (!folder.empty() && folder[0] == '/') offer(JoinPath(folder, name));
    if (!best.empty()) logger->log(kTag, common::log::level::Debug, "FilesystemUtils::GetPath() File found: {}", best);
  } catch (const std::exception& e) {
    logger->log(kTag, common::log::level::Error, "FilesystemUtils::GetPath() EXCEPTION: {}", e.what());
  } catch (...) {
    logger->log(kTag, common::log::level::Error, "FilesystemUtils::GetPath() EXCEPTION: unknown");
  }
  return best;
}

}  // namespace

std::string FilesystemUtils::GetPath(const std::string& name, bool search_installation, bool trusted_folders_only) {
  return BestCopy(name, SearchFolders(search_installation), trusted_folders_only);
}

std::string FilesystemUtils::GetLibraryPath(const std::string& name) { return BestCopy(name, LibraryFolders(), true); }

std::string FilesystemUtils::ResolveDataFilePath(const std::string& name) {
  std::string answer = getPathFromCallback(name);
  if (!answer.empty()) return answer;
  // Without the library's own folder there is no place beside it: the bare
  // name would be read from the working folder.
  const std::string own = GetModuleFolderUtf8(GetThisModuleHandle());
  return own.empty() ? std::string() : JoinPath(own, name);
}

std::string FilesystemUtils::AppendUpdatesFolder(const std::string& folder) {
  // No update folder is derived from an unset one ("updates/bin" alone would
  // name a folder below the working folder).
  return folder.empty() ? std::string() : JoinPath(folder, "updates/bin");
}

void FilesystemUtils::EnsureDir(const std::string& path) {
  std::lock_guard<std::mutex> lock(temp_folder_mutex);
  if (path == temp_folder) return;
  try {
    std::u16string wide = Utf8ToWStr(path);
    if (!DirExists(wide) && !MkDir(wide)) return;
  } catch (const std::exception&) {
    return;
  }
  temp_folder = path;
}

namespace {

// Makes the folder owner-only when it is missing and tells whether the name
// now holds a private folder: a real folder (not a link) of this user that
// neither the group nor others may write to.
bool MakePrivateFolder(const std::string& path, std::string& error) {
  ::mkdir(path.c_str(), 0700);
  return common::files::isPrivateFolder(path, error);
}

}  // namespace

std::string GetTempFolderPath() {
  {
    std::lock_guard<std::mutex> lock(temp_folder_mutex);
    if (!temp_folder.empty()) return temp_folder;
  }
  std::string system = platform::known_folders::TempFolder();
  if (system.size() >= 1024) system = "/tmp";
  std::string path = JoinPath(system, "Tavrin");
  // The system temporary folder may be shared by every user: a "Tavrin"
  // that another user made, that others may write to, or a link is not ours
  // to write into. When the user's own name is taken the same way there is
  // no temporary folder at all.
  std::string error;
  if (!MakePrivateFolder(path, error)) {
    path = JoinPath(system, "Tavrin-" + std::to_string(::geteuid()));
    if (!MakePrivateFolder(path, error)) {
      common::log::get_logger()->log(kTag, common::log::level::Error,
                                     "no private temporary folder, nothing is written there: {}", error);
      return std::string();
    }
  }
  FilesystemUtils::EnsureDir(path);
  return path;
}
