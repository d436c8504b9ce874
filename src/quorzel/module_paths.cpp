#include "quorzel/module_paths.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "common/dll/library_path_resolver.h"
#include "common/files/ElfVersionNote.h"
#include "platform/known_folders.h"
#include "quorzel/debug_log.h"
#include "quorzel/registry_access.h"

namespace quorzel {

namespace {

namespace fs = std::filesystem;

constinit std::atomic<FilePathFunctionType> g_file_path_function{nullptr};

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string FileNamePart(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string FolderPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsBareName(const std::string& path) { return path.find('/') == std::string::npos; }

// Modification time in nanoseconds; nullopt-like -1 when unreadable.
int64_t ModificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string UserDataFolder() {
  std::string local;
  if (platform::known_folders::GetKnownFolderPath(platform::known_folders::FOLDERID_LocalAppData, local) !=
          platform::known_folders::S_OK ||
      local.empty())
    return {};
  return WithSlash(local);
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ModuleHandle ThisModule() { return GetThisModuleHandle(); }

std::string GetModuleFolder(ModuleHandle module) { return WithSlash(GetModuleFolderUtf8(module)); }
std::string GetModulePath(ModuleHandle module) { return GetModuleFolder(module); }
std::string OwnFolderFile(std::string_view file_name) {
  const std::string own = GetModuleFolder(ThisModule());
  return own.empty() ? std::string() : own + std::string(file_name);
}
std::string GetModuleFileNameOnly(ModuleHandle module) { return FileNamePart(GetModuleFilePathUtf8(module)); }

void SetFilePathFunction(FilePathFunctionType fn) { g_file_path_function = fn; }
FilePathFunctionType GetFilePathFunction() { return g_file_path_function; }

std::string GetFileFolder(std::string_view file_name) {
  FilePathFunctionType fn = GetFilePathFunction();
  if (!fn) return GetModuleFolder(ThisModule());
  char input[kFilePathBufferBytes] = {};
  char output[kFilePathBufferBytes] = {};
  std::string name = FileNamePart(file_name);
  std::memcpy(input, name.data(), std::min(name.size(), kFilePathBufferBytes - 1));
  fn(input, output);
  output[kFilePathBufferBytes - 1] = '\0';
  std::string path(output);
  if (path.empty()) return {};
  return FolderPart(path);
}

std::string GetSpecialFolder(int32_t csidl) {
  std::string folder;
  if (platform::known_folders::GetFolderPathByCsidl(csidl, folder) != platform::known_folders::S_OK) return {};
  return WithSlash(folder);
}

std::string GetAppDataFolder() {
  std::string folder = RegReadPath("", "AppData");
  if (!folder.empty()) return folder;
  std::string user = UserDataFolder();
  return user.empty() ? std::string() : user + "Tavrin/";
}

std::string GetUpdatesFolder(std::string_view product) {
  std::string app_data = GetAppDataFolder();
  if (app_data.empty()) return {};
  // The product's update folder as the rest of the system names it (file
  // names are case-sensitive here).
  return app_data + std::string(product) + "/updates/";
}

uint64_t GetFileVersion64(const std::string& path) {
  uint64_t version = 0;
  if (common::files::ReadElfVersionNote(path, version) != common::files::VersionRead::Ok) return kNoFileVersion;
  return version;
}

namespace {

std::string ModuleFullPath(std::string_view name, std::string_view product, bool updateCopies) {
  const std::string file = FileNamePart(name);
  std::string result;
  if (!file.empty() && file != "." && file != "..") {
    std::string updates = updateCopies ? GetUpdatesFolder(product) : std::string();
    std::string update_bin = updates.empty() ? std::string() : updates + "bin/";
    std::string update = update_bin.empty() ? std::string() : update_bin + file;
    // The update folder counts only under the loader's folder rule.
    if (!update.empty() &&
        !dll_helper::library_path_resolver::is_trusted_folder(update_bin.substr(0, update_bin.size() - 1)))
      update.clear();

    // An unset or relative installation folder holds no installed copy:
    // the name joined with it would be looked for in the working folder.
    std::string install = RegReadPath(product, "Path");
    std::string installed = install.empty() || install[0] != '/' ? file : install + file;
    if (IsBareName(installed) || !FileExists(installed)) installed = file;
    result = installed;

    if (!update.empty() && FileExists(update)) {
      if (IsBareName(installed)) {
        result = update;
      } else {
        uint64_t u = GetFileVersion64(update);
        uint64_t r = GetFileVersion64(installed);
        if (u == kNoFileVersion) {
          result = installed;
        } else if (r != kNoFileVersion && u > r) {
          result = update;
        } else if (r == kNoFileVersion || u == r) {
          result = ModificationTime(update) > ModificationTime(installed) ? update : installed;
        } else {
          result = installed;
        }
      }
    }
    if (IsBareName(result)) {
      std::string own = GetModuleFolder(ThisModule());
      if (!own.empty() && FileExists(own + file)) result = own + file;
    }
    // A data file found nowhere has no path: its bare name would be read
    // from the working folder. A library keeps its bare name, which the
    // loader looks for in the system's folders only.
    if (updateCopies && IsBareName(result)) result.clear();
  } else {
    result = std::string(name);
  }
  LogDebugMessage(fmt::format("GetModuleFullPath {}: {}", name, result));
  return result;
}

}  // namespace

std::string GetModuleFullPath(std::string_view name, std::string_view product) {
  return ModuleFullPath(name, product, true);
}

std::string GetProductModuleFullPath(std::string_view file_name) { return GetModuleFullPath(file_name, kProductName); }

std::string GetProductLibraryFullPath(std::string_view file_name) {
  return ModuleFullPath(file_name, kProductName, false);
}

std::string DebugRootFolder() {
  std::string user = UserDataFolder();
  return user.empty() ? std::string() : user + "Tavrin/Logs/";
}

int DeleteFilesInFolder(const std::string& folder, std::string_view extension) {
  std::error_code ec;
  std::string root_text = DebugRootFolder();
  if (root_text.empty() || folder.empty() || extension.empty()) return 0;
  fs::path root = fs::weakly_canonical(root_text, ec);
  if (ec) return 0;
  fs::path target = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(target, ec)) return 0;
  // The folder must be the private folder or lie below it.
  auto r = root.begin(), t = target.begin();
  for (; r != root.end() && !r->empty(); ++r, ++t)
    if (t == target.end() || *r != *t) return 0;
  const std::string suffix = "." + std::string(extension);
  int deleted = 0;
  for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (name.size() <= suffix.size() || !SameText(std::string_view(name).substr(name.size() - suffix.size()), suffix))
      continue;
    if (fs::remove(it->path(), ec)) ++deleted;
  }
  return deleted;
}

}  // namespace quorzel
