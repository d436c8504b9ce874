#include "common/dll/library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/ScratchFolder.h"
#include "common/text/UtfConvert.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using dll_helper::library;
using dll_helper::result_code;
using dll_helper::result_code_value;
using dll_helper::symbols;

const std::string kLibDir = TAVRIN_TEST_LIB_DIR;

using ProcessFn = int (*)(int);
using OriginFn = int (*)();

class LibraryTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    std::string app = Path("app");
    reg::SetString(reg::Hive::CurrentUser, u"Software\\Tavrin", u"AppData", Utf8ToWStr(app));
    updates_ = app + "/Orvessa (x64)/updates/bin";
  }

  void PlaceUpdateCopy() {
    fs::create_directories(updates_);
    fs::copy_file(kLibDir + "/update-copy/libTavrinProbe.so", updates_ + "/libTavrinProbe.so",
                  fs::copy_options::overwrite_existing);
  }

  // Loads "TavrinProbe" and tells which copy answered.
  int LoadedOrigin(library& lib) {
    OriginFn origin = nullptr;
    symbols syms;
    syms.add(origin, "probe_origin");
    if (lib.load() != result_code_value::all_good || syms.bind(lib) != result_code_value::all_good) return -1;
    return origin();
  }

  std::string updates_;
};

TEST_F(LibraryTest, LoadsFromItsOwnFolderAndBindsSymbols) {
  for (const char16_t* name : {u"TavrinProbe", u"TavrinProbe.dll", u"libTavrinProbe.so"}) {
    library lib;
    int loaded = 0;
    lib.loaded.connect([&] { ++loaded; });
    lib.set_file_name(name);
    ASSERT_EQ(lib.load(), result_code_value::all_good) << WStrToUtf8(name);
    EXPECT_EQ(WStrToUtf8(lib.loaded_path()), kLibDir + "/libTavrinProbe.so");
    EXPECT_NE(lib.handle(), nullptr);
    EXPECT_EQ(lib.load(), result_code_value::all_good);  // loaded already: nothing emitted
    EXPECT_EQ(loaded, 1);

    ProcessFn process = nullptr;
    ProcessFn supported = nullptr;
    symbols syms;
    std::vector<std::string> bound;
    syms.bound.connect([&](std::string_view n) { bound.emplace_back(n); });
    syms.add(process, "processgl").add(supported, "isCommandSupported", true);
    ASSERT_EQ(syms.bind(lib), result_code_value::all_good);
    EXPECT_EQ(bound, (std::vector<std::string>{"processgl", "isCommandSupported"}));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process(5), 1005);
    EXPECT_EQ(supported(42), 1);

    int unloaded = 0;
    lib.unloaded.connect([&] { ++unloaded; });
    EXPECT_EQ(lib.unload(), result_code_value::all_good);
    EXPECT_EQ(unloaded, 1);
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(supported, nullptr);
    EXPECT_TRUE(lib.loaded_path().empty());
    EXPECT_EQ(lib.unload(), result_code_value::all_good);  // unloaded already: nothing emitted
    EXPECT_EQ(unloaded, 1);
  }
}

// The update folder lies in the user's application data: a copy there is
// never loaded, whoever owns the folder and whatever its mode; the
// library's own folder answers.
TEST_F(LibraryTest, UpdateFolderCopyIsNeverLoaded) {
  PlaceUpdateCopy();
  struct Case {
    const char* what;
    mode_t mode;
    bool foreign;
  } cases[] = {
      {"the user's own folder", 0755, false},
      {"a world-writable folder", 0777, false},
      {"a group-writable folder", 0775, false},
      {"another user's folder", 0755, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.foreign && ::geteuid() != 0) continue;  // only root gives folders away
    ASSERT_EQ(::chmod(updates_.c_str(), c.mode), 0);
    if (c.foreign) {
      ASSERT_EQ(::chown(updates_.c_str(), 65534, 65534), 0);
    }
    library lib;
    lib.set_file_name(u"TavrinProbe.dll");
    EXPECT_EQ(LoadedOrigin(lib), 1);
    EXPECT_EQ(WStrToUtf8(lib.loaded_path()), kLibDir + "/libTavrinProbe.so");
    if (c.foreign) {
      ASSERT_EQ(::chown(updates_.c_str(), ::geteuid(), ::getegid()), 0);
    }
  }
}

TEST_F(LibraryTest, CurrentFolderIsNeverSearched) {
  fs::create_directories(Path("cwd"));
  fs::copy_file(kLibDir + "/libTavrinPartial.so", Path("cwd") + "/libTavrinCwdOnly.so");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof(old)), nullptr);
  ASSERT_EQ(::chdir(Path("cwd").c_str()), 0);
  library lib;
  std::vector<int> errors;
  lib.error.connect([&](result_code c) { errors.push_back(static_cast<int>(c.value())); });
  lib.set_file_name(u"TavrinCwdOnly.dll");
  result_code rc = lib.load();
  lib.set_file_name(u"./TavrinCwdOnly");  // a relative path is not taken either
  result_code relative = lib.load();
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_EQ(rc, result_code_value::file_open_error);
  EXPECT_EQ(relative, result_code_value::file_open_error);
  EXPECT_EQ(errors, (std::vector<int>{4, 4}));
  EXPECT_EQ(lib.handle(), nullptr);
  // A full path to a trusted folder is loaded.
  lib.set_file_name(Utf8ToWStr(Path("cwd") + "/TavrinCwdOnly.dll"));
  EXPECT_EQ(lib.load(), result_code_value::all_good);
}

TEST_F(LibraryTest, EmptyNameAndMissingLibrary) {
  library lib;
  int emitted = 0;
  lib.loaded.connect([&] { ++emitted; });
  lib.error.connect([&](result_code) { ++emitted; });
  EXPECT_EQ(lib.load(), result_code_value::file_name_empty);
  EXPECT_EQ(emitted, 0);
  lib.set_file_name(u"NoSuchTavrinLibrary");
  EXPECT_EQ(lib.load(), result_code_value::file_open_error);
  EXPECT_EQ(emitted, 1);
  EXPECT_EQ(dll_helper::to_string(lib.load()), "file open error");
}

TEST_F(LibraryTest, BindBeforeLoad) {
  library lib;
  lib.set_file_name(u"TavrinProbe");
  ProcessFn a = reinterpret_cast<ProcessFn>(1), b = reinterpret_cast<ProcessFn>(1);
  {
    symbols syms;
    syms.add(a, "processgl");
    EXPECT_EQ(a, nullptr);  // add clears the target
    EXPECT_EQ(syms.bind(lib), result_code_value::file_not_opened);
  }
  symbols optional;
  std::vector<std::pair<std::string, int>> errors;
  optional.error.connect([&](std::string_view n, result_code c) { errors.emplace_back(n, static_cast<int>(c.value())); });
  optional.add(a, "processgl", true).add(b, "isCommandSupported", true);
  EXPECT_EQ(optional.bind(lib), result_code_value::all_good);
  EXPECT_EQ(errors, (std::vector<std::pair<std::string, int>>{{"processgl", 5}, {"isCommandSupported", 5}}));
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
}

TEST_F(LibraryTest, OptionalAndRequiredSymbols) {
  library partial;
  partial.set_file_name(u"TavrinPartial");
  ASSERT_EQ(partial.load(), result_code_value::all_good);
  ProcessFn process = nullptr, supported = nullptr;
  symbols syms;
  int bound = 0;
  std::vector<int> errors;
  syms.bound.connect([&](std::string_view) { ++bound; });
  syms.error.connect([&](std::string_view, result_code c) { errors.push_back(static_cast<int>(c.value())); });
  syms.add(process, "processgl").add(supported, "isCommandSupported", true);
  EXPECT_EQ(syms.bind(partial), result_code_value::all_good);
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(errors, std::vector<int>{6});
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process(1), 3001);
  EXPECT_EQ(supported, nullptr);

  library full;
  full.set_file_name(u"TavrinProbe");
  ASSERT_EQ(full.load(), result_code_value::all_good);
  ProcessFn p1 = nullptr, p2 = nullptr, p3 = nullptr;
  symbols required;
  required.add(p1, "processgl").add(p2, "isCommandSupported").add(p3, "missing_export");
  EXPECT_EQ(required.bind(full), result_code_value::symbol_not_found);
  EXPECT_EQ(p1, nullptr);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(p3, nullptr);
  EXPECT_EQ(full.unloaded.size(), 0u);  // a failed bind leaves no hook

  // Exports of what a library links against are not its own.
  ProcessFn from_libc = nullptr;
  symbols foreign;
  foreign.add(from_libc, "malloc");
  EXPECT_EQ(foreign.bind(full), result_code_value::symbol_not_found);
}

TEST_F(LibraryTest, SymbolListAndLibraryLifetimes) {
  library lib;
  lib.set_file_name(u"TavrinProbe");
  ASSERT_EQ(lib.load(), result_code_value::all_good);
  ProcessFn process = nullptr;
  {
    symbols syms;
    syms.add(process, "processgl");
    ASSERT_EQ(syms.bind(lib), result_code_value::all_good);
    ASSERT_EQ(syms.bind(lib), result_code_value::all_good);  // binding again keeps one hook
    EXPECT_EQ(lib.unloaded.size(), 1u);
    int destroyed = 0;
    syms.destroyed.connect([&] { ++destroyed; });  // cleared by the next bind
    ASSERT_EQ(syms.bind(lib), result_code_value::all_good);
    EXPECT_EQ(syms.destroyed.size(), 1u);
  }
  // Destroyed while the library is loaded: its hook is gone and the target
  // cleared.
  EXPECT_EQ(lib.unloaded.size(), 0u);
  EXPECT_EQ(process, nullptr);
  EXPECT_EQ(lib.unload(), result_code_value::all_good);

  // Unloaded first, destroyed afterwards: nothing of the list is left behind.
  ASSERT_EQ(lib.load(), result_code_value::all_good);
  auto syms = std::make_unique<symbols>();
  syms->add(process, "processgl");
  ASSERT_EQ(syms->bind(lib), result_code_value::all_good);
  lib.unload();
  EXPECT_EQ(process, nullptr);
  EXPECT_EQ(lib.unloaded.size(), 0u);
  syms.reset();
  // A new load and bind after an unload works again.
  symbols again;
  again.add(process, "processgl");
  ASSERT_EQ(lib.load(), result_code_value::all_good);
  EXPECT_EQ(again.bind(lib), result_code_value::all_good);
  EXPECT_EQ(process(0), 1000);
}

TEST_F(LibraryTest, PinnedLibraryStaysMapped) {
  library lib;
  lib.set_file_name(u"TavrinPartial");
  lib.set_load_flags(dll_helper::kLoadPinned);
  ASSERT_EQ(lib.load(), result_code_value::all_good);
  std::string path = WStrToUtf8(lib.loaded_path());
  EXPECT_EQ(lib.unload(), result_code_value::all_good);
  void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(still, nullptr);
  if (still) ::dlclose(still);

  library plain;
  plain.set_file_name(u"TavrinProbe");
  ASSERT_EQ(plain.load(), result_code_value::all_good);
  path = WStrToUtf8(plain.loaded_path());
  plain.unload();
  EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(ResultCodeTest, Texts) {
  const char* texts[] = {"all good",        "general error",   "file name empty",  "file not found",
                         "file open error", "file not opened", "symbol not found", "close failed"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dll_helper::to_string(i), texts[i]);
  EXPECT_EQ(dll_helper::to_string(8), "unknown");
  EXPECT_EQ(dll_helper::to_string(-1), "unknown");
  result_code rc = result_code_value::symbol_not_found;
  EXPECT_EQ(rc, result_code_value::symbol_not_found);
  EXPECT_FALSE(rc.good());
  EXPECT_TRUE(result_code().good());
  EXPECT_EQ(result_code::failure(), result_code_value::general_error);
}

}  // namespace
