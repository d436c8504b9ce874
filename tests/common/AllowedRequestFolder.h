// For a test's length: a folder the host allows a custom request to name
// (the registry value "RequestFolders", common/files/RequestFolders.h), in a
// settings registry and a data folder of the test's own when the test has
// none, so that nothing of the user's changes.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/text/UtfConvert.h"
#include "platform/registry.h"

namespace tavrin_test {

class AllowedRequestFolder {
 public:
  // `folders`: ':'-separated, made when missing.
  explicit AllowedRequestFolder(const std::string& folders) {
    static std::atomic<int> counter{0};
    scratch_ = std::filesystem::temp_directory_path() /
               ("tavrin-allowed-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    Keep("TAVRIN_REGISTRY_DIR", scratch_ / "registry");
    Keep("XDG_DATA_HOME", scratch_ / "data");
    for (size_t from = 0; from <= folders.size();) {
      size_t colon = folders.find(':', from);
      if (colon == std::string::npos) colon = folders.size();
      if (colon > from) std::filesystem::create_directories(folders.substr(from, colon - from));
      from = colon + 1;
    }
    platform::registry::SetString(platform::registry::Hive::CurrentUser, kProductKey, u"RequestFolders",
                                  Utf8ToWStr(folders));
  }
  ~AllowedRequestFolder() {
    platform::registry::DeleteValue(platform::registry::Hive::CurrentUser, kProductKey, u"RequestFolders");
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
  }
  AllowedRequestFolder(const AllowedRequestFolder&) = delete;
  AllowedRequestFolder& operator=(const AllowedRequestFolder&) = delete;

 private:
  static constexpr const char16_t* kProductKey = u"Software\\Tavrin\\Orvessa (x64)";

  // Points the variable into the scratch folder unless the test set it.
  void Keep(const char* name, const std::filesystem::path& folder) {
    const char* old = std::getenv(name);
    if (old != nullptr && std::string(old).rfind(std::filesystem::temp_directory_path().string(), 0) == 0) return;
    kept_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    std::filesystem::create_directories(folder);
    ::setenv(name, folder.c_str(), 1);
  }

  std::filesystem::path scratch_;
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

}  // namespace tavrin_test
