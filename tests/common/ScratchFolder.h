// A fresh folder per test, with the registry hives and the XDG folders
// pointed into it, removed again afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavrin_test {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("tavrin-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "registry");
    Save("TAVRIN_REGISTRY_DIR", (root_ / "registry").string());
    Save("XDG_DATA_HOME", (root_ / "xdg-data").string());
    Save("XDG_DATA_DIRS", (root_ / "xdg-shared").string());
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second.has_value) {
        ::setenv(it->first.c_str(), it->second.value.c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }

  // Sets an environment variable for the test; restored afterwards.
  void Save(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, Saved{old != nullptr, old ? old : ""}});
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }

  void WriteFile(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }

  std::filesystem::path root_;

 private:
  struct Saved {
    bool has_value;
    std::string value;
  };
  std::vector<std::pair<std::string, Saved>> saved_;
};

}  // namespace tavrin_test
