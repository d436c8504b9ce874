#pragma once
// Scratch files of a test in the temporary folder: a name fit for a folder,
// and a removal when the test program ends. Each test runs in a process of
// its own, so what a test leaves there is gone when it ends, whether its
// assertions passed or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin_test {

// The running test's name. A parameterised test is named "Case/param": kept
// as it is, the slash would nest the folder, and the test's clean-up would
// remove only the inner one and leave the outer behind.
inline std::string ScratchTestName() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

namespace detail {
struct ScratchList {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;
};
inline ScratchList& scratchList() {
  static ScratchList list;
  return list;
}
inline void removeScratch() {
  ScratchList& list = scratchList();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (const auto& path : list.paths) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  list.paths.clear();
}
}  // namespace detail

// Removes `path` (a file or a whole folder) when the program ends; returns it.
inline const std::filesystem::path& RemoveAtExit(const std::filesystem::path& path) {
  detail::ScratchList& list = detail::scratchList();
  static const bool registered = (std::atexit(&detail::removeScratch), true);
  (void)registered;
  std::lock_guard<std::mutex> lock(list.mutex);
  list.paths.push_back(path);
  return path;
}

}  // namespace tavrin_test
