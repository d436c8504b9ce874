// The Imaging shared library as a host sees it: loaded by name, its exports
// resolved and called; and the update-folder rule of its load step.
#include <dlfcn.h>

#include <cstdlib>

#include "ImagingTestSupport.h"
#include "imaging/UpdateFolder.h"

namespace imaging {
namespace {

using test::ImagingTest;

TEST(UpdateFolderTest, NormalizePathSeparators) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  // Backslashes become slashes, runs of them shrink to one, and outer blanks go. A leading pair
  // survives only in front of a server name, so "//" alone becomes "/". A closing separator is
  // kept.
  const Case cases[] = {
      {u"C:\\Data\\App\\", u"C:/Data/App/"}, {u"C:\\Data\\\\App", u"C:/Data/App"},
      {u"\\\\server\\share", u"//server/share"}, {u"  /opt/x  ", u"/opt/x"},
      {u"//", u"/"}, {u"a\\/b//c/\\d", u"a/b/c/d"}, {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizePathSeparators(c.in), c.out) << std::string(c.in.begin(), c.in.end());
  }
}

TEST(UpdateFolderTest, AppendUpdatesFolder) {
  // The two inputs differ in their closing and doubled separators, yet both must give the same
  // folder with exactly one slash before "updates".
  EXPECT_EQ(AppendUpdatesFolderWide(u"C:\\Data\\App\\"), u"C:/Data/App/updates/bin");
  EXPECT_EQ(AppendUpdatesFolderWide(u"C:\\Data\\\\App"), u"C:/Data/App/updates/bin");
  // No update folder below the working folder for an unset one.
  EXPECT_EQ(AppendUpdatesFolderWide(u""), u"");
}

TEST_F(ImagingTest, UpdateFolderJoinsPathOnceAndOnlyWhenItExists) {
  const char* saved = std::getenv("PATH");
  // The text is copied because getenv returns a pointer into the environment, which a later change
  // of PATH may invalidate.
  const std::string original = saved == nullptr ? "" : saved;
  // Nothing has been created below the scratch folder yet, so the call answers false and must
  // leave PATH as it was.
  EXPECT_FALSE(AddUpdateFolderToPath(test::Wide(dir_)));
  EXPECT_EQ(std::string(std::getenv("PATH")), original);
  std::filesystem::create_directories(dir_ / "updates" / "bin");
  EXPECT_TRUE(AddUpdateFolderToPath(test::Wide(dir_)));
  const std::string once = std::getenv("PATH");
  EXPECT_NE(once.find((dir_ / "updates" / "bin").string()), std::string::npos);
  // The second call still answers true, since the folder is on the PATH, but it must not append it
  // again.
  EXPECT_TRUE(AddUpdateFolderToPath(test::Wide(dir_)));
  EXPECT_EQ(std::string(std::getenv("PATH")), once);
  ::setenv("PATH", original.c_str(), 1);
}

class ImagingLibraryTest : public ImagingTest {
 protected:
  void SetUp() override {
    ImagingTest::SetUp();
    // RTLD_NOW resolves the library's undefined functions at once, so a missing dependency fails
    // here and not in the middle of a test. RTLD_LOCAL keeps its symbols from serving other
    // libraries loaded later.
    handle_ = ::dlopen((std::string(TAVRIN_BIN_DIR) + "/libImaging.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle can still be
    // null here.
    if (handle_ != nullptr) ::dlclose(handle_);
    ImagingTest::TearDown();
  }
  template <typename F>
  F Resolve(const char* name) {
    // A name that is not exported gives a null pointer, so callers check the result before they
    // call it.
    return reinterpret_cast<F>(::dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

using ProcessGl = int (*)(int, const TResultContainerList*, const char*, TResultContainerList**, char**);

TEST_F(ImagingLibraryTest, ExportsAnswerAsDocumented) {
  auto execute = Resolve<int32_t (*)(int32_t, ImagingParamBlock*)>("_ExecuteCommand");
  auto processgl = Resolve<ProcessGl>("processgl");
  auto supported = Resolve<bool (*)(int)>("isCommandSupported");
  auto setLog = Resolve<int32_t (*)(void*)>("_SetLogFunction");
  auto setNotify = Resolve<int32_t (*)(void*)>("_SetNotifyFunction");
  ASSERT_TRUE(execute && processgl && supported && setLog && setNotify);
  // Both names must resolve to one and the same function.
  EXPECT_EQ(reinterpret_cast<void*>(setLog), reinterpret_cast<void*>(setNotify));
  EXPECT_EQ(setLog(nullptr), 0);
  // The value is no real function address, so the setter must answer without calling it.
  EXPECT_EQ(setNotify(reinterpret_cast<void*>(0x1234)), 0);

  ImagingParamBlock block{nullptr, nullptr};
  EXPECT_EQ(execute(21, &block), 2);
  EXPECT_EQ(execute(0, nullptr), 2);

  for (int code : {12201, 12250, 12299}) EXPECT_EQ(processgl(code, nullptr, "{}", nullptr, nullptr), 1) << code;
  EXPECT_EQ(processgl(12300, nullptr, nullptr, nullptr, nullptr), 1);  // nobody answers it
  TResultContainerList* output = nullptr;
  // Without JSON the load answers 2, where a code that nobody takes answers 1. The difference
  // proves that the call was passed on.
  EXPECT_EQ(processgl(13101, nullptr, nullptr, &output, nullptr), 2);  // reaches the module
  EXPECT_EQ(processgl(13101, nullptr, "{}", &output, nullptr), 0);
  for (int code : {200, 201, 203, 204, 205, 206, 207}) EXPECT_EQ(processgl(code, nullptr, nullptr, nullptr, nullptr), 0);

  for (int code : {200, 201, 202, 203, 204, 207, 205, 206, 13101, 13102}) EXPECT_TRUE(supported(code)) << code;
  // 208 and 13103 lie just past the supported runs, which end at 207 and 13102.
  for (int code : {12100, 13103, 0, 208}) EXPECT_FALSE(supported(code)) << code;
}

TEST_F(ImagingLibraryTest, LoadsAndSavesThroughTheExportedCommandFunction) {
  auto execute = Resolve<int32_t (*)(int32_t, ImagingParamBlock*)>("_ExecuteCommand");
  TResultContainer source{};
  AttachRawImage(&source, test::MakeHostPattern(24, 16, 16));
  source.light = 6;
  for (int32_t format : {0, 1, 2, 3, 4, 7, 8, 9}) {
    SCOPED_TRACE(format);
    // The name has no extension, so saving depends on the format number and loading has to
    // recognise the format from the file's content.
    const std::u16string path = test::Wide(dir_ / ("saved" + std::to_string(format)));
    ImageSaveRequest save{format, 90, &source, path.c_str(), nullptr, nullptr};
    ImagingParamBlock saveBlock{&save, nullptr};
    ASSERT_EQ(execute(3, &saveBlock), 0);
    TResultContainer* loaded = nullptr;
    // The block carries a bare pointer to the characters, so the path string has to live until the
    // load has returned.
    ImagingParamBlock loadBlock{const_cast<char16_t*>(path.c_str()), &loaded};
    ASSERT_EQ(execute(1, &loadBlock), 0);
    EXPECT_EQ(loaded->result_type, kResultRawImage);
    // The width is compared and not the pixels, because a lossy format does not return them
    // exactly.
    EXPECT_EQ(test::RawOf(*loaded)->bmi->bmiHeader.biWidth, 16);
  }
}

}  // namespace
}  // namespace imaging
