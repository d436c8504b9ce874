#include "common/files/ModuleFile.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/files/PathText.h"
#include "common/text/UtfConvert.h"

namespace {

// An address inside this library's code.
void Anchor() {}

struct Search {
  uintptr_t address = 0;
  bool found = false;
  bool is_program = false;
  std::string name;
};

int FindObject(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (search->address >= start && search->address < start + ph.p_memsz) {
      search->found = true;
      search->name = info->dlpi_name ? info->dlpi_name : "";
      // The program itself is the first object and has no name.
      search->is_program = search->name.empty();
      return 1;
    }
  }
  return 0;
}

std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  return path;
}

}  // namespace

ModuleHandle GetThisModuleHandle() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&Anchor), &info) == 0) return nullptr;
  return info.dli_fbase;
}

ModuleHandle GetOwnModuleHandle() { return GetThisModuleHandle(); }

std::string GetModuleFilePathUtf8(ModuleHandle module) {
  if (!module) return {};
  Search search;
  search.address = reinterpret_cast<uintptr_t>(module);
  ::dl_iterate_phdr(&FindObject, &search);
  if (!search.found) return {};
  std::string path;
  if (search.is_program) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return {};
    path.assign(buffer, static_cast<size_t>(n));
  } else {
    path = search.name[0] == '/' ? search.name : Canonical(search.name);
  }
  return NormalizePathText(path);
}

std::string GetModuleFolderUtf8(ModuleHandle module) {
  std::string file = GetModuleFilePathUtf8(module);
  if (file.empty()) return {};
  try {
    return WStrToUtf8(ParentFolder(Utf8ToWStr(file)));
  } catch (const std::exception&) {
    return {};
  }
}

std::u16string GetOwnModulePath() {
  try {
    return Utf8ToWStr(GetModuleFilePathUtf8(GetOwnModuleHandle()));
  } catch (const std::exception&) {
    return {};
  }
}

std::u16string GetThisModuleFilePath() { return GetOwnModulePath(); }
