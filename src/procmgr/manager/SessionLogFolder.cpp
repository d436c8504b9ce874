#include "procmgr/manager/SessionLogFolder.h"

#include <filesystem>

#include "common/files/PrivateFolders.h"
#include "common/log/function_scope.h"
#include "results/text_values.h"

namespace procmgr {

namespace fs = std::filesystem;
namespace files = common::files;
namespace lvl = common::log::level;

std::string resolveSessionLogFolder(const Json::Value& param) {
  common::log::function_scope fs_("resolveSessionLogFolder");
  const fs::path root = files::privateDebugRoot();
  std::string error;
  if (!files::makePrivateRoot(root, error)) {
    fs_.log(lvl::Error, "no session log folder, nothing is written: {}", error);
    return std::string();
  }
  const Json::Value& given = param.isObject() ? param["sessionLogFolder"] : Json::Value::nullSingleton();
  fs::path folder;
  if (given.isString()) {
    const fs::path below = files::folderBelow(root, given.asString());
    if (below.empty()) error = "not a relative name below the private root";
    folder = below.empty() ? below : files::makePrivateFolders(root, below, error);
    if (folder.empty())
      fs_.log(lvl::Error, "session log folder \"{}\" refused, nothing is written: {}", given.asString(), error);
  } else {
    folder = files::makeFreshPrivateFolder(root, getLocalTimeString() + "_", error);
    if (folder.empty()) fs_.log(lvl::Error, "no session log folder, nothing is written: {}", error);
  }
  return folder.generic_string();
}

bool exposeSessionLogFolder(Json::Value& request, const std::string& folder) {
  if (!request.isObject()) return false;
  bool changed = false;
  auto put = [&folder, &changed](Json::Value& object, bool add) {
    if (!object.isObject()) return;
    if (folder.empty()) {
      Json::Value removed;
      changed = object.removeMember("sessionLogFolder", &removed) || changed;
    } else if ((add || object.isMember("sessionLogFolder")) &&
               !(object["sessionLogFolder"].isString() && object["sessionLogFolder"].asString() == folder)) {
      object["sessionLogFolder"] = folder;
      changed = true;
    }
  };
  put(request, true);
  if (request.isMember("processParam")) put(request["processParam"], false);
  return changed;
}

bool ensureSessionLogFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::string error;
  if (!files::makePrivateFolders(files::privateDebugRoot(), folder, error).empty()) return true;
  common::log::function_scope fs_("ensureSessionLogFolder");
  fs_.log(lvl::Error, "session log folder refused: {}", error);
  return false;
}

bool writeSessionLogFile(const std::string& folder, const std::string& name, const std::string& bytes, bool append) {
  std::string error;
  const fs::path real = files::makePrivateFolders(files::privateDebugRoot(), folder, error);
  if (!real.empty() &&
      files::writePrivateFile(real, name, bytes, append ? files::PrivateWrite::Append : files::PrivateWrite::Replace,
                              error))
    return true;
  common::log::function_scope fs_("writeSessionLogFile");
  fs_.log(lvl::Error, "session log file {} not written: {}", name, error);
  return false;
}

}  // namespace procmgr
