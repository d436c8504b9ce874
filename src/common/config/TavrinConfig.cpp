#include "common/config/TavrinConfig.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "common/files/FilesystemUtils.h"
#include "common/files/PathText.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/text/UtfConvert.h"
#include "platform/known_folders.h"

namespace common {

namespace {

namespace reg = platform::registry;
namespace kf = platform::known_folders;

constexpr const char* kTag = "Common";
constexpr const char* kProduct = "Orvessa (x64)";

void LogDebug(std::string_view text) { log::get_logger()->log(kTag, log::level::Debug, text); }

// UTF-16 to UTF-8 with unpaired surrogates replaced by U+FFFD, so that one
// damaged value cannot end the reading of a key.
std::string ToUtf8Lenient(std::u16string units) {
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t c = units[i];
    bool lead = c >= 0xD800 && c <= 0xDBFF, trail = c >= 0xDC00 && c <= 0xDFFF;
    if (lead && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (lead || trail) {
      units[i] = 0xFFFD;
    }
  }
  return WStrToUtf8(units);
}

std::string PathValue(ConfigCategory categories, const char* value_name, const char* function) {
  if (categories.empty()) return {};
  auto attempt = [&](const char* category) -> std::string {
    try {
      return categories.GetCategory(category).GetStringValue(value_name);
    } catch (const std::exception& e) {
      log::get_logger()->log(kTag, log::level::Debug,
                             std::string("TavrinConfig::") + function +
                                 "() Exception when obtaining a category value: {}",
                             e.what());
      return {};
    }
  };
  std::string path = attempt(kProduct);
  if (path.empty()) path = attempt("Local SDK");
  return path;
}

}  // namespace

std::string TavrinConfig::ConvertRegistryValue(uint32_t type, const std::vector<uint8_t>& data) {
  switch (type) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ:
    case reg::REG_LINK:
    case reg::REG_MULTI_SZ: {
      std::u16string text;
      for (size_t i = 0; i + 1 < data.size(); i += 2) {
        auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
      }
      return ToUtf8Lenient(std::move(text));
    }
    case reg::REG_DWORD:
    case reg::REG_QWORD: {
      uint64_t v = 0;
      for (size_t i = 0; i < data.size() && i < 8; ++i) v |= static_cast<uint64_t>(data[i]) << (8 * i);
      return std::to_string(static_cast<int64_t>(v));
    }
    case reg::REG_DWORD_BIG_ENDIAN: {
      uint32_t v = 0;
      for (size_t i = 0; i < data.size() && i < 4; ++i) v = v << 8 | data[i];
      return std::to_string(v);
    }
    default:
      return std::string(data.begin(), data.end());
  }
}

TavrinConfig::RawValues TavrinConfig::ReadRegistryValues(const reg::Key& key) {
  uint32_t count = 0;
  if (key.QueryInfo(nullptr, &count) != reg::ERROR_SUCCESS) throw std::runtime_error("RegQueryInfoKeyW() error");
  RawValues values;
  for (uint32_t i = 0; i < count; ++i) {
    reg::Value v;
    if (key.EnumValue(i, v, reg::kMaxValueNameLength) != reg::ERROR_SUCCESS)
      throw std::runtime_error("RegEnumValueW() error");
    values[v.name] = {std::move(v.data), v.type};
  }
  return values;
}

std::vector<std::u16string> TavrinConfig::ReadRegistrySubKeyNames(const reg::Key& key) {
  uint32_t count = 0;
  if (key.QueryInfo(&count, nullptr) != reg::ERROR_SUCCESS) throw std::runtime_error("RegQueryInfoKeyW() error");
  std::vector<std::u16string> names;
  for (uint32_t i = 0; i < count; ++i) {
    std::u16string name;
    if (key.EnumKey(i, name, reg::kMaxKeyNameLength) != reg::ERROR_SUCCESS)
      throw std::runtime_error("RegEnumKeyExW() error");
    names.push_back(std::move(name));
  }
  return names;
}

ConfigCategory TavrinConfig::ReadRegistryKeyTree(Hive hive, const std::u16string& path) {
  reg::Key key;
  if (reg::Key::Open(hive, path, key) != reg::ERROR_SUCCESS) throw std::runtime_error("RegOpenKeyExW() error");
  ConfigCategory category;
  try {
    for (const auto& [name, value] : ReadRegistryValues(key))
      category.values[ToUtf8Lenient(name)] = ConvertRegistryValue(value.second, value.first);
    try {
      for (const auto& name : ReadRegistrySubKeyNames(key)) {
        category.categories[ToUtf8Lenient(name)] =
            std::make_unique<ConfigCategory>(ReadRegistryKeyTree(hive, path + u"\\" + name));
      }
    } catch (const std::exception&) {
      category.categories.clear();
    }
  } catch (const std::exception&) {
  }
  return category;
}

namespace {

// The trees of keys read, each with the token of the hive's contents it was
// read from (platform::registry::HiveContentsToken): while the hive's file
// stays the one read, the same key path reads as the same tree, and the tree
// kept is handed out again instead of being read anew. A changed file gives
// another token, and the key is read again. Only trees read whole are kept
// (a key that cannot be opened is looked for anew on every call, and logged).
class KeptTrees {
  using Hive = platform::registry::Hive;

 public:
  bool Find(const std::shared_ptr<const void>& contents, Hive hive, const std::string& path, ConfigCategory& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
      if (e.hive == hive && e.path == path) {
        if (e.contents != contents) return false;
        out = e.tree;
        return true;
      }
    return false;
  }

  void Keep(std::shared_ptr<const void> contents, Hive hive, const std::string& path, const ConfigCategory& tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.hive == hive && e.path == path; }),
                   entries_.end());
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{std::move(contents), hive, path, tree});
  }

 private:
  static constexpr size_t kMaxEntries = 16;
  struct Entry {
    std::shared_ptr<const void> contents;
    Hive hive;
    std::string path;
    ConfigCategory tree;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

KeptTrees& Kept() {
  static KeptTrees kept;
  return kept;
}

}  // namespace

ConfigCategory TavrinConfig::GetConfigCategories(int kind, const std::string& path) {
  if (kind != 0 && kind != 1) {
    LogDebug("TavrinConfig::GetConfigCategories() Unsupported category");
    return {};
  }
  const Hive hive = kind == 0 ? Hive::CurrentUser : Hive::LocalMachine;
  try {
    const std::shared_ptr<const void> contents = reg::HiveContentsToken(hive);
    ConfigCategory tree;
    if (contents && Kept().Find(contents, hive, path, tree)) return tree;
    tree = ReadRegistryKeyTree(hive, Utf8ToWStr(path));
    // Kept only when the hive was the same file before and after the read.
    if (contents && reg::HiveContentsToken(hive) == contents) Kept().Keep(contents, hive, path, tree);
    return tree;
  } catch (const std::exception&) {
    LogDebug(kind == 0 ? "TavrinConfig::GetConfigCategories() HKEY_CURRENT_USER config not found"
                       : "TavrinConfig::GetConfigCategories() HKEY_LOCAL_MACHINE config not found");
    return {};
  }
}

ConfigCategory TavrinConfig::GetMakerCategories() {
  ConfigCategory user = GetConfigCategories(0, "Software\\Tavrin");
  if (!user.empty()) return user;
  return GetConfigCategories(1, "Software\\Tavrin");
}

std::string TavrinConfig::ProductCategoryName() { return kProduct; }

std::string TavrinConfig::GetInstallationPath(ConfigCategory categories) {
  return PathValue(std::move(categories), "Path", "GetInstallationPath");
}

std::string TavrinConfig::GetDataPath(ConfigCategory categories) {
  return PathValue(std::move(categories), "DataPath", "GetDataPath");
}

std::string TavrinConfig::GetRegistryInstallationPath() {
  std::string path = GetInstallationPath(GetConfigCategories(0, "Software\\Tavrin"));
  if (path.empty()) path = GetInstallationPath(GetConfigCategories(1, "Software\\Tavrin"));
  return path;
}

std::string TavrinConfig::GetRegistryDataPath() {
  std::string path = GetDataPath(GetConfigCategories(0, "Software\\Tavrin"));
  if (path.empty()) path = GetDataPath(GetConfigCategories(1, "Software\\Tavrin"));
  return path;
}

bool TavrinConfig::IsTavrinLoggingEnabled() {
  try {
    return GetMakerCategories().GetCategory(ProductCategoryName()).GetIntValue("LogToDebugView") == 1;
  } catch (const std::exception& e) {
    log::get_logger()->log(kTag, log::level::Debug,
                           "TavrinConfig::IsTavrinLoggingEnabled() Exception when obtaining a category value: {}",
                           e.what());
    return false;
  }
}

std::u16string TavrinConfig::GetKnownFolderPath(const GUID& id) {
  log::function_scope fs_("common::TavrinConfig::GetKnownFolderPath()", log::level::Debug);
  log::function_scope_guard guard(fs_);
  std::string path;
  int32_t rc = kf::GetKnownFolderPath(id, path);
  if (rc != kf::S_OK || path.empty()) {
    fs_.log(log::level::Debug, "SHGetKnownFolderPath() returns {}", rc);
    path.clear();
    int32_t csidl = kf::CSIDL_LOCAL_APPDATA;
    kf::CsidlOfKnownFolder(id, csidl);
    rc = kf::GetFolderPathByCsidl(csidl, path);
    if (rc != kf::S_OK) {
      fs_.log(log::level::Debug, "SHGetFolderPathW() returns {}", rc);
      path.clear();
    }
  }
  try {
    return Utf8ToWStr(path);
  } catch (const std::exception&) {
    return {};
  }
}

std::string TavrinConfig::GetAppDataPath() {
  try {
    std::string folder;
    try {
      ConfigCategory maker = GetMakerCategories();
      if (maker.HasValue("AppData")) {
        std::string value = maker.GetStringValue("AppData");
        if (!value.empty()) folder = JoinPath(value, kProduct);
        // A relative setting would make and read the folder below the
        // working folder: no application-data folder then.
        if (!folder.empty() && folder[0] != '/') return {};
      }
    } catch (const std::exception&) {
      LogDebug("TavrinConfig::GetAppDataPath()");
    }
    if (folder.empty()) {
      std::string local = WStrToUtf8(GetKnownFolderPath(kf::FOLDERID_LocalAppData));
      if (!local.empty()) folder = JoinPath(JoinPath(local, "Tavrin"), kProduct);
    }
    std::u16string wide = Utf8ToWStr(folder);
    if (!FilesystemUtils::DirExists(wide)) {
      FilesystemUtils::MkDir(wide);
      if (!FilesystemUtils::DirExists(wide)) return {};
    }
    return folder;
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::string> TavrinConfig::GetAppDataFolders() {
  std::vector<std::string> folders;
  // An unset or relative setting names no folder (a name joined with it
  // would be looked for in the working folder).
  auto add = [&folders](const std::u16string& folder) {
    try {
      const std::u16string normal = NormalizePathText(folder);
      if (!normal.empty() && normal[0] == u'/') folders.push_back(WStrToUtf8(folder));
    } catch (const std::exception&) {
    }
  };
  add(ReadRegistryString(Hive::CurrentUser, u"SOFTWARE\\Tavrin", u"AppData"));
  add(ReadRegistryString(Hive::LocalMachine, u"SOFTWARE\\Tavrin", u"AppData"));
  std::u16string local = GetKnownFolderPath(kf::FOLDERID_LocalAppData);
  if (!local.empty()) add(AppendMakerFolder(local));
  std::u16string program = GetKnownFolderPath(kf::FOLDERID_ProgramData);
  if (!program.empty()) add(AppendMakerFolder(program));
  return folders;
}

std::u16string TavrinConfig::ReadRegistryString(Hive hive, const std::u16string& path, const std::u16string& name) {
  reg::Key key;
  if (reg::Key::Open(hive, path, key) != reg::ERROR_SUCCESS) return {};
  uint8_t buffer[520] = {};
  uint32_t size = sizeof(buffer);
  if (key.GetValue(name, reg::RRF_RT_ANY, nullptr, buffer, &size) != reg::ERROR_SUCCESS || size <= 2) return {};
  std::u16string text;
  for (uint32_t i = 0; i + 1 < size; i += 2) {
    auto unit = static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::u16string TavrinConfig::AppendMakerFolder(const std::u16string& folder) { return JoinPath(folder, u"Tavrin"); }

namespace log {

void apply_debug_view_setting() {
  auto logger = get_logger();
  bool enabled = TavrinConfig::IsTavrinLoggingEnabled();
  if (!logger->explicitly_set) logger->enabled.exchange(enabled);
}

}  // namespace log

}  // namespace common
