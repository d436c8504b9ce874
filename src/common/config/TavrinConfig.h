// Settings the system keeps in the registry under the maker key
// "Software\Tavrin": installation and data paths, the application-data
// folder, the logging switch, and the operating system's known folders.
// Every call reads the registry as it is then: a key tree is kept only while
// the hive's file stays the very file it was read from (a changed file is read
// anew). No operation lets an exception out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/config/ConfigCategory.h"
#include "platform/registry.h"
#include "platform/wintypes.h"

namespace common {

class TavrinConfig {
 public:
  using Hive = platform::registry::Hive;
  // Value name (UTF-16) -> (data bytes, registry type).
  using RawValues = std::map<std::u16string, std::pair<std::vector<uint8_t>, uint32_t>>;

  // Reads the key and everything below it. Throws std::runtime_error
  // ("RegOpenKeyExW() error") only when the key itself cannot be opened; a
  // failure further down ends the reading with what was read.
  static ConfigCategory ReadRegistryKeyTree(Hive hive, const std::u16string& path);
  // Throw std::runtime_error when the key cannot be read.
  static RawValues ReadRegistryValues(const platform::registry::Key& key);
  static std::vector<std::u16string> ReadRegistrySubKeyNames(const platform::registry::Key& key);
  // The text form of a registry value as ConfigCategory keeps it.
  static std::string ConvertRegistryValue(uint32_t type, const std::vector<uint8_t>& data);

  // Kind 0: the current user's hive, 1: the machine's. Empty on failure.
  static ConfigCategory GetConfigCategories(int kind, const std::string& path);
  // "Software\Tavrin" of the user's hive, or of the machine's when the
  // user's is empty.
  static ConfigCategory GetMakerCategories();
  static std::string ProductCategoryName();

  static std::string GetInstallationPath(ConfigCategory categories);
  static std::string GetDataPath(ConfigCategory categories);
  static std::string GetRegistryInstallationPath();
  static std::string GetRegistryDataPath();

  // True when "LogToDebugView" of the product category is 1.
  static bool IsTavrinLoggingEnabled();

  // The folder of a known-folder identifier; empty on failure.
  static std::u16string GetKnownFolderPath(const GUID& id);
  // The product's application-data folder (created when missing); empty
  // when it cannot be made or the setting names a relative folder.
  static std::string GetAppDataPath();
  // The maker's application-data folders that are set and absolute.
  static std::vector<std::string> GetAppDataFolders();
  // A text value read directly; empty when absent, not longer than one
  // character's worth of data, or longer than 520 bytes.
  static std::u16string ReadRegistryString(Hive hive, const std::u16string& path, const std::u16string& name);
  static std::u16string AppendMakerFolder(const std::u16string& folder);
};

namespace log {
// Switches the logger by the registry's "LogToDebugView" unless the host or
// the environment switched it explicitly.
void apply_debug_view_setting();
}  // namespace log

}  // namespace common
