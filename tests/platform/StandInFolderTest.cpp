// The stand-in libraries built for the tests keep their settings and
// journals beside their own file: loaded by a relative name, and the working
// folder moved afterwards to one that holds a folder of the same relative
// name, they still write beside the file they were loaded from.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StandInFolderTest, JournalsStayBesideTheFileLoaded) {
  struct Case {
    const char* what;
    const char* built;
    const char* journal;
    std::function<void(void*)> call;  // one call that appends to the journal
    const char* line;
  } cases[] = {
      {"the Kinegram stand-in", TAVRIN_KINEGRAMSTUB_PATH, "kinegramstub-journal.txt",
       [](void* handle) {
         auto release = reinterpret_cast<void (*)(void*)>(::dlsym(handle, "OVDK_ReleaseCheckerResultsData"));
         ASSERT_NE(release, nullptr);
         release(nullptr);
       },
       "release\n"},
      {"the simulated reader library", TAVRIN_SIMREADER_PATH, "simreader-journal.txt",
       [](void* handle) {
         auto command = reinterpret_cast<int32_t (*)(int32_t, intptr_t)>(::dlsym(handle, "RdrPassport"));
         ASSERT_NE(command, nullptr);
         command(2, 0);  // closes every reader; none is open
       },
       "cmd 2\n"},
  };
  const fs::path previous = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char pattern[] = "/tmp/tavrin-stand-in-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const std::string name = "lib/" + fs::path(c.built).filename().string();
    fs::create_directories(root / "lib");
    fs::create_directories(root / "elsewhere" / "lib");
    fs::copy_file(c.built, root / name);
    fs::current_path(root);
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(::dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
    EXPECT_EQ(std::string(map->l_name), name);
    fs::current_path(root / "elsewhere");
    c.call(handle);
    fs::current_path(previous);
    ::dlclose(handle);
    EXPECT_EQ(ReadAll(root / "lib" / c.journal), c.line);
    EXPECT_FALSE(fs::exists(root / "elsewhere" / "lib" / c.journal));
    fs::remove_all(root);
  }
}

}  // namespace
