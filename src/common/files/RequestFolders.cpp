#include "common/files/RequestFolders.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "common/config/TavrinConfig.h"
#include "common/log/logger.h"
#include "common/threads/RequestScope.h"
#include "platform/registry.h"

namespace common::files {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAllowedFoldersValue = "RequestFolders";

// The folder's resolved path when it is an existing absolute folder other
// than the root; empty otherwise.
fs::path allowedFolder(const std::string& text) {
  if (text.empty()) return {};
  const fs::path folder(text);
  if (!folder.is_absolute()) return {};
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(real, ec) || real == real.root_path()) return {};
  return real;
}

// The text value "RequestFolders" of the product key in one hive.
std::string allowedFoldersSetting(int hive) {
  try {
    return TavrinConfig::GetConfigCategories(hive, "Software\\Tavrin")
        .GetCategory(TavrinConfig::ProductCategoryName())
        .GetStringValue(kAllowedFoldersValue);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

bool pathWithin(const fs::path& folder, const fs::path& path) {
  if (folder.empty()) return false;
  auto f = folder.begin(), p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *f != *p) return false;
  }
  return true;
}

std::vector<fs::path> requestFolders() {
  std::vector<fs::path> folders;
  auto add = [&folders](const std::string& text) {
    const fs::path folder = allowedFolder(text);
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  };
  add(TavrinConfig::GetRegistryInstallationPath());
  add(TavrinConfig::GetAppDataPath());
  for (int hive : {0, 1}) {
    const std::string setting = allowedFoldersSetting(hive);
    for (size_t from = 0; from <= setting.size();) {
      size_t colon = setting.find(':', from);
      if (colon == std::string::npos) colon = setting.size();
      add(setting.substr(from, colon - from));
      from = colon + 1;
    }
  }
  return folders;
}

fs::path resolveInFolders(const std::string& name, const std::vector<fs::path>& folders, std::string& reason) {
  if (name.empty() || name.find('\0') != std::string::npos) {
    reason = "no name";
    return {};
  }
  const fs::path given(name);
  if (!given.is_absolute()) {
    reason = "not an absolute name";
    return {};
  }
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(given, ec);
  if (ec || resolved.empty()) {
    reason = "cannot be resolved";
    return {};
  }
  for (auto hive : {platform::registry::Hive::CurrentUser, platform::registry::Hive::LocalMachine}) {
    const fs::path file(platform::registry::HiveFilePath(hive));
    if (file.empty()) continue;
    const fs::path settings = fs::weakly_canonical(file.parent_path(), ec);
    if (!ec && pathWithin(settings, resolved)) {
      reason = "the settings registry's folder";
      return {};
    }
  }
  for (const fs::path& folder : folders)
    if (pathWithin(folder, resolved)) return resolved;
  reason = "outside the folders the host allows";
  return {};
}

std::string requestNamedPath(const std::string& name, std::string_view what) {
  if (!common::threads::RequestScope::Active()) return name;
  std::string reason;
  const fs::path resolved = resolveInFolders(name, requestFolders(), reason);
  if (!resolved.empty()) return resolved.string();
  common::log::get_logger()->log("RequestFolders", common::log::level::Warning,
                                 "{} \"{}\" of a custom request is left out: {}", what, name, reason);
  return {};
}

}  // namespace common::files
