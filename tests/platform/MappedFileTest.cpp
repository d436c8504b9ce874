// The file behind an address of the process, as the kernel records the
// mapping.
#include "platform/mapped_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string("(unresolved)");
}

int LocalFunction() { return 7; }

TEST(MappedFileTest, CodeIsNamedByTheFileItWasLoadedFrom) {
  EXPECT_EQ(platform::MappedFilePath(reinterpret_cast<const void*>(&LocalFunction)), Resolved("/proc/self/exe"));
  // A library's code: the file the loader opened, links resolved.
  void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  const void* code = ::dlsym(libc, "getpid");
  ASSERT_NE(code, nullptr);
  Dl_info info{};
  ASSERT_NE(::dladdr(code, &info), 0);
  EXPECT_EQ(platform::MappedFilePath(code), Resolved(info.dli_fname));
  ::dlclose(libc);
}

TEST(MappedFileTest, MemoryOfNoFileHasNoPath) {
  const auto heap = std::make_unique<int>(1);
  int stack = 0;
  EXPECT_EQ(platform::MappedFilePath(heap.get()), "");
  EXPECT_EQ(platform::MappedFilePath(&stack), "");
  EXPECT_EQ(platform::MappedFilePath(nullptr), "");
}

// Files of awkward names, mapped, then some of them removed.
TEST(MappedFileTest, NamesAsTheFileHasThem) {
  char pattern[] = "/tmp/tavrin-mapped-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  struct Case {
    const char* what;
    std::string name;
    bool removed;
  } cases[] = {
      {"a plain name", "plain.bin", false},
      {"a line break in the name", "two\nlines.bin", false},
      {"the maps file's escape in the name", "back\\012slash.bin", false},
      {"a removed file", "gone.bin", true},
      {"a file named with the removal mark", "kept.bin (deleted)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = root / c.name;
    std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* view = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(view, MAP_FAILED);
    if (c.removed) fs::remove(file);
    EXPECT_EQ(platform::MappedFilePath(static_cast<const char*>(view) + 100), file.string());
    ::munmap(view, 4096);
  }
  fs::remove_all(root);
}

}  // namespace
