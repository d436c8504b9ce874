#include "procmgr/manager/SessionLogFolder.h"

#include <filesystem>
#include <utility>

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
  // A host's custom request names its folder as the host does: relatively,
  // below the root (folderBelow), never above it or elsewhere.
  const Json::Value& given = param.isObject() ? param["sessionLogFolder"] : Json::Value::nullSingleton();
  fs::path folder;
  if (given.isString()) {
    folder = files::makeNamedPrivateFolder(root, given.asString(), error);
    if (folder.empty())
      fs_.log(lvl::Error, "session log folder \"{}\" refused, nothing is written: {}", given.asString(), error);
  } else {
    folder = files::makeFreshPrivateFolder(root, getLocalTimeString() + "_", error);
    if (folder.empty()) fs_.log(lvl::Error, "no session log folder, nothing is written: {}", error);
  }
  return folder.generic_string();
}

namespace {

// The canonical path of an existing private folder that the relative `name`
// names below the root; empty otherwise. Nothing is made.
std::string existingFolderBelowRoot(const std::string& name) {
  const fs::path root = files::privateDebugRoot();
  const fs::path below = files::folderBelow(root, name);
  std::error_code ec;
  if (below.empty() || !fs::is_directory(fs::symlink_status(below, ec))) return std::string();
  std::string error;
  return files::makePrivateFolders(root, below, error).generic_string();
}

}  // namespace

bool exposeSessionLogFolder(Json::Value& request, const std::string& folder) {
  if (!request.isObject()) return false;
  bool changed = false;
  auto put = [&changed](Json::Value& object, const std::string& value, bool add) {
    if (!object.isObject()) return;
    if (value.empty()) {
      Json::Value removed;
      changed = object.removeMember("sessionLogFolder", &removed) || changed;
    } else if ((add || object.isMember("sessionLogFolder")) &&
               !(std::as_const(object)["sessionLogFolder"].isString() &&
                 std::as_const(object)["sessionLogFolder"].asString() == value)) {
      object["sessionLogFolder"] = value;
      changed = true;
    }
  };
  put(request, folder, true);
  if (!request.isMember("processParam")) return changed;
  Json::Value& param = request["processParam"];
  // Without a session folder of the manager's, the processing parameter may
  // still name an existing folder below the root for the modules (the
  // liveness package goes there); any other folder is dropped.
  std::string own = folder;
  if (own.empty() && param.isObject() && std::as_const(param)["sessionLogFolder"].isString())
    own = existingFolderBelowRoot(std::as_const(param)["sessionLogFolder"].asString());
  put(param, own, false);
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
