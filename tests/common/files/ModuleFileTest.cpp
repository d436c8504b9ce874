// The file and folder of a module: each library finds its own, by an
// absolute name or a relative one, whatever the working folder does after
// it was loaded.
#include "common/files/ModuleFile.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <string>

#include "common/ScratchFolder.h"
#include "common/text/UtfConvert.h"

namespace {

namespace fs = std::filesystem;

using SelfFunction = int (*)(char*, int);

// What the small library that carries the runtime says of itself, and the
// handle of the module by the address of its code.
struct SelfLibrary {
  void* handle = nullptr;
  SelfFunction path = nullptr;
  SelfFunction folder = nullptr;
  ModuleHandle module = nullptr;

  ::testing::AssertionResult Open(const std::string& name) {
    handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return ::testing::AssertionFailure() << ::dlerror();
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || std::string(map->l_name) != name)
      return ::testing::AssertionFailure() << "the loader knows the library by another name";
    path = reinterpret_cast<SelfFunction>(::dlsym(handle, "self_module_path"));
    folder = reinterpret_cast<SelfFunction>(::dlsym(handle, "self_module_folder"));
    Dl_info info{};
    if (path == nullptr || folder == nullptr || ::dladdr(reinterpret_cast<void*>(path), &info) == 0)
      return ::testing::AssertionFailure() << "no entry points";
    module = info.dli_fbase;
    return ::testing::AssertionSuccess();
  }
  ~SelfLibrary() {
    if (handle != nullptr) ::dlclose(handle);
  }
  static std::string Ask(SelfFunction fn) {
    char buffer[4096];
    return fn(buffer, sizeof(buffer)) > 0 ? std::string(buffer) : std::string("(failed)");
  }
};

const std::string kSelfFolder = std::string(TAVRIN_TEST_LIB_DIR) + "/self/";

TEST(ModuleFileTest, EachLibraryFindsItsOwnFile) {
  const std::string lib = kSelfFolder + "libTavrinSelf.so";
  {
    SelfLibrary self;
    ASSERT_TRUE(self.Open(lib));
    EXPECT_EQ(SelfLibrary::Ask(self.path), lib);
    EXPECT_EQ(SelfLibrary::Ask(self.folder), kSelfFolder);
    // Another module's handle names the same file.
    EXPECT_EQ(GetModuleFilePathUtf8(self.module), lib);
  }
  // The test program is its own module.
  std::string own = WStrToUtf8(GetOwnModulePath());
  EXPECT_EQ(own, std::string(TAVRIN_TEST_LIB_DIR) + "/common_tests");
  EXPECT_EQ(GetThisModuleFilePath(), GetOwnModulePath());
  EXPECT_EQ(GetModuleFilePathUtf8(nullptr), "");
}

class RelativelyLoadedModuleTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    previous_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(previous_);
    ScratchFolder::TearDown();
  }
  fs::path previous_;
};

// A library loaded by a relative name keeps the absolute file it was loaded
// from when the working folder moves, also to one that holds a file of the
// same relative name.
TEST_F(RelativelyLoadedModuleTest, ItKeepsTheFileItWasLoadedFrom) {
  const std::string lib = kSelfFolder + "libTavrinSelf.so";
  fs::current_path(TAVRIN_TEST_LIB_DIR);
  SelfLibrary self;
  ASSERT_TRUE(self.Open("self/libTavrinSelf.so"));
  WriteFile("stray/self/libTavrinSelf.so", "not a library");
  for (const std::string& folder : {previous_.string(), Path("stray"), Path("")}) {
    SCOPED_TRACE(folder);
    fs::current_path(folder);
    EXPECT_EQ(SelfLibrary::Ask(self.path), lib);
    EXPECT_EQ(SelfLibrary::Ask(self.folder), kSelfFolder);
    EXPECT_EQ(GetModuleFilePathUtf8(self.module), lib);
    EXPECT_EQ(GetModuleFolderUtf8(self.module), kSelfFolder);
  }
}

// A library whose file was removed after it was loaded is still named by
// the path it was loaded from: its folder is where it was.
TEST_F(RelativelyLoadedModuleTest, ARemovedFileKeepsItsPath) {
  fs::create_directories(Path("copy"));
  fs::copy_file(kSelfFolder + "libTavrinSelf.so", Path("copy/libTavrinSelf.so"));
  fs::current_path(root_);
  SelfLibrary self;
  ASSERT_TRUE(self.Open("copy/libTavrinSelf.so"));
  fs::remove(Path("copy/libTavrinSelf.so"));
  fs::current_path(previous_);
  EXPECT_EQ(SelfLibrary::Ask(self.path), Path("copy/libTavrinSelf.so"));
  EXPECT_EQ(GetModuleFolderUtf8(self.module), Path("copy/"));
}

// A library that asks to be kept loaded stays mapped after the last
// dlclose of its host: a thread that still returns through its code finds
// it there. One that does not ask is unloaded. The pin holds however the
// host named the library and whatever became of its file before the pin:
// loaded by a relative name, through a link, by a name with a doubled
// slash, its file removed or replaced in place (an update).
TEST_F(RelativelyLoadedModuleTest, AKeptLibraryOutlivesItsUnloading) {
  enum class Then { kNothing, kRemoveFile, kReplaceFile };
  struct Case {
    const char* what;
    bool keep;
    // The file is put at `file` below the scratch folder; the host loads it
    // by `name`, relative to the scratch folder as its working folder
    // unless absolute (a leading "/" means the scratch folder's own path).
    std::string file;
    std::string link;  // a link to the file at this name, when not empty
    std::string name;
    Then then;
  };
  const std::string root = root_.string();
  const Case cases[] = {
      {"not kept", false, "unkept/libTavrinSelf.so", "", "/unkept/libTavrinSelf.so", Then::kNothing},
      {"kept", true, "kept/libTavrinSelf.so", "", "/kept/libTavrinSelf.so", Then::kNothing},
      {"relative name, file removed", true, "relative/libTavrinSelf.so", "", "relative/libTavrinSelf.so",
       Then::kRemoveFile},
      {"relative name, file replaced", true, "replaced/libTavrinSelf.so", "", "replaced/libTavrinSelf.so",
       Then::kReplaceFile},
      {"relative link, link and file removed", true, "target/libTavrinSelf.so", "link/libTavrinSelf.so",
       "link/libTavrinSelf.so", Then::kRemoveFile},
      {"relative link, file replaced", true, "target2/libTavrinSelf.so", "link2/libTavrinSelf.so",
       "link2/libTavrinSelf.so", Then::kReplaceFile},
      {"doubled slash, file removed", true, "doubled/libTavrinSelf.so", "", "//doubled//libTavrinSelf.so",
       Then::kRemoveFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of its own, so that no other test meets a library kept loaded.
    const std::string file = Path(c.file);
    fs::create_directories(fs::path(file).parent_path());
    fs::copy_file(kSelfFolder + "libTavrinSelf.so", file);
    if (!c.link.empty()) {
      fs::create_directories(fs::path(Path(c.link)).parent_path());
      fs::create_symlink(file, Path(c.link));
    }
    std::string name = c.name;
    if (name[0] == '/') name = root + name;
    fs::current_path(root_);
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto keepLoaded = reinterpret_cast<void (*)()>(::dlsym(handle, "self_keep_loaded"));
    ASSERT_NE(keepLoaded, nullptr);
    Dl_info before{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(keepLoaded), &before), 0);
    if (c.then != Then::kNothing) {
      fs::remove(file);
      if (!c.link.empty() && c.then == Then::kRemoveFile) fs::remove(Path(c.link));
      if (c.then == Then::kReplaceFile) {
        // Another file now holds the name, as an update writes a new file
        // and moves it over the old one.
        fs::copy_file(kSelfFolder + "libTavrinSelf.so", file + ".new");
        fs::rename(file + ".new", file);
      }
    }
    fs::current_path(previous_);
    if (c.keep) {
      keepLoaded();
      keepLoaded();  // a second call adds nothing
    }
    ::dlclose(handle);
    // Still mapped: the loader still holds an object at the address of its
    // code, the same one as before.
    Dl_info after{};
    const bool mapped = ::dladdr(reinterpret_cast<void*>(keepLoaded), &after) != 0;
    EXPECT_EQ(mapped, c.keep);
    if (mapped) EXPECT_EQ(after.dli_fbase, before.dli_fbase);
  }
}

}  // namespace
