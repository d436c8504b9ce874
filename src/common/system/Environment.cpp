#include "common/system/Environment.h"

#include <cstdlib>

#include "common/text/UtfConvert.h"

namespace {

// The name as the system sees it: invalid sequences replaced, as the wide
// conversion would.
std::string SystemName(const std::string& name) { return WStrToUtf8(Utf8ToWStr(name)); }

}  // namespace

std::optional<std::u16string> GetEnvironmentString(const std::string& name) {
  if (name.empty()) return std::nullopt;
  try {
    std::string sys = SystemName(name);
    if (sys.find('=') != std::string::npos || sys.find('\0') != std::string::npos) return std::nullopt;
    const char* value = std::getenv(sys.c_str());
    if (!value) return std::nullopt;
    return Utf8ToWStr(value);
  } catch (...) {
    return std::nullopt;
  }
}

std::u16string GetEnvironmentStringOrEmpty(const std::string& name) {
  return GetEnvironmentString(name).value_or(std::u16string());
}

bool AppendToEnvironmentPath(const std::string& name, const std::u16string& folder) {
  // An empty or relative entry of a search list names the working folder
  // (or a folder below it): only an absolute folder is added.
  if (name.empty() || folder.empty() || folder[0] != u'/') return false;
  try {
    std::string sys = SystemName(name);
    if (sys.find('=') != std::string::npos || sys.find('\0') != std::string::npos) return false;
    std::u16string value = GetEnvironmentStringOrEmpty(name);
    std::u16string updated;
    if (!value.empty()) {
      size_t start = 0;
      for (;;) {
        size_t end = value.find(kPathListSeparator, start);
        if (value.compare(start, end == std::u16string::npos ? std::u16string::npos : end - start, folder) == 0)
          return true;
        if (end == std::u16string::npos) break;
        start = end + 1;
      }
      updated = value + kPathListSeparator + folder;
    } else {
      updated = folder;
    }
    return ::setenv(sys.c_str(), WStrToUtf8(updated).c_str(), 1) == 0;
  } catch (...) {
    return false;
  }
}
