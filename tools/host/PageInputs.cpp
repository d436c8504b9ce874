#include "PageInputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace host {

std::vector<std::string> ExpandPageArguments(const std::vector<std::string>& arguments) {
  namespace fs = std::filesystem;
  std::vector<std::string> pages;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (!fs::is_directory(argument, error)) {
      pages.push_back(argument);
      continue;
    }
    std::vector<std::string> entries;
    for (fs::directory_iterator it(argument, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      std::error_code kind;
      if (name.empty() || name[0] == '.' || it->is_directory(kind)) continue;
      entries.push_back(it->path().string());
    }
    // A folder that cannot be listed, or has no files, fails as a page.
    if (error || entries.empty()) {
      pages.push_back(argument);
      continue;
    }
    std::sort(entries.begin(), entries.end());
    pages.insert(pages.end(), entries.begin(), entries.end());
  }
  return pages;
}

std::string ImagingCodeMeaning(int32_t code) {
  switch (code) {
    case 0: return "no error";
    case 1: return "an unknown or unsupported format";
    case 2: return "a missing or invalid argument";
    case 3: return "a file that cannot be opened or written";
    case 4: return "data that cannot be decoded";
    case 5: return "no raw image";
    case 6: return "too large";
    case 7: return "a picture the codec cannot make";
    case 8: return "no codec recognises the data";
    default: return "an unknown code";
  }
}

std::string DecodeFailureReason(int32_t code, const std::string& codecMessage) {
  std::string reason =
      "the imaging library cannot decode it (code " + std::to_string(code) + ", " + ImagingCodeMeaning(code) + ")";
  if (!codecMessage.empty()) reason += ": " + codecMessage;
  return reason;
}

}  // namespace host
