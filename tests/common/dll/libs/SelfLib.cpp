// A library that carries the common runtime and reports where it lies.
#include <cstring>
#include <string>

#include "common/export.h"
#include "common/files/ModuleFile.h"
#include "common/text/UtfConvert.h"

namespace {
int CopyOut(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0 || text.size() >= static_cast<size_t>(size)) return -1;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}
}  // namespace

TAVRIN_EXPORT int self_module_path(char* buffer, int size) {
  try {
    return CopyOut(WStrToUtf8(GetOwnModulePath()), buffer, size);
  } catch (...) {
    return -1;
  }
}

TAVRIN_EXPORT int self_module_folder(char* buffer, int size) {
  try {
    return CopyOut(GetModuleFolderUtf8(GetThisModuleHandle()), buffer, size);
  } catch (...) {
    return -1;
  }
}

// Keeps the library loaded for the rest of the process.
TAVRIN_EXPORT void self_keep_loaded() { KeepThisModuleLoaded(); }
