#include "common/dll/library_path_resolver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "common/ScratchFolder.h"
#include "common/files/ModuleFile.h"
#include "common/text/UtfConvert.h"

namespace {

using dll_helper::library_path_resolver;

TEST(LibraryPathResolverTest, FileNamesOfThisPlatform) {
  struct {
    std::u16string in, out;
  } cases[] = {{u"Quorzel", u"libQuorzel.so"},        {u"Quorzel.dll", u"libQuorzel.so"},
               {u"Quorzel.DLL", u"libQuorzel.so"},    {u"libfoo.so", u"libfoo.so"},
               {u"libfoo.so.3", u"libfoo.so.3"},      {u"libcrypto-3.dll", u"libcrypto-3.so"},
               {u"a.b", u"liba.b.so"}};
  for (const auto& c : cases) EXPECT_EQ(library_path_resolver::platform_file_name(c.in), c.out);
}

TEST(LibraryPathResolverTest, CandidatesInOrderWithoutDuplicates) {
  // Update folder A/updates/bin, own folder B, no installation path, and the
  // system's search last.
  auto list = library_path_resolver::candidates(u"Quorzel.dll", {u"/A/updates/bin", u"/B", u"", u"/B/"});
  EXPECT_EQ(list, (std::vector<std::u16string>{u"/A/updates/bin/libQuorzel.so", u"/B/libQuorzel.so",
                                               u"libQuorzel.so"}));
  auto full = library_path_resolver::candidates(u"/D/x/../x/Foo", {u"/A"});
  EXPECT_EQ(full, (std::vector<std::u16string>{u"/D/x/libFoo.so", u"/A/libFoo.so", u"libFoo.so"}));
  auto backslashed = library_path_resolver::candidates(u"\\D\\Foo.dll", {});
  EXPECT_EQ(backslashed, (std::vector<std::u16string>{u"/D/libFoo.so", u"libFoo.so"}));
  EXPECT_TRUE(library_path_resolver::candidates(u"", {u"/A"}).empty());
}

class ResolverFolderTest : public tavrin_test::ScratchFolder {};

TEST_F(ResolverFolderTest, SearchFoldersAndTrust) {
  // The library's own folder and the installation (not set here); no
  // folder of the application data.
  auto folders = library_path_resolver::search_folders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(WStrToUtf8(folders[0]), GetModuleFolderUtf8(GetThisModuleHandle()));
  EXPECT_EQ(folders[1], u"");

  std::filesystem::create_directories(Path("trusted"));
  EXPECT_TRUE(library_path_resolver::is_trusted_folder(Path("trusted")));
  EXPECT_FALSE(library_path_resolver::is_trusted_folder("relative"));
  EXPECT_FALSE(library_path_resolver::is_trusted_folder(Path("missing")));
  EXPECT_FALSE(library_path_resolver::is_trusted_folder("/tmp"));  // world-writable
  WriteFile("file", "x");
  EXPECT_FALSE(library_path_resolver::is_trusted_folder(Path("file")));
}

TEST_F(ResolverFolderTest, NoCandidateLoadsKeepsLastPath) {
  library_path_resolver resolver;
  auto ok = resolver.load(u"TavrinProbe", 0);
  ASSERT_EQ(ok.first, dll_helper::result_code_value::all_good);
  std::u16string last = resolver.last_loaded_path();
  auto failed = resolver.load(u"NoSuchTavrinLibrary", 0);
  EXPECT_EQ(failed.first, dll_helper::result_code_value::file_open_error);
  EXPECT_EQ(failed.second, nullptr);
  EXPECT_EQ(resolver.last_loaded_path(), last);
  EXPECT_EQ(resolver.load(u"", 0).first, dll_helper::result_code_value::general_error);
  ::dlclose(ok.second);
}

}  // namespace
