// Binds, once per test process, the four image-primitive libraries that the
// shipped configuration names next to the built modules.
#pragma once

#include <cstring>
#include <string>

#include "quorzel/ipp_binding.h"
#include "quorzel/module_paths.h"

namespace test_support {

// False when the libraries are not built.
inline bool BindBuiltPrimitives() {
  static const bool bound = [] {
    const std::string bin = std::string(TAVRIN_BIN_DIR) + "/";
    // Library files are looked for in the folder of the modules.
    quorzel::SetFilePathFunction([](const char* file_name, char* path) {
      const std::string full = std::string(TAVRIN_BIN_DIR) + "/" + file_name;
      if (full.size() < quorzel::kFilePathBufferBytes) std::memcpy(path, full.c_str(), full.size() + 1);
    });
    using quorzel::IppLibrary;
    bool ok = true;
    for (auto lib : {IppLibrary::IPPI, IppLibrary::IPPCC, IppLibrary::IPPCV, IppLibrary::IPPS})
      ok = quorzel::LoadIppLibrary(lib, bin) && ok;
    quorzel::SetFilePathFunction(nullptr);
    return ok;
  }();
  return bound;
}

}  // namespace test_support
