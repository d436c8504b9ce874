#include "common/files/ModuleFile.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>

#include "common/files/PathText.h"
#include "common/text/UtfConvert.h"
#include "platform/mapped_file.h"

namespace {

// An address inside this library's code.
void Anchor() {}

struct Search {
  uintptr_t address = 0;
  bool found = false;
  bool is_program = false;
  std::string name;
  // The start of the object's first segment read from its file.
  uintptr_t from_file = 0;
};

bool Contains(const dl_phdr_info* info, uintptr_t address) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (address >= start && address < start + ph.p_memsz) return true;
  }
  return false;
}

int FindObject(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  if (!Contains(info, search->address)) return 0;
  search->found = true;
  search->name = info->dlpi_name ? info->dlpi_name : "";
  // The program itself is the first object and has no name.
  search->is_program = search->name.empty();
  for (int i = 0; i < info->dlpi_phnum && search->from_file == 0; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && ph.p_filesz > 0) search->from_file = info->dlpi_addr + ph.p_vaddr;
  }
  return 1;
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
  } else if (search.name[0] == '/') {
    path = search.name;
  } else {
    // The loader keeps a relative name as it was given, relative to the
    // working folder of the moment the object was loaded; the kernel's
    // record of the mapping names the file itself, whatever the working
    // folder is now.
    path = platform::MappedFilePath(reinterpret_cast<const void*>(search.from_file));
    if (path.empty()) return {};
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

void KeepThisModuleLoaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The loaded library, found by the name the loader keeps for it: a
    // second reference that is never released, and the loader's mark that
    // it is never unloaded. The loader matches its own name without the
    // file system; the file the mapping names may be gone or replaced since
    // (a library loaded by a relative name or through a link, updated in
    // place), and a reopen by that file would find nothing to pin. The
    // program itself, with no name, is never unloaded.
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<const void*>(&Anchor), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ==
            0 ||
        map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
      return;
    ::dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  });
}
