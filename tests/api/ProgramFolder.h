// A program folder of a test's own for the loaded main library: the built
// libraries and data files as links, the main library as a copy (so that it
// finds its own folder here) and the given reader library in place of the
// built one. Libraries are loaded only from the main library's folder and
// the installation, so this is how a test puts a reader library of its own
// in front of the main library.
#pragma once

#include <filesystem>
#include <string>

namespace api_test {

inline void MakeProgramFolder(const std::string& folder, const std::string& builtFolder,
                              const std::string& readerLibrary) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(builtFolder)) {
    const std::string name = entry.path().filename().string();
    if (name == "libKorvane.so" || name == "libLumtar40.so") continue;
    fs::create_symlink(entry.path(), fs::path(folder) / name);
  }
  fs::copy_file(fs::path(builtFolder) / "libLumtar40.so", fs::path(folder) / "libLumtar40.so");
  fs::copy_file(readerLibrary, fs::path(folder) / "libKorvane.so");
}

}  // namespace api_test
