#include "common/dll/library_path_resolver.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/config/TavrinConfig.h"
#include "common/files/ModuleFile.h"
#include "common/files/PathText.h"
#include "common/log/logger.h"
#include "common/text/UtfConvert.h"

namespace dll_helper {

namespace {

namespace fs = std::filesystem;

std::u16string Lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

bool EndsWith(const std::u16string& s, const std::u16string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

fs::path Lexical(const std::u16string& text) {
  std::u16string slashed = text;
  for (auto& c : slashed)
    if (c == u'\\') c = u'/';
  return fs::path(slashed).lexically_normal();
}

}  // namespace

std::u16string library_path_resolver::platform_file_name(const std::u16string& name) {
  std::u16string lower = Lower(name);
  if (EndsWith(lower, u".so") || lower.find(u".so.") != std::u16string::npos) return name;
  std::u16string stem = EndsWith(lower, u".dll") ? name.substr(0, name.size() - 4) : name;
  if (Lower(stem).rfind(u"lib", 0) != 0) stem = u"lib" + stem;
  return stem + u".so";
}

std::vector<std::u16string> library_path_resolver::candidates(const std::u16string& file_name,
                                                              const std::vector<std::u16string>& folders) {
  fs::path normal = Lexical(file_name);
  std::u16string parent = normal.parent_path().u16string();
  std::u16string base = normal.filename().u16string();
  if (base.empty() || base == u"." || base == u"..") return {};
  std::u16string name = platform_file_name(base);

  std::vector<std::u16string> search;
  if (!parent.empty()) search.push_back(parent);
  search.insert(search.end(), folders.begin(), folders.end());
  search.emplace_back();  // the system's own search

  std::vector<std::u16string> list;
  std::vector<fs::path> seen;
  for (const auto& folder : search) {
    fs::path candidate = folder.empty() ? fs::path(name) : Lexical(folder) / fs::path(name);
    candidate = candidate.lexically_normal();
    bool duplicate = false;
    for (const auto& s : seen) duplicate = duplicate || s == candidate;
    if (duplicate) continue;
    seen.push_back(candidate);
    list.push_back(candidate.u16string());
  }
  return list;
}

std::vector<std::u16string> library_path_resolver::search_folders() {
  std::vector<std::u16string> folders;
  auto add = [&folders](const std::string& folder) {
    try {
      folders.push_back(Utf8ToWStr(folder));
    } catch (const std::exception&) {
      folders.emplace_back();
    }
  };
  // No folder of the user's application data: the library's downloads and
  // other programs of the user write there, and code is loaded only from
  // the installation.
  add(GetModuleFolderUtf8(GetThisModuleHandle()));
  add(common::TavrinConfig::GetRegistryInstallationPath());
  return folders;
}

bool library_path_resolver::is_trusted_folder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::pair<result_code, void*> library_path_resolver::load(const std::u16string& file_name, uint32_t flags) {
  std::vector<std::u16string> list = candidates(file_name, search_folders());
  if (list.empty()) return {result_code_value::general_error, nullptr};
  for (const auto& candidate : list) {
    std::string path;
    try {
      path = WStrToUtf8(candidate);
    } catch (const std::exception&) {
      continue;
    }
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
      if (!is_trusted_folder(folder)) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0)
          common::log::get_logger()->log(
              "dll_helper", common::log::level::Warning,
              "Library folder '{}' skipped: relative, not owned by the user or root, or writable by others", folder);
        continue;
      }
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    if (flags & kLoadPinned) {
      void* pinned = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
      if (!pinned) {
        ::dlclose(handle);
        continue;
      }
      ::dlclose(pinned);  // the extra reference; the module stays for good
    }
    last_loaded_path_ = candidate;
    return {result_code_value::all_good, handle};
  }
  return {result_code_value::file_open_error, nullptr};
}

}  // namespace dll_helper
