/*
 * Finds a configuration file by name, taking the first regular file in the listed data folders and
 * leaving other cases to FilesystemUtils.
 */
#include "procmgr/ConfigFiles.h"

#include <sys/stat.h>

#include "common/config/TavrinConfig.h"
#include "common/files/FilesystemUtils.h"
#include "common/files/SlashPath.h"

std::string GetConfigFilePath(const std::string& fileName) {
  if (fileName.empty()) return {};
  for (const std::string& folder : common::TavrinConfig::GetAppDataFolders()) {
    const SlashPath product = SlashPath::Join(folder, common::TavrinConfig::ProductCategoryName());
    const std::string candidate = SlashPath::Join(product, fileName).ToString();
    struct stat st {};
    // A directory of that name is passed over, and the next folder is tried.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return FilesystemUtils::GetPath(fileName, true);
}
